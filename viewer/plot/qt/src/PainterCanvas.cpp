/*
 * Turns the plot's drawing calls into pixels of one QImage, through a QPainter or, where the pixel
 * format allows it, by writing the image's memory. Both ways take graph coordinates: the painter
 * carries the offset as a translation, while the direct loops subtract m_offset themselves and
 * keep to m_clip, so the painter's clip and m_clip must change together. Column spans and thin
 * solid lines can go the direct way; points, other lines, fills and texts use the painter. Texts
 * are decoded to QString first, and measuring and drawing share one small font cache.
 */
#include "PainterCanvas.h"

#include "support/ParallelFor.h"
#include "support/PlotMath.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

QColor ToQColor(COLORREF c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// The character cell of a face at 100 pixels per em, in pixels: what a
// positive height is divided by to find the pixel size.
double CellPerEm(const QFont& font) {
    // The probe has a fixed size and no stretch, so the wanted height is not part of the key. An
    // italic and an upright face share one entry.
    static QHash<QString, double> known;
    const QString key = font.family() + QLatin1Char('/') + QString::number(font.weight());
    const auto it = known.constFind(key);
    if (it != known.constEnd())
        return it.value();
    QFont probe = font;
    probe.setPixelSize(100);
    probe.setStretch(QFont::Unstretched);
    const QFontMetricsF metrics(probe);
    // The negated test below also catches NaN, for which both comparisons are false. The result is
    // a divisor, so it must not be zero.
    double ratio = metrics.height() / 100.0;
    if (!(ratio > 0.5 && ratio < 3.0))
        ratio = 1.15;
    known.insert(key, ratio);
    return ratio;
}

// A cell of this many pixels stands for the face's default height.
constexpr int kDefaultCellHeight = 12;

} // namespace

// The order matters: CellPerEm reads family and weight, so both are set before the height is
// converted, and the natural width is measured only once the pixel size stands. With a ratio of
// 1.15, a height of 23 gives 20 pixels and a height of 0 gives 12 / 1.15, rounded to 10; a height
// of -16 gives 16 whatever the ratio.
QFont PlotFontToQFont(const PlotFont& description) {
    QFont font = QGuiApplication::font();
    if (!description.faceName.empty())
        font.setFamily(QString::fromLatin1(description.faceName.c_str()));
    // A face the system lacks falls back to its sans face, not to its default.
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(description.weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(description.italic);
    font.setUnderline(description.underline);
    font.setStrikeOut(description.strikeOut);
    font.setStretch(QFont::Unstretched);
    int pixels;
    if (description.height < 0)
        pixels = -description.height;
    else
        pixels = static_cast<int>(std::lround((description.height > 0 ? description.height : kDefaultCellHeight) /
                                              CellPerEm(font)));
    // QFont does not accept a pixel size below 1, which a tiny height could round to.
    font.setPixelSize(std::max(pixels, 1));
    if (description.width > 0) {
        const double natural = QFontMetricsF(font).averageCharWidth();
        if (natural > 0.0) {
            // The stretch is a percentage of the natural width: a width of 9 where the face
            // averages 6 gives 150. The clamp keeps it in the range setStretch takes.
            const long stretch = std::lround(100.0 * description.width / natural);
            font.setStretch(static_cast<int>(std::clamp(stretch, 1L, 4000L)));
        }
    }
    return font;
}

QString DecodeWindows1252(const std::string& bytes) {
    // 0x80..0x9F; the rest is ISO 8859-1. Unassigned codes stay as they are.
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        // A plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // miss the table. Byte 0x80 takes entry 0, the euro sign, while 0xE9 passes through as
        // U+00E9.
        const auto b = static_cast<unsigned char>(c);
        text.append(QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b)));
    }
    return text;
}

