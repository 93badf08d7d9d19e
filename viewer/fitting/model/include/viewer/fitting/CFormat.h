#pragma once
// printf-style formatting in the C locale, whatever locale the program runs
// in: the dialogs' read-outs, the profile and the printed report always use
// a decimal point.

#include <string>

namespace fitting {

std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The number at the start of text (white space and a sign allowed), as the C
// library reads it in the C locale; 0.0 when there is none.
double LeadingNumber(const std::string& text);
// The integer at the start of text; fallback when there is none.
int LeadingInteger(const std::string& text, int fallback);

} // namespace fitting
