#include "shell/qt/MainFrame.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PreferencesSheet.h"
#include "shell/qt/ZirvanXPView.h"

#include "support/MessageBox.h"
#include "support/qt/AboutDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

std::atomic<bool>& ConfirmExit() {
    static std::atomic<bool> confirm{true};
    return confirm;
}

CMainFrame::CMainFrame(QWidget* parent) : MessageWindow<QMainWindow>(parent) {
    setObjectName(QStringLiteral("MainFrame"));
    m_view = new CZirvanXPView(this);
    setCentralWidget(m_view);

    m_toolBar = addToolBar(QStringLiteral("Standard"));
    m_toolBar->setObjectName(QStringLiteral("StandardToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QStyle* style = this->style();
    QAction* open = m_toolBar->addAction(style->standardIcon(QStyle::SP_DialogOpenButton),
                                         QStringLiteral("Open..."));
    open->setEnabled(false); // the document's commands come with the document
    QAction* save = m_toolBar->addAction(style->standardIcon(QStyle::SP_DialogSaveButton),
                                         QStringLiteral("Save"));
    save->setEnabled(false);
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
    QAction* about = m_toolBar->addAction(style->standardIcon(QStyle::SP_MessageBoxInformation),
                                          QStringLiteral("About..."));
    connect(about, &QAction::triggered, this, [this] {
        CAboutDlg dialog(this);
        dialog.exec();
    });

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->showMessage(QStringLiteral("Ready"));
    m_instrument = new QLabel(statusBar());
    statusBar()->addPermanentWidget(m_instrument);

    for (int i = 0; i < 3; ++i) {
        m_timers[i].setInterval(kTimerPeriodsMs[i]);
        const int id = kTimerIds[i];
        connect(&m_timers[i], &QTimer::timeout, this,
                [this, id] { PostPrivateMessage(m_view, WM_IDLE_TIMER, id, 0); });
        m_timers[i].start();
    }
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::SetDeviceWindow(std::unique_ptr<DeviceWindowHost> host) {
    m_deviceWindow = std::move(host);
    m_devices->setEnabled(m_deviceWindow != nullptr);
}

void CMainFrame::SetInstrumentText(const QString& text) {
    m_instrument->setText(text);
}

void CMainFrame::ApplyPreferences(const PreferenceRecord& record) {
    m_prefs = record;
    m_view->ApplyPreferences(record);
}

void CMainFrame::OnPreferences() {
    RunPreferencesSheet(this, m_prefs, nullptr, AppServices::Instance(),
                        [this](const PreferenceRecord& record) { ApplyPreferences(record); });
}

intptr_t CMainFrame::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    (void)wParam;
    if (message == WM_APPLY_PREFERENCES && lParam)
        ApplyPreferences(*reinterpret_cast<const PreferenceRecord*>(lParam));
    return 0;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_deviceWindow && m_deviceWindow->IsRunning()) {
        AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s",
                      "Please close the Device Windows before closing the application.\n");
        event->ignore();
        return;
    }
    PostPrivateMessage(m_view, WM_PAUSE_REQUEST, 0, 0);
    AppServices* app = AppServices::Instance();
    if (ConfirmExit().load()) {
        if (app)
            app->BeginBusy();
        const int answer = AppMessageBox(
            MB_YESNO | MB_ICONQUESTION,
            "Are you sure you want to exit the %s Spectrometer Control Panel?\n", "Quellmark");
        if (answer != IDYES) {
            if (app)
                app->EndBusy();
            event->ignore();
            return;
        }
        if (app)
            app->EndBusy();
    }
    m_view->Remote().Set(3);
    m_view->Remote().Reset(0);
    for (QTimer& timer : m_timers)
        timer.stop();
    event->accept();
}
