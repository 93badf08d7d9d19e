/*
 * Changes one setting in INI text held in memory and leaves the lines that do not set it as they
 * are, comments and line ends included. IniSetValue splits the text into views, makes one pass to
 * find the lines that set the key and the place for a new one, and a second pass to build the
 * result. It inserts the value verbatim, so a value with special characters has to go through
 * IniEscapedValue first.
 */
#include "support/IniEdit.h"

#include <cstdio>
#include <vector>

namespace support {

namespace {

struct Line {
    std::string_view content; // without its line end
    std::string_view end;     // "\r\n", "\n" or "" (the last line without one)
};

// The views point into text, which must outlive them. Joining the content and end of every line
// gives text back byte for byte: "a\r\nb" becomes {"a", "\r\n"} and {"b", ""}, and empty text
// gives no lines.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t newline = text.find('\n', start);
        if (newline == std::string_view::npos) {
            lines.push_back({text.substr(start), {}});
            break;
        }
        size_t contentEnd = newline;
        if (contentEnd > start && text[contentEnd - 1] == '\r') {
            --contentEnd;
        }
        lines.push_back({text.substr(start, contentEnd - start),
                         text.substr(contentEnd, newline + 1 - contentEnd)});
        start = newline + 1;
    }
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// The section a header line opens, or nothing for any other line.
bool HeaderName(std::string_view content, std::string_view& name) {
    const std::string_view t = Trimmed(content);
    if (t.empty() || t.front() != '[') {
        return false;
    }
    const size_t close = t.find(']');
    // close counts from the '[' at 0, so "[ab]" has close 3 and a name of 2 characters. Without a
    // ']' the rest of the line is the name.
    name = Trimmed(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return true;
}

// Where the '=' of a line that sets key is, or npos.
size_t KeyEquals(std::string_view content, std::string_view key) {
    const std::string_view t = Trimmed(content);
    if (t.empty() || t.front() == ';' || t.front() == '#') {
        return std::string_view::npos;
    }
    // Searched in content rather than t, so that the offset returned is valid in the untrimmed
    // line. The key must match in case; blanks around it do not matter.
    const size_t eq = content.find('=');
    if (eq == std::string_view::npos || Trimmed(content.substr(0, eq)) != key) {
        return std::string_view::npos;
    }
    return eq;
}

} // namespace

std::string IniEscapedValue(std::string_view value) {
    std::string out;
    bool quotes = false;
    bool hexBefore = false; // the last escape was a number a hex digit would extend
    if (!value.empty() && value.front() == '@') {
        out += '@';
    }
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ';' || c == ',' || c == '=') {
            quotes = true;
        }
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // hexBefore stays set on this path, because the escape written here could be extended by
        // the next digit as well: the bytes 01, 'a', 'g' come out as \x1\x61g.
        if (hexBefore && hexDigit) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%x", u);
            out += code;
            continue;
        }
        hexBefore = false;
        switch (c) {
        case '\0':
            out += "\\0";
            hexBefore = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%x", u);
                out += code;
                hexBefore = true;
            } else {
                out += c;
            }
        }
    }
    // Tabs have become \t by now, so only spaces are looked for at the ends. The empty test keeps
    // front() and back() valid.
    if (quotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
        out = '"' + out + '"';
    }
    return out;
}

// A name that passes holds no blank, bracket, '=' or comment sign, so HeaderName and KeyEquals
// read it back unchanged. IniSetValue does not check this itself.
bool IsPlainIniName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

std::string IniSetValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view escapedValue) {
    const std::vector<Line> lines = SplitLines(text);
    // Added lines use the first line end found in the text, and CRLF if it has none.
    std::string eol = "\r\n";
    for (const Line& line : lines) {
        if (!line.end.empty()) {
            eol = std::string(line.end);
            break;
        }
    }

    // The lines that set the key in the section, and where a new one goes.
    std::vector<bool> setsKey(lines.size(), false);
    bool found = false;
    size_t insertAfter = std::string_view::npos;
    // Settings above the first header belong to no section and are not matched.
    bool inSection = false;
    bool firstOccurrence = false;
    bool sectionSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (HeaderName(lines[i].content, name)) {
            // A section may be opened more than once: the key is changed in every occurrence, but
            // a new line goes only into the first.
            inSection = name == section;
            firstOccurrence = inSection && !sectionSeen;
            if (firstOccurrence) {
                sectionSeen = true;
                insertAfter = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (KeyEquals(lines[i].content, key) != std::string_view::npos) {
            setsKey[i] = true;
            found = true;
        } else if (firstOccurrence && lines[i].content.find('=') != std::string_view::npos &&
                   Trimmed(lines[i].content).front() != ';' && Trimmed(lines[i].content).front() != '#') {
            // Moves on with each setting, so a new key lands after the last one and ahead of blank
            // lines or comments that end the section. The '=' found above guarantees that front()
            // is not called on an empty view.
            insertAfter = i;
        }
    }

    const std::string newLine = std::string(key) + "=" + std::string(escapedValue);
    std::string out;
    out.reserve(text.size() + newLine.size() + 16);
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (setsKey[i]) {
            // KeyEquals accepted this same first '=', so it exists. Blanks after it are kept and
            // the rest of the line is replaced: "k = 1" set to 2 gives "k = 2".
            const size_t eq = line.content.find('=');
            size_t valueStart = eq + 1;
            while (valueStart < line.content.size() && IsBlank(line.content[valueStart])) {
                ++valueStart;
            }
            out += line.content.substr(0, valueStart);
            out += escapedValue;
        } else {
            out += line.content;
        }
        if (!found && i == insertAfter) {
            // The last line may have no end of its own; without one the new setting would run on
            // from it.
            out += line.end.empty() ? std::string_view(eol) : line.end;
            out += newLine;
            out += eol;
            continue;
        }
        out += line.end;
    }
    // The section was not found, so it is appended, with a blank line before it unless the text is
    // empty or already ends in one: "a=1" becomes "a=1", an empty line, "[s]" and "k=v".
    if (!found && insertAfter == std::string_view::npos) {
        if (!lines.empty()) {
            if (lines.back().end.empty()) {
                out += eol;
            }
            if (!Trimmed(lines.back().content).empty()) {
                out += eol;
            }
        }
        out += "[" + std::string(section) + "]" + eol + newLine + eol;
    }
    return out;
}

} // namespace support
