#pragma once
// Wire codec of the QNW units: bracketed ASCII commands and replies on one
// serial line, "[F1 TT S 25.00]" or "[F1 CT ?]" answered by "[F1 CT +25.00]".
// Unit prefix F1: temperature and stirrer; F2: cell changer. Plain functions.

#include <cstdint>
#include <string>
#include <string_view>

namespace qnw {

// Fixed notation with exactly two decimals and a leading '-' for negatives.
std::string FormatTemperature(double degrees);

// "[" + unit + " " + code + " " + argument + "]", e.g. Command("F1", "TT", "S 25.00").
std::string Command(std::string_view unit, std::string_view code, std::string_view argument);

// Reads a reply of the form: white space, two words (the bracket with the
// unit prefix, and the code), a number, one character that must be ']'.
// 0 and the number, else rc::kQnwGetData (integer) or rc::kQnwRead (floating
// point), from devices/ResultCodes.h.
uint32_t ParseIntReply(std::string_view reply, int* value);
uint32_t ParseFloatReply(std::string_view reply, double* value);

// A temperature ramp as the four- and single-cell holders run it: a step of
// `hundredths` of a degree every `seconds` seconds.
struct RampStep {
    int hundredths = 0;
    int seconds = 0;
};
// The first interval i = 1, 2, ... (below 64000) whose rounded step gives the
// rate (degrees per minute) within 0.001; else the last one tried.
RampStep FindRampStep(double ratePerMinute);

} // namespace qnw
