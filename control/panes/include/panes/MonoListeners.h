#pragma once
// A monochromator page's listeners on its devices. Each listener names a
// monochromator, its callback channel (0 the wavelength, 1 the bandwidth)
// and the message its new value (in nm) reaches the page's own window with,
// as that message's maker: {mono, 0, &PrivateMessage::Make<WM_MONO_WAVELENGTH>}
// compiles only for a message whose value is msg::Nanometres. The devices
// call from their own threads; the host's PostMessageToSelf is safe there.

#include "shell/PrivateMessages.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class Mono;
class PaneHost;

class MonoListeners {
public:
    struct Listener {
        Mono* mono = nullptr; // null: skipped
        int channel = 0;
        PrivateMessage (*message)(msg::Nanometres) = nullptr;
    };

    explicit MonoListeners(PaneHost& host) : m_host(host) {}
    ~MonoListeners() { Stop(); }
    MonoListeners(const MonoListeners&) = delete;
    MonoListeners& operator=(const MonoListeners&) = delete;

    // Registers each listener with its monochromator, after removing any
    // registered before.
    void Listen(std::initializer_list<Listener> listeners);
    // Removes every listener registered.
    void Stop();
    bool Empty() const { return m_entries.empty(); }

private:
    struct Entry {
        PaneHost* host;
        Listener listener;
    };
    static void Post(uintptr_t context, uintptr_t a, uintptr_t b);

    PaneHost& m_host;
    std::vector<std::unique_ptr<Entry>> m_entries;
};
