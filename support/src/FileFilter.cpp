/*
 * Turns a filter string of descriptions and patterns, separated by bars, into entries, and works
 * with these for file dialogs. ParseFileFilter builds the entries, NameFilterText writes one for
 * display, and ChooseSavedName uses their patterns to settle the extension and type of a file to
 * be saved.
 */
#include "support/FileFilter.h"

#include "support/StringUtil.h"

#include <cctype>

namespace support {
namespace {

// Whether one of entry's patterns is "*." followed by extension, in any
// case of letters.
bool NamesExtension(const FileFilterEntry& entry, const std::string& extension) {
    for (const std::string& pattern : entry.patterns) {
        // The length test makes the whole pattern count: "*.txt" has 5 characters, the 3 of "txt"
        // and 2 more.
        if (pattern.size() != extension.size() + 2 || pattern.compare(0, 2, "*.") != 0)
            continue;
        bool same = true;
        for (size_t i = 0; i < extension.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(pattern[i + 2])) ==
                   std::tolower(static_cast<unsigned char>(extension[i]));
        if (same)
            return true;
    }
    return false;
}

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

} // namespace

// "Text|*.txt; *.log|All|*||" gives four fields and so two entries, the first with two patterns.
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
        // An empty field ends the list only where a description is due. An empty pattern field is
        // kept, so that the pairs stay in step.
        if (bar == start && fields.size() % 2 == 0)
            break; // the closing "||"
        fields.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    // A last description without a pattern field is dropped.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        FileFilterEntry entry;
        entry.description = Trim(fields[i]);
        for (const std::string& piece : SplitString(fields[i + 1], ";")) {
            std::string pattern = Trim(piece);
            if (!pattern.empty())
                entry.patterns.push_back(pattern);
        }
        // An entry without patterns is left out, so the index of a later entry can be lower than
        // its place in the filter string.
        if (!entry.patterns.empty())
            entries.push_back(entry);
    }
    return entries;
}

// A closing parenthesis group in the description is replaced by the real patterns: "Text (*.txt)"
// with the patterns *.txt and *.log gives "Text (*.txt *.log)".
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

// Takes the first pattern that names one plain extension. "*.*" and "*.tar.gz" are passed over,
// the first for its wildcard, the second for its inner dot.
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

// With "*.dsx" chosen and "*.txt" as another type, "run" becomes "run.dsx", "run.txt" keeps its
// name and switches the type, and "run.v2" becomes "run.v2.dsx". A chosen index outside the list
// is reported as type -1 unless the name's extension finds a type.
SavedName ChooseSavedName(const std::string& typed, const std::vector<FileFilterEntry>& types, int chosen,
                          const std::string& defaultSuffix) {
    const bool known = chosen >= 0 && static_cast<size_t>(chosen) < types.size();
    SavedName saved{typed, known ? chosen : -1, SavedNameChange::None};
    const std::string own = known ? FilterSuffix(types[static_cast<size_t>(chosen)]) : std::string();
    const std::string suffix = own.empty() ? defaultSuffix : own;

    // Only the last part of the path is searched, so the dot in "/a.b/run" is not taken for an
    // extension.
    const size_t slash = typed.rfind('/');
    const std::string name = slash == std::string::npos ? typed : typed.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // "run" and "run." have no extension; neither has a hidden name (".run").
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        if (suffix.empty())
            return saved;
        if (dot != std::string::npos && dot != 0)
            saved.path.pop_back(); // "run." ends as "run.dsx"
        saved.path += "." + suffix;
        saved.change = SavedNameChange::SuffixAdded;
        return saved;
    }
    const std::string extension = name.substr(dot + 1);
    if (known && NamesExtension(types[static_cast<size_t>(chosen)], extension))
        return saved;
    // The first type in the list that names the extension wins.
    for (size_t i = 0; i < types.size(); ++i) {
        if (NamesExtension(types[i], extension)) {
            saved.type = static_cast<int>(i);
            // Where the chosen type has no extension of its own, as with "*", the type found is
            // still reported but does not count as a change.
            saved.change = own.empty() ? SavedNameChange::None : SavedNameChange::TypeOfTheName;
            return saved;
        }
    }
    if (suffix.empty())
        return saved;
    saved.path += "." + suffix;
    saved.change = SavedNameChange::SuffixAppended;
    return saved;
}

} // namespace support
