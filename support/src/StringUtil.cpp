/*
 * A set of independent helpers: rounding, text replacement and splitting, a random GUID in text
 * form, and lookups of the user's name and documents folder. They share no state. The two
 * splitters differ on purpose-relevant ground: SplitString drops empty pieces, while SplitFields
 * keeps them so that field positions hold.
 */
#include "support/StringUtil.h"

#include "support/UserAccess.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/random.h>
#include <unistd.h>

int32_t RoundHalfAwayFromZero(double x) {
    // The cast cuts toward zero, so half is added on the side away from it: -2.5 becomes -3.0 and
    // then -3. The shifted value must fit in int32_t, or the cast is undefined.
    if (x > 0)
        return static_cast<int32_t>(x + 0.5);
    return static_cast<int32_t>(x - 0.5);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern matches at each position, and the loop below would never end.
    if (from.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Stepping over the inserted text keeps replacing "a" with "aa" from matching its own
        // output.
        pos += to.size();
    }
}

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    if (delimiter.empty()) {
        if (!text.empty())
            pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        // Neighbouring delimiters leave nothing between them: "a,,b" gives "a" and "b".
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + delimiter.size();
    }
    return pieces;
}

std::vector<std::string> SplitFields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    // getline reports no field after a final separator, so it is added here: "a:b:" gives "a", "b"
    // and an empty third field.
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

bool ContainsAnyOf(const std::vector<std::string>& list, const std::string& text) {
    // An empty entry in list is found in whatever text is given.
    for (const auto& s : list)
        if (text.find(s) != std::string::npos)
            return true;
    return false;
}

std::string NewGuidString() {
    unsigned char b[16] = {};
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for. A failed call yields an empty string,
    // which callers must be ready for.
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n <= 0)
            return {};
        got += static_cast<size_t>(n);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // random version
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // standard variant
    bool allZero = true;
    for (unsigned char c : b)
        allZero = allZero && c == 0;
    if (allZero)
        return {};
    unsigned long d1 = (unsigned long)b[0] << 24 | (unsigned long)b[1] << 16 | (unsigned long)b[2] << 8 | b[3];
    unsigned d2 = (unsigned)b[4] << 8 | b[5];
    unsigned d3 = (unsigned)b[6] << 8 | b[7];
    char text[64];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, d2, d3,
                  b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string GetLoggedOnUserName() {
    std::string name = support::CurrentAccountName();
    // The account database comes first. The environment, which whoever starts the program can set,
    // is only a fallback.
    if (!name.empty())
        return name;
    for (const char* var : {"USER", "USERNAME"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return v;
    }
    return "Unknown";
}

std::string GetMyDocumentsPath() {
    const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
    if (docs && *docs)
        return docs;
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/Documents";
    return {};
}
