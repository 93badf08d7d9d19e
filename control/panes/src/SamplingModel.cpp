/*
 * Chooses between the adaptive sampling page and the time base page by sequencing mode, and passes
 * templates and messages to the chosen one. m_shown is the page on display, while m_current is the
 * page that messages go to; a template exchange or a notification can move m_current without
 * changing the display. Either page may be absent, so each route checks for it first.
 */
#include "panes/SamplingModel.h"

#include "panes/AdaptiveSamplingModel.h"
#include "panes/TimeBaseModel.h"

#include "devices/Acquire.h"
#include "shell/PrivateMessages.h"

int SamplingModel::PageForMode(int mode) {
    if (mode == 0 || mode == 4) return kAdaptivePage;
    if (mode >= 1 && mode <= 3) return kTimeBasePage;
    return -1;
}

PaneHost* SamplingModel::HostOf(int pageId) const {
    if (pageId == kAdaptivePage) return m_pages.adaptive ? m_pages.adaptiveHost : nullptr;
    if (pageId == kTimeBasePage) return m_pages.timeBase ? m_pages.timeBaseHost : nullptr;
    return nullptr;
}

void SamplingModel::ActivatePage(int pageId) {
    const bool exists = pageId == kAdaptivePage ? m_pages.adaptive != nullptr
                                                : m_pages.timeBase != nullptr;
    // Asking for the page already shown does nothing, so its notifications are not registered
    // twice.
    if (!exists || pageId == m_shown) return;
    const int previous = m_shown;
    m_shown = pageId;
    auto activated = [this](int id, bool shown) {
        if (id == kAdaptivePage && m_pages.adaptive) m_pages.adaptive->RegisterNotifications(shown);
        if (id == kTimeBasePage && m_pages.timeBase) m_pages.timeBase->OnPageActivated(shown);
    };
    // The old page is released before the display changes, and the new one is activated after it.
    // m_shown is negative while no page has been shown, and then there is nothing to release.
    if (previous >= 0) activated(previous, false);
    if (m_shower) m_shower(pageId);
    activated(pageId, true);
}

void SamplingModel::Init() {
    ActivatePage(kAdaptivePage);
    m_current = m_pages.adaptive ? kAdaptivePage : -1;
}

bool SamplingModel::ExchangeDataStore(DataStore& templ, int direction) {
    const int page = PageForMode(m_mode);
    if (page == kAdaptivePage && m_pages.adaptive) {
        m_current = page;
        // Any direction other than 1 reaches the page as 0.
        return m_pages.adaptive->ExchangeDataStore(templ, direction == 1 ? 1 : 0);
    }
    if (page == kTimeBasePage && m_pages.timeBase) {
        m_current = page;
        return m_pages.timeBase->ExchangeDataStore(templ, direction == 1 ? 1 : 0);
    }
    return false;
}

bool SamplingModel::ResetSampleCount(Acquire* acquire) {
    if (acquire) acquire->SetSampleCount(800);
    return true;
}

intptr_t SamplingModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_SEQUENCING_MODE: {
        const int mode = static_cast<int>(lParam);
        if (mode == m_mode) return 0;
        m_mode = mode;
        const int page = PageForMode(mode);
        // The mode is already stored here, so after a mode such as 5 template exchanges return
        // false until a valid mode arrives.
        if (page < 0) return -1;
        ActivatePage(page);
        // Taken from m_shown, not from page: if the wanted page does not exist, ActivatePage
        // leaves the earlier one on display and that one gets the mode.
        m_current = m_shown;
        // The page has the mode before anything it is asked next.
        if (PaneHost* host = HostOf(m_current)) host->SendToSelf(WM_SEQUENCING_MODE, 0, mode);
        return 0;
    }
    case WM_SAMPLING_NOTIFY_531: {
        // Routed by the stored mode rather than by m_current, which is brought into line here.
        const int page = PageForMode(m_mode);
        if (page < 0) return 0;
        m_current = page;
        if (PaneHost* host = HostOf(page)) host->PostToSelf(message, 0, lParam);
        return 0;
    }
    case WM_SAMPLING_NOTIFY_52E:
    case WM_SHU_CHANGED:
        if (PaneHost* host = HostOf(m_current)) host->PostToSelf(message, wParam, lParam);
        return 0;
    default:
        return 0;
    }
}
