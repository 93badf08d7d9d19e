/*
 * Prepares data stores for saving and writes them, keeping each store's history, remarks and file
 * attributes in step with what reached the disk. A complete save goes through
 * SaveCompleteDataStore as .dsx, and a save in a chosen format goes through WriteStoreInFormat,
 * which hands one of the formats to ExportCDNN and its own checks. Both add their entries to the
 * caller's store before writing, put the old ones back when the write is refused, and leave the
 * new ones in place after a success. The other functions build a cut of the data or stamp a
 * derived store with the file it came from.
 */
#include "viewer/dataset/DSViewSave.h"

#include "viewer/dataset/ComplianceStamp.h"

#include "datamodel/DataFunctions.h"
#include "datamodel/FileFormats.h"
#include "datamodel/History.h"
#include "datamodel/Ranges.h"
#include "datamodel/Slices.h"
#include "support/AuditTrail.h"
#include "support/Compliance.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"
#include "support/StringUtil.h"
#include "viewer/launchpad/ExportFormats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace dssave {

namespace {

// The text ends in a line break because history details do; WriteStoreInFormat cuts exactly those
// two characters off for the remark, so the ending must stay "\r\n".
std::string SavedToFileText(const std::string& path) { return "The data was saved to file : " + path + ".\r\n"; }

} // namespace

std::string SaveFormatFilter() { return fileformats::BuildFormatFilter({}); }

HistoryEntry ViewerHistoryEntry(const std::string& action, const std::string& detail) {
    HistoryEntry entry;
    entry.SetProgramName(kProgramName);
    entry.SetProgramVersion(kProgramVersion);
    entry.SetAction(action);
    entry.SetDetail(detail);
    return entry;
}

// Lists each dimension with its first and last stored value, in stored order and not as minimum
// and maximum: a dimension X of 81 values falling from 260 to 180 gives "X 260 to 180 (81
// values)". A dimension without values gives just "X (0 values)", and a store without dimensions
// gives an empty string.
std::string DescribeExtents(const DataStore& store) {
    std::ostringstream text;
    // The classic locale keeps a decimal point and no digit grouping, whatever the user's locale
    // is, so the text reads the same in every saved file.
    text.imbue(std::locale::classic());
    for (int d = 0; d < store.GetDimensionCount(); ++d) {
        const Dimension& dimension = store.dimensions[static_cast<uint32_t>(d)];
        if (d > 0) {
            text << "; ";
        }
        text << dimension.GetShortName();
        const int count = dimension.GetCount();
        if (count > 0) {
            text << " " << dimension[0] << " to " << dimension[count - 1];
        }
        text << " (" << count << (count == 1 ? " value)" : " values)");
    }
    return text.str();
}

// Gives a cut store a history of its own: the old one is dropped and a single entry names the
// source file, its file ID and the cut. The attributes are cleared before stamping so that nothing
// of the earlier identity stays. The source is still read after that, so store and source must be
// two different objects.
void RecordCutFrom(DataStore& store, const DataStore& source, const std::string& sourceFile, const std::string& cut,
                   bool modified) {
    store.history = HistoryList();
    store.AddHistoryEntry(ViewerHistoryEntry(
        kCutFromAction, "Cut from file : " + sourceFile + ".\r\nFile ID : " + source.attributes.GetFileID() +
                            "\r\nCut : " + cut + ".\r\n"));
    store.attributes = FileAttributes();
    dsstamp::StampDerivedStore(store, source, sourceFile, modified);
}

// Looks for the dot in the last path component only, so "/a.b/run" gives "." and not ".b/run".
// "RUN.DSX" gives ".dsx". A name without a dot gives a lone ".", which matches no format.
std::string DottedExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // std::tolower is undefined for negative values other than EOF, so each character goes in as
    // unsigned char; bytes of UTF-8 names would otherwise be negative where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return "." + extension;
}

