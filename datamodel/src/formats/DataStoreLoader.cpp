// Opening a data store file: the first line names the format and picks the
// reader.

#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "TextStreams.h"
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

// A comma-separated export of an outside instrument: after the first line,
// a column-header line and then a line that begins with a number, one
// character (a comma) and a number.
bool LooksLikeCaryAscii(std::istream& in) {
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

} // namespace

bool DataStore::Load(const std::string& path, bool headerOnly) {
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    file.imbue(std::locale::classic());
    std::string line;
    file >> std::ws;
    GetLineNoCR(file, line);
    formatName = line;

    // The text readers get a freshly opened stream.
    std::ifstream text;
    auto reopen = [&]() -> std::istream& {
        file.close();
        text.open(path, std::ios::in);
        text.imbue(std::locale::classic());
        return text;
    };

    std::istream* used = &file;
    if (line == "QelBinary") {
        ReadQelBinary(file, headerOnly);
    } else if (line == "QelBinaryX") {
        ReadQelBinaryX(file, headerOnly);
    } else if (line == "QelDataStore" || line == "QelDataStore 1.1") {
        used = &reopen();
        ReadQelDataStore(*used, headerOnly);
    } else if (line == "ORV-ASCII-SPECTRAKINETIC") {
        used = &reopen();
        ReadOrvAsciiSpectraKinetic(*used);
    } else if (line == "ORV-ASCII") {
        used = &reopen();
        ReadOrvAscii(*used);
    } else if (line == "ASCII") {
        used = &reopen();
        ReadAscii(*used);
    } else if (line == "SimpleCSV" || line == "QelDataCSV") {
        throw std::runtime_error(fileformats::kCsvExportOnlyText);
    } else if (line == "JCAMP-DX 5.0") {
        throw std::runtime_error(fileformats::kJcampExportOnlyText);
    } else if (line.compare(0, 7, "##TITLE") == 0) {
        used = &reopen();
        ReadJCAMPDX(*used);
    } else if (LooksLikeCaryAscii(file) && allowCary) {
        used = &reopen();
        formatName = fileformats::kCaryAsciiName;
        ReadCaryAscii(*used);
    } else {
        throw std::runtime_error(fileformats::kUnrecognisedFormatText);
    }

    const bool clean = used->rdstate() == std::ios::goodbit;
    file.close();
    text.close();
    filePath = path;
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
