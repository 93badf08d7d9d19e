#pragma once
// Trace colours that stay apart: CColourWheel walks around the hue circle in
// HSV space from a start colour, a fixed number of degrees at a time, and
// skips the pale yellow-green band.

#include "viewer/plot/PlotTypes.h"

// r, g and b in 0..255 to hue in degrees (-1 for black), saturation in
// percent and value in 0..255. A grey (max equal to min, not black) has hue 0.
void RGBtoHSV(float r, float g, float b, float& hue, float& saturation, float& value);

// Hue in degrees (360 and above count as 0), saturation in percent and value
// in 0..255 to r, g and b in 0..255. A hue of -60 or less, or not a number, leaves
// r, g and b as they were.
void HSVtoRGB(float hue, float saturation, float value, float& r, float& g, float& b);

class CColourWheel {
public:
    CColourWheel(COLORREF start, float hueStep);
    virtual ~CColourWheel() = default;

    // Back to the start colour.
    virtual void Reset();
    // The colour at the current hue; the hue then moves on by the step.
    virtual COLORREF NextColour();

    float Hue() const { return m_hue; }
    float Saturation() const { return m_saturation; }
    float Value() const { return m_value; }

private:
    float m_hue = 0.0f;
    float m_saturation = 0.0f;
    float m_value = 0.0f;
    float m_startHue = 0.0f;
    float m_startSaturation = 0.0f;
    float m_startValue = 0.0f;
    float m_hueStep = 0.0f;
};
