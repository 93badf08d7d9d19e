#pragma once
// Event channel: an ordered list of (callback, context) subscribers to which
// the owner broadcasts events of two pointer-sized words.

#include <cstdint>
#include <list>

class CBRegister {
public:
    using Callback = void (*)(uintptr_t context, uintptr_t first, uintptr_t second);

    CBRegister() = default;
    virtual ~CBRegister();

    CBRegister(const CBRegister&) = delete;
    CBRegister& operator=(const CBRegister&) = delete;

    // Appends the pair unless it is already registered. Non-zero when appended.
    int Register(Callback callback, uintptr_t context);
    // Removes the pair when present. Always non-zero.
    int Unregister(Callback callback, uintptr_t context);
    // Calls every callback in registration order on the calling thread. An
    // entry appended during the broadcast is reached in the same broadcast;
    // an entry with a null callback ends the broadcast.
    void Fire(uintptr_t first, uintptr_t second);

    // Number of live entries.
    int Count() const;

private:
    struct Entry {
        Callback callback;
        uintptr_t context;
        bool removed;
    };
    std::list<Entry> m_entries;
    int m_firing = 0;

    void Sweep();
};
