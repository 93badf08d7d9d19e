#pragma once
// The plot canvas on a QPainter: pens, pixels, rectangles and texts as the
// graph describes them, fonts in the graph's pixel sizes.

#include "viewer/plot/PlotCanvas.h"
#include "viewer/plot/qt/PlotFonts.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QString>

#include <vector>

class PainterCanvas : public PlotCanvas {
public:
    // Paints on the image; pixel (x, y) of the graph is (x - left, y - top)
    // of the image.
    PainterCanvas(QImage& image, int left, int top);
    ~PainterCanvas() override;

    void Polyline(const PixelPoint* points, int count, int width, int style, COLORREF colour) override;
    void Pixels(const PixelPoint* points, int count, COLORREF colour) override;
    bool DrawsSpans() const override { return m_direct; }
    void Spans(const ColumnSpan* spans, int count, COLORREF colour) override;
    void SpanLayers(const ColumnSpan* const* lists, const int* counts, const COLORREF* colours,
                    const signed char* orders, int layers) override;
    void FillRect(const PlotRect& rect, COLORREF colour) override;
    PixelSize TextExtent(const std::string& text, const PlotFont& font) override;
    void Text(PixelPoint origin, const std::string& text, const PlotFont& font, COLORREF colour) override;
    void NameText(PixelPoint origin, const std::string& text, size_t fileNameBytes, int maxWidth,
                  const PlotFont& font, COLORREF colour) override;
    void SetClip(const PlotRect& rect) override;
    void ClearClip() override;

private:
    struct CachedFont {
        PlotFont description;
        QFont font;
        int ascent = 0;
        int height = 0;
    };
    const CachedFont& FontFor(const PlotFont& font);
    void WriteText(PixelPoint origin, const QString& text, const PlotFont& font, COLORREF colour);
    // Solid lines of one pixel straight into the image's memory.
    void ThinPolyline(const QPoint* points, int count, QRgb colour);

    QImage& m_image;
    QPainter m_painter;
    QPoint m_offset;     // graph pixel minus image pixel
    QRect m_clip;        // in image pixels, within the image
    bool m_direct = false; // the image can be written to directly
    QPolygon m_buffer;
    std::vector<quint64> m_covered; // SpanLayers: the pixels of the clip set already, by column
    std::vector<CachedFont> m_fonts;
};
