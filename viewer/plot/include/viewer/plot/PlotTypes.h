#pragma once
// The small value types of the plot engine: colours, pixel points, sizes and
// rectangles, and the description of a font as the engine sizes it.

#include <cstdint>
#include <string>

// A colour as a 0x00BBGGRR word: red in the low byte, then green, then blue.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int RedOf(COLORREF c) { return int(c & 0xFF); }
constexpr int GreenOf(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int BlueOf(COLORREF c) { return int((c >> 16) & 0xFF); }

// A pixel position.
struct PixelPoint {
    int x = 0;
    int y = 0;
    bool operator==(const PixelPoint&) const = default;
};

// The pixels a one-pixel line sets in one pixel column: column x, rows
// top..bottom, both included.
struct ColumnSpan {
    std::int16_t x = 0;
    std::int16_t top = 0;
    std::int16_t bottom = 0;
    bool operator==(const ColumnSpan&) const = default;
};

// The extent of a text: cx along the text, cy across it.
struct PixelSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const PixelSize&) const = default;
};

// A rectangle in pixels. Filled and clipped areas cover left..right - 1 and
// top..bottom - 1; boxes the graph reports (title and plot-area boxes) are
// the rectangles as drawn, normalised.
struct PlotRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const PlotRect&) const = default;
};

// Pen styles the engine draws with.
enum PlotPenStyle : int {
    kPenSolid = 0,
    kPenDot = 2, // short dots with gaps of the same length
};

// Anchoring of a text (DrawTextAt).
enum PlotTextAlignment : int {
    kTextTopLeft = 1,
    kTextCentred = 2,
};

// A font as the engine describes it. height > 0 is the height of the
// character cell in pixels, height < 0 the height of the characters (the em)
// without the leading above them, 0 the face's default. width is the average
// character width in pixels, 0 for the face's own proportions. escapement is
// the angle of the text line in tenths of a degree, counter-clockwise (900:
// reading upwards). weight 100..900, where 700 is bold. quality 2 asks for
// the best rendering. An empty face is the system's default face.
struct PlotFont {
    int height = 0;
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = 100;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 2;
    std::uint8_t pitchAndFamily = 0;
    std::string faceName = "Arial";
    bool operator==(const PlotFont&) const = default;
};
