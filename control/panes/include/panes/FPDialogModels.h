#pragma once
// The fluorescence polarisation pages' dialogs: the FP calibration dialog
// (CFPCalDlg on detector 4, CFP4CalDlg on detector 3) and the FP SetHV
// dialog (CFPSetHVDlg). Neither starts a run itself: each asks its page
// (WM_FP_CALIBRATION_RUN, WM_FP_AUTOSET_RUN with 1 start, 2 stop), follows
// the run through engine events and hands results back by posted messages.

#include "panes/PageRunModel.h"

#include <functional>
#include <string>

class PMU;
struct FPCalibrationSet;

// A message to the owner page; empty when the page has gone.
using PagePoster = PageRunModel::PagePost;

class FPCalDlgModel : public PageRunModel {
public:
    static constexpr char kNoDetectorText[] = "Error!\n\nNo appropriate photometric unit is present.\n";
    static constexpr char kDesiredText[] = "The Desired FP (r) value must be greater than zero.\n";
    static constexpr char kCloseText[] =
        "Closing the FP Calibration dialog will Abort the currently running Calibration "
        "routine.\n\n\t\t\t\t\t\t\t\t\t Are you sure you want to do this?\n";
    static constexpr char kHelpText[] =
        "Enter the new FP Calibration Value and press Apply and/or OK.\n\t\t   Alternatively, enter "
        "the desired FP value and click on Measure.\n\t\t   When the acquisition has finished, "
        "click on Apply to accept the new\n\t\t   Calibration Value or Cancel to revert to the "
        "previous value.\n\n";

    // host: the dialog's own window; detector: the variant's channel.
    FPCalDlgModel(PaneHost& host, PMU* detector, FPCalibrationSet* constants, PagePoster page);

    void InitDialog();
    void OnApply();
    // OK (accept) or Cancel; false while the dialog stays open.
    bool OnClose(bool accept);

    double calValue = 0.0;
    double desiredValue = 1.0;
    std::string& measureCaption = measureText;

private:
    bool MayStart() override;
    void RunEnded(int id) override;

    PMU* m_detector;
    FPCalibrationSet* m_constants;
};

class FPSetHVDlgModel : public PageRunModel {
public:
    static constexpr char kHelpText[] =
        "Press 'Set...' to enter a new HV or 'AutoSet' to run the 'AutoSet' routine.\n\n";
    static constexpr char kCloseText[] =
        "Closing the SetHV dialog will Abort the currently running AutoSet routine.\n\nAre you "
        "sure you want to do this?\n";

    FPSetHVDlgModel(PaneHost& host, PMU* detector, PagePoster page);
    ~FPSetHVDlgModel() override;

    void InitDialog();
    // "&AutoSet" starts or stops the run and forgets the last AutoSet.
    void OnAutoSet() { OnMeasure(); }
    void OnMeasure() override;
    void OnApply();
    // "Set...": runHvSetup shows the HV set-up dialog and answers OK.
    void OnSet(const std::function<bool(PMU&)>& runHvSetup);
    bool OnClose(bool accept);
    // WM_DETECTOR_HV from the detector.
    intptr_t OnMessageValue(const PrivateMessage& message);
    // Stops listening (the window goes).
    void Shutdown();

    float target = 0.0f;
    float hv = 0.0f;
    bool autoSetDone = false;
    bool& autoSetRunning = measuring;

private:
    static void OnHV(uintptr_t context, uintptr_t a, uintptr_t b);
    void RunEnded(int id) override;

    PMU* m_detector;
    bool m_listening = false;
};
