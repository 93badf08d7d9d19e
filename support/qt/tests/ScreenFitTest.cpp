// Windows kept within their screen's available area: the arithmetic on a
// 1024 x 768 screen with a panel, and real windows shown offscreen.

#include "support/qt/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(ScreenFit, FitWithinKeepsTheWholeWindowInTheRoom) {
    // A 1024 x 768 screen with a panel of 32 pixels at the bottom; a title
    // bar of 24 and a border of 2.
    const QRect room(0, 0, 1024, 736);
    const QMargins frame(2, 24, 2, 2);
    struct Row {
        const char* what;
        QRect geometry;
        QSize minimum;
        QRect fitted;
    };
    const Row rows[] = {
        {"inside stays", QRect(100, 100, 400, 300), QSize(0, 0), QRect(100, 100, 400, 300)},
        {"exactly filling stays", QRect(2, 24, 1020, 710), QSize(0, 0), QRect(2, 24, 1020, 710)},
        {"below the edge moves up", QRect(100, 600, 400, 300), QSize(0, 0), QRect(100, 434, 400, 300)},
        {"right of the edge moves left", QRect(900, 100, 400, 300), QSize(0, 0), QRect(622, 100, 400, 300)},
        {"title bar above the top moves down", QRect(100, 0, 400, 300), QSize(0, 0), QRect(100, 24, 400, 300)},
        {"left of the edge moves right", QRect(-50, 100, 400, 300), QSize(0, 0), QRect(2, 100, 400, 300)},
        {"too tall shrinks to the room", QRect(100, 100, 400, 853), QSize(0, 0), QRect(100, 24, 400, 710)},
        {"too wide and tall shrinks", QRect(0, 0, 1340, 853), QSize(200, 200), QRect(2, 24, 1020, 710)},
        {"not below its minimum; title bar kept in the room", QRect(100, 300, 400, 900), QSize(0, 800),
         QRect(100, 24, 400, 800)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(support::qt::FitWithin(row.geometry, frame, row.minimum, room), row.fitted)
            << row.what;

    // A room that does not start at the origin (a panel at the top or left,
    // a second screen).
    const QRect shifted(1024, 32, 1366, 736);
    EXPECT_EQ(support::qt::FitWithin(QRect(0, 0, 300, 200), frame, QSize(), shifted), QRect(1026, 56, 300, 200));
    EXPECT_EQ(support::qt::FitWithin(QRect(2500, 900, 300, 200), frame, QSize(), shifted),
              QRect(2088, 566, 300, 200));
}

TEST(ScreenFit, CascadedWindowsStepDownAndStartAgainWhereTheRoomEnds) {
    const QRect laptop(0, 0, 1024, 768);
    const QSize size(803, 761); // a 795 x 727 window with its frame
    const QSize smallest = size / 2;
    struct Row {
        const char* what;
        QPoint start;
        QRect last;
        QRect room;
        QRect placed;
    };
    const Row rows[] = {
        {"the first, cut at the right edge", QPoint(375, 7), QRect(), laptop, QRect(375, 7, 649, 761)},
        {"set off from the last", QPoint(375, 7), QRect(375, 7, 649, 761), laptop, QRect(401, 33, 623, 735)},
        {"too little room after the last: at the start again", QPoint(375, 7), QRect(700, 400, 300, 300), laptop,
         QRect(375, 7, 649, 761)},
        {"a start right of the room: pushed in whole", QPoint(1100, 7), QRect(), laptop, QRect(221, 7, 803, 761)},
        {"a start above a panel at the top: pushed below it", QPoint(375, 0), QRect(), QRect(0, 32, 1024, 736),
         QRect(221, 32, 803, 736)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(support::qt::CascadeWithin(row.start, size, row.last, 26, smallest, row.room), row.placed)
            << row.what;
}

// Windows the program places before they are shown, by their client area or
// by their corner, open with their whole frame inside the available area,
// with a panel taking part of the screen too.
TEST(ScreenFit, PlacedWindowsOpenWithTheirFrameInsideTheAvailableArea) {
    support::qt::ScreenFitter fitter;
    qApp->installEventFilter(&fitter);
    const QRect areas[] = {QRect(0, 0, 1024, 768), QRect(0, 32, 1024, 736), QRect(48, 0, 1318, 768)};
    struct Row {
        const char* what;
        QRect wanted;
        bool byCorner; // move() and resize() rather than setGeometry()
    };
    const Row rows[] = {
        {"at the top edge", QRect(100, 0, 400, 300), false},
        {"at the top edge by its corner", QRect(100, 0, 400, 300), true},
        {"as tall as the screen", QRect(100, 100, 270, 727), false},
        {"beyond the bottom right", QRect(900, 700, 400, 300), true},
    };
    for (const QRect& area : areas) {
        support::qt::SetAvailableAreaOverride(area);
        for (const Row& row : rows) {
            QWidget window;
            if (row.byCorner) {
                window.resize(row.wanted.size());
                window.move(row.wanted.topLeft());
            } else {
                window.setGeometry(row.wanted);
            }
            window.show();
            QApplication::processEvents();
            const QRect frame = support::qt::WindowFrameRect(&window);
            EXPECT_TRUE(area.contains(frame))
                << row.what << " in " << area.y() << "+" << area.height() << ": frame " << frame.x() << ","
                << frame.y() << " " << frame.width() << " x " << frame.height();
        }
    }
    support::qt::SetAvailableAreaOverride(QRect());
    qApp->removeEventFilter(&fitter);
}

// A window round a scroll area of the whole content asks for more room
// when its content grows after it has shown.
TEST(ScreenFit, TheScrollAreaAsksForWhatItsContentAsks) {
    QWidget window;
    auto* outer = new QVBoxLayout(&window);
    auto* scroller = new support::qt::WholeContentScrollArea(&window);
    auto* content = new QWidget(scroller);
    auto* inner = new QVBoxLayout(content);
    auto* first = new QLabel(QStringLiteral("first"), content);
    first->setMinimumSize(200, 100);
    inner->addWidget(first);
    scroller->setWidget(content);
    outer->addWidget(scroller);
    window.show();
    QApplication::processEvents();
    const QSize before = window.sizeHint();
    EXPECT_GE(before.height(), 100);

    auto* second = new QLabel(QStringLiteral("second"), content);
    second->setMinimumSize(500, 300);
    inner->addWidget(second);
    second->show(); // a child made after its parent showed
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GE(window.sizeHint().width(), 500);
    EXPECT_GE(window.sizeHint().height(), before.height() + 300);
}

// A window shown where the program put it, partly off the screen, or larger
// than the screen, opens within it when the fitter watches the application.
TEST(ScreenFit, ShownWindowsOpenWithinTheScreen) {
    support::qt::ScreenFitter fitter;
    qApp->installEventFilter(&fitter);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect room = screen->availableGeometry();

    QWidget owner;
    owner.setGeometry(room.left() + 20, room.top() + 40, 200, 150);
    owner.show();

    struct Row {
        const char* what;
        QPoint at;  // relative to the room's bottom-right corner
        QSize size; // relative to the room's size
    };
    const Row rows[] = {
        {"below and right of the corner", QPoint(-50, -40), QSize(-room.width() / 2, -room.height() / 2)},
        {"taller than the screen", QPoint(-room.width() + 10, -room.height() + 10), QSize(-room.width() / 2, 300)},
        {"wider than the screen", QPoint(-room.width() + 10, -room.height() + 10), QSize(400, -room.height() / 2)},
    };
    for (const Row& row : rows) {
        QDialog dialog(&owner);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("A few words"), &dialog));
        dialog.resize(room.size() + row.size);
        dialog.move(room.bottomRight() + row.at);
        dialog.show();
        QApplication::processEvents();
        EXPECT_TRUE(room.contains(dialog.frameGeometry()))
            << row.what << ": " << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " "
            << dialog.frameGeometry().width() << " x " << dialog.frameGeometry().height();
        EXPECT_TRUE(dialog.findChild<QLabel*>()->isVisible()) << row.what;
    }

    // A dialog whose content cannot be made as small as the screen scrolls:
    // it opens within the screen, and its last control scrolls into sight.
    {
        QDialog tall(&owner);
        auto* layout = new QVBoxLayout(&tall);
        QLabel* last = nullptr;
        for (int i = 0; i < 8; ++i) {
            last = new QLabel(QStringLiteral("Row %1").arg(i), &tall);
            last->setMinimumSize(room.width() / 3, room.height() / 5);
            layout->addWidget(last);
        }
        tall.show();
        QApplication::processEvents();
        EXPECT_TRUE(room.contains(tall.frameGeometry()))
            << tall.frameGeometry().width() << " x " << tall.frameGeometry().height();
        auto* scroller = tall.findChild<QScrollArea*>();
        ASSERT_NE(scroller, nullptr);
        EXPECT_TRUE(scroller->widget()->isAncestorOf(last));
        scroller->ensureWidgetVisible(last, 0, 0);
        QApplication::processEvents();
        const QRect lastInViewport(last->mapTo(scroller->viewport(), QPoint(0, 0)), last->size());
        EXPECT_TRUE(scroller->viewport()->rect().contains(lastInViewport));
        // Shown again, it is not wrapped a second time.
        tall.hide();
        tall.show();
        EXPECT_EQ(tall.findChildren<QScrollArea*>().size(), 1);
    }

    // Without the fitter the same dialog would open off the screen.
    qApp->removeEventFilter(&fitter);
    QDialog unwatched(&owner);
    unwatched.resize(300, 200);
    unwatched.move(room.bottomRight() - QPoint(50, 40));
    unwatched.show();
    QApplication::processEvents();
    EXPECT_FALSE(room.contains(unwatched.frameGeometry()));
}

} // namespace
