/*
 * Hands out a sequence of trace colours by turning the hue of a start colour while saturation and
 * value stay put. The constructor splits the start colour into a hue in degrees, a saturation in
 * percent and a value in 0..255; Reset goes back to that triple. NextColour converts the current
 * triple to RGB first and steps the hue afterwards, so the step shows from the second colour on.
 */
#include "viewer/plot/ColourWheel.h"

#include <algorithm>

void RGBtoHSV(float r, float g, float b, float& hue, float& saturation, float& value) {
    r /= 255.0f;
    g /= 255.0f;
    b /= 255.0f;
    const float lo = std::min({r, g, b});
    const float hi = std::max({r, g, b});
    // Black would divide by hi = 0 below; hue -1 marks it as having none.
    if (hi == 0.0f) {
        saturation = 0.0f;
        hue = -1.0f;
        value = 0.0f;
        return;
    }
    const float delta = hi - lo;
    saturation = delta / hi * 100.0f;
    value = hi * 255.0f;
    if (delta == 0.0f) { // a grey has no hue of its own
        hue = 0.0f;
        return;
    }
    if (hi == r)
        hue = (g - b) / delta;
    else if (hi == g)
        hue = 2.0f + (b - r) / delta;
    else
        hue = 4.0f + (r - g) / delta;
    // Sectors become degrees: pure blue has 4 + 0, hence 240, while (255, 0, 128) comes to about
    // -30 and wraps to 330.
    hue *= 60.0f;
    if (hue < 0.0f)
        hue += 360.0f;
}

void HSVtoRGB(float hue, float saturation, float value, float& r, float& g, float& b) {
    const float s = saturation / 100.0f;
    if (s == 0.0f && hue == 0.0f) {
        r = g = b = value;
        return;
    }
    // 360 is the same hue as 0; left alone it would land in sector 6, which the switch has no
    // colour for.
    if (hue >= 360.0f)
        hue = 0.0f;
    const float h = hue / 60.0f;
    if (!(h > -1.0f)) // no sector: below -60 degrees or not a number
        return;
    const int i = static_cast<int>(h); // truncated towards zero
    const float f = h - static_cast<float>(i);
    const float p = value * (1.0f - s);
    const float q = value * (1.0f - s * f);
    const float t = value * (1.0f - s * (1.0f - f));
    switch (i) {
    case 0: r = value, g = t, b = p; break;
    case 1: r = q, g = value, b = p; break;
    case 2: r = p, g = value, b = t; break;
    case 3: r = p, g = q, b = value; break;
    case 4: r = t, g = p, b = value; break;
    case 5: r = value, g = p, b = q; break;
    default: break;
    }
}

CColourWheel::CColourWheel(COLORREF start, float hueStep) : m_hueStep(hueStep) {
    RGBtoHSV(static_cast<float>(RedOf(start)), static_cast<float>(GreenOf(start)),
             static_cast<float>(BlueOf(start)), m_startHue, m_startSaturation, m_startValue);
    CColourWheel::Reset();
}

void CColourWheel::Reset() {
    m_hue = m_startHue;
    m_saturation = m_startSaturation;
    m_value = m_startValue;
}

COLORREF CColourWheel::NextColour() {
    if (m_hue > 30.0f && m_hue < 130.0f) // past the pale yellow-greens
        m_hue += 100.0f;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    HSVtoRGB(m_hue, m_saturation, m_value, r, g, b);
    m_hue += m_hueStep;
    // Exactly 360 may stay, since HSVtoRGB takes it as 0.
    if (m_hue > 360.0f)
        m_hue -= 360.0f;
    return RGB(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
}
