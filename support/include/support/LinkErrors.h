#pragma once
// The texts a link or image button shows when a target cannot be opened, by
// the result code of the opening call.

#include <string>

namespace support {

// Code the desktop gives when no program handles the target.
inline constexpr int kNoAssociation = 31;

// The text for one code; "Unknown Error (<code>) occurred." for any other.
std::string OpenErrorText(int code);

// The whole message of a failed link: "Unable to open hyperlink:\n\n" and the
// text for the code.
std::string HyperlinkFailureMessage(int code);

} // namespace support
