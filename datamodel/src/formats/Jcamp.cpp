// JCAMP-DX 5.0 export of a data store and the reader of single-table files.
//
// Header: ##TITLE, ##JCAMP-DX=5.0, ##DATATYPE, ##ORIGIN, ##OWNER, ##DATE,
// ##TIME. Body: one XY table per property along the x dimension, one set per
// position of a second varying dimension; dimensions with a single value are
// written as ##$NAME=value under each table.

#include "datamodel/Jcamp.h"
#include "support/CText.h"
#include "support/TimeText.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <locale>
#include <stdexcept>

#include "ExportChecks.h"
#include "TextStreams.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"

using datamodel_detail::GetLineNoCR;
using datamodel_detail::ScopedStreamFormat;
using datamodel_detail::ScopedStreamLocale;
using datamodel_detail::TextReadStart;

namespace {

constexpr const char* kEol = "\r\n";

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// The C library's atof in the C locale: the longest number at the start
// (after white space and a sign); 0 when there is none.
double ParseDouble(const std::string& text) {
    return support::LeadingDouble(text);
}

// atoi in the C locale, held within the int range.
int ParseInt(const std::string& text) {
    return support::LeadingInteger<int>(text);
}

// A double as a float; values beyond the float range become infinities.
float NarrowToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -kMax) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

JCAMPDXWriter::JCAMPDXWriter(DataStore* s) : store(s) {
    if (store != nullptr) {
        propertyCount = store->GetPropertyCount();
    }
    InitTimeStamp();
}

std::time_t JCAMPDXWriter::ExportTime(const std::string& title, std::time_t fallback) const {
    std::time_t time = 0;
    if (store != nullptr && !store->lastModified.empty() &&
        ParseTimeString(store->lastModified, time)) {
        return time;
    }
    if (ParseTimeString(title, time)) {
        return time;
    }
    return fallback;
}

void JCAMPDXWriter::InitTimeStamp() {
    timeStamp = ExportTime(store != nullptr ? store->title : std::string(), std::time(nullptr));
}

void JCAMPDXWriter::Write(std::ostream& out) {
    if (store == nullptr) {
        return;
    }
    // Every slice the body reads must be there before the header is written.
    if (!datamodel_detail::HoldsWritableData(*store)) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    ScopedStreamLocale locale(out, std::locale::classic());
    ScopedStreamFormat format(out);
    WriteHeader(out, store->title, "SPECTRUM");
    WriteBody(out);
}

void JCAMPDXWriter::WriteHeader(std::ostream& out, const std::string& title,
                                const std::string& dataType) {
    const std::time_t time = ExportTime(title, timeStamp);
    out << "##TITLE=" << (title.empty() ? std::string("Export Data") : title) << kEol;
    out << "##JCAMP-DX=5.0"
        << "    $$ Qel-Data v. 4.2" << kEol;
    out << "##DATATYPE=" << dataType << kEol;
    out << "##ORIGIN=Orvane" << kEol;
    out << "##OWNER=" << GetOwnerName() << kEol;
    out << "##DATE=" << FormatTime("%y/%m/%d", time) << kEol;
    out << "##TIME=" << FormatTime("%H:%M:%S", time) << kEol;
    out.flush();
}

void JCAMPDXWriter::WriteBody(std::ostream& out) {
    const int n = store->GetDimensionCount();
    FixedTable fixed;
    std::vector<int> varying;
    if (n > 2) {
        for (int d = 0; d < n; ++d) {
            const Dimension& dimension = store->dimensions[d];
            if (dimension.GetCount() == 1) {
                fixed[FirstWord(dimension.GetName())] = dimension[0];
            } else {
                varying.push_back(d);
            }
        }
    } else if (n == 2) {
        varying = {0, 1};
    }
    if (varying.size() == 2) {
        int x = varying[0];
        int block = varying[1];
        if (store->dimensions[block].GetCount() > store->dimensions[x].GetCount()) {
            std::swap(x, block);
        }
        for (int j = 0; j < store->dimensions[block].GetCount(); ++j) {
            store->dimensions[block].SetPosition(j);
            for (int p = 0; p < propertyCount; ++p) {
                WriteBlock(out, x, p, block, j, &fixed);
            }
        }
    } else if (n == 1) {
        for (int p = 0; p < propertyCount; ++p) {
            WriteBlock(out, 0, p, -1, 0, nullptr);
        }
    }
    if (propertyCount > 1) {
        out << "##END=" << kEol;
    }
    out.flush();
}

