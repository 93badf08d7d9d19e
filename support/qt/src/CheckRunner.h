#pragma once
// Runs one slow check (a PAM sign-on, a password hash) at a time on a thread
// of its own and reports the answer on the owner's thread, so that a dialog
// stays responsive meanwhile. The job's captures are destroyed on the worker
// thread as soon as it has run; the destructor waits for a running job.

#include <QObject>

#include <functional>
#include <thread>

namespace support::qt {

class CheckRunner : public QObject {
public:
    explicit CheckRunner(QObject* parent = nullptr) : QObject(parent) {}
    ~CheckRunner() override {
        if (m_thread.joinable())
            m_thread.join();
    }

    bool IsRunning() const { return m_running; }

    // Starts job unless one runs; done(answer) follows on this object's
    // thread. A job that throws answers false.
    bool Run(std::function<bool()> job, std::function<void(bool)> done) {
        if (m_running)
            return false;
        if (m_thread.joinable())
            m_thread.join();
        m_running = true;
        m_done = std::move(done);
        m_thread = std::thread([this, job = std::move(job)]() mutable {
            bool answer = false;
            try {
                answer = job();
            } catch (...) {
                answer = false;
            }
            job = nullptr;
            QMetaObject::invokeMethod(
                this, [this, answer] { Finish(answer); }, Qt::QueuedConnection);
        });
        return true;
    }

private:
    void Finish(bool answer) {
        if (m_thread.joinable())
            m_thread.join();
        m_running = false;
        std::function<void(bool)> done = std::move(m_done);
        m_done = nullptr;
        if (done)
            done(answer);
    }

    std::thread m_thread;
    bool m_running = false;
    std::function<void(bool)> m_done;
};

} // namespace support::qt
