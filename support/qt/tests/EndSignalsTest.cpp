#include "support/qt/EndSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include <signal.h>

namespace {

constexpr char kChildMode[] = "QM_END_SIGNALS_CHILD";
constexpr char kReady[] = "end signals installed";

// The program the parent test starts again as a child: it installs the end
// signals and waits; in the mode "end" it ends once asked (as the programs
// end after their closing steps), in the mode "hang" it never does, so that
// only the bound ends it.
// Disabled: it runs only as that child.
TEST(EndSignalsChild, DISABLED_WaitsForTheEnd) {
    const QByteArray mode = qgetenv(kChildMode);
    ASSERT_FALSE(mode.isEmpty());
    // The bound ends the hanging child; the other has all the time it needs.
    support::qt::EndSignals endSignals(mode == "hang" ? std::chrono::milliseconds(500)
                                                   : std::chrono::milliseconds(60000));
    ASSERT_TRUE(endSignals.Install());
    int asked = 0, requests = 0;
    QObject::connect(&endSignals, &support::qt::EndSignals::endRequested, [&](int signal) {
        asked = signal;
        ++requests;
    });
    std::printf("%s\n", kReady);
    std::fflush(stdout);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 && (mode == "hang" || asked == 0))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // A second signal while the end is under way asks nothing more.
    ::raise(SIGHUP);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(requests, 1);
    std::printf("asked by %d\n", asked);
}

struct Outcome {
    bool normal = false;
    int code = -1;
    QString output;
};

Outcome RunChild(const char* mode, int signal) {
    // The child's temporary folder: a child ended by the bound leaves what it
    // made there, and the folder goes once the child has ended.
    QTemporaryDir temp;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), QString::fromLatin1(mode));
    env.insert(QStringLiteral("TMPDIR"), temp.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=EndSignalsChild.*"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    Outcome outcome;
    if (!child.waitForStarted(30000))
        return outcome;
    QElapsedTimer waited;
    waited.start();
    while (!outcome.output.contains(QLatin1String(kReady)) && waited.elapsed() < 60000 &&
           child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        outcome.output += QString::fromLocal8Bit(child.readAll());
    }
    ::kill(static_cast<pid_t>(child.processId()), signal);
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(10000);
        return outcome;
    }
    outcome.output += QString::fromLocal8Bit(child.readAll());
    outcome.normal = child.exitStatus() == QProcess::NormalExit;
    outcome.code = child.exitCode();
    return outcome;
}

// SIGTERM (a shutdown, a service manager), SIGHUP (a logout) and SIGINT
// (Ctrl+C in the terminal) reach the program as one request on its GUI thread, so that it ends as its Exit
// ends it; a program whose end hangs is ended after the bound, with the
// status a signal's end reports.
TEST(EndSignals, TheSystemsRequestReachesTheProgramOnceAndTheEndIsBounded) {
    const struct {
        const char* mode;
        int signal;
        int code;
    } cases[] = {
        {"end", SIGTERM, 0},
        {"end", SIGHUP, 0},
        {"end", SIGINT, 0},
        {"hang", SIGTERM, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunChild(c.mode, c.signal);
        const std::string said = outcome.output.toStdString();
        EXPECT_TRUE(outcome.normal) << c.mode << " " << c.signal << ": killed by the signal\n" << said;
        EXPECT_EQ(outcome.code, c.code) << c.mode << " " << c.signal << "\n" << said;
        if (c.code == 0) {
            EXPECT_NE(said.find("asked by " + std::to_string(c.signal)), std::string::npos) << said;
        }
    }
}

} // namespace
