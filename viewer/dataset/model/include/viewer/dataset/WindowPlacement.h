#pragma once
// Where a data-set window opens on the screen: rectangles in, a rectangle
// out. All rectangles are outer rectangles (the window manager's frame
// included) in screen coordinates.
//
// The first window opens at the start corner (right of the launch pad,
// level with its top); each later one is set off from the window opened
// before it, right and down, as long as the whole window fits in the room.
// Where it would not, the cascade starts again at the top of the room (set
// off to the right still, while the room is wide enough, and never exactly
// over the window before where the room is wider than the window): a
// window never shrinks on its way down nor runs past the room's edge. A
// window is only made smaller where the room itself is smaller than it.
//
// An area to keep clear (the control program's run panes: its run button
// and its progress) is not covered where the room has space for the window
// beside it: left, right, above or below it, at least half the window's
// width and height. Of those the one that leaves the window largest is
// taken (the one nearest to where the window would have opened among
// equals), and the window cascades inside it. Where no such space is left
// the window opens as without the area.
//
// A place an open window holds (its corner within half a step of the new
// window's) is passed over: the cascade goes on to its next place, and
// where it comes round again, from the room's top left corner, so that no
// window opens exactly over another one. Beside the area to keep clear, a
// space with a free place wins over a larger one without. Where every
// place the cascade reaches is held, the window opens at the first of them.
//
// The launch pad opens by the same rule: at its own corner, no window
// before it, clear of the run panes where the screen has room.

#include <optional>
#include <vector>

struct WindowRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int Right() const { return left + width; } // one past the last column
    int Bottom() const { return top + height; } // one past the last row
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    bool Contains(const WindowRect& other) const {
        return other.left >= left && other.top >= top && other.Right() <= Right() && other.Bottom() <= Bottom();
    }
    bool Intersects(const WindowRect& other) const {
        return !IsEmpty() && !other.IsEmpty() && other.left < Right() && left < other.Right() &&
               other.top < Bottom() && top < other.Bottom();
    }
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct WindowPlacementRequest {
    WindowRect room;                      // the area windows may use
    int startLeft = 0;                    // the first window's corner
    int startTop = 0;
    int width = 0;                        // the window's size
    int height = 0;
    std::optional<WindowRect> last;       // the window opened before, still open
    int step = 20;                        // set-off from it, right and down
    std::optional<WindowRect> keepClear;  // not to be covered where there is room
    std::vector<WindowRect> open;         // the windows open now, whose places are passed over
};

WindowRect PlaceDataSetWindow(const WindowPlacementRequest& request);
