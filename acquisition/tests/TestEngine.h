#pragma once
// A small engine for the interface tests: Initialising, then `points`
// steps in AcquiringData (one ProcessPoint each), then Finalising and End.
// It keeps the rules every engine keeps: each step and each state change of
// abort, pause and resume under AcquireCriticalSection(), the state in an
// atomic, the state stored before the base's SetState fires.

#include "acquisition/AcquireBase.h"
#include "acquisition/AcquireClient.h"

#include <atomic>
#include <chrono>
#include <thread>

class TestEngine : public AcquireBase {
public:
    explicit TestEngine(AcquireClient* owner, int points = 2)
        : AcquireBase(owner), m_points(points) {}

    bool Step() override {
        AcquireLock hold(AcquireCriticalSection());
        inStep = true;
        bool over = false;
        switch (m_state.load()) {
        case StateInitialising:
            NotifyReady();
            SetState(StateAcquiringData);
            break;
        case StateAcquiringData:
            std::this_thread::sleep_for(stepTime);
            if (m_client) {
                m_client->ProcessPoint(0);
            }
            if (++m_done >= m_points) {
                SetState(StateFinalising);
            }
            break;
        case StateFinalising:
            Finalise();
            SetState(StateEnd);
            break;
        case StateEnd:
            NotifyFinished();
            over = true;
            break;
        default: // Paused
            break;
        }
        inStep = false;
        return over;
    }
    void Pause() override {
        AcquireLock hold(AcquireCriticalSection());
        if (inStep) {
            ++interleaved;
        }
        if (m_state != StatePaused) {
            m_resumeState = m_state.load();
            SetState(StatePaused);
        }
        AcquireBase::Pause();
    }
    void Resume() override {
        AcquireLock hold(AcquireCriticalSection());
        if (inStep) {
            ++interleaved;
        }
        if (m_state == StatePaused) {
            SetState(m_resumeState);
        }
        AcquireBase::Resume();
    }
    void Abort() override {
        AcquireLock hold(AcquireCriticalSection());
        SetState(StateFinalising);
        AcquireBase::Abort();
    }
    void SetState(int state) override {
        m_state = state;
        AcquireBase::SetState(state);
    }
    int GetState() override { return m_state.load(); }
    void ConfigureChannels() override {}

    std::chrono::microseconds stepTime{0};
    std::atomic<bool> inStep{false};
    std::atomic<int> interleaved{0}; // pause or resume seen inside a step

private:
    std::atomic<int> m_state{StateInitialising};
    int m_resumeState = StateInitialising;
    int m_points;
    int m_done = 0;
};
