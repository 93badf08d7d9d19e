#pragma once
// Changing one value of a settings file in the INI form that the Qt settings
// read, line by line: every other line stays as it was, byte for byte
// (comments starting with '#' or ';', blank lines, the order of sections
// and keys, the line ends), so that an installation's file keeps what its
// administrator wrote in it.

#include <string>
#include <string_view>

namespace support {

// A text value as the Qt settings write it in an INI file, so that they read
// it back unchanged: '\' and '"' escaped with '\', control characters as
// \a \b \t \n \v \f \r or \x hex codes (\0 for a zero byte), a leading '@'
// doubled, and the whole in double quotes when it holds ';', ',' or '=' or
// begins or ends with a blank. Other bytes (UTF-8 among them) as they are.
std::string IniEscapedValue(std::string_view value);

// A section or key name that IniSetValue can write without escaping:
// letters, digits, '_', '-' and '.', not empty.
bool IsPlainIniName(std::string_view name);

// The INI text with key in [section] set to escapedValue (as written in the
// file, see IniEscapedValue). Every line that sets the key in that section
// (the section may occur more than once) gets the new value after its '=',
// its indentation and key text kept, and keeps its own line end. Without such
// a line, "key=value" is inserted after the section's last line that sets a
// key (or after its header); without the section, a blank line (unless the
// text ends with one), the header and the key are appended. New lines end
// as the text's lines do (CR LF when it has no line end). section and key
// must be plain names (IsPlainIniName).
std::string IniSetValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view escapedValue);

} // namespace support
