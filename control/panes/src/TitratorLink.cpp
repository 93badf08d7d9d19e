/*
 * Runs a titrator's slow exchanges on a DisplayReader worker, so the caller never waits for the
 * device. Ask raises a flag in the shared block and wakes the worker; the worker lowers the flags,
 * talks to the titrator and merges what it learned into the answers, which Take hands over and
 * empties. Flags and answers are guarded by the shared lock, the device by the titrator's own
 * exchange mutex.
 */
#include "panes/TitratorLink.h"

#include "acquisition/DisplayReader.h"
#include "devices/Syringe.h"
#include "devices/Titrator.h"

#include <mutex>
#include <utility>

// What the worker shares with the link: its thread holds it too, so a
// question still out when the window goes keeps it.
struct TitratorLink::Shared {
    // Guards all the fields below. The worker lets go of it before talking to the device, so Ask,
    // Take and Busy wait only for short copies.
    std::mutex lock;
    bool connected = false, initialise = false, steps = false, volume = false; // asked
    Answers answers;
    bool asked = false; // a question waits for the worker
};

TitratorLink::TitratorLink(Titrator* titrator) : m_shared(std::make_shared<Shared>()) {
    m_worker = std::make_unique<DisplayReader>(
        [titrator, shared = m_shared]() -> std::optional<float> {
            bool connected = false, initialise = false, steps = false, volume = false;
            {
                // Reading and clearing in one hold means a question asked twice before this point
                // is answered once, while one asked later raises its flag anew for the next round.
                std::lock_guard<std::mutex> hold(shared->lock);
                connected = std::exchange(shared->connected, false);
                initialise = std::exchange(shared->initialise, false);
                steps = std::exchange(shared->steps, false);
                volume = std::exchange(shared->volume, false);
                shared->asked = false;
            }
            Answers got;
            // The titrator is driven by one thread at a time: a link's
            // worker that outlives its window waits for the next link's,
            // and for a run's, exchange.
            std::unique_lock<std::recursive_mutex> exchange(titrator->Exchange());
            if (connected) got.connected = titrator->IsConnected();
            if (initialise) {
                if (!titrator->Initialise()) got.start = Start::Failed;
                else if (titrator->Initialise() && !titrator->IsIdle()) got.start = Start::Busy;
                else got.start = Start::Ready;
            }
            if (steps) {
                // Set before the read, so a failed GetParameterM still counts as an answer, with
                // steps left at its default.
                got.stepsAnswered = true;
                if (Syringe* first = titrator->GetSyringe(0)) {
                    uint32_t halfStep = 0;
                    if (first->GetParameterM(&halfStep) == 0) got.steps = halfStep != 0 ? 2000 : 1000;
                } else {
                    got.steps = 1000;
                }
            }
            if (volume && titrator->GetSyringeCount() >= 1)
                if (Syringe* first = titrator->GetSyringe(0)) got.volume = first->GetMaxVolume();
            // Released before the shared lock is taken, so the two are never held together here.
            exchange.unlock();
            std::lock_guard<std::mutex> hold(shared->lock);
            Answers& a = shared->answers;
            // Merged field by field: an earlier answer not yet taken survives a round that did not
            // ask for it.
            if (got.connected) a.connected = got.connected;
            if (got.start) a.start = got.start;
            if (got.volume) a.volume = got.volume;
            if (got.stepsAnswered) {
                a.stepsAnswered = true;
                a.steps = got.steps;
            }
            // The reading carries nothing; the answers travel through Shared.
            return 0.0f;
        });
}

TitratorLink::~TitratorLink() = default;

void TitratorLink::SetTold(std::function<void()> told) { m_worker->SetTold(std::move(told)); }

void TitratorLink::Ask(Question question) {
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        switch (question) {
        case Question::Connected: m_shared->connected = true; break;
        case Question::Initialise: m_shared->initialise = true; break;
        case Question::Steps: m_shared->steps = true; break;
        case Question::Volume: m_shared->volume = true; break;
        }
        m_shared->asked = true;
    }
    // Woken after the flag is up and the lock is free, so the worker finds the question.
    m_worker->Ask();
}

TitratorLink::Answers TitratorLink::Take() {
    bool waiting = false;
    Answers answers;
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        answers = std::exchange(m_shared->answers, Answers{});
        waiting = m_shared->asked;
    }
    // A question asked while the worker was in an exchange goes now.
    if (waiting) m_worker->Ask();
    return answers;
}

bool TitratorLink::Busy() const {
    if (m_worker->Busy()) return true;
    std::lock_guard<std::mutex> hold(m_shared->lock);
    return m_shared->asked;
}

bool TitratorLink::Overdue() const {
    return m_worker->Busy() && m_worker->Last().kind == DisplayReader::Kind::NoAnswer;
}
