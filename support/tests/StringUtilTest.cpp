/*
 * Checks the text helpers: rounding to int, replacing, splitting, searching for several needles,
 * GUID text and the user name. The GUID and user name vary by run or machine, so those tests check
 * form rather than value.
 */
#include "support/StringUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

namespace {

TEST(StringUtil, RoundHalfAwayFromZero) {
    struct Case {
        double x;
        int expected;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {0, 0}, {-0.4, 0}, {-0.5, -1}, {0.5, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfAwayFromZero(c.x), c.expected) << c.x;
}

TEST(StringUtil, ReplaceAll) {
    std::string s = "aaa";
    // The search must resume after the inserted text; rescanning it would find new matches without
    // end. An empty pattern changes nothing.
    ReplaceAll(s, "a", "aa");
    EXPECT_EQ(s, "aaaaaa");
    ReplaceAll(s, "", "x");
    EXPECT_EQ(s, "aaaaaa");
    std::string name = "Wavelength-arb -arb";
    ReplaceAll(name, "-arb", "");
    EXPECT_EQ(name, "Wavelength ");
}

TEST(StringUtil, SplitAndContains) {
    // Empty pieces are dropped, whether leading, doubled or trailing.
    EXPECT_EQ(SplitString(",one,,two,", ","), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(SplitString("a::b", "::"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SplitString("", ",").empty());
    EXPECT_FALSE(ContainsAnyOf({}, "text"));
    EXPECT_TRUE(ContainsAnyOf({"-x", "-mdeg"}, "CD -mdeg"));
    EXPECT_FALSE(ContainsAnyOf({"-x"}, "CD -mdeg"));
    // An empty needle occurs in any text, whereas an empty list of needles matches none.
    EXPECT_TRUE(ContainsAnyOf({""}, "anything"));
}

TEST(StringUtil, GuidForm) {
    std::string a = NewGuidString(), b = NewGuidString();
    // 32 hex digits, 4 dashes and 2 braces.
    ASSERT_EQ(a.size(), 38u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.front(), '{');
    EXPECT_EQ(a.back(), '}');
    for (size_t dash : {9u, 14u, 19u, 24u})
        EXPECT_EQ(a[dash], '-');
    for (size_t i = 1; i < 37; ++i) {
        if (a[i] == '-')
            continue;
        ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(a[i])));
        // Positions 15 to 18 hold the third group, whose letters are lower case; letters elsewhere
        // are upper case.
        bool third = i >= 15 && i < 19;
        if (std::isalpha(static_cast<unsigned char>(a[i]))) {
            EXPECT_EQ(std::islower(static_cast<unsigned char>(a[i])) != 0, third) << a;
        }
    }
}

TEST(StringUtil, UserNameIsNeverEmpty) { EXPECT_FALSE(GetLoggedOnUserName().empty()); }

} // namespace
