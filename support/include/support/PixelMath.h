#pragma once
// Colour and pixel arithmetic of the image buttons and the resizing dialog,
// on plain values and buffers: the grey and darkened copies of an icon, the
// colour shift, and how an anchored control follows a dialog's edges.

#include "support/PlotMath.h"

#include <cstddef>
#include <cstdint>

namespace support {

// Pixels are packed 0xAARRGGBB words with straight (not premultiplied) alpha.

// Turns every pixel grey with the value 0.299 R + 0.587 G + 0.114 B (rounded);
// alpha is kept, so black stays black.
void MakeGreyscale(uint32_t* pixels, size_t count);

// Reduces each colour channel by 25 %; alpha is kept.
void MakeDarker(uint32_t* pixels, size_t count);

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

// The offset cut so that adding it to every channel keeps each in 0..255: a
// positive offset to the smallest room above any channel, a negative one to
// the smallest room below.
int LimitColourShift(const Rgb& colour, int offset);

// The colour with the limited offset added to red, green and blue.
Rgb ShiftColour(const Rgb& colour, int offset);

// How an anchored control follows its dialog's edges.
enum AnchorFlags : unsigned {
    ANCHOR_MOVE_RIGHT = 1,     // moves with the right edge
    ANCHOR_MOVE_BOTTOM = 2,    // moves with the bottom edge
    ANCHOR_STRETCH_RIGHT = 4,  // its right edge follows the dialog's
    ANCHOR_STRETCH_BOTTOM = 8, // its bottom edge follows the dialog's
};

// The control's rectangle after the dialog's client area grew by dx and dy.
// Stretching wins over moving on the same axis.
PixelRect ApplyAnchor(const PixelRect& control, unsigned flags, int dx, int dy);

} // namespace support