void JCAMPDXWriter::WriteBlock(std::ostream& out, int x, int p, int blockDimension, int blockIndex,
                               const FixedTable* fixed) {
    const std::string property = FirstWord(store->properties[p]);
    if (propertyCount > 1) {
        std::string dataType = property + " over " + FirstWord(store->dimensions[x].GetName());
        if (blockDimension >= 0) {
            dataType += " at specific " + FirstWord(store->dimensions[blockDimension].GetName());
        }
        WriteBlockTitle(out, property, dataType);
        out << "##BLOCK_ID=" << p + 1 << kEol;
    }
    const float factor = ChooseYFactor(Slice(x, p));
    WriteDataHeader(out, x, p, factor);
    if (blockDimension >= 0) {
        const Dimension& block = store->dimensions[blockDimension];
        out << "##" << Upper(FirstWord(block.GetName())) << "=" << block[blockIndex] << kEol;
        if (fixed != nullptr) {
            for (const auto& [name, value] : *fixed) {
                out << "##$" << Upper(name) << "=" << value << kEol;
            }
        }
    }
    WriteXYData(out, x, p, factor);
    out << "##END=" << kEol;
}

void JCAMPDXWriter::WriteBlockTitle(std::ostream& out, const std::string& title,
                                    const std::string& dataType) {
    out << "##TITLE=" << title << kEol;
    out << "##DATATYPE=" << dataType << kEol;
    out.flush();
}

void JCAMPDXWriter::WriteDataHeader(std::ostream& out, int x, int p, float yFactor) {
    store->UpdateDataRange();
    out << "##DATACLASS=XYDATA" << kEol;
    out << "##XUNITS=" << DimensionUnits(x) << kEol;
    out << "##YUNITS=" << PropertyUnits(p) << kEol;
    out << "##XLABEL=" << kEol;
    out << "##XFACTOR=1.00000" << kEol;
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.setf(std::ios::showpoint);
    out.precision(6);
    out << "##YFACTOR=" << yFactor << kEol;
    out << "##FIRSTX=" << FirstX(x) << kEol;
    out << "##LASTX=" << LastX(x) << kEol;
    out << "##MAXY=" << MaxY(x, p) << kEol;
    out << "##MINY=" << MinY(x, p) << kEol;
    out << "##NPOINTS=" << store->dimensions[x].GetCount() << kEol;
    out << "##FIRSTY=" << FirstY(x, p) << kEol;
}

void JCAMPDXWriter::WriteXYData(std::ostream& out, int x, int p, float yFactor) {
    out << "##XYDATA=(X++(Y..Y))" << kEol;
    const Dimension& dimension = store->dimensions[x];
    const std::vector<float> slice = Slice(x, p);
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(4);
    for (int i = 0; i < dimension.GetCount(); ++i) {
        out << dimension[i] << " " << ScaledY(slice[static_cast<size_t>(i)], yFactor) << kEol;
    }
    out.unsetf(std::ios::floatfield);
    out.unsetf(std::ios::showpoint);
    out.precision(6);
}

std::vector<float> JCAMPDXWriter::Slice(int dimension, int property) const {
    return store->GetDataSlice(dimension, property).ToVector();
}

float JCAMPDXWriter::FirstX(int dimension) const {
    return store->dimensions[dimension][0];
}

float JCAMPDXWriter::LastX(int dimension) const {
    const Dimension& d = store->dimensions[dimension];
    return d[d.GetCount() - 1];
}

float JCAMPDXWriter::MaxY(int dimension, int property) const {
    const std::vector<float> slice = Slice(dimension, property);
    return slice.empty() ? 0.0f : *std::max_element(slice.begin(), slice.end());
}