// The canvas keeps a reference to the image and a painter open on it until it is destroyed, so the
// image must outlive it.
PainterCanvas::PainterCanvas(QImage& image, int left, int top)
    : m_image(image), m_painter(&image), m_offset(left, top), m_clip(image.rect()) {
    if (left != 0 || top != 0) // a transform, even a null one, slows every line down
        m_painter.translate(-left, -top);
    m_painter.setBackgroundMode(Qt::TransparentMode);
    // In both formats an opaque pixel is the same 32-bit word, alpha 0xFF above red, green and
    // blue, which is what the direct loops write.
    m_direct = m_painter.isActive() && (image.format() == QImage::Format_RGB32 ||
                                         image.format() == QImage::Format_ARGB32_Premultiplied);
}

// Points come in graph coordinates. Neighbouring segments share an end, which is simply set twice
// in the same colour; a segment with equal ends sets one pixel, and a single point draws nothing.
void PainterCanvas::ThinPolyline(const QPoint* points, int count, QRgb colour) {
    const int left = m_clip.left(), right = m_clip.right(), top = m_clip.top(), bottom = m_clip.bottom();
    if (m_clip.isEmpty())
        return;
    uchar* const bits = m_image.bits();
    const qsizetype stride = m_image.bytesPerLine();
    const QRgb pixel = colour | 0xFF000000u;
    for (int i = 0; i + 1 < count; ++i) {
        int x0 = points[i].x() - m_offset.x(), y0 = points[i].y() - m_offset.y();
        const int x1 = points[i + 1].x() - m_offset.x(), y1 = points[i + 1].y() - m_offset.y();
        // Wholly to one side of the clip: nothing to set.
        if ((x0 < left && x1 < left) || (x0 > right && x1 > right) || (y0 < top && y1 < top) ||
            (y0 > bottom && y1 > bottom))
            continue;
        // Bresenham's walk from the first end to the second, both included.
        const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        // From (0,0) to (3,1), dx is 3, dy is -1 and the error starts at 2; the walk sets (0,0),
        // (1,0), (2,1) and (3,1).
        int error = dx + dy;
        for (;;) {
            // A segment that is partly outside is still walked from its true start, so the clip
            // never shifts the pixels chosen inside it.
            if (x0 >= left && x0 <= right && y0 >= top && y0 <= bottom)
                reinterpret_cast<QRgb*>(bits + y0 * stride)[x0] = pixel;
            if (x0 == x1 && y0 == y1)
                break;
            // Taken once before both tests: the step in x changes the error, and the step in y
            // must be decided on the old value.
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x0 += sx;
            }
            if (twice <= dx) {
                error += dx;
                y0 += sy;
            }
        }
    }
}

PainterCanvas::~PainterCanvas() = default;

