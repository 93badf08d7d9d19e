#pragma once
// The control program's frame around the main form view: menus, toolbar,
// status bar, and the three timers (17 every 500 ms, 18 every 250 ms, 19 every
// 25 ms) whose ticks reach the view as WM_IDLE_TIMER; each runs only while a
// member of the application's refresh list it drives (0, 1, 2) needs its
// ticks, so that the program sleeps while nothing happens. It runs the
// preferences sheet and hands the record on, and it guards closing: the
// run is paused, the user confirms, the live-data clients hear "closing".
// Its close ends the program, whatever other windows are open (the help
// window, the device service window): they go with it, and the end handler
// hears that the program is to end.
//
// The menus reach the document's commands (Open, Open Examples, Save,
// Save As, Save Template As; enabled once the frame has the document), the
// view's (Remarks, File Names, the viewer) and the frame's own
// (Preferences, Devices, About). Runs are started and stopped from the
// sequencer pane, not from the frame. The Tools menu's "Idle Updating"
// switches the view's idle live-signal monitor on and off ("Start" or
// "Stop") and picks its speed ("Slow", "Medium", "Fast", the present one
// checked). The application's busy periods lock the view's controls.

#include "shell/PreferenceRecord.h"
#include "shell/ProgramHost.h"
#include "shell/qt/FrameHost.h"
#include "shell/qt/PrivateMessage.h"
#include "support/qt/Help.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CZirvanXPDoc;
class CZirvanXPView;
class QLabel;
class QToolBar;

// Cleared when the frame has asked the device service window to close, so
// the close that follows does not ask again. Set at start.
std::atomic<bool>& ConfirmExit();

class CMainFrame : public MessageWindow<QMainWindow>, public FrameHost {
public:
    static constexpr int kTimerIds[3] = {17, 18, 19};
    static constexpr int kTimerPeriodsMs[3] = {500, 250, 25};
    // The manual's page of the main window.
    static constexpr char kHelpPage[] = "control-window.html";
    // Which page (and section) F1 opens from a window or dialog of the
    // program; anything else opens kHelpPage.
    static QList<support::qt::HelpPageRule> HelpRules();

    // Makes the view its central widget, the toolbar and the status bar; the
    // timers follow the refresh lists of the application's services.
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;
    // Whether timer index (0..2: ids 17, 18, 19) runs.
    bool IsTimerRunning(int index) const;

    CZirvanXPView* View() const { return m_view; }
    QWidget* MainView() const override;
    QToolBar* ToolBar() const { return m_toolBar; }
    QAction* PreferencesAction() const { return m_preferences; }
    QAction* DevicesAction() const { return m_devices; }
    QAction* OpenAction() const { return m_open; }
    QAction* OpenExamplesAction() const { return m_openExamples; }
    QAction* SaveAction() const { return m_save; }
    QAction* SaveAsAction() const { return m_saveAs; }
    QAction* SaveTemplateAction() const { return m_saveTemplate; }
    QAction* RemarksAction() const { return m_remarks; }
    QAction* FileNamesAction() const { return m_fileNames; }
    QAction* ChangeShuAction() const { return m_changeShu; }
    QAction* AccessControlAction() const { return m_accessControl; }
    QAction* ViewerAction() const { return m_viewer; }
    // "Help Topics...", F1 and Shift+F1.
    const support::qt::HelpCommands& HelpActions() const { return m_help; }
    // The idle updating commands: start/stop, then slow, medium and fast.
    QAction* IdleStartStopAction() const { return m_idleStartStop; }
    QAction* IdleSpeedAction(int speed) const;
    // The idle commands' text and checks as the view's state says.
    void UpdateIdleCommands();

    // The document whose commands the File menu and the toolbar reach
    // (not owned); without one they are disabled.
    void SetDocument(CZirvanXPDoc* document);
    CZirvanXPDoc* Document() const;

    // Keeps the device service window; "Devices..." opens it. Open, it goes
    // with the frame: the program's end stops its commands.
    void SetDeviceWindow(std::unique_ptr<DeviceWindowHost> host);
    DeviceWindowHost* DeviceWindow() const override { return m_deviceWindow.get(); }

    // A copy into prefs, then to the view.
    void ApplyPreferences(const PreferenceRecord& record);
    const PreferenceRecord& Preferences() const { return m_prefs; }
    // The status bar's instrument text ("KORALSIM emulator", "Instrument").
    void SetInstrumentText(const QString& text);

    void OnPreferences();

    // Ends the program as File > Exit does, but asks nothing: the system
    // wants it gone (a logout, a shutdown). A run is stopped and stored as
    // Exit stores it; boxes that are open are closed first; a run stored
    // nowhere cannot be offered and is said in the diagnostics. The event
    // loop is left once the frame has closed.
    void EndWithoutAsking();
    // Called once when the frame has closed for good (Exit, its close box,
    // the system's end): the program ends.
    void SetEndHandler(std::function<void()> ended) { m_ended = std::move(ended); }

protected:
    intptr_t OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    // The device pages' news of the monochromator goes on to the view.
    intptr_t OnMessageValue(const PrivateMessage& message) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildIdleCommands();
    void AddWhatsThisTexts();
    // The close is accepted: the other windows go and the end handler hears it.
    void EndProgram();
    // Each timer started or stopped as its list needs it now.
    void FollowTickDemand();
    // For good: the frame has closed.
    void StopTimers();

    CZirvanXPView* m_view = nullptr;
    QPointer<CZirvanXPDoc> m_document;
    QAction* m_open = nullptr;
    QAction* m_openExamples = nullptr;
    QAction* m_save = nullptr;
    QAction* m_saveAs = nullptr;
    QAction* m_saveTemplate = nullptr;
    QAction* m_remarks = nullptr;
    QAction* m_fileNames = nullptr;
    QAction* m_changeShu = nullptr;
    QAction* m_accessControl = nullptr;
    QAction* m_viewer = nullptr;
    QAction* m_about = nullptr;
    QAction* m_idleStartStop = nullptr;
    QAction* m_idleSpeeds[3] = {}; // slow, medium, fast
    QToolBar* m_toolBar = nullptr;
    QAction* m_preferences = nullptr;
    QAction* m_devices = nullptr;
    std::unique_ptr<DeviceWindowHost> m_deviceWindow;
    QLabel* m_instrument = nullptr;
    QTimer m_timers[3];
    QMetaObject::Connection m_tickDemand;
    bool m_timersEnded = false;
    // The user chose to exit during a run: the run is being stopped and
    // stored, and the frame closes once it is.
    bool m_closingAfterRun = false;
    // The system asked the program to end: no question is asked.
    bool m_endWithoutAsking = false;
    std::function<void()> m_ended;
    bool m_endedProgram = false;
    PreferenceRecord m_prefs{};
    support::qt::HelpCommands m_help;
};
