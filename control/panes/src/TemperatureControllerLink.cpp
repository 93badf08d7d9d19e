#include "panes/TemperatureControllerLink.h"

#include "acquisition/DisplayReader.h"
#include "devices/Circulator.h"

#include <mutex>
#include <utility>

TemperatureLimits ControllerSettings::Limits() const {
    TemperatureLimits limits;
    if (lowLimit) limits.low = *lowLimit;
    if (highLimit) limits.high = *highLimit;
    return limits;
}

// What the reader and the sender share with the link: their threads hold it
// too, so a reading or a send still out when the link goes keeps it.
struct TemperatureControllerLink::Shared {
    // Held around each exchange with the controller: the link's reading and
    // its send never talk to it at once.
    std::mutex exchange;
    std::mutex lock;
    // The last reading of the settings, not yet taken.
    std::optional<ControllerSettings> read;
    // The set point waiting to be sent.
    std::optional<float> toSend;
    // Sends made since the last take: the last set point the controller
    // accepted, and how many it did not.
    std::optional<float> accepted;
    int failed = 0;
};

TemperatureControllerLink::TemperatureControllerLink() = default;

TemperatureControllerLink::~TemperatureControllerLink() = default;

void TemperatureControllerLink::Follow(Circulator* controller) {
    m_settings.reset();
    m_sender.reset();
    m_shared.reset();
    m_known = {};
    m_controller = controller;
    if (!controller) return;
    m_shared = std::make_shared<Shared>();
    // The set point is asked a second time when the first is not answered.
    m_settings = std::make_unique<DisplayReader>(
        [controller, shared = m_shared]() -> std::optional<float> {
            ControllerSettings s;
            {
                std::lock_guard<std::mutex> exchange(shared->exchange);
                float v = 0.0f;
                if (controller->GetLowLimit(&v) == 0) s.lowLimit = v;
                if (controller->GetHighLimit(&v) == 0) s.highLimit = v;
                if (controller->GetSetpoint(&v) == 0 || controller->GetSetpoint(&v) == 0)
                    s.setPoint = v;
            }
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->read = s;
            return s.setPoint;
        });
    m_sender = std::make_unique<DisplayReader>(
        [controller, shared = m_shared]() -> std::optional<float> {
            std::optional<float> degrees;
            {
                std::lock_guard<std::mutex> hold(shared->lock);
                degrees = std::exchange(shared->toSend, std::nullopt);
            }
            if (!degrees) return std::nullopt;
            bool ok = false;
            {
                std::lock_guard<std::mutex> exchange(shared->exchange);
                ok = controller->SetSetpoint(*degrees) == 0;
            }
            std::lock_guard<std::mutex> hold(shared->lock);
            if (ok) shared->accepted = degrees;
            else ++shared->failed;
            return ok ? degrees : std::nullopt;
        });
    if (m_told) {
        m_settings->SetTold(m_told);
        m_sender->SetTold(m_told);
    }
}

void TemperatureControllerLink::SetTold(std::function<void()> told) {
    m_told = std::move(told);
    if (m_settings) m_settings->SetTold(m_told);
    if (m_sender) m_sender->SetTold(m_told);
}

void TemperatureControllerLink::AskSettings() {
    if (m_settings) m_settings->Ask();
}

void TemperatureControllerLink::SendSetPoint(float degrees) {
    if (!m_sender) return;
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        m_shared->toSend = degrees;
    }
    m_sender->Ask();
}

int TemperatureControllerLink::Take() {
    if (!m_shared) return 0;
    std::optional<ControllerSettings> read;
    std::optional<float> accepted;
    int failed = 0;
    bool waiting = false;
    {
        std::lock_guard<std::mutex> hold(m_shared->lock);
        read = std::exchange(m_shared->read, std::nullopt);
        accepted = std::exchange(m_shared->accepted, std::nullopt);
        failed = std::exchange(m_shared->failed, 0);
        waiting = m_shared->toSend.has_value();
    }
    if (read) m_known = *read;
    // What the controller accepted is its set point now.
    if (accepted) m_known.setPoint = accepted;
    // A set point asked while a send was out goes now.
    if (waiting) m_sender->Ask();
    return failed;
}

bool TemperatureControllerLink::Busy() const {
    return m_settings && (m_settings->Busy() || m_sender->Busy());
}
