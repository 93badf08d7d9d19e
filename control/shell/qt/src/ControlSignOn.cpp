/*
 * Ties the control program's sign-on to Qel-Data over m_link and reports the outcomes as audit
 * lines. Open names the partner program and starts the link; AskViewer sends the vouch request,
 * whose answer arrives in a callback. The request to connect waits for a pending answer and is
 * made at most once per object.
 */
#include "shell/qt/ControlSignOn.h"

#include "support/Compliance.h"

#include <cstdio>

namespace {

constexpr char kProgram[] = "Quellmark";

} // namespace

ControlSignOn::ControlSignOn(AuditFn audit, QObject* parent)
    : QObject(parent), m_audit(std::move(audit)) {
    connect(&m_link, &support::qt::SignOnLink::requestAnswered, this, [this](bool written) {
        if (written)
            Audit(std::string(kProgram) + ": The sign-on request of Qel-Data was answered for "
                                          "user '" + CurrentUserName() + "'.");
        else
            Audit(std::string(kProgram) + ": The sign-on request of Qel-Data was not answered: "
                                          "no user has signed on, or Qel-Data was not reached.");
    });
    auto refused = [this] {
        Audit(std::string(kProgram) +
              ": Warning! A program other than Qel-Data was refused on the sign-on link.");
    };
    // One handler serves both pipes, so the audit line does not say which of them refused the
    // program.
    connect(&m_link.OwnPipe(), &CNamedPipe::peerRefused, this, refused);
    connect(&m_link.PartnerPipe(), &CNamedPipe::peerRefused, this, refused);
}

ControlSignOn::~ControlSignOn() = default;

void ControlSignOn::Audit(const std::string& text) const {
    if (m_audit)
        m_audit(text);
}

bool ControlSignOn::Open(const QString& viewerProgram) {
    m_link.SetPartnerProgram(viewerProgram);
    const bool open = m_link.Start();
    if (open)
        Audit(std::string(kProgram) + ": The sign-on link with Qel-Data is open.");
    else
        Audit(std::string(kProgram) +
              ": Warning! The sign-on link with Qel-Data could not be opened.");
    return open;
}

void ControlSignOn::AskViewer(const std::string& user) {
    // The callback reads m_user when the answer comes, so the audit line names the user of the
    // latest call.
    m_user = user;
    m_link.RequestVouch([this](bool vouched) {
        Audit(std::string(kProgram) + (vouched ? ": Qel-Data vouched for user '"
                                               : ": Qel-Data did not vouch for user '") +
              m_user + "'.");
        emit viewerAnswered(vouched);
        if (m_connectWanted)
            Connect();
    });
}

void ControlSignOn::SetSignedOn(bool signedOn) {
    m_link.SetSignedOn(signedOn);
}

void ControlSignOn::ConnectWhenVouched() {
    m_connectWanted = true;
    // While an answer is pending only the wish is noted; AskViewer's callback then connects.
    if (!m_link.IsWaiting())
        Connect();
}

void ControlSignOn::Connect() {
    m_connectWanted = false;
    // The wish is dropped before this test: without the compliance flag nothing is sent, and a new
    // ConnectWhenVouched is needed. m_connectRequested stays false in that case, so the later try
    // can still go through.
    if (m_connectRequested || !GetComplianceFlags()->authenticatedThroughPipe)
        return;
    m_connectRequested = true;
    const int reached = m_link.RequestConnect();
    char text[160];
    std::snprintf(text, sizeof text, "%s: Qel-Data was asked to connect (%d program(s) reached).",
                  kProgram, reached);
    Audit(text);
}
