// JCAMP-DX 5.0 export of a data store and the reader of single-table files.
//
// Header: ##TITLE, ##JCAMP-DX=5.0, ##DATATYPE, ##ORIGIN, ##OWNER, ##DATE,
// ##TIME. Body: one XY table per property along the x dimension, one set per
// position of a second varying dimension; dimensions with a single value are
// written as ##$NAME=value under each table. More than one table makes a
// compound file: the header is a link block (##DATATYPE=LINK, ##BLOCKS=n)
// that holds the n blocks, each opened by ##TITLE and ##JCAMP-DX and closed
// by ##END=, and that is closed by one ##END= more.

#include "datamodel/Jcamp.h"
#include "support/CText.h"
#include "support/Format.h"
#include "support/TimeText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "ExportChecks.h"
#include "TextStreams.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "datamodel/History.h"
#include "datamodel/Vocabulary.h"
#include "support/MessageBox.h"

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

// Whether a value read as a double keeps its size as a data value (a
// float): neither beyond the float range nor, when it is not 0, so small
// that it becomes 0 or loses precision as a denormal.
bool KeepsItsSize(double value, float narrowed) {
    if (std::isinf(narrowed)) {
        return false;
    }
    const int kind = std::fpclassify(narrowed);
    return value == 0 || std::isnan(value) || (kind != FP_ZERO && kind != FP_SUBNORMAL);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// JCAMP-DX's missing value.
constexpr const char* kMissingValue = "?";

// A header value: the number in the stream's format, or "?" when it is not
// finite.
struct NumberOrMissing {
    float value;
};

std::ostream& operator<<(std::ostream& out, NumberOrMissing number) {
    if (std::isfinite(number.value)) {
        return out << number.value;
    }
    return out << kMissingValue;
}

constexpr const char* kJcampVersion = "5.0";

// A text for one header line: line breaks become blanks.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The name of the exported data: the store's title, else its file's name
// without folder and extension, else "Export Data".
std::string DataName(const DataStore& store) {
    if (!store.title.empty()) {
        return store.title;
    }
    std::string name = store.GetFilePath();
    name.erase(0, name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name.empty() ? std::string("Export Data") : name;
}

// The program the header names: the one this process records its steps as
// in a history (the viewer names itself at start-up), with its version;
// without one, "Qel-Data" alone.
std::string ExportingProgram() {
    HistoryEntry stamp;
    stamp.SetAction(std::string());
    if (!stamp.NamesProgram()) {
        return kUnnamedHistoryProgram;
    }
    return stamp.GetProgramName() + " v. " + stamp.GetProgramVersion();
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
    // A table's x and a block's position are numbers in the file; JCAMP-DX
    // has no form for a dimension value that is not finite.
    const Arrangement arrangement = Arrange();
    if (arrangement.tables) {
        std::vector<int> written = {arrangement.x};
        if (arrangement.block >= 0) {
            written.push_back(arrangement.block);
        }
        for (const int d : written) {
            const Dimension& dimension = store->dimensions[d];
            for (int i = 0; i < dimension.GetCount(); ++i) {
                // An added trace is written by its label, not its value.
                if (d == arrangement.block && store->AddedTraceLabel(d, i)) {
                    continue;
                }
                if (!std::isfinite(dimension[i])) {
                    throw std::runtime_error(support::Format(
                        kJcampNonFiniteXFormat, FirstWord(dimension.GetName()).c_str(), i + 1));
                }
            }
        }
        for (const auto& [name, value] : arrangement.fixed) {
            if (!std::isfinite(value)) {
                throw std::runtime_error(support::Format(kJcampNonFiniteXFormat, name.c_str(), 1));
            }
        }
    }
    tableCount = 0;
    if (arrangement.tables) {
        const int sets = arrangement.block >= 0 ? store->dimensions[arrangement.block].GetCount() : 1;
        tableCount = sets * propertyCount;
    }
    ScopedStreamLocale locale(out, std::locale::classic());
    ScopedStreamFormat format(out);
    WriteHeader(out, DataName(*store), tableCount > 1 ? "LINK" : "SPECTRUM");
    WriteBody(out);
}

void JCAMPDXWriter::WriteHeader(std::ostream& out, const std::string& title,
                                const std::string& dataType) {
    const std::time_t time = ExportTime(title, timeStamp);
    out << "##TITLE=" << OneLine(title.empty() ? std::string("Export Data") : title) << kEol;
    out << "##JCAMP-DX=" << kJcampVersion << "    $$ " << ExportingProgram() << kEol;
    out << "##DATATYPE=" << dataType << kEol;
    if (tableCount > 1) {
        out << "##BLOCKS=" << tableCount << kEol;
    }
    out << "##ORIGIN=Orvane" << kEol;
    out << "##OWNER=" << GetOwnerName() << kEol;
    out << "##DATE=" << FormatTime("%y/%m/%d", time) << kEol;
    out << "##TIME=" << FormatTime("%H:%M:%S", time) << kEol;
    out.flush();
}

JCAMPDXWriter::Arrangement JCAMPDXWriter::Arrange() const {
    Arrangement arrangement;
    const int n = store->GetDimensionCount();
    std::vector<int> varying;
    if (n > 2) {
        for (int d = 0; d < n; ++d) {
            const Dimension& dimension = store->dimensions[d];
            if (dimension.GetCount() == 1) {
                arrangement.fixed[FirstWord(dimension.GetName())] = dimension[0];
            } else {
                varying.push_back(d);
            }
        }
    } else if (n == 2) {
        varying = {0, 1};
    }
    if (varying.size() == 2) {
        arrangement.tables = true;
        arrangement.x = varying[0];
        arrangement.block = varying[1];
        if (store->dimensions[arrangement.block].GetCount() >
            store->dimensions[arrangement.x].GetCount()) {
            std::swap(arrangement.x, arrangement.block);
        }
    } else if (n == 1) {
        arrangement.tables = true;
    }
    return arrangement;
}

void JCAMPDXWriter::WriteBody(std::ostream& out) {
    const Arrangement arrangement = Arrange();
    blockId = 0;
    if (arrangement.tables && arrangement.block >= 0) {
        Dimension& block = store->dimensions[arrangement.block];
        for (int j = 0; j < block.GetCount(); ++j) {
            block.SetPosition(j);
            for (int p = 0; p < propertyCount; ++p) {
                WriteBlock(out, arrangement.x, p, arrangement.block, j, &arrangement.fixed);
            }
        }
    } else if (arrangement.tables) {
        for (int p = 0; p < propertyCount; ++p) {
            WriteBlock(out, 0, p, -1, 0, nullptr);
        }
    }
    // The link block holds every block.
    if (tableCount > 1) {
        out << "##END=" << kEol;
    }
    out.flush();
}

void JCAMPDXWriter::WriteBlock(std::ostream& out, int x, int p, int blockDimension, int blockIndex,
                               const FixedTable* fixed) {
    const std::string property = FirstWord(store->properties[p]);
    if (tableCount > 1) {
        std::string dataType = property + " over " + FirstWord(store->dimensions[x].GetName());
        // The block's title says which table it holds: the property, and the
        // trace's position or label.
        std::string title = property;
        if (blockDimension >= 0) {
            const Dimension& block = store->dimensions[blockDimension];
            const std::string name = FirstWord(block.GetName());
            dataType += " at specific " + name;
            if (const std::optional<std::string> label = store->AddedTraceLabel(blockDimension, blockIndex)) {
                title += " " + *label;
            } else if (!name.empty()) {
                std::ostringstream position;
                position.imbue(std::locale::classic());
                position << block[blockIndex];
                title += " at " + name + " " + position.str();
            }
        }
        WriteBlockTitle(out, OneLine(title), dataType);
        out << "##BLOCK_ID=" << ++blockId << kEol;
    }
    const float factor = ChooseYFactor(Slice(x, p));
    WriteDataHeader(out, x, p, factor);
    if (blockDimension >= 0) {
        const Dimension& block = store->dimensions[blockDimension];
        // A trace the viewer added (a fit, a residual ...) has no position on
        // the block dimension: it is named by its label instead.
        if (const std::optional<std::string> label = store->AddedTraceLabel(blockDimension, blockIndex)) {
            out << "##" << kJcampTraceLabel << "=" << *label << kEol;
        } else if (const std::string name = Upper(FirstWord(block.GetName())); !name.empty()) {
            out << "##" << name << "=" << block[blockIndex] << kEol;
        }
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
    out << "##JCAMP-DX=" << kJcampVersion << kEol;
    out << "##DATATYPE=" << dataType << kEol;
    out.flush();
}

void JCAMPDXWriter::WriteDataHeader(std::ostream& out, int x, int p, float yFactor) {
    store->UpdateDataRange();
    out << "##DATACLASS=XYDATA" << kEol;
    out << "##XUNITS=" << DimensionUnits(x) << kEol;
    out << "##YUNITS=" << PropertyUnits(p) << kEol;
    // The dimension's name without its option tokens; the property's text
    // whole, its unit token with it.
    out << "##XLABEL=" << OneLine(FirstWord(store->dimensions[x].GetName())) << kEol;
    out << "##YLABEL=" << OneLine(store->properties[p]) << kEol;
    out << "##XFACTOR=1.00000" << kEol;
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.setf(std::ios::showpoint);
    out.precision(6);
    out << "##YFACTOR=" << yFactor << kEol;
    out << "##FIRSTX=" << FirstX(x) << kEol;
    out << "##LASTX=" << LastX(x) << kEol;
    out << "##MAXY=" << NumberOrMissing(MaxY(x, p)) << kEol;
    out << "##MINY=" << NumberOrMissing(MinY(x, p)) << kEol;
    out << "##NPOINTS=" << store->dimensions[x].GetCount() << kEol;
    out << "##FIRSTY=" << NumberOrMissing(FirstY(x, p)) << kEol;
}

void JCAMPDXWriter::WriteXYData(std::ostream& out, int x, int p, float yFactor) {
    out << "##XYDATA=(X++(Y..Y))" << kEol;
    const Dimension& dimension = store->dimensions[x];
    const std::vector<float> slice = Slice(x, p);
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(4);
    for (int i = 0; i < dimension.GetCount(); ++i) {
        const float y = slice[static_cast<size_t>(i)];
        out << dimension[i] << " ";
        if (std::isfinite(y)) {
            out << ScaledY(y, yFactor);
        } else {
            out << kMissingValue;
        }
        out << kEol;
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
    float high = std::numeric_limits<float>::quiet_NaN();
    for (const float v : Slice(dimension, property)) {
        if (std::isfinite(v) && !(v <= high)) {
            high = v;
        }
    }
    return high;
}

float JCAMPDXWriter::MinY(int dimension, int property) const {
    float low = std::numeric_limits<float>::quiet_NaN();
    for (const float v : Slice(dimension, property)) {
        if (std::isfinite(v) && !(v >= low)) {
            low = v;
        }
    }
    return low;
}

float JCAMPDXWriter::FirstY(int dimension, int property) const {
    const std::vector<float> slice = Slice(dimension, property);
    return slice.empty() ? 0.0f : slice.front();
}

std::string JCAMPDXWriter::DimensionUnits(int dimension) const {
    return JcampUnits(store->dimensions[dimension].GetName());
}

std::string JCAMPDXWriter::PropertyUnits(int property) const {
    return JcampPropertyUnits(store->properties[property]);
}

std::ostream& DataStore::WriteJCAMPDX(std::ostream& out) {
    JCAMPDXWriter writer(this);
    writer.Write(out);
    out.flush();
    return out;
}

// ---- Reading ----------------------------------------------------------------

namespace {

// A label as JCAMP-DX compares it: the text between "##" and "=" in
// capitals, without blanks, dashes, slashes and underscores. Empty for a line
// that is no labelled record.
std::string NormalisedLabel(const std::string& line) {
    if (!StartsWith(line, "##")) {
        return {};
    }
    const size_t eq = line.find('=');
    std::string label;
    for (size_t i = 2; i < line.size() && i < eq; ++i) {
        const char c = line[i];
        if (c != ' ' && c != '\t' && c != '-' && c != '/' && c != '_') {
            label += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return label;
}

// The label as the file writes it, for messages.
std::string WrittenLabel(const std::string& line) {
    const size_t eq = line.find('=');
    std::string label = line.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) {
        label.pop_back();
    }
    return label;
}

// Labels that open a table of data (normalised).
bool IsTableLabel(const std::string& label) {
    static const char* const kTables[] = {"XYDATA",    "XYPOINTS", "PEAKTABLE", "PEAKASSIGNMENTS",
                                          "DATATABLE", "NTUPLES",  "RADATA"};
    return std::any_of(std::begin(kTables), std::end(kTables),
                       [&label](const char* table) { return label == table; });
}

// The characters of the compressed forms: SQZ (@, A-I, a-i), DIF (%, J-R,
// j-r) and DUP (S-Z, s). An E or e inside a number is its exponent.
bool IsCompressedCharacter(char c) {
    return c == '@' || c == '%' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 's');
}

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

// A number in the plain decimal form at text[pos]: an optional sign, digits
// with an optional point, an optional exponent; pos moves behind it. False
// when there is none or it lies beyond the range of a double.
bool ReadPlainNumber(std::string_view text, size_t& pos, double& value) {
    size_t start = pos;
    const bool negative = text[start] == '-';
    if (text[start] == '+' || text[start] == '-') {
        ++start;
    }
    if (start >= text.size() ||
        !(std::isdigit(static_cast<unsigned char>(text[start])) || text[start] == '.')) {
        return false;
    }
    const char* first = text.data() + start;
    const auto [end, error] =
        std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end == first) {
        return false;
    }
    value = negative ? -value : value;
    pos = static_cast<size_t>(end - text.data());
    return true;
}

// The numbers of one table line in order, "?" giving NaN. Values may be
// parted by blanks, tabs, commas or by the sign of the next value; "$$"
// opens a comment. Throws kJcampCompressedText at a character of the
// compressed forms; false for anything else that is no number.
bool SplitTableLine(const std::string& line, std::vector<double>& numbers) {
    numbers.clear();
    const std::string_view text(line.data(), std::min(line.find("$$"), line.size()));
    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (IsSeparator(c)) {
            ++pos;
        } else if (c == '?') {
            numbers.push_back(std::numeric_limits<double>::quiet_NaN());
            ++pos;
        } else if (double value = 0; ReadPlainNumber(text, pos, value)) {
            numbers.push_back(value);
            // A number ends at a separator, at the sign of the next one, or
            // at the end; "1.2.3" is none.
            if (pos < text.size() && !IsSeparator(text[pos]) && text[pos] != '+' &&
                text[pos] != '-' && text[pos] != '?' && !IsCompressedCharacter(text[pos])) {
                return false;
            }
        } else if (IsCompressedCharacter(c)) {
            throw std::runtime_error(kJcampCompressedText);
        } else {
            return false;
        }
    }
    return true;
}

std::string ShortLine(const std::string& line) {
    constexpr size_t kShown = 80;
    return line.size() <= kShown ? line : line.substr(0, kShown) + "...";
}

// The value of a labelled record: the text after its '=', without a "$$"
// comment and the blanks and tabs around it.
std::string RecordValue(const std::string& line, size_t eq) {
    std::string value = line.substr(eq + 1);
    value.erase(std::min(value.find("$$"), value.size()));
    const size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

// The whole text as one finite number in the C locale ("0,5", "1e400", "abc"
// or nothing are none).
bool WholeFiniteNumber(const std::string& text, double& number) {
    size_t pos = 0;
    return !text.empty() && ReadPlainNumber(text, pos, number) && pos == text.size() &&
           std::isfinite(number);
}

// The whole text as a decimal integer with an optional sign.
bool WholeInteger(const std::string& text, int64_t& number) {
    const size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // One sign at most: "--4" is no number.
    if (digits >= text.size() || !std::isdigit(static_cast<unsigned char>(text[digits]))) {
        return false;
    }
    const char* first = text.data() + digits;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last) {
        return false;
    }
    number = text[0] == '-' ? -number : number;
    return true;
}

std::runtime_error HeaderNumberError(int lineNumber, const std::string& line, const char* kind,
                                     const std::string& value) {
    return std::runtime_error(support::Format(kJcampHeaderNumberFormat, lineNumber,
                                              WrittenLabel(line).c_str(), kind,
                                              ShortLine(value).c_str()));
}

// One line of the table: its line number in the file, its X as written and
// how many Y values it holds.
struct TableLine {
    int number = 0;
    double x = 0;
    int64_t values = 0;
};

} // namespace

namespace {

// One XY table of a JCAMP-DX file and what its block says of it.
struct JcampTable {
    std::vector<double> xs;
    std::vector<float> values;
    std::string xLabel;
    std::string yLabel;
    std::string xUnits;
    std::string yUnits;
    bool haveXUnits = false;
    bool haveYUnits = false;
    // The block's position on the dimension its blocks run along, as the
    // export writes it after the data header ("##TIME=12.5").
    std::string positionLabel;
    double position = 0;
    // A trace the viewer added, named by its label (##$TRACE=).
    std::optional<std::string> traceLabel;
    // The block's own ##TITLE and ##DATATYPE, where it has them.
    std::string blockTitle;
    std::string dataType;
    // A compound file's ##BLOCKS (in the link block, before the first
    // table); 0 for a file without.
    int64_t linkBlocks = 0;
};

// Reads a file's whole state in place, keeping the history the store held:
// a file read records no step of its own.
void InitialiseKeepingHistory(DataStore& store) {
    const HistoryList held = store.history;
    store.InitialiseStorage();
    store.history = held;
}

// The name of a table's x dimension: its x label; else, where the block's
// data type names the table as this program's earlier exports did
// ("HV over Time at specific Wavelength"), the dimension named there; else
// the x unit.
std::string XNameOf(const JcampTable& t) {
    if (!t.xLabel.empty()) {
        return t.xLabel;
    }
    const std::string over = t.blockTitle + " over ";
    if (!t.blockTitle.empty() && t.dataType.rfind(over, 0) == 0) {
        const std::string name = FirstWord(t.dataType.substr(over.size()));
        if (!name.empty()) {
            return name;
        }
    }
    return t.xUnits;
}

// The property a table holds: its y label; else the block's title (an
// earlier export titled each property's block by it, all with the same y
// unit); else its y unit.
std::string PropertyOf(const JcampTable& t) {
    if (!t.yLabel.empty()) {
        return t.yLabel;
    }
    return t.blockTitle.empty() ? t.yUnits : t.blockTitle;
}

// Labels of a block's data header (normalised).
bool IsDataHeaderLabel(const std::string& label) {
    static const char* const kLabels[] = {"XUNITS", "YUNITS",  "XLABEL", "YLABEL", "XFACTOR",
                                          "YFACTOR", "FIRSTX", "LASTX",  "DELTAX", "MAXX",
                                          "MINX",   "MAXY",    "MINY",   "NPOINTS", "FIRSTY",
                                          "RESOLUTION", "BLOCKID", "END"};
    return std::any_of(std::begin(kLabels), std::end(kLabels),
                       [&label](const char* known) { return label == known; });
}

// What follows the first table's block (itself closed by its "##END="):
// the blocks after it, each begun by its "##TITLE=" and closed by an
// "##END=", and where anything follows, the block that holds them all,
// closed by one "##END=" more. A whole file ends with an "##END=".
struct JcampEnds {
    bool counting = false; // from the end of the first table's block
    int begun = 0;
    int closed = 0;
    bool lastIsEnd = false;
    // Every block title after the file's first line, and every "##END=":
    // a compound file holds as many blocks as its link block counts, and
    // one "##END=" more closes the link block.
    int titles = 0;
    int endsSeen = 0;

    void See(const std::string& line) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, 2, "$$") == 0) {
            return; // a blank line or a comment
        }
        const std::string label = NormalisedLabel(line);
        const bool labelled = line.find('=') != std::string::npos;
        lastIsEnd = labelled && label == "END";
        titles += labelled && label == "TITLE" ? 1 : 0;
        endsSeen += lastIsEnd ? 1 : 0;
        if (counting) {
            begun += labelled && label == "TITLE" ? 1 : 0;
            closed += lastIsEnd ? 1 : 0;
        }
    }
    bool Whole() const { return lastIsEnd && (begun + closed == 0 || closed >= begun + 1); }
    bool CompoundWhole() const { return lastIsEnd && endsSeen == titles + 1; }
};

