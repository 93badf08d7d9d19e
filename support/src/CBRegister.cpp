#include "support/CBRegister.h"

#include <algorithm>

CBRegister::~CBRegister() { m_entries.clear(); }

int CBRegister::Register(Callback callback, uintptr_t context) {
    for (auto& e : m_entries) {
        if (e.callback == callback && e.context == context) {
            if (!e.removed)
                return 0;
        }
    }
    m_entries.push_back(Entry{callback, context, false});
    return 1;
}

int CBRegister::Unregister(Callback callback, uintptr_t context) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->callback == callback && it->context == context && !it->removed) {
            // While a broadcast runs, an entry is only marked, so that a
            // callback may remove its own entry without breaking the walk.
            if (m_firing > 0)
                it->removed = true;
            else
                m_entries.erase(it);
            break;
        }
    }
    return 1;
}

void CBRegister::Fire(uintptr_t first, uintptr_t second) {
    // The broadcast ends, and its marked entries go, even when a callback
    // throws through it.
    struct Firing {
        CBRegister& reg;
        explicit Firing(CBRegister& r) : reg(r) { ++reg.m_firing; }
        ~Firing() {
            if (--reg.m_firing == 0)
                reg.Sweep();
        }
    } firing(*this);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->removed)
            continue;
        if (it->callback == nullptr)
            break;
        it->callback(it->context, first, second);
    }
}

int CBRegister::Count() const {
    return static_cast<int>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.removed; }));
}

void CBRegister::Sweep() {
    m_entries.remove_if([](const Entry& e) { return e.removed; });
}
