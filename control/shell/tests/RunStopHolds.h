#pragma once
// Test support for landing a Stop at a chosen moment of a run: the client
// run control gets, with a hook between its steps; the worker's clock, which
// can hold the pause after a task so that the next task is handed over but
// not taken; and the wait for run control's abort that both hold on.
#include "acquisition/AcquireClient.h"
#include "acquisition/ProcessValues.h"
#include "shell/TaskWorker.h"
#include "support/Clock.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Waits, holding lock, until the worker has been asked to abort (at most 20 s).
inline void UntilAbortAsked(const TaskWorker& worker, std::unique_lock<std::mutex>& lock,
                            std::condition_variable& changed) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!worker.IsAbortRequested() && std::chrono::steady_clock::now() < until)
        changed.wait_for(lock, std::chrono::milliseconds(1));
}

// The part of an engine hook that holds the worker between two steps, once
// the hook has seen the engine come where it was armed (m_entered), until
// run control has asked for the abort; it keeps how many points the run had
// published when it came. The hooks decide from the engine's state changes.
class StepHold {
public:
    StepHold(const StepHold&) = delete;
    StepHold& operator=(const StepHold&) = delete;

    // The worker is held, the engine where the hook was armed.
    bool Held() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_held;
    }
    int PointsMeasured() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_points;
    }

protected:
    StepHold() = default;
    ~StepHold() = default;

    // On the worker, after each step: waits there once the engine came.
    void HoldAfterStep(const TaskWorker& worker) {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_entered || m_held)
            return;
        m_held = true;
        UntilAbortAsked(worker, hold, m_changed);
    }
    // Under m_lock.
    void Rearm() {
        m_entered = m_held = false;
        m_points = -1;
    }
    void NotePoints() {
        if (m_points < 0)
            m_points = LivePointCount();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false, m_held = false;
    int m_points = -1;
};

// The factory's client as run control gets it, with hook.AfterStep() between
// its steps: every call goes to that client unchanged.
template <typename Hook>
class SteppedClient : public AcquireClient {
public:
    SteppedClient(AcquireClient* client, Hook& hook)
        : AcquireClient(client->GetMode()), m_client(client), m_hook(hook) {}
    int Step() override {
        const int over = m_client->Step();
        m_hook.AfterStep();
        return over;
    }
    int GetMode() override { return m_client->GetMode(); }
    void Abort() override { m_client->Abort(); }
    void Stop() override { m_client->Stop(); }
    void Pause() override { m_client->Pause(); }
    void Resume() override { m_client->Resume(); }
    int GetState() override { return m_client->GetState(); }
    DataStore* GetResultStore() override { return m_client->GetResultStore(); }
    DataStore* GetRawStore() override { return m_client->GetRawStore(); }
    DataStore* GetReferenceStore() override { return m_client->GetReferenceStore(); }
    ResultCode PrepareApd() override { return m_client->PrepareApd(); }
    bool EndedByFailure() const override { return m_client->EndedByFailure(); }
    AcquireRunEnd GetRunEnd() const override { return m_client->GetRunEnd(); }

private:
    std::unique_ptr<AcquireClient> m_client;
    Hook& m_hook;
};

// The worker's clock: the pause it makes after a task is held, once armed,
// so that a task handed over meanwhile is not taken yet - until run control
// asks for an abort once that task is handed over (ReleaseOnAbort).
class PauseHold : public support::Clock {
public:
    explicit PauseHold(support::Clock& clock) : m_clock(clock) {}
    TimePoint Now() override { return m_clock.Now(); }
    void Sleep(Duration d) override {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_armed) {
                m_armed = false;
                m_held = true;
                m_changed.wait_for(hold, std::chrono::seconds(20), [this] { return m_handedOver; });
                UntilAbortAsked(*worker, hold, m_changed);
                m_held = m_handedOver = false;
            }
        }
        m_clock.Sleep(d);
    }
    void Arm() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_armed = true;
    }
    bool Held() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_held;
    }
    // The task is handed over (and its abort not yet asked for).
    void ReleaseOnAbort() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_handedOver = true;
        }
        m_changed.notify_all();
    }

    const TaskWorker* worker = nullptr;

private:
    support::Clock& m_clock;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_armed = false, m_held = false, m_handedOver = false;
};
