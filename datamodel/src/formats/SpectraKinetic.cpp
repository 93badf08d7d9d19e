// "ORV-ASCII-SPECTRAKINETIC" (.glb): a series of spectra over time.
//
//   ORV-ASCII-SPECTRAKINETIC
//   TYPE>DATA_<property text>
//   %
//   [Title: <title>]
//   <remarks, one per line>
//   %
//   /
//   N_spec: T
//   N_lam: W
//   Times:        then T lines
//   Lambda:       then W lines, rising when the wavelengths are monotonic
//   Data:         then T blocks of W lines, each followed by an empty line
//   (empty line)

#include <algorithm>
#include <cmath>
#include <locale>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ExportChecks.h"
#include "TextStreams.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"
#include "support/Format.h"
#include "support/MessageBox.h"

using datamodel_detail::GetLineNoCR;
using datamodel_detail::ReadNumberToken;
using datamodel_detail::ReadWordToken;
using datamodel_detail::ScopedStreamFormat;
using datamodel_detail::ScopedStreamLocale;
using datamodel_detail::TextReadStart;

namespace {

constexpr char kTitleLead[] = "Title: ";

constexpr const char* kEol = "\r\n";
constexpr const char* kFormatLine = "ORV-ASCII-SPECTRAKINETIC";
constexpr const char* kCannotExportText = "Cannot export this file to spectrakinetic format";
constexpr int kMaxCommentLines = 1000;
constexpr const char* kPartSpectrumFormat =
    "Sorry! The spectrum at time %g has missing values (points never measured).\n"
    "The spectrakinetic format holds whole spectra only, so this data cannot be exported "
    "to it.\n";
constexpr const char* kMeasuredOnlyText = "A spectrakinetic file holds measured spectra only.";
constexpr const char* kNoSpectrumText =
    "Sorry! No spectrum of this data set was measured completely (its values are "
    "missing), so there is nothing to export in spectrakinetic format.\n";

[[noreturn]] void Corrupt(std::istream& in) {
    in.setstate(std::ios::failbit);
    ThrowCorruptFile();
}

// After white space, "label count" (the label ended by one blank).
int32_t ReadCount(std::istream& in, const char* label) {
    int32_t count = 0;
    std::string word;
    in >> std::ws;
    datamodel_detail::GetBoundedText(in, word, ' ');
    if (!in || word != label || !ReadNumberToken(in, count)) {
        Corrupt(in);
    }
    return count;
}

// After white space, a line that is just the heading.
void ExpectHeading(std::istream& in, const char* heading) {
    std::string line;
    in >> std::ws;
    GetLineNoCR(in, line);
    if (!in || line != heading) {
        Corrupt(in);
    }
}

// A heading and the values listed below it.
void ReadList(std::istream& in, const char* heading, std::vector<float>& values) {
    ExpectHeading(in, heading);
    for (float& v : values) {
        if (!ReadNumberToken(in, v)) {
            Corrupt(in);
        }
    }
}

} // namespace

