#pragma once
// The control program's side of the sign-on handshake with the viewer in the
// regulated mode, kept by the application object:
//  - Open serves "ControlPanelPipe", readies the reading end of "ViewerPipe"
//    and listens for the viewer's messages, the viewer program being the
//    one the installation names.
//  - AskViewer, once the user has passed the sign-on dialog, asks the viewer
//    to vouch for the same user (WM_CONTROL_REQUEST_AUTH); its answer sets
//    the "authenticated through the pipe" flag.
//  - The viewer's own request (WM_VIEWER_REQUEST_AUTH) is answered with the
//    signed-on user's name, but only once SetSignedOn has been called, i.e.
//    after the whole sign-on (the service password included) has passed.
//  - ConnectWhenVouched, at the end of the start-up, asks the viewer to
//    connect to the live data (WM_CONTROLPANEL_REQUEST_CONNECT) when it has
//    vouched for the user; a request still waiting for its answer is waited
//    for first.
// Every outcome goes to the audit function.

#include "support/qt/SignOnLink.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class ControlSignOn : public QObject {
    Q_OBJECT

public:
    using AuditFn = std::function<void(const std::string& text)>;

    explicit ControlSignOn(AuditFn audit, QObject* parent = nullptr);
    ~ControlSignOn() override;

    // Serves the own pipe and listens; false (audited) when that fails.
    bool Open(const QString& viewerProgram);
    // Asks the viewer to vouch for user (audited when the answer is in).
    void AskViewer(const std::string& user);
    void SetSignedOn(bool signedOn);
    // The last step of the start-up (see above).
    void ConnectWhenVouched();

    // Whether the connect request has been sent.
    bool ConnectRequested() const { return m_connectRequested; }
    bool IsWaiting() const { return m_link.IsWaiting(); }
    support::qt::SignOnLink& Link() { return m_link; }

signals:
    // The viewer's answer to AskViewer is in.
    void viewerAnswered(bool vouched);

private:
    void Audit(const std::string& text) const;
    void Connect();

    AuditFn m_audit;
    support::qt::SignOnLink m_link{support::qt::SignOnLink::Role::Control};
    std::string m_user;
    bool m_connectWanted = false;
    bool m_connectRequested = false;
};
