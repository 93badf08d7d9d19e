#pragma once
// What the tests of the whole control program share: waiting on the event
// loop, an installation on a copy of the emulated instrument's
// configuration, and the program's application object started on KORALSIM
// as the program starts it, with every box recorded and the audit trail
// captured. A test program that includes this defines QM_KORALSIM_PATH and
// QM_EMULATED_CONFIG_DIR and runs with QM_TEST_SETTINGS_ROOT set (the Xvfb
// test main does that).

#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPApp.h"

#include "eu/Instrument.h"
#include "panes/SequencerModel.h"
#include "support/AuditTrail.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QtCore/qtestsupport_core.h>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace programtest {

// Runs the event loop until done answers true or ms have passed; done's answer.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
    return QTest::qWaitFor(done, ms);
}

// Lets a reaction time pass, as a user does before pressing the run button
// that has just changed: a press sooner is taken for one aimed at what the
// button showed before, and ignored.
inline void WaitAReactionTime() {
    QTest::qWait(static_cast<int>(SequencerModel::kReactionTime.count()) + 100);
}

// A TCP port of the loopback address that no one listens on now (0 when
// none can be had).
inline int FreePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// The texts of the boxes shown, one "box: ..." line each (for failure messages).
inline std::string AllBoxes(const support::RecordingPresenter& presenter) {
    std::string texts;
    for (const auto& box : presenter.Boxes())
        texts += "box: " + box.text + "\n";
    return texts;
}

// A copy of the emulated instrument's configuration in a folder of its own;
// Write names it in the machine-wide settings and starts the emulator in
// the user's, with the further values given (key, value).
class EmulatedInstallation {
public:
    using Values = std::vector<std::pair<QString, QVariant>>;

    EmulatedInstallation() {
        std::filesystem::copy(QM_EMULATED_CONFIG_DIR, m_root.path().toStdString(),
                              std::filesystem::copy_options::recursive);
    }
    QString Path(const QString& name) const { return m_root.filePath(name); }
    QString Root() const { return m_root.path(); }

    // Replaces both settings files. viewer names the program QelDataApp starts.
    // The runs are stored in this copy's "My Data" unless userValues name
    // another DataFolder (not in the user's documents).
    void Write(const QString& viewer, const Values& machineValues = {}, const Values& userValues = {}) {
        const QString settingsRoot = qEnvironmentVariable("QM_TEST_SETTINGS_ROOT");
        QSettings machine(settingsRoot + "/system/Orvane Ltd/Quellmark.conf", QSettings::IniFormat);
        machine.clear();
        machine.setValue("ConfigDir", Root() + "/Config");
        machine.setValue("DevicesDir", Root() + "/Config/Devices");
        machine.setValue("QelDataApp", viewer);
        for (const auto& [key, value] : machineValues)
            machine.setValue(key, value);
        QSettings user(settingsRoot + "/user/Orvane Ltd/Quellmark.conf", QSettings::IniFormat);
        user.clear();
        user.setValue("Preferences/StartInEmulator", 1);
        user.setValue("DataFolder", Path(QStringLiteral("My Data")));
        for (const auto& [key, value] : userValues)
            user.setValue(key, value);
    }

private:
    QTemporaryDir m_root;
};

// The application object on KORALSIM, its temporary folder its own.
class EmulatedProgram {
public:
    EmulatedProgram() : m_app(std::in_place, m_services, Options(m_temp)) {
        QObject::connect(&*m_app, &CZirvanXPApp::started, [this] { m_started = true; });
        QObject::connect(&*m_app, &CZirvanXPApp::failed, [this] { m_failed = true; });
    }
    // Starts the program and waits for the end of its start-up; true when
    // it came up (its main window shown).
    bool Start(int ms = 90000) {
        int code = -1;
        if (!m_app->Start(&code))
            return false;
        return WaitFor([this] { return m_started || m_failed; }, ms) && m_started;
    }
    // The application object goes now, whatever its owner has called, as
    // it goes when a test leaves early; the rest (the recorded boxes, the
    // audit trail, the folders) stays to be looked at.
    void DestroyApp() { m_app.reset(); }

    CZirvanXPApp& App() { return *m_app; }
    CMainFrame* Frame() { return m_app->MainFrame(); }
    QString TempPath() const { return m_temp.path(); }
    support::RecordingPresenter& Presenter() { return m_presenter; }
    const support::ScopedAuditCapture& Audit() const { return m_audit; }
    std::string Boxes() const { return AllBoxes(m_presenter); }

private:
    static CZirvanXPApp::Options Options(const QTemporaryDir& temp) {
        CZirvanXPApp::Options options;
        options.tempBase = temp.path();
        options.stateBase = temp.path() + QStringLiteral("/state");
        options.emulatorPath = QM_KORALSIM_PATH;
        options.settleMs = 50;
        return options;
    }

    // First: no device of an earlier test is left.
    bool m_reset = (Instrument::ResetProcessState(), true);
    support::RecordingPresenter m_presenter;
    support::ScopedMessagePresenter m_installed{&m_presenter};
    support::ScopedAuditCapture m_audit;
    AppServices m_services;
    QTemporaryDir m_temp;
    std::optional<CZirvanXPApp> m_app;
    bool m_started = false;
    bool m_failed = false;
};

} // namespace programtest