std::ostream& DataStore::WriteOrvAsciiSpectraKinetic(std::ostream& out) {
    if (!IsSpectraKinetic()) {
        throw std::runtime_error(kCannotExportText);
    }
    const int timeDim = GetDimensionIndex("Time");
    const int waveDim = GetDimensionIndex("Wavelength");
    int property = 0;
    while (property < GetPropertyCount() && GetPropertyName(property, true) == "Count") {
        ++property;
    }
    // Checked before the first line: a property to export and every value
    // the spectra read.
    if (property >= GetPropertyCount()) {
        throw std::runtime_error(QLIB::kArrayOutOfBoundsText);
    }
    if (!datamodel_detail::HoldsWritableData(*this)) {
        throw std::runtime_error(kDataStoreNotValidText);
    }

    const Dimension& times = dimensions[timeDim];
    const Dimension& waves = dimensions[waveDim];
    const int t = times.GetCount();
    // Traces the viewer added (a fit, a smoothing, an average) lie at
    // positions of their own on either axis, no measured time or
    // wavelength: the format, which names spectra and wavelengths by
    // numbers only, leaves them out, and a box names them.
    std::vector<std::string> added;
    std::vector<int> lambdas;
    for (int j = 0; j < waves.GetCount(); ++j) {
        if (const std::optional<std::string> label = AddedTraceLabel(waveDim, j)) {
            added.push_back(*label);
        } else {
            lambdas.push_back(j);
        }
    }
    const int w = static_cast<int>(lambdas.size());
    // The format holds whole spectra of numbers. A spectrum that was never
    // measured (a stopped run's last ones) is left out; one measured only in
    // part cannot be written, and nothing is.
    SetCurrentProperty(property);
    std::vector<int> measured;
    for (int i = 0; i < t; ++i) {
        if (const std::optional<std::string> label = AddedTraceLabel(timeDim, i)) {
            added.push_back(*label);
            continue;
        }
        SetDimensionPosition(timeDim, i);
        const QLIB::Array<float> spectrum = GetCurrentDataSlice(waveDim);
        int numbers = 0;
        for (const int j : lambdas) {
            numbers += std::isfinite(spectrum[j]) ? 1 : 0;
        }
        if (numbers == w) {
            measured.push_back(i);
        } else if (numbers > 0) {
            throw std::runtime_error(
                support::Format(kPartSpectrumFormat, static_cast<double>(times[i])));
        }
    }
    if (measured.empty() || w == 0) {
        throw std::runtime_error(kNoSpectrumText);
    }
    if (!added.empty()) {
        AppMessageBox(kLeftTracesBoxStyle, "%s", LeftTracesText(kMeasuredOnlyText, added).c_str());
    }

    ScopedStreamLocale locale(out, std::locale::classic());
    ScopedStreamFormat format(out);
    out << kFormatLine << kEol;
    formatName = kFormatLine;
    out << "TYPE>DATA_" << properties[property] << kEol;
    out << "%" << kEol;
    // Marked, so that a reader tells the title from a first remark.
    if (!title.empty()) {
        out << kTitleLead << title << kEol;
    }
    for (uint32_t i = 0; i < remarks.GetCount(); ++i) {
        out << remarks[i] << kEol;
    }
    out << "%" << kEol << "/" << kEol;
    out << "N_spec: " << measured.size() << kEol << "N_lam: " << w << kEol;
    out << "Times:" << kEol;
    for (const int i : measured) {
        out << times[i] << kEol;
    }
    const bool reversed = w > 1 && waves[lambdas[1]] < waves[lambdas[0]];
    auto waveIndex = [&](int j) { return lambdas[static_cast<size_t>(reversed ? w - 1 - j : j)]; };
    out << "Lambda:" << kEol;
    for (int j = 0; j < w; ++j) {
        out << waves[waveIndex(j)] << kEol;
    }
    out << "Data:" << kEol;
    for (const int i : measured) {
        SetDimensionPosition(timeDim, i);
        const QLIB::Array<float> spectrum = GetCurrentDataSlice(waveDim);
        for (int j = 0; j < w; ++j) {
            out << spectrum[waveIndex(j)] << kEol;
        }
        out << kEol;
    }
    out << kEol;
    out.flush();
    return out;
}

