// The line editor of INI settings files: one key's lines change (or one line
// is added), every other byte stays.

#include "support/IniEdit.h"

#include <gtest/gtest.h>

#include <string>

using support::IniEscapedValue;
using support::IniSetValue;

// In a replaced line the indent and the spaces around the equals sign stay, but everything after
// them up to the line end goes: "old ; note" becomes "NEW". An added line ends as the text's other
// lines do, and with \r\n where the text has no line end yet.
TEST(IniEdit, OnlyTheKeysLinesInItsSectionChange) {
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"in place, spacing and comments kept",
         "# top\r\n[Service]\r\n; c\r\n  Password = old ; note\r\nCode=1\r\n",
         "# top\r\n[Service]\r\n; c\r\n  Password = NEW\r\nCode=1\r\n"},
        {"every occurrence of the section, not other sections or commented keys",
         "[A]\nPassword=a\n[Service]\n;Password=x\n#Password=y\nPassword=1\n[Service]\nPassword=2",
         "[A]\nPassword=a\n[Service]\n;Password=x\n#Password=y\nPassword=NEW\n[Service]\nPassword=NEW"},
        {"added after the section's last key",
         "[Service]\nCode=1\n; end\n\n[B]\nk=v\n",
         "[Service]\nCode=1\nPassword=NEW\n; end\n\n[B]\nk=v\n"},
        {"added after a header without keys, at the end of the text",
         "[Service]", "[Service]\r\nPassword=NEW\r\n"},
        {"a new section after a blank line", "[B]\r\nk=v\r\n",
         "[B]\r\nk=v\r\n\r\n[Service]\r\nPassword=NEW\r\n"},
        {"a new section after a last line without its end", "[B]\nk=v",
         "[B]\nk=v\n\n[Service]\nPassword=NEW\n"},
        {"an empty text", "", "[Service]\r\nPassword=NEW\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniSetValue(c.before, "Service", "Password", "NEW"), c.after) << c.what;
}

// Here a semicolon or a leading space puts the value in quotes; a quote or backslash is escaped
// without them, and a leading @ is doubled.
TEST(IniEdit, ValuesAreEscapedAsTheSettingsWriteThem) {
    const struct {
        // The last value has 4 bytes: x, newline, zero and 1. Its 1 is written as \x31, since a
        // plain digit after \0 could be read as part of that escape.
        std::string value;
        std::string written;
    } cases[] = {
        {"$y$j9T$abc/def.", "$y$j9T$abc/def."},
        {"a;b", "\"a;b\""},
        {" lead", "\" lead\""},
        {"q\"\\", "q\\\"\\\\"},
        {"@at", "@@at"},
        {std::string("x\n\0" "1", 4), "x\\n\\0\\x31"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniEscapedValue(c.value), c.written) << c.written;
    EXPECT_TRUE(support::IsPlainIniName("Password"));
    EXPECT_FALSE(support::IsPlainIniName("Pass word"));
    EXPECT_FALSE(support::IsPlainIniName(""));
}
