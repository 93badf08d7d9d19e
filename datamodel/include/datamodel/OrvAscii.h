#pragma once
// The single-trace text format "ORV-ASCII" (extension ".kin") and its record
// OVdata: a list of (x, y) points, optionally with a third value per point,
// two axis labels, the bounding range of the points, an acquisition line, a
// title and a time stamp.
//
// File layout, one item per line (CR LF on disk):
//   ORV-ASCII
//   INFO>cp_wl_<wl/10>nm_tp_<tp>_tm_<tm>[_ft]
//   <pointCount>
//   <x>\t<y>[\t<z>]            (pointCount lines)
//   (empty line)
//   x minimum, y minimum, x maximum, y maximum (one per line)
//   x label, y label, four free lines, title, time stamp

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

class OVdata {
public:
    // An empty record: no points, empty texts, everything zero, ft clear.
    OVdata();
    // A record of the given points (at least one) without a third column; the
    // range is the bounding box of the points.
    OVdata(int pointCount, std::vector<float> xValues, std::vector<float> yValues,
           const std::string& title, const std::string& xLabel, const std::string& yLabel);
    virtual ~OVdata();
    OVdata(const OVdata&) = delete;
    OVdata& operator=(const OVdata&) = delete;

    std::string GetTitle() const { return title; }
    // timeStamp = the ctime text of now without its line feed.
    void SetTimeStampNow();

    // Reads a whole record. A wrong first line, an acquisition line that does
    // not start with "INFO>", text where numbers belong or an early end leave
    // the stream failed. A point count that is negative or more than the input
    // can hold throws "The file is corrupt.\n" before anything is allocated.
    std::istream& Read(std::istream& in);
    std::ostream& Write(std::ostream& out) const;
    // The acquisition line alone ("INFO>" and the '_'-separated keys).
    std::istream& ReadInfo(std::istream& in);
    std::ostream& WriteInfo(std::ostream& out) const;

    int32_t pointCount = 0;
    std::vector<float> xValues;
    std::vector<float> yValues;
    std::vector<float> zValues; // only when ft is set
    std::string title;
    std::array<std::string, 4> extraLines;
    std::string xLabel;
    std::string yLabel;
    std::array<double, 4> range{}; // x min, y min, x max, y max
    int32_t wl = 0;                // tenths of a nanometre
    float tp = 0;
    float tm = 0;
    int32_t ft = 0;
    std::string timeStamp;
};

// (smaller x, smaller y, larger x, larger y) of two points.
std::array<double, 4> MakeRange(double x1, double y1, double x2, double y2);
// The box widened to hold another box.
std::array<double, 4> UniteRange(const std::array<double, 4>& a, const std::array<double, 4>& b);

// trunc(value * 10 + 0.5), held within the 32-bit range (NaN gives 0).
int32_t TenthsFromValue(double value);
// Reads a double and stores TenthsFromValue of it (nothing when it fails).
std::istream& ReadTenths(std::istream& in, int32_t& tenths);
// tenths / 10.0 and "nm".
std::ostream& WriteWavelengthNm(std::ostream& out, int32_t tenths);

// Axis labels of the data-model keywords: CircularDichroism "CD",
// Wavelength "Wavelength (nm)", Absorbance "Rel.Absorbance", Fluorescence
// "Emission", Time "Time (seconds)"; any other word stands for itself.
std::string LabelForKeyword(const std::string& keyword);
std::string KeywordForLabel(const std::string& label);
