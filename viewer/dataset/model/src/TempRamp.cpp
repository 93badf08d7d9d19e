/*
 * Splits a data store measured over temperature and wavelength into one-dimensional series, one
 * file per temperature and one per wavelength, all in one folder. WriteTemperatureRamp makes the
 * folder, gives a RampWriter the overwrite question and source name, then runs SplitByTemperature
 * before SplitByWavelength. Each split builds a derived store, copies the matching points, records
 * the cut and hands the store to Output, which writes the chosen format. The writer gathers
 * written names, failed names and reasons across both splits, and the result is built from them at
 * the end.
 */
#include "viewer/dataset/TempRamp.h"
#include "viewer/dataset/DSViewSave.h"

#include "viewer/dataset/ComplianceStamp.h"

#include "datamodel/DataStore.h"
#include "datamodel/DataStoreIterator.h"
#include "datamodel/Jcamp.h"
#include "datamodel/Vocabulary.h"
#include "support/Format.h"
#include "support/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace tempramp {

namespace {

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing
// and Output asks before replacing it.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// stat follows links, unlike the check in Exists, so a link to a folder serves as the output
// folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A new store with the source's properties, remarks and settings and the
// one dimension given.
// Its attributes are those of a store made from the source: the source
// (sourceName) its parent, the data as measured, compliant by the viewer's
// one rule.
DataStore MakeSeriesStore(const DataStore& source, const std::string& sourceName, const std::string& suffix,
                          const Dimension& dimension) {
    DataStore store(source.title + suffix, source.GetPropertyCount(), 0);
    store.properties = source.properties;
    store.remarks = source.remarks;
    store.settings = source.settings;
    store.AddDimension(dimension);
    dsstamp::StampDerivedStore(store, source, sourceName, false);
    return store;
}

// The file a split names as its source: the file the store was read from,
// or its title when it was read from none.
std::string SourceFileOf(const DataStore& source) {
    return source.GetFilePath().empty() ? source.title : source.GetFilePath();
}

// Pairs points purely by position, so both iterators must run over the same dimension in the same
// order; the shorter one ends the copy.
void CopyPoints(datastoreIterator& from, datastoreIterator& to) {
    while (!from.finished && !to.finished) {
        to.SetPoint(from.GetPoint());
        ++from;
        ++to;
    }
}

} // namespace

const char* ExtensionOf(int format) {
    switch (format) {
    case kCsv:
        return ".csv";
    case kDsa:
        return ".dsa";
    // Any other format value lands here, matching the default branch in Output; the two switches
    // must change together.
    default:
        return ".dsx";
    }
}

