#pragma once
// The surface a layer of the graph is drawn on. The graph decides every
// primitive, its place in pixels, its pen and colour; a canvas only sets
// pixels. The drawing half paints into images; tests record the calls.

#include "viewer/plot/PlotTypes.h"

#include <cstddef>
#include <string>

class PlotCanvas {
public:
    virtual ~PlotCanvas() = default;

    // One polyline through count points (count >= 2), pen of the width,
    // style and colour.
    virtual void Polyline(const PixelPoint* points, int count, int width, int style, COLORREF colour) = 0;

    // Sets each of the count pixels to the colour.
    virtual void Pixels(const PixelPoint* points, int count, COLORREF colour) = 0;

    // Whether the canvas sets the pixels of a solid one-pixel line faster
    // from its column spans (Spans) than from its points (Polyline); the
    // graph then hands over the spans of such lines.
    virtual bool DrawsSpans() const { return false; }

    // Sets the pixels of each span (its column, rows top..bottom) to the
    // colour. Here: each span as a two-point polyline, or a pixel.
    virtual void Spans(const ColumnSpan* spans, int count, COLORREF colour) {
        for (int i = 0; i < count; ++i) {
            const PixelPoint ends[2] = {{spans[i].x, spans[i].top}, {spans[i].x, spans[i].bottom}};
            if (spans[i].top == spans[i].bottom)
                Pixels(ends, 1, colour);
            else
                Polyline(ends, 2, 1, 0, colour);
        }
    }

    // Several lines' spans drawn one after the other in the given order, so
    // that a later line covers an earlier one where they meet. orders, when
    // given, tells for each list how its spans' columns run: 1 never
    // falling, -1 never rising, 0 in no known order. Here: Spans of each in
    // turn.
    virtual void SpanLayers(const ColumnSpan* const* lists, const int* counts, const COLORREF* colours,
                            const signed char* orders, int layers) {
        (void)orders;
        for (int k = 0; k < layers; ++k)
            Spans(lists[k], counts[k], colours[k]);
    }

    // Fills left..right - 1, top..bottom - 1 with the colour.
    virtual void FillRect(const PlotRect& rect, COLORREF colour) = 0;

    // The extent of the text in the font, unrotated (cx along the text).
    virtual PixelSize TextExtent(const std::string& text, const PlotFont& font) = 0;

    // Writes the text with the top-left corner of its first character cell at
    // origin; a font with an escapement of 900 writes it reading upwards, the
    // cells lying to the right of origin. Texts are Windows-1252 bytes.
    virtual void Text(PixelPoint origin, const std::string& text, const PlotFont& font, COLORREF colour) = 0;

    // A trace's name, written as Text writes it, except that its first
    // fileNameBytes bytes are a file name as the file system spells it (on
    // Linux UTF-8), shown as the name is; maxWidth > 0: a name wider than
    // that many pixels is shortened at its end, with an ellipsis, to fit.
    // Here: Text with the bytes as they are.
    virtual void NameText(PixelPoint origin, const std::string& text, size_t fileNameBytes, int maxWidth,
                          const PlotFont& font, COLORREF colour) {
        (void)fileNameBytes;
        (void)maxWidth;
        Text(origin, text, font, colour);
    }

    // Limits the following drawing to left..right - 1, top..bottom - 1.
    virtual void SetClip(const PlotRect& rect) = 0;
    virtual void ClearClip() = 0;
};
