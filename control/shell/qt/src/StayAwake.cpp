/*
 * Asks the login manager over the system bus to block sleep, and holds the answer as a file
 * descriptor. The block lasts as long as a copy of that descriptor is open, so the destructor ends
 * it by closing m_fd. Each failure before that is reported as a diagnostic and returns false,
 * leaving the program to run on.
 */
#include "shell/qt/StayAwake.h"

#include "support/Diagnostics.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFileInfo>

#include <unistd.h>

StayAwake::~StayAwake() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool StayAwake::Acquire(const QString& who, const QString& why) {
    // Without a system bus there is no login manager to ask (and the bus
    // library is not even tried).
    if (!qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") &&
        !QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) &&
        !QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket"))) {
        support::ReportDiagnostic("Quellmark: no system bus; the computer is not kept awake");
        return false;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        support::ReportDiagnostic("Quellmark: no system bus; the computer is not kept awake");
        return false;
    }
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid()) {
        support::ReportDiagnostic("Quellmark: no login manager; the computer is not kept awake");
        return false;
    }
    // The call blocks the calling thread, so a silent login manager holds it up for 2 seconds at
    // most.
    manager.setTimeout(2000);
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), who, why,
                     QStringLiteral("block"));
    if (!reply.isValid()) {
        support::DiagnosticLine() << "Quellmark: the computer is not kept awake: "
                                  << reply.error().message().toStdString();
        return false;
    }
    // The reply closes its own descriptor when it goes out of scope; the duplicate keeps the block
    // alive. If dup fails, m_fd is -1 and the destructor has nothing to close.
    m_fd = ::dup(reply.value().fileDescriptor());
    return m_fd >= 0;
}
