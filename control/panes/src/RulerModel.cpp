/*
 * Maps values to pixels on a ruler and keeps its markers and value line in step with the scale.
 * Geometry and range can each change later, and both changes place the markers again; until a
 * range is set, markers and values are refused. The edit model sits on top, formatting a value and
 * moving the ruler's range when the value falls outside it.
 */
#include "panes/RulerModel.h"

#include "support/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void RulerModel::SetGeometry(int width, int height) {
    m_outer = {0, 0, width, height};
    // Leaves a one-pixel border; the lower bound of 1 keeps the inner width from going negative on
    // a tiny window.
    m_inner = {1, 1, std::max(1, width - 1), std::max(1, height - 1)};
    m_innerLeft = m_inner.left;
    m_innerRight = m_inner.right;
    m_innerWidth = m_innerRight - m_innerLeft;
    if (RangeSet()) {
        for (RulerMarker& m : m_markers) PlaceMarker(m);
        SetMarkerValue(m_value);
    }
}

double RulerModel::XOf(double v) const {
    const double span = m_scale.GetRoundedSpan();
    // Without a positive span everything falls on the left edge instead of dividing by zero. With
    // minimum 0, span 110, width 220 and left edge 1, the value 55 lands at 111.
    if (!(span > 0.0)) return m_innerLeft;
    return (v - m_scale.GetMin()) / span * m_innerWidth + m_innerLeft;
}

int RulerModel::PixelOf(double v) const { return static_cast<int>(std::lround(XOf(v))); }

bool RulerModel::SetRulerRange(double low, double high) {
    // A twentieth is added at each end, so 0 to 100 asks the scale for -5 to 105. If the scale
    // refuses, the markers stay untouched.
    const double m = (high - low) / 20.0;
    if (!m_scale.SetRange(low - m, high + m)) return false;
    m_rangeSet = true;
    // Markers follow the new scale; those off it go.
    std::vector<RulerMarker> kept;
    for (RulerMarker& marker : m_markers) {
        if (marker.value >= m_scale.GetMin() && marker.value <= m_scale.GetMax()) {
            PlaceMarker(marker);
            kept.push_back(marker);
        } else {
            // Keeps the rectangle the marker last occupied until TakeDroppedRects hands it over.
            m_dropped.push_back(marker.rect);
        }
    }
    m_markers.swap(kept);
    return true;
}

bool RulerModel::SetMarkerValue(double v) {
    if (!RangeSet()) return false;
    // Clamping would let a NaN through, and it has no pixel position.
    if (std::isnan(v)) return false;
    v = std::clamp(v, m_scale.GetMin(), m_scale.GetMax());
    const int x = PixelOf(v);
    m_valueLine = {x, m_inner.top, x + 1, m_inner.bottom};
    // The clamped value is what is kept, so a later resize redraws the line at the edge where it
    // was pinned.
    m_value = v;
    return true;
}

std::string RulerModel::TickLabel(double v) { return support::Format("%.1lf", v); }

namespace {

std::vector<RulerTick> Ticks(const RulerModel& ruler, double first, double step) {
    std::vector<RulerTick> ticks;
    const CScale& s = ruler.Scale();
    // A step of zero or less would never pass the maximum and the loop would not end.
    if (!ruler.RangeSet() || !(step > 0.0)) return ticks;
    // Counted rather than summed, so a long axis gathers no rounding.
    for (int k = 0;; ++k) {
        const double t = first + k * step;
        // The small tolerance keeps a last tick that rounding has pushed just past the maximum.
        if (t > s.GetMax() + step * 1e-9) break;
        ticks.push_back({ruler.PixelOf(t), t});
    }
    return ticks;
}

} // namespace

std::vector<RulerTick> RulerModel::MajorTicks() const {
    return Ticks(*this, m_scale.GetFirstMajor(), m_scale.GetMajorStep());
}

std::vector<RulerTick> RulerModel::MinorTicks() const {
    return Ticks(*this, m_scale.GetFirstMinor(), m_scale.GetMinorStep());
}

