/*
 * Builds the launch pad window and ties together the folder tree, the data-set windows reached
 * through the m_windows callbacks, and the client that follows a live run. Live events start on
 * the client thread, are queued to the GUI thread by LiveNotifyCallback and end in OnLiveNotify,
 * which keeps m_liveWindow, the timer and the status text in step. FollowLink and GoOnline start
 * the client, StopLiveClient ends it. Closing asks its questions first, then sets m_closing before
 * anything is taken down, so that live events still in the queue are dropped.
 */
#include "viewer/launchpad/MainFrame.h"

#include "viewer/launchpad/ExportDlg.h"
#include "viewer/launchpad/ExportFormats.h"
#include "viewer/launchpad/LaunchPadPaths.h"
#include "viewer/launchpad/LaunchPadText.h"
#include "viewer/launchpad/ServerDlg.h"

#include "livelink/RunPanesFile.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/qt/GuiPresenter.h"
#include "support/qt/Help.h"
#include "support/qt/ScreenFit.h"
#include "support/qt/Settings.h"
#include "support/qt/UserFolders.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/WindowPlacement.h"
#include "viewer/dataset/qt/DecomposeDlg.h"
#include "viewer/dataset/qt/TempRampDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

// The context is the address of a QPointer to the frame, not of the frame itself, so that QPointer
// has to exist for as long as the callback is registered.
void LiveNotifyCallback(uintptr_t context, uintptr_t code, uintptr_t value) {
    auto* target = reinterpret_cast<const QPointer<CMainFrame>*>(context);
    if (!target) {
        return;
    }
    // Runs on the client thread: only a queued call, checked again on the
    // GUI thread.
    QPointer<CMainFrame> frame = *target;
    // The application object is the receiver, so queueing the call does not touch the frame on
    // this thread. The lambda reaches the frame through its own QPointer copy, which is null by
    // then if the frame has been destroyed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [frame, code, value] {
            if (frame) {
                frame->OnLiveNotify(static_cast<int>(code), value);
            }
        },
        Qt::QueuedConnection);
}

namespace {

// Registering and unregistering both go through here so that they pass the same context value.
uintptr_t ContextOf(const QPointer<CMainFrame>& guard) {
    return reinterpret_cast<uintptr_t>(&guard);
}

} // namespace