// An entry of orders promises how the x of its list run: positive ascending, negative descending,
// zero unknown; a null orders means unknown for every list. A wrong sign would make the searches
// below miss spans.
void PainterCanvas::SpanLayers(const ColumnSpan* const* lists, const int* counts, const COLORREF* colours,
                               const signed char* orders, int layers) {
    if (!m_direct || layers < 2) {
        PlotCanvas::SpanLayers(lists, counts, colours, orders, layers);
        return;
    }
    if (m_clip.isEmpty())
        return;
    // The lines from the last to the first, remembering for every pixel of
    // the clip whether a later line has set it: every pixel is written once,
    // however many lines cross it, with the colour the last of them gives.
    const int left = m_clip.left(), right = m_clip.right(), top = m_clip.top(), bottom = m_clip.bottom();
    const int ox = m_offset.x(), oy = m_offset.y();
    // One bit per row of the clip: 64 rows need 63 / 64 + 1 = 1 word, 65 rows need 2. Each column
    // starts on a word of its own, so threads on different columns never share one.
    const size_t words = static_cast<size_t>(bottom - top) / 64 + 1; // per column
    m_covered.assign(words * static_cast<size_t>(right - left + 1), 0);
    const qsizetype stride = m_image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    // Points at image column 0 of the clip's first row, so pixels are addressed by x while the
    // marks use x - left. bits() may detach the image, so it is called here, before the threads
    // start.
    QRgb* const clipTop = reinterpret_cast<QRgb*>(m_image.bits()) + static_cast<qsizetype>(top) * stride;
    std::vector<QRgb> pixels(static_cast<size_t>(layers));
    size_t spans = 0;
    for (int k = 0; k < layers; ++k) {
        pixels[static_cast<size_t>(k)] = ToQColor(colours[k]).rgb() | 0xFF000000u;
        spans += static_cast<size_t>(std::max(counts[k], 0));
    }
    quint64* const coveredAll = m_covered.data();
    // Bands of columns are independent (each column's pixels and marks are
    // its own): many lines are shared out by band between threads. A line
    // whose spans run in column order gives a band only the stretch of its
    // spans that lies in the band, found by halving; any other line is
    // walked whole for the spans in the band.
    const int columns = right - left + 1;
    // At most one band per column, so no band is empty. Ten columns from 0 in three bands give 0
    // to 2, 3 to 5 and 6 to 9.
    const int bands = std::min(static_cast<int>(support::ThreadsFor(spans, 50000)), columns);
    support::ParallelFor(static_cast<size_t>(bands), static_cast<unsigned>(bands), [&](size_t band) {
        const int from = left + columns * static_cast<int>(band) / bands;
        const int to = left + columns * (static_cast<int>(band) + 1) / bands - 1;
        // Within a band the lines stay in sequence, because a later line's marks must be there
        // before an earlier line is painted.
        for (int k = layers - 1; k >= 0; --k) {
            const QRgb pixel = pixels[static_cast<size_t>(k)];
            const ColumnSpan* const list = lists[k];
            const int order = orders ? orders[k] : 0;
            int begin = 0, end = std::max(counts[k], 0);
            if (order > 0) {
                begin = static_cast<int>(std::partition_point(list, list + end, [&](const ColumnSpan& s) {
                                             return s.x - ox < from;
                                         }) - list);
                end = static_cast<int>(std::partition_point(list + begin, list + end, [&](const ColumnSpan& s) {
                                           return s.x - ox <= to;
                                       }) - list);
            } else if (order < 0) {
                // The mirror of the ascending case: for x running 9, 7, 5, 3 and a band from 4 to
                // 7, begin is 1 and end is 3.
                begin = static_cast<int>(std::partition_point(list, list + end, [&](const ColumnSpan& s) {
                                             return s.x - ox > to;
                                         }) - list);
                end = static_cast<int>(std::partition_point(list + begin, list + end, [&](const ColumnSpan& s) {
                                           return s.x - ox >= from;
                                       }) - list);
            }
            for (int c = begin; c < end; ++c) {
                const int x = list[c].x - ox;
                // Needed for lists of unknown order, which are walked whole; it also keeps a
                // thread out of its neighbours' columns.
                if (x < from || x > to)
                    continue;
                // Rows are counted from the clip's top, as the marks are. A span outside the clip,
                // or with its top below its bottom, ends up with y0 > y1 and is skipped.
                const int y0 = std::max(list[c].top - oy, top) - top;
                const int y1 = std::min(list[c].bottom - oy, bottom) - top;
                if (y0 > y1)
                    continue;
                quint64* const covered = coveredAll + static_cast<size_t>(x - left) * words;
                QRgb* const column = clipTop + x;
                for (int w = y0 / 64; w <= y1 / 64; ++w) {
                    const int first = std::max(y0 - w * 64, 0), last = std::min(y1 - w * 64, 63);
                    // Sets bits first to last. Rows 60 to 70 become bits 60 to 63 of word 0 and
                    // bits 0 to 6 of word 1. A last of 63 is handled apart because shifting a
                    // 64-bit value by 64 is undefined.
                    const quint64 range = (last == 63 ? ~quint64(0) : (quint64(1) << (last + 1)) - 1) &
                                          ~((quint64(1) << first) - 1);
                    quint64 fresh = range & ~covered[w];
                    covered[w] |= range;
                    while (fresh != 0) {
                        const int bit = __builtin_ctzll(fresh);
                        // Clears the lowest set bit, so the loop runs once per newly covered
                        // pixel.
                        fresh &= fresh - 1;
                        column[static_cast<qsizetype>(w * 64 + bit) * stride] = pixel;
                    }
                }
            }
        }
    });
}

