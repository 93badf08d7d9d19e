#pragma once
// The CD calibration dialog (CCDCalibDlg) without its widgets. The user
// types a new calibration value and applies it or presses OK (either way the
// circular dichroism page stores it in "mdeg.conf"), or measures it: the page starts a calibration
// run, at whose end the CD client has rescaled CDCalibrationFactor so that
// the standard reads the desired value (CDCalibrationTarget).
//
// Non-administrators may look but not change, measure or apply; their OK
// acts as Cancel.

#include "panes/PageRunModel.h"

class CDCalibModel : public PageRunModel {
public:
    static constexpr char kHelpText[] =
        "Enter the new CD Calibration Value and press Apply and/or OK.\nAlternatively, enter the "
        "desired CD value and click on Measure.\nWhen the acquisition has finished, click on "
        "Apply to accept the new\nCalibration Value or Cancel to revert to the previous "
        "value.\n\n";
    static constexpr char kMeasureQuestion[] =
        "This opeation will measure the current CD signal\nand calculate a new calibration "
        "value.\n\nPress 'OK' to continue or 'Cancel' to keep the current value.\n";
    static constexpr char kAbortQuestion[] =
        "Closing the CD Calibration dialog will Abort the currently running Calibration "
        "routine.\n\nAre you sure you want to do this?\n";
    static constexpr double kDesiredMin = -1500.0, kDesiredMax = 1500.0;
    static constexpr char kNoNumberText[] = "Please enter a number as the CD Calibration Value.";

    // host: the dialog's own window (engine events come to it);
    // postToPage: a message to the circular dichroism page (empty: none).
    CDCalibModel(PaneHost& host, PagePost postToPage);

    void OnInitDialog();
    void OnValueEdited() { applyEnabled = editable; }
    void OnMeasure() override;
    void OnApply();
    void OnHelp();
    // true: the dialog closes (with OK for OnOK unless a non-administrator).
    bool OnOK();
    bool OnCancel();

    // What the dialog's edits show.
    float& Value() { return newValue; }
    bool Editable() const { return editable; }

    float newValue = 0.0f;
    // Whether the value field holds a number (false: empty or other text).
    // Apply and OK take newValue only when it is a number the program would
    // use at its next start (a negative one only when the user confirms it).
    bool valueIsNumber = true;
    float desiredValue = 0.0f;
    bool& running = measuring;
    bool editable = false; // administrator: edits, spin, Measure, Apply usable
    // The dialog ended with OK (the page takes newValue).
    bool accepted = false;

private:
    // The value the page stored last (or had when the dialog opened).
    float m_storedValue = 0.0f;
    // true: newValue may be used; false: the user was told why not.
    bool TakeTypedValue();
    // Puts newValue in force and asks the page to store it.
    void Store();
    bool MayStart() override;
    void RunEnded(int id) override;
};