// The order of construction counts: BuildMenus connects to the tree and sets help texts on the
// widgets, so the form, the edit view and both bar fields must exist before it runs.
CMainFrame::CMainFrame(const QString& workingDirectory, int livePort, QWidget* parent)
    : QMainWindow(parent), m_workingDirectory(workingDirectory), m_livePort(livePort) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setGeometry(100, 100, 270, 727);

    // The windows bar and the working-folder bar, at the top.
    auto* bars = new QWidget(this);
    auto* barsLayout = new QVBoxLayout(bars);
    barsLayout->setContentsMargins(4, 4, 4, 4);
    auto* windowsRow = new QHBoxLayout();
    windowsRow->addWidget(new QLabel(QStringLiteral("Windows:"), bars));
    m_windowsList = new QComboBox(bars);
    m_windowsList->setObjectName(QStringLiteral("windowsList"));
    windowsRow->addWidget(m_windowsList, 1);
    barsLayout->addLayout(windowsRow);
    m_directoryEdit = new QLineEdit(bars);
    m_directoryEdit->setObjectName(QStringLiteral("workingDirectory"));
    m_directoryEdit->setReadOnly(true);
    barsLayout->addWidget(m_directoryEdit);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_form = new CQMFormView(m_splitter);
    m_form->setObjectName(QStringLiteral("formView"));
    // A callable rather than a value: m_allowCary is read from the settings further down and can
    // be toggled later, and the form sees the current state whenever it asks.
    m_form->SetAllowCaryFiles([this] { return m_allowCary; });
    m_form->SetRootFolder(m_workingDirectory);
    // The choice comes from the form, so it is just recorded and shown here; SetWorkingDirectory,
    // which starts from this frame, also has to move the tree's root.
    connect(m_form, &CQMFormView::workingDirectoryChosen, this, [this](const QString& path) {
        m_workingDirectory = path;
        ShowWorkingDirectory(path);
    });
    connect(m_form, &CQMFormView::setWorkingDirectoryRequested, this, &CMainFrame::SetWorkingDirectory);
    CQMFormView::StoreCommands storeCommands;
    // The dialog is modal and lives on the stack, so the store reference has to last no longer
    // than this call. The working folder is read when the command runs, not when it is set up.
    storeCommands.exportData = [this](DataStore& store, const QString& path) {
        CExportDlg dialog(this, &store, launchpad::ExportExclusions(store), path, m_workingDirectory);
        dialog.exec();
    };
    storeCommands.decompose = [this](DataStore& store, const QString& folder, const QString& name) {
        RunDecomposeCommand(this, store, folder, name, m_form->GetSelectedPath());
    };
    storeCommands.temperatureRamp = [this](DataStore& store, const QString& folder, const QString& base) {
        CTempDataOptionsDlg dialog(&store, this);
        dialog.SetSourcePath(m_form->GetSelectedPath());
        dialog.SetFolder(folder);
        dialog.SetBaseName(QString::fromStdString(launchpad::FileNameFromPath(base.toStdString())));
        dialog.exec();
    };
    m_form->SetStoreCommands(std::move(storeCommands));
    connect(m_form, &CQMFormView::openRequested, this, [this] {
        for (const QString& path : m_form->Tree()->GetSelectedFilePaths()) {
            OnOpenWindow(path);
        }
    });
    m_edit = new CQMEditView(m_splitter);
    m_edit->setObjectName(QStringLiteral("editView"));
    m_edit->setReadOnly(true);
    // Once the tree has settled its selection.
    connect(m_form, &CQMFormView::selectionChanged, this, &CMainFrame::UpdateInfoPane,
            Qt::QueuedConnection);
    m_splitter->addWidget(m_form);
    m_splitter->addWidget(m_edit);
    const int height = 727;
    // Three fifths for the tree and the rest for the pane, taken as a difference so that rounding
    // loses no pixel: 727 gives 436 and 291.
    m_splitter->setSizes({height * 3 / 5, height - height * 3 / 5});

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bars);
    layout->addWidget(m_splitter, 1);
    setCentralWidget(central);
    BuildMenus();
    statusBar();
    // As wide as its menu bar asks: a narrower frame hides its last menus
    // behind the bar's extension button. The screen fitter keeps the frame
    // within the available area when it is shown.
    resize(std::max(this->width(), menuBar()->sizeHint().width()), this->height());

    // The 500 ms tick passes new live data on to the data-set windows while
    // a run is followed (SetFollowingRun).
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The tick function is optional; without one the timer may run and do nothing.
        if (m_tick) {
            m_tick();
        }
    });

    // Both preferences are on until the user has stored a 0. The toggles below write them back
    // under the same keys as 0 or 1.
    const std::unique_ptr<QSettings> profile = support::qt::UserSettings();
    m_singleWindow = profile->value(QStringLiteral("Preferences/SingleWindow"), 1).toInt() != 0;
    m_allowCary = profile->value(QStringLiteral("Preferences/AllowCaryFiles"), 1).toInt() != 0;

    // Held on the heap, so the address of its QPointer, which is the callback's context, stays the
    // same until the frame's members are destroyed.
    m_notifyTarget = std::make_unique<NotifyTarget>();
    m_notifyTarget->frame = this;
    RegisterLiveCallback(&LiveNotifyCallback, ContextOf(m_notifyTarget->frame));
    // The events reach the windows later, on this thread: each run's are
    // read before the client writes the next run's name and store.
    LiveClientInfo().SetTakesRunsInTurn(true);
    // GoOnline sets the port again from m_livePort, which is the value that counts when a client
    // starts.
    m_liveOptions.port = livePort;

    ShowWorkingDirectory(m_workingDirectory);
    SetStatusText(QString::fromLatin1(kOffline));
}

// Covers a frame that is destroyed without having been closed. The client is stopped and the
// callback removed in the body because m_notifyTarget, which the context points into, is destroyed
// right after it.
CMainFrame::~CMainFrame() {
    StopLiveClient();
    UnregisterLiveCallback(&LiveNotifyCallback, ContextOf(m_notifyTarget->frame));
    LiveClientInfo().SetTakesRunsInTurn(false);
}