std::istream& DataStore::ReadOrvAsciiSpectraKineticInPlace(std::istream& in) {
    std::string line;
    const TextReadStart start(attributes, in, line);
    if (!in || line != kFormatLine) {
        Corrupt(in);
    }
    std::string word;
    datamodel_detail::GetBoundedText(in, word, '>');
    if (!in || word != "TYPE") {
        Corrupt(in);
    }
    datamodel_detail::GetBoundedText(in, word, '_');
    if (!in || word.find("DATA") == std::string::npos) {
        Corrupt(in);
    }
    std::string property;
    GetLineNoCR(in, property);
    bool openingRead = false;
    if (!property.empty() && property[0] == '%') {
        property = "Absorbance";
        openingRead = true;
    }

    // The comment section: the opening "%" is read as a word, so the first
    // remark is the rest of its line; the closing line becomes a rule.
    std::vector<std::string> comments;
    if (!openingRead) {
        ReadWordToken(in, word);
        if (word != "%") {
            in.clear(); // no opening "%": the word is dropped
        }
    }
    int lines = 0;
    while (lines < kMaxCommentLines && GetLineNoCR(in, line)) {
        ++lines;
        comments.push_back(line);
        if (!line.empty() && line[0] == '%') {
            break;
        }
    }
    if (lines >= kMaxCommentLines) {
        Corrupt(in);
    }
    if (!comments.empty()) {
        comments.back() = "---------------------";
    }
    // The first line after the opening one may hold the title.
    std::string readTitle;
    if (comments.size() > 2 && comments[1].rfind(kTitleLead, 0) == 0) {
        readTitle = comments[1].substr(std::char_traits<char>::length(kTitleLead));
        comments.erase(comments.begin() + 1);
    }

    if (!ReadWordToken(in, word) || word != "/") {
        Corrupt(in);
    }
    const int32_t timeCount = ReadCount(in, "N_spec:");
    const int32_t waveCount = ReadCount(in, "N_lam:");
    // Both lists must be in the file (a number and its line end each), and
    // the block never holds more than the format's limit.
    if (timeCount < 1 || waveCount < 1 || !datamodel_detail::TextCountFits(in, timeCount, 2) ||
        !datamodel_detail::TextCountFits(in, waveCount, 2) ||
        static_cast<int64_t>(timeCount) * waveCount > datamodel_detail::kMaxValuesInBlock) {
        Corrupt(in);
    }
    std::vector<float> times(static_cast<size_t>(timeCount));
    std::vector<float> waves(static_cast<size_t>(waveCount));
    ReadList(in, "Times:", times);
    ReadList(in, "Lambda:", waves);
    ExpectHeading(in, "Data:");
    // The block is sized only for values the rest of the input can hold.
    if (!datamodel_detail::TextCountFits(in, static_cast<int64_t>(timeCount) * waveCount, 2)) {
        Corrupt(in);
    }

    properties.Resize(1);
    properties[0] = property;
    title = readTitle;
    remarks.Resize(static_cast<uint32_t>(comments.size()));
    for (size_t i = 0; i < comments.size(); ++i) {
        remarks[static_cast<int64_t>(i)] = comments[i];
    }
    dimensions.Resize(2);
    dimensions[0] = Dimension("Wavelength", waveCount);
    dimensions[1] = Dimension("Time", timeCount);
    for (int j = 0; j < waveCount; ++j) {
        dimensions[0][j] = waves[static_cast<size_t>(j)];
    }
    for (int t = 0; t < timeCount; ++t) {
        dimensions[1][t] = times[static_cast<size_t>(t)];
    }
    // Reading a file makes no store for an acquisition: nothing is recorded.
    const HistoryList held = history;
    InitialiseStorage();
    history = held;
    float* data = values.GetData();
    int64_t read = 0;
    for (int t = 0; t < timeCount && in.good(); ++t) {
        for (int j = 0; j < waveCount && in.good(); ++j) {
            float v = 0;
            if (ReadNumberToken(in, v)) {
                data[static_cast<size_t>(t) * waveCount + j] = v;
                ++read;
            }
            in >> std::ws;
        }
    }
    if (in.bad()) {
        Corrupt(in);
    }
    const int64_t total = static_cast<int64_t>(timeCount) * waveCount;
    dataMin = dataMax = data[0];
    for (int64_t i = 1; i < total; ++i) {
        dataMin = std::min<double>(dataMin, data[i]);
        dataMax = std::max<double>(dataMax, data[i]);
    }
    // A complete read ends at the end of the input: that alone is no failure.
    // A block that ends early keeps zeros in the cells not read, and the
    // stream stays failed so that the caller does not take it as complete.
    in.clear(in.rdstate() & ~std::ios::eofbit);
    if (read < total) {
        in.setstate(std::ios::failbit);
    }
    return in;
}
