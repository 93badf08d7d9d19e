#pragma once
// The regulated-mode flags both programs share, the signed-on user's name,
// and the callback that records a sign-on the other program vouched for.
//
// In the regulated mode only members of a configured group (or users named
// in the access list) may operate the programs, every user signs on with the
// account password, and a program already signed on vouches for the same
// user to the other program over the pipe link.

#include <atomic>
#include <cstdint>
#include <string>

// One process-wide record, all flags 0 at start. Each program's start-up
// fills the first four; the fifth is set by OnAuthPipeMessage when the other
// program vouched for the current user, and is never cleared. The flags are
// atomic: the pipe callback and the start-up code may meet on them.
struct ComplianceFlags {
    // The process runs for an administrator (root or a member of the
    // configured administrators' group).
    std::atomic<uint8_t> administrator{0};
    // Machine-wide "GXPCompliant".
    std::atomic<uint8_t> gxpCompliant{0};
    // Machine-wide "CFRCompliant": the regulated mode proper.
    std::atomic<uint8_t> cfrCompliant{0};
    // Machine-wide "CFRLocalAuthOnly": the access check skips the domain group.
    std::atomic<uint8_t> cfrLocalAuthOnly{0};
    // The other program vouched for the current user.
    std::atomic<uint8_t> authenticatedThroughPipe{0};
};

// The process-wide record.
ComplianceFlags* GetComplianceFlags();
// Clears all five flags and the current user's name (between tests).
void ResetComplianceFlags();

// The signed-on user's name in lower case: empty until CheckUserAccess (or
// the caller) sets it.
std::string CurrentUserName();
void SetCurrentUserName(const std::string& name);

// The pipe callback of both programs: when text equals CurrentUserName
// exactly, sets authenticatedThroughPipe. An empty text or an empty current
// name never matches. Serialised on a process-wide RecursiveSpinLock; safe
// on any thread.
void OnAuthPipeMessage(const std::string& text);
