/*
 * Keeps a small file in the current folder that tells the viewer where the panes lie on the
 * screen. Event filters on the panes and on their window restart a one-shot timer, and its timeout
 * calls PublishNow, which writes, keeps or removes the file. Changing the folder or destroying the
 * publisher removes the file it wrote.
 */
#include "shell/qt/RunPanesPublisher.h"

#include "livelink/RunPanesFile.h"

#include <QEvent>

#include <unistd.h>

RunPanesPublisher::RunPanesPublisher(std::vector<QWidget*> panes, QObject* parent) : QObject(parent) {
    for (QWidget* pane : panes) {
        m_panes.emplace_back(pane);
        pane->installEventFilter(this);
    }
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleTime);
    connect(&m_settle, &QTimer::timeout, this, &RunPanesPublisher::PublishNow);
    Watch();
}

RunPanesPublisher::~RunPanesPublisher() { Remove(); }

void RunPanesPublisher::SetFolder(const std::string& folder) {
    if (folder == m_folder)
        return;
    // The old file goes before m_folder changes, since Remove builds the path from m_folder. It
    // also clears m_fileWritten, so PublishNow writes in the new folder even if the panes have not
    // moved.
    Remove();
    m_folder = folder;
    PublishNow();
}

QRect RunPanesPublisher::PanesOnScreen() const {
    QRect joint;
    for (const auto& pane : m_panes) {
        if (!pane || !pane->isVisible() || pane->window()->isMinimized())
            continue;
        // The union starts from a null rectangle, which adds nothing. Panes at (100,50) sized
        // 300x200 and at (400,50) sized 200x200 give (100,50) sized 500x200.
        joint |= QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size());
    }
    return joint;
}

void RunPanesPublisher::PublishNow() {
    m_settle.stop();
    Watch();
    const QRect panes = PanesOnScreen();
    if (m_folder.empty())
        return;
    if (panes.isEmpty()) {
        Remove();
        return;
    }
    // Unchanged panes cost no write. After a failed write m_fileWritten is false, so the next call
    // tries again even with the same rectangle.
    if (m_fileWritten && panes == m_written)
        return;
    // A place that cannot be written leaves the viewer without it: its
    // windows then open as they would without the control program.
    m_fileWritten = livelink::WriteRunPanes(livelink::RunPanesPath(m_folder),
                                            {panes.x(), panes.y(), panes.width(), panes.height()});
    m_written = panes;
}

void RunPanesPublisher::Remove() {
    if (m_fileWritten && !m_folder.empty())
        ::unlink(livelink::RunPanesPath(m_folder).c_str());
    m_fileWritten = false;
    m_written = QRect();
}

void RunPanesPublisher::Watch() {
    // The panes' window is known once they are placed in it.
    QWidget* window = nullptr;
    for (const auto& pane : m_panes)
        if (pane)
            window = pane->window();
    // The filter moves only when the window differs, as when the panes are put into another one.
    if (window == m_watchedWindow.data())
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    if (window)
        window->installEventFilter(this);
}

bool RunPanesPublisher::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::ParentChange:
        // Each event restarts the interval, so a drag with many moves leads to one write after it
        // pauses.
        m_settle.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
