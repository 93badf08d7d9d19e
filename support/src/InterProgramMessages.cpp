/*
 * Packs a name and a text into one byte string, separated by a zero byte, and unpacks it again.
 * Both directions apply the same limits and leave their outputs empty on failure.
 */
#include "support/InterProgramMessages.h"

namespace support {

namespace {
bool ValidParts(std::string_view name, std::string_view text) {
    return !name.empty() && name.size() <= kMaxMessageName && text.size() <= kMaxMessageText &&
           name.find('\0') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}
} // namespace

bool EncodeProgramMessage(std::string_view name, std::string_view text, std::string& out) {
    out.clear();
    if (!ValidParts(name, text))
        return false;
    out.reserve(name.size() + 1 + text.size());
    out.append(name);
    out.push_back('\0');
    out.append(text);
    return true;
}

bool DecodeProgramMessage(std::string_view bytes, std::string& name, std::string& text) {
    name.clear();
    text.clear();
    const size_t zero = bytes.find('\0');
    if (zero == std::string_view::npos || bytes.size() > kMaxMessageBytes)
        return false;
    const std::string_view namePart = bytes.substr(0, zero);
    // Only the first zero separates: a second one falls into textPart and is refused by
    // ValidParts. Nothing after the zero means an empty text, which is accepted.
    const std::string_view textPart = bytes.substr(zero + 1);
    if (!ValidParts(namePart, textPart))
        return false;
    name.assign(namePart);
    text.assign(textPart);
    return true;
}

} // namespace support
