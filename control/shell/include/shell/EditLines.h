#pragma once
// Lines of a multi-line edit as the control program reads them: one line at
// a time into a buffer of 1024 characters, so a longer line comes back cut
// to its first 1024 characters. Texts are UTF-8 and a character is a whole
// UTF-8 sequence (a cut never splits one).
//
// The remark lines the user types in the remarks dialog follow from that:
// every line that is not empty, in order, each at most 1024 characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kEditLineLimit = 1024;

// The first `limit` characters of the line (all of it when shorter).
std::string_view CutEditLine(std::string_view line, size_t limit = kEditLineLimit);
// Characters (not bytes) in the UTF-8 text.
size_t CountEditCharacters(std::string_view text);

// The remark lines of the edit's lines: empty lines dropped, the others cut.
std::vector<std::string> RemarkLines(const std::vector<std::string>& editLines);
// The edit's text for remark lines: each line followed by CR LF.
std::string RemarksEditText(const std::vector<std::string>& lines);