QList<support::qt::HelpPageRule> CMainFrame::HelpRules() {
    // The dialogs before the data-set window that owns them.
    return {{QStringLiteral("CExportDlg"), QStringLiteral("exporting.html#launch-pad")},
            {QStringLiteral("CMultiFitDlg"), QStringLiteral("processing.html#fitting")},
            {QStringLiteral("CSGSettingDlg"), QStringLiteral("processing.html#smoothing")},
            {QStringLiteral("CConvertDlg"), QStringLiteral("processing.html#units")},
            {QStringLiteral("CSimpleMathDlg"), QStringLiteral("processing.html#math")},
            {QStringLiteral("CSaveRangeDlg"), QStringLiteral("processing.html#launch-pad")},
            {QStringLiteral("CTempDataOptionsDlg"), QStringLiteral("processing.html#launch-pad")},
            {QStringLiteral("CSetRangesDlg"), QStringLiteral("dataset-window.html#zoom")},
            {QStringLiteral("CSelectDlg"), QStringLiteral("dataset-window.html#selecting")},
            {QStringLiteral("CTraceSelectDlg"), QStringLiteral("dataset-window.html#selecting")},
            {QStringLiteral("CTraceSelectRange"), QStringLiteral("dataset-window.html#selecting")},
            {QStringLiteral("CTextLinesDlg"), QStringLiteral("dataset-window.html#reading")},
            {QStringLiteral("CWindowDlg"), QStringLiteral("dataset-window.html#windows")},
            {QStringLiteral("CServerDlg"), QStringLiteral("running.html#following")},
            {QStringLiteral("CAboutDlg"), QStringLiteral("index.html#about")},
            {QStringLiteral("CDSFrame"), QString::fromLatin1(kDataSetHelpPage)}};
}

