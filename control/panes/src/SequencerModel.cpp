#include "panes/SequencerModel.h"

#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "shell/PrivateMessages.h"

#include <cstdlib>
#include <string>

SequencerModel::SequencerModel(PaneHost& host) : m_host(host) {}

void SequencerModel::Init() { m_pause.enabled = false; }

int SequencerModel::ModeOfTemplate(const DataStore& templ) {
    int m = -1;
    std::string value;
    if (GetPropertyEntryByName(templ.settings, "SequencingMode", value))
        m = std::atoi(value.c_str());
    if (templ.GetPropertyCount() > 0 &&
        templ.GetPropertyName(0, true).find("PhotodiodeArray") != std::string::npos)
        m = 3;
    if (m == -1) {
        m = 0;
        if (templ.GetDimensionIndex("Time") >= 0) {
            const int w = templ.GetDimensionIndex("Wavelength");
            m = (w >= 0 && templ.dimensions[w].GetCount() > 1) ? 2 : 1;
        }
    }
    if (templ.GetDimensionIndex("Ccdwlrange") >= 0) m = 4;
    return m;
}

bool SequencerModel::ExchangeDataStore(DataStore& templ, int direction) {
    if (direction == 0) return true;
    const int m = ModeOfTemplate(templ);
    if (m != m_mode) {
        m_mode = m;
        m_radioIndex = m;
        NotifyMode();
    }
    return true;
}

void SequencerModel::ShowAcquire(ControlState state) {
    if (state.enabled != m_acquire.enabled || state.text != m_acquire.text) {
        m_acquireChanged = m_host.GetClock().Now();
        m_acquireDrawn = false;
    }
    m_acquire = std::move(state);
}

SequencerModel::PressMeaning SequencerModel::MeaningNow() const {
    if (!m_acquire.enabled) return PressMeaning::Nothing;
    return m_running ? PressMeaning::Stop : PressMeaning::Start;
}

void SequencerModel::ShowStartPending() {
    if (m_startPending || m_running) return;
    m_startPending = true;
    ShowAcquire({false, kPendingText});
}

void SequencerModel::ClearStartPending() {
    if (!m_startPending || m_running) return;
    m_startPending = false;
    ShowAcquire({true, kAcquireText});
}

void SequencerModel::OnAcquirePressed(std::optional<support::Clock::TimePoint> madeAt) {
    const auto made = madeAt.value_or(m_host.GetClock().Now());
    // A press made before the change, or too soon after it, is not settled.
    const bool settled = !m_acquireChanged || made - *m_acquireChanged >= kReactionTime;
    m_pressed = settled ? MeaningNow() : PressMeaning::Nothing;
}

void SequencerModel::OnAcquireDrawn() {
    if (m_acquireDrawn || !m_acquireChanged) return;
    m_acquireDrawn = true;
    m_acquireChanged = m_host.GetClock().Now();
}

void SequencerModel::OnAcquireClicked(int radio) {
    const PressMeaning meaning = m_pressed.value_or(MeaningNow());
    m_pressed.reset();
    // The button may have changed between the press and the click: a start
    // meant while idle, or a stop meant while running, and nothing else.
    if (meaning == PressMeaning::Start && !m_running) {
        ShowAcquire({false, m_acquire.text});
        m_radioIndex = radio;
        m_host.PostToView(WM_ACQUIRE_REQUEST, 0, 1);
        return;
    }
    if (meaning != PressMeaning::Stop || !m_running) return;
    // The stop is taken at once: however long the run takes to end, the
    // next click asks for the next run, which starts once this one has
    // ended.
    m_running = false;
    m_paused = false;
    ForgetPauseRequests();
    ShowAcquire({true, kAcquireText});
    m_pause = {false, kPauseText};
    m_host.PostToView(WM_STOP_REQUEST, 0, 0);
}

void SequencerModel::OnPauseClicked() {
    // Each click asks for the opposite of the user's previous request, not
    // of the state last reported: a second click before the engine's event
    // has arrived is a resume, not a second pause.
    m_wantPaused = !m_wantPaused;
    ++m_requestsOnTheirWay;
    m_host.PostToView(m_wantPaused ? WM_PAUSE_REQUEST : WM_RESUME_REQUEST, 0, 0);
    m_pause = {true, m_wantPaused ? kResumeText : kPauseText};
}

void SequencerModel::PauseStateReported(bool paused) {
    m_paused = paused;
    if (m_requestsOnTheirWay > 0)
        --m_requestsOnTheirWay;
    // Once every request has been answered the engine's state is the one to
    // show; a pause or resume asked for elsewhere (the close) is taken over.
    if (m_requestsOnTheirWay == 0)
        m_wantPaused = paused;
    m_pause = {true, m_wantPaused ? kResumeText : kPauseText};
}

void SequencerModel::ForgetPauseRequests() {
    m_wantPaused = false;
    m_requestsOnTheirWay = 0;
}

void SequencerModel::OnModeClicked(int radio) {
    m_radioIndex = radio;
    m_mode = m_radioIndex;
    NotifyMode();
}

void SequencerModel::NotifyMode() {
    if (m_mode != -1) m_host.SendToView(WM_SEQUENCING_MODE, 0, m_mode);
}

void SequencerModel::EnableModeButtons(bool enable) {
    m_modeButtons = enable && !m_running && m_mode != 3 && m_mode != 4;
}

void SequencerModel::OnAcquireEvent(int eventId) {
    switch (eventId) {
    case 0:
        m_running = true;
        m_paused = false;
        ForgetPauseRequests();
        ShowAcquire({true, kStopText});
        m_pause = {true, kPauseText};
        EnableModeButtons(false);
        break;
    case 1:
    case 2:
        m_running = false;
        m_paused = false;
        ForgetPauseRequests();
        ShowAcquire({true, kAcquireText});
        m_pause = {false, kPauseText};
        EnableModeButtons(true);
        break;
    case 4:
    case 5:
        if (m_running)
            PauseStateReported(eventId == 4);
        break;
    default:
        break;
    }
}

intptr_t SequencerModel::OnSignalPageChanged(int pageId) {
    if (pageId == kPdaPage || pageId == kCcdPage) {
        m_mode = pageId == kPdaPage ? 3 : 4;
        NotifyMode();
        m_modeButtons = false;
    } else {
        m_mode = m_radioIndex == -1 ? 0 : m_radioIndex;
        NotifyMode();
        m_modeButtons = true;
    }
    return 0;
}

intptr_t SequencerModel::OnSequencingMode(int mode) {
    const bool changed = mode != m_mode;
    m_mode = mode;
    if (!changed) return 0;
    if (mode != 3) m_radioIndex = mode;
    if (mode >= 0 && mode <= 2) return 0;
    if (mode == 3 || mode == 4) {
        m_modeButtons = false;
        return 0;
    }
    return 1;
}

void SequencerModel::OnSequencerReset() {
    m_running = false;
    m_paused = false;
    ForgetPauseRequests();
    ShowAcquire({true, kAcquireText});
    m_pause = {false, kPauseText};
}
