#include "panes/StepSequence.h"

#include <algorithm>
#include <utility>

StepSequence::Step StepSequence::Do(std::function<void()> action) {
    return [action = std::move(action)] {
        action();
        return Next();
    };
}

StepSequence::Step StepSequence::Sleep(int ms) {
    return [ms] { return Next(ms); };
}

StepSequence::Step StepSequence::WaitWhile(PaneHost& host, std::function<bool()> busy, int pollMs,
                                           int boundMs, std::function<void()> timedOut) {
    auto start = std::make_shared<int64_t>(-1);
    return [&host, busy = std::move(busy), pollMs, boundMs, timedOut = std::move(timedOut),
            start]() -> Result {
        const int64_t now = host.GetClock().Ticks();
        if (*start < 0) *start = now;
        if (!busy()) {
            *start = -1;
            return Next();
        }
        if (now - *start >= boundMs) {
            *start = -1;
            if (timedOut) {
                timedOut();
                return Stop();
            }
            return Next();
        }
        return Repeat(pollMs);
    };
}

StepSequence::Step StepSequence::WaitWhileAtMost(PaneHost& host, std::function<bool()> busy,
                                                 int pollMs, int boundMs) {
    return WaitWhile(host, std::move(busy), pollMs, boundMs, {});
}

StepSequence::Step StepSequence::SleepUntil(PaneHost& host, std::shared_ptr<int64_t> deadline,
                                            int stepMs) {
    return [&host, deadline = std::move(deadline), stepMs]() -> Result {
        if (host.GetClock().Ticks() >= *deadline) return Next();
        return Repeat(stepMs);
    };
}

StepSequence::StepSequence(PaneHost& host) : m_host(host), m_alive(std::make_shared<bool>(true)) {}

StepSequence::~StepSequence() {
    *m_alive = false;
}

void StepSequence::Start(std::vector<Step> steps, std::function<void()> finish) {
    m_pending.push_back({std::move(steps), std::move(finish)});
    if (!m_running) Begin();
}

void StepSequence::Begin() {
    if (m_pending.empty()) return;
    m_current = std::move(m_pending.front());
    m_pending.pop_front();
    m_running = true;
    Continue(0);
}

void StepSequence::Continue(size_t index) {
    while (index < m_current.steps.size()) {
        const Result result = m_current.steps[index]();
        if (result.kind == Result::Stop) break;
        size_t next = result.kind == Result::Next ? index + 1 : index;
        if (result.delay.count() > 0 || result.kind == Result::Repeat) {
            std::weak_ptr<bool> alive = m_alive;
            const auto delay = std::max(result.delay, std::chrono::milliseconds(1));
            m_host.RunAfter(delay, [this, alive, next] {
                const auto token = alive.lock();
                if (token && *token) Continue(next);
            });
            return;
        }
        index = next;
    }
    auto finish = std::move(m_current.finish);
    m_current = {};
    m_running = false;
    if (finish) finish();
    if (!m_running) Begin();
}