// Reads the next block of the input up to the end of its table and on to
// the block's "##END="; false when the input ends before another table.
// Every line read is shown to ends. Throws the texts of Jcamp.h for a table
// it cannot read exactly, kJcampNoEndText for one whose block is not closed.
bool ReadJcampTable(std::istream& in, int& lineNumber, JcampTable& out, JcampEnds& ends) {
    std::string line;

    bool dataHeader = false;
    std::string xLabel;
    std::string yLabel;
    std::string xUnits;
    std::string yUnits;
    bool haveXUnits = false;
    bool haveYUnits = false;
    double xFactor = 1;
    double yFactor = 1;
    int64_t pointCount = 0;
    double firstX = 0;
    double lastX = 0;
    double deltaX = 0;
    bool haveFirstX = false;
    bool haveLastX = false;
    bool haveDeltaX = false;
    bool table = false;
    while (GetLineNoCR(in, line)) {
        ++lineNumber;
        ends.See(line);
        const std::string label = NormalisedLabel(line);
        const size_t eq = line.find('=');
        if (label == "XYDATA") {
            // The form, blanks and a comment left out: (X++(Y..Y)) or none.
            const std::string written = eq == std::string::npos
                                            ? std::string()
                                            : line.substr(eq + 1, line.find("$$", eq) - eq - 1);
            std::string form;
            for (const char c : written) {
                if (c != ' ' && c != '\t') {
                    form += c;
                }
            }
            if (!form.empty() && form != "(X++(Y..Y))") {
                throw std::runtime_error(support::Format(kJcampTableFormFormat, form.c_str()));
            }
            table = true;
            break;
        }
        if (IsTableLabel(label)) {
            throw std::runtime_error(
                support::Format(kJcampOtherTableFormat, WrittenLabel(line).c_str()));
        }
        if (eq == std::string::npos) {
            continue;
        }
        if (label == "DATACLASS") {
            dataHeader = true;
        } else if (label == "TITLE") {
            out.blockTitle = RecordValue(line, eq);
        } else if (label == "DATATYPE") {
            out.dataType = RecordValue(line, eq);
        } else if (label == "BLOCKS") {
            const std::string text = RecordValue(line, eq);
            if (!WholeInteger(text, out.linkBlocks) || out.linkBlocks < 1 || out.linkBlocks > INT32_MAX) {
                throw HeaderNumberError(lineNumber, line, "a whole number of 1 or more", text);
            }
        } else if (label == "$TRACE") {
            out.traceLabel = line.substr(eq + 1);
        } else if (dataHeader && !label.empty() && label[0] != '$' && !IsDataHeaderLabel(label)) {
            // The block's position on a dimension of its own ("##TIME=12.5").
            double number = 0;
            if (WholeFiniteNumber(RecordValue(line, eq), number)) {
                out.positionLabel = WrittenLabel(line);
                out.position = number;
            }
        }
        std::string value = line.substr(eq + 1);
        value.erase(0, value.find_first_not_of(' ') == std::string::npos
                           ? value.size()
                           : value.find_first_not_of(' '));
        if (label == "XLABEL") {
            xLabel = value;
        } else if (label == "YLABEL") {
            yLabel = value;
        } else if (label == "XUNITS") {
            xUnits = value;
            haveXUnits = true;
        } else if (label == "YUNITS") {
            yUnits = value;
            haveYUnits = true;
        } else if (label == "XFACTOR" || label == "YFACTOR") {
            // A factor that cannot be read whole would scale every value
            // to nothing or to infinity.
            const std::string text = RecordValue(line, eq);
            double& factor = label == "XFACTOR" ? xFactor : yFactor;
            if (!WholeFiniteNumber(text, factor) || factor == 0) {
                throw HeaderNumberError(lineNumber, line, "a finite number other than 0", text);
            }
        } else if (label == "NPOINTS") {
            // The count must be one a table can hold.
            const std::string text = RecordValue(line, eq);
            if (!WholeInteger(text, pointCount) || pointCount < 1 ||
                pointCount > datamodel_detail::kMaxValuesInBlock) {
                const std::string kind =
                    support::Format("a whole number from 1 to %lld",
                                    static_cast<long long>(datamodel_detail::kMaxValuesInBlock));
                throw HeaderNumberError(lineNumber, line, kind.c_str(), text);
            }
        } else if (label == "FIRSTX" || label == "LASTX" || label == "DELTAX") {
            const std::string text = RecordValue(line, eq);
            double& number = label == "FIRSTX" ? firstX : label == "LASTX" ? lastX : deltaX;
            if (!WholeFiniteNumber(text, number)) {
                throw HeaderNumberError(lineNumber, line, "a finite number", text);
            }
            (label == "FIRSTX" ? haveFirstX : label == "LASTX" ? haveLastX : haveDeltaX) = true;
        }
    }
    if (!table) {
        return false; // no (further) table
    }
    if (pointCount < 1) {
        in.setstate(std::ios::failbit);
        ThrowCorruptFile(); // no ##NPOINTS
    }

    // The table runs to the next labelled record. Values are kept only up to
    // the announced count; beyond it they are only counted, for the message.
    std::vector<TableLine> lines;
    std::vector<double> ys;
    // Room for the announced count, as far as a file of common size needs.
    constexpr int64_t kReserved = 1 << 16;
    ys.reserve(static_cast<size_t>(std::min(pointCount, kReserved)));
    lines.reserve(static_cast<size_t>(std::min(pointCount, kReserved)));
    std::vector<double> numbers;
    int64_t valueCount = 0;
    std::string next;
    while (GetLineNoCR(in, line)) {
        ++lineNumber;
        ends.See(line);
        if (StartsWith(line, "##")) {
            next = line;
            break;
        }
        if (!SplitTableLine(line, numbers)) {
            throw std::runtime_error(
                support::Format(kJcampUnreadableLineFormat, lineNumber, ShortLine(line).c_str()));
        }
        if (numbers.empty()) {
            continue; // a blank line or a comment
        }
        // An X, a number, then at least one Y.
        if (numbers.size() < 2 || std::isnan(numbers[0])) {
            throw std::runtime_error(
                support::Format(kJcampUnreadableLineFormat, lineNumber, ShortLine(line).c_str()));
        }
        const int64_t count = static_cast<int64_t>(numbers.size()) - 1;
        if (valueCount + count <= pointCount) {
            lines.push_back({lineNumber, numbers[0], count});
            ys.insert(ys.end(), numbers.begin() + 1, numbers.end());
        }
        valueCount += count;
    }
    // Nothing else of the block may be a table: the rest of it, up to its
    // "##END=", is looked through.
    bool ended = false;
    bool more = !next.empty();
    while (more) {
        const std::string label = NormalisedLabel(next);
        if (IsTableLabel(label)) {
            throw std::runtime_error(kJcampSeveralTablesText);
        }
        if (label == "END" && next.find('=') != std::string::npos) {
            ended = true;
            break;
        }
        more = static_cast<bool>(GetLineNoCR(in, next));
        if (more) {
            ++lineNumber;
            ends.See(next);
        }
    }
    if (valueCount != pointCount) {
        throw std::runtime_error(support::Format(
            kJcampCountFormat, static_cast<long long>(valueCount), static_cast<int>(pointCount)));
    }
    // The table's count may come out right in a file cut inside its last
    // number ("44.1036" cut to "4.41036"): only the block's end proves the
    // table whole.
    if (!ended) {
        throw std::runtime_error(kJcampNoEndText);
    }

    // Where every line holds one value, its X is the point's x. Otherwise the
    // header's step places the points, and each line's X must agree.
    std::vector<double> xs;
    xs.reserve(static_cast<size_t>(pointCount));
    const bool severalPerLine =
        std::any_of(lines.begin(), lines.end(), [](const TableLine& l) { return l.values > 1; });
    if (!severalPerLine) {
        for (const TableLine& l : lines) {
            xs.push_back(l.x * xFactor);
        }
    } else {
        const double first = haveFirstX ? firstX : lines.front().x * xFactor;
        double step = 0;
        if (haveLastX && pointCount > 1) {
            step = (lastX - first) / (pointCount - 1);
        } else if (haveDeltaX) {
            step = deltaX;
        } else {
            throw std::runtime_error(kJcampNoStepText);
        }
        int64_t k = 0;
        for (const TableLine& l : lines) {
            const double expected = first + static_cast<double>(k) * step;
            const double written = l.x * xFactor;
            if (!(std::fabs(written - expected) <= 0.5 * std::fabs(step))) {
                throw std::runtime_error(support::Format(kJcampXCheckFormat, l.number, written,
                                                         static_cast<int>(k + 1), expected));
            }
            for (int64_t j = 0; j < l.values; ++j, ++k) {
                xs.push_back(first + static_cast<double>(k) * step);
            }
        }
    }
    std::vector<float> values(ys.size());
    std::transform(ys.begin(), ys.end(), values.begin(),
                   [yFactor](double y) { return NarrowToFloat(y * yFactor); });
    // A value its factor carries beyond the range of a float, or so close to
    // 0 that it would read as 0, is no value (a missing value "?" stays
    // missing, a 0 stays 0).
    size_t k = 0;
    for (const TableLine& l : lines) {
        for (int64_t j = 0; j < l.values; ++j, ++k) {
            if (!KeepsItsSize(xs[k], NarrowToFloat(xs[k])) ||
                !KeepsItsSize(ys[k] * yFactor, values[k])) {
                throw std::runtime_error(support::Format(kJcampScaledRangeFormat, l.number));
            }
        }
    }

    out.xs = std::move(xs);
    out.values = std::move(values);
    out.xLabel = xLabel;
    out.yLabel = yLabel;
    out.xUnits = xUnits;
    out.yUnits = yUnits;
    out.haveXUnits = haveXUnits;
    out.haveYUnits = haveYUnits;
    return true;
}

