// The "QelDataStore" text file (.dsa) and the value text shared with the
// delimited exports. Lines end in CR LF when written; LF alone is read too.
//
//   QelDataStore | title | "Remarks:" | R | R remark lines | 0 |
//   "Properties:" | P | P lines | "Dimensions:" | D |
//   D x (name | V | V values joined by "," (none for V = 0) | empty line) |
//   option lines | [values of each property, nested by dimension] |
//   "History:" | H | H printed history texts, each ended by a NUL | 0
//
// Numbers are written with six significant digits and read in the C locale.

#include <cstring>
#include <iostream>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "DataStoreDetail.h"
#include "TextStreams.h"
#include "datamodel/BinaryIO.h"
#include "datamodel/DataStore.h"
#include "datamodel/DebugText.h"
#include "support/CText.h"
#include "support/Diagnostics.h"

using namespace datastore_detail;

namespace {

constexpr const char* kFormatName = "QelDataStore";
constexpr const char* kFormatNameV11 = "QelDataStore 1.1";
constexpr int kEof = std::char_traits<char>::eof();

bool IsCSpace(int c) {
    return c != kEof && support::IsCSpace(static_cast<char>(c));
}

void SkipSpace(std::istream& in) {
    while (in.good() && IsCSpace(in.peek())) {
        in.get();
    }
}

// Reads the characters of one number (up to a comma, white space or the end)
// after optional white space into [begin, end); fails the stream when there
// are none or too many.
bool ReadNumberText(std::istream& in, char (&buffer)[64], const char*& begin, const char*& end) {
    SkipSpace(in);
    size_t length = 0;
    while (in.good()) {
        const int c = in.peek();
        if (c == kEof || c == ',' || IsCSpace(c)) {
            break;
        }
        if (length == sizeof buffer) {
            in.setstate(std::ios::failbit);
            return false;
        }
        buffer[length++] = static_cast<char>(in.get());
    }
    if (length == 0) {
        in.setstate(std::ios::failbit);
        return false;
    }
    begin = buffer;
    end = buffer + length;
    return true;
}

// A float as the C library reads it (C locale, any exponent width, "inf" and
// "nan" too; beyond the float range the infinity or zero it rounds to); the
// whole text must be the number, else the stream fails.
float ReadFloatText(std::istream& in) {
    char buffer[64];
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!ReadNumberText(in, buffer, begin, end)) {
        return 0.0f;
    }
    float value = 0.0f;
    const auto result = support::ReadNumber(begin, end, value);
    if (result.ptr != end ||
        (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
        in.setstate(std::ios::failbit);
        return 0.0f;
    }
    return value;
}

// A decimal integer after optional white space; fails the stream otherwise.
int64_t ReadIntegerText(std::istream& in) {
    char buffer[64];
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!ReadNumberText(in, buffer, begin, end)) {
        return 0;
    }
    int64_t value = 0;
    const auto result = support::ReadNumber(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end) {
        in.setstate(std::ios::failbit);
        return 0;
    }
    return value;
}

std::string ReadLine(std::istream& in) {
    std::string line;
    datamodel_detail::GetLineNoCR(in, line);
    return line;
}

// Skips the rest of the current line, its line feed included.
void SkipLineEnd(std::istream& in) {
    if (in.good()) {
        datamodel_detail::SkipLine(in);
    }
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// A line the reader finds after skipping white space.
bool IsFindableLine(const std::string& text) {
    return !text.empty() && !IsCSpace(static_cast<unsigned char>(text[0])) && !HasLineBreak(text);
}

using support::AppendNumber;

// Refuses the file, saying why below the corrupt-file text.
[[noreturn]] void RefuseText(const std::string& why) {
    throw std::runtime_error(std::string(kCorruptFileText) + why + "\n");
}

// The history's texts and the closing line "0". This writer ends each text
// with a NUL and they become "Old Comment" entries. Printed texts without
// one (as other writers leave them) cannot be told apart, so nothing is
// taken from them; they must still run up to the closing line, which is a
// line of its own after the last text's line end. A copy of this writer's
// file cut within its first text has no NUL either: it ends anywhere else,
// also after a line that merely ends in "0" (a build or time stamp), and is
// refused.
std::vector<std::string> ReadHistoryTexts(std::istream& in, int64_t count) {
    std::vector<std::string> texts;
    std::string text;
    for (int64_t i = 0; i < count; ++i) {
        text.clear();
        datamodel_detail::GetBoundedText(in, text, '\0');
        if (!in.good()) {
            break;
        }
        texts.push_back(text);
    }
    if (static_cast<int64_t>(texts.size()) == count) {
        SkipSpace(in);
        const int64_t zero = ReadIntegerText(in);
        if (in.fail() || zero != 0) {
            RefuseText("The closing line after the history is missing.");
        }
        return texts;
    }
    if (!texts.empty() || in.bad() || !in.eof()) {
        RefuseText("The file ends within its history.");
    }
    // Printed texts: they and the closing line "0" are the rest of the file,
    // and the line end after that "0" is the file's last.
    const size_t last = text.find_last_not_of(" \t\r\n\v\f");
    if (last == std::string::npos || last == 0 || text[last] != '0' || text[last - 1] != '\n' ||
        text.find('\n', last) == std::string::npos) {
        RefuseText("The file ends within its history.");
    }
    return {};
}

} // namespace

