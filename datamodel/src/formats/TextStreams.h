#pragma once
// Small helpers that the text readers and writers of the file formats share.

#include <cstdint>
#include <istream>
#include <locale>
#include <ostream>
#include <string>
#include <vector>

#include "datamodel/FileAttributes.h"
#include "support/CText.h"

class DataStore;

namespace datamodel_detail {

// The line reader of every text format, as std::getline reads a line but
// never more than fileformats::kMaxTextLineBytes characters of it: a longer
// line fails the stream and throws kLineTooLongFormat naming the line (its
// number counted from the start of the input). CR LF and LF line ends read
// alike.
std::istream& GetLineNoCR(std::istream& in, std::string& line);

// The text up to delimiter (not kept), bounded as a line is: a text that
// may span several lines, or a word ended by a character of its own.
std::istream& GetBoundedText(std::istream& in, std::string& text, char delimiter);

// A word as operator>> reads it (white space first, then the characters up
// to the next white space), bounded as a line is: a longer word throws
// kLineTooLongFormat naming its line.
std::istream& ReadWordToken(std::istream& in, std::string& word);

// Passes the rest of the current line and its line feed, bounded as a line.
std::istream& SkipLine(std::istream& in);

// A number as operator>> reads it (white space first, the C locale), but
// never more than a short number's characters of the input: a longer run of
// digits fails the stream. Out of range fails it too.
bool ReadNumberToken(std::istream& in, float& value);
bool ReadNumberToken(std::istream& in, int32_t& value);

// Imbues a stream with a locale for the life of the object and puts the
// stream's previous locale back, whichever way the scope is left.
class ScopedStreamLocale {
public:
    ScopedStreamLocale(std::ios& stream, const std::locale& locale)
        : m_stream(stream), m_previous(stream.imbue(locale)) {}
    ~ScopedStreamLocale() { m_stream.imbue(m_previous); }
    ScopedStreamLocale(const ScopedStreamLocale&) = delete;
    ScopedStreamLocale& operator=(const ScopedStreamLocale&) = delete;

private:
    std::ios& m_stream;
    std::locale m_previous;
};

// The start of every reader: what is read in no longer carries the compliance
// of the record it replaces, and the input is read from its beginning.
inline void RewindForReading(FileAttributes& attributes, std::istream& in) {
    attributes.SetCFRCompliant(false);
    in.clear();
    in.seekg(0, std::ios::beg);
}

// The start of the line-based text readers: rewinds as above, reads the input
// in the classic locale for the life of the object and reads the first line.
class TextReadStart {
public:
    TextReadStart(FileAttributes& attributes, std::istream& in, std::string& firstLine)
        : m_locale(Rewound(attributes, in), std::locale::classic()) {
        GetLineNoCR(in, firstLine);
    }

private:
    static std::istream& Rewound(FileAttributes& attributes, std::istream& in) {
        RewindForReading(attributes, in);
        return in;
    }

    ScopedStreamLocale m_locale;
};

// Puts back the stream's format flags, precision and fill on leaving scope.
class ScopedStreamFormat {
public:
    explicit ScopedStreamFormat(std::ios& stream)
        : m_stream(stream), m_flags(stream.flags()), m_precision(stream.precision()),
          m_fill(stream.fill()) {}
    ~ScopedStreamFormat() {
        m_stream.flags(m_flags);
        m_stream.precision(m_precision);
        m_stream.fill(m_fill);
    }
    ScopedStreamFormat(const ScopedStreamFormat&) = delete;
    ScopedStreamFormat& operator=(const ScopedStreamFormat&) = delete;

private:
    std::ios& m_stream;
    std::ios::fmtflags m_flags;
    std::streamsize m_precision;
    char m_fill;
};

// True when a text input can still hold count items of which each needs at
// least minBytesPerItem characters (a number and its separator). Counts that
// are negative never fit; an input that cannot tell its size fits anything.
bool TextCountFits(std::istream& in, int64_t count, int64_t minBytesPerItem);

// The end of the single-trace readers: sizes the value block for the store's
// one property and dimensions, fills it with ys (not empty) and sets the
// data range to their minimum and maximum. The store's history stays as it
// was: reading a file records nothing.
void FillTrace(DataStore& store, const std::vector<float>& ys);

// One row of the SimpleCSV export: an x, a comma and a y, nothing else; x
// a finite number, y a number or nothing (a missing value, NaN).
bool ReadSimpleCsvRow(const std::string& line, float& x, float& y);

// Reads this program's own SimpleCSV export into store: blocks of rows, one
// per property, each ended by an empty line (the last may run to the end).
// Every block holds the same x values. Throws at a line that is no row.
void ReadSimpleCsv(DataStore& store, std::istream& in);

// Upper bound on the values of one block the text readers allocate for
// (the binary formats' limit of 256 MiB of values).
inline constexpr int64_t kMaxValuesInBlock = int64_t{0x10000000} / 4;

} // namespace datamodel_detail
