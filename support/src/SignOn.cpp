/*
 * Checks a user name and password through PAM. VerifyLogon starts a PAM transaction and hands it
 * Converse, which PAM calls back for the answers to its prompts. The result tells a refused logon
 * from a PAM service that could not do its work, and the caller's password is wiped on each return
 * path.
 */
#include "support/SignOn.h"

#include "support/Diagnostics.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace support {

namespace {

// Borrows VerifyLogon's strings, which must stay intact until pam_end, since PAM may call Converse
// up to then.
struct Conversation {
    const std::string* user;
    const std::string* password;
};

// Answers PAM's prompts: the password where it is asked without echo, the
// user name where it is asked with echo; informational texts need no answer.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG || !responses || !data)
        return PAM_CONV_ERR;
    const auto* conversation = static_cast<const Conversation*>(data);
    // PAM frees the array and its strings with free(), hence calloc and strdup. The zeroed entries
    // also leave a null answer for texts that need none.
    auto* answers =
        static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const char* answer = nullptr;
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answer = conversation->password->c_str();
            break;
        case PAM_PROMPT_ECHO_ON:
            answer = conversation->user->c_str();
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            continue;
        default:
            answer = nullptr;
            break;
        }
        if (!answer || !(answers[i].resp = strdup(answer))) {
            // PAM receives nothing on failure, so the copies made so far are wiped and freed here.
            // Entry i holds no string yet.
            for (int j = 0; j < i; ++j) {
                if (answers[j].resp) {
                    explicit_bzero(answers[j].resp, std::strlen(answers[j].resp));
                    std::free(answers[j].resp);
                }
            }
            std::free(answers);
            return PAM_CONV_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

} // namespace

void WipeSecret(std::string& secret) {
    // The wipe must come before clear(), which sets the size to zero. explicit_bzero is not
    // optimised away as a plain memset could be.
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

SignOnResult VerifyLogon(const std::string& user, std::string& password,
                         const PamService& service) {
    if (user.empty() || password.empty() || service.name.empty()) {
        WipeSecret(password);
        return SignOnResult::Refused;
    }
    Conversation conversation{&user, &password};
    const pam_conv conv{&Converse, &conversation};
    pam_handle_t* handle = nullptr;
    // A null folder makes PAM search its usual configuration places.
    int rc = pam_start_confdir(
        service.name.c_str(), user.c_str(), &conv,
        service.configFolder.empty() ? nullptr : service.configFolder.c_str(), &handle);
    if (rc != PAM_SUCCESS || !handle) {
        WipeSecret(password);
        ReportDiagnostic("sign-on: PAM service '" + service.name + "' cannot be started");
        return SignOnResult::Unavailable;
    }
    SignOnResult result = SignOnResult::Refused;
    rc = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (rc == PAM_SUCCESS) {
        // A right password is not enough: an expired account, for example, is turned down here,
        // and result then stays Refused.
        rc = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        if (rc == PAM_SUCCESS)
            result = SignOnResult::Accepted;
    } else if (rc != PAM_AUTH_ERR && rc != PAM_USER_UNKNOWN && rc != PAM_MAXTRIES &&
               rc != PAM_CRED_INSUFFICIENT && rc != PAM_PERM_DENIED) {
        // The codes excluded above speak about the user or the password. Others, such as an
        // unreachable authentication source, say nothing about the logon itself.
        result = SignOnResult::Unavailable;
        ReportDiagnostic(std::string("sign-on: PAM failed: ") + pam_strerror(handle, rc));
    }
    pam_end(handle, rc);
    // Wiped only after pam_end, because conversation still points at this string.
    WipeSecret(password);
    return result;
}

} // namespace support
