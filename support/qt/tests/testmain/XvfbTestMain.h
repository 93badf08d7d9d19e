#pragma once
// The main of the screenshot test programs: a virtual X server of their own
// (Xvfb, the xcb platform), in folders of the process's own (UseOwnFolders).
// Without Xvfb the platform is offscreen and QM_NO_XVFB is set, so the tests
// can skip.
//
// A program using this defines the sanitizer suppressions it needs itself
// (the session bus library keeps an allocation for the life of the process).

#include "OwnFolders.h"

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qmtest {

// Starts Xvfb on a free display and answers the display (":N"), or "" with
// no server running. The server writes the number and then a newline: the
// pipe stays open until the newline is in, because a server whose second
// write fails ends at once ("Cannot write display number").
inline std::string StartXvfb(pid_t& server) {
    server = -1;
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The server ends with the test program, also where that is
        // aborted (a sanitizer's report, a crash).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return {};
    }
    std::string number;
    char c = 0;
    for (;;) {
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || c == '\n' || number.size() > 16) {
            break;
        }
        number.push_back(c);
    }
    close(fds[0]);
    if (c != '\n' || number.empty()) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return {};
    }
    server = child;
    return ":" + std::to_string(std::atoi(number.c_str()));
}

inline int RunScreenTests(int argc, char** argv, const char* organization,
                          const char* application) {
    // Listing the tests needs no X server.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--gtest_list_tests") {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }
    pid_t server = -1;
    const std::string display = StartXvfb(server);
    if (display.empty()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QM_NO_XVFB", "1", 1);
    } else {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    QTemporaryDir settingsRoot;
    UseOwnFolders(settingsRoot);
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setOrganizationName(QString::fromUtf8(organization));
        QApplication::setApplicationName(QString::fromUtf8(application));
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return status;
}

} // namespace qmtest
