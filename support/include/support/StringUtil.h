#pragma once
// Small text and number helpers that both programs use.

#include <cstdint>
#include <string>
#include <vector>

// x + 0.5 truncated for x > 0, x - 0.5 truncated otherwise (2.5 -> 3, -2.5 -> -3).
int32_t RoundHalfAwayFromZero(double x);

// Replaces every occurrence of from by to, scanning on behind each inserted
// replacement. An empty from changes nothing.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);

// The non-empty pieces between the delimiters, in order. An empty delimiter
// gives the whole text as one piece (or none when it is empty).
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);

// The fields of a line between the separators, empty ones included (a
// line ending in the separator has an empty last field; an empty line none).
std::vector<std::string> SplitFields(const std::string& line, char separator);

// True when any string of the list occurs in the text.
bool ContainsAnyOf(const std::vector<std::string>& list, const std::string& text);

// A new random identifier as "{XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX}" (third
// group lower case); "" when no random bytes could be had.
std::string NewGuidString();

// The name of the user that runs the process; $USER or $USERNAME when the
// account has no name; "Unknown" when nothing gives one.
std::string GetLoggedOnUserName();

// The user's documents folder: $XDG_DOCUMENTS_DIR, else $HOME/Documents.
std::string GetMyDocumentsPath();
