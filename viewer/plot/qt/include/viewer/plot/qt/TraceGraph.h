#pragma once
// CTraceGraph: the viewer's plot engine with its pictures. It paints the
// model's two layers into RGB32 images of the plot's size, an axes layer and
// a traces layer, both on white, and combines them into a composite by
// ANDing them (QPainter::RasterOp_SourceAndDestination), so that their
// drawings add up. The axes layer is rebuilt only at a layout (mode 2 or 3, a
// new rectangle, a printer); the traces layer at every Draw.
//
// The view draws its own graph with blit false and no target, then every
// overlay graph with blit true and the picture drawn before as target: the
// overlay's black traces are ANDed onto that picture, which the view then
// shows with BlitTo.

#include "viewer/plot/TraceGraphModel.h"

#include <QImage>

#include <vector>

class QPainter;
class QPaintDevice;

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
    const QImage& AxesLayer() const { return m_axes; }
    const QImage& TracesLayer() const { return m_traces; }

private:
    // The image resized to the plot, on the reference's resolution, in the
    // memory kept for it.
    void PrepareLayer(QImage& image, std::vector<QRgb>& memory, int dotsPerMeter) const;

    // The pictures are valid until the next Draw; a copy of one shares its
    // memory, so a caller that keeps a picture takes QImage::copy().
    std::vector<QRgb> m_compositeMemory;
    std::vector<QRgb> m_axesMemory;
    std::vector<QRgb> m_tracesMemory;
    QImage m_composite;
    QImage m_axes;
    QImage m_traces;
};
