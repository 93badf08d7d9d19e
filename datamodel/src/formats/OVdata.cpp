/*
 * Keeps a curve of x/y points, with an optional third column, and carries it to and from a
 * line-based text form. Write emits a marker line, the line from WriteInfo, the point count, the
 * rows, a blank line, four range numbers and eight text lines; Read takes them back in that same
 * order, so the two must change together. The ft flag set by ReadInfo decides how many columns
 * Read expects, which is why the info line is parsed before the points. Small helpers convert
 * wavelengths to integer tenths and map axis keywords to labels and back.
 */
#include "datamodel/OrvAscii.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <locale>
#include <sstream>

#include "TextStreams.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/History.h"

using datamodel_detail::GetLineNoCR;
using datamodel_detail::ReadNumberToken;
using datamodel_detail::ScopedStreamFormat;
using datamodel_detail::ScopedStreamLocale;

namespace {

// Both characters are written explicitly, so a text-mode stream on Windows would double the
// carriage return.
constexpr const char* kEol = "\r\n";
constexpr const char* kFirstLine = "ORV-ASCII";

struct LabelPair {
    const char* keyword;
    const char* label;
};

constexpr LabelPair kLabels[] = {
    {"CircularDichroism", "CD"},      {"Wavelength", "Wavelength (nm)"},
    {"Absorbance", "Rel.Absorbance"}, {"Fluorescence", "Emission"},
    {"Time", "Time (seconds)"},
};

} // namespace

