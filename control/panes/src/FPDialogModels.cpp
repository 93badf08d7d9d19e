/*
 * Backs two detector dialogs, one that measures and edits a calibration constant and one that sets
 * the high voltage and target. Both ask the page for a run through PageRunModel, pick up the
 * outcome in RunEnded, and pass values on in OnApply. The high-voltage dialog also listens to the
 * detector: the callback posts a message, and OnMessageValue then updates hv and target.
 * InitDialog starts the page subscription and the callback, and Shutdown takes both away again.
 */
#include "panes/FPDialogModels.h"

#include "acquisition/ProcessValues.h"
#include "devices/Device.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"


// ---- FP calibration dialog ---------------------------------------------------------------

FPCalDlgModel::FPCalDlgModel(PaneHost& host, PMU* detector, FPCalibrationSet* constants,
                             PagePoster page)
    : PageRunModel(host, std::move(page), {WM_FP_CALIBRATION_RUN, "&Measure", kCloseText}, true),
      m_detector(detector), m_constants(constants) {}

void FPCalDlgModel::InitDialog() {
    if (m_detector) {
        Subscribe();
    } else {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", kNoDetectorText);
    }
}

bool FPCalDlgModel::MayStart() {
    // Zero, negative and NaN values all fail this test, so each of them ends in the message box
    // and no run.
    if (desiredValue > 0.0) return true;
    AppMessageBox(MB_ICONEXCLAMATION, "%s", kDesiredText);
    return false;
}

void FPCalDlgModel::RunEnded(int) {
    if (m_constants) calValue = m_constants->Cal;
}

void FPCalDlgModel::OnApply() {
    // The constants are optional; without them the page still receives the value.
    if (m_constants) m_constants->Cal = calValue;
    PostValue<WM_FP_CALIBRATION_VALUE>(calValue);
}

bool FPCalDlgModel::OnClose(bool accept) {
    // A refused close leaves the constants untouched. An accepted one stores calValue but, unlike
    // OnApply, posts nothing to the page.
    if (!MayClose()) return false;
    if (accept && m_constants) m_constants->Cal = calValue;
    return true;
}

// ---- FP SetHV dialog ------------------------------------------------------------------------

FPSetHVDlgModel::FPSetHVDlgModel(PaneHost& host, PMU* detector, PagePoster page)
    : PageRunModel(host, std::move(page), {WM_FP_AUTOSET_RUN, "&AutoSet", kCloseText}, true),
      m_detector(detector) {}

// The detector holds a raw pointer to this object as callback context, so the registration must
// end before the object does.
FPSetHVDlgModel::~FPSetHVDlgModel() { Shutdown(); }

void FPSetHVDlgModel::Shutdown() {
    Unsubscribe();
    // Removal names the same id, function and context as the registration in InitDialog. The
    // m_listening flag makes a second Shutdown harmless.
    if (m_listening && m_detector)
        m_detector->UnregisterCallback(0, &OnHV, reinterpret_cast<uintptr_t>(this));
    m_listening = false;
}

void FPSetHVDlgModel::OnHV(uintptr_t context, uintptr_t a, uintptr_t) {
    // Any thread: only a posted message reaches the dialog. The detector
    // fires its high voltage as a float in the first word.
    reinterpret_cast<FPSetHVDlgModel*>(context)->m_host.PostValueToSelf<WM_DETECTOR_HV>(
        {devices::UnpackFloat(a)});
}

void FPSetHVDlgModel::InitDialog() {
    if (!m_detector) {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", FPCalDlgModel::kNoDetectorText);
        return;
    }
    double value = 0.0;
    // A non-zero result means the voltage could not be read, so the value from GetHVValue is shown
    // instead.
    if (m_detector->GetHV(&value) != 0) value = m_detector->GetHVValue();
    hv = static_cast<float>(value);
    m_detector->RegisterCallback(0, &OnHV, reinterpret_cast<uintptr_t>(this));
    m_listening = true;
    Subscribe();
}

void FPSetHVDlgModel::OnMeasure() {
    if (!m_page) return;
    // Cleared before the run, so the flag becomes true again when RunEnded gets id 2 and stays
    // false for other ids.
    autoSetDone = false;
    RequestRun();
}

void FPSetHVDlgModel::RunEnded(int id) {
    if (id == 2) autoSetDone = true;
}

void FPSetHVDlgModel::OnApply() {
    if (m_detector) {
        m_detector->SetTarget(target);
        m_detector->SetHV(hv);
    }
    if (m_page) m_page(PrivateMessage::Words(WM_FP_HV_APPLIED, autoSetDone ? 1u : 0u, 0));
}

void FPSetHVDlgModel::OnSet(const std::function<bool(PMU&)>& runHvSetup) {
    if (!m_detector) return;
    // The flag is down while the setup runs. A false result or an empty function puts the earlier
    // value back; success leaves it cleared. The target is read again either way, since the setup
    // may have changed it.
    const bool kept = autoSetDone;
    autoSetDone = false;
    const bool ok = runHvSetup && runHvSetup(*m_detector);
    if (!ok) autoSetDone = kept;
    target = m_detector->GetTarget();
}

bool FPSetHVDlgModel::OnClose(bool) { return MayClose(); }

intptr_t FPSetHVDlgModel::OnMessageValue(const PrivateMessage& m) {
    if (const msg::Volts* v = m.Value<WM_DETECTOR_HV>()) {
        hv = v->volts;
        if (m_detector) target = m_detector->GetTarget();
    }
    return 0;
}