// Writes the whole store as .dsx and refuses another extension before touching anything. The file
// has to carry its own "saved" entry and identity, so both go into the store first; the copies
// taken before that bring the store back if the write throws or returns false. Either failure
// reaches the caller as an exception.
void SaveCompleteDataStore(DataStore& store, const std::string& sourceName, const std::string& path) {
    if (DottedExtension(path) != ".dsx") {
        throw std::runtime_error(kSaveAllExtensionText);
    }
    const HistoryList before = store.history;
    store.AddHistoryEntry(ViewerHistoryEntry(
        kSavedDataAction, "Original file : " + sourceName + ".\r\n" + SavedToFileText(path)));
    const FileAttributes attributesBefore = StampOwnFile(store);
    bool written = false;
    std::string why;
    try {
        written = store.WriteQelBinaryXFile(path, false, &why);
    } catch (...) {
        store.history = before;
        store.attributes = attributesBefore;
        throw;
    }
    if (!written) {
        store.history = before;
        store.attributes = attributesBefore;
        throw std::runtime_error(
            support::WithWriteReason(support::Format("Error! Can't open %s for writing.", path.c_str()), why));
    }
}

// A modified store gets a new file ID and time stamp, while an unmodified one keeps its identity,
// so that its file still counts as the same data. The earlier attributes are returned in both
// cases, for the caller to put back if the write fails.
FileAttributes StampOwnFile(DataStore& store) {
    const FileAttributes before = store.attributes;
    if (!store.attributes.IsNotModified()) {
        store.attributes.SetFileID(NewGuidString());
        store.attributes.SetTimeStamp(CurrentCTimeText());
    }
    return before;
}

