#include "support/FileFilter.h"

#include "support/StringUtil.h"

namespace support {
namespace {

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

} // namespace

std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter) {
    std::vector<FileFilterEntry> entries;
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < filter.size()) {
        const size_t bar = filter.find('|', start);
        if (bar == std::string::npos) {
            fields.push_back(filter.substr(start));
            break;
        }
        if (bar == start && fields.size() % 2 == 0)
            break; // the closing "||"
        fields.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        FileFilterEntry entry;
        entry.description = Trim(fields[i]);
        for (const std::string& piece : SplitString(fields[i + 1], ";")) {
            std::string pattern = Trim(piece);
            if (!pattern.empty())
                entry.patterns.push_back(pattern);
        }
        if (!entry.patterns.empty())
            entries.push_back(entry);
    }
    return entries;
}

std::string NameFilterText(const FileFilterEntry& entry) {
    std::string description = entry.description;
    if (!description.empty() && description.back() == ')') {
        const size_t open = description.rfind('(');
        if (open != std::string::npos)
            description = Trim(description.substr(0, open));
    }
    std::string patterns;
    for (const std::string& p : entry.patterns) {
        if (!patterns.empty())
            patterns += ' ';
        patterns += p;
    }
    if (description.empty())
        return patterns;
    return description + " (" + patterns + ")";
}

std::string FilterSuffix(const FileFilterEntry& entry) {
    for (const std::string& pattern : entry.patterns) {
        if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0)
            continue;
        const std::string extension = pattern.substr(2);
        if (extension.find_first_of("*?[]. ") == std::string::npos)
            return extension;
    }
    return {};
}

} // namespace support
