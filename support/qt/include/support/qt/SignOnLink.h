#pragma once
// The sign-on handshake between the control program and the viewer in the
// regulated mode, one object per program, both programs alike:
//  - Start serves this program's own pipe ("ControlPanelPipe" for the
//    control program, "ViewerPipe" for the viewer) and listens for the
//    partner's messages.
//  - RequestVouch asks the partner to vouch for the user: it opens the
//    reading end of the partner's pipe with OnAuthPipeMessage as callback,
//    broadcasts this program's request (WM_CONTROL_REQUEST_AUTH or
//    WM_VIEWER_REQUEST_AUTH) and reports, once the answer came or after
//    kAnswerWait, whether ComplianceFlags' authenticatedThroughPipe is set.
//    The event loop runs meanwhile.
//  - When the partner asks, AnswerRequest writes CurrentUserName on the own
//    pipe, to the checked partner only, and serves the pipe anew for the
//    next request. A program vouches only once its own user has signed on
//    (SetSignedOn), and never for an empty name.
//  - The control program's connect request (WM_CONTROLPANEL_REQUEST_CONNECT)
//    reaches the viewer's link as connectRequested.

#include "support/qt/NamedPipe.h"
#include "support/qt/ProgramMessenger.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace support::qt {

class SignOnLink : public QObject {
    Q_OBJECT

public:
    enum class Role { Control, Viewer };
    static constexpr std::chrono::milliseconds kAnswerWait{500};
    static constexpr char kStopWord[] = "QUIT";

    explicit SignOnLink(Role role, QObject* parent = nullptr);
    ~SignOnLink() override;

    Role GetRole() const { return m_role; }
    static QString OwnPipeName(Role role);
    static QString PartnerPipeName(Role role);
    static QString ProgramName(Role role);
    // The message this role sends to ask, and the one it answers.
    static const char* RequestMessage(Role role);
    static const char* PartnerRequestMessage(Role role);
    // Where the partner program's file is: for the control program the
    // viewer the installation names ("QelDataApp"), for the viewer the
    // control program it names ("QuellmarkApp", both in the control
    // program's machine-wide file), or, without that value, the control
    // program beside the viewer.
    static QString DefaultPartnerProgram(Role role);

    // The program file that must be on the other end of both pipes.
    void SetPartnerProgram(const QString& path);

    // Serves the own pipe and listens for messages; false when either fails.
    bool Start();

    void SetSignedOn(bool signedOn) { m_signedOn = signedOn; }
    bool IsSignedOn() const { return m_signedOn; }

    // done(vouched) runs once, on this thread, after this call has returned.
    // A request made while another waits replaces it (the earlier one is
    // answered false).
    void RequestVouch(std::function<void(bool vouched)> done);
    bool IsWaiting() const { return static_cast<bool>(m_done); }

    // The control program asks the viewer to connect (broadcast); answers how
    // many programs took it.
    int RequestConnect();

    // The answer to the partner's request; true when the name was written.
    bool AnswerRequest();

    CNamedPipe& OwnPipe() { return m_ownPipe; }
    CNamedPipe& PartnerPipe() { return m_partnerPipe; }
    ProgramMessenger& Messenger() { return m_messenger; }

signals:
    // The partner asked and this program answered (written) or could not.
    void requestAnswered(bool written);
    // The control program asked the viewer to connect to its live data.
    void connectRequested();

private:
    bool ServeOwnPipe();
    void Finish();

    Role m_role;
    bool m_signedOn = false;
    CNamedPipe m_ownPipe;
    CNamedPipe m_partnerPipe;
    ProgramMessenger m_messenger;
    QTimer m_answerTimer;
    std::function<void(bool)> m_done;
};

} // namespace support::qt
