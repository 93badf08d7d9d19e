// Where data-set windows open: a cascade that starts again at the top of the
// room instead of shrinking or running past its edge, clear of the control
// program's run panes where the screen has room beside them.

#include "viewer/dataset/WindowPlacement.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

static std::ostream& operator<<(std::ostream& out, const WindowRect& r) {
    return out << r.left << "," << r.top << " " << r.width << " x " << r.height;
}

static void PrintTo(const WindowRect& r, std::ostream* out) { *out << r; }

namespace {

enum class Panes { None, Right, Left, Everywhere };

// The control program's run row (progress and sequencer) at the bottom of
// its window, at the right or the left of the screen; or a window so large
// that no room is left beside it.
std::optional<WindowRect> PanesOn(Panes where, const WindowRect& room) {
    switch (where) {
    case Panes::Right:
        return WindowRect{room.Right() - 720, room.Bottom() - 180, 700, 160};
    case Panes::Left:
        return WindowRect{room.left + 20, room.Bottom() - 180, 700, 160};
    case Panes::Everywhere:
        return WindowRect{room.left + 100, room.top + 100, room.width - 200, room.height - 200};
    case Panes::None:
        break;
    }
    return std::nullopt;
}

// A run's window of 803 x 757 with its frame beside the launch pad at its
// usual place (its frame's right edge at 380, its top at 100, pushed up
// where the screen is lower than the window), a title bar's step.
WindowPlacementRequest RunWindowRequest(const WindowRect& room, Panes panes) {
    WindowPlacementRequest request;
    request.room = room;
    request.startLeft = 380;
    request.startTop = std::min(100, room.Bottom() - 757);
    request.width = 803;
    request.height = 757;
    request.step = 28;
    request.keepClear = PanesOn(panes, room);
    return request;
}

// Opens count windows one after the other, each set off from the one before.
std::vector<WindowRect> OpenWindows(WindowPlacementRequest request, int count) {
    std::vector<WindowRect> placed;
    for (int i = 0; i < count; ++i) {
        placed.push_back(PlaceDataSetWindow(request));
        request.last = placed.back();
    }
    return placed;
}

} // namespace

// The launch pad at its usual place (its frame's right edge at 380, its top
// at 100, pushed up where the screen is lower than it), a data-set window
// of 803 x 757 with its frame, a title bar's step.
TEST(WindowPlacement, WindowsCascadeWholeInsideTheRoomAndClearOfTheRunPanes) {
    struct Case {
        int screenWidth, screenHeight;
        Panes panes;
        int windows;
    };
    std::vector<Case> cases;
    for (const auto& [w, h] : {std::pair{1024, 768}, std::pair{1366, 768}, std::pair{1600, 1000}})
        for (const Panes panes : {Panes::None, Panes::Right, Panes::Left, Panes::Everywhere})
            for (const int n : {1, 15, 20})
                cases.push_back({w, h, panes, n});
    for (const Case& c : cases) {
        const WindowRect room{0, 0, c.screenWidth, c.screenHeight};
        WindowPlacementRequest request = RunWindowRequest(room, c.panes);
        const std::vector<WindowRect> placed = OpenWindows(request, c.windows);
        SCOPED_TRACE(std::to_string(c.screenWidth) + " x " + std::to_string(c.screenHeight) + ", panes " +
                     std::to_string(int(c.panes)) + ", " + std::to_string(c.windows) + " windows");
        // Every window as large as the first: nothing shrinks on the way.
        const WindowRect& first = placed.front();
        if (c.panes == Panes::None || c.panes == Panes::Everywhere) {
            EXPECT_EQ(first.left, std::min(380, c.screenWidth - 803));
            EXPECT_EQ(first.top, request.startTop);
            EXPECT_EQ(first.width, 803);
            EXPECT_EQ(first.height, 757);
        }
        for (size_t i = 0; i < placed.size(); ++i) {
            const WindowRect& r = placed[i];
            SCOPED_TRACE("window " + std::to_string(i));
            EXPECT_TRUE(room.Contains(r)) << r;
            EXPECT_EQ(r.width, first.width);
            EXPECT_EQ(r.height, first.height);
            // Clear of the panes wherever the screen has room beside them.
            if (c.panes == Panes::Right || c.panes == Panes::Left) {
                EXPECT_FALSE(r.Intersects(*request.keepClear)) << r;
            }
            // Set off from the one before, or the cascade starts again at
            // the top.
            if (i > 0) {
                const WindowRect& before = placed[i - 1];
                const bool setOff = r.left == before.left + 28 && r.top == before.top + 28;
                EXPECT_TRUE(setOff || r.top == room.top) << r << " after " << before;
            }
        }
    }
}

