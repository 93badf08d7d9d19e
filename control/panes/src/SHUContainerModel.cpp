/*
 * Keeps one page on show for the selected sample unit. A unit type becomes a page id, the page is
 * created the first time it is needed, and currentPageId names the page that receives templates
 * and messages. SelectSHU makes that switch; WM_SHU_CHANGED reaches it through a connection check
 * for types 0 to 2. The sequencing mode is remembered here so that a page shown later can still be
 * told of it.
 */
#include "panes/SHUContainerModel.h"

#include "devices/Device.h"
#include "shell/PrivateMessages.h"

namespace {

bool Connected(Device* d) { return d && d->IsConnected(); }

} // namespace

// The order of the tests settles a name with several markers: one holding both "VR5000" and "SSC"
// gives 2. The search is case-sensitive, and a name with no marker gives -1.
int SHUContainerModel::TypeFromName(const std::string& name) {
    if (name.find("VR5000") != std::string::npos) return 2;
    if (name.find("KSHU") != std::string::npos) return 1;
    if (name.find("SSC") != std::string::npos) return 0;
    return -1;
}

unsigned SHUContainerModel::PageIdOf(int type) {
    switch (type) {
    case 0: return 199;
    case 1: return 121;
    case 2: return 252;
    case 3: return 288;
    default: return kNoShuPage;
    }
}

void SHUContainerModel::SelectSHU(int type) {
    shuType = type;
    unsigned id = PageIdOf(type);
    // A failed Create turns the request into the kNoShuPage fallback, which the next line creates
    // if it does not exist yet.
    if (!m_pages.Has(id) && !m_pages.Create(id)) id = kNoShuPage; // that page is not built
    if (!m_pages.Has(id)) m_pages.Create(id);
    currentPageId = id;
    m_pages.Activate(id);
    // The mode reaches only the page shown when it changes: a page made now,
    // or shown again after a change, learns it here.
    if (sequencingMode != -1 && m_pages.Has(id))
        m_pages.Send(id, WM_SEQUENCING_MODE, 0, sequencingMode);
}

bool SHUContainerModel::ExchangeDataStore(DataStore& templ, int direction) {
    if (!m_pages.Has(currentPageId)) return false;
    return m_pages.Exchange(currentPageId, templ, direction);
}

intptr_t SHUContainerModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_SEQUENCING_MODE: {
        const int old = sequencingMode;
        sequencingMode = static_cast<int>(lParam);
        if (lParam != old && m_pages.Has(currentPageId))
            m_pages.Send(currentPageId, WM_SEQUENCING_MODE, wParam, lParam);
        return 0;
    }
    case WM_SHU_NOTIFY:
        if (m_pages.Has(currentPageId)) m_pages.Post(currentPageId, WM_SHU_NOTIFY, wParam, lParam);
        return 0;
    case WM_SHU_CHANGED: {
        const int t = static_cast<int>(lParam);
        if (t == -1) return 0;
        // For these three types the switch depends on the unit being connected; otherwise the
        // present page stays. Type 3 goes straight to SelectSHU and page 288, and other values end
        // on kNoShuPage.
        if (t == 0 || t == 1 || t == 2) {
            Device* unit = t == 0 ? m_units.ssc : t == 1 ? m_units.kshu : m_units.vr5k;
            if (Connected(unit)) SelectSHU(t);
            return 0;
        }
        SelectSHU(t);
        return 0;
    }
    default:
        return 0;
    }
}

bool SwitchSHUModel::RadioEnabled(int i) const {
    Device* unit = i == 0 ? m_units.ssc : i == 1 ? m_units.kshu : i == 2 ? m_units.vr5k : nullptr;
    return Connected(unit);
}
