// What the panes keep when their windows go: the program on KORALSIM with a
// fresh profile, a pane setting changed as the user changes it, the program
// closed and shut down as File > Exit does, started again: the setting is
// back.

#include "EmulatedProgram.h"
#include "PaneFactory.h"

#include "panes/qt/SamplingWin.h"
#include "panes/qt/SequencerWin.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPView.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QRadioButton>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using programtest::WaitFor;

using programtest::FreePort;

// The program's panes in their places, with the kinetics mode chosen so the
// time base shows; its time and points boxes.
struct TimeBaseBoxes {
    QComboBox* time = nullptr;
    QComboBox* points = nullptr;
};
TimeBaseBoxes ShowTimeBase(CMainFrame& frame) {
    InstallPanes(*frame.View());
    FitFrameToPanes(frame);
    auto* sequencer = frame.View()->PanePlace(7)->findChild<CSequencerWin*>();
    auto* sampling = frame.View()->PanePlace(5)->findChild<CSamplingWin*>();
    if (!sequencer || !sampling || !sampling->TimeBasePage())
        return {};
    sequencer->ModeButton(1)->click();
    WaitFor([&] { return frame.View()->SequencingMode() == 1; }, 5000);
    TimeBaseBoxes boxes;
    boxes.time = sampling->TimeBasePage()->findChild<QComboBox*>(QStringLiteral("time"));
    boxes.points = sampling->TimeBasePage()->findChild<QComboBox*>(QStringLiteral("points"));
    return boxes;
}

// The box's text replaced as typing does (one change per key).
void TypeInto(QComboBox* box, const char* text) {
    box->setEditText(QString());
    QString typed;
    for (const char* c = text; *c; ++c)
        box->setEditText(typed += QLatin1Char(*c));
}

// File > Exit without the question, then the program's shutdown.
void ExitProgram(programtest::EmulatedProgram& program) {
    ConfirmExit() = false;
    EXPECT_TRUE(program.Frame()->close());
    EXPECT_EQ(program.App().Shutdown(), 0);
    ConfirmExit() = true;
}

TEST(SettingsAcrossRestart, TheTimeBaseKeepsItsSettings) {
    programtest::EmulatedInstallation installation;
    const int port = FreePort();
    ASSERT_GT(port, 0);
    installation.Write(QStringLiteral("/usr/bin/true"), {{"LiveDataPort", port}});

    {
        programtest::EmulatedProgram program;
        ASSERT_TRUE(program.Start()) << program.Boxes();
        const TimeBaseBoxes boxes = ShowTimeBase(*program.Frame());
        ASSERT_NE(boxes.time, nullptr);
        ASSERT_NE(boxes.points, nullptr);
        // The first start's defaults: not what the user is about to choose.
        ASSERT_NE(boxes.points->currentText(), QStringLiteral("20"));
        ASSERT_NE(boxes.time->currentText(), QStringLiteral("4"));
        TypeInto(boxes.points, "20");
        TypeInto(boxes.time, "4");
        EXPECT_EQ(boxes.points->currentText(), QStringLiteral("20"));
        EXPECT_EQ(boxes.time->currentText(), QStringLiteral("4"));
        ExitProgram(program);
        EXPECT_EQ(program.Frame(), nullptr); // the window and its panes have gone
    }

    programtest::EmulatedProgram again;
    ASSERT_TRUE(again.Start()) << again.Boxes();
    const TimeBaseBoxes boxes = ShowTimeBase(*again.Frame());
    ASSERT_NE(boxes.time, nullptr);
    EXPECT_EQ(boxes.points->currentText(), QStringLiteral("20"));
    EXPECT_EQ(boxes.time->currentText(), QStringLiteral("4"));
    ExitProgram(again);
}

} // namespace
