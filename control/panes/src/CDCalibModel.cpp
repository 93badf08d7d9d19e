/*
 * Lets an administrator measure or type the CD calibration factor and stores it. The shared
 * CDCalibrationFactor and CDCalibrationTarget fill the fields when the dialog opens, and a
 * finished run refreshes the factor from the same place. Apply and OK both check the number
 * through TakeTypedValue before using it. m_storedValue remembers the last stored factor, so OK
 * can tell whether another store is needed.
 */
#include "panes/CDCalibModel.h"

#include "panes/SigCDModel.h"

#include "acquisition/ProcessValues.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

CDCalibModel::CDCalibModel(PaneHost& host, PagePost postToPage)
    : PageRunModel(host, std::move(postToPage),
                   {WM_CD_CALIBRATION_RUN, "&Measure", kAbortQuestion}, false) {}

void CDCalibModel::OnInitDialog() {
    editable = m_host.IsAdministrator();
    applyEnabled = false;
    Subscribe();
    newValue = static_cast<float>(CDCalibrationFactor.load());
    m_storedValue = newValue;
    valueIsNumber = true;
    desiredValue = static_cast<float>(CDCalibrationTarget.load());
}

bool CDCalibModel::TakeTypedValue() {
    if (!valueIsNumber) {
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s", kNoNumberText);
        return false;
    }
    const double v = static_cast<double>(newValue);
    if (!SigCDModel::IsValidCalibration(v)) {
        AppMessageBox(MB_OK | MB_ICONWARNING,
                      "The CD Calibration Value %g cannot be used: it must be a number other "
                      "than 0, no larger than %g in size.\n\nThe program refuses any other value "
                      "when it starts.",
                      v, SigCDModel::kMaxCalibration);
        return false;
    }
    // A negative factor is valid but reverses signs, so it needs a separate confirmation.
    if (v < 0.0 &&
        AppMessageBox(MB_YESNO | MB_ICONQUESTION,
                      "The CD Calibration Value %g is negative: every CD value will change its "
                      "sign.\n\nDo you want to use it?",
                      v) != IDYES)
        return false;
    return true;
}

void CDCalibModel::OnMeasure() {
    if (editable) RequestRun();
}

bool CDCalibModel::MayStart() {
    if (AppMessageBox(MB_OKCANCEL, "%s", kMeasureQuestion) != IDOK) return false;
    // The shared target changes only after the user has confirmed the measurement.
    CDCalibrationTarget = desiredValue;
    return true;
}

void CDCalibModel::RunEnded(int) {
    // A run leaves its factor pending, so OK stores it even if it equals the previous one.
    applyEnabled = editable;
    newValue = static_cast<float>(CDCalibrationFactor.load());
    valueIsNumber = true;
}

void CDCalibModel::OnApply() {
    if (!editable || !m_page) return;
    if (!TakeTypedValue()) return;
    Store();
}

void CDCalibModel::Store() {
    CDCalibrationFactor = newValue;
    CDCalibrationTarget = desiredValue;
    PostValue<WM_CD_CALIBRATION_VALUE>(newValue);
    m_storedValue = newValue;
    applyEnabled = false;
}

void CDCalibModel::OnHelp() { AppMessageBox(MB_OK, "%s", kHelpText); }

bool CDCalibModel::OnOK() {
    // Without edit rights OK acts as Cancel, and accepted ends up false.
    if (!editable) return OnCancel();
    if (!TakeTypedValue()) return false;
    // Asked after the number check, so a rejected value keeps the dialog open before any question
    // about closing.
    if (!MayClose()) return false;
    // What OK keeps is stored as Apply stores it, so that the next start
    // reads it too; a value already stored is not written again.
    if (m_page && (applyEnabled || newValue != m_storedValue))
        Store();
    else
        CDCalibrationFactor = newValue;
    accepted = true;
    return true;
}

bool CDCalibModel::OnCancel() {
    if (!MayClose()) return false;
    accepted = false;
    return true;
}