void CMainFrame::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    // Open: the files selected in the folder tree, each in its window.
    m_openAction = file->addAction(QStringLiteral("&Open..."), m_form, &CQMFormView::Open);
    m_openAction->setObjectName(QStringLiteral("openSelectedFile"));
    m_openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_openAction->setWhatsThis(
        QStringLiteral("Opens the data files selected in the folder tree, each in a data-set window."));
    // Offered while the tree's selection holds a file: a folder gives it
    // nothing to open.
    const auto offerOpen = [this] { m_openAction->setEnabled(m_form->Tree()->IsAnyFileSelected()); };
    connect(m_form->Tree(), &QTreeWidget::itemSelectionChanged, this, offerOpen);
    connect(m_form, &CQMFormView::selectionChanged, this, offerOpen);
    connect(file, &QMenu::aboutToShow, this, offerOpen);
    offerOpen();
    file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    QAction* onTop = view->addAction(QStringLiteral("&Always On Top"), this,
                                     &CMainFrame::ToggleAlwaysOnTop);
    onTop->setCheckable(true);
    QMenu* prefs = menuBar()->addMenu(QStringLiteral("&Preferences"));
    QAction* single = prefs->addAction(QStringLiteral("Single Window"), this,
                                       &CMainFrame::ToggleSingleWindow);
    single->setCheckable(true);
    prefs->addAction(QStringLiteral("Go On-line..."), this, &CMainFrame::OnGoOnlineCommand);
    QAction* cary = prefs->addAction(QStringLiteral("Allow Cary Files"), this,
                                     &CMainFrame::ToggleAllowCaryFiles);
    cary->setCheckable(true);
    // The members hold the truth and the check marks are copied from them whenever the menu opens.
    // setChecked emits toggled but not triggered, so this does not run the toggle slots again.
    connect(prefs, &QMenu::aboutToShow, this, [this, single, cary] {
        single->setChecked(m_singleWindow);
        cary->setChecked(m_allowCary);
    });
    connect(view, &QMenu::aboutToShow, this, [this, onTop] { onTop->setChecked(m_alwaysOnTop); });
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    help->addAction(QStringLiteral("&About Qel-Data Viewer..."), this,
                    &CMainFrame::aboutRequested);
    // F1 opens the manual's page of the window in front (HelpRules), else
    // the launch pad's own.
    m_help = support::qt::AddHelpCommands(this, help, HelpRules(), QString::fromLatin1(kLaunchPadHelpPage));
    AddWhatsThisTexts();

    QToolBar* tools = addToolBar(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("toolBar"));
    tools->setMovable(false);
    tools->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Set Working Directory"),
                     this, &CMainFrame::SetWorkingDirectory);
    tools->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back to Working Directory"),
                     this, &CMainFrame::BackToWorkingDirectory);
    tools->addAction(style()->standardIcon(QStyle::SP_FileDialogToParent),
                     QStringLiteral("Move Root Directory Up One Level"), m_form, &CQMFormView::MoveRootUp);
    tools->addAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("New Folder"), m_form,
                     &CQMFormView::NewFolder);
    tools->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QStringLiteral("Browse for Folders"), m_form,
                     &CQMFormView::BrowseForFolders);
    tools->addSeparator();
    tools->addAction(style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Refresh"), m_form,
                     &CQMFormView::Refresh);
    tools->addSeparator();
    m_help.whatsThis->setIcon(style()->standardIcon(QStyle::SP_TitleBarContextHelpButton));
    tools->addAction(m_help.whatsThis);

    // Between View and Preferences, as on the program's other windows the
    // Help menu comes last.
    auto* directory = new QMenu(QStringLiteral("&Directory"), menuBar());
    menuBar()->insertMenu(prefs->menuAction(), directory);
    directory->setObjectName(QStringLiteral("directoryMenu"));
    directory->addAction(QStringLiteral("Move Root Directory Up"), m_form, &CQMFormView::MoveRootUp);
    directory->addAction(QStringLiteral("&New Folder"), m_form, &CQMFormView::NewFolder);
    directory->addAction(QStringLiteral("Browse for Folders..."), m_form, &CQMFormView::BrowseForFolders);
    directory->addAction(QStringLiteral("Set Working Directory"), this, &CMainFrame::SetWorkingDirectory);
    directory->addAction(QStringLiteral("Back to Working Directory"), this, &CMainFrame::BackToWorkingDirectory);
    // File holds Open and Exit at this point, so the last action is Exit. The three insertions
    // each go in front of it, which gives Open, Delete, Rename, a separator and Exit.
    QAction* exitAction = file->actions().constLast();
    QAction* remove = new QAction(QStringLiteral("&Delete"), file);
    connect(remove, &QAction::triggered, m_form, &CQMFormView::Delete);
    QAction* rename = new QAction(QStringLiteral("&Rename"), file);
    rename->setObjectName(QStringLiteral("renameSelectedFile"));
    // F2, as in desktop file views: the one file selected in the tree.
    rename->setShortcut(QKeySequence(Qt::Key_F2));
    connect(rename, &QAction::triggered, m_form, &CQMFormView::StartRename);
    file->insertAction(exitAction, remove);
    file->insertAction(exitAction, rename);
    file->insertSeparator(exitAction);
    // Kept current through the same signals as Open, and for the same reason: F2 has to be refused
    // or accepted without the menu having been opened.
    const auto offerRename = [this, rename] { rename->setEnabled(m_form->CanRename()); };
    connect(m_form->Tree(), &QTreeWidget::itemSelectionChanged, this, offerRename);
    connect(m_form, &CQMFormView::selectionChanged, this, offerRename);
    connect(file, &QMenu::aboutToShow, this, offerRename);
    offerRename();
}

void CMainFrame::AddWhatsThisTexts() {
    m_windowsList->setWhatsThis(QStringLiteral(
        "The data-set windows that are open. Choose one to bring it to the front."));
    m_directoryEdit->setWhatsThis(QStringLiteral(
        "The working directory: the folder the tree starts from (Documents/My Data at first). "
        "Directory > Set Working Directory and Browse for Folders... change it. A run's live "
        "window holds the file the control program stores in its data folder, wherever the tree "
        "stands."));
    m_form->setWhatsThis(QStringLiteral(
        "The folder tree. Double-click a data file (or select it and press Ctrl+O) to open it in a "
        "data-set window; right-click for export, rename and delete."));
    m_edit->setWhatsThis(QStringLiteral(
        "The information pane: what the selected data file holds (dimensions, signals, remarks)."));
}

