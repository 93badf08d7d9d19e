/*
 * Translates between a wavelength axis, meaning its values and the options in its label, and the
 * state a page edits. AnalyseWavelengthDimension reads an axis into that state; GenerateRangeList
 * and BuildWavelengthLabel produce the values and label from it. The remaining functions work out
 * ruler limits and edit ranges. Nothing is kept between calls except in the structures the caller
 * passes in.
 */
#include "panes/WavelengthAxis.h"

#include "support/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

std::string Tenths(double v) { return support::Format("%.1f", v); }

// The number after the first occurrence of key, or fallback.
double NumberAfter(const std::string& label, const char* key, double fallback) {
    const size_t at = label.find(key);
    if (at == std::string::npos) return fallback;
    const char* begin = label.c_str() + at + std::char_traits<char>::length(key);
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod leaves end at begin when no number follows the key, which counts as the key being
    // absent.
    return end == begin ? fallback : v;
}

// Cuts off rather than rounds: 500.01 and 500.09 are the same tenth, 500.09 and 500.11 are not.
bool SameTenth(double a, double b) { return std::trunc(10.0 * a) == std::trunc(10.0 * b); }

} // namespace

// A result of -1 means the label names no entrance bandwidth; callers test for >= 0.
double LabelEntranceBandwidth(const std::string& label) { return NumberAfter(label, "-en ", -1.0); }

// A label with only "-en 2" gives 2 for the exit as well.
double LabelExitBandwidth(const std::string& label) {
    return NumberAfter(label, "-ex ", LabelEntranceBandwidth(label));
}

int AnalyseWavelengthDimension(WavelengthAxisState& s, const Dimension& axis) {
    const int n = axis.GetCount();
    if (n == 0) {
        // An empty axis changes the mode alone; the rest of the state keeps its last values.
        s.scanMode = kScanNone;
        return 0;
    }
    const double first = axis[0];
    const double last = axis[n - 1];
    s.pointCount = n;
    s.scanStart = first;
    s.scanEnd = last;
    if (n == 1) {
        s.scanMode = kScanSingle;
        s.scanStep = 0.1;
        s.lowText = kNoNumberText;
        s.stepText = kNoNumberText;
        s.stepShown = false;
    } else if (n == 2) {
        s.scanMode = kScanList;
        s.scanStep = std::fabs(first - last);
        s.stepText = kNoNumberText;
        s.stepShown = false;
    } else if (SameTenth(first, last)) {
        // Three or more points whose ends share a tenth have no meaningful step, so they count as
        // a list.
        s.scanMode = kScanList;
        s.scanStep = 0.1;
        s.stepText = kNoNumberText;
        s.stepShown = false;
    } else {
        // The step is judged from the ends and then checked at every point: 700, 690, 680 gives 20
        // / 2 = 10, run downwards. One point more than 0.01 off its place makes the axis a list.
        const double step = std::fabs(last - first) / (n - 1);
        const double dir = last > first ? step : -step;
        bool even = true;
        for (int k = 0; k < n && even; ++k)
            even = std::fabs(axis[k] - (first + k * dir)) <= 0.01;
        if (even) {
            s.scanMode = kScanRange;
            s.scanStep = step;
            s.stepShown = true;
        } else {
            s.scanMode = kScanList;
        }
    }

    const double en = LabelEntranceBandwidth(axis.GetName());
    // Without "-en " the label carries no bandwidths: "-ex " alone is ignored.
    const double ex = en >= 0.0 ? LabelExitBandwidth(axis.GetName()) : -1.0;
    if (s.bandwidthShown) {
        s.separateExit = false;
        // Only type 1 can show differing slits, and one number cannot stand for both, so the text
        // gives none. With no bandwidths in the label both values are -1, the test fails and the
        // text stays.
        if (s.monoType == 1 && std::fabs(ex - en) > 0.01) {
            s.separateExit = true;
            s.bandwidthText = kNoNumberText;
        } else if (en >= 0.0) {
            s.bandwidthText = Tenths(en);
        }
    }
    if (en >= 0.0) s.entranceBandwidth = en;
    if (ex >= 0.0) s.exitBandwidth = ex;
    return n;
}

