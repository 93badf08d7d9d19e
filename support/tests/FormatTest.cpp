/*
 * Checks that support::Format and OrvString::Format write a decimal point while the thread's
 * locale uses a comma, and that they leave that locale in place.
 */
#include "support/Format.h"
#include "support/OrvString.h"

#include "CommaLocale.h"

#include <gtest/gtest.h>

#include <locale.h>

namespace {

using testsupport::DecimalCommaLocale;

TEST(Format, NumbersKeepTheirPointInADecimalCommaLocale) {
    locale_t comma = DecimalCommaLocale();
    if (!comma)
        GTEST_SKIP() << "no decimal-comma locale is installed";
    locale_t own = uselocale(comma);
    const std::string text = support::Format("%.2f|%g", 1.5, 0.25);
    OrvString s;
    s.Format("%.1f", 2.5);
    // uselocale returns the locale it replaces, so this records what was current after both calls.
    locale_t during = uselocale(own);
    freelocale(comma);
    EXPECT_EQ(text, "1.50|0.25");
    EXPECT_STREQ(s.c_str(), "2.5");
    // The thread's own locale is back after each call.
    EXPECT_EQ(during, comma);
}

} // namespace
