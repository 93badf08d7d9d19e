#pragma once
// A locale with a decimal comma, for the tests that check that numbers keep
// their point whatever the thread's locale is.

#include <langinfo.h>
#include <locale.h>

namespace testsupport {

// A locale with a decimal comma when the system has one installed, else
// locale_t(0). The caller frees it with freelocale.
inline locale_t DecimalCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (locale_t l = newlocale(LC_ALL_MASK, name, locale_t(0))) {
            if (*nl_langinfo_l(RADIXCHAR, l) == ',')
                return l;
            freelocale(l);
        }
    }
    return locale_t(0);
}

} // namespace testsupport