void RulerModel::PlaceMarker(RulerMarker& marker) const {
    // Rounding to hundredths first turns noise such as 10.4999999 into 10.5, so the pixel rounding
    // below gives a steady result.
    const double x = std::round(XOf(marker.value) * 100.0) / 100.0;
    const int shift = static_cast<int>(std::lround(x - kMarkerSize / 2.0));
    marker.rect = {shift, 0, shift + kMarkerSize, kMarkerSize};
}

bool RulerModel::AddMarker(double value) {
    if (!RangeSet() || value < m_scale.GetMin() || value > m_scale.GetMax()) return false;
    RulerMarker marker;
    marker.value = value;
    PlaceMarker(marker);
    m_markers.push_back(marker);
    return true;
}

// Where markers overlap, the one added first wins. The pointer refers into m_markers and is valid
// only until that list changes.
const RulerMarker* RulerModel::FindMarkerAt(int x, int y) const {
    for (const RulerMarker& m : m_markers)
        if (m.rect.Contains(x, y)) return &m;
    return nullptr;
}

std::vector<PixelRect> RulerModel::TakeDroppedRects() {
    std::vector<PixelRect> out;
    out.swap(m_dropped);
    return out;
}

void RulerModel::Click(int x, int y, bool shift, const PixelRect* band) {
    x -= 1; // the mouse offset
    y -= 1;
    if (band) {
        // A drag can run in any direction, so the corners are put in order before the overlap
        // test.
        const PixelRect b{std::min(band->left, band->right), std::min(band->top, band->bottom),
                          std::max(band->left, band->right), std::max(band->top, band->bottom)};
        for (RulerMarker& m : m_markers) m.selected = m.rect.Meets(b);
    }
    const RulerMarker* hitPtr = FindMarkerAt(x, y);
    if (!hitPtr) {
        if (!shift)
            for (RulerMarker& m : m_markers) m.selected = false;
        return;
    }
    // Compares against a copy, so changing flags in the loop does not alter what later markers are
    // compared with.
    const RulerMarker hit = *hitPtr;
    for (RulerMarker& m : m_markers) {
        if (m == hit)
            m.selected = true;
        else if (!shift)
            m.selected = false;
    }
}

unsigned CharClasses(char32_t ch) {
    if (ch < 32) return 0xFFFF;
    if (ch >= '0' && ch <= '9') return 0x55;
    // Tested before the hex letters, since E lies in both sets and needs the exponent class as
    // well.
    if (ch == 'E' || ch == 'e') return 0x46;
    if (ch == 'X' || ch == 'x' || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f')) return 0x42;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return 0x02;
    if (ch == '-') return 0x14;
    if (ch == '.') return 0x04;
    if (ch == '_') return 0x28;
    return 0x08;
}

int RulerEditModel::SetRange(double low, double high, const char* format) {
    m_span = high - low;
    m_low = low;
    m_high = high;
    if (m_ruler) {
        m_ruler->SetEdit(this);
        m_ruler->SetRulerRange(low, high);
    }
    // A null format keeps the one in use, as SetValue relies on when it shifts the range.
    if (format) m_format = format;
    charClasses = kCharFloat;
    return 1;
}

int RulerEditModel::SetValue(double v) {
    // The window slides and keeps its width: with 0 to 100, a value of 120 gives 20 to 120 and -10
    // gives -10 to 90.
    if (v > m_high)
        SetRange(m_low + (v - m_high), v, nullptr);
    else if (v < m_low)
        SetRange(v, m_high - (m_low - v), nullptr);
    m_value = v;
    char buffer[64];
    // The format must take exactly one double; longer output is cut to fit the buffer.
    std::snprintf(buffer, sizeof buffer, m_format.c_str(), v);
    m_text = buffer;
    return m_ruler ? (m_ruler->SetMarkerValue(v) ? 1 : 0) : 0;
}
