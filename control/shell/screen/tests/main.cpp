// The screenshot tests run on a virtual X server of their own (Xvfb, the
// xcb platform), with the settings in a temporary folder. Without Xvfb the
// tests skip.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The X11 platform's accessibility and theme code asks the session bus,
// whose library keeps an allocation for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {
pid_t g_xvfb = -1;

// Starts Xvfb on a free display; answers the display (":N") or "".
std::string StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    g_xvfb = fork();
    if (g_xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (g_xvfb < 0) {
        close(fds[0]);
        return {};
    }
    char buffer[32] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    if (n <= 0) {
        waitpid(g_xvfb, nullptr, 0);
        g_xvfb = -1;
        return {};
    }
    return ":" + std::to_string(std::atoi(buffer));
}
} // namespace

int main(int argc, char** argv) {
    // Listing the tests needs no X server.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--gtest_list_tests") {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }
    const std::string display = StartXvfb();
    if (display.empty()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QM_NO_XVFB", "1", 1);
    } else {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    QTemporaryDir settingsRoot;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsRoot.path() + "/user");
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       settingsRoot.path() + "/system");
    qputenv("QM_TEST_SETTINGS_ROOT", settingsRoot.path().toUtf8());
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("Orvane Ltd"));
        QApplication::setApplicationName(QStringLiteral("Quellmark"));
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
    }
    return status;
}
