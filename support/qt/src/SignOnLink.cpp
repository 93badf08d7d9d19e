/*
 * Lets two partner programs vouch for each other's signed-on user. The asking side opens a reader
 * on the partner's pipe, broadcasts a request and starts a timer; the partner's AnswerRequest
 * writes its user name into its own pipe. The text, the timer or a failed open then leads to
 * Finish, which stops the reader and hands the result to the stored callback. Start has to run
 * before a link can answer its partner, since it serves the pipe and begins to listen.
 */
#include "support/qt/SignOnLink.h"

#include "support/Compliance.h"
#include "support/InterProgramMessages.h"
#include "support/qt/Settings.h"

#include <QCoreApplication>

namespace support::qt {

SignOnLink::SignOnLink(Role role, QObject* parent) : QObject(parent), m_role(role) {
    m_ownPipe.SetName(OwnPipeName(role), QStringLiteral("."));
    m_partnerPipe.SetName(PartnerPipeName(role), QStringLiteral("."));
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(kAnswerWait);
    connect(&m_answerTimer, &QTimer::timeout, this, &SignOnLink::Finish);
    m_messenger.SetHandler(PartnerRequestMessage(role),
                           [this](const std::string&) { AnswerRequest(); });
    if (role == Role::Viewer)
        m_messenger.SetHandler(WM_CONTROLPANEL_REQUEST_CONNECT,
                               [this](const std::string&) { emit connectRequested(); });
}

SignOnLink::~SignOnLink() = default;

QString SignOnLink::OwnPipeName(Role role) {
    return role == Role::Control ? QStringLiteral("ControlPanelPipe")
                                 : QStringLiteral("ViewerPipe");
}

QString SignOnLink::PartnerPipeName(Role role) {
    return OwnPipeName(role == Role::Control ? Role::Viewer : Role::Control);
}

QString SignOnLink::ProgramName(Role role) {
    return role == Role::Control ? QStringLiteral("Quellmark") : QStringLiteral("Qel-Data");
}

const char* SignOnLink::RequestMessage(Role role) {
    return role == Role::Control ? WM_CONTROL_REQUEST_AUTH : WM_VIEWER_REQUEST_AUTH;
}

// The link handles the message its partner sends, not its own: for Role::Control this gives
// WM_VIEWER_REQUEST_AUTH.
const char* SignOnLink::PartnerRequestMessage(Role role) {
    return RequestMessage(role == Role::Control ? Role::Viewer : Role::Control);
}

// The control side has no fallback: without the setting it gets an empty string.
QString SignOnLink::DefaultPartnerProgram(Role role) {
    if (role == Role::Control)
        return MachineSettings(QStringLiteral("Quellmark"))
            ->value(QStringLiteral("QelDataApp"))
            .toString();
    // The installation names where the control program is (it need not lie
    // beside the viewer); without that value, beside the viewer.
    const QString named = MachineSettings(QStringLiteral("Quellmark"))
                              ->value(QStringLiteral("QuellmarkApp"))
                              .toString()
                              .trimmed();
    if (!named.isEmpty())
        return named;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Quellmark");
}

void SignOnLink::SetPartnerProgram(const QString& path) {
    m_ownPipe.SetPartnerProgram(path);
    m_partnerPipe.SetPartnerProgram(path);
}

bool SignOnLink::ServeOwnPipe() {
    return m_ownPipe.Open(true, kStopWord,
                          [](const std::string& text) { OnAuthPipeMessage(text); });
}

bool SignOnLink::Start() {
    // Both steps run before their results are joined, so a pipe that fails to open does not keep
    // the link from listening.
    const bool served = ServeOwnPipe();
    const bool listening = m_messenger.Listen(ProgramName(m_role));
    return served && listening;
}

void SignOnLink::RequestVouch(std::function<void(bool)> done) {
    // Only one request can be pending. A newer one ends the earlier with false, queued so that its
    // callback cannot run in the middle of this method.
    if (m_done) {
        std::function<void(bool)> earlier = std::move(m_done);
        m_done = nullptr;
        QMetaObject::invokeMethod(
            this, [earlier] { earlier(false); }, Qt::QueuedConnection);
    }
    m_done = std::move(done);
    // The reader is opened before the broadcast, so that a quick answer already finds it.
    const bool reading = m_partnerPipe.Open(false, kStopWord, [this](const std::string& text) {
        OnAuthPipeMessage(text);
        // Queued, so that Finish stops the reader after this callback has returned and on the
        // link's own thread.
        QMetaObject::invokeMethod(this, &SignOnLink::Finish, Qt::QueuedConnection);
    });
    if (!reading) { // the partner does not run: nobody can answer
        QMetaObject::invokeMethod(this, &SignOnLink::Finish, Qt::QueuedConnection);
        return;
    }
    m_messenger.Broadcast(RequestMessage(m_role));
    m_answerTimer.start();
}

void SignOnLink::Finish() {
    m_answerTimer.stop();
    m_partnerPipe.StopReader();
    if (!m_done)
        return;
    // The callback is moved out before it is called, so it may itself start another RequestVouch.
    // A second Finish then finds m_done empty and returns.
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    done(GetComplianceFlags()->authenticatedThroughPipe != 0);
}

int SignOnLink::RequestConnect() {
    return m_messenger.Broadcast(WM_CONTROLPANEL_REQUEST_CONNECT);
}

bool SignOnLink::AnswerRequest() {
    const std::string name = CurrentUserName();
    // The name is written only while signed on and when it is not empty; otherwise the request
    // gets no text and the signal carries false.
    const bool written = m_signedOn && !name.empty() && m_ownPipe.Write(name);
    // A fresh server waits for the next request.
    ServeOwnPipe();
    emit requestAnswered(written);
    return written;
}

} // namespace support::qt
