#pragma once
// The formats the launch pad's export offers and the writing of one export.
// The format index is the row of the data model's format table
// (datamodel/FileFormats.h); it is what the profile keeps as the default.

#include <string>
#include <vector>

class DataStore;

namespace launchpad {

struct ExportFormat {
    int index;
    const char* name;
    const char* extension; // with the dot
    const char* filter;    // file-dialog filter text ("name (*.ext)|*.ext;|")
    bool hasWriter;
};

// The format of index (0 .. fileformats::kFormatCount - 1).
ExportFormat ExportFormatAt(int index);
int ExportFormatCount();

// The extensions the launch pad never offers for a store: ".txt" always,
// ".glb" unless the store is spectra-kinetic.
std::vector<std::string> ExportExclusions(const DataStore& store);

// The format indexes, in table order, whose extension contains none of the
// excluded texts.
std::vector<int> OfferedExportFormats(const std::vector<std::string>& exclusions);

// The stored default when it is offered, else the first offered format;
// -1 when nothing is offered.
int PreselectedExportFormat(int storedDefault, const std::vector<int>& offered);

// The name the save dialog proposes: the selected file's name with its last
// extension replaced by extension; empty when the name has no ".".
std::string ProposedExportName(const std::string& selectedPath, const std::string& extension);

enum class ExportOutcome {
    Written,
    NoWriter, // the format has no writer
    Failed,   // nothing written (an existing file left whole); see error
};

struct ExportResult {
    ExportOutcome outcome = ExportOutcome::Failed;
    std::string error;  // the writer's text, or empty when the file could not be written
    std::string reason; // then why not, as the safe writer tells it
};

// Writes store in format to path through the safe writer: the file appears
// whole or not at all.
ExportResult WriteExport(DataStore& store, int format, const std::string& path);

// The audit trail's text of one export.
std::string ExportAuditText(const std::string& source, const std::string& target, int format);

// The warning before data leave the viewer in a format that does not keep
// the regulated mode's controls; the export is recorded in the audit trail.
inline constexpr const char* kExportWarningText =
    "Warning!\n\nData exported from the Qel-Data Viewer will no longer be controlled with respect to \"FDA Title 21 "
    "CFR Part 11\". \n\nThis action will be logged in the computer's system event log.";
// Whether a file of format keeps those controls (the native data store
// formats do; every export does not).
bool IsControlledFormat(int format);

// Every other way data leave the viewer (a save in a format that does not
// keep the controls, Decompose Data, Save Data As Separate Graphs,
// Temperature Ramp Data, a print to a PDF file) is an export as Export Data
// is: in the regulated mode the warning comes first (Cancel writes nothing)
// and each attempt, written or failed, is one entry of the audit trail.
// Export Data itself shows the warning in its dialog and records every
// export in every mode.

// Whether such an export is warned about and recorded now.
bool ExportsAreControlled();
// When exports are controlled, the warning with OK and Cancel: true to go
// on. Otherwise true without asking.
bool ConfirmExport();
// The audit trail's text of an export that failed, with its reason.
std::string ExportFailedAuditText(const std::string& source, const std::string& target,
                                  const std::string& format, const std::string& reason);
// Records one export from source to target in the named format: written
// when reason is empty, else failed for that reason.
void RecordExport(const std::string& source, const std::string& target, const std::string& format,
                  const std::string& reason = {});
// The name of format in the trail ("unknown" outside the table).
std::string ExportFormatName(int format);

} // namespace launchpad