std::string FloatText(float value) {
    std::ostringstream out;
    // The classic locale keeps a point as decimal mark whatever the global locale is. The stream's
    // default of six significant digits turns 25.0 into 25 and keeps 37.5, text that ends up in
    // titles and file names.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Answers every property index exactly once: the named ones first, in the order asked, then the
// rest in store order. Names the store lacks are skipped and repeats dropped. With properties CD,
// HT, Temperature and the one name Temperature the result is 2, 0, 1.
std::vector<int> PropertyOrder(const DataStore& store, const std::vector<std::string>& names) {
    std::vector<int> order;
    for (const std::string& name : names) {
        const int index = store.GetPropertyIndex(name);
        if (index >= 0 && std::find(order.begin(), order.end(), index) == order.end()) {
            order.push_back(index);
        }
    }
    for (int i = 0; i < store.GetPropertyCount(); ++i) {
        if (std::find(order.begin(), order.end(), i) == order.end()) {
            order.push_back(i);
        }
    }
    return order;
}

void WriteTempDataCsvHeader(std::ostream& out, DataStore& store) {
    out << std::dec << "QelDataCSV\r\n\r\n";
    out << "Title: " << store.title << "\r\n\r\n";
    out << "Remarks:" << "\r\n";
    for (uint32_t i = 0; i < store.remarks.GetCount(); ++i) {
        out << store.remarks[i] << "\r\n";
    }
    out << "\r\n";
    out << "Last Modified: " << store.UpdateLastModified() << " by " << GetOwnerName() << ".\r\n\r\n";
    out << "Options:\r\n";
    for (uint32_t i = 0; i < store.settings.GetCount(); ++i) {
        out << store.settings[i] << "\r\n";
    }
    out << "\r\n";
    out << "Available Dimensions:,1\r\n";
    for (int i = 0; i < store.GetDimensionCount(); ++i) {
        const std::string name = store.GetDimensionName(i);
        out << name << "," << DescribeDimension(store.GetDimensionByName(name)) << "\r\n";
    }
    out << "\r\n";
    out << "Available Properties:," << store.GetPropertyCount() << "\r\n";
    for (int i = 0; i < store.GetPropertyCount(); ++i) {
        out << store.GetPropertyName(i, true) << "," << DescribeProperty(store.GetPropertyName(i)) << "\r\n";
    }
    out << "\r\n";
    out << "Data:\r\n\r\n";
}

void WriteTempDataCsv(std::ostream& out, DataStore& store, const Dimension* xDimension) {
    // Commas separate the columns, so a locale with a decimal comma or digit grouping would break
    // the rows.
    out.imbue(std::locale::classic());
    WriteTempDataCsvHeader(out, store);
    const std::vector<int> order = PropertyOrder(store, {"Temperature"});
    if (xDimension) {
        out << xDimension->GetShortName() << ",";
    }
    for (int p : order) {
        out << store.GetPropertyName(p, true) << ",";
    }
    out << "\r\n";
    datastoreIterator it(&store, std::vector<std::string>{});
    for (int line = 0; !it.finished; ++line, ++it) {
        if (xDimension) {
            // The line number doubles as the index into the dimension, which holds for the
            // one-dimensional stores the splits pass; lines past its end get 0.
            out << (line < xDimension->GetCount() ? (*xDimension)[line] : 0.0f) << ",";
        }
        const QLIB::Array<float> point = it.GetPoint();
        for (int p : order) {
            out << point[static_cast<uint32_t>(p)] << ",";
        }
        out << "\r\n";
    }
}

RampWriter::RampWriter(DataStore& source, int format, std::string folder, std::string baseName)
    : m_source(source), m_format(format), m_folder(std::move(folder)), m_baseName(std::move(baseName)) {}

std::string RampWriter::MakeFileName(const std::string& suffix) const {
    std::string name = m_baseName + suffix + ExtensionOf(m_format);
    // A slash in the base name would point into another folder: base a/b with suffix " 25C" as CSV
    // becomes a_b 25C.csv.
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return name;
}

// Answers false only on Cancel, which makes the calling split stop. A refused overwrite and a
// failed write both answer true so that the loop goes on; the refused file enters neither list,
// the failed one goes into m_notWritten. With no question set, an existing file is kept.
bool RampWriter::Output(DataStore& store, const std::string& fileName, const Dimension* xDimension) {
    const std::string path = Join(m_folder, fileName);
    if (Exists(path)) {
        const Overwrite answer = m_ask ? m_ask(m_baseName, fileName) : Overwrite::No;
        if (answer == Overwrite::Cancel) {
            return false;
        }
        if (answer == Overwrite::No) {
            return true;
        }
    }
    bool written = false;
    std::string why;
    try {
        written = support::WriteFileSafely(
            path,
            [&](std::ostream& out) {
                switch (m_format) {
                case kCsv:
                    WriteTempDataCsv(out, store, xDimension);
                    break;
                case kDsa:
                    store.WriteQelDataStore(out, false);
                    break;
                default:
                    store.WriteQelBinaryX(out, false);
                    break;
                }
            },
            support::IfExists::Replace, &why);
    } catch (const std::exception& e) {
        // An exception from a store's writer counts as one failed file, so the remaining files
        // still get their turn.
        written = false;
        why = e.what();
    }
    if (written) {
        m_written.push_back(fileName);
    } else {
        // Name and reason are pushed together because WriteTemperatureRamp reads both lists with
        // one index.
        m_notWritten.push_back(fileName);
        m_reasons.push_back(why);
    }
    return true;
}

// Needs both dimensions, else it writes nothing. Three temperatures by two wavelengths give three
// files of two points each.
void RampWriter::SplitByTemperature() {
    const int t = m_source.GetDimensionIndex("Temperature");
    const int w = m_source.GetDimensionIndex("Wavelength");
    if (t < 0 || w < 0) {
        return;
    }
    const Dimension wavelength = m_source.dimensions[static_cast<uint32_t>(w)];
    const Dimension temperature = m_source.dimensions[static_cast<uint32_t>(t)];
    for (int i = 0; i < temperature.GetCount(); ++i) {
        // Put together piece by piece: GCC 12 misreads " " + a temporary as an overflow.
        std::string suffix = " ";
        suffix += FloatText(temperature[i]);
        suffix += "C";
        DataStore store = MakeSeriesStore(m_source, m_sourceName, suffix, wavelength);
        {
            // The filter takes the position along Temperature, not the degrees: with 25.0 as the
            // first temperature it reads Temperature=0 while the title ends in 25C.
            datastoreIterator from(&m_source, {"Temperature=" + std::to_string(i), "Wavelength"});
            datastoreIterator to(&store, std::vector<std::string>{"Wavelength"});
            CopyPoints(from, to);
        }
        dssave::RecordCutFrom(store, m_source, m_sourceName.empty() ? SourceFileOf(m_source) : m_sourceName,
                              "Temperature=" + FloatText(temperature[i]) + "; " + dssave::DescribeExtents(store), false);
        if (!Output(store, MakeFileName(suffix), &wavelength)) {
            return;
        }
    }
}

// Each file holds one wavelength against the values of the Temperature property, which replace the
// dimension's own steps; without that property the split does nothing.
void RampWriter::SplitByWavelength() {
    const int t = m_source.GetDimensionIndex("Temperature");
    const int w = m_source.GetDimensionIndex("Wavelength");
    const int property = m_source.GetPropertyIndex("Temperature");
    if (t < 0 || w < 0 || property < 0) {
        return;
    }
    const Dimension wavelength = m_source.dimensions[static_cast<uint32_t>(w)];
    const int temperatures = m_source.dimensions[static_cast<uint32_t>(t)].GetCount();
    for (int i = 0; i < wavelength.GetCount(); ++i) {
        std::string suffix = " ";
        suffix += FloatText(wavelength[i]);
        suffix += "nm";
        // Must come before GetDataSlice, as it fixes the wavelength at which the slice along
        // temperature is taken. It moves the source's own position from one wavelength to the
        // next.
        m_source.SetDimensionPosition(w, i);
        Dimension measured("Temperature", temperatures);
        const QLIB::Array<float> slice = m_source.GetDataSlice(t, property);
        for (int k = 0; k < temperatures; ++k) {
            measured[k] = slice[static_cast<uint32_t>(k)];
        }
        DataStore store = MakeSeriesStore(m_source, m_sourceName, suffix, measured);
        {
            datastoreIterator from(&m_source, {"Wavelength=" + std::to_string(i), "Temperature"});
            datastoreIterator to(&store, std::vector<std::string>{"Temperature"});
            CopyPoints(from, to);
        }
        dssave::RecordCutFrom(store, m_source, m_sourceName.empty() ? SourceFileOf(m_source) : m_sourceName,
                              "Wavelength=" + FloatText(wavelength[i]) + "; " + dssave::DescribeExtents(store), false);
        // No separate x column is needed: Temperature is already a property, and PropertyOrder
        // puts it first.
        if (!Output(store, MakeFileName(suffix), nullptr)) {
            return;
        }
    }
}

RampResult WriteTemperatureRamp(DataStore& source, int format, const std::string& folder,
                                const std::string& baseName,
                                std::function<Overwrite(const std::string&, const std::string&)> ask,
                                const std::string& sourceName) {
    RampResult result;
    // Creates first and looks afterwards, so a folder that already exists is accepted through
    // IsFolder. Parents are not created; a missing one ends in folderFailed.
    if (::mkdir(folder.c_str(), 0777) != 0) {
        // Saved at once, because the stat inside IsFolder can overwrite errno.
        const int error = errno;
        if (!IsFolder(folder)) {
            result.folderFailed = true;
            result.message = support::WithWriteReason(support::Format(kCreateFolderFormat, folder.c_str()),
                                                      folder + ": " + std::strerror(error));
            return result;
        }
    }
    RampWriter writer(source, format, folder, baseName);
    writer.SetOverwriteQuestion(std::move(ask));
    writer.SetSourceName(sourceName);
    writer.SplitByTemperature();
    writer.SplitByWavelength();
    result.written = writer.Written();
    if (writer.NotWritten().empty()) {
        result.success = true;
        result.message = kSuccessText;
        return result;
    }
    result.message = "Sorry. These files could not be written in " + folder + ":\n";
    for (std::size_t i = 0; i < writer.NotWritten().size(); ++i) {
        result.message += '\n';
        result.message += support::WithWriteReason(writer.NotWritten()[i], writer.Reasons()[i]);
    }
    return result;
}

} // namespace tempramp
