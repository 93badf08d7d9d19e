#pragma once
// The launch pad: the viewer's main window. A narrow frame with the bar of
// open data-set windows, the working-folder bar, a toolbar, the folder form
// above the information pane, and a status bar. It owns the connection to
// the control program's live data: it starts the live client thread, turns
// the client's events into actions on the live data-set window, and takes
// the files a second viewer hands over.
//
// The data-set windows themselves are the data-set frame's; the frame
// reaches them through DataSetWindows, whose default opens nothing and
// notes the request in the information pane.

#include "viewer/launchpad/QMFormView.h"
#include "support/qt/Help.h"
#include "viewer/live/LiveClient.h"

#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLineEdit;
class QSplitter;


// The information pane.
class CQMEditView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CQMEditView(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}
};

class QLabel;

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    static constexpr char kTitle[] = "Qel-Data Viewer";
    static constexpr char kOffline[] = "Ready (Off-line)";
    static constexpr char kOnline[] = "Ready (On-line)";
    // The object name of the box that asks whether to reconnect.
    static constexpr char kLinkLostBoxName[] = "linkLostBox";
    static constexpr int kTimerMs = 500;
    // The manual's pages of the launch pad and of a data-set window.
    static constexpr char kLaunchPadHelpPage[] = "launch-pad.html";
    static constexpr char kDataSetHelpPage[] = "dataset-window.html";
    // Which page (and section) F1 opens from a window or dialog of the
    // viewer; anything else opens kLaunchPadHelpPage.
    static QList<support::qt::HelpPageRule> HelpRules();
    // The longest the close waits for the live client to end.
    static constexpr std::chrono::milliseconds kStopWait{2000};

    // What the launch pad asks of the data-set windows.
    struct DataSetWindows {
        // Opens (or raises) the window of path; live: it follows the run.
        std::function<void(const QString& path, bool live)> open;
        // Hands a live event (LiveLinkLost, LiveSessionClosed,
        // LiveHeaderReady, LiveStoreComplete) to the live window.
        std::function<void(int code)> liveEvent;
        std::function<int()> count;
        std::function<void()> closeAll;
        // Asks about every window holding unsaved work, as its own close
        // does; false when an answer keeps it open (nothing closes then).
        std::function<bool()> queryCloseAll;
    };

    // livePort: the control program's live-data port.
    CMainFrame(const QString& workingDirectory, int livePort, QWidget* parent = nullptr);
    ~CMainFrame() override;

    void SetDataSetWindows(DataSetWindows windows) { m_windows = std::move(windows); }
    // Runs on every tick of the 500 ms timer (the application's live tick),
    // which runs while the launch pad follows a run (from its LiveFileName
    // until its session closes, its link is lost or its program closes):
    // at rest nothing is to be passed on.
    void SetTickHandler(std::function<void()> tick) { m_tick = std::move(tick); }
    bool TickRunning() const { return m_timer.isActive(); }
    // Whether the connection dialog may offer a remote control program.
    void SetRegulated(bool regulated) { m_regulated = regulated; }
    // Replaces the connection dialog (tests): answers the address, or
    // nothing when cancelled.
    void SetServerDialog(std::function<std::optional<QString>()> dialog) {
        m_serverDialog = std::move(dialog);
    }
    // The data folder the control program stores its runs in: a live
    // window is named there, whatever folder the launch pad shows. The
    // default reads the per-user setting both programs share.
    void SetDataFolder(std::function<QString()> folder) { m_dataFolder = std::move(folder); }
    QString DataFolder() const;
    // The call bound and poll of the live client (tests).
    void SetLiveOptions(const LiveClientThread::Options& options) { m_liveOptions = options; }

    // Starts the live client for host (empty: the control program of the
    // live options); true when a client runs afterwards. A running client is
    // kept as it is.
    bool GoOnline(const QString& host = {});
    // Follows the control program on link (one started again hands its link
    // over): a client on that link already is kept; one on another link, or
    // one that has ended, gives way to a client on this link, and the live
    // window of the old link's run is live no more. True when a client runs.
    bool FollowLink(const LiveClientThread::Options& link);
    const LiveClientThread::Options& LiveLink() const { return m_liveOptions; }
    // Where the control program's run panes (its run button and progress)
    // are on the screen, as it last wrote them into the folder of the link
    // the launch pad follows; none when it did not.
    std::optional<QRect> RunPanesArea() const;
    // Places the launch pad at its corner, clear of area where the screen
    // has room beside it, as a run's window is placed (PlaceDataSetWindow);
    // nothing changes without an area. Called before the launch pad shows.
    void PlaceClearOf(const std::optional<QRect>& area);
    bool IsOnline() const { return m_live.IsRunning(); }
    // Stops following the control program (bounded), as the close does.
    void StopLiveClient();
    // The "Go On-line..." command.
    void OnGoOnlineCommand();
    // A live event of the client, on the GUI thread.
    void OnLiveNotify(int code, uintptr_t value);
    // A file handed over by a second viewer, or named on the command line.
    // It shows in the folder tree too (ShowFileInTree).
    void OnOpenWindow(const QString& path);
    // A file that may be new (a run just stored, a file handed over): the
    // folder tree reads the folder holding it again when it shows that
    // folder, so that the file is listed without Refresh.
    void ShowFileInTree(const QString& path);

    void SetStatusText(const QString& text);
    const QString& StatusText() const { return m_statusText; }
    void ShowWorkingDirectory(const QString& path);
    QString ShownWorkingDirectory() const;
    const QString& WorkingDirectory() const { return m_workingDirectory; }
    const QString& ControlAddress() const { return m_address; }
    bool HasLiveWindow() const { return m_liveWindow; }
    // The host the running (or last) live client was given.
    QString LiveHost() const { return QString::fromStdString(m_live.Host()); }

    bool SingleWindow() const { return m_singleWindow; }
    bool AllowCaryFiles() const { return m_allowCary; }
    bool AlwaysOnTop() const { return m_alwaysOnTop; }
    void ToggleSingleWindow();
    void ToggleAllowCaryFiles();
    void ToggleAlwaysOnTop();
    // Set Working Directory: the folder selected in the tree becomes the
    // working folder and the tree's root.
    void SetWorkingDirectory();
    // Back to Working Directory: the tree's root returns to it.
    void BackToWorkingDirectory();

    // The information pane follows the tree's selection: one file's
    // description, or the number of items selected.
    void UpdateInfoPane();

    CQMFormView* GetFormView() const { return m_form; }
    CQMEditView* GetEditView() const { return m_edit; }
    QComboBox* WindowsList() const { return m_windowsList; }
    // "File > Open...": opens the files selected in the folder tree.
    QAction* OpenAction() const { return m_openAction; }
    // "Help Topics...", F1 and Shift+F1.
    const support::qt::HelpCommands& HelpActions() const { return m_help; }

