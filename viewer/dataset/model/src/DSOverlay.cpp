// Overlays dropped on a data-set view: files of the same measurement are
// appended to the window's data set, files with other x values get a graph
// of their own over the main one.

#include "viewer/dataset/DSViewModel.h"

#include "datamodel/DataSet.h"
#include "support/MessageBox.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/DSViewSave.h"

#include <sstream>

namespace {

std::string FirstWord(const std::string& text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos)
        return {};
    const std::size_t end = text.find(' ', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

// Fits one dropped file into the window: finds its x, trace and property dimensions by the
// window's names, extracts its traces, then appends them or lays them over as a graph of their
// own. The flags in notices outlast the call, so the dimension and limit messages come once for a
// whole drop.
bool DSViewModel::OverlayStore(const DataStore& loaded, const std::string& path, DropNotices& notices, int plotted,
                               const std::function<DSPlotGraph*()>& newGraph) {
    CDataSet* window = m_doc.GetDataSet();
    if (window == nullptr)
        return false;
    const int x = loaded.FindDimension(window->GetXDimensionName(), true);
    // With fewer than two x points there is no curve to draw.
    if (x < 0 || loaded.dimensions[x].GetCount() < 2) {
        if (!notices.dimensionGiven) {
            AppMessageBox(MB_OK | MB_ICONINFORMATION, "Sorry.  %s is not a compatible QelData DataStore in Dimension.",
                          path.c_str());
            notices.dimensionGiven = true;
        }
        return false;
    }
    const std::string& traceName = window->GetZDimensionName();
    int trace = FirstWord(traceName).empty() ? -1 : loaded.FindDimension(traceName, true);
    // The name search may land on the x dimension itself, which cannot serve as the trace
    // dimension too.
    if (trace == x)
        trace = -1;
    const int property = loaded.FindProperty(window->GetPropertyText(), true);
    // Without a trace dimension of the window's name, the longest one other than x is taken, the
    // first among equals. With x at 0 and counts 101, 3 and 5, trace becomes 2. A store with a
    // single dimension keeps -1.
    if (property >= 0 && trace < 0) {
        int most = -1;
        for (int k = 0; k < loaded.GetDimensionCount() && loaded.GetDimensionCount() >= 2; ++k) {
            if (k != x && loaded.dimensions[k].GetCount() > most) {
                most = loaded.dimensions[k].GetCount();
                trace = k;
            }
        }
    }
    CDataSet added;
    DataStore source(loaded); // extraction moves the store's positions
    // The property test comes first so that extraction never runs with a negative index; the
    // source comparison needs the extracted set and so comes last.
    if (property < 0 || !added.ExtractTraces(source, x, trace, property, -1) || !window->HasSameSource(added)) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "Sorry.  %s is not a compatible Qel-Data DataStore in Property",
                      path.c_str());
        return false;
    }
    // Traces can share the window's data set only when their x axes agree; otherwise the user is
    // asked before they become a separate overlay.
    notices.separateAxes = !window->HasSameXAxis(added);
    if (notices.separateAxes &&
        AppMessageBox(MB_YESNO | MB_ICONWARNING,
                      "Warning.  %s has different parameters in %s.\nTHESE TRACES WILL BE OVERLAID AND "
                      "UNEDITABLE\nDo you still want to continue?",
                      path.c_str(), "dimension") != IDYES)
        return false;
    added.SetTitle(FileNameFromPath(path), window->GetNamingSetting());

    if (notices.separateAxes) {
        // At the limit the file is left out, yet the answer is true, as for a file that was dealt
        // with.
        if (plotted >= kMaxPlottedDataSets) {
            if (!notices.limitGiven) {
                AppMessageBox(MB_OK | MB_ICONWARNING, "Total Number of Overlayed Traces has been exceeded");
                notices.limitGiven = true;
            }
            return true;
        }
        DSPlotGraph* graph = newGraph ? newGraph() : nullptr;
        if (graph == nullptr)
            return false;
        AddOverlay(graph, added);
        ApplyViewOptions();
        // The current limits go to every graph at the next drawing.
        m_pending |= kXCurrent | kYCurrent;
        return true;
    }

    if (!window->AppendTraces(added)) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "failed to drag-drop; unknown reason\n");
        return false;
    }
    std::ostringstream report;
    loaded.WriteAttributes(report);
    window->AddHistoryEntry(dssave::ViewerHistoryEntry("Plot overlayed : ", path + "\r\n" + report.str()));
    // Selection flags go by trace index, so the list must grow with the data set; the appended
    // traces start unselected and earlier flags keep their places.
    m_selection.resize(static_cast<std::size_t>(window->GetTraceCount()), 0);
    m_tracesAppended = true;
    return true;
}

// Answers null when there is no data set, nothing is selected or the subset cannot be made, so
// callers must test the pointer.
std::unique_ptr<CDataSet> DSViewModel::SelectedTracesCopy() const {
    if (!m_dataSet || m_selectedCount < 1)
        return nullptr;
    std::vector<int> mask(m_selection.size(), 0);
    // A flagged trace that is no longer present stays out of the copy.
    for (int i = 0; i < static_cast<int>(mask.size()); ++i)
        mask[static_cast<std::size_t>(i)] = IsPresent(i) && IsFlagged(i) ? 1 : 0;
    try {
        return std::make_unique<CDataSet>(m_dataSet->Subset(mask));
    } catch (const std::exception&) {
        return nullptr;
    }
}
