/*
 * Stateless text helpers: one shortens a path for display, the others turn a dotted address into a
 * 32-bit number, first part in the top byte, and back.
 */
#include "viewer/launchpad/LaunchPadText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

std::string AbbreviatedWorkingDirectory(const std::string& path) {
    if (std::count(path.begin(), path.end(), '/') <= 3) {
        return path;
    }
    // With four slashes, "/a/b/c/d" has its second slash at 2 and becomes "/a/.../d".
    const size_t first = path.find('/');
    const size_t second = path.find('/', first + 1);
    return path.substr(0, second) + "/.../" + path.substr(path.rfind('/') + 1);
}

std::optional<uint32_t> ParseDottedQuad(const std::string& text) {
    uint32_t address = 0;
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t end = part < 3 ? text.find('.', start) : text.size();
        // The last part runs to the end of the text, so a fifth part fails the stop check below.
        // "1.2.3." fails here, its last part being empty.
        if (end == std::string::npos || end == start || end - start > 3) {
            return std::nullopt;
        }
        unsigned value = 0;
        const auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, value);
        if (error != std::errc() || stop != text.data() + end || value > 255) {
            return std::nullopt;
        }
        address = address << 8 | value;
        start = end + 1;
    }
    return address;
}

std::string FormatDottedQuad(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, address >> 16 & 0xff,
                  address >> 8 & 0xff, address & 0xff);
    return text;
}