// The dimension a written block label names: a dimension keyword in the
// capitals the export writes it in is given back in its own spelling.
std::string BlockDimensionName(const std::string& written) {
    static const char* const kKeywords[] = {
        vocabulary::kWavelength, vocabulary::kTime,          vocabulary::kTemperature,
        vocabulary::kRepeat,     vocabulary::kCell,          vocabulary::kConcentration,
        vocabulary::kVolume,     vocabulary::kChannel,
    };
    for (const char* keyword : kKeywords) {
        if (Upper(keyword) == written) {
            return keyword;
        }
    }
    // The traces appended to one trace in the viewer.
    if (Upper(kTraceDimensionKeyword) == written) {
        return kTraceDimensionKeyword;
    }
    return written;
}

// The record of a trace the viewer added, from its label: an operation's
// name, ":" and its number give back the kind and number it had; any other
// label (another file's trace) is kept as it stands.
TraceRecord AddedTraceRecord(const std::string& label, float value) {
    TraceRecord record;
    record.value = value;
    record.label = label;
    record.chosen = true;
    const size_t colon = label.rfind(':');
    int64_t number = 0;
    if (colon != std::string::npos && WholeInteger(label.substr(colon + 1), number) && number >= 0 &&
        number <= INT32_MAX && label[colon + 1] != '+') {
        const std::string name = label.substr(0, colon);
        for (int kind = 1; kind < kTraceKindCount; ++kind) {
            if (name == DataSetOperationNames[kind]) {
                record.kind = kind;
                record.number = static_cast<int32_t>(number);
                break;
            }
        }
    }
    return record;
}