void PainterCanvas::Spans(const ColumnSpan* spans, int count, COLORREF colour) {
    if (!m_direct) {
        PlotCanvas::Spans(spans, count, colour);
        return;
    }
    if (m_clip.isEmpty() || count < 1)
        return;
    const int left = m_clip.left(), right = m_clip.right(), top = m_clip.top(), bottom = m_clip.bottom();
    const qsizetype stride = m_image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    const QRgb pixel = ToQColor(colour).rgb() | 0xFF000000u;
    QRgb* const origin = reinterpret_cast<QRgb*>(m_image.bits());
    for (int i = 0; i < count; ++i) {
        const int x = spans[i].x - m_offset.x();
        if (x < left || x > right)
            continue;
        // Both ends of a span are included: equal top and bottom set one pixel.
        const int y0 = std::max(spans[i].top - m_offset.y(), top);
        const int y1 = std::min(spans[i].bottom - m_offset.y(), bottom);
        QRgb* p = origin + static_cast<qsizetype>(y0) * stride + x;
        for (int y = y0; y <= y1; ++y, p += stride)
            *p = pixel;
    }
}

void PainterCanvas::Polyline(const PixelPoint* points, int count, int width, int style, COLORREF colour) {
    if (count < 2)
        return;
    QPen pen(ToQColor(colour));
    pen.setWidth(std::max(width, 1));
    pen.setCosmetic(width <= 1);
    // Dash lengths are in units of the pen's width, so a dotted line of width 2 has dashes and
    // gaps of 6 pixels.
    if (style == kPenDot)
        pen.setDashPattern({3.0, 3.0});
    m_painter.setPen(pen);
    m_buffer.resize(count);
    QPoint* out = m_buffer.data();
    int kept = 0;
    // Worth it only above two points per image column, so from 1601 points at a width of 800.
    // Dotted lines are left whole, as their dashes follow the length of the path.
    if (style == kPenSolid && count > 2 * m_image.width()) {
        // A pixel column crossed by many points is covered by its first,
        // lowest, highest and last: the same pixels, far fewer segments.
        support::ReducePolyline(
            static_cast<size_t>(count), [points](size_t i) { return points[i].x; },
            [points](size_t i) { return points[i].y; },
            [out, points, &kept](size_t i) { out[kept++] = QPoint(points[i].x, points[i].y); });
    } else {
        for (int i = 0; i < count; ++i)
            out[i] = QPoint(points[i].x, points[i].y);
        kept = count;
    }
    // Only the first kept entries of the buffer are valid after a reduction, so both calls take
    // that count and not the buffer's size.
    if (m_direct && style == kPenSolid && width <= 1)
        ThinPolyline(out, kept, ToQColor(colour).rgb());
    else
        m_painter.drawPolyline(out, kept);
}

void PainterCanvas::Pixels(const PixelPoint* points, int count, COLORREF colour) {
    if (count < 1)
        return;
    QPen pen(ToQColor(colour));
    pen.setWidth(1);
    pen.setCosmetic(true);
    m_painter.setPen(pen);
    m_buffer.resize(count);
    QPoint* out = m_buffer.data();
    for (int i = 0; i < count; ++i)
        out[i] = QPoint(points[i].x, points[i].y);
    m_painter.drawPoints(out, count);
}

void PainterCanvas::FillRect(const PlotRect& rect, COLORREF colour) {
    // PlotRect's right and bottom lie outside the rectangle, while a QRect made from two points
    // includes both: left 10 and right 20 fill columns 10 to 19.
    const QRect area = QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)).normalized();
    m_painter.fillRect(area, ToQColor(colour));
}

