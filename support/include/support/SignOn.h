#pragma once
// Checking a user's account password with PAM, and wiping typed secrets.
//
// The check asks the PAM service "quellmark" to authenticate the user and
// then to check the account (expired, locked, not allowed on this service).
// It may take seconds (a wrong password is answered after the system's
// delay): call it off the GUI thread. Nothing here logs or keeps a password.

#include <string>

namespace support {

struct PamService {
    std::string name = "quellmark";
    // The folder of the service files; empty: the system's (/etc/pam.d).
    std::string configFolder;
};

enum class SignOnResult {
    Accepted,
    // Wrong user name or password, or the account may not sign on now.
    Refused,
    // PAM could not be asked (no service, a broken module).
    Unavailable,
};

// Authenticates user with password through the service, then checks the
// account. An empty user name or password is refused without asking PAM.
// The password is wiped before the call returns, whatever the answer.
SignOnResult VerifyLogon(const std::string& user, std::string& password,
                         const PamService& service = PamService());

// Overwrites the characters of a secret so that they do not linger in
// memory, then empties it.
void WipeSecret(std::string& secret);

} // namespace support