signals:
    // The frame closed; the working folder to keep in the profile.
    void closed(const QString& workingDirectory);
    // "About Qel-Data Viewer..." was chosen.
    void aboutRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void AddWhatsThisTexts();
    // After a client's end was reported, the status line tells whether a
    // client runs: a report of a client that had given way to a newer one
    // leaves the viewer on-line.
    void NoteEndedClient();
    // Whether a run is followed (its live window is open and live); the
    // tick runs while it is.
    void SetFollowingRun(bool following);

    QString m_workingDirectory;
    QString m_address = QStringLiteral("127.0.0.1");
    QString m_statusText = QString::fromLatin1(kOffline);
    QLabel* m_statusLabel = nullptr; // shows m_statusText
    int m_livePort;
    bool m_regulated = false;
    bool m_liveWindow = false;
    bool m_singleWindow = true;
    bool m_allowCary = true;
    bool m_alwaysOnTop = false;
    bool m_closing = false;

    LiveClientThread m_live;
    LiveClientThread::Options m_liveOptions;
    // The live callback's context: a guard made on the GUI thread.
    struct NotifyTarget {
        QPointer<CMainFrame> frame;
    };
    std::unique_ptr<NotifyTarget> m_notifyTarget;

    DataSetWindows m_windows;
    std::function<void()> m_tick;
    std::function<std::optional<QString>()> m_serverDialog;
    std::function<QString()> m_dataFolder;
    QTimer m_timer;
    QLineEdit* m_directoryEdit = nullptr;
    QComboBox* m_windowsList = nullptr;
    QSplitter* m_splitter = nullptr;
    CQMFormView* m_form = nullptr;
    CQMEditView* m_edit = nullptr;
    QAction* m_openAction = nullptr;
    support::qt::HelpCommands m_help;
};

// The live callback the frame registers: posts the event to the frame as a
// queued call, skipped when the frame has gone.
void LiveNotifyCallback(uintptr_t context, uintptr_t code, uintptr_t value);
