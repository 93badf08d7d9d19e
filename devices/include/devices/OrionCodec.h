#pragma once
// Wire codec of the Orion-series pH/ion meter. Plain functions; no port.
//
// Commands are ASCII text ending in a carriage return. The meter answers
// with text up to its ">" prompt; the port's reader drops carriage returns
// and line feeds and turns commas into blanks, and the reply is then split
// into fields at white space. The first field is the echo of the command.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orion {

inline constexpr std::string_view kSystem = "SYSTEM\r";
inline constexpr std::string_view kSetScv = "SetSCV \r";
inline constexpr std::string_view kGetMeasurement = "GETMEAS\r";

// The fields of a reply, split at C white space.
std::vector<std::string_view> Fields(std::string_view reply);

// Fields 1, 2 and 3 of a SYSTEM reply into the identification texts; a
// field that is missing leaves its text as it was.
void ParseSystem(std::string_view reply, std::array<std::string, 3>& identification);

// The four numbers of a GETMEAS reply: after the echo, ten fields, then
// four numbers each followed by its unit (fields 11, 13, 15 and 17).
struct Measurement {
    std::array<float, 4> values{};
    // How many of the numbers, from the first on, could be read.
    int count = 0;
};
Measurement ParseMeasurement(std::string_view reply);

// The COM number of a Port setting: the decimal number after "COM" (0 when
// no digits follow it); -1 when the value has no "COM".
int PortNumberFromSetting(std::string_view value);

// The lines of the meter's configuration file for a port number.
std::vector<std::string> ConfigLines(int portNumber);

} // namespace orion
