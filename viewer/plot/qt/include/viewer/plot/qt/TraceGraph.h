#pragma once
// CTraceGraph: the viewer's plot engine with its pictures. It paints the
// model's two layers into RGB32 images of the plot's size, an axes layer and
// a traces layer, both on white, and combines them into a composite by
// ANDing them (as QPainter::RasterOp_SourceAndDestination does), so that
// their drawings add up. The axes layer is rebuilt only at a layout (mode 2 or 3, a
// new rectangle, a printer); the traces layer at every Draw.
//
// The view draws its own graph with blit false and no target, then every
// overlay graph with blit true and the picture drawn before as target: the
// overlay's black traces are ANDed onto that picture, which the view then
// shows with BlitTo.

#include "support/LargeBuffer.h"
#include "viewer/plot/TraceGraphModel.h"

#include <QImage>

#include <cstdint>
#include <vector>

class QColor;
class QPainter;
class QPaintDevice;
class QRect;

// Fills the rectangle (in the painter's coordinates) with the opaque colour,
// as QPainter::fillRect does. Where the painter draws unscaled on a 32-bit
// image (a window's backing store, a picture) with nothing clipped away
// from the rectangle, the pixels are set directly, a large rectangle on
// several threads: the first fill of a large window's fresh picture is what
// costs most in its first redraw.
void FillOpaque(QPainter& painter, const QRect& area, const QColor& colour);

class CTraceGraph : public TraceGraphModel {
public:
    explicit CTraceGraph(bool overlay);
    ~CTraceGraph() override;

    // Builds the picture of the rectangle (left, top)-(right, bottom) and
    // answers the composite. reference is the device the picture is for (a
    // window, an image, a printer; null for a 96 dpi screen): a printer
    // makes every Draw a layout, at the printer's resolution. With blit and
    // a target, the composite is ANDed onto the target (a picture of the same
    // size). The rubber band, while active, is drawn with its dotted outline
    // inverting the picture below it.
    QImage* Draw(int left, int top, int right, int bottom, QImage* target, const QPaintDevice* reference,
                 int mode, bool blit);

    // Draws the picture at (left, top) of the destination, pixel for pixel
    // in the destination's coordinates (on a printer: its device pixels).
    void BlitTo(QPainter* destination, const QImage* source) const;

    // Fills the plot's rectangle of the image with the colour.
    void FillBackground(COLORREF colour, QImage* image) const;

    const QImage& Composite() const { return m_composite; }
    // The layers of the last Draw, when they are kept apart. Unless they
    // are, the traces are drawn straight into the composite's memory, and
    // of the axes layer (drawn there at a layout) only the pixels it marks
    // are kept and ANDed onto them: the same picture, two layers less to
    // hold. The traces layer is then the composite, the axes layer null.
    const QImage& AxesLayer() const { return m_axes; }
    const QImage& TracesLayer() const { return m_traces; }
    void KeepLayers(bool keep) { m_keepLayers = keep; }

private:
    // The image resized to the plot, on the reference's resolution, in the
    // memory kept for it.
    void PrepareLayer(QImage& image, support::LargeBuffer& memory, int dotsPerMeter) const;

    // The pictures are valid until the next Draw; a copy of one shares its
    // memory, so a caller that keeps a picture takes QImage::copy().
    support::LargeBuffer m_compositeMemory;
    support::LargeBuffer m_axesMemory;
    support::LargeBuffer m_tracesMemory;
    QImage m_composite;
    QImage m_axes;
    QImage m_traces;
    bool m_keepLayers = false;
    // The axes layer's pixels that are not white, by index in the picture,
    // for the layout of that size (unless the layer is kept whole).
    struct AxesMark {
        std::uint32_t index;
        QRgb pixel;
    };
    std::vector<AxesMark> m_axesMarks;
    // Lists the marks of the layer's pixels in m_axesMarks: false, the list
    // empty, when there are more than `most`.
    bool CollectMarks(const QRgb* pixels, size_t count, size_t most);
    QSize m_axesSize;
    bool m_axesKept = false;      // the axes layer is kept whole (in m_axes)
    bool m_axesKeptApart = false; // KeepLayers at the last layout
};
