#pragma once
// Who may use the live-data link, and how both ends find it.
//
// The link belongs to the account that runs the control program. By default
// the control program listens on a Unix-domain socket in that user's private
// link folder (support::LocalLinkFolder: $XDG_RUNTIME_DIR/quellmark, 0700),
// so each user's program has a link of its own and other accounts cannot
// reach it; the server also checks the uid of every connecting process.
// Listening on a TCP port instead is an explicit machine-wide setting
// ("LiveDataAddress" or "LiveDataPort" with a value).
//
// Either way every call carries a credential: a random secret the control
// program makes each time it starts listening and keeps in a file of its own
// (mode 0600) in the link folder. A viewer of the same user reads it from
// there; the server refuses every call without it (UNAUTHENTICATED).

#include <optional>
#include <string>
#include <string_view>

namespace livelink {

// The call metadata that carries the credential.
inline constexpr char kCredentialKey[] = "quellmark-live-credential";
// The digits of a credential (32 random bytes in hexadecimal).
inline constexpr size_t kCredentialLength = 64;

// The local link's socket in a link folder.
std::string LinkSocketPath(const std::string& folder);
// The gRPC target of the local link in a link folder ("unix:<socket>").
std::string LocalLinkTarget(const std::string& folder);
// The credential file in a link folder: the local link's (tcpPort 0) or that
// of a server on a TCP port.
std::string CredentialPath(const std::string& folder, int tcpPort = 0);

// True when the machine-wide settings ask for a TCP listener: either value
// is present and not blank.
bool IsExplicitTcpSetting(const std::optional<std::string>& address, const std::optional<std::string>& port);

// A new credential from the system's random source; throws std::runtime_error
// when that cannot be read.
std::string MakeCredential();
// Writes the credential to path (safely, then mode 0600); false with why.
bool WriteCredential(const std::string& path, const std::string& credential, std::string* why = nullptr);
// The credential in path; "" (with why) when the file is missing, is not a
// plain file of this user closed to everybody else, or holds no credential.
std::string ReadCredential(const std::string& path, std::string* why = nullptr);
// Compares two credentials in a time that depends only on their lengths.
bool SameCredential(std::string_view given, std::string_view expected);

} // namespace livelink