std::array<double, 4> MakeRange(double x1, double y1, double x2, double y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

std::array<double, 4> UniteRange(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

// Adding 0.5 before truncation absorbs binary error in positive values: 280.5 gives 2805.5, then
// 2805. NaN becomes 0 and has to be tested first, because it fails both range comparisons and
// would reach the cast. Values beyond the 32-bit range stick at its ends.
int32_t TenthsFromValue(double value) {
    const double t = std::trunc(value * 10.0 + 0.5);
    if (std::isnan(t)) {
        return 0;
    }
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(t);
}

// On failed input the stream carries the error and tenths keeps its earlier value.
std::istream& ReadTenths(std::istream& in, int32_t& tenths) {
    double v = 0;
    if (in >> v) {
        tenths = TenthsFromValue(v);
    }
    return in;
}

std::ostream& WriteWavelengthNm(std::ostream& out, int32_t tenths) {
    // Dividing by 10.0 rather than 10 keeps the fraction: 2805 prints as 280.5nm. The decimal sign
    // follows the stream's locale, so the caller sets that beforehand.
    out << tenths / 10.0 << "nm";
    return out;
}

std::string LabelForKeyword(const std::string& keyword) {
    for (const LabelPair& pair : kLabels) {
        if (keyword == pair.keyword) {
            return pair.label;
        }
    }
    return keyword;
}

// Reverses LabelForKeyword over the same table, by exact match. Text found in neither column
// passes through both functions unchanged.
std::string KeywordForLabel(const std::string& label) {
    for (const LabelPair& pair : kLabels) {
        if (label == pair.label) {
            return pair.keyword;
        }
    }
    return label;
}

OVdata::OVdata() = default;

OVdata::OVdata(int count, std::vector<float> x, std::vector<float> y, const std::string& t,
               const std::string& xl, const std::string& yl)
    : pointCount(count), xValues(std::move(x)), yValues(std::move(y)), title(t), xLabel(xl),
      yLabel(yl) {
    // The shortest of count and the two vectors wins. A negative count is raised to 0 before the
    // cast, which would otherwise turn it into a huge size.
    const size_t n =
        std::min({static_cast<size_t>(std::max(count, 0)), xValues.size(), yValues.size()});
    pointCount = static_cast<int32_t>(n);
    xValues.resize(n);
    yValues.resize(n);
    if (n > 0) {
        // Seeded from the first point, not from zeros, so the origin is not drawn into the range
        // of data lying away from it.
        range = MakeRange(xValues[0], yValues[0], xValues[0], yValues[0]);
        for (size_t i = 1; i < n; ++i) {
            range = UniteRange(range, MakeRange(xValues[i], yValues[i], xValues[i], yValues[i]));
        }
    }
}

OVdata::~OVdata() = default;

void OVdata::SetTimeStampNow() {
    timeStamp = CurrentCTimeText();
    // The stamp has to stay a single line, since Write adds its own line end.
    if (!timeStamp.empty() && timeStamp.back() == '\n') {
        timeStamp.pop_back();
    }
}

std::ostream& OVdata::WriteInfo(std::ostream& out) const {
    out << "INFO>cp_"
        << "wl_";
    WriteWavelengthNm(out, wl);
    out << "_"
        << "tp_" << tp << "_"
        << "tm_" << tm;
    if (ft) {
        out << "_ft";
    }
    return out;
}

std::ostream& OVdata::Write(std::ostream& out) const {
    // The classic locale is set before any number goes out, so decimals use a point and digits are
    // not grouped, as Read expects.
    ScopedStreamLocale locale(out, std::locale::classic());
    ScopedStreamFormat format(out);
    out.setf(std::ios::uppercase);
    out << kFirstLine << kEol;
    WriteInfo(out) << kEol;
    out << pointCount << kEol;
    // Requiring a z for every x keeps the zValues index in bounds.
    const bool third = ft && zValues.size() >= xValues.size();
    for (size_t i = 0; i < xValues.size() && i < yValues.size(); ++i) {
        out << xValues[i] << '\t' << yValues[i];
        if (third) {
            out << '\t' << zValues[i];
        }
        out << kEol;
    }
    out << kEol;
    for (double r : range) {
        out << r << kEol;
    }
    out << xLabel << kEol << yLabel << kEol;
    for (const std::string& line : extraLines) {
        out << line << kEol;
    }
    out << title << kEol << timeStamp << kEol;
    out.flush();
    return out;
}

std::istream& OVdata::ReadInfo(std::istream& in) {
    std::string head;
    datamodel_detail::GetBoundedText(in, head, '>');
    if (!in || head != "INFO") {
        in.setstate(std::ios::failbit);
        return in;
    }
    wl = 0;
    tp = 0;
    tm = 0;
    ft = 0;
    std::string rest;
    GetLineNoCR(in, rest);
    std::istringstream keys(rest);
    keys.imbue(std::locale::classic());
    std::string token;
    // Reading a key also consumes its underscore, so the number is next in the stream. For
    // wl_280.5nm_tp_ the wavelength becomes 2805, and the leftover nm returns as a token that
    // matches no key.
    while (std::getline(keys, token, '_')) {
        if (token == "wl") {
            if (!ReadTenths(keys, wl)) {
                // The failure stays in keys, not in the caller's stream: later keys are skipped
                // and Read carries on.
                break;
            }
        } else if (token == "tp") {
            if (!(keys >> tp)) {
                break;
            }
        } else if (token == "tm") {
            if (!(keys >> tm)) {
                break;
            }
        } else if (token == "ft") {
            ft = 1;
        }
    }
    return in;
}

std::istream& OVdata::Read(std::istream& in) {
    ScopedStreamLocale locale(in, std::locale::classic());
    in >> std::ws;
    std::string line;
    GetLineNoCR(in, line);
    if (!in || line != kFirstLine) {
        in.setstate(std::ios::failbit);
        return in;
    }
    if (!ReadInfo(in)) {
        return in;
    }
    int32_t count = 0;
    if (!ReadNumberToken(in, count)) {
        return in;
    }
    const int columns = ft ? 3 : 2;
    // Every number takes at least one character and a separator.
    if (count < 0 || !datamodel_detail::TextCountFits(in, count, 2 * columns)) {
        ThrowCorruptFile();
    }
    // Points, range and texts are gathered in locals and stored only after the last line is read,
    // so a failure midway leaves those members as they were. The info fields are already replaced
    // by then.
    std::vector<float> x;
    std::vector<float> y;
    std::vector<float> z;
    for (int32_t i = 0; i < count; ++i) {
        float a = 0;
        float b = 0;
        float c = 0;
        if (!ReadNumberToken(in, a) || !ReadNumberToken(in, b) ||
            (ft && !ReadNumberToken(in, c))) {
            return in;
        }
        x.push_back(a);
        y.push_back(b);
        if (ft) {
            z.push_back(c);
        }
    }
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    in >> std::ws;
    float v[4] = {};
    for (float& value : v) {
        if (!ReadNumberToken(in, value)) {
            return in;
        }
    }
    x1 = v[0];
    y1 = v[1];
    x2 = v[2];
    y2 = v[3];
    in >> std::ws;
    std::string labels[8];
    for (std::string& text : labels) {
        GetLineNoCR(in, text);
    }
    if (in.fail()) {
        return in;
    }
    pointCount = count;
    xValues = std::move(x);
    yValues = std::move(y);
    zValues = std::move(z);
    // Corners are put in order here, so 300, 1, 200, 0 is stored as 200, 0, 300, 1.
    range = MakeRange(x1, y1, x2, y2);
    xLabel = labels[0];
    yLabel = labels[1];
    for (int i = 0; i < 4; ++i) {
        extraLines[static_cast<size_t>(i)] = labels[2 + i];
    }
    title = labels[6];
    timeStamp = labels[7];
    return in;
}
