// The process priority at start-up: an ordinary account may not raise it,
// which is no fault and nothing the user can change, so nothing is said.

#include "shell/AppFiles.h"

#include "support/Diagnostics.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ProcessPriority, AnAccountThatMayNotRaiseItSaysNothing) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Run as root, the child becomes an ordinary account (nobody).
        if (getuid() == 0 && setuid(65534) != 0)
            _exit(2);
        support::ScopedDiagnosticCapture diagnostics;
        RaiseProcessPriority();
        _exit(diagnostics.Lines().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a diagnostic was written; 2: no ordinary account";
}

} // namespace