// The cascade on a large screen, window by window: set off until the next
// would pass the bottom edge, then again from the top (still moving right),
// as large as ever.
TEST(WindowPlacement, ACascadeThatRunsOutOfRoomStartsAgainAtTheTop) {
    WindowPlacementRequest request;
    request.room = {0, 24, 1600, 976};
    request.startLeft = 380;
    request.startTop = 100;
    request.width = 803;
    request.height = 757;
    request.step = 28;
    const std::vector<WindowRect> placed = OpenWindows(request, 8);
    const std::vector<WindowRect> expected = {
        {380, 100, 803, 757}, {408, 128, 803, 757}, {436, 156, 803, 757}, {464, 184, 803, 757},
        {492, 212, 803, 757}, {520, 240, 803, 757}, {548, 24, 803, 757},  {576, 52, 803, 757},
    };
    EXPECT_EQ(placed, expected);

    // A room lower than the window: as tall as the room, at its top, never
    // exactly over the window before.
    request.room = {0, 0, 1024, 600};
    request.startTop = 0;
    const std::vector<WindowRect> low = {{221, 0, 803, 600}, {0, 0, 803, 600}, {28, 0, 803, 600}};
    EXPECT_EQ(OpenWindows(request, 3), low);
}

// The panes at the bottom right of a 1600 x 1000 screen: the first window
// opens as large as it would have been, raised just clear of them, and the
// cascade turns back to the top before it reaches them; a column of panes
// in the window's way moves it beside them.
TEST(WindowPlacement, TheRunPanesTurnTheCascadeAway) {
    WindowPlacementRequest request;
    request.room = {0, 0, 1600, 1000};
    request.startLeft = 380;
    request.startTop = 100;
    request.width = 803;
    request.height = 757;
    request.step = 28;
    request.keepClear = WindowRect{880, 840, 700, 160};
    const std::vector<WindowRect> placed = OpenWindows(request, 5);
    const std::vector<WindowRect> expected = {
        {380, 83, 803, 757}, {408, 0, 803, 757}, {436, 28, 803, 757}, {464, 56, 803, 757}, {492, 0, 803, 757}};
    EXPECT_EQ(placed, expected);

    // A tall pane column right of the launch pad: the window goes right of it.
    request.keepClear = WindowRect{400, 0, 300, 1000};
    EXPECT_EQ(PlaceDataSetWindow(request), (WindowRect{700, 100, 803, 757}));
}

// Windows of runs the user keeps open (Single Window off, or windows with
// unsaved work): each new one is set off from the one before, and where the
// cascade comes round again it passes over the places open windows hold,
// on a laptop's screen as on a large one, with and without the run panes.
TEST(WindowPlacement, AWindowNeverOpensOnThePlaceOfAnOpenOne) {
    struct Case {
        int screenWidth, screenHeight;
        Panes panes;
        int windows;
    };
    std::vector<Case> cases;
    for (const auto& [w, h, n] : {std::tuple{1024, 768, 8}, std::tuple{1366, 768, 10}, std::tuple{1366, 768, 20},
                                  std::tuple{1600, 1000, 20}})
        for (const Panes panes : {Panes::None, Panes::Right, Panes::Left})
            cases.push_back({w, h, panes, n});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + " x " + std::to_string(c.screenHeight) + ", panes " +
                     std::to_string(int(c.panes)) + ", " + std::to_string(c.windows) + " windows");
        const WindowRect room{0, 0, c.screenWidth, c.screenHeight};
        WindowPlacementRequest request = RunWindowRequest(room, c.panes);
        std::vector<WindowRect> placed;
        for (int i = 0; i < c.windows; ++i) {
            const WindowRect r = PlaceDataSetWindow(request);
            SCOPED_TRACE("window " + std::to_string(i));
            EXPECT_TRUE(room.Contains(r)) << r;
            if (request.keepClear) {
                EXPECT_FALSE(r.Intersects(*request.keepClear)) << r;
            }
            for (const WindowRect& open : placed)
                EXPECT_FALSE(open.left == r.left && open.top == r.top) << r << " over an open window";
            placed.push_back(r);
            request.last = r;
            request.open = placed;
        }
    }

    // Every place the cascade reaches held (a room no larger than the
    // window): the window still opens, at the first of them.
    WindowPlacementRequest full;
    full.room = {0, 0, 803, 757};
    full.width = 803;
    full.height = 757;
    full.open = {{0, 0, 803, 757}};
    full.last = full.open.front();
    EXPECT_EQ(PlaceDataSetWindow(full), (WindowRect{0, 0, 803, 757}));
}
