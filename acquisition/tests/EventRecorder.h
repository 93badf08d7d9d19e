/*
 * Registers one static callback for the client and engine event ids and for the error event,
 * giving each registration the address of a small record that says which recorder, source and id
 * it stands for. When an event fires, the callback turns that address back into the record,
 * appends the two payload values under the lock and wakes the waiters. Queries copy matching
 * entries out under the same lock, so a test reads a snapshot while an engine keeps adding. The
 * recorder must exist before the events of interest fire, as earlier ones are not replayed.
 */
#pragma once
// A subscriber that records every client event (ids 0..6), engine event
// (ids 0..6) and error event (id 8) for its lifetime, as the view would
// before posting them on. Thread-safe: engines may fire from a worker while
// the test waits with WaitFor.

#include "acquisition/AcquireEvents.h"
#include "devices/ResultCodes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

enum class EventSource { Client, Engine };

// One heard event. What a and b mean depends on source and id, so pick the accessor that fits the
// event.
struct RecordedEvent {
    EventSource source;
    int id;
    uint32_t a;
    uint32_t b;

    // The wavelength of ClientEventWavelength, in nm.
    double Nanometres() const {
        // a holds the low half of the double's bits and b the high half: 500.0 is
        // 0x407F400000000000 and arrives as a = 0, b = 0x407F4000. b is widened before the shift,
        // because shifting a 32-bit value by 32 is undefined.
        return std::bit_cast<double>(static_cast<uint64_t>(b) << 32 | a);
    }
    // The live-signal floats of ClientEventLiveSignal.
    float FirstFloat() const { return std::bit_cast<float>(a); }
    float SecondFloat() const { return std::bit_cast<float>(b); }
    // Compares payloads as raw bits, not as the floats or doubles they may carry.
    bool operator==(const RecordedEvent&) const = default;
};

class EventRecorder {
public:
    EventRecorder() {
        for (int id = 0; id < kClientEventCount; ++id) {
            // Filled before its address is registered, so that an event firing straight away finds
            // a complete channel.
            m_client[id] = Channel{this, EventSource::Client, id};
            RegisterClientEvent(id, &EventRecorder::Heard, Context(m_client[id]));
        }
        for (int id = 0; id < kEngineEventCount; ++id) {
            m_engine[id] = Channel{this, EventSource::Engine, id};
            RegisterEngineEvent(id, &EventRecorder::Heard, Context(m_engine[id]));
        }
        m_error = Channel{this, EventSource::Engine, EngineEventError};
        RegisterEngineEvent(EngineEventError, &EventRecorder::Heard, Context(m_error));
    }
    ~EventRecorder() {
        for (int id = 0; id < kClientEventCount; ++id) {
            UnregisterClientEvent(id, &EventRecorder::Heard, Context(m_client[id]));
        }
        for (int id = 0; id < kEngineEventCount; ++id) {
            UnregisterEngineEvent(id, &EventRecorder::Heard, Context(m_engine[id]));
        }
        UnregisterEngineEvent(EngineEventError, &EventRecorder::Heard, Context(m_error));
    }
    // The registered contexts are addresses inside this object, so a copy or a move would leave
    // them pointing at the old one.
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    std::vector<RecordedEvent> Events() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    std::vector<RecordedEvent> Of(EventSource source, int id) const {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<RecordedEvent> out;
        for (const RecordedEvent& e : m_events) {
            if (e.source == source && e.id == id) {
                out.push_back(e);
            }
        }
        return out;
    }
    std::vector<RecordedEvent> Client(int id) const { return Of(EventSource::Client, id); }
    std::vector<RecordedEvent> Engine(int id) const { return Of(EventSource::Engine, id); }
    // The states the engine entered, in order.
    std::vector<int> EngineStates() const {
        std::vector<int> out;
        // Engine() returns a copy that lives as long as the loop, so the lock is not held while
        // the loop runs.
        for (const RecordedEvent& e : Engine(EngineEventStateChanged)) {
            out.push_back(static_cast<int>(e.b));
        }
        return out;
    }
    // The states the engine entered, each once, in the order first entered.
    std::vector<int> EngineStatesOnce() const {
        std::vector<int> out;
        for (const int s : EngineStates()) {
            // States 1, 2, 1, 3 give 1, 2, 3.
            if (std::find(out.begin(), out.end(), s) == out.end()) {
                out.push_back(s);
            }
        }
        return out;
    }
    // The error codes the engine reported, in order.
    std::vector<ResultCode> EngineErrors() const {
        std::vector<ResultCode> out;
        for (const RecordedEvent& e : Engine(EngineEventError)) {
            out.push_back(e.a);
        }
        return out;
    }
    int Count(EventSource source, int id) const { return static_cast<int>(Of(source, id).size()); }
    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.clear();
    }
    // Waits until at least count events of (source, id) were heard; false
    // when the time ran out first.
    bool WaitFor(EventSource source, int id, int count,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        std::unique_lock<std::mutex> hold(m_lock);
        // The whole list is recounted at each wake-up, so events heard before the call count too,
        // and a count of 0 succeeds at once. The lock is released while waiting, which lets Heard
        // add events.
        return m_heard.wait_for(hold, timeout, [&] {
            int n = 0;
            for (const RecordedEvent& e : m_events) {
                n += e.source == source && e.id == id ? 1 : 0;
            }
            return n >= count;
        });
    }

private:
    struct Channel {
        EventRecorder* owner = nullptr;
        EventSource source = EventSource::Client;
        int id = 0;
    };
    static uintptr_t Context(Channel& channel) { return reinterpret_cast<uintptr_t>(&channel); }
    static void Heard(uintptr_t context, uintptr_t a, uintptr_t b) {
        Channel* channel = reinterpret_cast<Channel*>(context);
        EventRecorder* self = channel->owner;
        {
            // The inner scope frees the lock before the notification, so a woken waiter can take
            // it at once.
            std::lock_guard<std::mutex> hold(self->m_lock);
            self->m_events.push_back(RecordedEvent{channel->source, channel->id,
                                                   static_cast<uint32_t>(a),
                                                   static_cast<uint32_t>(b)});
        }
        self->m_heard.notify_all();
    }

    mutable std::mutex m_lock;
    mutable std::condition_variable m_heard;
    std::vector<RecordedEvent> m_events;
    std::array<Channel, kClientEventCount> m_client{};
    std::array<Channel, kEngineEventCount> m_engine{};
    Channel m_error;
};
