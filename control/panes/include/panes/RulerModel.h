#pragma once
// The wavelength ruler of the monochromator pages without its drawing: the
// scale with a 5 % margin each side, the value-to-pixel mapping, the red
// value line, the marker list and its selection, and the number edit that
// drives the ruler and slides its range to keep the value on it.

#include "support/Scale.h"

#include <string>
#include <vector>

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Meets(const PixelRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    bool operator==(const PixelRect&) const = default;
};

struct RulerMarker {
    double value = -1.0;
    bool selected = false;
    PixelRect rect;
    bool operator==(const RulerMarker& o) const { return value == o.value && rect == o.rect; }
};

struct RulerTick {
    int x = 0;
    double value = 0.0;
};

class RulerEditModel;

class RulerModel {
public:
    static constexpr int kMarkerSize = 12;

    // The client area; the inner area is it shrunk by one pixel each side.
    void SetGeometry(int width, int height);
    // The scale becomes low - m to high + m, m = (high - low) / 20; false
    // (nothing changed) when the scale refuses the range.
    bool SetRulerRange(double low, double high);
    // Moves the value line to v limited to the scale; false until a range
    // was set.
    bool SetMarkerValue(double v);

    // x(v) on the inner area, and the same rounded to a pixel column.
    double XOf(double v) const;
    int PixelOf(double v) const;
    // Ticks from the first tick to the scale's max; labels printed "%.1lf".
    std::vector<RulerTick> MajorTicks() const;
    std::vector<RulerTick> MinorTicks() const;
    static std::string TickLabel(double v);

    // Markers: added at a value (false when outside the scale); a new range
    // moves those inside it and drops the others (their old boxes are
    // answered by TakeDroppedRects for repainting).
    bool AddMarker(double value);
    const std::vector<RulerMarker>& Markers() const { return m_markers; }
    const RulerMarker* FindMarkerAt(int x, int y) const;
    std::vector<PixelRect> TakeDroppedRects();
    // Left button at a client point (moved by the mouse offset); band: the
    // dragged rubber band, if any.
    void Click(int x, int y, bool shift, const PixelRect* band = nullptr);

    void SetEdit(RulerEditModel* edit) { m_edit = edit; }
    RulerEditModel* Edit() const { return m_edit; }

    bool RangeSet() const { return m_rangeSet && m_scale.IsValid(); }
    const CScale& Scale() const { return m_scale; }
    double Value() const { return m_value; }
    const PixelRect& ValueLine() const { return m_valueLine; }
    const PixelRect& InnerRect() const { return m_inner; }
    bool enabled = true;

private:
    void PlaceMarker(RulerMarker& marker) const;

    CScale m_scale{0.0, 1.0};
    bool m_rangeSet = false;
    PixelRect m_outer, m_inner, m_valueLine;
    double m_innerLeft = 0.0, m_innerRight = 0.0, m_innerWidth = 0.0;
    double m_value = 0.0;
    std::vector<RulerMarker> m_markers;
    std::vector<PixelRect> m_dropped;
    RulerEditModel* m_edit = nullptr;
};

// Character classes of the number edits.
enum : unsigned {
    kCharDigits = 0x01,
    kCharLetters = 0x02,
    kCharFloat = 0x04,
    kCharOther = 0x08,
    kCharSigned = 0x10,
    kCharUnderscore = 0x20,
    kCharHex = 0x40,
};
// The classes a typed character belongs to; control characters belong to all.
unsigned CharClasses(char32_t ch);
inline bool AcceptsChar(unsigned mask, char32_t ch) { return (CharClasses(ch) & mask) != 0; }

class RulerEditModel {
public:
    void SetRuler(RulerModel* ruler) { m_ruler = ruler; }
    // Takes the range (and the ruler with it); a non-null format replaces
    // the shown format. Typing is limited to floating-point characters.
    int SetRange(double low, double high, const char* format);
    // Slides the range (keeping its width) so that v lies on its nearer edge
    // when outside it, shows v and moves the ruler's line; answers the
    // ruler's result (0 without a ruler).
    int SetValue(double v);
    double GetValue() const { return m_value; }
    const std::string& Text() const { return m_text; }
    double Low() const { return m_low; }
    double High() const { return m_high; }
    unsigned charClasses = 0xFFFF;

private:
    RulerModel* m_ruler = nullptr;
    std::string m_format = "%5.1f";
    double m_low = 0.0, m_high = 0.0, m_span = 0.0, m_value = 0.0;
    std::string m_text;
};
