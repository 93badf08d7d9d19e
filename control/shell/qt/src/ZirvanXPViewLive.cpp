// The main view's live-data server: started at start-up, shut down at the
// end or on a viewer's shutdown notice.

#include "shell/qt/ZirvanXPView.h"
#include "shell/qt/RunPanesPublisher.h"

#include "support/MessageBox.h"

void CZirvanXPView::StartServer(const LiveServerSettings& settings) {
    if (!m_liveServer)
        m_liveServer = std::make_unique<LiveDataServer>(*m_liveSource, m_remote);
    m_liveServer->StartServer(settings);
    m_liveSettings = settings;
    // The viewer that follows this program looks for the run panes there.
    m_panesPublisher->SetFolder(settings.linkFolder);
}

bool CZirvanXPView::AcceptConnections() {
    return m_liveServer && m_liveServer->AcceptConnections();
}

void CZirvanXPView::ShutdownConnections() {
    if (m_liveServer)
        m_liveServer->ShutdownConnections();
}

void CZirvanXPView::OnRemoteShutdown() {
    if (!m_liveServer || !(m_liveServer->State() & LiveDataServer::StateAccepting))
        return;
    AppMessageBox(MB_OK, "%s", kShutdownNoticeText);
    ShutdownConnections();
}
