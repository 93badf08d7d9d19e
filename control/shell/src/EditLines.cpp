/*
 * Cuts and counts edit text in UTF-8 characters rather than bytes, and converts remarks between
 * edit lines and one text. RemarkLines drops empty lines, while RemarksEditText ends every line,
 * the last included, with CR LF.
 */
#include "shell/EditLines.h"

namespace {

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string_view CutEditLine(std::string_view line, size_t limit) {
    size_t characters = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (IsContinuation(line[i]))
            continue;
        // Tested only at a character's first byte, so a cut never splits one: "éa" with limit 1 is
        // cut at byte 2.
        if (characters == limit)
            return line.substr(0, i);
        ++characters;
    }
    return line;
}

size_t CountEditCharacters(std::string_view text) {
    size_t characters = 0;
    for (char c : text)
        if (!IsContinuation(c))
            ++characters;
    return characters;
}

std::vector<std::string> RemarkLines(const std::vector<std::string>& editLines) {
    std::vector<std::string> lines;
    for (const std::string& line : editLines)
        if (!line.empty())
            lines.emplace_back(CutEditLine(line));
    return lines;
}

std::string RemarksEditText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}