// Anything but a single selected entry gives a text made from the count, so no file is read for
// it. The connection to selectionChanged is queued, so this runs after the handler that changed
// the selection.
void CMainFrame::UpdateInfoPane() {
    if (m_form == nullptr || m_edit == nullptr) {
        return;
    }
    std::string text;
    const int selected = m_form->Tree()->GetSelectedCount();
    if (selected != 1) {
        text = InfoPaneCountText(selected);
    } else {
        // The file's head tells whether it is a data store at all; only one
        // is read further, and a native one only as far as its header.
        const std::optional<std::string> description =
            InfoPaneFileText(m_form->GetSelectedPath().toLocal8Bit().toStdString(), m_allowCary);
        if (!description) {
            return; // no file (a folder): the pane keeps its text
        }
        text = *description;
    }
    // The path went out in the local 8-bit encoding and the description is decoded the same way.
    // The explicit length keeps the text whole even if it holds a null character.
    QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_edit->setPlainText(shown);
}

// Takes the folder from the tree's selection; a selected file or an empty selection is refused
// with a message and changes nothing. The path is copied before SetRootFolder moves the tree it
// came from.
void CMainFrame::SetWorkingDirectory() {
    const QString selected = m_form->GetSelectedPath();
    if (m_form->IsFileSelected() || selected.isEmpty()) {
        AppMessageBox(MB_ICONINFORMATION, "Please select a directory\n");
        return;
    }
    m_workingDirectory = selected;
    ShowWorkingDirectory(m_workingDirectory);
    m_form->SetRootFolder(m_workingDirectory);
    m_form->SelectPath(m_workingDirectory);
}

// Moves the tree back to the stored folder without changing m_workingDirectory, which may differ
// from the present root after the user has moved it up.
void CMainFrame::BackToWorkingDirectory() {
    if (m_workingDirectory.isEmpty()) {
        return;
    }
    m_form->SetRootFolder(m_workingDirectory);
    m_form->SelectPath(m_workingDirectory);
}

void CMainFrame::SetStatusText(const QString& text) {
    // The text is cut to 255 characters and kept, as NoteEndedClient compares it with kOffline to
    // learn what the status line says.
    m_statusText = text.left(255);
    // A label of the status bar, not a message: the tips of menus and
    // buttons shown over it leave it as it was when they go.
    if (m_statusLabel == nullptr) {
        m_statusLabel = new QLabel(statusBar());
        m_statusLabel->setObjectName(QStringLiteral("statusLine"));
        statusBar()->addWidget(m_statusLabel, 1);
    }
    m_statusLabel->setText(m_statusText);
}

void CMainFrame::ShowWorkingDirectory(const QString& path) {
    m_directoryEdit->setText(
        QString::fromStdString(AbbreviatedWorkingDirectory(path.toStdString())));
}

QString CMainFrame::ShownWorkingDirectory() const { return m_directoryEdit->text(); }

// Starts the client unless one is running, in which case it returns true without looking at the
// host. A host passed in wins over the one in m_liveOptions, and the local address stands in when
// both are empty. The options are a copy, so neither choice is stored.
bool CMainFrame::GoOnline(const QString& host) {
    if (m_live.IsRunning()) {
        return true;
    }
    LiveClientThread::Options options = m_liveOptions;
    if (!host.isEmpty()) {
        options.host = host.toStdString();
    } else if (options.host.empty()) {
        options.host = CServerDlg::kLocalAddress;
    }
    options.port = m_livePort;
    if (!m_live.Start(options)) {
        return false;
    }
    SetStatusText(QString::fromLatin1(kOnline));
    // The question whether to reconnect is answered.
    support::qt::CloseBoxesNamed(QString::fromLatin1(kLinkLostBoxName));
    return true;
}

