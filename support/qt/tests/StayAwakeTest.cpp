// The sleep inhibitor against a login manager of the test's own: a private
// message bus (dbus-daemon) stands in for the system bus, and an object on
// its own thread answers as org.freedesktop.login1.

#include "support/Diagnostics.h"
#include "support/qt/StayAwake.h"

#include "../../tests/TempFolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using support::qt::StayAwake;

const char kManagerInterface[] = "org.freedesktop.login1.Manager";

// Answers Inhibit with the writing end of a pipe and keeps the reading end,
// which sees the end of file once every copy of the writing end is closed.
class FakeLoginManager : public QDBusVirtualObject {
public:
    ~FakeLoginManager() override {
        for (int fd : readEnds)
            ::close(fd);
    }
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.login1.Manager\">"
                              "<method name=\"Inhibit\">"
                              "<arg name=\"what\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"who\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"why\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"mode\" type=\"s\" direction=\"in\"/>"
                              "<arg name=\"fd\" type=\"h\" direction=\"out\"/>"
                              "</method></interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(kManagerInterface) ||
            message.member() != QLatin1String("Inhibit"))
            return false;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        {
            std::lock_guard lock(mutex);
            arguments = message.arguments();
            readEnds.push_back(ends[0]);
        }
        ++calls; // before the reply, which lets the caller go on and look
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]); // the reply carried its own copy
        return true;
    }
    // Whether the last inhibitor's descriptor has been closed everywhere.
    bool LastReleased() {
        std::lock_guard lock(mutex);
        if (readEnds.empty())
            return false;
        pollfd p{readEnds.back(), POLLIN, 0};
        char byte;
        return ::poll(&p, 1, 1000) == 1 && ::read(readEnds.back(), &byte, 1) == 0;
    }

    std::atomic<int> calls{0};
    std::mutex mutex;
    QVariantList arguments;
    std::vector<int> readEnds;
};

TEST(StayAwake, HoldsTheLoginManagersInhibitorUntilReleased) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    testsupport::TempFolder folder("qmawake");
    const std::string socket = folder.PathOf("bus");
    const std::string config = folder.Put(
        "bus.conf", "<busconfig><type>system</type><listen>unix:path=" + socket +
                        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                        "<allow own=\"*\"/></policy></busconfig>");
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                       QStringLiteral("--config-file=") + QString::fromStdString(config)});
    ASSERT_TRUE(bus.waitForReadyRead(5000)) << "dbus-daemon did not start";
    const QString address = QString::fromLocal8Bit(bus.readLine()).trimmed();
    // The process's system bus is this one from its first use on.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toLocal8Bit());

    support::ScopedDiagnosticCapture diagnostics;
    {
        // Nobody answers as the login manager yet: no inhibitor, a diagnostic.
        StayAwake awake;
        EXPECT_FALSE(awake.Acquire(QStringLiteral("Qel-Data"), QStringLiteral("following live data")));
        EXPECT_FALSE(awake.IsHeld());
        ASSERT_FALSE(diagnostics.Lines().empty());
        EXPECT_NE(diagnostics.Lines().back().find("Qel-Data: the computer is not kept awake"),
                  std::string::npos);
    }
    {
        // Tried at start-up: nothing said. Needed (a run starts): said once,
        // however often it is needed again.
        diagnostics.Clear();
        StayAwake awake;
        EXPECT_FALSE(awake.TryAcquire(QStringLiteral("Quellmark"), QStringLiteral("acquiring")));
        EXPECT_FALSE(awake.IsHeld());
        EXPECT_FALSE(awake.WhyNotHeld().empty());
        EXPECT_TRUE(diagnostics.Lines().empty()) << diagnostics.Text();
        for (int run = 0; run < 3; ++run)
            EXPECT_FALSE(awake.Acquire(QStringLiteral("Quellmark"), QStringLiteral("acquiring")));
        ASSERT_EQ(diagnostics.Lines().size(), 1u) << diagnostics.Text();
        EXPECT_NE(diagnostics.Lines()[0].find("Quellmark: the computer is not kept awake"),
                  std::string::npos);
    }

    // The login manager serves on a thread of its own, as the call blocks this one.
    QThread serving;
    serving.start();
    FakeLoginManager manager;
    manager.moveToThread(&serving);
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fake-login1"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

    {
        StayAwake awake;
        ASSERT_TRUE(awake.Acquire(QStringLiteral("Quellmark"), QStringLiteral("acquiring")));
        EXPECT_TRUE(awake.IsHeld());
        EXPECT_TRUE(awake.Acquire(QStringLiteral("Quellmark"), QStringLiteral("acquiring")));
        EXPECT_EQ(manager.calls, 1); // the held one is kept
        {
            std::lock_guard lock(manager.mutex);
            EXPECT_EQ(manager.arguments,
                      (QVariantList{QStringLiteral("sleep"), QStringLiteral("Quellmark"),
                                    QStringLiteral("acquiring"), QStringLiteral("block")}));
        }
        awake.Release();
        EXPECT_FALSE(awake.IsHeld());
        EXPECT_TRUE(manager.LastReleased());

        // Held again, and let go with the object.
        ASSERT_TRUE(awake.Acquire(QStringLiteral("Quellmark"), QStringLiteral("acquiring")));
    }
    EXPECT_TRUE(manager.LastReleased());
    {
        // Tried quietly, and held.
        StayAwake awake;
        EXPECT_TRUE(awake.TryAcquire(QStringLiteral("Qel-Data"), QStringLiteral("following live data")));
        EXPECT_TRUE(awake.IsHeld());
        EXPECT_TRUE(awake.WhyNotHeld().empty());
    }
    EXPECT_TRUE(manager.LastReleased());

    service.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-login1"));
    serving.quit();
    serving.wait();
    bus.kill();
    bus.waitForFinished(2000);
}

} // namespace
