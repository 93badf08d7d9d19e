// The control program's start-up on KORALSIM, its main window grabbed from
// the X server, and its shutdown.

#include "EmulatedProgram.h"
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
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using programtest::WaitFor;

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
    programtest::EmulatedInstallation installation;
    installation.Write(QStringLiteral("/usr/bin/true"));

    // The splash shows during the start.
    programtest::EmulatedProgram program;
    CZirvanXPApp& app = program.App();
    bool splashSeen = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout,
                     [&] { splashSeen = splashSeen || (app.Splash() && app.Splash()->isVisible()); });
    look.start(10);
    ASSERT_TRUE(program.Start()) << program.Boxes();
    look.stop();
    EXPECT_TRUE(splashSeen);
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

    // Let the window map and paint and the panes settle (the sampling pane
    // has counted the default scan), then grab it from the X server.
    WaitFor([] { return false; }, 700);
    auto* scanTime = frame->findChild<QLineEdit*>(QStringLiteral("scanTime"));
    ASSERT_NE(scanTime, nullptr);
    EXPECT_TRUE(WaitFor([&] { return scanTime->text() == "77 seconds."; }, 10000));
    WaitFor([] { return false; }, 100);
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
    for (const auto& record : program.Audit().Records())
        shutDown = shutDown || record.text.find("Quellmark shut down.") != std::string::npos;
    EXPECT_TRUE(shutDown);
    ConfirmExit() = true;
}

} // namespace
