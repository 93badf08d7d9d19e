/*
 * Keeps the computer from sleeping by holding a "sleep" inhibitor of the login manager, asked for
 * over the system D-Bus. The inhibitor is a file descriptor in m_fd, where a negative value means
 * that none is held. Acquire and TryAcquire both go through Ask, and Release or the destructor
 * gives the inhibitor back.
 */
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

StayAwake::~StayAwake() { Release(); }

// Closing the descriptor ends the inhibitor. A repeated call does nothing, since m_fd is already
// -1.
void StayAwake::Release() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool StayAwake::Acquire(const QString& who, const QString& why) {
    if (Ask(who, why))
        return true;
    // Only the first failure is reported, so a caller that keeps trying does not fill the
    // diagnostics.
    if (!m_said) {
        m_said = true;
        support::DiagnosticLine() << who.toStdString() << ": the computer is not kept awake: "
                                  << m_whyNot;
    }
    return false;
}

// Fails silently and leaves m_said alone, so a later Acquire can still report.
bool StayAwake::TryAcquire(const QString& who, const QString& why) {
    return Ask(who, why);
}

bool StayAwake::Ask(const QString& who, const QString& why) {
    // One inhibitor is enough: while it is held, new texts in who and why are ignored.
    if (m_fd >= 0)
        return true;
    m_whyNot.clear();
    const auto fail = [this](std::string reason) {
        m_whyNot = std::move(reason);
        return false;
    };
    // Without a system bus there is no login manager to ask (and the bus
    // library is not even tried).
    if (!qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") &&
        !QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) &&
        !QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket"))) {
        return fail("no system bus");
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return fail("no system bus");
    }
    QDBusInterface manager(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), bus);
    if (!manager.isValid()) {
        return fail("no login manager");
    }
    // The call below blocks, so the time-out limits how long the caller can be held up.
    manager.setTimeout(kReplyTimeoutMs);
    const QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), who, why,
                     QStringLiteral("block"));
    if (!reply.isValid()) {
        return fail(reply.error().message().toStdString());
    }
    // The inhibitor lasts as long as this descriptor is open; a program the
    // process starts must not inherit it.
    m_fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    // The reply closes its own descriptor when it goes away; only the duplicate outlives this
    // method.
    if (m_fd < 0)
        return fail("the login manager's inhibitor cannot be kept");
    return true;
}

} // namespace support::qt
