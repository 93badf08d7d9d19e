#pragma once
// Texts of the launch pad that need no window: the working folder as its
// bar shows it, and dotted-quad addresses of the connection dialog.

#include <cstdint>
#include <optional>
#include <string>

// A path with more than three "/" is shown as its part before the second
// "/", then "/.../", then its last component: "/home/anna/Documents/My Data"
// is shown as "/home/.../My Data". Shorter paths are shown as they are.
std::string AbbreviatedWorkingDirectory(const std::string& path);

// An IPv4 address of exactly four decimal parts of 1 to 3 digits, each at
// most 255, packed first << 24 | ... | fourth; nullopt otherwise.
std::optional<uint32_t> ParseDottedQuad(const std::string& text);
std::string FormatDottedQuad(uint32_t address);
