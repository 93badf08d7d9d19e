/*
 * Checks the service password and carries out changes to it. Enter and ChangePassword compare
 * typed text with the hashes in m_hashes, and a change goes through m_store before the hash in
 * memory follows. Both wipe the caller's strings whatever the outcome, so the caller cannot use
 * them again afterwards.
 */
#include "service/ServicePasswordRules.h"

#include "support/Format.h"
#include "support/ServicePassword.h"

#include <cstring>

namespace service {

std::string PasswordNoticeText(const std::string& program) {
    return support::Format("Warning!\n\n\t\t\t\t\t\t  Changing advanced configuration settings "
                           "can\n\t\t\t\t\t\t  seriously affect %s performance.\n",
                           program.c_str());
}

std::string ChangeFailedText(const std::string& supportAddress) {
    return "Failed to change Sercice Password.\n\nContact ORV technical support at <" +
           supportAddress + ">\n";
}

void WipeText(std::string& text) {
    if (!text.empty()) {
        // clear() alone need not overwrite the characters, so they are zeroed first; volatile
        // keeps the compiler from dropping writes that nothing reads.
        volatile char* bytes = text.data();
        for (size_t i = 0; i < text.size(); ++i)
            bytes[i] = 0;
    }
    text.clear();
}

bool ServicePasswordRules::Enter(std::string& typed) {
    const bool ok = typed.size() <= kServicePasswordMaxLength &&
                    support::CheckServicePassword(typed, m_hashes.password, m_hashes.defaultPassword);
    WipeText(typed);
    // A wrong entry does not withdraw an authorisation given earlier.
    if (ok)
        m_authorised = true;
    return ok;
}

ServicePasswordRules::Change ServicePasswordRules::ChangePassword(ChangeRequest& request) {
    // All four checks are evaluated before any decision, and a failure gives the same Refused
    // without saying which one it was.
    const bool current =
        support::CheckServicePassword(request.current, m_hashes.password, m_hashes.defaultPassword);
    const bool code = support::CheckServicePassword(request.code, m_hashes.code, std::string());
    const bool length = !request.newPassword.empty() &&
                        request.newPassword.size() <= kServicePasswordMaxLength;
    const bool verified = support::ConstantTimeEquals(request.newPassword, request.verification);
    Change result = Change::Refused;
    m_lastFailure.clear();
    if (current && code && length && verified) {
        std::string hash = support::HashServicePassword(request.newPassword);
        // Failed is the starting outcome, so an empty hash never reaches the store and still
        // yields a reason.
        PasswordWrite write{PasswordWrite::Outcome::Failed, "the new password could not be hashed"};
        if (!hash.empty())
            write = m_store.WritePassword(hash);
        switch (write.outcome) {
        case PasswordWrite::Outcome::Written:
            // The hash in memory changes only after the store reports Written, so the two stay in
            // step.
            m_hashes.password = hash;
            result = Change::Changed;
            break;
        case PasswordWrite::Outcome::AccessDenied:
            result = Change::AccessDenied;
            m_lastFailure = write.reason;
            break;
        case PasswordWrite::Outcome::Failed:
            result = Change::Failed;
            m_lastFailure = write.reason;
            break;
        }
    }
    WipeText(request.current);
    WipeText(request.code);
    WipeText(request.newPassword);
    WipeText(request.verification);
    return result;
}

} // namespace service
