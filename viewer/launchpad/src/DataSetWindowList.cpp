#include "viewer/launchpad/DataSetWindowList.h"

#include "support/Diagnostics.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/live/ClientInfo.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>

namespace {

QMenu* MenuTitled(QMainWindow& window, const QString& title) {
    for (QAction* action : window.menuBar()->actions())
        if (action->menu() != nullptr && action->text() == title)
            return action->menu();
    return nullptr;
}

} // namespace

CDataSetWindowList::CDataSetWindowList(CMainFrame& launchPad) : QObject(&launchPad), m_launchPad(launchPad) {
    CMainFrame::DataSetWindows windows;
    windows.open = [this](const QString& path, bool live) {
        if (live)
            OpenDataSetWindow(path, true);
        else
            ShowDataFile(path);
    };
    windows.liveEvent = [this](int code) { OnLiveEvent(code); };
    windows.count = [this] { return Count(); };
    windows.queryCloseAll = [this] { return QueryCloseAll(); };
    windows.closeAll = [this] { CloseAllDataSetWindows(); };
    m_launchPad.SetDataSetWindows(std::move(windows));
    if (QComboBox* bar = m_launchPad.WindowsList()) {
        connect(bar, &QComboBox::activated, this, [this](int index) {
            if (CDSFrame* frame = GetDataSetWindow(index))
                Raise(frame);
        });
    }
    AddCommands();
}

CDataSetWindowList::~CDataSetWindowList() {
    // Windows still here went without the launch pad's close (the viewer
    // ended on a signal: a logout, a shutdown): nobody could be asked, and
    // what was not saved is named where the end is logged.
    Prune();
    for (const auto& e : m_windows)
        if (!e.frame->IsLive() && e.frame->HoldsUnsavedWork())
            support::DiagnosticLine() << "Qel-Data: the window of " << e.frame->Path()
                                      << " closed as the viewer ended, with data that was not saved";
    DestroyWindows();
}

void CDataSetWindowList::AddCommands() {
    if (m_launchPad.findChild<QAction*>(QStringLiteral("newDataSetWindow")) == nullptr) {
        if (QMenu* file = MenuTitled(m_launchPad, QStringLiteral("&File"))) {
            auto* action = new QAction(QStringLiteral("&New"), file);
            action->setObjectName(QStringLiteral("newDataSetWindow"));
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
            connect(action, &QAction::triggered, this, &CDataSetWindowList::NewDataSetWindow);
            file->insertAction(file->actions().value(0), action);
        }
    }
    if (m_launchPad.findChild<QAction*>(QStringLiteral("closeAllDataSetWindows")) == nullptr) {
        if (QMenu* view = MenuTitled(m_launchPad, QStringLiteral("&View"))) {
            QAction* action = view->addAction(QStringLiteral("&Close All Viewer Windows"), this,
                                              &CDataSetWindowList::CloseAllCommand);
            action->setObjectName(QStringLiteral("closeAllDataSetWindows"));
        }
    }
}

void CDataSetWindowList::Prune() { m_windows.removeIf([](const Entry& e) { return e.frame.isNull(); }); }

bool CDataSetWindowList::OpenDataSetWindow(const QString& path, bool live) {
    auto* frame = new CDSFrame(&m_launchPad);
    // A run's window opens while the user works in the control program,
    // whose run button answers Space: it does not take the keyboard focus
    // from there (the window system is told before the window is made).
    // Brought forward later (Raise), it is activated as any window.
    frame->setAttribute(Qt::WA_ShowWithoutActivating, live);
    frame->SetAllowCaryFiles(m_launchPad.AllowCaryFiles());
    frame->SetWorkingFolder(m_launchPad.WorkingDirectory().toStdString());
    // The overlay limit counts the plotted data sets of every window.
    frame->SetPlottedCounter([this] { return CountDataSetViews(); });
    // A save changes the window's path: the windows bar shows it anew, and
    // the launch pad's tree lists the file (it may be new).
    frame->SetSavedHandler([this](CDSFrame& saved) {
        const QString savedPath = QString::fromStdString(saved.Path());
        RefreshWindowList(&saved);
        m_launchPad.ShowFileInTree(savedPath);
    });
    // Reset rebuilds the window's plots: the windows bar is built anew.
    frame->SetWindowListHandler([this](CDSFrame&) { RefreshWindowList(); });
    // A run's window keeps clear of the control program's run button and
    // progress, where they are on the screen now.
    if (live)
        frame->SetKeepClearOf(m_launchPad.RunPanesArea());
    if (!frame->Create(live, path)) {
        delete frame;
        return false;
    }
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->show();

    // Emitted while the window is destroyed: its entry is found by address.
    connect(frame, &QObject::destroyed, this, [this](QObject* gone) {
        m_windows.removeIf([gone](const Entry& e) { return e.key == gone; });
        RefreshWindowList();
    });
    Prune();
    // The window of the previous run (Single Window) closes only after the
    // new one loaded (a failed load never closes one) and follows the run:
    // the new run's events reach the new window.
    QPointer<CDSFrame> previous = live && m_launchPad.SingleWindow() ? m_previousLive : nullptr;
    m_windows.append(Entry{frame, frame});
    if (live) {
        m_liveWindow = frame;
        m_previousLive = frame;
    }
    RefreshWindowList(frame);
    if (!previous.isNull() && previous != frame)
        RetireRunWindow(previous.data());
    return true;
}

void CDataSetWindowList::RetireRunWindow(CDSFrame* frame) {
    // The control program may have stored the run since the window last looked.
    if (frame->AwaitingStoredRun() && !frame->LookForStoredRun()) {
        QPointer<CDSFrame> waiting(frame);
        connect(
            frame, &CDSFrame::storedRunSettled, this,
            [this, waiting](bool stored) {
                if (stored && waiting)
                    CloseIfNothingUnsaved(waiting.data());
            },
            Qt::SingleShotConnection);
        return;
    }
    CloseIfNothingUnsaved(frame);
}

