// The control program's start-up on KORALSIM, its main window grabbed from
// the X server, and its shutdown.

#include "PaneFactory.h"

#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPApp.h"
#include "shell/qt/ZirvanXPView.h"

#include "eu/Instrument.h"
#include "support/AuditTrail.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

int DistinctColours(const QImage& image, const QRect& area) {
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

TEST(MainWindowScreenTest, StartsOnTheEmulatorShowsTheFormAndShutsDown) {
    if (qEnvironmentVariableIsSet("QM_NO_XVFB"))
        GTEST_SKIP() << "Xvfb is not installed";

    // An installation on a copy of the emulated instrument's configuration.
    QTemporaryDir root;
    std::filesystem::copy(QM_EMULATED_CONFIG_DIR, root.path().toStdString(),
                          std::filesystem::copy_options::recursive);
    const QString settingsRoot = qEnvironmentVariable("QM_TEST_SETTINGS_ROOT");
    {
        QSettings machine(settingsRoot + "/system/Orvane Ltd/Quellmark.conf", QSettings::IniFormat);
        machine.setValue("ConfigDir", root.path() + "/Config");
        machine.setValue("DevicesDir", root.path() + "/Config/Devices");
        machine.setValue("QelDataApp", "/usr/bin/true");
        QSettings user(settingsRoot + "/user/Orvane Ltd/Quellmark.conf", QSettings::IniFormat);
        user.setValue("Preferences/StartInEmulator", 1);
    }

    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter installed(&presenter);
    support::ScopedAuditCapture audit;
    Instrument::ResetProcessState();
    AppServices services;
    QTemporaryDir temp;
    CZirvanXPApp::Options options;
    options.tempBase = temp.path();
    options.emulatorPath = QM_KORALSIM_PATH;
    options.settleMs = 50;
    CZirvanXPApp app(services, options);
    bool started = false, failed = false;
    QObject::connect(&app, &CZirvanXPApp::started, [&] { started = true; });
    QObject::connect(&app, &CZirvanXPApp::failed, [&] { failed = true; });

    int code = -1;
    ASSERT_TRUE(app.Start(&code));
    EXPECT_TRUE(WaitFor([&] { return app.Splash() && app.Splash()->isVisible(); }, 2000));
    ASSERT_TRUE(WaitFor([&] { return started || failed; }, 90000));
    ASSERT_TRUE(started) << (presenter.Count() ? presenter.Boxes()[0].text : "");
    CMainFrame* frame = app.MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(app.IsEmulation());
    EXPECT_TRUE(frame->windowTitle().contains(" **** EMULATION MODE **** "));
    EXPECT_TRUE(WaitFor([&] { return !app.Splash(); }, 3000)); // the splash has gone
    // The document's commands are reachable once the document exists.
    EXPECT_NE(frame->Document(), nullptr);
    EXPECT_TRUE(frame->OpenAction()->isEnabled());
    EXPECT_TRUE(frame->SaveAction()->isEnabled());

    // The panes in their places, as the program puts them.
    InstallPanes(*frame->View());
    FitFrameToPanes(*frame);

    // Let the window map and paint, then grab it from the X server.
    WaitFor([] { return false; }, 700);
    const QPixmap shot = frame->screen()->grabWindow(frame->winId());
    const QImage image = shot.toImage();
    const QString png = QStringLiteral(QM_SCREEN_OUT_DIR) + "/QuellmarkMainWindow.png";
    ASSERT_TRUE(image.save(png)) << png.toStdString();
    ASSERT_FALSE(image.isNull());
    const qreal ratio = shot.devicePixelRatio();
    auto area = [&](QWidget* w) {
        const QRect r(w->mapTo(frame, QPoint(0, 0)), w->size());
        return QRect(r.topLeft() * ratio, r.size() * ratio).intersected(image.rect());
    };
    EXPECT_GT(DistinctColours(image, image.rect()), 8) << "the window is blank";
    EXPECT_GT(DistinctColours(image, area(frame->menuBar())), 2) << "no menu bar";
    EXPECT_GT(DistinctColours(image, area(frame->ToolBar())), 3) << "no toolbar";
    // The toolbar sits under the menu bar, the form under the toolbar.
    EXPECT_LE(area(frame->menuBar()).bottom(), area(frame->ToolBar()).top());
    EXPECT_LE(area(frame->ToolBar()).bottom(), area(frame->View()).top());
    EXPECT_GT(DistinctColours(image, area(frame->statusBar())), 2) << "no status bar";
    for (int i = 0; i < CZirvanXPView::kPaneCount; ++i)
        EXPECT_GT(DistinctColours(image, area(frame->View()->PanePlace(i))), 2) << "pane " << i;

    // Closing without the question; the shutdown switches the HV off,
    // deletes the instrument and audits.
    ConfirmExit() = false;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(app.Shutdown(), 0);
    EXPECT_EQ(app.GetInstrument(), nullptr);
    bool shutDown = false;
    for (const auto& record : audit.Records())
        shutDown = shutDown || record.text.find("Quellmark shut down.") != std::string::npos;
    EXPECT_TRUE(shutDown);
    ConfirmExit() = true;
}

} // namespace
