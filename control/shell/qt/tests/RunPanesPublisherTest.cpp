// The run panes' place on the screen reaches the link folder: written once
// the window has settled where it was moved, removed while the panes are not
// shown and when the program lets go of them.

#include "shell/qt/RunPanesPublisher.h"

#include "livelink/RunPanesFile.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Takes one real window through its life (built, shown, moved, hidden, shown again) and compares
// the rectangle read back from the link folder with the one its two group boxes cover on the
// screen. The reading helper turns an area that cannot be read into an empty optional, so a
// missing place and a wrong place both fail the same comparison. At the end the publisher is
// destroyed while the window is still shown.
std::optional<QRect> Written(const std::string& folder) {
    const auto area = livelink::ReadRunPanes(livelink::RunPanesPath(folder));
    if (!area)
        return std::nullopt;
    return QRect(area->left, area->top, area->width, area->height);
}

} // namespace

TEST(RunPanesPublisher, ThePanesPlaceFollowsTheWindowIntoTheLinkFolder) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* progress = new QGroupBox(QStringLiteral("Progress"), &window);
    auto* sequencer = new QGroupBox(QStringLiteral("Sequencer"), &window);
    progress->setMinimumSize(300, 110);
    sequencer->setMinimumSize(250, 110);
    layout->addWidget(progress);
    layout->addWidget(sequencer);
    // Held by pointer so that the test can end the publisher before the window and the boxes it
    // watches.
    auto publisher = std::make_unique<RunPanesPublisher>(std::vector<QWidget*>{progress, sequencer});
    publisher->SetFolder(folder);
    EXPECT_FALSE(Written(folder)) << "nothing is written before the panes are shown";

    // Worked out anew at each call, as the window system may place the window elsewhere than
    // asked. The union of two QRects is their bounding rectangle, so the layout's gap between the
    // boxes counts too.
    const auto panesNow = [&] {
        return QRect(progress->mapToGlobal(QPoint(0, 0)), progress->size()) |
               QRect(sequencer->mapToGlobal(QPoint(0, 0)), sequencer->size());
    };
    window.move(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Polled, since the place is written only some time after the window moves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Written(folder) == panesNow(); }, 10000));

    window.move(40, 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Written(folder) == panesNow(); }, 10000));
    // Shows that the move really happened: at the first position, near 200, the comparison above
    // could pass with the old rectangle.
    EXPECT_GE(panesNow().top(), 500);

    window.hide();
    // Looks for the file itself, because an empty result from the helper could also mean a file
    // that does not parse.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(dir.filePath("run-panes")); }, 10000));
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Written(folder) == panesNow(); }, 10000));

    publisher.reset();
    // No waiting here: the file has to be gone by the time the destructor returns.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("run-panes")));
}
