// Opening a data store file: the first line names the format and picks the
// reader.

#include <algorithm>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "FileInput.h"
#include "TextStreams.h"
#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "datamodel/FileFormats.h"

using datamodel_detail::GetLineNoCR;

namespace fileformats {

std::string BuildFormatFilter(const std::vector<std::string>& exclusions) {
    std::string filter;
    for (const char* entry : kFormatFilters) {
        const std::string text = entry;
        if (text.empty()) {
            break;
        }
        bool excluded = false;
        for (const std::string& exclusion : exclusions) {
            if (text.find(exclusion) != std::string::npos) {
                excluded = true;
                break;
            }
        }
        if (!excluded) {
            filter += text;
        }
    }
    return filter;
}

} // namespace fileformats

namespace {

// An earlier build stored a processed set's trace dimension without a
// keyword (" -arb -arb", or only blanks once its unit was taken out): it is
// read as "Trace", with each option token once, as a window names it now,
// so that every format can hold it again.
void NameKeywordlessDimensions(DataStore& store) {
    for (uint32_t j = 0; j < store.dimensions.GetCount(); ++j) {
        Dimension& dimension = store.dimensions[j];
        const std::string name = dimension.GetName();
        const size_t first = name.find_first_not_of(" \t");
        if (first != std::string::npos && name[first] != '-') {
            continue;
        }
        std::vector<std::string> tokens;
        std::istringstream split(name);
        for (std::string token; split >> token;) {
            if (std::find(tokens.begin(), tokens.end(), token) == tokens.end()) {
                tokens.push_back(token);
            }
        }
        std::string renamed = kTraceDimensionKeyword;
        for (const std::string& token : tokens) {
            renamed += " " + token;
        }
        dimension.SetName(renamed);
    }
}

// How much of a file's head tells its format. A data store names its format
// in a short first line, and the comma-separated export of an outside
// instrument shows itself in its first three lines; nothing past this many
// bytes is read to tell a format, so a large file that is no data store is
// refused at once and is never read into memory.
constexpr std::size_t kFormatHeadBytes = 64 * 1024;

// The head of a file as the format dispatch sees it.
struct FormatHead {
    // The first line after leading white space, without its line end.
    std::string firstLine;
    // The first line did not end within the head: it was cut.
    bool firstLineCut = false;
    // What follows the first line, up to the end of the head.
    std::string rest;
    // The head holds the whole file.
    bool wholeFile = false;
};

FormatHead ReadFormatHead(std::istream& file) {
    std::string head(kFormatHeadBytes, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    FormatHead result;
    result.wholeFile =
        head.size() < kFormatHeadBytes || file.peek() == std::char_traits<char>::eof();
    file.clear();
    file.seekg(0, std::ios::beg);

    std::istringstream in(head);
    in.imbue(std::locale::classic());
    in >> std::ws;
    GetLineNoCR(in, result.firstLine);
    result.firstLineCut = in.eof() && !result.wholeFile;
    if (!in.eof()) {
        const std::streamoff at = in.tellg();
        if (at > 0) {
            result.rest = head.substr(static_cast<std::size_t>(at));
        }
    }
    return result;
}

// A comma-separated export of an outside instrument: after the first line,
// a column-header line and then a line that begins with a number, one
// character (a comma) and a number. Told from the head alone: numbers that
// run up to the head's cut do not count.
bool LooksLikeCaryAscii(const FormatHead& head) {
    if (head.firstLineCut) {
        return false;
    }
    std::istringstream in(head.rest);
    in.imbue(std::locale::classic());
    std::string header;
    in >> std::ws;
    GetLineNoCR(in, header);
    float x = 0;
    float y = 0;
    char separator = 0;
    in >> x;
    in.get(separator);
    in >> y;
    return in.good() && separator == ',';
}

// This program's own SimpleCSV export, which starts directly with its rows:
// the first line is an x,y pair and the second another, an empty line or
// nothing. An outside instrument's comma-separated file starts with a title
// and a column header instead, of which the header is never such a pair.
bool LooksLikeSimpleCsv(const FormatHead& head) {
    float x = 0;
    float y = 0;
    if (head.firstLineCut || !datamodel_detail::ReadSimpleCsvRow(head.firstLine, x, y)) {
        return false;
    }
    std::istringstream in(head.rest);
    std::string second;
    GetLineNoCR(in, second);
    return second.empty() || datamodel_detail::ReadSimpleCsvRow(second, x, y);
}

} // namespace

// ---- Reading into a copy ----------------------------------------------------
//
// A reader that refuses a file (an exception, or a failed stream) may have
// filled part of the store it works on. It therefore works on a reading copy,
// which becomes the caller's store only once the read has succeeded.

template <class Read> std::istream& DataStore::ReadReplacing(std::istream& in, Read read) {
    DataStore copy = ReadingCopy();
    read(copy);
    if (!in.fail()) {
        Swap(copy);
    }
    return in;
}

std::istream& DataStore::ReadQelBinaryX(std::istream& in, bool headerOnly) {
    return ReadReplacing(in, [&](DataStore& copy) { copy.ReadQelBinaryXInPlace(in, headerOnly); });
}

std::istream& DataStore::ReadQelBinary(std::istream& in, bool headerOnly) {
    return ReadReplacing(in, [&](DataStore& copy) { copy.ReadQelBinaryInPlace(in, headerOnly); });
}

std::istream& DataStore::ReadQelDataStore(std::istream& in, bool headerOnly) {
    return ReadReplacing(in,
                         [&](DataStore& copy) { copy.ReadQelDataStoreInPlace(in, headerOnly); });
}

std::istream& DataStore::ReadOrvAscii(std::istream& in) {
    return ReadReplacing(in, [&](DataStore& copy) { copy.ReadOrvAsciiInPlace(in); });
}

std::istream& DataStore::ReadOrvAsciiSpectraKinetic(std::istream& in) {
    return ReadReplacing(in, [&](DataStore& copy) { copy.ReadOrvAsciiSpectraKineticInPlace(in); });
}

std::istream& DataStore::ReadJCAMPDX(std::istream& in) {
    return ReadReplacing(in, [&](DataStore& copy) { copy.ReadJCAMPDXInPlace(in); });
}

std::istream& DataStore::ReadCaryAscii(std::istream& in) {
    return ReadReplacing(in, [&](DataStore& copy) { copy.ReadCaryAsciiInPlace(in); });
}

std::istream& DataStore::ReadAscii(std::istream& in) {
    return ReadReplacing(in, [&](DataStore& copy) { copy.ReadAsciiInPlace(in); });
}

// ---- Loading a file ---------------------------------------------------------

bool DataStore::Load(const std::string& path, bool headerOnly) {
    // Binary input; its buffer also lets the checksummed reader read a large
    // value block in parts at once.
    FileInput input;
    if (!input.Open(path)) {
        return false;
    }
    std::istream file(&input);
    file.imbue(std::locale::classic());
    const FormatHead head = ReadFormatHead(file);
    const std::string& line = head.firstLine;

    // Everything below works on a reading copy; this store takes it over
    // only when the file was read completely (a refusal leaves it as it was).
    DataStore copy = ReadingCopy();
    copy.formatName = line;

    // The text readers get a freshly opened stream.
    std::ifstream text;
    auto reopen = [&]() -> std::istream& {
        input.Close();
        text.open(path, std::ios::in);
        text.imbue(std::locale::classic());
        return text;
    };

    // A first line longer than the head names no format; only a JCAMP-DX
    // title may run that long.
    if (head.firstLineCut && line.compare(0, 7, "##TITLE") != 0) {
        throw std::runtime_error(fileformats::kUnrecognisedFormatText);
    }
    std::istream* used = &file;
    if (line == "QelBinary") {
        copy.ReadQelBinaryInPlace(file, headerOnly);
    } else if (line == "QelBinaryX") {
        copy.ReadQelBinaryXInPlace(file, headerOnly);
    } else if (line == "QelDataStore" || line == "QelDataStore 1.1") {
        used = &reopen();
        copy.ReadQelDataStoreInPlace(*used, headerOnly);
    } else if (line == "ORV-ASCII-SPECTRAKINETIC") {
        used = &reopen();
        copy.ReadOrvAsciiSpectraKineticInPlace(*used);
    } else if (line == "ORV-ASCII") {
        used = &reopen();
        copy.ReadOrvAsciiInPlace(*used);
    } else if (line == "ASCII") {
        used = &reopen();
        copy.ReadAsciiInPlace(*used);
    } else if (line == "SimpleCSV" || line == "QelDataCSV") {
        throw std::runtime_error(fileformats::kCsvExportOnlyText);
    } else if (line == "JCAMP-DX 5.0") {
        throw std::runtime_error(fileformats::kJcampExportOnlyText);
    } else if (line.compare(0, 7, "##TITLE") == 0) {
        used = &reopen();
        copy.ReadJCAMPDXInPlace(*used, headerOnly);
    } else if (allowCary && LooksLikeSimpleCsv(head)) {
        used = &reopen();
        copy.formatName = "SimpleCSV";
        datamodel_detail::ReadSimpleCsv(copy, *used);
    } else if (LooksLikeCaryAscii(head) && allowCary) {
        used = &reopen();
        copy.formatName = fileformats::kCaryAsciiName;
        copy.ReadCaryAsciiInPlace(*used);
    } else {
        throw std::runtime_error(fileformats::kUnrecognisedFormatText);
    }

    const bool clean = used->rdstate() == std::ios::goodbit;
    input.Close();
    text.close();
    if (clean) {
        copy.filePath = path;
        NameKeywordlessDimensions(copy);
        Swap(copy);
    }
    return clean;
}

QLIB::Array<std::string> DataStore::GetInfoLines() const {
    QLIB::Array<std::string> lines(3);
    lines[0] = "File: " + filePath;
    lines[1] = "Type: " + formatName;
    std::ostringstream attributesText;
    WriteAttributes(attributesText);
    lines[2] = attributesText.str();
    return lines;
}
