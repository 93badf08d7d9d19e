// Import-only plain-text readers.
//
// "CARY-ASCII": the comma-separated export of an outside spectrophotometer:
//   line 1   title (the text before the second comma, else before the first)
//   line 2   column headers: x name, data name
//   lines    x,y rows (anything after y ignored), ended by an empty line
//   then     report lines up to the next empty line or the end of the file
// "ASCII": the line "ASCII", a point count n, then n pairs x y.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <stdexcept>
#include <vector>

#include "TextStreams.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"
#include "datamodel/FileFormats.h"
#include "support/Format.h"

using datamodel_detail::FillTrace;
using datamodel_detail::GetLineNoCR;
using datamodel_detail::ReadNumberToken;
using datamodel_detail::TextReadStart;

namespace {

constexpr const char* kUnrecognisedText = "The file is of an unrecognised format\n";

std::string CleanReportLine(std::string line) {
    for (size_t at = line.find("  "); at != std::string::npos; at = line.find("  ")) {
        line.erase(at, 1);
    }
    line.erase(std::remove(line.begin(), line.end(), ','), line.end());
    return line;
}

} // namespace

std::istream& DataStore::ReadCaryAsciiInPlace(std::istream& in) {
    std::string line;
    const TextReadStart start(attributes, in, line);
    std::string newTitle = line;
    const size_t firstComma = line.find(',');
    if (firstComma != std::string::npos) {
        const size_t secondComma = line.find(',', firstComma + 1);
        newTitle = line.substr(0, secondComma != std::string::npos ? secondComma : firstComma);
    }

    GetLineNoCR(in, line);
    const size_t headerComma = line.find(',');
    const std::string xName = line.substr(0, headerComma);
    std::string dataName;
    if (headerComma != std::string::npos) {
        const std::string rest = line.substr(headerComma + 1);
        dataName = rest.substr(0, rest.find(','));
    }
    if (dataName == "Abs") {
        dataName = "Absorbance";
    }

    std::vector<float> xs;
    std::vector<float> ys;
    bool complete = false;
    while (!complete) {
        float x = 0;
        float y = 0;
        char separator = 0;
        if (!ReadNumberToken(in, x) || !(in >> separator) || !ReadNumberToken(in, y)) {
            break;
        }
        xs.push_back(x);
        ys.push_back(y);
        datamodel_detail::SkipLine(in);
        const std::streampos lineStart = in.tellg();
        std::string lookAhead;
        if (!GetLineNoCR(in, lookAhead)) {
            break;
        }
        if (lookAhead.empty()) {
            complete = true;
        } else {
            in.seekg(lineStart);
        }
    }
    if (!complete || !in.good()) {
        in.setstate(std::ios::failbit);
        throw std::runtime_error(kUnrecognisedText);
    }

    std::vector<std::string> report;
    while (GetLineNoCR(in, line) && !line.empty()) {
        report.push_back(CleanReportLine(line));
    }
    // The report may run to the end of the file: that is a complete read.
    in.clear();

    title = newTitle;
    if (xName.compare(0, 10, "Wavelength") != 0) {
        dimensions.Resize(2);
        dimensions[1] = Dimension("Wavelength", 0.0f);
    } else {
        dimensions.Resize(1);
    }
    dimensions[0].Set(xName, static_cast<int>(xs.size()));
    for (size_t i = 0; i < xs.size(); ++i) {
        dimensions[0][static_cast<int>(i)] = xs[i];
    }
    properties.Resize(1);
    properties[0] = dataName;
    headerLines.Resize(static_cast<uint32_t>(report.size()));
    for (size_t i = 0; i < report.size(); ++i) {
        headerLines[static_cast<int64_t>(i)] = report[i];
    }
    FillTrace(*this, ys);
    return in;
}

