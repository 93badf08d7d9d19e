#pragma once
// Writing a data-set window's data out, without widgets: the complete store
// (Save All, QelBinaryX only), a store built from the traces shown or
// selected and written in any of the ten formats (one format dispatch), and
// the CDNN text export of one spectrum.
//
// Every file goes through the support library's safe writer: it appears
// whole or not at all, and a file it replaces stays whole when a write
// fails. A save records itself ("Saved data :") only once the file is
// written: the entry or remark put into a store before writing (so that the
// file carries it) is taken out again when the write fails.

#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "datamodel/History.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dssave {

inline constexpr char kProgramName[] = "Qel-Data Viewer";
inline constexpr char kProgramVersion[] = "4.4.2.0";
inline constexpr char kSavedDataAction[] = "Saved data :";

// The filter of Save All (two blanks before the parenthesis).
inline constexpr char kSaveAllFilter[] = "QelBinaryX  (*.dsx)|*.dsx|";
inline constexpr char kSaveAllExtensionText[] =
    "Error! Can only save complete DataStore in QelBinaryX (.dsx) file format.\n";
inline constexpr char kSpectraKineticText[] = "Error! Cannot convert this plot to Spectra-Kinetic format.";
inline constexpr char kNoTracesText[] = "Error. There are no traces to save.\n";
inline constexpr char kSelectTracesText[] = "Please select the traces which you wish to save.";

// The save filter of the format dispatch: every format of the table, in
// table order; the n-th filter chooses the n-th format.
std::string SaveFormatFilter();

// A history entry of the viewer (program "Qel-Data Viewer", version
// "4.4.2.0") with the action and detail, user and time of now.
HistoryEntry ViewerHistoryEntry(const std::string& action, const std::string& detail);

// What a file cut from another (a split by temperature or wavelength, a
// slice of a decomposition) says of where it came from.
inline constexpr char kCutFromAction[] = "Data extracted :";

// "<name> <first> to <last> (<n> values)" for each dimension of store,
// "; " between them (the dimensions' short names, numbers in the C locale).
std::string DescribeExtents(const DataStore& store);

// Makes store, cut from source (read from sourceFile), say so: its history
// is one entry (kCutFromAction) naming the file, its file ID and what was
// cut (cut, e.g. "Temperature=25.5; Wavelength 200 to 230 (4 values)"),
// with no acquisition of its own; it gets attributes of its own with the
// source file as its parent (dsstamp::StampDerivedStore, modified as
// given).
void RecordCutFrom(DataStore& store, const DataStore& source, const std::string& sourceFile, const std::string& cut,
                   bool modified);

// "." followed by the extension of the path's file name, lower-cased; "."
// alone when the name has none.
std::string DottedExtension(const std::string& path);

// Save All's writing: the path's extension must be ".dsx" (any case), else
// it throws kSaveAllExtensionText and nothing changes. The store's history
// gets "Saved data :" (the source name and the path) and the store is
// written; when the file cannot be written the entry is taken out again and
// it throws "Error! Can't open <path> for writing." with the writer's reason
// on a line below (a writer's own exception passes on, the entry taken out
// as well).
void SaveCompleteDataStore(DataStore& store, const std::string& sourceName, const std::string& path);

// Before a window's store is written whole: a changed store (marked
// modified) is a new file each time it is written, with a file ID and a
// time stamp of its own (its parent and its flags stay), so that the copy
// saved first and a file saved after it never share an ID. A store as
// measured keeps the ID its file holds. Returns the attributes it had, for
// a write that fails to put back.
FileAttributes StampOwnFile(DataStore& store);

// The question before the file a window was read from is written over with
// values changed in place since (%s: the file's name); No writes nothing.
inline constexpr char kReplaceRunText[] =
    "%s holds the run as it was read. Its values were changed in this window: the file saved would be a "
    "changed copy of that run (marked modified, with the run as its parent), and the measured run would be "
    "replaced by it.\n\nDo you want to replace the measured run with the changed copy?";

// The same question before a store made from a window's data (the plot,
// the selected traces, a conversion) takes the place of a measured run.
inline constexpr char kReplaceRunWithMadeText[] =
    "%s holds a measured run. The file saved would be a new file made from the data of this window (with the "
    "file it came from as its parent), and the measured run would be replaced by it.\n\nDo you want to replace "
    "the measured run?";

// Whether writing store to path would put anything but the measured run
// there in its place: path holds a measured run (a native file of data as
// measured, made from no other file) and store is not that run but a
// changed copy or a store made from a file. Asked whatever was saved where
// before: the question follows the file, not the store's saved flag.
bool ReplacesMeasuredRun(const DataStore& store, const std::string& path);

