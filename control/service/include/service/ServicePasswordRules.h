#pragma once
// The service password of the device service window: asked for at most once
// per opening of the window, and changed from it. The installation keeps
// crypt(3) hashes only (machine-wide group "Service": "Password",
// "DefaultPassword" while Password is missing, empty or no hash, and "Code",
// the service code that must be typed before a change); no usable hash
// admits nobody. Every comparison is the support library's constant-time
// check, and every typed text is wiped once it has been checked.

#include <cstddef>
#include <string>

namespace service {

inline constexpr size_t kServicePasswordMaxLength = 8;

inline constexpr char kIncorrectPasswordText[] = "Sorry! Incorrect password entered.\n";
std::string PasswordNoticeText(const std::string& program = "Quellmark");
std::string ChangeFailedText(const std::string& supportAddress);
inline constexpr char kAccessDeniedText[] =
    "Access Denied! You do not have sufficient access rights to alter the Service Password.\n"
    "Please contact your system administrator.";
// A change refused for another reason than access (the reason follows).
inline constexpr char kPasswordNotStoredText[] = "The Service Password could not be stored.";

// Overwrites the text's bytes before it is emptied.
void WipeText(std::string& text);

struct ServicePasswordHashes {
    std::string password;
    std::string defaultPassword;
    std::string code;
};

// How a write of the password went: written, refused because the caller may
// not write (access denied), or failed for another reason; reason says what
// and where (empty when written).
struct PasswordWrite {
    enum class Outcome { Written, AccessDenied, Failed };
    Outcome outcome = Outcome::Written;
    std::string reason;
};

// Where the hashes live: the machine-wide settings in the program, a map in
// tests.
class ServicePasswordStore {
public:
    virtual ~ServicePasswordStore() = default;
    virtual ServicePasswordHashes Read() = 0;
    // Writes "Password"; on any outcome but Written nothing is changed.
    virtual PasswordWrite WritePassword(const std::string& hash) = 0;
};

class ServicePasswordRules {
public:
    // Refused: the request did not pass its checks. AccessDenied and
    // Failed: it did, but the store did not take it (LastFailure says why).
    enum class Change { Changed, Refused, AccessDenied, Failed };

    struct ChangeRequest {
        std::string current;
        std::string code;
        std::string newPassword;
        std::string verification;
    };

    explicit ServicePasswordRules(ServicePasswordStore& store) : m_store(store) {}
    ~ServicePasswordRules() { WipeText(m_hashes.password); }

    // The form's initialisation: the stored hashes are read.
    void Read() { m_hashes = m_store.Read(); }
    bool IsAuthorised() const { return m_authorised; }

    // An entry: true when typed (at most kServicePasswordMaxLength
    // characters) is the service password; the window is then authorised.
    // typed is wiped.
    bool Enter(std::string& typed);

    // A change. Accepted only when current is the service password, code is
    // the service code, the new password is 1..kServicePasswordMaxLength
    // characters and the verification equals it; then its hash is written,
    // and only a write that succeeded makes it the password in use. Every
    // text of request is wiped.
    Change ChangePassword(ChangeRequest& request);
    // Why the last change was not stored (empty after any other outcome).
    const std::string& LastFailure() const { return m_lastFailure; }

private:
    ServicePasswordStore& m_store;
    ServicePasswordHashes m_hashes;
    bool m_authorised = false;
    std::string m_lastFailure;
};

} // namespace service
