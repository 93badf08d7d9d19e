/*
 * Works out which export formats may be offered for a store, proposes a file name, writes the
 * chosen format and words the audit entries. A format is an index into the tables of fileformats
 * throughout, so the numbers OfferedExportFormats returns are table indexes and not positions in
 * the offered list. The texts from ExportExclusions filter that list, and PreselectedExportFormat
 * then picks from it. WriteExport reports trouble in its result and logs nothing itself;
 * RecordExport does the logging.
 */
#include "viewer/launchpad/ExportFormats.h"

#include "viewer/launchpad/LaunchPadPaths.h"

#include "datamodel/DataStore.h"
#include "datamodel/FileFormats.h"
#include "support/AuditTrail.h"
#include "support/Compliance.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <exception>
#include <stdexcept>

namespace launchpad {

// Throws for an index outside the table. kFormats and kFormatFilters are read with the same index,
// so their entries must stay in the same order. The last field is false for kCdnn alone, the one
// table entry WriteExport refuses.
ExportFormat ExportFormatAt(int index) {
    if (index < 0 || index >= fileformats::kFormatCount) {
        throw std::out_of_range("export format index");
    }
    const fileformats::FormatInfo& info = fileformats::kFormats[index];
    return {index, info.name, info.extension, fileformats::kFormatFilters[index],
            index != fileformats::kCdnn};
}

int ExportFormatCount() { return fileformats::kFormatCount; }

std::vector<std::string> ExportExclusions(const DataStore& store) {
    std::vector<std::string> exclusions{".txt"};
    if (!store.IsSpectraKinetic()) {
        exclusions.emplace_back(".glb");
    }
    return exclusions;
}

std::vector<int> OfferedExportFormats(const std::vector<std::string>& exclusions) {
    std::vector<int> offered;
    for (int i = 0; i < fileformats::kFormatCount; ++i) {
        const std::string extension = fileformats::kFormats[i].extension;
        bool excluded = false;
        for (const std::string& text : exclusions) {
            // The text may match anywhere in the extension: ".glb" would drop ".glbx" as well. An
            // empty text is skipped because find would match it at position 0 and exclude each
            // format.
            if (!text.empty() && extension.find(text) != std::string::npos) {
                excluded = true;
                break;
            }
        }
        if (!excluded) {
            offered.push_back(i);
        }
    }
    return offered;
}

// A stored default that is not on offer gives way to the first offered format: with {0, 2, 5}
// offered and 3 stored the answer is 0. Nothing offered gives -1.
int PreselectedExportFormat(int storedDefault, const std::vector<int>& offered) {
    for (int index : offered) {
        if (index == storedDefault) {
            return index;
        }
    }
    return offered.empty() ? -1 : offered.front();
}

std::string ProposedExportName(const std::string& selectedPath, const std::string& extension) {
    const std::string name = FileNameFromPath(selectedPath);
    // Only the part from the last dot is replaced: "run.01.dat" with ".csv" gives "run.01.csv".
    // The extension must bring its own dot, and a name without a dot gives an empty proposal.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    return name.substr(0, dot) + extension;
}

ExportResult WriteExport(DataStore& store, int format, const std::string& path) {
    ExportResult result;
    // kCdnn lies within the table but has no case in the switch below. Without this test the
    // default branch would write nothing and the export could still count as written.
    if (format < 0 || format >= fileformats::kFormatCount || format == fileformats::kCdnn) {
        result.outcome = ExportOutcome::NoWriter;
        return result;
    }
    auto write = [&](std::ostream& out) {
        switch (format) {
        case fileformats::kQelBinaryX:
            store.WriteQelBinaryX(out, false);
            break;
        case fileformats::kQelBinary:
            store.WriteQelBinary(out, false);
            break;
        case fileformats::kQelDataStore:
            store.WriteQelDataStore(out, false);
            break;
        case fileformats::kOrvAsciiSpectraKinetic:
            store.WriteOrvAsciiSpectraKinetic(out);
            break;
        case fileformats::kOrvAscii:
            store.WriteOrvAscii(out, 0);
            break;
        case fileformats::kJcampDx:
            store.WriteJCAMPDX(out);
            break;
        case fileformats::kSimpleCsv:
            store.WriteSimpleCSV(out);
            break;
        case fileformats::kQelDataCsv:
            store.WriteQelDataCSV(out, false);
            break;
        case fileformats::kQelDataTsv:
            store.WriteQelDataTSV(out, false);
            break;
        default:
            break;
        }
    };
    try {
        // The outcome keeps its initial value unless the write succeeds. A refusal leaves its text
        // in reason, an exception from a writer leaves its text in error.
        if (support::WriteFileSafely(path, write, support::IfExists::Replace, &result.reason)) {
            result.outcome = ExportOutcome::Written;
        }
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    return result;
}

std::string ExportFormatName(int format) {
    // Unlike ExportFormatAt this does not throw, so an audit text can be made for any number.
    return format >= 0 && format < fileformats::kFormatCount ? fileformats::kFormats[format].name
                                                             : "unknown";
}

std::string ExportAuditText(const std::string& source, const std::string& target, int format) {
    return support::Format("Data exported from %s to %s as %s.", source.c_str(), target.c_str(),
                           ExportFormatName(format).c_str());
}

std::string ExportFailedAuditText(const std::string& source, const std::string& target,
                                  const std::string& format, const std::string& reason) {
    return support::Format("Data export from %s to %s as %s failed: %s", source.c_str(),
                           target.c_str(), format.c_str(), reason.c_str());
}

bool ExportsAreControlled() { return GetComplianceFlags()->cfrCompliant != 0; }

bool ConfirmExport() {
    // The box is shown only when exports are controlled; otherwise the answer is true without a
    // question.
    return !ExportsAreControlled() ||
           AppMessageBox(MB_OKCANCEL | MB_ICONEXCLAMATION, "%s", kExportWarningText) == IDOK;
}

void RecordExport(const std::string& source, const std::string& target, const std::string& format,
                  const std::string& reason) {
    EventLogReporter audit("Qel-Data Viewer");
    // An empty reason stands for success, so a failed export must come with some text or it is
    // logged as done.
    if (reason.empty()) {
        audit.ReportInfo(support::Format("Data exported from %s to %s as %s.", source.c_str(),
                                         target.c_str(), format.c_str()));
    } else {
        audit.Report(EVENTLOG_WARNING_TYPE,
                     ExportFailedAuditText(source, target, format, reason).c_str());
    }
}

bool IsControlledFormat(int format) {
    return format == fileformats::kQelBinaryX || format == fileformats::kQelBinary ||
           format == fileformats::kQelDataStore;
}

} // namespace launchpad