// Several tables as the traces of one store, as the export writes a data
// set's traces: every table over the same x values; the properties in the
// order of the first blocks (told apart by their y label or unit), each in
// every position's set of blocks; the measured traces (blocks with a
// position, or, beside added traces, of no position where their dimension
// had no name) first, then the added ones (blocks with a label). The added
// traces follow the measured ones on the trace dimension, as the viewer
// places them, and the view selection names them. False, with the store
// unchanged, for tables of any other shape.
bool FillJcampTraces(DataStore& store, const std::vector<JcampTable>& tables) {
    const JcampTable& first = tables.front();
    const auto propertyOf = PropertyOf;
    std::vector<std::string> properties;
    for (const JcampTable& t : tables) {
        if (std::find(properties.begin(), properties.end(), propertyOf(t)) != properties.end()) {
            break;
        }
        properties.push_back(propertyOf(t));
    }
    const size_t p = properties.size();
    if (tables.size() % p != 0) {
        return false;
    }
    const size_t traces = tables.size() / p;
    const size_t n = first.xs.size();
    const auto sameX = [&first, n](const JcampTable& t) {
        if (t.xs.size() != n) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            if (NarrowToFloat(t.xs[i]) != NarrowToFloat(first.xs[i])) {
                return false;
            }
        }
        return true;
    };
    // One trace of several properties, placed nowhere (a store of one
    // dimension): the properties over the one x.
    const bool placed = std::any_of(tables.begin(), tables.end(), [](const JcampTable& t) {
        return t.traceLabel.has_value() || !t.positionLabel.empty();
    });
    if (traces == 1 && !placed) {
        if (n == 0 || !std::all_of(tables.begin(), tables.end(), sameX) ||
            n * p > static_cast<size_t>(datamodel_detail::kMaxValuesInBlock)) {
            return false;
        }
        Dimension x(XNameOf(first), static_cast<int>(n));
        for (size_t i = 0; i < n; ++i) {
            x[static_cast<int>(i)] = NarrowToFloat(first.xs[i]);
        }
        store.dimensions.Resize(0);
        store.properties.Resize(static_cast<uint32_t>(p));
        for (size_t q = 0; q < p; ++q) {
            store.properties[static_cast<int64_t>(q)] = properties[q];
        }
        store.dimensions.Resize(1);
        store.dimensions[0] = x;
        InitialiseKeepingHistory(store);
        float* values = store.values.GetData();
        float low = std::numeric_limits<float>::quiet_NaN();
        float high = low;
        for (size_t q = 0; q < p; ++q) {
            for (size_t i = 0; i < n; ++i) {
                const float v = tables[q].values[i];
                values[q * n + i] = v;
                low = !std::isnan(v) && !(v >= low) ? v : low;
                high = !std::isnan(v) && !(v <= high) ? v : high;
            }
        }
        store.dataMin = low;
        store.dataMax = high;
        return true;
    }
    const bool anyAdded = std::any_of(tables.begin(), tables.end(),
                                      [](const JcampTable& t) { return t.traceLabel.has_value(); });
    bool added = false;
    bool unplaced = false;
    std::string positionLabel;
    std::vector<float> measured;
    for (size_t k = 0; k < tables.size(); ++k) {
        const JcampTable& t = tables[k];
        const JcampTable& set = tables[k - k % p]; // the first block of its position
        if (propertyOf(t) != properties[k % p] || !sameX(t) || t.traceLabel != set.traceLabel ||
            t.positionLabel != set.positionLabel || t.position != set.position) {
            return false;
        }
        if (k % p != 0) {
            continue;
        }
        if (t.traceLabel) {
            added = true;
        } else if (added) {
            return false; // a measured trace after an added one
        } else if (t.positionLabel.empty()) {
            // A measured trace of no position (on a dimension without a
            // name): only beside added traces, and never beside placed ones.
            if (!anyAdded || !positionLabel.empty()) {
                return false;
            }
            unplaced = true;
            measured.push_back(static_cast<float>(measured.size()));
        } else if (unplaced || (!positionLabel.empty() && t.positionLabel != positionLabel)) {
            return false;
        } else {
            positionLabel = t.positionLabel;
            measured.push_back(NarrowToFloat(t.position));
        }
    }
    if (n == 0 || n * traces * p > static_cast<size_t>(datamodel_detail::kMaxValuesInBlock)) {
        return false;
    }

    // Where the added traces are kept: after the largest measured position,
    // one step (that of the first two) apart.
    float limit = 0;
    float low = 0;
    if (!measured.empty()) {
        limit = *std::max_element(measured.begin(), measured.end());
        low = *std::min_element(measured.begin(), measured.end());
    }
    const float step = measured.size() >= 2 ? std::fabs(measured[1] - measured[0]) : 1.0f;
    Dimension x(XNameOf(first), static_cast<int>(n));
    for (size_t i = 0; i < n; ++i) {
        x[static_cast<int>(i)] = NarrowToFloat(first.xs[i]);
    }
    Dimension trace(positionLabel.empty() ? std::string("Trace") : BlockDimensionName(positionLabel),
                    static_cast<int>(traces));
    std::vector<TraceRecord> records;
    for (size_t j = 0; j < traces; ++j) {
        if (j < measured.size()) {
            trace[static_cast<int>(j)] = measured[j];
        } else {
            const float value = limit + static_cast<float>(j - measured.size() + 1) * (step > 0 ? step : 1.0f);
            trace[static_cast<int>(j)] = value;
            records.push_back(AddedTraceRecord(*tables[j * p].traceLabel, value));
        }
    }

    store.dimensions.Resize(0);
    store.properties.Resize(static_cast<uint32_t>(p));
    for (size_t q = 0; q < p; ++q) {
        store.properties[static_cast<int64_t>(q)] = properties[q];
    }
    store.dimensions.Resize(2);
    store.dimensions[0] = x;
    store.dimensions[1] = trace;
    InitialiseKeepingHistory(store);
    float* values = store.values.GetData();
    float dataLow = std::numeric_limits<float>::quiet_NaN();
    float dataHigh = dataLow;
    for (size_t k = 0; k < tables.size(); ++k) {
        const size_t q = k % p;
        const size_t j = k / p;
        for (size_t i = 0; i < n; ++i) {
            const float v = tables[k].values[i];
            values[q * n * traces + j * n + i] = v;
            dataLow = !std::isnan(v) && !(v >= dataLow) ? v : dataLow;
            dataHigh = !std::isnan(v) && !(v <= dataHigh) ? v : dataHigh;
        }
    }
    store.dataMin = dataLow;
    store.dataMax = dataHigh;
    // The measured traces up to the trace dimension's limit, the added ones
    // after it, named by their records.
    store.selection.ranges[1] = {limit, low};
    store.selection.lists[1] = std::move(records);
    return true;
}

} // namespace

