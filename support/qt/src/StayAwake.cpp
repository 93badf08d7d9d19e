#include "support/qt/StayAwake.h"

#include "support/Diagnostics.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace support::qt {

namespace {

void NotKeptAwake(const QString& who, const std::string& why) {
    support::DiagnosticLine() << who.toStdString() << ": the computer is not kept awake: " << why;
}

} // namespace

StayAwake::~StayAwake() { Release(); }

void StayAwake::Release() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool StayAwake::Acquire(const QString& who, const QString& why) {
    if (m_fd >= 0)
        return true;
    // Without a system bus there is no login manager to ask (and the bus
    // library is not even tried).
    if (!qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") &&
        !QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) &&
        !QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket"))) {
        NotKeptAwake(who, "no system bus");
        return false;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        NotKeptAwake(who, "no system bus");
        return false;
    }
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid()) {
        NotKeptAwake(who, "no login manager");
        return false;
    }
    manager.setTimeout(kReplyTimeoutMs);
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), who, why,
                     QStringLiteral("block"));
    if (!reply.isValid()) {
        NotKeptAwake(who, reply.error().message().toStdString());
        return false;
    }
    // The inhibitor lasts as long as this descriptor is open; a program the
    // process starts must not inherit it.
    m_fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    return m_fd >= 0;
}

} // namespace support::qt
