#pragma once
// The checks of dialog data exchange, without the dialogs: how an integer
// field's text reads and what the user is told when a field's value is
// refused. The Qt data exchange (shell/qt/DataExchange.h) shows these texts.

#include <string>
#include <string_view>

// The whole text as one integer: blanks around it and one sign allowed,
// decimal digits, within the int range. False (value unchanged) otherwise.
bool ParseDialogInt(std::string_view text, int& value);

// "Please enter an integer."
std::string DialogIntegerMessage();
// "Please enter an integer between 0 and 65535."
std::string DialogIntegerRangeMessage(int minimum, int maximum);
// "Please enter no more than 31 characters."
std::string DialogMaxCharsMessage(int count);
