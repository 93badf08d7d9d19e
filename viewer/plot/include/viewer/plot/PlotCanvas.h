#pragma once
// The surface a layer of the graph is drawn on. The graph decides every
// primitive, its place in pixels, its pen and colour; a canvas only sets
// pixels. The drawing half paints into images; tests record the calls.

#include "viewer/plot/PlotTypes.h"

#include <string>

class PlotCanvas {
public:
    virtual ~PlotCanvas() = default;

    // One polyline through count points (count >= 2), pen of the width,
    // style and colour.
    virtual void Polyline(const PixelPoint* points, int count, int width, int style, COLORREF colour) = 0;

    // Sets each of the count pixels to the colour.
    virtual void Pixels(const PixelPoint* points, int count, COLORREF colour) = 0;

    // Fills left..right - 1, top..bottom - 1 with the colour.
    virtual void FillRect(const PlotRect& rect, COLORREF colour) = 0;

    // The extent of the text in the font, unrotated (cx along the text).
    virtual PixelSize TextExtent(const std::string& text, const PlotFont& font) = 0;

    // Writes the text with the top-left corner of its first character cell at
    // origin; a font with an escapement of 900 writes it reading upwards, the
    // cells lying to the right of origin. Texts are Windows-1252 bytes.
    virtual void Text(PixelPoint origin, const std::string& text, const PlotFont& font, COLORREF colour) = 0;

    // Limits the following drawing to left..right - 1, top..bottom - 1.
    virtual void SetClip(const PlotRect& rect) = 0;
    virtual void ClearClip() = 0;
};
