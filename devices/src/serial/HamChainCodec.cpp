/*
 * Builds and reads the text of the pump chain's protocol without touching the port or keeping
 * state. HamChain uses the reply parsers and the port name, while MLSyringe builds its commands
 * here and has its busy bits and address checked here.
 */
#include "devices/HamChainCodec.h"

#include "support/CText.h"

#include <array>

namespace hamchain {

namespace {

constexpr std::array<std::string_view, 8> kAddresses = {"aB", "aC", "bB", "bC",
                                                        "cB", "cC", "dB", "dC"};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string PortName(int portNumber) {
    if (portNumber == -1)
        return "COM1";
    // The device prefix is what Windows needs to open ports above COM9.
    return "\\\\.\\COM" + support::NumberText(portNumber);
}

// Reads the digits at the end: "COM12" gives 12, and "COM" gives -1, which PortName turns into
// COM1.
int PortNumberFromSetting(std::string_view value) {
    size_t begin = value.size();
    while (begin > 0 && IsDigit(value[begin - 1]))
        --begin;
    if (begin == value.size())
        return -1;
    return support::LeadingInteger<int>(value.substr(begin));
}

AddressReply ParseUnitCount(std::string_view reply, int32_t& count) {
    if (reply.size() < 3 || reply[0] != '1')
        return AddressReply::NoAnswer;
    const char letter = reply[1];
    if (letter < 'b' || letter > 'e') {
        count = 0;
        return AddressReply::BadLetter;
    }
    // The letter is one past the number of units: "1c" followed by a line end gives 2, and 'e'
    // gives the highest count, 4.
    count = letter - 'a';
    return AddressReply::Units;
}

bool EchoMatches(std::string_view echoLine, std::string_view command) {
    if (echoLine.empty())
        return false;
    std::string echo(echoLine);
    // The last character is overwritten, so the comparison ignores which line end the echo
    // carried. The empty check above has to come first, because back() needs a character.
    echo.back() = '\r';
    return echo == command;
}

ResultCode StatusResult(std::string_view statusLine, bool nakCounts) {
    if (!statusLine.empty() && statusLine[0] == kAck)
        return rc::kOk;
    if (nakCounts && !statusLine.empty() && statusLine[0] == kNak)
        return rc::kOutOfRange;
    return rc::kNoAcknowledge;
}

int32_t StatusNumber(std::string_view statusLine) {
    if (statusLine.empty())
        return 0;
    // Skips the acknowledge character in front of the number.
    return support::LeadingInteger<int32_t>(statusLine.substr(1));
}

bool BusyBits(std::string_view statusLine, bool syringeC, uint32_t& busy) {
    if (statusLine.size() < 2)
        return false;
    const uint32_t byte = static_cast<unsigned char>(statusLine[1]);
    // A cleared bit means busy, hence the inversion. For the byte 0x0D the result is 2, or 0 for
    // syringe C, whose pair lies two bits higher.
    busy = ~(byte >> (syringeC ? 2 : 0)) & 3u;
    return true;
}

int AddressIndex(std::string_view address) {
    // Indexes start at 1, which leaves 0 free to mean an unknown address.
    for (size_t i = 0; i < kAddresses.size(); ++i)
        if (kAddresses[i] == address)
            return static_cast<int>(i) + 1;
    return 0;
}

std::string AddressAt(int index) {
    if (index < 1 || index > static_cast<int>(kAddresses.size()))
        return std::string();
    return std::string(kAddresses[static_cast<size_t>(index - 1)]);
}

std::string Command(std::string_view address, std::string_view body) {
    std::string text(address);
    text += body;
    text += '\r';
    return text;
}

std::string Command(std::string_view address, std::string_view prefix, int64_t value,
                    std::string_view suffix) {
    std::string text(address);
    text += prefix;
    support::AppendNumber(text, value);
    text += suffix;
    text += '\r';
    return text;
}

} // namespace hamchain