std::istream& DataStore::ReadAsciiInPlace(std::istream& in) {
    std::string line;
    const TextReadStart start(attributes, in, line);
    if (!in || line != "ASCII") {
        in.setstate(std::ios::failbit);
        return in;
    }
    int32_t count = 0;
    if (!ReadNumberToken(in, count)) {
        return in;
    }
    // Two numbers and their separators per pair must still be in the input.
    if (count < 1 || !datamodel_detail::TextCountFits(in, count, 4)) {
        in.setstate(std::ios::failbit);
        ThrowCorruptFile();
    }
    std::vector<float> xs(static_cast<size_t>(count));
    std::vector<float> ys(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadNumberToken(in, xs[static_cast<size_t>(i)]) ||
            !ReadNumberToken(in, ys[static_cast<size_t>(i)])) {
            return in; // fewer pairs than announced: the store is left as it was
        }
    }

    title = "ASCII Import Data";
    dimensions.Resize(1);
    dimensions[0].Set("X Data", count);
    for (int32_t i = 0; i < count; ++i) {
        dimensions[0][i] = xs[static_cast<size_t>(i)];
    }
    properties.Resize(1);
    properties[0] = "Y Data";
    FillTrace(*this, ys);
    return in;
}

// ---- The SimpleCSV export read back ------------------------------------------

namespace datamodel_detail {

namespace {

// The whole text as one number in the C locale.
bool WholeNumber(const char* first, const char* last, float& value) {
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    return first != last && error == std::errc() && end == last;
}

} // namespace

bool ReadSimpleCsvRow(const std::string& line, float& x, float& y) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
        return false;
    }
    const char* text = line.data();
    if (!WholeNumber(text, text + comma, x) || !std::isfinite(x)) {
        return false;
    }
    if (comma + 1 == line.size()) {
        y = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    return WholeNumber(text + comma + 1, text + line.size(), y);
}

void ReadSimpleCsv(DataStore& store, std::istream& in) {
    std::string line;
    RewindForReading(store.attributes, in);
    const ScopedStreamLocale locale(in, std::locale::classic());
    std::vector<std::vector<float>> xs(1);
    std::vector<float> ys;
    int lineNumber = 0;
    bool started = false;
    while (GetLineNoCR(in, line)) {
        ++lineNumber;
        const bool blank = line.find_first_not_of(" \t") == std::string::npos;
        if (blank) {
            // The empty line after a block; blank lines before the first
            // row are the white space the loader skips.
            if (started && !xs.back().empty()) {
                xs.emplace_back();
            }
            continue;
        }
        float x = 0;
        float y = 0;
        if (!ReadSimpleCsvRow(line, x, y)) {
            throw std::runtime_error(support::Format(fileformats::kSimpleCsvRowFormat, lineNumber,
                                                     line.substr(0, 80).c_str()));
        }
        started = true;
        xs.back().push_back(x);
        ys.push_back(y);
    }
    if (xs.back().empty()) {
        xs.pop_back();
    }
    if (xs.empty()) {
        in.setstate(std::ios::failbit);
        throw std::runtime_error(fileformats::kUnrecognisedFormatText);
    }
    for (const std::vector<float>& block : xs) {
        if (block != xs.front()) {
            in.setstate(std::ios::failbit);
            throw std::runtime_error(fileformats::kSimpleCsvBlocksText);
        }
    }
    in.clear();

    const int count = static_cast<int>(xs.front().size());
    store.title = "SimpleCSV Import Data";
    store.dimensions.Resize(1);
    store.dimensions[0].Set("X Data", count);
    for (int i = 0; i < count; ++i) {
        store.dimensions[0][i] = xs.front()[static_cast<size_t>(i)];
    }
    store.properties.Resize(static_cast<uint32_t>(xs.size()));
    for (size_t p = 0; p < xs.size(); ++p) {
        store.properties[static_cast<int64_t>(p)] =
            p == 0 ? std::string("Y Data") : "Y Data " + std::to_string(p + 1);
    }
    FillTrace(store, ys);
    // The range of the values there are: a missing value widens nothing.
    float low = std::numeric_limits<float>::quiet_NaN();
    float high = low;
    for (const float v : ys) {
        low = !std::isnan(v) && !(v >= low) ? v : low;
        high = !std::isnan(v) && !(v <= high) ? v : high;
    }
    store.dataMin = low;
    store.dataMax = high;
}

} // namespace datamodel_detail