// Switches to the given link and returns whether a client is running on it. Asking for the link
// already in use leaves its client and its live window alone, so the call can be repeated.
bool CMainFrame::FollowLink(const LiveClientThread::Options& link) {
    if (m_closing) {
        return false;
    }
    // The port is compared with m_livePort rather than with m_liveOptions.port because that is the
    // one GoOnline starts the client with.
    const bool same = link.linkFolder == m_liveOptions.linkFolder && link.tcp == m_liveOptions.tcp &&
                      link.host == m_liveOptions.host && link.port == m_livePort;
    if (same && m_live.IsRunning()) {
        return true;
    }
    // The old client has to end before GoOnline is called below, which returns true at once while
    // one is running and would leave the new link unused.
    StopLiveClient();
    if (m_liveWindow) {
        // Its run will not go on: the program it came from has gone.
        SetFollowingRun(false);
        if (m_windows.liveEvent) {
            m_windows.liveEvent(LiveLinkLost);
        }
    }
    m_liveOptions = link;
    m_livePort = link.port;
    // The reconnect question in OnLiveNotify goes back to m_address, so it has to name the new
    // link's host from here on.
    m_address = QString::fromStdString(link.host);
    if (!GoOnline()) {
        SetStatusText(QString::fromLatin1(kOffline));
        return false;
    }
    return true;
}

// Called right after the status was set to off-line. The report of an ended client is queued, so
// FollowLink may have started the next client before it is handled; the off-line text would then
// be wrong and is put back to on-line.
void CMainFrame::NoteEndedClient() {
    // A client reports its end once it has ended: one that runs now is a
    // newer one.
    if (!m_closing && m_live.IsRunning() && m_statusText == QLatin1String(kOffline)) {
        SetStatusText(QString::fromLatin1(kOnline));
    }
}

// Keeps the flag and the timer together, so callers should not set m_liveWindow by themselves.
// While closing, the timer is stopped even if following is true.
void CMainFrame::SetFollowingRun(bool following) {
    m_liveWindow = following;
    if (following && !m_closing) {
        // Starting a running QTimer again would restart its interval and put off the next tick.
        if (!m_timer.isActive()) {
            m_timer.start();
        }
    } else {
        m_timer.stop();
    }
}

void CMainFrame::OnGoOnlineCommand() {
    std::optional<QString> address;
    // A dialog function, when set, takes the place of the built-in dialog. An empty optional means
    // that the user cancelled, and nothing changes.
    if (m_serverDialog) {
        address = m_serverDialog();
    } else {
        CServerDlg dialog(m_regulated, this);
        if (dialog.exec() == QDialog::Accepted) {
            address = dialog.GetAddress();
        }
    }
    if (!address) {
        return;
    }
    // Stored even if a client is already running and GoOnline does nothing with it: a later
    // reconnect uses this address.
    m_address = *address;
    GoOnline(m_address);
}

