// An exit() that a library calls while the guard is armed runs the
// program's end first, before the static objects go, and the process ends
// with the end's status. Each case runs in a child process of its own.

#include "support/UnplannedExit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Set by the destructor of a static object that was made after the guard
// was armed (its destructor is due before the guard's end otherwise).
bool g_staticGone = false;

struct LateStatic {
    ~LateStatic() { g_staticGone = true; }
};

void MakeLateStatic() {
    static LateStatic late;
    (void)&late;
}

enum class Exit { OnArmingThread, OnAnotherThread, AfterDisarm };
enum class EndDoes { Answers, Throws, Hangs };

// An exit that passes the guard ends the child here, before the static
// objects of the test program (whose threads the child does not have) go.
constexpr int kPassedThrough = 3;
void PassedThrough() { ::_exit(kPassedThrough); }

// The child's exit status (-1: it did not end by exit).
int ChildStatus(Exit how, EndDoes end) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::atexit(PassedThrough);
        support::UnplannedExit guard(
            [end]() -> int {
                switch (end) {
                case EndDoes::Answers:
                    return g_staticGone ? 8 : 7;
                case EndDoes::Throws:
                    throw std::runtime_error("the end failed");
                case EndDoes::Hangs:
                    for (;;)
                        ::pause();
                }
                return 9;
            },
            std::chrono::milliseconds(100));
        if (!guard.Arm())
            ::_exit(20);
        MakeLateStatic();
        switch (how) {
        case Exit::OnArmingThread:
            std::exit(kPassedThrough + 10);
        case Exit::OnAnotherThread:
            std::thread([] { std::exit(kPassedThrough + 10); }).join();
            break;
        case Exit::AfterDisarm:
            guard.Disarm();
            std::exit(kPassedThrough + 10);
        }
        ::_exit(21);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(UnplannedExit, AnExitWhileArmedRunsTheEndFirstAndEndsWithItsStatus) {
    const struct {
        const char* what;
        Exit how;
        EndDoes end;
        int status;
    } cases[] = {
        {"the end runs before the statics go, its status ends the process", Exit::OnArmingThread,
         EndDoes::Answers, 7},
        {"an end that throws ends with 1", Exit::OnArmingThread, EndDoes::Throws, 1},
        {"an end that hangs is ended after the bound", Exit::OnArmingThread, EndDoes::Hangs,
         support::UnplannedExit::kBoundExitCode},
        {"another thread's exit passes through", Exit::OnAnotherThread, EndDoes::Answers, kPassedThrough},
        {"a disarmed guard lets the exit pass", Exit::AfterDisarm, EndDoes::Answers, kPassedThrough},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChildStatus(c.how, c.end), c.status) << c.what;
}

TEST(UnplannedExit, OnlyOneGuardIsArmedAtATime) {
    support::UnplannedExit first([] { return 0; }, std::chrono::seconds(1));
    support::UnplannedExit second([] { return 0; }, std::chrono::seconds(1));
    ASSERT_TRUE(first.Arm());
    EXPECT_FALSE(second.Arm());
    EXPECT_TRUE(first.Armed());
    first.Disarm();
    EXPECT_TRUE(second.Arm());
    second.Disarm();
    EXPECT_FALSE(second.Armed());
}

} // namespace
