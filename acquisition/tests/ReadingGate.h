#pragma once
// A controller reading that answers only when the test lets it: each reading
// counts itself in, then blocks until Answer gives it its value (or Open lets
// every reading through with the value given). Waits are bounded by
// QM_TIMING_SLACK times the bound given.

#include "devices/EmuCirculators.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

inline std::chrono::milliseconds SlackBound(std::chrono::milliseconds bound) {
    const char* slack = std::getenv("QM_TIMING_SLACK");
    const int factor = slack ? std::atoi(slack) : 1;
    return bound * (factor > 1 ? factor : 1);
}

// Polls done every millisecond until it answers true, for at most bound
// (scaled); answers done's last answer.
template <class Done> bool WaitUntil(Done done, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + SlackBound(bound);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ReadingGate {
public:
    static constexpr float kFails = std::numeric_limits<float>::quiet_NaN();

    // The reading: blocks until answered.
    float Pass() {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_open || !m_answers.empty(); });
        float value = m_openValue;
        if (!m_open) {
            value = m_answers.front();
            m_answers.pop_front();
        }
        ++m_left;
        m_changed.notify_all();
        return value;
    }
    // The next reading that blocks (or the one blocked now) answers value.
    void Answer(float value) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_answers.push_back(value);
        m_changed.notify_all();
    }
    // Every reading from now on answers value at once.
    void Open(float value) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_openValue = value;
        m_changed.notify_all();
    }
    // Waits until count readings have come in (or left); false when the
    // (scaled) bound ran out first.
    bool WaitEntered(int count, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, SlackBound(bound), [&] { return m_entered >= count; });
    }
    bool WaitLeft(int count, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, SlackBound(bound), [&] { return m_left >= count; });
    }
    int Entered() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_entered;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<float> m_answers;
    bool m_open = false;
    float m_openValue = 0.0f;
    int m_entered = 0;
    int m_left = 0;
};

// A temperature controller whose every reading goes through a gate: a
// controller that answers late, or not until the test says so.
class GatedController : public NullCirculator {
public:
    explicit GatedController(ReadingGate& gate) : m_gate(gate) {}
    const char* GetName() override { return "GatedController"; }
    ResultCode GetTemperature(float* degrees) override {
        const float value = m_gate.Pass();
        if (value != value) {
            return rc::kBathGetTemperature;
        }
        if (degrees) {
            *degrees = value;
        }
        return rc::kOk;
    }

private:
    ReadingGate& m_gate;
};
