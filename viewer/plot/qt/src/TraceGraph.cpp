#include "viewer/plot/qt/TraceGraph.h"

#include "PainterCanvas.h"

#include "support/ParallelFor.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <atomic>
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

// Paints the whole layer white.
void FillWhite(QImage& layer) {
    // One row of every pixel: the layer's lines have no padding.
    const size_t pixels = static_cast<size_t>(layer.width()) * static_cast<size_t>(layer.height());
    support::FillWords(reinterpret_cast<std::uint32_t*>(layer.bits()), pixels, 1, pixels, kWhite);
}

} // namespace

namespace {

// The pixels of the rectangle (in the painter's coordinates) where the
// painter draws unscaled and opaque on a 32-bit image and nothing is clipped
// away from the rectangle: its first pixel and the image's words per line;
// else null.
struct DirectPixels {
    std::uint32_t* first = nullptr;
    size_t stride = 0;
};

DirectPixels DirectPixelsOf(QPainter& painter, const QRect& area) {
    QPaintEngine* const engine = painter.paintEngine();
    QPaintDevice* const device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || painter.hasClipping() || area.isEmpty() ||
        painter.opacity() != 1.0 ||
        (painter.compositionMode() != QPainter::CompositionMode_SourceOver &&
         painter.compositionMode() != QPainter::CompositionMode_Source))
        return {};
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
        transform.dy() != std::floor(transform.dy()))
        return {};
    auto* const image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return {};
    const QRect target = area.translated(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    const QRegion clip = engine->systemClip();
    if (image->devicePixelRatio() != 1.0 || !image->rect().contains(target) ||
        !(clip.isEmpty() || (QRegion(target) - clip).isEmpty()))
        return {};
    const auto stride = static_cast<size_t>(image->bytesPerLine()) / sizeof(QRgb);
    return {reinterpret_cast<std::uint32_t*>(image->bits()) + static_cast<size_t>(target.top()) * stride +
                static_cast<size_t>(target.left()),
            stride};
}

} // namespace

void FillOpaque(QPainter& painter, const QRect& area, const QColor& colour) {
    const DirectPixels pixels = DirectPixelsOf(painter, area);
    if (pixels.first == nullptr) {
        painter.fillRect(area, colour);
        return;
    }
    support::FillWords(pixels.first, static_cast<size_t>(area.width()), static_cast<size_t>(area.height()),
                       pixels.stride, colour.rgb() | 0xFF000000u);
}

CTraceGraph::CTraceGraph(bool overlay) : TraceGraphModel(overlay) {}

CTraceGraph::~CTraceGraph() = default;

void CTraceGraph::PrepareLayer(QImage& image, support::LargeBuffer& memory, int dotsPerMeter) const {
    const int width = GetPlotWidth(), height = GetPlotHeight();
    if (width <= 0 || height <= 0) {
        if (!image.isNull())
            image = QImage();
        return;
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(QRgb);
    if (image.width() != width || image.height() != height || image.constBits() == nullptr ||
        image.constBits() != static_cast<const uchar*>(memory.data())) {
        // The layers live in memory of their own that a new size reuses: fresh
        // pages for the pictures at every step of a resize cost more than
        // drawing them.
        image = QImage();
        memory.Reserve(bytes);
        image = QImage(static_cast<uchar*>(memory.data()), width, height, width * 4, QImage::Format_RGB32);
    }
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
}

bool CTraceGraph::CollectMarks(const QRgb* pixels, size_t count, size_t most) {
    // In pieces on several threads, each listing its own marks; the lists
    // are joined in order. Most of a layer is white: sixteen pixels are
    // looked at together and passed over when none of them marks.
    constexpr size_t kPiece = size_t(1) << 18;
    const size_t pieces = (count + kPiece - 1) / kPiece;
    std::vector<std::vector<AxesMark>> found(pieces);
    std::atomic<size_t> total{0};
    support::ParallelFor(pieces, support::ThreadsFor(count, 2 * kPiece), [&](size_t piece) {
        if (total.load(std::memory_order_relaxed) > most)
            return;
        const size_t from = piece * kPiece, to = std::min(count, from + kPiece);
        std::vector<AxesMark>& list = found[piece];
        const auto take = [&](size_t i) {
            if (pixels[i] != kWhite)
                list.push_back(AxesMark{static_cast<std::uint32_t>(i), pixels[i]});
        };
        size_t i = from;
        for (; i + 16 <= to; i += 16) {
            QRgb any = 0;
            for (size_t k = 0; k < 16; ++k)
                any |= ~pixels[i + k];
            if (any != 0)
                for (size_t k = 0; k < 16; ++k)
                    take(i + k);
        }
        for (; i < to; ++i)
            take(i);
        total.fetch_add(list.size(), std::memory_order_relaxed);
    });
    m_axesMarks.clear();
    if (total.load() > most)
        return false;
    m_axesMarks.reserve(total.load());
    for (const std::vector<AxesMark>& list : found)
        m_axesMarks.insert(m_axesMarks.end(), list.begin(), list.end());
    return true;
}

QImage* CTraceGraph::Draw(int left, int top, int right, int bottom, QImage* target,
                          const QPaintDevice* reference, int mode, bool blit) {
    const bool printer = reference && reference->devType() == QInternal::Printer;
    const int dpi = reference ? reference->logicalDpiY() : 96;
    const DrawPass pass = BeginDraw(left, top, right, bottom, printer, dpi, mode, blit);
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    const bool empty = GetPlotWidth() <= 0 || GetPlotHeight() <= 0;

    // Layers in the composite's memory are gone with its next picture.
    const uchar* const shared = static_cast<const uchar*>(m_compositeMemory.data());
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
            FillWhite(m_axes);
            {
                PainterCanvas canvas(m_axes, left, top);
                DrawAxesLayer(canvas);
            }
            if (!m_keepLayers) {
                const size_t pixels = static_cast<size_t>(m_axes.width()) * static_cast<size_t>(m_axes.height());
                const QRgb* const axes = reinterpret_cast<const QRgb*>(m_axes.constBits());
                if (!CollectMarks(axes, pixels, pixels / 8)) {
                    // A layer with that much on it is kept whole.
                    m_axes = QImage();
                    m_axesMemory.Reserve(pixels * sizeof(QRgb));
                    std::memcpy(m_axesMemory.data(), axes, pixels * sizeof(QRgb));
                    PrepareLayer(m_axes, m_axesMemory, dotsPerMeter);
                    m_axesKept = true;
                } else {
                    m_axesMemory.Release();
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
            m_tracesMemory.Release();
        }
        FillWhite(m_traces);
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
    const QRect area(GetPlotRect().left, GetPlotRect().top, std::min(GetPlotWidth(), source->width()),
                     std::min(GetPlotHeight(), source->height()));
    // The picture is opaque: on a 32-bit image its pixels are copied as
    // they are, a large picture on several threads.
    const DirectPixels pixels =
        source->format() == QImage::Format_RGB32 ? DirectPixelsOf(*destination, area) : DirectPixels{};
    if (pixels.first != nullptr) {
        support::CopyWords(pixels.first, pixels.stride, reinterpret_cast<const std::uint32_t*>(source->constBits()),
                           static_cast<size_t>(source->bytesPerLine()) / sizeof(QRgb),
                           static_cast<size_t>(area.width()), static_cast<size_t>(area.height()));
        return;
    }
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
