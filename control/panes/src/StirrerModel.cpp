#include "panes/StirrerModel.h"

#include "acquisition/DisplayReader.h"
#include "devices/Stirrer.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <cstdlib>
#include <mutex>
#include <utility>

// What the worker shares with the dialog: its thread holds it too, so an
// exchange still out when the dialog goes keeps it.
struct StirrerModel::Shared {
    std::mutex lock;
    // Asked of the worker: the opening, the speed to send.
    bool open = false;
    std::optional<int> toSend;
    // Answered: the opening (whether the stirrer is connected, its speed
    // when read), and whether the last send was taken.
    bool opened = false;
    bool connected = false;
    std::optional<int> speed;
    std::optional<bool> sent;
    int sentSpeed = 0;
};

StirrerModel::StirrerModel(PaneHost& host, Stirrer* stirrer) : m_host(host), m_stirrer(stirrer) {}

StirrerModel::~StirrerModel() {
    // Nobody is told once the worker has gone; an exchange still out ends
    // on its own.
    m_worker.reset();
    if (m_listening)
        m_stirrer->UnregisterCallback(0, &SpeedCallback, reinterpret_cast<uintptr_t>(&m_host));
}

void StirrerModel::SpeedCallback(uintptr_t context, uintptr_t speed, uintptr_t extra) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_STIRRER_SPEED, speed,
                                                     static_cast<intptr_t>(extra));
}

void StirrerModel::SetTold(std::function<void()> told) {
    m_told = std::move(told);
    if (m_worker) m_worker->SetTold(m_told);
}

void StirrerModel::Init() {
    connected = false;
    stirTimeText = stirStopTimeText = "----";
    if (!m_stirrer) {
        // Nothing to read: the edit shows the pane's speed.
        speedKnown = true;
        return;
    }
    speedKnown = false;
    m_shared = std::make_shared<Shared>();
    m_shared->open = true;
    m_worker = std::make_unique<DisplayReader>(
        [stirrer = m_stirrer, shared = m_shared]() -> std::optional<float> {
            bool open = false;
            std::optional<int> send;
            {
                std::lock_guard<std::mutex> hold(shared->lock);
                open = std::exchange(shared->open, false);
                send = std::exchange(shared->toSend, std::nullopt);
            }
            if (open) {
                stirrer->Initialise();
                const bool on = stirrer->IsConnected();
                std::optional<int> speed;
                uint32_t s = 0;
                if (on && stirrer->GetSpeed(&s) == 0) speed = static_cast<int>(s);
                std::lock_guard<std::mutex> hold(shared->lock);
                shared->opened = true;
                shared->connected = on;
                shared->speed = speed;
            }
            if (send) {
                bool taken = false;
                for (int attempt = 0; attempt < 7 && !taken; ++attempt)
                    taken = stirrer->SetSpeed(*send) == 0;
                std::lock_guard<std::mutex> hold(shared->lock);
                shared->sent = taken;
                shared->sentSpeed = *send;
            }
            return 0.0f;
        });
    if (m_told) m_worker->SetTold(m_told);
    m_asked = true;
    m_worker->Ask();
}

void StirrerModel::ReadSettings() {
    std::string v;
    // The check box keeps the value the pane handed in; the entry is read
    // all the same, as the stored controls put the box's value back.
    if (GetPropertyEntryByName(settings, "ShuStirrer_StirTime", v)) stirTime = std::atoi(v.c_str());
    if (GetPropertyEntryByName(settings, "ShuStirrer_StirStopTime", v))
        stirStopTime = std::atoi(v.c_str());
    stirTimeText = std::to_string(stirTime);
    stirStopTimeText = std::to_string(stirStopTime);
}

void StirrerModel::Take() {
    if (!m_shared) return;
    bool opened = false, on = false, waiting = false;
    std::optional<int> read;
    std::optional<bool> sent;
    int sentSpeed = 0;
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        opened = std::exchange(m_shared->opened, false);
        on = m_shared->connected;
        read = m_shared->speed;
        sent = std::exchange(m_shared->sent, std::nullopt);
        sentSpeed = m_shared->sentSpeed;
        waiting = m_shared->toSend.has_value();
    }
    if (opened) {
        m_asked = false;
        connected = on;
        if (connected) {
            m_stirrer->RegisterCallback(0, &SpeedCallback, reinterpret_cast<uintptr_t>(&m_host));
            m_listening = true;
            if (read) {
                speed = *read;
                speedKnown = true;
            }
            ReadSettings();
        }
    }
    if (sent) {
        if (*sent) {
            speed = sentSpeed;
            speedKnown = true;
        } else {
            support::CurrentMessagePresenter().Show(MB_OK, support::kMessageBoxTitle,
                                                    "Failed to set stirrer speed.");
            if (m_beforeSend) {
                speed = m_beforeSend->first;
                speedKnown = m_beforeSend->second;
            }
            m_okWaiting = false;
        }
        if (!waiting) m_beforeSend.reset();
    }
    // A speed asked while a send was out goes now.
    if (waiting) m_worker->Ask();
}

bool StirrerModel::Busy() const { return m_worker && m_worker->Busy(); }

std::string StirrerModel::StatusText() const {
    if (!m_stirrer) return {};
    if (Busy() && m_worker->Last().kind == DisplayReader::Kind::NoAnswer) return kNoAnswerText;
    if (m_asked) return kAskingText;
    return connected ? std::string() : std::string(kNoAnswerText);
}

void StirrerModel::ApplySpeed(int newSpeed) {
    // Only a stirrer that said it is connected is sent a speed.
    if (!m_stirrer || !m_worker || !connected) return;
    if (!m_beforeSend) m_beforeSend = std::make_pair(speed, speedKnown);
    speed = newSpeed;
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->toSend = newSpeed;
    }
    m_worker->Ask();
}

void StirrerModel::OnStirrerSpeed(uintptr_t wParam) {
    speed = static_cast<int>(static_cast<uint32_t>(wParam));
    speedKnown = true;
}

void StirrerModel::WriteSettings() {
    SetPropertyEntry(settings, "ShuStirrer_AutoStirrer", support::Format("%d", autoStirrer));
    SetPropertyEntry(settings, "ShuStirrer_StirTime", support::Format("%d", stirTime));
    SetPropertyEntry(settings, "ShuStirrer_StirStopTime", support::Format("%d", stirStopTime));
}

void StirrerModel::OnAutoClicked() { WriteSettings(); }

bool StirrerModel::OnOK() {
    // As the stirrer last answered: one not known to be connected keeps the
    // pane's values.
    if (!m_stirrer || !connected) return false;
    WriteSettings();
    return true;
}

StirrerModel::OkStep StirrerModel::OnOK(int shownSpeed) {
    if (!m_stirrer || !connected) return OkStep::Cancel;
    // A speed typed and not sent, or one still out: the stirrer answers first.
    if (shownSpeed >= 0 && (shownSpeed != speed || !speedKnown)) ApplySpeed(shownSpeed);
    if (m_beforeSend) {
        m_okWaiting = true;
        return OkStep::Wait;
    }
    m_okWaiting = false;
    WriteSettings();
    return OkStep::Accept;
}
