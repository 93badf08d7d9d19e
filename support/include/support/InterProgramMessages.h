#pragma once
// The messages the control program and the viewer send each other, and how
// one travels. Each message is known by its registered name, the same in
// both programs whichever starts first. A message travels to every running
// program of the user as its name, a zero byte and an optional text: the
// path of the file a second viewer hands over (shorter than PATH_MAX), empty
// for every other message.

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

// A second viewer instance hands a file to the running one (text: the path).
inline constexpr char WM_OPEN_WINDOW[] = "WM_OPEN_WINDOW_2A3DA60D-3D12-4B74-89B9-083EE1A96F46";
// The control program asks the viewer to vouch for its signed-on user.
inline constexpr char WM_CONTROL_REQUEST_AUTH[] =
    "WM_CONTROL_REQUEST_AUTH_1280f160-5797-43c2-8e00-e572178f3196";
// The viewer asks the control program to vouch for its signed-on user.
inline constexpr char WM_VIEWER_REQUEST_AUTH[] =
    "WM_VIEWER_REQUEST_AUTH_14d6aa1f-af73-4b3f-a862-6c4bf58e207a";
// The control program asks the viewer to connect to its live data.
inline constexpr char WM_CONTROLPANEL_REQUEST_CONNECT[] =
    "WM_CONTROLPANEL_REQUEST_CONNECT_eafc5a04-066f-487f-8c6d-422aa6cdc727";

// The switches by which the control program that starts the viewer names
// the live link it listens on, so that the viewer follows that program and
// finds nothing on its own: "/LinkFolder=<folder>" (the private folder that
// holds its socket and credential) and, for a TCP listener,
// "/LinkTcp=<host>:<port>" (an IPv6 host in brackets).
inline constexpr char kViewerLinkFolderSwitch[] = "LinkFolder=";
inline constexpr char kViewerLinkTcpSwitch[] = "LinkTcp=";

namespace support {

// The longest name and text of a message.
inline constexpr size_t kMaxMessageName = 127;
inline constexpr size_t kMaxMessageText = PATH_MAX - 1;
// The most bytes one message takes on the wire.
inline constexpr size_t kMaxMessageBytes = kMaxMessageName + 1 + kMaxMessageText;

// The bytes of one message; false (and nothing in out) for an empty or long
// name, a long text, or a zero byte in either.
bool EncodeProgramMessage(std::string_view name, std::string_view text, std::string& out);

// Splits received bytes into name and text; false for anything
// EncodeProgramMessage would not have made.
bool DecodeProgramMessage(std::string_view bytes, std::string& name, std::string& text);

} // namespace support
