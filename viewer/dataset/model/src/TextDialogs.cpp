/*
 * Turns stored remark lines into one text with CR LF line ends and back, and joins history lines
 * while swapping a marker for other text. The functions share no state.
 */
#include "viewer/dataset/TextDialogs.h"

namespace textdlg {

std::string RemarksText(const std::vector<std::string>& lines) {
    std::string text;
    for (std::string line : lines) {
        if (line.empty())
            continue;
        // Stripping the tail first keeps a closing comma from adding an empty line: "a,b, " gives
        // just a and b.
        while (!line.empty() && (line.back() == ' ' || line.back() == ','))
            line.pop_back();
        std::size_t comma;
        while ((comma = line.find(',')) != std::string::npos) {
            text += line.substr(0, comma) + "\r\n";
            line.erase(0, comma + 1);
        }
        text += line + "\r\n";
    }
    return text;
}

std::vector<std::string> RemarksFromText(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text ending in a newline yields one last empty piece, which the empty check below drops.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string HistoryText(const std::vector<std::string>& lines, const std::string& replacement) {
    static const std::string kMarker = "\\..";
    std::string text;
    for (std::string line : lines) {
        std::size_t at = 0;
        while ((at = line.find(kMarker, at)) != std::string::npos) {
            line.replace(at, kMarker.size(), replacement);
            // Skips what was just put in, so a replacement containing the marker cannot loop
            // forever.
            at += replacement.size();
        }
        text += line;
    }
    return text;
}

} // namespace textdlg
