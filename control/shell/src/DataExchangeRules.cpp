/*
 * Reads an integer from dialog text, strictly, and builds the messages that ask for a better
 * entry. ParseDialogInt writes to value only on success, so a refused entry leaves the caller's
 * number as it was.
 */
#include "shell/DataExchangeRules.h"

#include "support/CText.h"
#include "support/Format.h"

bool ParseDialogInt(std::string_view text, int& value) {
    const char* first = support::SkipCSpace(text.data(), text.data() + text.size());
    const char* last = text.data() + text.size();
    while (last > first && (last[-1] == ' ' || last[-1] == '\t'))
        --last;
    if (first == last)
        return false;
    // Only a sign and decimal digits: no "0x", no white space after the sign.
    const char* digits = (*first == '+' || *first == '-') ? first + 1 : first;
    if (digits == last)
        return false;
    for (const char* p = digits; p < last; ++p)
        if (*p < '0' || *p > '9')
            return false;
    // The digit check bounds the characters but not the size: 99999999999 gets this far, so the
    // error code of ReadNumber still has to be tested.
    int parsed = 0;
    const auto result = support::ReadNumber(first, last, parsed);
    if (result.ec != std::errc() || result.ptr != last)
        return false;
    value = parsed;
    return true;
}

std::string DialogIntegerMessage() {
    return "Please enter an integer.";
}

std::string DialogIntegerRangeMessage(int minimum, int maximum) {
    return support::Format("Please enter an integer between %d and %d.", minimum, maximum);
}

std::string DialogMaxCharsMessage(int count) {
    return support::Format("Please enter no more than %d characters.", count);
}