void CDataSetWindowList::CloseIfNothingUnsaved(CDSFrame* frame) {
    // Checked again when the close comes: the user may have worked in the
    // window since. A window holding work stays, and nothing is asked.
    QPointer<CDSFrame> guard(frame);
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (guard && !guard->HoldsUnsavedWork())
                guard->close();
        },
        Qt::QueuedConnection);
}

CDSFrame* CDataSetWindowList::FindDataSetWindow(const QString& path) {
    Prune();
    const std::string wanted = path.toStdString();
    // Only a window the file holds: a run's window is named after the file
    // the control program stores the run in, and that name may hold another
    // run (or come to) when this one was never stored. A run stored since
    // the window last looked is taken now, when it is this very run.
    for (const auto& e : m_windows)
        if (e.frame->Path() == wanted && (e.frame->HoldsFile() || e.frame->LookForStoredRun()))
            return e.frame;
    return nullptr;
}

void CDataSetWindowList::Raise(CDSFrame* frame) {
    if (frame->isMinimized())
        frame->showNormal();
    frame->show();
    frame->raise();
    frame->activateWindow();
}

void CDataSetWindowList::ShowDataFile(const QString& path) {
    if (CDSFrame* frame = path.isEmpty() ? nullptr : FindDataSetWindow(path))
        Raise(frame);
    else
        OpenDataSetWindow(path, false);
}

void CDataSetWindowList::RemoveDataSetWindow(const QString& path) {
    const std::string gone = path.toStdString();
    m_windows.removeIf([&gone](const Entry& e) { return e.frame.isNull() || e.frame->Path() == gone; });
    RefreshWindowList();
}

CDSFrame* CDataSetWindowList::GetDataSetWindow(int index) {
    Prune();
    return index >= 0 && index < m_windows.size() ? m_windows[index].frame.data() : nullptr;
}

int CDataSetWindowList::Count() {
    Prune();
    return static_cast<int>(m_windows.size());
}

int CDataSetWindowList::CountDataSetViews() {
    Prune();
    int count = 0;
    for (const auto& e : m_windows)
        count += e.frame->CountDataSets();
    return count;
}

void CDataSetWindowList::RefreshWindowList(const QString& path) {
    QComboBox* bar = m_launchPad.WindowsList();
    if (bar == nullptr)
        return;
    Prune();
    const QSignalBlocker block(bar);
    bar->clear();
    for (const auto& e : m_windows)
        bar->addItem(EntryText(*e.frame));
    const QString name = path.isEmpty() ? QString() : QString::fromStdString(FileNameFromPath(path.toStdString()));
    const int index = name.isEmpty() ? 0 : bar->findText(name);
    bar->setCurrentIndex(bar->count() == 0 ? -1 : (index < 0 ? 0 : index));
}

void CDataSetWindowList::RefreshWindowList(const CDSFrame* frame) {
    RefreshWindowList();
    QComboBox* bar = m_launchPad.WindowsList();
    if (bar == nullptr)
        return;
    const QSignalBlocker block(bar);
    for (int i = 0; i < m_windows.size(); ++i)
        if (m_windows[i].frame == frame)
            bar->setCurrentIndex(i);
}

QString CDataSetWindowList::EntryText(const CDSFrame& frame) {
    // A run no file holds is told apart from the file of its name: it is
    // listed as its window is titled.
    if (!frame.RunMark().isEmpty())
        return frame.Title();
    return QString::fromStdString(FileNameFromPath(frame.Path()));
}

void CDataSetWindowList::DestroyWindows() {
    const auto windows = m_windows;
    m_windows.clear();
    m_liveWindow.clear();
    m_previousLive.clear();
    for (const auto& e : windows) {
        if (e.frame.isNull())
            continue;
        // Gone from the list already: its destruction need not be reported.
        disconnect(e.frame, nullptr, this, nullptr);
        // A window closed by the user and not yet deleted goes now as well.
        delete e.frame.data();
    }
}

void CDataSetWindowList::OnLiveEvent(int code) {
    CDSFrame* frame = m_liveWindow.data();
    if (frame == nullptr)
        return;
    switch (code) {
    case LiveHeaderReady:
        frame->OnLiveHeader(LiveClientInfo());
        break;
    case LiveStoreComplete:
        frame->OnLiveComplete();
        break;
    case LiveSessionClosed:
        // The run was stored under the name the control program chose then.
        frame->NameStoredRun(LiveFileLeafName(LiveClientInfo().FileName()));
        [[fallthrough]];
    case LiveLinkLost:
        // The window's run is over: nothing later reaches it as live.
        m_liveWindow.clear();
        frame->EndLive(code == LiveSessionClosed);
        // Its entry in the windows bar says whether a file holds the run now.
        if (!frame->HoldsFile())
            RefreshWindowList(frame);
        break;
    default:
        break;
    }
}

bool CDataSetWindowList::QueryCloseAll() {
    Prune();
    const auto windows = m_windows;
    for (const auto& e : windows) {
        CDSFrame* frame = e.frame.data();
        // A run still going on is the control program's to store.
        if (frame == nullptr || frame->IsLive() || !frame->HoldsUnsavedWork())
            continue;
        Raise(frame);
        if (!frame->QueryClose())
            return false;
    }
    return true;
}

void CDataSetWindowList::CloseAllCommand() {
    if (QueryCloseAll())
        CloseAllDataSetWindows();
}

void CDataSetWindowList::CloseAllDataSetWindows() {
    DestroyWindows();
    RefreshWindowList();
}
