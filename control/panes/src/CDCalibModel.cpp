#include "panes/CDCalibModel.h"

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
    desiredValue = static_cast<float>(CDCalibrationTarget.load());
}

void CDCalibModel::OnMeasure() {
    if (editable) RequestRun();
}

bool CDCalibModel::MayStart() {
    if (AppMessageBox(MB_OKCANCEL, "%s", kMeasureQuestion) != IDOK) return false;
    CDCalibrationTarget = desiredValue;
    return true;
}

void CDCalibModel::RunEnded(int) {
    applyEnabled = editable;
    newValue = static_cast<float>(CDCalibrationFactor.load());
}

void CDCalibModel::OnApply() {
    if (!editable || !m_page) return;
    CDCalibrationFactor = newValue;
    CDCalibrationTarget = desiredValue;
    PostValue<WM_CD_CALIBRATION_VALUE>(newValue);
    applyEnabled = false;
}

void CDCalibModel::OnHelp() { AppMessageBox(MB_OK, "%s", kHelpText); }

bool CDCalibModel::OnOK() {
    if (!editable) return OnCancel();
    if (!MayClose()) return false;
    CDCalibrationFactor = newValue;
    accepted = true;
    return true;
}

bool CDCalibModel::OnCancel() {
    if (!MayClose()) return false;
    accepted = false;
    return true;
}
