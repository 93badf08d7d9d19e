#pragma once
// The ORD calibration dialog (CORDCalibDlg) and the ORD background quick
// view (CQVOrdDlg) without their widgets.
//
// Raw form of an ORD background (as measured): dimensions "Wavelength" and
// "Channel" (the DC and AC detector channels, values 4.0 and 5.0),
// properties "Voltage" and "HV". ORD form (as shown): one dimension
// "Wavelength", properties "OpticalRotation -mdeg", "HV", "Voltage". With
// V0 the DC and V1 the AC voltage and the shared constants Cal, Gchan, J0,
// J2:
//   d   = 2 J0 V1 - 4 Gchan J2 V0
//   ORD = Cal V1 / d x 180000 / pi        (millidegrees; 0 where d is 0)
//   V1  = ORD x pi / 180000 x (-4) Gchan J2 V0 / Cal   (back; needs J0 = 0)

#include "panes/BackgroundViewModel.h"
#include "panes/PageRunModel.h"

namespace ordview {

struct Constants {
    double cal = 1.0, gChan = 1.0, j0 = 0.0, j2 = 0.4318;
    // The process-wide ORD constants in force.
    static Constants Current();
};

// Raw to ORD form; false without "Wavelength", "Channel" (two positions or
// more), "Voltage" or "HV".
bool ToOrdForm(const DataStore& raw, const Constants& c, DataStore& ord);
// ORD to raw form; false without "Wavelength", with "Channel", without one
// of the three properties, when |J0| > 1e-6 or Cal is 0. The HV is written
// at both channel positions.
bool ToRawForm(const DataStore& ord, const Constants& c, DataStore& raw);

} // namespace ordview

class OrdCalibModel : public PageRunModel {
public:
    static constexpr char kHelpText[] =
        "ORD Calibration Value and press Apply and/or OK.\nAlternatively, enter the desired ORD "
        "value and click on Measure.\nWhen the acquisition has finished, click on Apply to "
        "accept the new\nCalibration Value or Cancel to revert to the previous value.\n\n";
    static constexpr char kMeasureQuestion[] =
        "This opeation will measure the current ORD signal\nand calculate a new calibration "
        "value.\n\nPress 'OK' to continue or 'Cancel' to keep the current value.\n";
    static constexpr char kAbortQuestion[] =
        "Closing the ORD Calibration dialog will Abort the currently running Calibration "
        "routine.\n\nAre you sure you want to do this?\n";
    static constexpr double kDesiredMin = -1800.0, kDesiredMax = 1800.0;

    // host: the dialog's own window; postToPage: a message to the optical
    // rotation page (empty: none).
    OrdCalibModel(PaneHost& host, PagePost postToPage);

    void OnInitDialog();
    void OnValueEdited() { applyEnabled = true; }
    void OnApply();
    void OnHelp();
    // true: the dialog closes.
    bool OnOK();
    bool OnCancel();

    // What the dialog's edits show; anyone may change them.
    float& Value() { return calValue; }
    bool Editable() const { return true; }

    float calValue = 0.0f;
    float desiredValue = 0.0f;
    bool accepted = false;

private:
    bool MayStart() override;
    void RunEnded(int id) override;
};

class OrdQuickViewModel : public BackgroundViewModel {
public:
    static constexpr char kNoVoltageText[] = "This Background is invalid: No voltage property.\n";
    static constexpr char kNoHvText[] = "This Background is invalid: No HV property.\n";
    static constexpr char kLoadFailedText[] = "Failed to load Background DataStore.\n";
    static constexpr char kRebuildFailedText[] = "Failed to rebuild Background DataStore.\n";
    static constexpr char kRecalledText[] = "The last ORD background was successfully reloaded.\n";
    static constexpr char kRecallFailedFormat[] =
        "There was an error loading the last ORD background.\n\nCan't open %s.\n\nCheck that "
        "the file exists and/or file permissions.";
    static constexpr char kSaveFailedFormat[] = "Can't open %s for writing.";
    static constexpr char kRawFailedText[] =
        "Error! Failed to create suitable background DataStore.\n";

    OrdQuickViewModel();

    ordview::Constants constants;

private:
    const char* Invalid(const DataStore& store) const override;
    bool ToShownForm(const DataStore& raw, DataStore& shown) const override;
    bool ToRawForm(const DataStore& shown, DataStore& raw) const override;
    std::string ShownTitle() const override { return "ORD / mdeg"; }
};