// The reference points into m_fonts, and a later call that adds an entry can invalidate it, so use
// it before asking for another font.
const PainterCanvas::CachedFont& PainterCanvas::FontFor(const PlotFont& description) {
    for (const CachedFont& cached : m_fonts)
        if (cached.description == description)
            return cached;
    CachedFont entry;
    entry.description = description;
    entry.font = PlotFontToQFont(description);
    const QFontMetrics metrics(entry.font, &m_image);
    entry.ascent = metrics.ascent();
    entry.height = metrics.height();
    // Drops the entry added first, however recently it was used, to hold the cache at 16.
    if (m_fonts.size() >= 16)
        m_fonts.erase(m_fonts.begin());
    m_fonts.push_back(std::move(entry));
    return m_fonts.back();
}

PixelSize PainterCanvas::TextExtent(const std::string& text, const PlotFont& font) {
    const CachedFont& cached = FontFor(font);
    const QFontMetrics metrics(cached.font, &m_image);
    // The height is that of the font's line, whatever the text; the escapement is not applied, so
    // the extent is that of the unrotated text.
    return PixelSize{metrics.horizontalAdvance(DecodeWindows1252(text)), cached.height};
}

QString DecodePlotName(const std::string& bytes, size_t fileNameBytes) {
    // substr throws for a start beyond the end, so a split larger than the text is cut to its size
    // and leaves an empty rest.
    const size_t split = std::min(fileNameBytes, bytes.size());
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(split))) +
           DecodeWindows1252(bytes.substr(split));
}

void PainterCanvas::Text(PixelPoint origin, const std::string& text, const PlotFont& font, COLORREF colour) {
    WriteText(origin, DecodeWindows1252(text), font, colour);
}

void PainterCanvas::NameText(PixelPoint origin, const std::string& text, size_t fileNameBytes, int maxWidth,
                             const PlotFont& font, COLORREF colour) {
    QString decoded = DecodePlotName(text, fileNameBytes);
    // A maxWidth of zero or less means no limit. Shortening works on the decoded text, so no
    // multi-byte character of a file name is cut in two.
    if (maxWidth > 0) {
        const QFontMetrics metrics(FontFor(font).font, &m_image);
        decoded = metrics.elidedText(decoded, Qt::ElideRight, maxWidth);
    }
    WriteText(origin, decoded, font, colour);
}

// The origin is the top left corner of the text, but drawText places the baseline, so the ascent
// is added: y 40 with an ascent of 11 draws at 51.
void PainterCanvas::WriteText(PixelPoint origin, const QString& decoded, const PlotFont& font, COLORREF colour) {
    const CachedFont& cached = FontFor(font);
    m_painter.setFont(cached.font);
    m_painter.setPen(ToQColor(colour));
    if (font.escapement == 0) {
        m_painter.drawText(QPoint(origin.x, origin.y + cached.ascent), decoded);
        return;
    }
    m_painter.save();
    m_painter.translate(origin.x, origin.y);
    // The escapement is in tenths of a degree, counterclockwise, while rotate turns clockwise: 900
    // becomes -90 and the text reads upwards. Translating first makes it turn about its origin.
    m_painter.rotate(-font.escapement / 10.0);
    m_painter.drawText(QPoint(0, cached.ascent), decoded);
    m_painter.restore();
}

void PainterCanvas::SetClip(const PlotRect& rect) {
    const QRect area = QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)).normalized();
    m_painter.setClipRect(area);
    // The painter takes the rectangle in graph coordinates, but m_clip is in image pixels: with an
    // offset of 100, columns 120 to 219 become 20 to 119. Cutting it to the image keeps the direct
    // loops within its memory; an empty result makes them return early.
    m_clip = area.translated(-m_offset) & m_image.rect();
}

void PainterCanvas::ClearClip() {
    m_painter.setClipping(false);
    // Goes back to the whole image rather than to no limit, since the direct loops have no other
    // bounds check.
    m_clip = m_image.rect();
}