// Stamps a store made from a window's data (the plot, the selected traces)
// as made from the file the window holds (heldPath), with that file's
// attributes, as the file holds them, as its parent's. Values changed in
// place since the file was read (the working store carries attributes the
// file does not hold) make it a changed copy of that file. Without a file
// readable at heldPath the working store stands for it. Modified also when
// the working store's data are not as measured; compliant by the viewer's
// one rule (dsstamp::StampDerivedStore).
void StampMadeFrom(DataStore& made, const DataStore& working, const std::string& heldPath, bool modified);

// The store Save Current Plot and Save Selected Traces write: the traces of
// dataSet that are not removed (and, with a mask, marked 1), cut to the x
// range (as floats). stampModified renews the new store's last-modified
// time. An empty result throws the extractor's text.
std::unique_ptr<DataStore> BuildPlotStore(const CDataSet& dataSet, const std::vector<int>* mask,
                                          std::pair<double, double> xRange, bool stampModified);

// The format dispatch: writes store to path in the format of the table
// (fileformats::FormatIndex). Answers true when the file was written.
//  - A path ending in ".glb" for a store that is not spectra-kinetic throws
//    kSpectraKineticText, whatever the format.
//  - The remark "The data was saved to file : <path>." (one line: the text
//    formats hold no line break in a remark) goes into the store before
//    writing (the file carries it) and out again on failure; on success
//    dataSet (when given) gets the "Saved data :" entry.
//  - CDNN goes to ExportCDNN. A format outside the table shows "Error!
//    Unknown format!\n"; a file that cannot be written shows "Can't open
//    <path> for writing." and the writer's reason; both answer false. A writer's exception passes on
//    (as std::runtime_error with its text) and the target stays as it was.
bool SaveStoreInFormat(DataStore& store, int format, const std::string& path, CDataSet* dataSet);

// The format dispatch for a store of its own, one no window shows (the
// result of a CD unit conversion): the save is recorded in that store alone.
// Its "Saved data :" entry goes into the store's history before writing, so
// that the file carries it, beside the remark; both go again when the write
// fails. No window's data set records anything: the window's data were not
// saved.
bool SaveOwnStoreInFormat(DataStore& store, int format, const std::string& path);

// The CDNN export of store's one spectrum (dimension 0 as x, property 0):
// wavelength and value columns, 1 nm apart from 180 to 260 nm. Shows its own
// messages (support's AppMessageBox) and answers true when the file was
// written. Refused: not exactly one trace, fewer than 51 points, a step
// (rounded to 0.1 nm, descending) other than 0.1, 0.2, 0.5 or 1, a range
// that does not start at 210 nm or below and end at 260 nm or above. A
// start above 190 nm is noted and the export goes on. It writes the
// spectrum at the store's current positions; a box names every other trace
// of the store (DataStore::OtherTraceNames). A file the writer
// refuses shows cdnn::kCannotWriteFormat and the writer's reason.
bool ExportCDNN(DataStore& store, const std::string& path);
// The same; when nothing was written, reason (when given) tells why: the
// text of the box that said so.
bool ExportCDNN(DataStore& store, const std::string& path, std::string* reason);

namespace cdnn {
inline constexpr char kTraceCountText[] = "Please select one trace only!";
inline constexpr char kPointCountText[] = "This spectrum does not have enough points to export as CDNN data.";
inline constexpr char kStepText[] = "Sorry! The step size is not appropriate for CDNN export.\n";
inline constexpr char kFactorText[] = "The step size is not a factor of 1.";
// What the box that names the traces left out says the format holds.
inline constexpr char kOneSpectrumText[] = "A CDNN file holds one spectrum.";
// A point the export writes was never measured (its value is missing).
inline constexpr char kMissingText[] =
    "Sorry! The trace has missing values (points that were never measured) between 180nm and 260nm.\n"
    "The CDNN export needs a measured value at every wavelength it writes.";
// Filled with the start and end limits (210, 260 for the check; 190, 260
// for the hint).
inline constexpr char kRangeFormat[] = "The wavelength range must start at %dnm or below and end at %dnm or above.";
inline constexpr char kBestFormat[] =
    "For best results, the wavelength range should start at %dnm or below and end at %dnm or above.";
// The box of a file that cannot be written, followed by the writer's reason.
inline constexpr char kCannotWriteFormat[] = "Sorry. Can't open %s for writing.";
} // namespace cdnn

} // namespace dssave
