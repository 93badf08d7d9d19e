/*
 * Checks the live signal display, both opened from the signal pane and on its own, through its
 * model's values, the private messages it causes and the pixels it paints. Readings enter through
 * the pane's ShowSignalValue and come out in the display's history, axis and trace. Messages and
 * repaints can be queued, so Settle runs between an action and the checks on it. The first test is
 * one sequence: its later steps rely on the readings and axis limits left by earlier ones.
 */
#include "panes/qt/OScopeDlg.h"
#include "panes/qt/SignalWin.h"
#include "panes/qt/StandIns.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/PrivateMessage.h"
#include "support/MessageBox.h"

#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace {

class RecordingReceiver : public MessageWindow<QWidget> {
public:
    std::vector<unsigned> messages;
    bool Got(unsigned m) const { return std::find(messages.begin(), messages.end(), m) != messages.end(); }

protected:
    intptr_t OnPrivateMessage(unsigned m, uintptr_t, intptr_t) override {
        messages.push_back(m);
        return 0;
    }
};

// Several passes, because handling one queued message may post another.
void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Pixels of the trace colour (green) inside the plot.
int TracePixels(const QImage& image, QRect plot) {
    int n = 0;
    // The loops stay strictly inside the rectangle, so the frame's own pixels are not looked at.
    for (int y = plot.top() + 1; y < plot.bottom(); ++y)
        for (int x = plot.left() + 1; x < plot.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The grid colour (0xC0, 0xC0, 0xFF) fails on both counts, with green 192 and red 192,
            // and the background (0, 0, 0x40) fails on green.
            if (c.green() > 200 && c.red() < 100) ++n;
        }
    return n;
}

struct LiveDisplayViewTest : ::testing::Test {
    support::RecordingPresenter presenter;
    // Declared after presenter, whose address it holds, so it is destroyed first.
    support::ScopedMessagePresenter scoped{&presenter};
    RecordingReceiver view;
};

TEST_F(LiveDisplayViewTest, LiveButtonOpensTheDisplayWhichDrawsTheReadings) {
    CSignalWin pane(nullptr, SignalModeModel::Devices{});
    pane.Host().SetView(&view);
    pane.Init([](unsigned id) -> CSignalPage* {
        return id == CDStandInModel::kPageId ? new CDStandInPage : nullptr;
    });
    pane.show();
    QTest::mouseClick(pane.LiveButton(), Qt::LeftButton);
    Settle();
    COScopeDlg* display = pane.LiveDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->isVisible());
    EXPECT_TRUE(display->isWindow());
    EXPECT_EQ(display->windowTitle(), QStringLiteral("Live Signal"));
    EXPECT_TRUE(view.Got(WM_LIVE_DISPLAY_STATE));
    // The CD page's units: mdeg, -10 .. 10.
    EXPECT_DOUBLE_EQ(display->Ctrl()->Scale().upperLimit, 10.0);

    // The count of zero before any reading shows that the later count comes from the trace alone.
    const QImage empty = display->Ctrl()->grab().toImage();
    EXPECT_EQ(TracePixels(empty, display->Ctrl()->PlotRect()), 0);
    for (int i = 0; i < 60; ++i) pane.ShowSignalValue(static_cast<float>(5.0e-6 * ((i % 10) - 5)));
    Settle();
    EXPECT_EQ(display->Model().History().size(), 60u);
    // A reading beyond the fitted range refits the axis to the data.
    pane.ShowSignalValue(3.0f);
    Settle();
    EXPECT_DOUBLE_EQ(display->Model().AutoUpper(), 3.0);
    EXPECT_GT(display->Ctrl()->Scale().upperLimit, 3.0);
    EXPECT_LT(display->Ctrl()->Scale().upperLimit, 3.4);
    // These swing between about 0.5 and 2.5, so they stay below the 3.0 already reached.
    for (int i = 0; i < 40; ++i) pane.ShowSignalValue(static_cast<float>(1.5 + std::sin(i / 4.0)));
    Settle();

    const QImage shot = display->grab().toImage();
    shot.save(QStringLiteral("live-signal-display.png"));
    const QImage chart = display->Ctrl()->grab().toImage();
    EXPECT_GT(TracePixels(chart, display->Ctrl()->PlotRect()), 100);
    // Background dark blue left of the plot, grid colour on the frame.
    const QRect plot = display->Ctrl()->PlotRect();
    EXPECT_EQ(chart.pixelColor(plot.left(), plot.center().y()), QColor(0xC0, 0xC0, 0xFF));
    EXPECT_EQ(chart.pixelColor(plot.right() - 2, plot.top() + 3), QColor(0, 0, 0x40));

    // Left double-click auto-scales and tells the pane, which tells the view.
    QTest::mouseDClick(display->Ctrl(), Qt::LeftButton, {}, plot.center());
    Settle();
    EXPECT_LT(display->Model().AutoLower(), 0.6);
    EXPECT_TRUE(view.Got(WM_SCOPE_CLOSED));
    const double upper = display->Model().AutoUpper();
    QTest::mouseDClick(display->Ctrl(), Qt::RightButton, {}, plot.center());
    Settle();
    EXPECT_GT(display->Model().AutoUpper(), upper);

    // Closing: the pane forgets the display and the view hears it.
    view.messages.clear();
    // The record was emptied first because opening the display had already left a
    // WM_LIVE_DISPLAY_STATE in it, which would satisfy the check below.
    display->close();
    Settle();
    // processEvents does not carry out a deleteLater posted outside a running event loop, so the
    // deferred deletes are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pane.LiveDisplay(), nullptr);
    EXPECT_FALSE(pane.Model().LiveDisplayOpen());
    EXPECT_TRUE(view.Got(WM_LIVE_DISPLAY_STATE));
    pane.ShowSignalValue(1.0f); // no display: nothing to reach
    Settle();
}

TEST_F(LiveDisplayViewTest, UnitsMessageResetsTheAxisAndHoldEndsModally) {
    RecordingReceiver pane;
    COScopeDlg display(&pane);
    // The display lives on the stack here, so it must not delete itself on closing; hold makes
    // reject only hide it.
    display.SetHold(true);
    display.show();
    // Units code 3 gives the axis 0 to 100.
    PostPrivateMessage(&display, WM_SIGNAL_UNITS, 0, 3);
    Settle();
    EXPECT_DOUBLE_EQ(display.Ctrl()->Scale().upperLimit, 100.0);
    EXPECT_DOUBLE_EQ(display.Ctrl()->Scale().lowerLimit, 0.0);
    display.reject();
    Settle();
    EXPECT_FALSE(display.isVisible());
    EXPECT_FALSE(pane.Got(WM_LIVE_DISPLAY_CLOSED)) << "a held display is not deleted";
}

} // namespace