int GenerateRangeList(WavelengthAxisState& s, double start, double end, double step,
                      std::vector<double>& values) {
    // The sign of the step is dropped, since the list always runs from high to low.
    if (step < 0.0) step = -step;
    s.scanStart = start;
    s.scanEnd = end;
    s.scanStep = step;
    values.clear();
    // Edits hand over finite numbers; anything else builds nothing.
    if (!std::isfinite(start) || !std::isfinite(end)) return 0;

    if (SameTenth(start, end)) {
        // std::clamp needs an upper bound not below the lower one; the inner max ensures that even
        // if the limits are reversed.
        start = std::clamp(start, s.minWavelength, std::max(s.minWavelength, s.maxWavelength));
        s.highText = s.lowText = Tenths(start);
        s.stepText = kNoNumberText;
        values.push_back(start);
        return 1;
    }
    if (end > start) std::swap(start, end);
    start = std::min(start, s.maxWavelength);
    end = std::max(end, s.minWavelength);
    if (!(step >= 0.1)) step = 0.1; // also a step that is not a number
    const double n = std::trunc((start - end) / step + 0.5) + 1.0;
    // Widens the step to the first tenth above span / kMaxRangePoints. Were the limit 1000, a span
    // of 500 would give (1 + 5) / 10 = 0.6.
    if (n > kMaxRangePoints) step = (1.0 + std::trunc(10.0 * (start - end) / kMaxRangePoints)) / 10.0;
    s.highText = Tenths(start);
    s.lowText = Tenths(end);
    s.stepText = Tenths(step);
    // Each value is computed from the start, so rounding errors do not add up, and the 0.05
    // allowance keeps an end point that rounding puts just below the end. 500 to 499 by 0.3 gives
    // 500, 499.7, 499.4, 499.1. A range well above maxWavelength stops at once and returns 0.
    for (int k = 0;; ++k) {
        const double v = start - k * step;
        if (v < end - 0.05) break;
        values.push_back(v);
    }
    return static_cast<int>(values.size());
}

std::string BuildWavelengthLabel(WavelengthAxisState& s, double bandwidth) {
    s.entranceBandwidth = bandwidth;
    std::string label;
    switch (s.monoType) {
    case 1:
        // The "-en " and "-ex " tokens are the ones the label readers above search for, so a label
        // built here can be analysed again.
        label = support::Format("Wavelength -en %f -ex %f -iter", s.entranceBandwidth,
                                s.separateExit ? s.exitBandwidth : s.entranceBandwidth);
        break;
    case 5:
        label = support::Format("Wavelength -en %f -ex %f -iter", bandwidth, bandwidth);
        break;
    case 3:
        // Without the dual token the type has no base word of its own.
        label = s.dualMono ? "Wavelength -iter -qzdual" : "Wavelength -iter";
        break;
    default:
        label = "Wavelength -iter";
        break;
    }
    if (s.noFlyback) label += " -noflyback";
    switch (s.scanMode) {
    case kScanSingle: label += " -single"; break;
    case kScanRange: label += " -range"; break;
    case kScanList: label += " -list"; break;
    default: break;
    }
    return label;
}

void BuildWavelengthLabel(WavelengthAxisState& s, double bandwidth, Dimension& axis) {
    axis.SetName(BuildWavelengthLabel(s, bandwidth));
}

bool ScanAllowed(int mode, bool ccdScan) {
    // Modes 1 and 3 never scan; mode 4 does so only with ccdScan.
    if (mode == 1 || mode == 3) return false;
    return mode != 4 || ccdScan;
}

bool ComputeRulerRange(const Dimension& axis, int mode, RulerRange& r) {
    r.enabled = !(mode == 1 || mode == 3);
    if (!r.enabled) return false;
    const int n = axis.GetCount();
    // The limits in r are left as they were, though enabled is already set.
    if (n == 0) return false;
    if (n == 1) {
        r.low = axis[0] - 100.0;
        r.high = axis[0] + 100.0;
    } else if (n == 2) {
        r.high = axis[0] + 50.0;
        r.low = axis[1] - 50.0;
    } else {
        const double a = axis[0], b = axis[n - 1];
        r.high = std::max(a, b);
        r.low = std::min(a, b);
        // The margin is a tenth of the span, so 400 to 700 becomes 370 to 730. Ends in the same
        // tenth count as a span of 200, and the floor of 20 keeps the margin at 2 or more.
        double span = SameTenth(r.low, r.high) ? 200.0 : r.high - r.low;
        span = std::max(span, 20.0);
        const double margin = span / 10.0;
        r.low -= margin;
        r.high += margin;
    }
    return true;
}

bool KeepWavelengthInRange(RulerRange& r, double w, double maxWavelength) {
    if (w < r.low)
        r.low = w - 10.0;
    else if (w > r.high)
        r.high = w + 10.0;
    // Limiting comes after widening, so the result can still be false. With high at 730, a w of
    // 750 moves it to 760; a maxWavelength of 740 pulls it back and w stays outside.
    r.high = std::min(r.high, maxWavelength);
    r.low = std::max(r.low, 0.0);
    return w >= r.low && w <= r.high;
}

bool BandwidthAdjustable(int monoType) { return monoType == 1 || monoType == 5; }

MonoEditRanges SetupEditRanges(double minWavelength, double maxWavelength, bool adjustable) {
    // Equal limits would leave a single value to enter, so 0 to 1000 is used in their place.
    if (minWavelength == maxWavelength) {
        minWavelength = 0.0;
        maxWavelength = 1000.0;
    }
    MonoEditRanges r;
    r.high = {minWavelength, maxWavelength, "%.1f", 1.0, true};
    r.low = r.high;
    r.step = {0.0, 100.0, "%.1f", 0.1, true};
    r.bandwidthAdjustable = adjustable;
    if (adjustable) r.bandwidth = {0.0, 16.0, "%.1f", 0.1, false};
    return r;
}