namespace {

// The attributes of the native file at path, read from its header; nothing
// for a file that is not there, not native or not readable.
std::optional<DataStore> NativeFileHeader(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    DataStore held(true);
    try {
        if (!held.Load(path, true)) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The format name can be checked only once the file is loaded; a file that loads as another
    // format counts as not native.
    if (held.GetFormatName() != "QelBinaryX" && held.GetFormatName() != "QelBinary") {
        return std::nullopt;
    }
    return held;
}

// True for data that were modified or that name a parent file. False therefore means an untouched
// original, which is what the code below calls a measured run.
bool MadeFromAFile(const DataStore& store) {
    return !store.attributes.IsNotModified() || !store.parentAttributes.GetParentFileName().empty();
}

} // namespace

// Tells whether saving store at path would put derived data over an original run. It is false when
// path holds no readable native file, when the file there is itself derived, and when store is an
// original too.
bool ReplacesMeasuredRun(const DataStore& store, const std::string& path) {
    const std::optional<DataStore> held = NativeFileHeader(path);
    if (!held || MadeFromAFile(*held)) {
        return false; // no measured run there
    }
    const bool thatRun = !MadeFromAFile(store) && store.attributes.GetFileID() == held->attributes.GetFileID();
    return !thatRun && MadeFromAFile(store);
}

// Stamps made as derived from the file at heldPath. When that file is a readable native one, its
// attributes on disk are the parent, since the working copy may have moved on since loading;
// otherwise the working attributes stand in. The result counts as modified if the caller says so,
// if the working data are modified, or if their attributes no longer equal those on disk.
void StampMadeFrom(DataStore& made, const DataStore& working, const std::string& heldPath, bool modified) {
    DataStore parent(true);
    parent.attributes = working.attributes;
    bool changedInPlace = false;
    if (const std::optional<DataStore> held = NativeFileHeader(heldPath)) {
        changedInPlace = !(held->attributes == working.attributes);
        parent.attributes = held->attributes;
    }
    dsstamp::StampDerivedStore(made, parent, heldPath,
                               modified || changedInPlace || !working.attributes.IsNotModified());
}

// Turns the data set into a store, then cuts it to the x range given for dimension 0. The range,
// subset and extractor are chained to the local store and end with this call; the caller owns the
// extracted store alone. A range without points throws and never returns null.
std::unique_ptr<DataStore> BuildPlotStore(const CDataSet& dataSet, const std::vector<int>* mask,
                                          std::pair<double, double> xRange, bool stampModified) {
    DataStore created = dataSet.CreateDataStore(mask);
    // The time is stamped before the cut, on the store from which the extract is taken.
    if (stampModified) {
        created.UpdateLastModified();
    }
    CDSRangeDim ranges(&created);
    ranges.SetRange(0, {static_cast<float>(xRange.first), static_cast<float>(xRange.second)});
    CDSSubset subset(&ranges);
    CDataStoreExtractor extractor(subset);
    std::unique_ptr<DataStore> extracted = extractor.Extract();
    if (!extracted) {
        throw std::runtime_error("There are no points inside the plot's x range.");
    }
    // A cut to the x range is the same data: it keeps the data's title.
    extracted->title = created.title;
    return extracted;
}

namespace {

// The format dispatch; the save's "Saved data :" entry goes to dataSet (when
// given) once the file is written, or, with intoStore, into the store's own
// history before writing, so that the file carries it (and out again when
// the write fails).
bool WriteStoreInFormat(DataStore& store, int format, const std::string& path, CDataSet* dataSet,
                        bool intoStore) {
    // Checked before the format number, by the extension of the path alone, so the refusal comes
    // before any warning, remark or record.
    if (DottedExtension(path) == ".glb" && !store.IsSpectraKinetic()) {
        throw std::runtime_error(kSpectraKineticText);
    }
    if (format < 0 || format >= fileformats::kFormatCount) {
        AppMessageBox(MB_ICONHAND, "%s", "Error! Unknown format!\n");
        return false;
    }
    // Data leaving in a format that does not keep the regulated mode's
    // controls are an export: warned about first and recorded, written or
    // failed, as the launch pad's Export Data is.
    const bool leaves = launchpad::ExportsAreControlled() && !launchpad::IsControlledFormat(format);
    // Declining the warning ends the save here: the store is unchanged and no export is recorded,
    // because nothing was attempted.
    if (leaves && !launchpad::ConfirmExport()) {
        return false;
    }
    // Every way out below this point calls this once, with an empty reason for success. Data made
    // from a file are recorded under the parent's name, others under their title.
    const auto record = [&](const std::string& reason) {
        if (leaves) {
            const std::string& parent = store.parentAttributes.GetParentFileName();
            launchpad::RecordExport(parent.empty() ? store.title : parent, path,
                                    launchpad::ExportFormatName(format), reason);
        }
    };
    const std::string detail = SavedToFileText(path);
    // Both copies must be taken before the remark and the entry are added, since undo puts them
    // back whole.
    const QLIB::Array<std::string> remarksBefore = store.remarks;
    const HistoryList historyBefore = store.history;
    // A remark is one line: the text formats cannot hold a line break in it.
    store.AddRemark(detail.substr(0, detail.size() - 2));
    if (intoStore) {
        store.AddHistoryEntry(ViewerHistoryEntry(kSavedDataAction, detail));
    }
    const auto undo = [&] {
        store.remarks = remarksBefore;
        store.history = historyBefore;
    };
    // ExportCDNN shows its own box when it refuses, so its false is passed on without another.
    // Exceptions are undone and recorded, then rethrown for the caller to show.
    bool written = false;
    if (format == fileformats::kCdnn) {
        std::string why;
        try {
            written = ExportCDNN(store, path, &why);
        } catch (const std::exception& e) {
            undo();
            record(e.what());
            throw;
        } catch (...) {
            undo();
            record("unknown error");
            throw;
        }
        if (!written) {
            undo();
            record(why);
            return false;
        }
    } else {
        const launchpad::ExportResult result = launchpad::WriteExport(store, format, path);
        // Two kinds of failure are told apart: an error text is thrown for the caller to show,
        // while a file that could not be written is shown here and ends in false. The store is put
        // back first in both.
        if (result.outcome != launchpad::ExportOutcome::Written) {
            undo();
            if (!result.error.empty()) {
                record(result.error);
                throw std::runtime_error(result.error);
            }
            const std::string text =
                support::WithWriteReason(support::Format("Can't open %s for writing.", path.c_str()), result.reason);
            record(text);
            AppMessageBox(MB_OK, "%s", text.c_str());
            return false;
        }
        written = true;
    }
    // The data set gets its entry only after the file is written, so unlike the store it needs no
    // undo.
    if (dataSet) {
        dataSet->AddHistoryEntry(ViewerHistoryEntry(kSavedDataAction, detail));
    }
    record({});
    return true;
}

} // namespace

// The "saved" entry goes to dataSet, or nowhere when it is null; the store itself keeps only the
// new remark.
bool SaveStoreInFormat(DataStore& store, int format, const std::string& path, CDataSet* dataSet) {
    return WriteStoreInFormat(store, format, path, dataSet, false);
}

// For a store whose own history should tell of the save: the entry goes in before writing, so the
// file holds it too.
bool SaveOwnStoreInFormat(DataStore& store, int format, const std::string& path) {
    return WriteStoreInFormat(store, format, path, nullptr, true);
}

bool ExportCDNN(DataStore& store, const std::string& path) { return ExportCDNN(store, path, nullptr); }

// Checks that the store holds one spectrum of a usable step and range, then writes it as x and y
// columns. Each refusal shows a box, puts the same text in reason if that is not null, and returns
// false, so callers need no message of their own.
bool ExportCDNN(DataStore& store, const std::string& path, std::string* reason) {
    // A refusal tells its box's text as the reason.
    const auto refuse = [reason](std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        if (reason) {
            *reason = std::move(text);
        }
        return false;
    };
    CDataSet dataSet;
    dataSet.ExtractTraces(store, 0, -1, 0, -1);
    if (dataSet.GetTraceCount() != 1 || dataSet.GetValues().GetRowCount() < 1) {
        AppMessageBox(MB_OK, "%s", cdnn::kTraceCountText);
        return refuse(cdnn::kTraceCountText);
    }
    std::vector<double> x = dataSet.GetXValues();
    std::vector<double> y = dataSet.GetValues()[0];
    // Fewer points could not cover 210 to 260 even at the widest step: at a step of 1 that range
    // takes 51 points. The check also makes reading x[0] and x[1] below valid.
    if (x.size() < 51) {
        AppMessageBox(MB_OK, "%s", cdnn::kPointCountText);
        return refuse(cdnn::kPointCountText);
    }
    // Rounds the spacing to one decimal, so that small errors in stored x values do not matter:
    // 0.1999 gives trunc(2.499) / 10 = 0.2. First minus second is positive only for falling x, so
    // rising x is refused by the next test.
    const double step = std::trunc(10.0 * (x[0] - x[1]) + 0.5) / 10.0;
    if (!((step > 0.0 && step <= 0.5) || step == 1.0)) {
        AppMessageBox(MB_OK, "%s", cdnn::kStepText);
        return refuse(cdnn::kStepText);
    }
    // The step must divide 1 evenly for whole units to be picked by index. 0.2 gives 5 points per
    // unit and passes; 0.4 gives 2.5, which truncates to 2 and is refused.
    const double perUnit = std::trunc(1.0 / step);
    if (perUnit != 1.0 / step) {
        AppMessageBox(MB_OK, "%s", cdnn::kFactorText);
        return refuse(cdnn::kFactorText);
    }
    // The range checks below read front as the lowest x and back as the highest, so falling data
    // are turned round, x and y together.
    if (x.back() < x.front()) {
        std::reverse(x.begin(), x.end());
        std::reverse(y.begin(), y.end());
    }
    if (x.front() > 210.0 || x.back() < 260.0) {
        AppMessageBox(MB_OK, cdnn::kRangeFormat, 210, 260);
        return refuse(support::Format(cdnn::kRangeFormat, 210, 260));
    }
    // Only a hint, and the export goes on: data from 200 to 260 pass the range check above but
    // start later than 190.
    if (x.front() > 190.0) {
        AppMessageBox(MB_ICONINFORMATION, cdnn::kBestFormat, 190, 260);
    }
    // Looks at every perUnit-th point from 180 to 260, the same stride and limits that are handed
    // to WriteXYColumns, so a missing value between those points does not stop the export.
    const auto stride = static_cast<std::size_t>(perUnit);
    for (std::size_t i = 0; i < x.size() && i < y.size(); i += stride) {
        if (180.0 <= x[i] && x[i] <= 260.0 && !std::isfinite(y[i])) {
            AppMessageBox(MB_OK, "%s", cdnn::kMissingText);
            return refuse(cdnn::kMissingText);
        }
    }
    // The format holds one spectrum: the others are named in a box.
    const DataStore::TraceNames left = store.OtherTraceNames(0);
    if (left.count > 0) {
        AppMessageBox(kLeftTracesBoxStyle, "%s", LeftTracesText(cdnn::kOneSpectrumText, left).c_str());
    }
    bool written = false;
    std::string why;
    try {
        written = support::WriteFileSafely(
            path,
            [&](std::ostream& out) {
                out.imbue(std::locale::classic());
                WriteXYColumns(out, x, y, static_cast<unsigned>(perUnit), 180, 260);
            },
            support::IfExists::Replace, &why);
    } catch (const std::exception& e) {
        written = false;
        why = e.what();
    }
    if (!written) {
        const std::string text = support::WithWriteReason(support::Format(cdnn::kCannotWriteFormat, path.c_str()), why);
        AppMessageBox(MB_ICONINFORMATION, "%s", text.c_str());
        return refuse(text);
    }
    return written;
}

} // namespace dssave
