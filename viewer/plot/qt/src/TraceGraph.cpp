#include "viewer/plot/qt/TraceGraph.h"

#include "PainterCanvas.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// A canvas of no size.
struct NoCanvas : PlotCanvas {
    void Polyline(const PixelPoint*, int, int, int, COLORREF) override {}
    void Pixels(const PixelPoint*, int, COLORREF) override {}
    void FillRect(const PlotRect&, COLORREF) override {}
    PixelSize TextExtent(const std::string&, const PlotFont&) override { return {}; }
    void Text(PixelPoint, const std::string&, const PlotFont&, COLORREF) override {}
    void SetClip(const PlotRect&) override {}
    void ClearClip() override {}
};

// The rubber band's outline: black dots, each inverting the pixel below it.
void DrawZoomBand(QImage& picture, const PlotRect& band, int left, int top) {
    const int x1 = std::min(band.left, band.right), x2 = std::max(band.left, band.right);
    const int y1 = std::min(band.top, band.bottom), y2 = std::max(band.top, band.bottom);
    if (x2 - x1 < 1 || y2 - y1 < 1)
        return;
    QPainter painter(&picture);
    painter.translate(-left, -top);
    painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    QPen pen(QColor(0, 0, 0));
    pen.setWidth(1);
    pen.setCosmetic(true);
    pen.setDashPattern({3.0, 3.0});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The outline runs along the rectangle's first and last columns and rows
    // inside it (right and bottom are outside).
    painter.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

} // namespace

CTraceGraph::CTraceGraph(bool overlay) : TraceGraphModel(overlay) {}

CTraceGraph::~CTraceGraph() = default;

void CTraceGraph::PrepareLayer(QImage& image, std::vector<QRgb>& memory, int dotsPerMeter) const {
    const int width = GetPlotWidth(), height = GetPlotHeight();
    if (width <= 0 || height <= 0) {
        if (!image.isNull())
            image = QImage();
        return;
    }
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (image.width() != width || image.height() != height || image.constBits() == nullptr ||
        image.constBits() != reinterpret_cast<const uchar*>(memory.data())) {
        // The layers live in memory of their own that a new size reuses: fresh
        // pages for the pictures at every step of a resize cost more than
        // drawing them.
        image = QImage();
        if (memory.size() < pixels)
            memory.resize(pixels);
        image = QImage(reinterpret_cast<uchar*>(memory.data()), width, height, width * 4, QImage::Format_RGB32);
    }
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
}

QImage* CTraceGraph::Draw(int left, int top, int right, int bottom, QImage* target,
                          const QPaintDevice* reference, int mode, bool blit) {
    const bool printer = reference && reference->devType() == QInternal::Printer;
    const int dpi = reference ? reference->logicalDpiY() : 96;
    const DrawPass pass = BeginDraw(left, top, right, bottom, printer, dpi, mode, blit);
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    const bool empty = GetPlotWidth() <= 0 || GetPlotHeight() <= 0;

    // Layers in the composite's memory are gone with its next picture.
    const uchar* const shared = reinterpret_cast<const uchar*>(m_compositeMemory.data());
    if (m_traces.constBits() == shared)
        m_traces = QImage();
    if (m_axes.constBits() == shared)
        m_axes = QImage();
    PrepareLayer(m_composite, m_compositeMemory, dotsPerMeter);
    if (pass.Layout() || m_axesSize != m_composite.size() || m_keepLayers != m_axesKeptApart) {
        m_axesMarks.clear();
        m_axesSize = m_composite.size();
        m_axesKeptApart = m_keepLayers;
        m_axesKept = m_keepLayers;
        if (!empty) {
            // The axes layer, in memory of its own when it is kept apart;
            // else drawn into the composite's memory, and what it marks
            // (the pixels that are not white: ANDing white changes nothing)
            // kept for every Draw until the next layout.
            PrepareLayer(m_axes, m_keepLayers ? m_axesMemory : m_compositeMemory, dotsPerMeter);
            m_axes.fill(kWhite);
            {
                PainterCanvas canvas(m_axes, left, top);
                DrawAxesLayer(canvas);
            }
            if (!m_keepLayers) {
                const size_t pixels = static_cast<size_t>(m_axes.width()) * static_cast<size_t>(m_axes.height());
                const QRgb* const axes = reinterpret_cast<const QRgb*>(m_axes.constBits());
                for (size_t i = 0; i < pixels && m_axesMarks.size() <= pixels / 8; ++i)
                    if (axes[i] != kWhite)
                        m_axesMarks.push_back(AxesMark{static_cast<std::uint32_t>(i), axes[i]});
                if (m_axesMarks.size() > pixels / 8) {
                    // A layer with that much on it is kept whole.
                    m_axesMarks.clear();
                    m_axesMemory.assign(axes, axes + pixels);
                    m_axes = QImage();
                    PrepareLayer(m_axes, m_axesMemory, dotsPerMeter);
                    m_axesKept = true;
                } else {
                    std::vector<QRgb>().swap(m_axesMemory);
                    m_axes = QImage();
                }
            }
        } else {
            // Nothing to paint, but the window and transforms follow the range.
            m_axes = QImage();
            NoCanvas none;
            DrawAxesLayer(none);
        }
    }
    if (!empty) {
        if (m_keepLayers) {
            PrepareLayer(m_traces, m_tracesMemory, dotsPerMeter);
        } else {
            PrepareLayer(m_traces, m_compositeMemory, dotsPerMeter);
            std::vector<QRgb>().swap(m_tracesMemory);
        }
        m_traces.fill(kWhite);
        {
            PainterCanvas canvas(m_traces, left, top);
            DrawTracesLayer(canvas);
        }
        // The two layers ANDed (both are the plot's size, their lines
        // without padding).
        QRgb* const out = reinterpret_cast<QRgb*>(m_composite.bits());
        if (m_axesKept) {
            const size_t pixels = static_cast<size_t>(m_composite.width()) * static_cast<size_t>(m_composite.height());
            const QRgb* const axes = reinterpret_cast<const QRgb*>(m_axes.constBits());
            const QRgb* const traces = reinterpret_cast<const QRgb*>(m_traces.constBits());
            for (size_t i = 0; i < pixels; ++i)
                out[i] = axes[i] & traces[i];
        } else {
            // The traces lie in the composite already.
            for (const AxesMark& mark : m_axesMarks)
                out[mark.index] &= mark.pixel;
        }
        if (IsZoomActive())
            DrawZoomBand(m_composite, GetZoomRect(), left, top);
        if (blit && target && !target->isNull()) {
            QPainter painter(target);
            painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
            painter.drawImage(0, 0, m_composite);
        }
    }
    EndDraw();
    return &m_composite;
}

void CTraceGraph::BlitTo(QPainter* destination, const QImage* source) const {
    if (!destination || !source || source->isNull())
        return;
    destination->save();
    destination->setCompositionMode(QPainter::CompositionMode_SourceOver);
    destination->drawImage(QPoint(GetPlotRect().left, GetPlotRect().top), *source,
                           QRect(0, 0, GetPlotWidth(), GetPlotHeight()));
    destination->restore();
}

void CTraceGraph::FillBackground(COLORREF colour, QImage* image) const {
    if (!image || image->isNull())
        return;
    QPainter painter(image);
    painter.fillRect(QRect(GetPlotRect().left, GetPlotRect().top, GetPlotWidth(), GetPlotHeight()),
                     QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)));
}
