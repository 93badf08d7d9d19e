/*
 * Drives a CHyperLink in a shown window with cursor moves and mouse events, then checks the
 * colour, underline, visited mark and URL that result. A mouse event starts the hover state but a
 * timer ends it, so a test that moves the mouse away has to wait before it looks again. Tests that
 * follow the link first set up a RecordingOpener, which collects the URLs and whose constructor
 * argument decides whether opening succeeds.
 */
#include "support/qt/HyperLink.h"

#include "WidgetTestUtil.h"

#include "support/MessageBox.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using namespace widgettest;

const QColor kLink(0x00, 0x00, 0xEE);
const QColor kVisited(0x55, 0x1A, 0x8B);
const QColor kHover(0xFF, 0x00, 0x00);

class HyperLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window is the link's parent and deletes it, so the fixture keeps a plain pointer.
        // Created before show(), the link appears together with its window.
        link = new CHyperLink(QStringLiteral("Orvane on the web"), QStringLiteral("https://www.orvane.example"), &window);
        link->move(20, 20);
        window.resize(300, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void Hover() {
        // The real cursor has to move as well as the event being sent: the hover timer looks at
        // the cursor and would otherwise end the hover at its next tick.
        QCursor::setPos(link->mapToGlobal(link->rect().center()));
        Move(link, link->rect().center());
    }
    // Moves only the cursor and sends the link no event, so IsOver() stays true until the timer
    // notices; callers wait for that.
    void MouseAway() { QCursor::setPos(window.mapToGlobal(QPoint(290, 95))); }

    QWidget window;
    CHyperLink* link = nullptr;
};

TEST_F(HyperLinkTest, ColoursFollowHoverAndVisits) {
    EXPECT_EQ(link->CurrentColour(), kLink);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), kLink);
    EXPECT_EQ(link->toolTip(), QStringLiteral("https://www.orvane.example"));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    Hover();
    EXPECT_TRUE(link->IsOver());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), kHover);
    EXPECT_TRUE(link->IsUnderlined());
    EXPECT_TRUE(link->HoverTimerActive());

    // The timer finds the mouse gone and puts the link colour back.
    MouseAway();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !link->IsOver(); }, 2000));
    // The timer was started in Hover(), before this clock, so part of its period may already be
    // gone; half the interval is the lower bound that allows for that.
    EXPECT_GE(clock.elapsed(), CHyperLink::kHoverTimerMs / 2);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), kLink);
    EXPECT_FALSE(link->IsUnderlined());
    EXPECT_FALSE(link->HoverTimerActive());

    link->SetVisited(true);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), kVisited);
    Hover();
    EXPECT_EQ(link->palette().color(QPalette::WindowText), kHover);
}

TEST_F(HyperLinkTest, UnderlineModes) {
    link->SetUnderline(CHyperLink::UnderlineAlways);
    EXPECT_TRUE(link->IsUnderlined());
    Hover();
    MouseAway();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !link->IsOver(); }, 2000));
    EXPECT_TRUE(link->IsUnderlined()); // stays after the mouse left

    link->SetUnderline(CHyperLink::UnderlineNever);
    EXPECT_FALSE(link->IsUnderlined());
    Hover();
    EXPECT_FALSE(link->IsUnderlined());
    link->SetUnderline(7); // not a mode: ignored
    EXPECT_EQ(link->GetUnderline(), CHyperLink::UnderlineNever);
}

TEST_F(HyperLinkTest, AnEmptyTextShowsTheTargetAndAnEmptyTargetTakesTheText) {
    CHyperLink target(QString(), QStringLiteral("mailto:help@orvane.example"));
    EXPECT_EQ(target.text(), QStringLiteral("mailto:help@orvane.example"));
    CHyperLink text(QStringLiteral("www.orvane.example"), QString());
    EXPECT_EQ(text.GetUrl(), QStringLiteral("www.orvane.example"));
    EXPECT_GT(text.sizeHint().width(), 0);
}

TEST_F(HyperLinkTest, AClickOpensTheTargetAsOneUrl) {
    RecordingOpener opener(true);
    link->SetUrl(QStringLiteral("https://www.orvane.example/x?a=1;b=\"2\" && rm -rf ~"));
    Click(link, link->rect().center());
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(opener.opened[0].host(), QStringLiteral("www.orvane.example"));
    // toString() shows encoded spaces as plain ones, so the tail can be compared as typed; finding
    // it proves that quotes, semicolon and && did not cut the URL short.
    EXPECT_TRUE(opener.opened[0].toString().endsWith(QStringLiteral("rm -rf ~")));
    EXPECT_TRUE(link->GetVisited());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), kVisited);

    // A bare host is a web address.
    link->SetUrl(QStringLiteral("www.orvane.example"));
    link->Follow();
    EXPECT_EQ(opener.opened.back(), QUrl(QStringLiteral("http://www.orvane.example")));
}

TEST_F(HyperLinkTest, AFailedOpenSaysWhy) {
    RecordingOpener opener(false);
    support::RecordingPresenter boxes;
    // Declared after boxes, so it is destroyed first and never outlives the recorder it points to.
    support::ScopedMessagePresenter scoped(&boxes);
    // Starts out visited so that the check below shows a failed open clearing the mark, not merely
    // leaving it unset.
    link->SetVisited(true);
    Click(link, link->rect().center());
    EXPECT_EQ(opener.opened.size(), 1u);
    EXPECT_FALSE(link->GetVisited());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Unable to open hyperlink:\n\n"
                                     "There is no application associated\nwith the given filename extension.");
    EXPECT_EQ(boxes.Boxes()[0].style & MB_ICONMASK, unsigned(MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes.Boxes()[0].title, "Quellmark");
}

} // namespace