// Runs on the GUI thread, queued from LiveNotifyCallback. An event can therefore be older than the
// present state, which is why the cases check m_liveWindow and call NoteEndedClient. The value
// matters for LiveSessionClosed and is unused by the other cases.
void CMainFrame::OnLiveNotify(int code, uintptr_t value) {
    if (m_closing) {
        return;
    }
    switch (code) {
    case LiveLinkLost: {
        // Off-line at once, before the question: while the box is up a
        // control program started again may hand its link over, and the
        // viewer follows that program's run from then on.
        if (m_liveWindow) {
            // The run is followed no more: the next one opens its window.
            SetFollowingRun(false);
            if (m_windows.liveEvent) {
                m_windows.liveEvent(LiveLinkLost);
            }
        }
        SetStatusText(QString::fromLatin1(kOffline));
        NoteEndedClient();
        // The box names the link the client used: its socket, or the
        // address it was given. It goes by itself once the link is back.
        const std::string socket = m_live.SocketPath();
        // An empty socket path means that the link was made by address. The same test picks the
        // wording below, so that the name and the sentence around it agree.
        const std::string link = socket.empty() ? m_live.Host() : socket;
        int answer = IDNO;
        {
            const support::qt::BoxName name(QString::fromLatin1(kLinkLostBoxName));
            const support::qt::BoxHelpPage help(QStringLiteral("running.html#following"));
            answer = AppMessageBox(
                MB_ICONINFORMATION | MB_YESNOCANCEL | MB_TASKMODAL | MB_SYSTEMMODAL,
                socket.empty()
                    ? "Sorry.\n\nThe %s application lost its link to the Control Panel\n at IP Address "
                      "%s.\n\n Please make sure %s Control Panel is up and running and the IP Address is "
                      "correct,\n and then try to connect again.\n\nTry to reconnect?"
                    : "Sorry.\n\nThe %s application lost its link to the Control Panel\n on the local link "
                      "%s.\n\n Please make sure %s Control Panel is up and running,\n and then try to "
                      "connect again.\n\nTry to reconnect?",
                kTitle, link.c_str(), "Quellmark");
        }
        // The checks are made after the box because it runs its own event loop: meanwhile the
        // frame may have been closed or FollowLink may have started a client. No and Cancel both
        // leave the viewer off-line.
        if (answer == IDYES && !m_closing && !m_live.IsRunning()) {
            // Back to the control program the link was made with.
            QPointer<CMainFrame> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self) {
                        self->GoOnline(self->m_address);
                    }
                },
                Qt::QueuedConnection);
        }
        break;
    }
    case LiveServerClosed:
        // The control program closed: off-line, quietly. A window still
        // following a run ends as its run does.
        if (m_liveWindow) {
            SetFollowingRun(false);
            if (m_windows.liveEvent) {
                m_windows.liveEvent(LiveLinkLost);
            }
        }
        SetStatusText(QString::fromLatin1(kOffline));
        NoteEndedClient();
        break;
    case LiveFileName: {
        // One run is followed at a time; a name that comes while a window is live is ignored.
        if (m_liveWindow) {
            break;
        }
        const std::string leaf = LiveFileLeafName(LiveClientInfo().FileName());
        if (leaf.empty()) {
            support::DiagnosticLine() << "Qel-Data: the control program named no usable file for "
                                         "its run; no live window is opened";
            break;
        }
        // Set before the open callback is called and also when there is none; in that case the
        // pane gets a line, and the run still counts as followed until it ends.
        SetFollowingRun(true);
        // The control program stores the run in the data folder: the window
        // is named after that file, never after one in the folder browsed.
        const QString path = QDir::cleanPath(DataFolder() + QLatin1Char('/') + QString::fromStdString(leaf));
        if (m_windows.open) {
            m_windows.open(path, true);
        } else {
            m_edit->appendPlainText(QStringLiteral("Live: ") + path);
        }
        break;
    }
    case LiveSessionClosed:
        if (m_liveWindow) {
            SetFollowingRun(false);
            if (m_windows.liveEvent) {
                m_windows.liveEvent(LiveSessionClosed);
            }
        }
        // The run's window has its name and data: the client may go on to
        // the next run.
        LiveClientInfo().TakenSessionClosed(value);
        break;
    case LiveHeaderReady:
    case LiveStoreComplete:
        if (m_liveWindow && m_windows.liveEvent) {
            m_windows.liveEvent(code);
        }
        break;
    default:
        break;
    }
}

// Reads the file anew on each call, so the area is as current as the file. Without a link folder,
// or when no area can be read, the result is empty and PlaceClearOf leaves the window where it is.
std::optional<QRect> CMainFrame::RunPanesArea() const {
    const std::string& folder = m_liveOptions.linkFolder;
    if (folder.empty()) {
        return std::nullopt;
    }
    const auto area = livelink::ReadRunPanes(livelink::RunPanesPath(folder));
    if (!area) {
        return std::nullopt;
    }
    return QRect(area->left, area->top, area->width, area->height);
}

void CMainFrame::PlaceClearOf(const std::optional<QRect>& area) {
    if (!area || area->isEmpty()) {
        return;
    }
    const auto toRect = [](const QRect& r) { return WindowRect{r.x(), r.y(), r.width(), r.height()}; };
    // The placement works on the outer rectangle, title bar and borders included, while
    // setGeometry takes the inner one. The margins are therefore taken off at the end: an outer
    // 300 x 800 at 0,0 with margins of 1 and a top of 30 becomes 298 x 769 at 1,30.
    const QMargins frame = support::qt::WindowFrameMargins(this);
    const QRect outer = support::qt::WindowFrameRect(this);
    WindowPlacementRequest request;
    request.room = toRect(support::qt::AvailableArea(this));
    request.startLeft = outer.left();
    request.startTop = outer.top();
    request.width = outer.width();
    request.height = outer.height();
    request.keepClear = toRect(*area);
    const WindowRect placed = PlaceDataSetWindow(request);
    setGeometry(QRect(placed.left, placed.top, placed.width, placed.height).marginsRemoved(frame));
}

