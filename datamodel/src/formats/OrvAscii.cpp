// The data store side of the single-trace text format "ORV-ASCII": export of
// the current trace along one dimension and import into a one-property store.

#include "datamodel/OrvAscii.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "ExportChecks.h"
#include "TextStreams.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"
#include "datamodel/Units.h"
#include "datamodel/Vocabulary.h"
#include "support/MessageBox.h"

namespace {

constexpr const char* kNoMeasuredPointText =
    "Sorry! The trace holds no measured point, so there is nothing to export.\n";
constexpr const char* kOneTraceText = "An ORV-ASCII file holds one trace.";

} // namespace

std::ostream& DataStore::WriteOrvAscii(std::ostream& out, int d) {
    // Everything is gathered before the first line is written.
    const Dimension& dimension = dimensions[d];
    const int n = dimension.GetCount();
    if (n == 0) {
        (void)dimension[0]; // "index out-of-range in Dimension::operator[]."
    }
    if (!datamodel_detail::HoldsWritableData(*this)) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    const QLIB::Array<float> slice = GetCurrentDataSlice(d);
    const bool ascending = dimension[0] < dimension[n - 1];
    // The format is a list of points: a point that was never measured (no
    // number) is left out, so the file holds what was measured.
    std::vector<float> x;
    std::vector<float> y;
    x.reserve(static_cast<size_t>(n));
    y.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int k = ascending ? i : n - 1 - i;
        if (std::isfinite(slice[k])) {
            x.push_back(dimension[k]);
            y.push_back(slice[k]);
        }
    }
    if (x.empty()) {
        throw std::runtime_error(kNoMeasuredPointText);
    }
    const std::string xLabel = LabelForKeyword(GetDimensionName(d, true));
    // A unit other than the property's default (delta A, delta epsilon)
    // follows the label as its token, so that it is read back in it.
    std::string yLabel = LabelForKeyword(GetPropertyName(currentProperty, true));
    try {
        const std::string unit = TraceUnit(GetPropertyName(currentProperty), -1).GetSuffix();
        if (!unit.empty() && unit != "-mdeg") {
            yLabel += " " + unit;
        }
    } catch (const std::exception&) {
        // a property of no unit group keeps its label alone
    }

    // The format holds one trace: the others are named in a box, as
    // SimpleCSV's export tells what it leaves.
    const TraceNames left = OtherTraceNames(d);
    if (left.count > 0) {
        AppMessageBox(kLeftTracesBoxStyle, "%s", LeftTracesText(kOneTraceText, left).c_str());
    }

    const int count = static_cast<int>(x.size());
    OVdata record(count, std::move(x), std::move(y), title, xLabel, yLabel);
    record.SetTimeStampNow();
    if (GetDimensionIndex("Wavelength") >= 0) {
        record.wl = TenthsFromValue(GetCurrentDimensionValueByName("Wavelength"));
    }
    record.Write(out);
    out.flush();
    return out;
}

std::istream& DataStore::ReadOrvAsciiInPlace(std::istream& in) {
    datamodel_detail::RewindForReading(attributes, in);
    OVdata record;
    record.Read(in);
    if (in.fail()) {
        return in;
    }
    if (record.pointCount < 1) {
        in.setstate(std::ios::failbit);
        ThrowCorruptFile(); // a trace without points
    }

    title = record.title;
    dimensions.Resize(2);
    const std::string xName = KeywordForLabel(record.xLabel);
    dimensions[0].Set(xName, record.pointCount);
    for (int i = 0; i < record.pointCount; ++i) {
        dimensions[0][i] = record.xValues[static_cast<size_t>(i)];
    }
    if (FirstWord(xName) == "Wavelength") {
        dimensions.Resize(1);
    } else {
        dimensions[1] = Dimension("Wavelength", static_cast<float>(record.wl / 10.0));
    }
    properties.Resize(1);
    // "CD -deltaa": the label's keyword with the unit token after it.
    const size_t unitAt = record.yLabel.find(" -");
    properties[0] = unitAt == std::string::npos || KeywordForLabel(record.yLabel) != record.yLabel
                        ? KeywordForLabel(record.yLabel)
                        : KeywordForLabel(record.yLabel.substr(0, unitAt)) + record.yLabel.substr(unitAt);

    // Reading a file makes no store for an acquisition: nothing is recorded.
    const HistoryList held = history;
    InitialiseStorage();
    history = held;
    std::copy(record.yValues.begin(), record.yValues.end(), values.GetData());
    dataMin = record.range[1];
    dataMax = record.range[3];
    return in;
}
