/*
 * Runs the measure/abort button of a dialog whose measurement is carried out elsewhere. RequestRun
 * flips the state and posts code 1 to start or 2 to stop; engine events then correct caption,
 * buttons and state through OnAcquireEvent, so Subscribe has to come first for these to arrive.
 */
#include "panes/PageRunModel.h"

#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

PageRunModel::PageRunModel(PaneHost& host, PagePost page, const Texts& texts, bool applyOn)
    : measureText(texts.idleCaption), applyEnabled(applyOn), m_host(host),
      m_page(std::move(page)), m_texts(texts) {}

PageRunModel::~PageRunModel() { Unsubscribe(); }

void PageRunModel::Subscribe() {
    SubscribeEngineEvents(m_host, true);
    m_subscribed = true;
    aborting = false;
}

void PageRunModel::Unsubscribe() {
    if (m_subscribed) SubscribeEngineEvents(m_host, false);
    m_subscribed = false;
}

void PageRunModel::RequestRun() {
    if (!m_page) return;
    uintptr_t code = 1;
    if (measuring) {
        measureText = m_texts.idleCaption;
        applyEnabled = true;
        measuring = false;
        code = 2;
    } else {
        if (!MayStart()) return;
        measureText = "A&bort";
        applyEnabled = false;
        measuring = true;
    }
    // A close in progress overrides the choice above: the code is 2 and the button stays disabled
    // until event 1 or 2 enables it again.
    if (aborting) {
        code = 2;
        measureText = "Aborting...";
        measureEnabled = false;
    }
    m_page(PrivateMessage::Words(m_texts.runMessage, code, 0));
}

intptr_t PageRunModel::OnAcquireEvent(int id) {
    if (id == 0) {
        measureText = "A&bort";
        applyEnabled = false;
        measuring = true;
    } else if (id == 1 || id == 2) {
        measureText = m_texts.idleCaption;
        measureEnabled = true;
        applyEnabled = true;
        measuring = false;
        RunEnded(id);
    }
    return 0;
}

bool PageRunModel::MayClose() {
    if (!measuring) return true;
    if (AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", m_texts.closeQuestion) != IDYES)
        return false;
    // Raised before OnMeasure, because RequestRun reads the flag to choose the abort code and
    // caption.
    aborting = true;
    OnMeasure();
    return true;
}

