#pragma once
// The file vocabulary both programs share: format names with their
// extensions (the row index is the format index of the viewer's save and
// export dialogs, so the order is fixed), the file-dialog filter strings and
// the keys of the method settings in a store's name:value settings list.
//
// DataStore::Load reads a file's first line and picks the reader:
//   "QelBinary", "QelBinaryX", "QelDataStore" (or "QelDataStore 1.1"),
//   "ORV-ASCII-SPECTRAKINETIC", "ORV-ASCII", "ASCII", a line beginning with
//   "##TITLE" (JCAMP-DX), and, when the store allows it, a comma-separated
//   file whose third line begins with a number, a comma and a number
//   ("CARY-ASCII"). "SimpleCSV", "QelDataCSV" and "JCAMP-DX 5.0" are refused
//   as export-only formats; anything else as unrecognised.

#include <string>
#include <vector>

namespace fileformats {

struct FormatInfo {
    const char* name;
    const char* extension;
};

enum FormatIndex {
    kQelBinaryX = 0,
    kQelBinary = 1,
    kQelDataStore = 2,
    kOrvAsciiSpectraKinetic = 3,
    kOrvAscii = 4,
    kJcampDx = 5,
    kCdnn = 6,
    kSimpleCsv = 7,
    kQelDataCsv = 8,
    kQelDataTsv = 9,
    kFormatCount = 10,
};

inline constexpr FormatInfo kFormats[kFormatCount] = {
    {"QelBinaryX", ".dsx"},   {"QelBinary", ".dsb"},
    {"QelDataStore", ".dsa"}, {"ORV-ASCII-SPECTRAKINETIC", ".glb"},
    {"ORV-ASCII", ".kin"},    {"JCAMP-DX 5.0", ".jdx"},
    {"CDNN", ".txt"},         {"SimpleCSV", ".csv"},
    {"QelDataCSV", ".csv"},   {"QelDataTSV", ".txt"},
};

// Names of the two import-only formats.
inline constexpr const char* kCaryAsciiName = "CARY-ASCII";
inline constexpr const char* kAsciiName = "ASCII";

// One filter per format in table order ("<name> (*<ext>)|*<ext>;|", the last
// with one more "|"), then an empty text that ends the list.
inline constexpr const char* kFormatFilters[kFormatCount + 1] = {
    "QelBinaryX (*.dsx)|*.dsx;|",
    "QelBinary (*.dsb)|*.dsb;|",
    "QelDataStore (*.dsa)|*.dsa;|",
    "ORV-ASCII-SPECTRAKINETIC (*.glb)|*.glb;|",
    "ORV-ASCII (*.kin)|*.kin;|",
    "JCAMP-DX 5.0 (*.jdx)|*.jdx;|",
    "CDNN (*.txt)|*.txt;|",
    "SimpleCSV (*.csv)|*.csv;|",
    "QelDataCSV (*.csv)|*.csv;|",
    "QelDataTSV (*.txt)|*.txt;||",
    "",
};

// Every filter up to the empty one that contains none of the exclusions,
// run together in order.
std::string BuildFormatFilter(const std::vector<std::string>& exclusions);

// Texts Load throws.
inline constexpr const char* kCsvExportOnlyText =
    "CSV is an export only format.\nIt cannot be imported.\n";
inline constexpr const char* kJcampExportOnlyText =
    "JCAMP-DX is an export only format.\nIt cannot be imported.\n";
inline constexpr const char* kUnrecognisedFormatText = "The file is of an unrecognised format\n";
// The longest line a text file may hold (its line end not counted); a longer
// line is refused with kLineTooLongFormat (the line's number from 1, this
// bound), or kLineTooLongText where the input cannot tell the number.
inline constexpr long long kMaxTextLineBytes = 1 << 20;
inline constexpr const char* kLineTooLongFormat =
    "Line %lld of the file is longer than %lld characters.\nThe file cannot be read.\n";
// Texts the reader of the SimpleCSV export throws: the line's number and text.
inline constexpr const char* kSimpleCsvRowFormat =
    "Line %d of the CSV file is not a pair of numbers x,y:\n%s\n";
inline constexpr const char* kSimpleCsvBlocksText =
    "The traces of the CSV file do not share their x values.\n";
inline constexpr const char* kLineTooLongText =
    "A line of the file is longer than the longest line a data file can hold.\n"
    "The file cannot be read.\n";

// Keys of the method settings ("key:value" entries, values in decimal).
inline constexpr const char* kShuTempSettlingTime = "ShuTemp_SettlingTime";                 // "%f"
inline constexpr const char* kShuTempTempTolerance = "ShuTemp_TempTolerance";               // "%f"
inline constexpr const char* kShuTempEndTemp = "ShuTemp_EndTemp";                           // "%f"
inline constexpr const char* kShuTempEnableAtEndBehaviour = "ShuTemp_EnableAtEndBehaviour"; // "%d"
inline constexpr const char* kShuTempAtEndAction = "ShuTemp_AtEndAction";                   // "%d"
inline constexpr const char* kAdvMonoAppendToList = "AdvMono_AppendToList";       // unused
inline constexpr const char* kAdvMonoScanMode = "AdvMono_ScanMode";               // unused
inline constexpr const char* kMiscAutoShutter = "Misc_AutoShutter";               // "%d"
inline constexpr const char* kShuStirrerAutoStirrer = "ShuStirrer_AutoStirrer";   // "%d"
inline constexpr const char* kShuStirrerStirTime = "ShuStirrer_StirTime";         // "%d"
inline constexpr const char* kShuStirrerStirStopTime = "ShuStirrer_StirStopTime"; // "%d"
inline constexpr const char* kSequencingMode = "SequencingMode";                  // integer
inline constexpr const char* kCDUnits = "CDUnits";                                // "%d"

inline constexpr const char* kMethodSettingKeys[] = {
    kShuTempSettlingTime,
    kShuTempTempTolerance,
    kShuTempEndTemp,
    kShuTempEnableAtEndBehaviour,
    kShuTempAtEndAction,
    kAdvMonoAppendToList,
    kAdvMonoScanMode,
    kMiscAutoShutter,
    kShuStirrerAutoStirrer,
    kShuStirrerStirTime,
    kShuStirrerStirStopTime,
    kSequencingMode,
    kCDUnits,
};

} // namespace fileformats
