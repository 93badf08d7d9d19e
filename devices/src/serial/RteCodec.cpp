/*
 * Builds and checks the messages of a binary serial protocol and formats numbers for text
 * commands. Each frame is a lead byte, 00 01, a command, a data length, the data and a checksum.
 * Frame assembles them for the read, write and enable requests, and HeaderMatches tests the same
 * layout before a reply is used.
 */
#include "devices/RteCodec.h"

#include "devices/Config.h"
#include "support/CText.h"

#include <cmath>

namespace rte {

std::string NumberText(double value) {
    return devices::FormatDouble(value, 6);
}

bool IsRefusal(std::string_view reply) {
    return reply == "MODE IS LOCAL\nOK\n" || reply == "REQUEST DENIED\n" ||
           reply == " INPUT OR RANGE ERROR\n\n";
}

std::string FixedText(double value) {
    return support::FixedNumberText(value, 2);
}

// Inverted low byte of the sum of everything after the lead byte. A read frame with command 0x20
// sums 00+01+20+00 = 0x21, which gives 0xDE.
uint8_t Checksum(std::string_view afterLead) {
    unsigned sum = 0;
    for (char c : afterLead)
        sum += static_cast<unsigned char>(c);
    return static_cast<uint8_t>(~sum & 0xFF);
}

std::string Frame(uint8_t command, std::string_view data) {
    std::string frame;
    frame += static_cast<char>(kLead);
    frame += '\x00';
    frame += '\x01';
    frame += static_cast<char>(command);
    frame += static_cast<char>(data.size());
    frame += data;
    frame += static_cast<char>(Checksum(std::string_view(frame).substr(1)));
    return frame;
}

std::string ReadFrame(uint8_t command) {
    return Frame(command, {});
}

std::string WriteFrame(uint8_t command, double value) {
    // The value travels as tenths, high byte first: 25.0 becomes 250, sent as 00 FA.
    const auto tenths = static_cast<uint16_t>(devices::SaturatedInt32(std::round(value * 10.0)));
    const char data[2] = {static_cast<char>(tenths >> 8), static_cast<char>(tenths & 0xFF)};
    return Frame(command, std::string_view(data, 2));
}

std::string EnableFrame() {
    static const char data[8] = {1, 2, 2, 2, 2, 0, 2, 2};
    return Frame(kEnable, std::string_view(data, 8));
}

namespace {

uint8_t Byte(std::string_view bytes, size_t i) {
    return static_cast<uint8_t>(bytes[i]);
}

bool HeaderMatches(std::string_view reply, uint8_t command, uint8_t length) {
    const size_t total = 5 + size_t(length) + 1;
    // The size is compared first, so the byte accesses after it stay within the reply.
    return reply.size() == total && Byte(reply, 0) == kLead && Byte(reply, 1) == 0x00 &&
           Byte(reply, 2) == 0x01 && Byte(reply, 3) == command && Byte(reply, 4) == length &&
           Byte(reply, total - 1) == Checksum(reply.substr(1, total - 2));
}

} // namespace

bool ParseValueReply(std::string_view reply, uint8_t command, double* value) {
    if (!HeaderMatches(reply, command, 3))
        return false;
    double scale = 0;
    switch (Byte(reply, 5)) {
    case 0x10:
    case 0x11:
        scale = 10.0;
        break;
    case 0x20:
    case 0x21:
        scale = 100.0;
        break;
    default:
        return false;
    }
    // With 0x11 as the first data byte, 00 FA reads as 250 / 10 = 25.0.
    if (value)
        *value = double((Byte(reply, 6) << 8) | Byte(reply, 7)) / scale;
    return true;
}

bool IsEnableReply(std::string_view reply) {
    return HeaderMatches(reply, kEnable, 8);
}

} // namespace rte
