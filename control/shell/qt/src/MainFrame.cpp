/*
 * Builds the main window around its view: the commands, menus, idle timers and status bar, and the
 * steps by which the program ends. Actions call into the document or the view; preferences pass
 * through the frame, which keeps the current record, to the view. The timers run on the demand
 * reported by AppServices and post their ticks to the view. Ending goes through closeEvent, which
 * may ask, stop a run and be entered a second time before EndProgram is reached; EndWithoutAsking
 * takes the same way without the questions.
 */
#include "shell/qt/MainFrame.h"

#include "shell/DocumentData.h"
#include "shell/PrivateMessages.h"
#include "shell/RunControl.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PreferencesSheet.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"

#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/qt/AboutDlg.h"
#include "support/qt/FileDialog.h"
#include "support/qt/Help.h"
#include "support/qt/ProgramEnd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

namespace {

// The manual's section on leaving the program: F1 in the questions asked
// before the program ends.
constexpr char kLeavingHelpPage[] = "control-window.html#leaving";
// Said below the text of the device window's sequence under way.
constexpr char kCutDeviceWorkText[] =
    "The device window's sequence has not finished. Exiting now cuts it short; run it again "
    "after the next start.\n\nExit anyway?";

constexpr char kUnstoredRunFormat[] =
    "The run %s was measured, but it is stored nowhere: neither its data file nor a copy of it "
    "could be written.\nExiting now loses it.\n\n"
    "Yes: save it elsewhere (Save As...) and exit.\nNo: exit without it.\nCancel: do not exit.\n";
constexpr char kUnstoredNotSavedFormat[] =
    "Error! The run could not be saved as\n%s\n(%s)\nThe program does not exit; choose "
    "another place for the run.\n";

// Asks about every run that is on no disk before the program ends: each is
// saved where the user says, or let go on the user's word. False when the
// program must not end (Cancel, a Save As cancelled or failed).
bool KeepUnstoredRuns(RunControl& run) {
    const support::qt::BoxHelpPage help(QString::fromLatin1(kLeavingHelpPage));
    // i counts the runs the user let go with No, which stay in the list. After a save i does not
    // move, since the loop relies on the saved run leaving the list: with A, B and C, No to A
    // gives i = 1, and once B is saved C stands at 1. Advancing there would skip C.
    size_t i = 0;
    while (i < run.UnstoredRuns().size()) {
        AppServices* app = AppServices::Instance();
        // Busy for as long as the box is open, which locks the view's controls through the
        // function the frame's constructor installs; each BeginBusy needs its EndBusy.
        if (app)
            app->BeginBusy();
        const int answer = AppMessageBox(MB_YESNOCANCEL | MB_ICONEXCLAMATION, kUnstoredRunFormat,
                                         run.UnstoredRuns()[i].fileName.c_str());
        if (app)
            app->EndBusy();
        if (answer == IDNO) {
            ++i;
            continue;
        }
        if (answer != IDYES)
            return false;
        CFileDialogEx dialog(false, QStringLiteral("dsx"),
                             QString::fromStdString(run.UnstoredRuns()[i].fileName),
                             OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                             QString::fromLatin1(kSaveFilter));
        dialog.SetHelpPage(QStringLiteral("running.html#stored"));
        // Runs saved earlier in this loop stay saved when a later one is cancelled; only the
        // program's end is called off.
        if (dialog.DoModal() != IDOK)
            return false;
        const std::string path = dialog.GetPathName().toStdString();
        const std::string why = run.SaveUnstoredRunAs(i, path);
        if (!why.empty()) {
            AppMessageBox(MB_ICONHAND, kUnstoredNotSavedFormat, path.c_str(), why.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

// One switch for the whole process, true until someone stores false. closeEvent reads it for the
// usual exit question alone; the questions about device work and unstored runs do not depend on
// it.
std::atomic<bool>& ConfirmExit() {
    static std::atomic<bool> confirm{true};
    return confirm;
}

// The view comes first, since the actions, timers and idle commands below connect to it. The frame
// can be built without AppServices, but then no controls lock is installed and the timers stay
// stopped.
CMainFrame::CMainFrame(QWidget* parent) : MessageWindow<QMainWindow>(parent) {
    setObjectName(QStringLiteral("MainFrame"));
    m_view = new CZirvanXPView(this);
    setCentralWidget(m_view);

    m_toolBar = addToolBar(QStringLiteral("Standard"));
    m_toolBar->setObjectName(QStringLiteral("StandardToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QStyle* style = this->style();
    // The document's commands, enabled once the frame has the document.
    m_open = new QAction(style->standardIcon(QStyle::SP_DialogOpenButton),
                         QStringLiteral("Open..."), this);
    m_open->setObjectName(QStringLiteral("OpenAction"));
    m_open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    m_openExamples = new QAction(QStringLiteral("Open Examples..."), this);
    m_openExamples->setObjectName(QStringLiteral("OpenExamplesAction"));
    m_save = new QAction(style->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"),
                         this);
    m_save->setObjectName(QStringLiteral("SaveAction"));
    m_save->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    m_saveAs = new QAction(QStringLiteral("Save As..."), this);
    m_saveAs->setObjectName(QStringLiteral("SaveAsAction"));
    m_saveTemplate = new QAction(QStringLiteral("Save Template As..."), this);
    m_saveTemplate->setObjectName(QStringLiteral("SaveTemplateAction"));
    for (QAction* action : {m_open, m_openExamples, m_save, m_saveAs, m_saveTemplate})
        action->setEnabled(false);
    connect(m_open, &QAction::triggered, this, [this] {
        if (m_document)
            m_document->OnFileOpen();
    });
    connect(m_openExamples, &QAction::triggered, this, [this] {
        if (m_document)
            m_document->OnFileOpenExamples();
    });
    // "Save" and "Save As..." are one command of the document.
    for (QAction* action : {m_save, m_saveAs}) {
        connect(action, &QAction::triggered, this, [this] {
            if (m_document)
                m_document->OnFileSave();
        });
    }
    connect(m_saveTemplate, &QAction::triggered, this, [this] {
        if (m_document)
            m_document->OnSaveTemplate();
    });

    // The view's commands.
    m_remarks = new QAction(QStringLiteral("Remarks..."), this);
    m_remarks->setObjectName(QStringLiteral("RemarksAction"));
    // With the view as context the connection ends when the view is deleted, so a late trigger
    // cannot reach a deleted view; the view's other commands below do the same.
    connect(m_remarks, &QAction::triggered, m_view, [this] { m_view->OnRemarks(); });
    m_fileNames = new QAction(QStringLiteral("File Names..."), this);
    m_fileNames->setObjectName(QStringLiteral("FileNamesAction"));
    connect(m_fileNames, &QAction::triggered, m_view, [this] { m_view->OnFileNames(); });
    m_changeShu = new QAction(QStringLiteral("Change Sample Handling Unit (SHU)..."), this);
    m_changeShu->setObjectName(QStringLiteral("ChangeShuAction"));
    connect(m_changeShu, &QAction::triggered, m_view, [this] { m_view->OnChangeShu(); });
    m_accessControl = new QAction(QStringLiteral("Access Control..."), this);
    m_accessControl->setObjectName(QStringLiteral("AccessControlAction"));
    connect(m_accessControl, &QAction::triggered, m_view, [this] { m_view->OnAccessControl(); });
    m_viewer = new QAction(style->standardIcon(QStyle::SP_FileDialogContentsView),
                           QStringLiteral("Qel-Data Viewer..."), this);
    m_viewer->setObjectName(QStringLiteral("ViewerAction"));
    connect(m_viewer, &QAction::triggered, m_view, [this] { m_view->LaunchViewer(); });

    m_toolBar->addAction(m_open);
    m_toolBar->addAction(m_save);
    m_toolBar->addSeparator();
    m_preferences = m_toolBar->addAction(style->standardIcon(QStyle::SP_FileDialogDetailedView),
                                         QStringLiteral("Preferences..."));
    m_preferences->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    connect(m_preferences, &QAction::triggered, this, [this] { OnPreferences(); });
    m_devices = m_toolBar->addAction(style->standardIcon(QStyle::SP_ComputerIcon),
                                     QStringLiteral("Devices..."));
    m_devices->setObjectName(QStringLiteral("DevicesAction"));
    m_devices->setEnabled(false); // until the device service window is given
    connect(m_devices, &QAction::triggered, this, [this] {
        if (m_deviceWindow)
            m_deviceWindow->Open();
    });
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_viewer);
    m_about = m_toolBar->addAction(style->standardIcon(QStyle::SP_MessageBoxInformation),
                                   QStringLiteral("About..."));
    connect(m_about, &QAction::triggered, this, [this] {
        CAboutDlg dialog(this);
        dialog.exec();
    });
    // The idle actions must exist before BuildMenus puts them into the Idle Updating menu.
    BuildIdleCommands();
    BuildMenus();

    // Busy periods lock the view's controls, which pauses idle updating;
    // the end of the last one unlocks them.
    if (AppServices* app = AppServices::Instance()) {
        // AppServices is handed this function and may call it after the view has gone; the
        // QPointer is then null and the call does nothing.
        QPointer<CZirvanXPView> view(m_view);
        app->SetControlsLock([view](bool locked) {
            if (!view)
                return;
            if (locked)
                view->LockControls();
            else
                view->UnlockControls();
        });
    }

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->showMessage(QStringLiteral("Ready"));
    m_instrument = new QLabel(statusBar());
    statusBar()->addPermanentWidget(m_instrument);

    // The index i links three things: the period, the message id and the list
    // AppServices::NeedsTicks is asked about. They must stay in the same order.
    for (int i = 0; i < 3; ++i) {
        m_timers[i].setInterval(kTimerPeriodsMs[i]);
        const int id = kTimerIds[i];
        connect(&m_timers[i], &QTimer::timeout, this,
                [this, id] { PostPrivateMessage(m_view, WM_IDLE_TIMER, id, 0); });
    }
    // A timer runs while a member of its refresh list needs its ticks: from
    // the moment one joins (or needs them again) until the last one leaves.
    if (AppServices* app = AppServices::Instance())
        m_tickDemand = connect(app, &AppServices::TickDemandChanged, this, [this] { FollowTickDemand(); });
    // The signal reports changes only, so demand that already exists is picked up here.
    FollowTickDemand();
}

// The timers are members and are destroyed before the base class deletes the child view. A pane
// leaving its list at that point would signal a change in demand, and FollowTickDemand would work
// on timers that are gone.
CMainFrame::~CMainFrame() {
    // The panes leave their lists as the view goes, after this frame's part.
    disconnect(m_tickDemand);
}

void CMainFrame::FollowTickDemand() {
    AppServices* app = AppServices::Instance();
    for (int i = 0; i < 3; ++i) {
        const bool needed = !m_timersEnded && app && app->NeedsTicks(i);
        // A timer that runs is left alone: start() would begin its interval anew, and frequent
        // changes in demand could keep pushing the next tick back.
        if (needed && !m_timers[i].isActive())
            m_timers[i].start();
        else if (!needed)
            m_timers[i].stop();
    }
}

bool CMainFrame::IsTimerRunning(int index) const {
    return index >= 0 && index < 3 && m_timers[index].isActive();
}

void CMainFrame::StopTimers() {
    // Final: FollowTickDemand starts no timer once this is set, even if a pane asks for ticks
    // while the program is ending.
    m_timersEnded = true;
    for (QTimer& timer : m_timers)
        timer.stop();
}

void CMainFrame::BuildIdleCommands() {
    m_idleStartStop = new QAction(QStringLiteral("Start"), this);
    m_idleStartStop->setObjectName(QStringLiteral("IdleStartStopAction"));
    connect(m_idleStartStop, &QAction::triggered, m_view, [this] {
        m_view->OnIdleCommand(kCmdIdleStartStop);
        UpdateIdleCommands();
    });
    struct Speed {
        const char* text;
        int command;
    };
    // The place in this table is the speed's number, which IdleSpeedAction and UpdateIdleCommands
    // use as index; it must follow the order from IdleSlow to IdleFast.
    static constexpr Speed kSpeeds[3] = {
        {"Slow", kCmdIdleSlow}, {"Medium", kCmdIdleMedium}, {"Fast", kCmdIdleFast}};
    for (int s = 0; s < 3; ++s) {
        QAction* action = new QAction(QString::fromLatin1(kSpeeds[s].text), this);
        action->setObjectName(QStringLiteral("IdleSpeedAction%1").arg(s));
        // A checkable action flips its own mark when clicked. UpdateIdleCommands sets all three
        // from the view afterwards, so choosing the speed in use does not leave it unchecked.
        action->setCheckable(true);
        const int command = kSpeeds[s].command;
        connect(action, &QAction::triggered, m_view, [this, command] {
            m_view->OnIdleCommand(command);
            UpdateIdleCommands();
        });
        m_idleSpeeds[s] = action;
    }
    UpdateIdleCommands();
}

QAction* CMainFrame::IdleSpeedAction(int speed) const {
    return speed >= IdleSlow && speed <= IdleFast ? m_idleSpeeds[speed] : nullptr;
}

void CMainFrame::UpdateIdleCommands() {
    const IdleMonitor& idle = m_view->Idle();
    m_idleStartStop->setText(QString::fromLatin1(idle.StartStopText()));
    for (int s = IdleSlow; s <= IdleFast; ++s)
        m_idleSpeeds[s]->setChecked(idle.speed == s);
}

// The menus reuse the actions made earlier, so enabling, text and shortcuts are set in one place
// and hold for toolbar and menu alike.
void CMainFrame::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(m_open);
    file->addAction(m_openExamples);
    file->addSeparator();
    file->addAction(m_save);
    file->addAction(m_saveAs);
    file->addAction(m_saveTemplate);
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("ExitAction"));
    // Closing the window is the way out for this command too, so closeEvent's questions apply.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* experiment = bar->addMenu(QStringLiteral("&Experiment"));
    experiment->addAction(m_remarks);
    experiment->addAction(m_fileNames);
    experiment->addSeparator();
    experiment->addAction(m_changeShu);

    QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
    tools->addAction(m_viewer);
    tools->addAction(m_devices);
    tools->addAction(m_accessControl);
    tools->addSeparator();
    QMenu* idle = tools->addMenu(QStringLiteral("Idle Updating"));
    idle->setObjectName(QStringLiteral("IdleUpdatingMenu"));
    idle->addAction(m_idleStartStop);
    idle->addSeparator();
    for (QAction* speed : m_idleSpeeds)
        idle->addAction(speed);
    // As the menu opens, its items say what the view does now.
    connect(idle, &QMenu::aboutToShow, this, [this] { UpdateIdleCommands(); });
    tools->addSeparator();
    tools->addAction(m_preferences);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    help->addAction(m_about);
    // F1 opens the manual's page of the window in front (HelpRules), else
    // the main window's.
    m_help = support::qt::AddHelpCommands(this, help, HelpRules(), QString::fromLatin1(kHelpPage));
    AddWhatsThisTexts();
}

// Each rule pairs a name with a page of the manual, and what follows # is the section in it. A new
// dialog needs its own rule, or F1 there opens the main window's page.
QList<support::qt::HelpPageRule> CMainFrame::HelpRules() {
    return {{QStringLiteral("SequencerWin"), QStringLiteral("running.html")},
            {QStringLiteral("SeqRepWin"), QStringLiteral("running.html")},
            {QStringLiteral("CDeviceFrame"), QStringLiteral("control-window.html#devices")},
            {QStringLiteral("CPreferencesSheet"), QStringLiteral("control-window.html#preferences")},
            {QStringLiteral("CRemarksDlg"), QStringLiteral("control-window.html#remarks")},
            {QStringLiteral("CSeedNamesDlg"), QStringLiteral("control-window.html#file-names")},
            {QStringLiteral("CSwitchSHUDlg"), QStringLiteral("control-window.html#sample-handling")},
            {QStringLiteral("CQelDataAclDlg"), QStringLiteral("regulated.html#access-control")},
            {QStringLiteral("CShuTempDlg"), QStringLiteral("control-window.html#temperature")},
            {QStringLiteral("SamAdvDlg"), QStringLiteral("control-window.html#sampling")},
            {QStringLiteral("AdvMonoSetupDlg"), QStringLiteral("control-window.html#monochromator")},
            {QStringLiteral("QuickViewDlg"), QStringLiteral("control-window.html#quickview")},
            {QStringLiteral("QVOrdDlg"), QStringLiteral("control-window.html#quickview")},
            {QStringLiteral("CDCalibDlg"), QStringLiteral("control-window.html#cd-calibration")},
            {QStringLiteral("CAboutDlg"), QStringLiteral("index.html#about")},
            {QStringLiteral("SetHvDlg"), QStringLiteral("control-window.html#set-hv")},
            {QStringLiteral("CSHUSetupPropSheet"), QStringLiteral("control-window.html#kshu-setup")},
            // The panes with a section of their own, and the dialogs they open.
            {QStringLiteral("SHUWin"), QStringLiteral("control-window.html#sample-handling")},
            {QStringLiteral("TCUWin"), QStringLiteral("control-window.html#temperature")}};
}

void CMainFrame::AddWhatsThisTexts() {
    m_open->setWhatsThis(QStringLiteral(
        "Opens a data file or a template; the panes take its settings for the next run."));
    m_openExamples->setWhatsThis(QStringLiteral(
        "Opens one of the example runs installed with the program: a helical protein's "
        "spectrum, melt and kinetic trace, computed from the models their remarks state."));
    m_save->setWhatsThis(QStringLiteral(
        "Saves the last run under a name you choose, or the panes' settings as a template when "
        "no run has been made yet."));
    m_saveTemplate->setWhatsThis(QStringLiteral(
        "Saves the panes' settings without data, to start the same experiment another day."));
    m_viewer->setWhatsThis(QStringLiteral(
        "Starts the viewer, which follows the running measurement and opens stored runs."));
    m_devices->setWhatsThis(QStringLiteral(
        "Opens the device service window: every installed device on a page of its own."));
    m_preferences->setWhatsThis(QStringLiteral(
        "The preferences: the viewer's plots, the default modes of each measurement, "
        "acquisition delays and detector protection, file names and the start-up mode."));
}

// The frame does not own the document. Null disables its five commands; their lambdas also test
// m_document when triggered.
void CMainFrame::SetDocument(CZirvanXPDoc* document) {
    m_document = document;
    for (QAction* action : {m_open, m_openExamples, m_save, m_saveAs, m_saveTemplate})
        action->setEnabled(document != nullptr);
}

QWidget* CMainFrame::MainView() const { return m_view; }

CZirvanXPDoc* CMainFrame::Document() const {
    return m_document;
}

// Takes ownership of the host, replacing one given before. Passing null disables the Devices
// command again.
void CMainFrame::SetDeviceWindow(std::unique_ptr<DeviceWindowHost> host) {
    m_deviceWindow = std::move(host);
    m_devices->setEnabled(m_deviceWindow != nullptr);
}

void CMainFrame::SetInstrumentText(const QString& text) {
    m_instrument->setText(text);
}

// The copy in m_prefs is what the preferences sheet starts from next time, so a record must come
// this way and not go to the view directly.
void CMainFrame::ApplyPreferences(const PreferenceRecord& record) {
    m_prefs = record;
    m_view->ApplyPreferences(record);
}

void CMainFrame::OnPreferences() {
    // The run numbers are run control's, moved on by every run since the
    // start: the sheet shows them and OK changes only what the user changed.
    RunPreferencesSheet(this, m_prefs, &m_view->Seeds(), AppServices::Instance(),
                        [this](const PreferenceRecord& record) { ApplyPreferences(record); });
}

intptr_t CMainFrame::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    (void)wParam;
    // lParam is the address of a PreferenceRecord and must stay valid until this returns; zero is
    // ignored. m_prefs gets its own copy.
    if (message == WM_APPLY_PREFERENCES && lParam)
        ApplyPreferences(*reinterpret_cast<const PreferenceRecord*>(lParam));
    return 0;
}

intptr_t CMainFrame::OnMessageValue(const PrivateMessage& message) {
    if (IsMonochromatorNews(message))
        PostPrivateMessage(m_view, message);
    return 0;
}

// Can be entered more than once for one request. With a modal window open it closes that one and
// tries again after 20 ms; two nested dialogs thus take two rounds, and the third finds none and
// closes the frame. The wait gives the dialog's own event loop time to return.
void CMainFrame::EndWithoutAsking() {
    m_endWithoutAsking = true;
    // A box or dialog that is open goes first (as cancelled); the frame
    // closes once its event loop has returned.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        QPointer<CMainFrame> self(this);
        QTimer::singleShot(20, this, [self] {
            if (self)
                self->EndWithoutAsking();
        });
        return;
    }
    // If a run is still being stopped for an exit, its callback closes the frame; closeEvent then
    // finds m_endWithoutAsking set and asks nothing.
    if (!m_closingAfterRun)
        close();
}

// Three ways lead through here. With m_endWithoutAsking nothing is asked. With m_closingAfterRun
// the user has already agreed, and only a run without a place on disk brings a question. Otherwise
// the user is asked about device work, then about unstored runs or the exit itself. With a run
// active the event is ignored and StopRunThen closes the frame again after the stop, so one exit
// can mean two calls: the first is turned down, the second accepted.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_endWithoutAsking) {
        if (m_view->IsRunActive()) {
            // The run ends as a stop ends it, stored with what was measured;
            // then the frame closes.
            event->ignore();
            if (!m_closingAfterRun) {
                // Set before the stop so that further close requests during it do not stop the run
                // a second time.
                m_closingAfterRun = true;
                QPointer<CMainFrame> self(this);
                m_view->StopRunThen([self] {
                    if (self)
                        self->close();
                });
            }
            return;
        }
        m_closingAfterRun = false;
        // Nobody is asked on this way, so the loss is put into the diagnostic output, one line per
        // run.
        for (const auto& unstored : m_view->Run().UnstoredRuns())
            support::DiagnosticLine() << "Quellmark: the program was asked to end; the run "
                                      << unstored.fileName << " is stored nowhere and is lost";
        m_view->Remote().Set(3);
        m_view->Remote().Reset(0);
        StopTimers();
        event->accept();
        EndProgram();
        return;
    }
    if (m_closingAfterRun) {
        // Back after the run was stopped: no second question, unless the run
        // found no place on the disk.
        if (m_view->IsRunActive()) {
            // Another close request while the run is still ending is dropped; the callback closes
            // the frame when the run is done.
            event->ignore();
            return;
        }
        // Reset before the question, so that after a Cancel the next attempt to exit starts as a
        // new one, with the usual questions.
        m_closingAfterRun = false;
        if (!KeepUnstoredRuns(m_view->Run())) {
            event->ignore();
            return;
        }
    } else {
        // An open device window does not keep the program: it goes with the
        // frame, and the program's end stops its commands. A reset or a
        // calibration it started goes on after its close; the program's end
        // would cut it short, so the user says first.
        const std::string deviceWork = m_deviceWindow ? m_deviceWindow->Activity() : std::string();
        // Only a Yes goes on. It also stands for the exit itself, as the usual question below is
        // left out when there was device work.
        if (!deviceWork.empty() &&
            AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s\n\n%s", deviceWork.c_str(), kCutDeviceWorkText) != IDYES) {
            event->ignore();
            return;
        }
        // The run waits while the user answers; a No lets it go on as it
        // was, and a run the user had paused stays paused.
        const bool wasPaused = m_view->Run().IsPaused();
        // The request takes effect once messages are handled, which the question box does while it
        // waits.
        PostPrivateMessage(m_view, WM_PAUSE_REQUEST, 0, 0);
        AppServices* app = AppServices::Instance();
        // Taken once, so the question's text and the later resume agree. The run can end while the
        // box is open, which is why IsRunActive is asked again further down.
        const bool running = m_view->IsRunActive();
        // With a run active the unstored ones wait: they are asked about after the run has
        // stopped, when closeEvent comes back with m_closingAfterRun set, and that run is then
        // covered too.
        const bool unstored = !running && !m_view->Run().UnstoredRuns().empty();
        if (unstored) {
            // Its own question takes the place of the usual one.
            if (!KeepUnstoredRuns(m_view->Run())) {
                event->ignore();
                return;
            }
        } else if (ConfirmExit().load() && deviceWork.empty()) {
            const support::qt::BoxHelpPage help(QString::fromLatin1(kLeavingHelpPage));
            if (app)
                app->BeginBusy();
            const int answer = AppMessageBox(
                MB_YESNO | MB_ICONQUESTION, "%s%s",
                running ? "A measurement is running. Exiting stops it and stores the data measured "
                          "so far.\n\n"
                        : "",
                "Are you sure you want to exit the Quellmark Spectrometer Control Panel?\n");
            if (app)
                app->EndBusy();
            if (answer != IDYES) {
                if (running && !wasPaused) {
                    // After the pause request, which is queued before it.
                    QPointer<CZirvanXPView> view(m_view);
                    // Queued to the same receiver as the pause request, so it comes after it. Sent
                    // directly, the resume could arrive first and the pause would then hold the
                    // run. IsPaused is tested when the lambda runs, as the run may have ended
                    // meanwhile.
                    QMetaObject::invokeMethod(
                        m_view,
                        [view] {
                            if (view && view->Run().IsPaused())
                                SendPrivateMessage(view.data(), WM_RESUME_REQUEST, 0, 0);
                        },
                        Qt::QueuedConnection);
                }
                event->ignore();
                return;
            }
        }
        if (m_view->IsRunActive()) {
            // The run ends as a stop ends it, stored with what was measured;
            // then the frame closes.
            m_closingAfterRun = true;
            // This event is turned down; the callback raises a new one, which the
            // m_closingAfterRun branch above handles.
            event->ignore();
            QPointer<CMainFrame> self(this);
            m_view->StopRunThen([self] {
                if (self)
                    self->close();
            });
            return;
        }
    }
    m_view->Remote().Set(3);
    m_view->Remote().Reset(0);
    // Stopped before EndProgram so that no further tick is posted to the view while the program
    // goes down.
    StopTimers();
    event->accept();
    EndProgram();
}

// Does its work once, however often a close is accepted. The flag is set before the windows are
// hidden and m_ended is called, so a call that comes back here from either returns at once.
void CMainFrame::EndProgram() {
    if (m_endedProgram)
        return;
    m_endedProgram = true;
    // Windows that would outlive the frame (help, the device window) go
    // with it; the program's end deletes them.
    support::qt::HideWindowsBeside(this);
    if (m_ended)
        m_ended();
}