float JCAMPDXWriter::MinY(int dimension, int property) const {
    const std::vector<float> slice = Slice(dimension, property);
    return slice.empty() ? 0.0f : *std::min_element(slice.begin(), slice.end());
}

float JCAMPDXWriter::FirstY(int dimension, int property) const {
    const std::vector<float> slice = Slice(dimension, property);
    return slice.empty() ? 0.0f : slice.front();
}

std::string JCAMPDXWriter::DimensionUnits(int dimension) const {
    return JcampUnits(store->dimensions[dimension].GetName());
}

std::string JCAMPDXWriter::PropertyUnits(int property) const {
    return JcampUnits(store->properties[property]);
}

std::ostream& DataStore::WriteJCAMPDX(std::ostream& out) {
    JCAMPDXWriter writer(this);
    writer.Write(out);
    out.flush();
    return out;
}

std::istream& DataStore::ReadJCAMPDXInPlace(std::istream& in) {
    std::string line;
    const TextReadStart start(attributes, in, line);
    const bool titleLine = in && StartsWith(line, "##TITLE");
    GetLineNoCR(in, line);
    if (!titleLine || !in || !StartsWith(line, "##JCAMP-DX")) {
        in.setstate(std::ios::failbit);
        return in;
    }

    std::string xLabel;
    std::string yLabel;
    std::string xUnits;
    std::string yUnits;
    bool haveXUnits = false;
    bool haveYUnits = false;
    double xFactor = 1;
    double yFactor = 1;
    int pointCount = 0;
    while (GetLineNoCR(in, line)) {
        if (StartsWith(line, "##XYDATA")) {
            break;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string value = line.substr(eq + 1);
        value.erase(0, value.find_first_not_of(' ') == std::string::npos
                           ? value.size()
                           : value.find_first_not_of(' '));
        const std::string key8 = line.substr(0, 8);
        const std::string key9 = line.substr(0, 9);
        if (key8 == "##XLABEL") {
            xLabel = value;
        } else if (key8 == "##YLABEL") {
            yLabel = value;
        } else if (key8 == "##XUNITS") {
            xUnits = value;
            haveXUnits = true;
        } else if (key8 == "##YUNITS") {
            yUnits = value;
            haveYUnits = true;
        } else if (key9 == "##XFACTOR") {
            xFactor = ParseDouble(value);
        } else if (key9 == "##YFACTOR") {
            yFactor = ParseDouble(value);
        } else if (key9 == "##NPOINTS") {
            pointCount = ParseInt(value);
        }
    }
    if (!in) {
        return in; // no table
    }
    // A table of no point, or of more pairs than the rest of the input can
    // hold (two numbers and their separators each), is refused before
    // anything is allocated.
    if (pointCount < 1 || !datamodel_detail::TextCountFits(in, pointCount, 4)) {
        in.setstate(std::ios::failbit);
        ThrowCorruptFile();
    }
    std::vector<float> xs(static_cast<size_t>(pointCount));
    std::vector<float> ys(static_cast<size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i) {
        float x = 0;
        float y = 0;
        if (!(in >> x >> y)) {
            ThrowCorruptFile(); // fewer pairs than announced
        }
        xs[static_cast<size_t>(i)] = NarrowToFloat(x * xFactor);
        ys[static_cast<size_t>(i)] = NarrowToFloat(y * yFactor);
    }

    dimensions.Resize(1);
    properties.Resize(1);
    if (haveXUnits) {
        dimensions[0].SetName(xUnits);
    }
    if (haveYUnits) {
        properties[0] = yUnits;
    }
    if (!xLabel.empty()) {
        dimensions[0].SetName(xLabel);
    }
    if (!yLabel.empty()) {
        properties[0] = yLabel;
    }
    dimensions[0].Set(dimensions[0].GetName(), pointCount);
    for (int i = 0; i < pointCount; ++i) {
        dimensions[0][i] = xs[static_cast<size_t>(i)];
    }
    datamodel_detail::FillTrace(*this, ys);
    return in;
}
