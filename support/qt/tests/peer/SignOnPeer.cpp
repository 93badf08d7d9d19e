// The sign-on peer: plays one program's side of the sign-on handshake for
// the tests, as a process of its own; the viewer's unless told otherwise.
//
//   qm_signon_peer PARTNER-PROGRAM USER [control]
//
// The user is its signed-on user. It serves its own pipe ("ViewerPipe", or
// "ControlPanelPipe" as the control program), answers the partner's
// requests, and reads commands on standard input:
//   ask      ask the partner to vouch; prints "vouched 1" or "vouched 0"
//   quit     ends
// Each answer to a request of the partner prints "answered 1" (the name was
// written) or "answered 0"; as the viewer, a connect request prints "connect".
// "ready" (or "failed") tells that the link is up.

#include "support/Compliance.h"
#include "support/qt/SignOnLink.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "control")) {
        Say("usage: qm_signon_peer PARTNER-PROGRAM USER [control]");
        return 2;
    }
    using support::qt::SignOnLink;
    SetCurrentUserName(argv[2]);
    SignOnLink link(argc == 4 ? SignOnLink::Role::Control : SignOnLink::Role::Viewer);
    link.SetPartnerProgram(QString::fromLocal8Bit(argv[1]));
    if (!link.Start()) {
        Say("failed");
        return 1;
    }
    link.SetSignedOn(true);
    QObject::connect(&link, &SignOnLink::requestAnswered,
                     [](bool written) { Say(written ? "answered 1" : "answered 0"); });
    QObject::connect(&link, &SignOnLink::connectRequested, [] { Say("connect"); });

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "ask") { // each ask starts afresh, to show each answer on its own
                GetComplianceFlags()->authenticatedThroughPipe = 0;
                link.RequestVouch([](bool vouched) { Say(vouched ? "vouched 1" : "vouched 0"); });
            } else if (command == "quit") {
                QCoreApplication::quit();
            }
        }
    });
    Say("ready");
    return QCoreApplication::exec();
}
