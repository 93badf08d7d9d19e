// The main window on a laptop's screen: with every pane the program places
// on the emulated instrument, the frame can be made as small as a
// 1024 x 768 screen (less the window manager's title bar and a panel), and
// the run's controls - the sequencer with Acquire, the progress and the
// status bar - stay in sight when it is; the panes above them scroll.

#include "PaneFactory.h"
#include "PanesInProgram.h"

#include "panes/qt/SequencerWin.h"

#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ProgressWin.h"
#include "shell/qt/ZirvanXPView.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace {

using MainWindowSize = OnEmulatorInProgram;

// The room a 1024 x 768 screen leaves a window: a panel of 32 pixels and a
// title bar and border of 32 pixels.
constexpr int kSmallWidth = 1024;
constexpr int kSmallHeight = 768 - 32 - 32;

// Whether w lies wholly inside the frame's client area as it is now.
bool InSight(const QWidget& frame, const QWidget* w) {
    if (!w || !w->isVisible())
        return false;
    const QRect inFrame(w->mapTo(&frame, QPoint(0, 0)), w->size());
    // Clipped by every scrolling ancestor on the way.
    QRect seen = inFrame;
    for (const QWidget* p = w->parentWidget(); p && p != &frame; p = p->parentWidget())
        seen = seen.intersected(QRect(p->mapTo(&frame, QPoint(0, 0)), p->size()));
    return seen == inFrame && frame.rect().contains(inFrame);
}

TEST_F(MainWindowSize, TheFrameFitsASmallScreenWithTheRunControlsInSight) {
    AppServices services;
    CMainFrame frame;
    // As the program starts: the frame shows, then takes its panes and the
    // size they ask for, within the screen.
    frame.adjustSize();
    frame.show();
    QCoreApplication::processEvents();
    InstallPanes(*frame.View());
    FitFrameToPanes(frame);
    QCoreApplication::processEvents();
    const QSize wanted = frame.sizeHint();
    const QRect room = frame.screen()->availableGeometry();
    EXPECT_TRUE(room.contains(frame.frameGeometry()));
    EXPECT_TRUE(frame.width() == wanted.width() || frame.frameGeometry().width() == room.width())
        << frame.width() << " of " << wanted.width();
    EXPECT_TRUE(frame.height() == wanted.height() || frame.frameGeometry().height() == room.height())
        << frame.height() << " of " << wanted.height();

    const QSize smallest = frame.minimumSizeHint().expandedTo(frame.minimumSize());
    EXPECT_LE(smallest.width(), kSmallWidth) << smallest.width() << " x " << smallest.height();
    EXPECT_LE(smallest.height(), kSmallHeight) << smallest.width() << " x " << smallest.height();

    // Made that small, the user still reaches Acquire and sees the run.
    frame.resize(QSize(kSmallWidth, kSmallHeight).expandedTo(smallest));
    QCoreApplication::processEvents();
    CZirvanXPView* view = frame.View();
    auto* sequencer = view->PanePlace(7)->findChild<CSequencerWin*>();
    ASSERT_NE(sequencer, nullptr);
    for (QPushButton* button : sequencer->findChildren<QPushButton*>())
        EXPECT_TRUE(InSight(frame, button)) << button->text().toStdString();
    EXPECT_TRUE(InSight(frame, view->PanePlace(CZirvanXPView::kProgressPlace)));
    EXPECT_TRUE(InSight(frame, frame.statusBar()));
    // The panes that do not fit scroll into sight.
    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    for (int i = 0; i < 7; ++i) {
        QGroupBox* place = view->PanePlace(i);
        EXPECT_TRUE(scroll->widget()->isAncestorOf(place)) << i;
        scroll->ensureWidgetVisible(place, 0, 0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(InSight(frame, place) || place->height() > scroll->viewport()->height() ||
                    place->width() > scroll->viewport()->width())
            << i;
    }
}

} // namespace
