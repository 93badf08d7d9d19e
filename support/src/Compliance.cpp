/*
 * Keeps the process-wide sign-on state: the compliance flags and the current user's name. The name
 * is copied in and out under a lock, while the flags are handed out as a bare pointer without one.
 */
#include "support/Compliance.h"

#include "support/Locks.h"

#include <mutex>

namespace {

std::mutex& NameLock() {
    static std::mutex lock;
    return lock;
}

std::string& NameSlot() {
    static std::string name;
    return name;
}

RecursiveSpinLock& PipeMessageLock() {
    static RecursiveSpinLock lock;
    return lock;
}

} // namespace

ComplianceFlags* GetComplianceFlags() {
    static ComplianceFlags flags;
    return &flags;
}

void ResetComplianceFlags() {
    ComplianceFlags* flags = GetComplianceFlags();
    flags->administrator = 0;
    flags->gxpCompliant = 0;
    flags->cfrCompliant = 0;
    flags->cfrLocalAuthOnly = 0;
    flags->authenticatedThroughPipe = 0;
    SetCurrentUserName({});
}

std::string CurrentUserName() {
    std::lock_guard<std::mutex> guard(NameLock());
    return NameSlot();
}

void SetCurrentUserName(const std::string& name) {
    std::lock_guard<std::mutex> guard(NameLock());
    NameSlot() = name;
}

void OnAuthPipeMessage(const std::string& text) {
    SpinLockGuard guard(PipeMessageLock());
    const std::string current = CurrentUserName();
    // Two empty names do not count as a match, so nobody is vouched for before a sign-on. A
    // mismatch leaves an earlier 1 standing; the flag has to be reset elsewhere.
    if (!text.empty() && !current.empty() && text == current)
        GetComplianceFlags()->authenticatedThroughPipe = 1;
}
