#include "viewer/dataset/WindowPlacement.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Pushes [start, start + length) into [low, high); the start wins where it
// does not fit.
int Clamp(int start, int length, int low, int high) { return std::max(low, std::min(start, high - length)); }

WindowRect Intersection(const WindowRect& a, const WindowRect& b) {
    const int left = std::max(a.left, b.left);
    const int top = std::max(a.top, b.top);
    const int right = std::min(a.Right(), b.Right());
    const int bottom = std::min(a.Bottom(), b.Bottom());
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

// The cascade inside one region: the size the region allows, set off from
// the last window where that fits whole, else at the start corner (the
// first window). A cascade that ran out of room starts again at the
// region's top: still set off to the right while the region is wide
// enough, else below the start corner, else at the region's left edge,
// the first of these that does not lie exactly over the last window.
WindowRect CascadeIn(const WindowRect& region, const WindowPlacementRequest& r) {
    const int width = std::min(r.width, region.width);
    const int height = std::min(r.height, region.height);
    const int startLeft = Clamp(r.startLeft, width, region.left, region.Right());
    if (!r.last)
        return {startLeft, Clamp(r.startTop, height, region.top, region.Bottom()), width, height};
    const WindowRect next{r.last->left + r.step, r.last->top + r.step, width, height};
    if (region.Contains(next))
        return next;
    const bool wideEnough = next.left >= region.left && next.Right() <= region.Right();
    const int lefts[] = {wideEnough ? next.left : startLeft, startLeft, region.left};
    for (const int left : lefts)
        if (left != r.last->left || region.top != r.last->top)
            return {left, region.top, width, height};
    return {startLeft, region.top, width, height};
}

// Whether an open window holds the place: its corner within half a step.
bool IsHeld(const WindowRect& place, const WindowPlacementRequest& r) {
    const int near = std::max(r.step / 2, 1);
    for (const WindowRect& open : r.open)
        if (std::abs(open.left - place.left) < near && std::abs(open.top - place.top) < near)
            return true;
    return false;
}

// The cascade inside one region, passing over the places open windows hold:
// each held place counts as the window before the next one. Where the
// cascade comes round to a place it has tried, it starts again at the
// region's top left corner. Answers the first place no open window holds,
// or (not free) the cascade's first place where there is none.
struct Place {
    WindowRect rect;
    bool free = true;
};

Place CascadeToFreePlace(const WindowRect& region, const WindowPlacementRequest& r) {
    const WindowRect first = CascadeIn(region, r);
    if (!IsHeld(first, r))
        return {first, true};
    WindowPlacementRequest next = r;
    next.last = first;
    std::vector<WindowRect> tried{first};
    constexpr size_t kMostTries = 4096;
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            next.startLeft = region.left;
            next.startTop = region.top;
            next.last.reset();
        }
        while (tried.size() < kMostTries) {
            const WindowRect place = CascadeIn(region, next);
            if (std::find(tried.begin(), tried.end(), place) != tried.end())
                break;
            if (!IsHeld(place, r))
                return {place, true};
            tried.push_back(place);
            next.last = place;
        }
    }
    return {first, false};
}

} // namespace

WindowRect PlaceDataSetWindow(const WindowPlacementRequest& r) {
    const WindowRect plain = CascadeToFreePlace(r.room, r).rect;
    if (!r.keepClear)
        return plain;
    const WindowRect clear = Intersection(*r.keepClear, r.room);
    if (clear.IsEmpty() || !plain.Intersects(clear))
        return plain;
    const WindowRect& room = r.room;
    const WindowRect beside[] = {
        {room.left, room.top, clear.left - room.left, room.height},          // left of it
        {clear.Right(), room.top, room.Right() - clear.Right(), room.height}, // right of it
        {room.left, room.top, room.width, clear.top - room.top},             // above it
        {room.left, clear.Bottom(), room.width, room.Bottom() - clear.Bottom()}, // below it
    };
    // A free place first; then the largest window, the nearest among equals.
    std::optional<WindowRect> best;
    bool bestFree = false;
    long bestArea = 0;
    long bestMove = 0;
    for (const WindowRect& region : beside) {
        if (region.width < std::min(r.width, room.width) / 2 || region.height < std::min(r.height, room.height) / 2)
            continue;
        const Place place = CascadeToFreePlace(region, r);
        const WindowRect& placed = place.rect;
        const long area = long(placed.width) * placed.height;
        const long move = std::labs(long(placed.left) - plain.left) + std::labs(long(placed.top) - plain.top);
        const bool better = place.free != bestFree ? place.free
                                                   : (area > bestArea || (area == bestArea && move < bestMove));
        if (!best || better) {
            best = placed;
            bestFree = place.free;
            bestArea = area;
            bestMove = move;
        }
    }
    return best ? *best : plain;
}
