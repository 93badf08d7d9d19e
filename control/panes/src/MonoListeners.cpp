/*
 * Turns monochromator callbacks into messages posted to the host, with one entry per listener.
 */
#include "panes/MonoListeners.h"

#include "panes/PaneHost.h"

#include "devices/Device.h"
#include "devices/Mono.h"

// The monochromator fires its value as a double in two words.
void MonoListeners::Post(uintptr_t context, uintptr_t a, uintptr_t b) {
    const auto* entry = reinterpret_cast<const Entry*>(context);
    entry->host->PostMessageToSelf(entry->listener.message({devices::UnpackDouble(a, b)}));
}

void MonoListeners::Listen(std::initializer_list<Listener> listeners) {
    Stop();
    for (const Listener& l : listeners) {
        if (!l.mono || !l.message) continue;
        // Each entry has its own allocation because its address is the callback context and must
        // stay put while m_entries grows.
        m_entries.push_back(std::make_unique<Entry>(Entry{&m_host, l}));
        l.mono->RegisterCallback(l.channel, &Post, reinterpret_cast<uintptr_t>(m_entries.back().get()));
    }
}

void MonoListeners::Stop() {
    // Entries are unregistered before they are freed, so no registration keeps a dangling context.
    for (const auto& entry : m_entries) {
        entry->listener.mono->UnregisterCallback(entry->listener.channel, &Post,
                                                 reinterpret_cast<uintptr_t>(entry.get()));
    }
    m_entries.clear();
}