// ---- Value text -------------------------------------------------------------

namespace {

struct ValueWriter {
    const DataStore& store;
    const float* begin;
    const float* end;
    // With the stream in its plain format and the C locale the numbers are
    // formatted here (as the stream would: printf's %g at its precision) and
    // written a row at a time.
    bool plain;
    int precision;

    void Write(std::ostream& out, int level, const float*& cursor) const {
        if (level < 0) {
            ThrowCorruptFile();
        }
        const int count = store.dimensions[level].GetCount();
        if (level == 0) {
            std::string row;
            for (int i = 0; i < count; ++i) {
                if (cursor < begin || cursor >= end) {
                    ThrowValueIndex();
                }
                const double value = *cursor++;
                if (!plain) {
                    if (i > 0) {
                        out << ',';
                    }
                    out << value;
                    continue;
                }
                if (i > 0) {
                    row.push_back(',');
                }
                AppendNumber(row, value, precision);
            }
            out << row;
            return;
        }
        for (int i = 0; i < count; ++i) {
            out << "\r\n";
            Write(out, level - 1, cursor);
        }
    }
};

bool IsPlainFormat(const std::ostream& out) {
    const std::ios::fmtflags special =
        std::ios::floatfield | std::ios::showpos | std::ios::showpoint | std::ios::uppercase;
    return (out.flags() & special) == 0 && out.width() == 0 &&
           out.getloc() == std::locale::classic() && out.precision() > 0 && out.precision() <= 30;
}

struct ValueReader {
    const DataStore& store;
    float* begin;
    float* end;

    // A value that is missing or unreadable, or a missing comma, marks the
    // stream bad and ends the reading.
    void Read(std::istream& in, int level, float*& cursor) const {
        if (level < 0) {
            ThrowCorruptFile();
        }
        const int count = store.dimensions[level].GetCount();
        if (level == 0) {
            for (int i = 0; i < count; ++i) {
                if (cursor < begin || cursor >= end) {
                    ThrowValueIndex();
                }
                const float value = ReadFloatText(in);
                if (!in) {
                    in.setstate(std::ios::badbit);
                    return;
                }
                *cursor++ = value;
                if (i + 1 < count && in.get() != ',') {
                    in.setstate(std::ios::badbit);
                    return;
                }
            }
            SkipSpace(in);
            return;
        }
        for (int i = 0; i < count && in.good(); ++i) {
            Read(in, level - 1, cursor);
        }
    }
};

} // namespace

void DataStore::WriteValueBlock(std::ostream& out, int level, const float*& cursor) const {
    const ValueWriter writer{*this, values.GetData(), values.GetData() + values.GetCount(),
                             IsPlainFormat(out), static_cast<int>(out.precision())};
    writer.Write(out, level, cursor);
    out.flush();
}

void DataStore::WriteValueBlock(std::ostream& out, int level, float*& cursor) const {
    const float* position = cursor;
    WriteValueBlock(out, level, position);
    cursor += position - cursor;
}

void DataStore::ReadValueBlock(std::istream& in, int level, float*& cursor) {
    const ValueReader reader{*this, values.GetData(), values.GetData() + values.GetCount()};
    reader.Read(in, level, cursor);
}

// ---- The text file ------------------------------------------------------------

std::string DataStore::ValidateForQelDataStore(bool headerOnly) const {
    if (HasLineBreak(title)) {
        return "the title holds a line break";
    }
    for (uint32_t i = 0; i < remarks.GetCount(); ++i) {
        if (HasLineBreak(remarks[i])) {
            return "a remark holds a line break";
        }
    }
    if (GetPropertyCount() < 1) {
        return "no property";
    }
    for (uint32_t i = 0; i < properties.GetCount(); ++i) {
        if (!IsFindableLine(properties[i])) {
            return "a property text is empty, begins with white space or holds a line break";
        }
    }
    if (GetDimensionCount() < 1 || GetDimensionCount() > kMaxDimensions) {
        return "the store must have 1 to 255 dimensions";
    }
    for (uint32_t j = 0; j < dimensions.GetCount(); ++j) {
        if (!IsFindableLine(dimensions[j].GetName())) {
            return "a dimension name is empty, begins with white space or holds a line break";
        }
    }
    const int64_t total = MultiplySaturated(GetPropertyCount(), GetPointCount());
    if (4 * total > kMaxValueBytes) {
        return "more than 256 MiB of values";
    }
    if (!headerOnly) {
        if (optionLines.GetCount() > 0) {
            return "option lines cannot be read back with values";
        }
        if (total != values.GetCount()) {
            return "the value block does not match the properties and dimensions";
        }
    }
    return {};
}