QString CMainFrame::DataFolder() const { return m_dataFolder ? m_dataFolder() : support::qt::SharedDataFolder(); }

void CMainFrame::ShowFileInTree(const QString& path) {
    if (m_form != nullptr && !path.isEmpty()) {
        m_form->Tree()->ShowChangesAt(path);
    }
}

// Handles files the user opens. The false passed to the open callback sets them apart from a live
// run's window, for which OnLiveNotify passes true.
void CMainFrame::OnOpenWindow(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    ShowFileInTree(path);
    if (m_windows.open) {
        m_windows.open(path, false);
    } else {
        m_edit->appendPlainText(QStringLiteral("Open: ") + path);
    }
}

// Written to the settings at once, so the choice does not depend on how the program ends. The
// menu's check mark follows the next time the menu opens.
void CMainFrame::ToggleSingleWindow() {
    m_singleWindow = !m_singleWindow;
    support::qt::UserSettings()->setValue(QStringLiteral("Preferences/SingleWindow"),
                                          m_singleWindow ? 1 : 0);
}

void CMainFrame::ToggleAllowCaryFiles() {
    m_allowCary = !m_allowCary;
    support::qt::UserSettings()->setValue(QStringLiteral("Preferences/AllowCaryFiles"),
                                          m_allowCary ? 1 : 0);
}

void CMainFrame::ToggleAlwaysOnTop() {
    m_alwaysOnTop = !m_alwaysOnTop;
    // Read before the flag changes, because setWindowFlag hides a visible window. Without the
    // show() below the launch pad would vanish; one that was hidden stays hidden.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, m_alwaysOnTop);
    if (visible) {
        show();
    }
}

// Blocks the calling thread until the client has ended or kStopWait has passed. A timeout is noted
// in the diagnostics and the caller carries on, so a return from here does not prove that the
// thread is gone.
void CMainFrame::StopLiveClient() {
    if (!m_live.IsRunning()) {
        return;
    }
    m_live.RequestStop();
    if (!m_live.WaitStopped(kStopWait)) {
        support::DiagnosticLine() << "Qel-Data: the live client did not end within "
                                  << kStopWait.count() << " ms";
    }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Without a count function the number of windows is taken as zero, which selects the plain
    // exit question and skips the one about unsaved processing.
    const int open = m_windows.count ? m_windows.count() : 0;
    // The frame is disabled while the question is up and enabled again before the answer is looked
    // at, so a cancelled close leaves it usable.
    setEnabled(false);
    const int answer =
        open > 0 ? AppMessageBox(MB_ICONINFORMATION | MB_OKCANCEL,
                                 "Are you sure?\nAll the graph windows will be closed if the "
                                 "launch pad is closed.\n")
                 : AppMessageBox(MB_ICONINFORMATION | MB_OKCANCEL,
                                 "Are you sure you want to exit the Qel-Data Viewer application?\n\n");
    setEnabled(true);
    if (answer != IDOK) {
        event->ignore();
        return;
    }
    // Processing not saved in a window is asked about as that window's own
    // close asks; an answer that keeps a window keeps them all, and the
    // launch pad.
    if (open > 0 && m_windows.queryCloseAll && !m_windows.queryCloseAll()) {
        event->ignore();
        return;
    }
    // Both questions are answered, and from here the close goes through. The flag comes first:
    // OnLiveNotify and FollowLink return early once it is set, so no event can open a live window
    // or start a client during the steps below.
    m_closing = true;
    StopLiveClient();
    SetFollowingRun(false);
    // The callback is removed before the data-set windows close.
    UnregisterLiveCallback(&LiveNotifyCallback, ContextOf(m_notifyTarget->frame));
    if (m_windows.closeAll) {
        m_windows.closeAll();
    }
    m_timer.stop();
    // Sent once the windows have been told to close, and carries the working folder as it stands
    // at the end of the session.
    emit closed(m_workingDirectory);
    event->accept();
}
