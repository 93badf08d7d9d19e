#pragma once
// The sampling pane's model: a stacked container of two pages and the
// choice between them by sequencing mode. The adaptive sampling page (time
// per point) serves single spectra (mode 0) and CCD runs (mode 4); the
// time-base page serves Kinetics, Spectra-Kinetics and photodiode-array
// runs (modes 1 to 3). Either page may be missing (not built); a request
// for it then fails.

#include "panes/PaneHost.h"

#include <cstdint>
#include <functional>

class Acquire;
class AdaptiveSamplingModel;
class DataStore;
class TimeBaseModel;

class SamplingModel {
public:
    static constexpr int kAdaptivePage = 124;
    static constexpr int kTimeBasePage = 126;

    // A page: its model and its window's host; null when not built.
    struct Pages {
        AdaptiveSamplingModel* adaptive = nullptr;
        PaneHost* adaptiveHost = nullptr;
        TimeBaseModel* timeBase = nullptr;
        PaneHost* timeBaseHost = nullptr;
    };
    using PageShower = std::function<void(int pageId)>;

    explicit SamplingModel(Pages pages) : m_pages(pages) {}
    void SetPageShower(PageShower shower) { m_shower = std::move(shower); }

    // The first page shown (the adaptive page).
    void Init();
    // The page that serves a mode (-1 for none).
    static int PageForMode(int mode);
    // Forwards to the mode's page; false for another mode or a missing page.
    bool ExchangeDataStore(DataStore& templ, int direction);
    // The idle template's sample count: 800 on the acquisition device.
    static bool ResetSampleCount(Acquire* acquire);

    // WM_SEQUENCING_MODE, WM_SAMPLING_NOTIFY_531/52E, WM_SHU_CHANGED.
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

    int Mode() const { return m_mode; }
    int CurrentPage() const { return m_current; }
    int ShownPage() const { return m_shown; }

private:
    void ActivatePage(int pageId);
    PaneHost* HostOf(int pageId) const;

    Pages m_pages;
    PageShower m_shower;
    int m_mode = 0;
    int m_current = -1;
    int m_shown = -1;
};
