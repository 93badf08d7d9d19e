#include "panes/FPDialogModels.h"

#include "acquisition/ProcessValues.h"
#include "devices/Device.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <bit>
#include <cstring>

// ---- FP calibration dialog ---------------------------------------------------------------

FPCalDlgModel::FPCalDlgModel(PaneHost& host, PMU* detector, FPCalibrationSet* constants,
                             PagePoster page)
    : m_host(host), m_detector(detector), m_constants(constants), m_page(std::move(page)) {}

FPCalDlgModel::~FPCalDlgModel() {
    if (m_subscribed) SubscribeEngineEvents(m_host, false);
}

void FPCalDlgModel::InitDialog() {
    if (m_detector) {
        SubscribeEngineEvents(m_host, true);
        m_subscribed = true;
        aborting = false;
    } else {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", kNoDetectorText);
    }
}

void FPCalDlgModel::OnMeasure() {
    if (!m_page) return;
    uintptr_t code = 1;
    if (measuring) {
        measureCaption = "&Measure";
        applyEnabled = true;
        measuring = false;
        code = 2;
    } else {
        if (!(desiredValue > 0.0)) {
            AppMessageBox(MB_ICONEXCLAMATION, "%s", kDesiredText);
            return;
        }
        measureCaption = "A&bort";
        applyEnabled = false;
        measuring = true;
    }
    if (aborting) {
        code = 2;
        measureCaption = "Aborting...";
        measureEnabled = false;
    }
    m_page(WM_FP_CALIBRATION_RUN, code, 0);
}

void FPCalDlgModel::OnApply() {
    if (m_constants) m_constants->Cal = calValue;
    if (m_page) {
        const devices::Words w = devices::PackDouble(calValue);
        m_page(WM_FP_CALIBRATION_VALUE, w.a, static_cast<intptr_t>(w.b));
    }
}

bool FPCalDlgModel::OnClose(bool accept) {
    if (measuring) {
        if (AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", kCloseText) != IDYES) return false;
        aborting = true;
        OnMeasure();
    }
    if (accept && m_constants) m_constants->Cal = calValue;
    return true;
}

intptr_t FPCalDlgModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t) {
    if (message != WM_ACQUIRE_EVENT) return 0;
    if (wParam == 0) {
        measureCaption = "A&bort";
        applyEnabled = false;
        measuring = true;
    } else if (wParam == 1 || wParam == 2) {
        measureCaption = "&Measure";
        applyEnabled = true;
        measuring = false;
        if (m_constants) calValue = m_constants->Cal;
    }
    return 0;
}

// ---- FP SetHV dialog ------------------------------------------------------------------------

FPSetHVDlgModel::FPSetHVDlgModel(PaneHost& host, PMU* detector, PagePoster page)
    : m_host(host), m_detector(detector), m_page(std::move(page)) {}

FPSetHVDlgModel::~FPSetHVDlgModel() { Shutdown(); }

void FPSetHVDlgModel::Shutdown() {
    if (m_subscribed) SubscribeEngineEvents(m_host, false);
    m_subscribed = false;
    if (m_listening && m_detector)
        m_detector->UnregisterCallback(0, &OnHV, reinterpret_cast<uintptr_t>(this));
    m_listening = false;
}

void FPSetHVDlgModel::OnHV(uintptr_t context, uintptr_t a, uintptr_t b) {
    // Any thread: only a posted message reaches the dialog.
    reinterpret_cast<FPSetHVDlgModel*>(context)->m_host.PostToSelf(WM_DETECTOR_HV, a,
                                                                   static_cast<intptr_t>(b));
}

void FPSetHVDlgModel::InitDialog() {
    if (!m_detector) {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", FPCalDlgModel::kNoDetectorText);
        return;
    }
    double value = 0.0;
    if (m_detector->GetHV(&value) != 0) value = m_detector->GetHVValue();
    hv = static_cast<float>(value);
    m_detector->RegisterCallback(0, &OnHV, reinterpret_cast<uintptr_t>(this));
    m_listening = true;
    SubscribeEngineEvents(m_host, true);
    m_subscribed = true;
    aborting = false;
}

void FPSetHVDlgModel::OnAutoSet() {
    if (!m_page) return;
    autoSetDone = false;
    uintptr_t code = 1;
    if (autoSetRunning) {
        code = 2;
        autoSetCaption = "&AutoSet";
        applyEnabled = true;
        autoSetRunning = false;
    } else {
        autoSetCaption = "A&bort";
        applyEnabled = false;
        autoSetRunning = true;
    }
    if (aborting) {
        code = 2;
        autoSetCaption = "Aborting...";
        autoSetEnabled = false;
    }
    m_page(WM_FP_AUTOSET_RUN, code, 0);
}

void FPSetHVDlgModel::OnApply() {
    if (m_detector) {
        m_detector->SetTarget(target);
        m_detector->SetHV(hv);
    }
    if (m_page) m_page(WM_FP_HV_APPLIED, autoSetDone ? 1 : 0, 0);
}

void FPSetHVDlgModel::OnSet(const std::function<bool(PMU&)>& runHvSetup) {
    if (!m_detector) return;
    const bool kept = autoSetDone;
    autoSetDone = false;
    const bool ok = runHvSetup && runHvSetup(*m_detector);
    if (!ok) autoSetDone = kept;
    target = m_detector->GetTarget();
}

bool FPSetHVDlgModel::OnClose(bool) {
    if (autoSetRunning) {
        if (AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", kCloseText) != IDYES) return false;
        aborting = true;
        OnAutoSet();
    }
    return true;
}

intptr_t FPSetHVDlgModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case WM_DETECTOR_HV:
        hv = std::bit_cast<float>(static_cast<uint32_t>(wParam));
        if (m_detector) target = m_detector->GetTarget();
        return 0;
    case WM_ACQUIRE_EVENT:
        if (wParam == 0) {
            autoSetCaption = "A&bort";
            applyEnabled = false;
            autoSetRunning = true;
        } else if (wParam == 1 || wParam == 2) {
            if (wParam == 2) autoSetDone = true;
            autoSetCaption = "&AutoSet";
            applyEnabled = true;
            autoSetRunning = false;
        }
        return 0;
    default: return 0;
    }
}
