#pragma once
// The wavelength axis of the monochromator pages: reading an axis back into
// the page's scan fields, generating an evenly stepped range, labelling the
// axis with its bandwidth and scan tokens, and the ranges of the wavelength
// edit, its ruler and the scan edits. Pure functions over a plain state so
// that the pages and tests share them.

#include "datamodel/Dimension.h"

#include <string>
#include <vector>

// Scan modes of the wavelength axis.
enum WavelengthScanMode : int {
    kScanNone = -1,
    kScanSingle = 0,
    kScanRange = 1,
    kScanList = 2,
};

// The part of a monochromator page's state the axis rules read and write.
// The texts are what the High, Low, Step and bandwidth edits show; an empty
// text means the edit is left as it was.
struct WavelengthAxisState {
    int monoType = -1;
    double minWavelength = 160.0;
    double maxWavelength = 1000.0;
    double entranceBandwidth = 1.0;
    double exitBandwidth = 1.0;
    double scanStart = 320.0;
    double scanEnd = 200.0;
    double scanStep = 1.0;
    int pointCount = 1;
    int scanMode = kScanRange;
    bool dualMono = false;
    bool noFlyback = false;
    bool bandwidthShown = true;
    bool stepShown = false;
    bool separateExit = false;

    std::string highText, lowText, stepText, bandwidthText;
};

inline constexpr char kNoNumberText[] = "----";
// At most this many wavelengths in a generated range.
inline constexpr int kMaxRangePoints = 10001;

// Reads an axis back into the scan fields and bandwidths; answers the value
// count (scanMode -1 and nothing else changed for an empty axis).
int AnalyseWavelengthDimension(WavelengthAxisState& state, const Dimension& axis);

// Builds the range from High (start), Low (end) and Step into values,
// highest wavelength first, and shows the numbers used in the edits' texts;
// answers the count.
int GenerateRangeList(WavelengthAxisState& state, double start, double end, double step,
                      std::vector<double>& values);

// The axis name for the current type, bandwidth (the bandwidth edit's
// number, kept as the entrance bandwidth), options and scan mode.
std::string BuildWavelengthLabel(WavelengthAxisState& state, double bandwidth);
// Relabels the axis; its values are left as they are.
void BuildWavelengthLabel(WavelengthAxisState& state, double bandwidth, Dimension& axis);

// The number after the first "-en " / "-ex " of a label; -1 / en when absent.
double LabelEntranceBandwidth(const std::string& label);
double LabelExitBandwidth(const std::string& label);

// Scanning is allowed unless the sequencing mode is 1 or 3, or 4 without a
// CCD wavelength scan.
bool ScanAllowed(int sequencingMode, bool ccdScan);

// The wavelength edit's (and its ruler's) range for an axis. Disabled (and
// false) in sequencing modes 1 and 3; false for an empty axis.
struct RulerRange {
    bool enabled = true;
    double low = 0.0;
    double high = 0.0;
};
bool ComputeRulerRange(const Dimension& axis, int sequencingMode, RulerRange& range);
// Widens the range so that the current wavelength stays on it (10 nm beyond
// it), then limits it to [0, maxWavelength]; answers whether the wavelength
// lies within the result (and is to be set again).
bool KeepWavelengthInRange(RulerRange& range, double wavelength, double maxWavelength);

// Ranges and formats of the page's number edits.
struct EditRange {
    double low = 0.0;
    double high = 0.0;
    const char* format = "%.1f";
    double step = 0.0;
    bool spin = false;
};
struct MonoEditRanges {
    EditRange high, low, step;
    EditRange bandwidth;
    bool bandwidthAdjustable = false;
};
MonoEditRanges SetupEditRanges(double minWavelength, double maxWavelength, bool adjustable);

// Whether the type drives its bandwidth (and shows the bandwidth edit).
bool BandwidthAdjustable(int monoType);
