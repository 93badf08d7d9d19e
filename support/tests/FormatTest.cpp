#include "support/Format.h"
#include "support/OrvString.h"

#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

namespace {

// A locale with a decimal comma, when the system has one installed.
locale_t DecimalCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (locale_t l = newlocale(LC_ALL_MASK, name, locale_t(0))) {
            if (*nl_langinfo_l(RADIXCHAR, l) == ',')
                return l;
            freelocale(l);
        }
    }
    return locale_t(0);
}

TEST(Format, NumbersKeepTheirPointInADecimalCommaLocale) {
    locale_t comma = DecimalCommaLocale();
    if (!comma)
        GTEST_SKIP() << "no decimal-comma locale is installed";
    locale_t own = uselocale(comma);
    const std::string text = support::Format("%.2f|%g", 1.5, 0.25);
    OrvString s;
    s.Format("%.1f", 2.5);
    locale_t during = uselocale(own);
    freelocale(comma);
    EXPECT_EQ(text, "1.50|0.25");
    EXPECT_STREQ(s.c_str(), "2.5");
    // The thread's own locale is back after each call.
    EXPECT_EQ(during, comma);
}

} // namespace
