/*
 * Turns codes and values into the text commands of the bath and parses its answers. Commands end
 * in CR LF, W commands carry a value and R commands do not, and the two parsers judge the replies.
 */
#include "devices/Sc150Codec.h"

#include "devices/Config.h"

namespace sc150 {

std::string ValueText(double value) {
    return devices::FormatDouble(value, 6, true);
}

std::string WriteCommand(std::string_view code, double value) {
    std::string text = "W ";
    text += code;
    text += ' ';
    text += ValueText(value);
    text += "\r\n";
    return text;
}

std::string ReadCommand(std::string_view code) {
    std::string text = "R ";
    text += code;
    text += "\r\n";
    return text;
}

WriteReply ParseWriteReply(std::string_view reply) {
    if (reply.starts_with("$\n") || reply.starts_with("$\r\n"))
        return {true, 0};
    if (reply == "F000\n")
        return {false, 0};
    if (reply == "F001\n")
        return {false, 1};
    if (reply == "F002\n")
        return {false, 2};
    // Anything unrecognised, an empty reply included, counts as refused with status -1.
    return {false, -1};
}

// For code "HA 0" the reply "HA 0 95.5" has its blank at index 4, so the number is read from index
// 5. The output is written only on success.
ResultCode ParseReadReply(std::string_view reply, std::string_view code, double* value) {
    if (reply.empty())
        return rc::kBathReceive;
    if (reply.front() == '\r' || reply.front() == '\n')
        reply.remove_prefix(1);
    if (reply.empty() || reply.front() == 'F')
        return rc::kBathReceive;
    // The bath repeats the code (which may hold a blank itself, "HA 0"),
    // then a blank and the value.
    if (!reply.starts_with(code) || reply.size() <= code.size() || reply[code.size()] != ' ')
        return rc::kBathReceive;
    if (value)
        *value = devices::AtoF(reply.substr(code.size() + 1));
    return rc::kOk;
}

} // namespace sc150
