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

// The line reader of every text format: CR LF and LF line ends read alike.
using support::GetLineNoCR;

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
// data range to their minimum and maximum.
void FillTrace(DataStore& store, const std::vector<float>& ys);

// Upper bound on the values of one block the text readers allocate for
// (the binary formats' limit of 256 MiB of values).
inline constexpr int64_t kMaxValuesInBlock = int64_t{0x10000000} / 4;

} // namespace datamodel_detail
