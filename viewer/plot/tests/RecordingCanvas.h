/*
 * Turns each drawing call into one Drawn entry, appended to a single list in call order, so tests
 * can check both content and sequence. The query methods filter that list by kind, text or colour.
 * DrawnGraph runs a whole draw of a model, from BeginDraw to EndDraw, with one canvas for the axes
 * layer and one for the traces.
 */
#pragma once
// A canvas that records what the graph draws, for tests without pictures.
// Texts measure 7 pixels a character across and the font's cell height.

#include "support/StringUtil.h"
#include "viewer/plot/PlotCanvas.h"
#include "viewer/plot/TraceGraphModel.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// One struct serves all kinds of call; fields a call does not set keep their defaults, so read
// only those that belong to the kind.
struct Drawn {
    enum Kind { Polyline, Pixels, Rect, Text, Clip, Unclip };
    Drawn(Kind kind, std::vector<PixelPoint> points = {}) : kind(kind), points(std::move(points)) {}
    Kind kind;
    std::vector<PixelPoint> points; // polyline, pixels, text origin
    int width = 0;
    int style = 0;
    COLORREF colour = 0;
    PlotRect rect;   // filled rectangle or clip
    std::string text;
    PlotFont font;
    size_t fileNameBytes = 0; // NameText: the bytes that are a file name
    int maxWidth = 0;         // NameText: the room the name has (0: any)
};

class RecordingCanvas : public PlotCanvas {
public:
    void Polyline(const PixelPoint* points, int count, int width, int style, COLORREF colour) override {
        // The points are copied, so the entry outlives the caller's buffer.
        Drawn d(Drawn::Polyline, {points, points + count});
        d.width = width, d.style = style, d.colour = colour;
        items.push_back(d);
    }
    void Pixels(const PixelPoint* points, int count, COLORREF colour) override {
        Drawn d(Drawn::Pixels, {points, points + count});
        d.colour = colour;
        items.push_back(d);
    }
    void FillRect(const PlotRect& rect, COLORREF colour) override {
        Drawn d(Drawn::Rect);
        d.rect = rect, d.colour = colour;
        items.push_back(d);
    }
    PixelSize TextExtent(const std::string& text, const PlotFont& font) override {
        // Counts bytes, not characters on screen. A font height may be negative, hence the abs:
        // "100" at height -83 measures 21 x 83, and at height 0 it measures 21 x 12.
        return PixelSize{7 * static_cast<int>(text.size()), font.height != 0 ? std::abs(font.height) : 12};
    }
    void Text(PixelPoint origin, const std::string& text, const PlotFont& font, COLORREF colour) override {
        Drawn d(Drawn::Text, {origin});
        d.text = text, d.font = font, d.colour = colour;
        items.push_back(d);
    }
    void NameText(PixelPoint origin, const std::string& text, size_t fileNameBytes, int maxWidth,
                  const PlotFont& font, COLORREF colour) override {
        // Recorded as kind Text, so Texts and TextOf find names as well as plain texts.
        Drawn d(Drawn::Text, {origin});
        d.text = text, d.font = font, d.colour = colour;
        d.fileNameBytes = fileNameBytes, d.maxWidth = maxWidth;
        items.push_back(d);
    }
    void SetClip(const PlotRect& rect) override {
        Drawn d(Drawn::Clip);
        d.rect = rect;
        items.push_back(d);
    }
    void ClearClip() override { items.push_back(Drawn(Drawn::Unclip)); }

    // Returns copies in drawing order, which stay valid when the canvas is cleared or drawn on
    // again.
    std::vector<Drawn> Of(Drawn::Kind kind) const {
        std::vector<Drawn> out;
        std::copy_if(items.begin(), items.end(), std::back_inserter(out),
                     [kind](const Drawn& d) { return d.kind == kind; });
        return out;
    }
    std::vector<Drawn> Texts() const { return Of(Drawn::Text); }
    // Gives the first match or null. The pointer leads into items, so the next recorded call or
    // Clear may leave it dangling.
    const Drawn* TextOf(const std::string& text) const {
        for (const Drawn& d : items)
            if (d.kind == Drawn::Text && d.text == text)
                return &d;
        return nullptr;
    }
    std::vector<Drawn> LinesIn(COLORREF colour) const {
        std::vector<Drawn> out;
        for (const Drawn& d : items)
            if (d.kind == Drawn::Polyline && d.colour == colour)
                out.push_back(d);
        return out;
    }
    void Clear() { items.clear(); }

    std::vector<Drawn> items;
};

// A graph laid out and drawn once into recording canvases.
struct DrawnGraph {
    RecordingCanvas axes;
    RecordingCanvas traces;
    TraceGraphModel::DrawPass pass;

    // Both canvases are emptied first, so they hold the latest draw only. The mode passed in is a
    // request; pass.mode holds what BeginDraw settled on.
    void Draw(TraceGraphModel& graph, int width, int height, int mode = 2, bool blit = false) {
        axes.Clear();
        traces.Clear();
        pass = graph.BeginDraw(0, 0, width, height, false, 96, mode, blit);
        // The axes layer is drawn only when this pass lays out anew; after a plain repaint the
        // axes canvas is therefore empty, while the traces are drawn every time.
        if (pass.Layout())
            graph.DrawAxesLayer(axes);
        graph.DrawTracesLayer(traces);
        graph.EndDraw();
    }
};
