/*
 * Recolours 32-bit pixels in place, shifts colours without changing their hue balance, and moves
 * or stretches rectangles by their anchor flags. The functions share no state.
 */
#include "support/PixelMath.h"

#include <algorithm>
#include <cmath>

namespace support {

void MakeGreyscale(uint32_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        const double r = (p >> 16) & 0xFFu, g = (p >> 8) & 0xFFu, b = p & 0xFFu;
        // The weights add up to 1, so white stays 255; the top byte is kept as it was.
        const uint32_t grey = std::min(255u, uint32_t(std::lround(0.299 * r + 0.587 * g + 0.114 * b)));
        pixels[i] = (p & 0xFF000000u) | (grey << 16) | (grey << 8) | grey;
    }
}

void MakeDarker(uint32_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        const uint32_t r = ((p >> 16) & 0xFFu) * 3 / 4;
        const uint32_t g = ((p >> 8) & 0xFFu) * 3 / 4;
        const uint32_t b = (p & 0xFFu) * 3 / 4;
        pixels[i] = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
    }
}

// Limits the shift to what all three channels can take, so their differences survive: (200, 250,
// 100) shifted by 20 has room for 5 and becomes (205, 255, 105).
int LimitColourShift(const Rgb& c, int offset) {
    if (offset > 0) {
        const int room = std::min({255 - c.r, 255 - c.g, 255 - c.b});
        return std::min(offset, std::max(room, 0));
    }
    if (offset < 0) {
        const int room = std::min({c.r, c.g, c.b});
        return std::max(offset, -std::max(room, 0));
    }
    return 0;
}

Rgb ShiftColour(const Rgb& c, int offset) {
    const int d = LimitColourShift(c, offset);
    return Rgb{c.r + d, c.g + d, c.b + d};
}

// Each axis is handled alone, and stretching wins when both its flags are set. Moving keeps the
// size; stretching shifts only the far edge.
PixelRect ApplyAnchor(const PixelRect& control, unsigned flags, int dx, int dy) {
    PixelRect r = control;
    if (flags & ANCHOR_STRETCH_RIGHT) {
        r.right += dx;
    } else if (flags & ANCHOR_MOVE_RIGHT) {
        r.left += dx;
        r.right += dx;
    }
    if (flags & ANCHOR_STRETCH_BOTTOM) {
        r.bottom += dy;
    } else if (flags & ANCHOR_MOVE_BOTTOM) {
        r.top += dy;
        r.bottom += dy;
    }
    return r;
}

} // namespace support
