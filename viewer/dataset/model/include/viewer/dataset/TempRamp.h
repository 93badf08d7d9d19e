#pragma once
// Temperature-ramp data without widgets: a store with a "Temperature" and a
// "Wavelength" dimension (the measured sample temperature kept as the
// property "Temperature") is written into one folder as one file per
// temperature (a spectrum, "<base> 25.5C<ext>") and one per wavelength (a
// melting curve, "<base> 222nm<ext>"), as comma-separated text, QelDataStore
// text (.dsa) or QelBinaryX (.dsx).
//
// Every file goes through the safe writer. An existing file is replaced
// only when the user says Yes; No skips it, Cancel skips it and the rest of
// its series. Files that cannot be written are collected by name with the
// writer's reason, so the caller can tell which are missing and why.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

class DataStore;
class Dimension;

namespace tempramp {

enum OutputFormat { kCsv = 0, kDsa = 1, kDsx = 2 };

inline constexpr char kSuccessText[] = "Temperature ramp data successfully decomposed.";
inline constexpr char kOverwriteFormat[] =
    "Error converting %s to %s.\n\nA file called %s already exists in the target directory.\n\nOverwrite?";
inline constexpr char kCreateFolderFormat[] = "Failed to create directory '%s'";

// ".csv", ".dsa", ".dsx" (any other format ".dsx").
const char* ExtensionOf(int format);

// A 32-bit float as a stream writes it by default in the C locale ("25.5").
std::string FloatText(float value);

// The properties named that exist (first property beginning with the name),
// in the order named, then every other property in index order.
std::vector<int> PropertyOrder(const DataStore& store, const std::vector<std::string>& names);

// The comma-separated layout (CR LF line ends, 32-bit floats in the stream's
// default form): the header, a column line and one line per point, each
// value followed by ","; with xDimension (a dimension of store) its value
// leads each line. The header renews the store's last-modified time.
void WriteTempDataCsvHeader(std::ostream& out, DataStore& store);
void WriteTempDataCsv(std::ostream& out, DataStore& store, const Dimension* xDimension);

enum class Overwrite { Yes, No, Cancel };

class RampWriter {
public:
    // The folder must exist. ask is put the overwrite question (base name,
    // file name); without one an existing file is skipped.
    RampWriter(DataStore& source, int format, std::string folder, std::string baseName);
    void SetOverwriteQuestion(std::function<Overwrite(const std::string& baseName, const std::string& fileName)> ask) {
        m_ask = std::move(ask);
    }

    // The file the source was read from: each series names it as its parent.
    void SetSourceName(std::string name) { m_sourceName = std::move(name); }

    // baseName + suffix + the format's extension, "/" made "_".
    std::string MakeFileName(const std::string& suffix) const;
    void SplitByTemperature();
    void SplitByWavelength();

    const std::vector<std::string>& Written() const { return m_written; }
    const std::vector<std::string>& NotWritten() const { return m_notWritten; }
    // The writer's reason for each name of NotWritten, in the same order.
    const std::vector<std::string>& Reasons() const { return m_reasons; }

private:
    // False when the series is to end (Cancel).
    bool Output(DataStore& store, const std::string& fileName, const Dimension* xDimension);

    DataStore& m_source;
    int m_format;
    std::string m_folder;
    std::string m_baseName;
    std::string m_sourceName;
    std::function<Overwrite(const std::string&, const std::string&)> m_ask;
    std::vector<std::string> m_written;
    std::vector<std::string> m_notWritten;
    std::vector<std::string> m_reasons;
};

// The whole job into folder (created here when missing): both series.
// Answers the message to show: the success text when every file asked for
// was written, else the names of those not written, each with the writer's
// reason below it; the folder message and the reason when the folder cannot
// be made.
struct RampResult {
    bool success = false;
    bool folderFailed = false; // nothing was written
    std::string message;
    std::vector<std::string> written;
};
RampResult WriteTemperatureRamp(DataStore& source, int format, const std::string& folder,
                                const std::string& baseName,
                                std::function<Overwrite(const std::string&, const std::string&)> ask,
                                const std::string& sourceName = {});

} // namespace tempramp