std::istream& DataStore::ReadJCAMPDXInPlace(std::istream& in, bool headerOnly) {
    std::string line;
    const TextReadStart start(attributes, in, line);
    const bool titleLine = in && StartsWith(line, "##TITLE");
    const size_t titleEq = line.find('=');
    const std::string fileTitle = titleEq == std::string::npos ? std::string() : RecordValue(line, titleEq);
    GetLineNoCR(in, line);
    if (!titleLine || !in || !StartsWith(line, "##JCAMP-DX")) {
        in.setstate(std::ios::failbit);
        return in;
    }
    int lineNumber = 2;
    JcampEnds ends;
    JcampTable first;
    if (!ReadJcampTable(in, lineNumber, first, ends)) {
        // A compound file that ends before its first table was cut.
        if (first.linkBlocks > 0) {
            throw std::runtime_error(kJcampNoEndText);
        }
        return in; // no table
    }
    ends.counting = true;
    // The tables of further blocks: the traces of a data set exported
    // together. A file whose further blocks cannot be read, or do not make
    // traces of one x axis, is read for its first table alone, and a box
    // says what was left; one cut short is refused.
    std::vector<JcampTable> tables{first};
    std::string unreadBlock;
    try {
        for (JcampTable next; ReadJcampTable(in, lineNumber, next, ends); next = JcampTable()) {
            tables.push_back(std::move(next));
        }
    } catch (const std::exception& e) {
        if (std::string(e.what()) == kJcampNoEndText) {
            throw;
        }
        unreadBlock = e.what();
        tables.resize(1);
    }
    // What is left unread still shows whether the file is whole: a file
    // cut inside a block's number may otherwise read as a whole one. A
    // compound file is whole with every block its link block counts, each
    // closed, and the link block closed after them.
    for (std::string rest; GetLineNoCR(in, rest);) {
        ends.See(rest);
    }
    const int64_t linkBlocks = first.linkBlocks;
    if (linkBlocks > 0 ? !ends.CompoundWhole() : !ends.Whole()) {
        throw std::runtime_error(kJcampNoEndText);
    }
    if (linkBlocks > 0 && ends.titles != linkBlocks) {
        throw std::runtime_error(
            support::Format(kJcampBlockCountFormat, ends.titles, static_cast<int>(linkBlocks)));
    }
    if (tables.size() > 1 && FillJcampTraces(*this, tables)) {
        title = fileTitle; // the data's name
        in.clear();
        return in;
    }
    // The first table alone: say so where the file holds other blocks.
    const int blocks = linkBlocks > 0 ? static_cast<int>(linkBlocks)
                                      : std::max(static_cast<int>(tables.size()) + (unreadBlock.empty() ? 0 : 1),
                                                 ends.begun + 1);
    if (blocks > 1 && !headerOnly) {
        const std::string name = !first.blockTitle.empty() ? first.blockTitle : fileTitle;
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s",
                      support::Format(kJcampBlocksLeftFormat, name.c_str(), blocks,
                                      unreadBlock.empty() ? kJcampBlocksDoNotFitText : unreadBlock.c_str())
                          .c_str());
    }
    const std::vector<double>& xs = first.xs;
    const std::vector<float>& values = first.values;
    const int64_t pointCount = static_cast<int64_t>(xs.size());
    const std::string xLabel = XNameOf(first);
    const std::string& yLabel = first.yLabel;
    const std::string& xUnits = first.xUnits;
    const std::string& yUnits = first.yUnits;
    const bool haveXUnits = first.haveXUnits;
    const bool haveYUnits = first.haveYUnits;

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
    dimensions[0].Set(dimensions[0].GetName(), static_cast<int>(pointCount));
    for (int i = 0; i < pointCount; ++i) {
        dimensions[0][i] = NarrowToFloat(xs[static_cast<size_t>(i)]);
    }
    InitialiseKeepingHistory(*this);
    std::copy(values.begin(), values.end(), this->values.GetData());
    // The range of the values there are: a missing value widens nothing.
    float low = std::numeric_limits<float>::quiet_NaN();
    float high = low;
    for (const float v : values) {
        low = !std::isnan(v) && !(v >= low) ? v : low;
        high = !std::isnan(v) && !(v <= high) ? v : high;
    }
    dataMin = low;
    dataMax = high;
    title = fileTitle; // the data's name
    // The "##END=" may be the input's last line, without a line end.
    in.clear();
    return in;
}