std::ostream& DataStore::WriteQelDataStore(std::ostream& out, bool headerOnly) {
    if (!ValidateForQelDataStore(headerOnly).empty()) {
        ThrowNotValid();
    }
    // The format has no trace labels: a computed trace reads back as a
    // measured one, and the user is told which.
    if (!headerOnly) {
        TellOfAddedTraces(*this, "QelDataStore (.dsa)");
    }
    datamodel_detail::ScopedStreamLocale locale(out, std::locale::classic());
    datamodel_detail::ScopedStreamFormat format(out);
    out.flags(std::ios::dec | std::ios::skipws);
    out.precision(6);

    std::string text;
    text += kFormatName;
    text += "\r\n";
    text += title + "\r\n";
    text += "Remarks:\r\n";
    AppendNumber(text, int64_t{remarks.GetCount()});
    text += "\r\n";
    for (uint32_t i = 0; i < remarks.GetCount(); ++i) {
        text += remarks[i] + "\r\n";
    }
    text += "0\r\nProperties:\r\n";
    AppendNumber(text, int64_t{properties.GetCount()});
    text += "\r\n";
    for (uint32_t i = 0; i < properties.GetCount(); ++i) {
        text += properties[i] + "\r\n";
    }
    text += "Dimensions:\r\n";
    AppendNumber(text, int64_t{dimensions.GetCount()});
    text += "\r\n";
    for (uint32_t j = 0; j < dimensions.GetCount(); ++j) {
        const Dimension& dimension = dimensions[j];
        text += dimension.GetName() + "\r\n";
        AppendNumber(text, int64_t{dimension.GetCount()});
        text += "\r\n";
        for (int k = 0; k < dimension.GetCount(); ++k) {
            if (k > 0) {
                text += ',';
            }
            AppendNumber(text, static_cast<double>(dimension[k]));
        }
        text += dimension.GetCount() > 0 ? "\r\n\r\n" : "\r\n";
    }
    for (uint32_t i = 0; i < optionLines.GetCount(); ++i) {
        text += optionLines[i] + "\r\n";
    }
    out << text;
    formatName = kFormatName;

    if (!headerOnly) {
        const int64_t pointCount = GetPointCount();
        const int last = GetDimensionCount() - 1;
        for (int p = 0; p < GetPropertyCount(); ++p) {
            const float* cursor = values.GetData() + p * pointCount;
            WriteValueBlock(out, last, cursor);
            out << "\r\n";
        }
    }

    text = "History:\r\n";
    AppendNumber(text, int64_t{history.GetCount()});
    text += "\r\n";
    for (const std::string& entry : history.Format()) {
        // Each text is ended by a NUL, so that texts spanning several lines
        // read back whole.
        text += UpToNul(entry);
        text.push_back('\0');
    }
    text += "0\r\n";
    out << text;
    out.flush();
    if (!headerOnly) {
        saved = true; // a header alone does not hold the data
    }
    return out;
}

