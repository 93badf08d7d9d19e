// Import-only plain-text readers.
//
// "CARY-ASCII": the comma-separated export of an outside spectrophotometer:
//   line 1   title (the text before the second comma, else before the first)
//   line 2   column headers: x name, data name
//   lines    x,y rows (anything after y ignored), ended by an empty line
//   then     report lines up to the next empty line or the end of the file
// "ASCII": the line "ASCII", a point count n, then n pairs x y.

#include <algorithm>
#include <locale>
#include <stdexcept>
#include <vector>

#include "TextStreams.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"

using datamodel_detail::FillTrace;
using datamodel_detail::GetLineNoCR;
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
        if (!(in >> x >> separator >> y)) {
            break;
        }
        xs.push_back(x);
        ys.push_back(y);
        std::string rest;
        std::getline(in, rest);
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
    if (!(in >> count)) {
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
        if (!(in >> xs[static_cast<size_t>(i)] >> ys[static_cast<size_t>(i)])) {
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
