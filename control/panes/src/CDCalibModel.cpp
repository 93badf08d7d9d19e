#include "panes/CDCalibModel.h"

#include "acquisition/ProcessValues.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <cstring>

CDCalibModel::CDCalibModel(PaneHost& host, PagePost postToPage)
    : m_host(host), m_page(std::move(postToPage)) {}

CDCalibModel::~CDCalibModel() {
    if (m_subscribed) SubscribeEngineEvents(m_host, false);
}

void CDCalibModel::OnInitDialog() {
    editable = m_host.IsAdministrator();
    applyEnabled = false;
    SubscribeEngineEvents(m_host, true);
    m_subscribed = true;
    aborting = false;
    newValue = static_cast<float>(CDCalibrationFactor.load());
    desiredValue = static_cast<float>(CDCalibrationTarget.load());
}

void CDCalibModel::OnMeasure() {
    if (!editable || !m_page) return;
    uintptr_t code = 1;
    if (running) {
        measureText = "&Measure";
        applyEnabled = true;
        running = false;
        code = 2;
    } else {
        if (AppMessageBox(MB_OKCANCEL, "%s", kMeasureQuestion) != IDOK) return;
        CDCalibrationTarget = desiredValue;
        measureText = "A&bort";
        applyEnabled = false;
        running = true;
    }
    if (aborting) {
        code = 2;
        measureText = "Aborting...";
        measureEnabled = false;
    }
    m_page(WM_CD_CALIBRATION_RUN, code, 0);
}

void CDCalibModel::OnApply() {
    if (!editable || !m_page) return;
    CDCalibrationFactor = newValue;
    CDCalibrationTarget = desiredValue;
    const double value = newValue;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    m_page(WM_CD_CALIBRATION_VALUE, static_cast<uintptr_t>(bits & 0xffffffffu),
           static_cast<intptr_t>(bits >> 32));
    applyEnabled = false;
}

void CDCalibModel::OnHelp() { AppMessageBox(MB_OK, "%s", kHelpText); }

intptr_t CDCalibModel::OnAcquireEvent(int id) {
    if (id == 0) {
        measureText = "A&bort";
        applyEnabled = false;
        running = true;
    } else if (id == 1 || id == 2) {
        measureText = "&Measure";
        measureEnabled = true;
        applyEnabled = editable;
        running = false;
        newValue = static_cast<float>(CDCalibrationFactor.load());
    }
    return 0;
}

bool CDCalibModel::ConfirmAbort() {
    if (AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", kAbortQuestion) != IDYES) return false;
    aborting = true;
    OnMeasure();
    return true;
}

bool CDCalibModel::OnOK() {
    if (!editable) return OnCancel();
    if (running && !ConfirmAbort()) return false;
    CDCalibrationFactor = newValue;
    accepted = true;
    return true;
}

bool CDCalibModel::OnCancel() {
    if (running && !ConfirmAbort()) return false;
    accepted = false;
    return true;
}