std::istream& DataStore::ReadQelDataStoreInPlace(std::istream& in, bool headerOnly) {
    datamodel_detail::RewindForReading(attributes, in);

    const std::string first = ReadLine(in);
    if (first != kFormatName && first != kFormatNameV11) {
        in.setstate(std::ios::badbit);
        ThrowCorruptFile();
    }
    title = ReadLine(in);
    const std::string third = ReadLine(in);
    const int64_t remarkCount = ReadIntegerText(in);
    if (third == "Remarks:") {
        if (!in || !datamodel_detail::TextCountFits(in, remarkCount, 1)) {
            ThrowCorruptFile();
        }
        SkipLineEnd(in);
        remarks.Resize(static_cast<uint32_t>(remarkCount));
        // Each remark is its line exactly: empty remarks and remarks that
        // begin with a blank read back as written.
        for (int64_t i = 0; i < remarkCount; ++i) {
            remarks[i] = ReadLine(in);
        }
        ReadIntegerText(in);
        if (!in.good()) {
            ThrowCorruptFile();
        }
    } else {
        remarks.Resize(1);
        remarks[0] = third;
    }

    SkipSpace(in);
    if (ReadLine(in) != "Properties:") {
        ReadLine(in);
        in.setstate(std::ios::badbit);
        ThrowCorruptFile();
    }
    const int64_t propertyCount = ReadIntegerText(in);
    SkipSpace(in);
    if (!in || propertyCount <= 0 || propertyCount > INT32_MAX ||
        !datamodel_detail::TextCountFits(in, propertyCount, 2)) {
        ThrowCorruptFile();
    }
    properties.Resize(static_cast<uint32_t>(propertyCount));
    for (int64_t i = 0; i < propertyCount; ++i) {
        SkipSpace(in);
        properties[i] = ReadLine(in);
    }

    SkipSpace(in);
    if (ReadLine(in) != "Dimensions:") {
        SkipSpace(in);
        ReadLine(in);
        in.setstate(std::ios::badbit);
        return in;
    }
    const int64_t dimensionCount = ReadIntegerText(in);
    SkipSpace(in);
    if (!in || dimensionCount <= 0 || dimensionCount > kMaxDimensions ||
        !datamodel_detail::TextCountFits(in, dimensionCount, 4)) {
        ThrowCorruptFile();
    }
    dimensions.Resize(static_cast<uint32_t>(dimensionCount));
    int64_t dimensionsRead = 0;
    for (int64_t j = 0; j < dimensionCount && in.good(); ++j) {
        SkipSpace(in);
        std::string name = ReadLine(in);
        const int64_t valueCount = ReadIntegerText(in);
        if (!in) {
            break;
        }
        // a value takes at least a digit and its comma
        if (valueCount < 0 || valueCount > datamodel_detail::kMaxValuesInBlock ||
            !datamodel_detail::TextCountFits(in, valueCount, 2)) {
            ThrowCorruptFile();
        }
        Dimension& dimension = dimensions[j];
        dimension.Set(std::move(name), static_cast<int>(valueCount));
        for (int64_t k = 0; k < valueCount; ++k) {
            const float value = ReadFloatText(in);
            if (!in) {
                break;
            }
            dimension[static_cast<int>(k)] = value;
            if (k + 1 < valueCount && in.get() != ',') {
                in.setstate(std::ios::failbit);
                break;
            }
        }
        SkipSpace(in);
        ++dimensionsRead;
    }
    if (in.fail() || dimensionsRead != dimensionCount) {
        ThrowCorruptFile();
    }

    // The block these properties and dimensions need, refused before it is
    // allocated when the input (full form) or the format cannot hold it.
    const int64_t total = MultiplySaturated(propertyCount, GetPointCount());
    if (4 * total > kMaxValueBytes ||
        (!headerOnly && !datamodel_detail::TextCountFits(in, total, 2))) {
        ThrowCorruptFile();
    }
    // Reading a file makes no store for an acquisition: the history is the
    // one the file holds, without an entry of this reading.
    const HistoryList held = history;
    if (!InitialiseStorage()) {
        ThrowCorruptFile();
    }
    history = held;
    if (values.GetCount() != total) {
        values.Reallocate(static_cast<int>(total)); // no stale values
    }
    if (headerOnly) {
        return in;
    }

    const int64_t pointCount = GetPointCount();
    for (int64_t p = 0; p < propertyCount && total > 0; ++p) {
        float* const start = values.GetData() + p * pointCount;
        float* cursor = start;
        ReadValueBlock(in, GetDimensionCount() - 1, cursor);
        if (cursor != start + pointCount) {
            // the block ended early: the file is short or damaged
            in.setstate(std::ios::badbit);
            ThrowCorruptFile();
        }
    }
    if (total > 0) {
        UpdateDataRange();
    }

    SkipSpace(in);
    const std::string heading = ReadLine(in);
    if (heading != "History:") {
        // The file of the older header may end with its values; one of this
        // header always has its history, so without it the file is cut.
        if (third == "Remarks:") {
            RefuseText(in.eof() ? "The file ends before its history." : "The history heading is missing.");
        }
        if (in.bad() || (in.fail() && !in.eof())) {
            ThrowCorruptFile();
        }
        in.clear();
        return in;
    }
    const int64_t historyCount = ReadIntegerText(in);
    if (in.fail() || historyCount < 0) {
        RefuseText("The history has no count.");
    }
    if (datamodel::DebugTextOn()) {
        support::DiagnosticLine() << "reading " << historyCount << " comments";
    }
    SkipLineEnd(in);
    history.AddOldComments(ReadHistoryTexts(in, historyCount));
    in.clear();
    return in;
}
