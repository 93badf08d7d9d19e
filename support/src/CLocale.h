#pragma once
// printf-style formatting of the support library runs in the C locale, so
// that numbers in messages and stored texts keep their decimal point whatever
// locale the program has set (the Qt programs take the user's).

#include <locale.h>

namespace support {

// Puts the C locale in place for the calling thread for the life of the
// object; the thread's own locale comes back afterwards.
class ScopedCLocale {
public:
    ScopedCLocale() : m_previous(Classic() ? uselocale(Classic()) : locale_t(0)) {}
    ~ScopedCLocale() {
        if (m_previous)
            uselocale(m_previous);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    static locale_t Classic() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return c;
    }
    locale_t m_previous;
};

} // namespace support
