// The view model's selection and input: clicks, keys, the wheel, the rubber
// band, the point read-out and the choice of context menu.

#include "viewer/dataset/DSViewModel.h"

#include "datamodel/DataSet.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSViewSave.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

// A trace counts as present only when its state is exactly 1 and its index lies inside both the
// state list and the selection flags. A true result therefore also means that m_selection can be
// indexed with i, which ToggleTraceSelection and StepTrace rely on.
bool DSViewModel::IsPresent(int i) const {
    if (!m_dataSet || i < 0)
        return false;
    const std::vector<int>& states = m_dataSet->GetTraceStates();
    return static_cast<std::size_t>(i) < states.size() && static_cast<std::size_t>(i) < m_selection.size() &&
           states[static_cast<std::size_t>(i)] == 1;
}

bool DSViewModel::IsFlagged(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < m_selection.size() && m_selection[static_cast<std::size_t>(i)] == 1;
}

void DSViewModel::ClearSelectionFlags() { std::fill(m_selection.begin(), m_selection.end(), 0); }

// Recounts from the flags instead of reading m_selectedCount. A flag left on a trace that is not
// present is ignored.
int DSViewModel::CountSelected() const {
    int count = 0;
    for (int i = 0; i < static_cast<int>(m_selection.size()); ++i)
        if (IsPresent(i) && IsFlagged(i))
            ++count;
    return count;
}

// Gives -1 without a data set but the size of m_selection when nothing is selected, so a caller
// must test the upper bound as well as the sign.
int DSViewModel::FirstSelectedTrace() const {
    if (!m_dataSet)
        return -1;
    for (int i = 0; i < static_cast<int>(m_selection.size()); ++i)
        if (IsPresent(i) && IsFlagged(i))
            return i;
    return static_cast<int>(m_selection.size());
}

// Calls the y getter only for its exceptions: once it returns, m_dataSet is known not to be null
// and exactly one trace is selected.
std::vector<double> DSViewModel::GetSelectedXValues() const {
    (void)GetSelectedYValues(); // the same checks
    return m_dataSet->GetXValues();
}

// Tests the stored count first and then counts the flags again, so a count that no longer matches
// the flags ends in an exception and not in the wrong trace's values.
std::vector<double> DSViewModel::GetSelectedYValues() const {
    if (m_selectedCount == 0)
        throw std::runtime_error("No data is available.\n");
    if (m_selectedCount > 1)
        throw std::runtime_error("No data is available (multiple traces selected).\n");
    if (!m_dataSet)
        throw std::runtime_error("No dataset has been loaded.");
    if (!m_dataSet->IsValid())
        throw std::runtime_error("No data is available.\n");
    if (CountSelected() != 1)
        throw std::runtime_error("There should only be ONE Trace selected.\n");
    const int first = FirstSelectedTrace();
    // There can be more flags than rows of values, so the index found among the flags is checked
    // against the matrix before it is used.
    if (first >= m_dataSet->GetValues().GetRowCount())
        throw std::runtime_error("No valid trace is selected.\n");
    return m_dataSet->GetValues()[first];
}

// The flags must already be up to date when this is called. With a count of 1 it goes through the
// throwing getters, which also read m_selectedCount, so that member has to be stored first.
void DSViewModel::UpdateSelection(int count) {
    m_selectedCount = count;
    m_selectionChanged = true;
    if (count == 1) {
        const std::vector<double> x = GetSelectedXValues();
        const std::vector<double> y = GetSelectedYValues();
        int index = m_main.GetCursorPoint();
        // NearestPointIndex gives -1 for an empty x axis, and a cursor kept from a longer data set
        // may lie past the end; both fall back to the first point.
        if (index < 0 || static_cast<std::size_t>(index) >= x.size())
            index = 0;
        if (m_bar && static_cast<std::size_t>(index) < x.size() && static_cast<std::size_t>(index) < y.size())
            m_bar->ShowCoordinates(static_cast<float>(x[static_cast<std::size_t>(index)]),
                                   static_cast<float>(y[static_cast<std::size_t>(index)]));
    } else if (m_bar) {
        m_bar->SelectTrace(-1);
        m_bar->ClearCoordinates();
    }
    // Counted again here because RemoveTraces changes the states just before it calls this method.
    if (m_dataSet) {
        const std::vector<int>& states = m_dataSet->GetTraceStates();
        m_presentCount = static_cast<int>(std::count_if(states.begin(), states.end(), [](int s) { return s != 0; }));
    }
}

// With traces 0 and 2 selected, a plain click on 2 clears everything and leaves nothing selected.
// The same click with Ctrl drops only 2, so the count goes from 2 to 1 and the current trace
// becomes 0. An index that is not present changes nothing and returns the old current trace.
int DSViewModel::ToggleTraceSelection(int index, bool keep, unsigned modifiers) {
    if (m_dataSet && IsPresent(index)) {
        // Read before the flags are cleared; afterwards every trace would look unselected and a
        // plain click could never switch one off.
        const bool wasFlagged = IsFlagged(index);
        bool cleared = false;
        if ((modifiers & (kShift | kCtrl)) == 0 && !keep) {
            ClearSelectionFlags();
            m_selectedCount = 0;
            cleared = true;
        }
        if (wasFlagged) {
            m_selection[static_cast<std::size_t>(index)] = 0;
            // After a clear the count is already 0, and taking one off would make it -1.
            if (!cleared)
                --m_selectedCount;
            m_currentTrace = FirstSelectedTrace();
        } else {
            m_selection[static_cast<std::size_t>(index)] = 1;
            ++m_selectedCount;
            m_currentTrace = index;
        }
        m_selectionChanged = true;
    }
    return m_currentTrace;
}

void DSViewModel::ShowCurrentTrace() {
    if (m_bar)
        m_bar->SelectTrace(m_currentTrace);
}

// Acts on m_highlighted, so the caller has to set that first, as LeftButtonDown does.
void DSViewModel::SelectTraceCommand(unsigned modifiers) {
    m_currentTrace = ToggleTraceSelection(m_highlighted, false, modifiers);
    if (m_selectedCount == 1)
        ShowCurrentTrace();
    UpdateSelection(m_selectedCount);
}

// Going forward starts from the lowest selected trace, going back from the highest. With five
// present traces and 1 and 3 selected, both directions reach 2: forward from 1, back from 3. With
// extend the trace found joins the selection, otherwise it replaces it.
bool DSViewModel::StepTrace(bool next, bool extend) {
    const int n = static_cast<int>(m_selection.size());
    if (!m_dataSet || m_selectedCount <= 0 || n == 0)
        return false;
    if (extend && m_selectedCount >= n)
        return false;
    int start = -1;
    if (next) {
        for (int i = 0; i < n && start < 0; ++i)
            if (IsPresent(i) && IsFlagged(i))
                start = i;
    } else {
        for (int i = n - 1; i >= 0 && start < 0; --i)
            if (IsPresent(i) && IsFlagged(i))
                start = i;
    }
    if (start < 0)
        return false;
    // Adding n - 1 instead of subtracting 1 keeps the operand from going negative: with n = 5,
    // stepping back from 0 gives 4 % 5 = 4.
    const auto step = [n, next](int i) { return next ? (i + 1) % n : (i + n - 1) % n; };
    int candidate = step(start);
    // Skips traces that are absent or already selected. The walk wraps round, so it ends at start
    // after n steps at the latest.
    while (candidate != start && !(IsPresent(candidate) && !IsFlagged(candidate)))
        candidate = step(candidate);
    // Back at the start means no other trace to go to: without extend the
    // selection stays as it is, with extend nothing is added.
    if (candidate == start && extend)
        return false;
    if (!extend) {
        ClearSelectionFlags();
        m_selection[static_cast<std::size_t>(candidate)] = 1;
        m_selectedCount = 1;
        m_currentTrace = candidate;
        ShowCurrentTrace();
    } else {
        m_selection[static_cast<std::size_t>(candidate)] = 1;
        ++m_selectedCount;
    }
    m_selectionChanged = true;
    UpdateSelection(m_selectedCount);
    return true;
}

bool DSViewModel::SelectPreviousTrace(bool extend) { return StepTrace(false, extend); }
bool DSViewModel::SelectNextTrace(bool extend) { return StepTrace(true, extend); }

// Bisection that needs x sorted, rising or falling. For x = 200, 210, 220, 230 and a target of
// 213, lo and hi close in on indices 1 and 2; the distances are 3 and 7, so the result is 1. A tie
// goes to the smaller x value.
int DSViewModel::NearestPointIndex(const std::vector<double>& x, int px, int py) const {
    // On a logarithmic axis the plot coordinate is the exponent, so 2 has to become 100 before it
    // is compared with the x values.
    double target = m_main.PixelToWorld(px, py).first;
    if (m_logX)
        target = std::pow(10.0, target);
    if (x.empty())
        return -1;
    int lo = 0;
    int hi = static_cast<int>(x.size()) - 1;
    // For falling x the two ends change places, so lo stays on the side of the smaller values and
    // one comparison serves both orders. This is why the loop tests the absolute distance.
    if (x.back() < x.front())
        std::swap(lo, hi);
    while (std::abs(lo - hi) > 1) {
        const int mid = (lo + hi) / 2;
        if (target <= x[static_cast<std::size_t>(mid)])
            hi = mid;
        else
            lo = mid;
    }
    const float dLo = static_cast<float>(std::fabs(x[static_cast<std::size_t>(lo)] - target));
    const float dHi = static_cast<float>(std::fabs(x[static_cast<std::size_t>(hi)] - target));
    return dLo <= dHi ? lo : hi;
}

void DSViewModel::SelectAll() {
    for (int i = 0; i < static_cast<int>(m_selection.size()); ++i)
        if (IsPresent(i))
            m_selection[static_cast<std::size_t>(i)] = 1;
    m_currentTrace = FirstSelectedTrace();
    UpdateSelection(CountSelected());
}

void DSViewModel::DeselectAll() {
    ClearSelectionFlags();
    UpdateSelection(0);
}

// Sets the state of the chosen traces to 0 and takes out no rows, so the indices of the others
// stay as they are. With unselected false the flagged traces go, with true the unflagged ones.
void DSViewModel::RemoveTraces(bool unselected) {
    // The flags belong to the data set this view holds; if the document has moved on to another
    // one, they would pick the wrong traces.
    CDataSet* dataSet = m_doc.GetDataSet();
    if (!dataSet || dataSet != m_dataSet)
        return;
    m_swallowClick = true;
    std::vector<int> states = dataSet->GetTraceStates();
    const std::vector<std::string>& labels = dataSet->GetTraceLabels();
    std::string detail = "Traces Removed :\r\n";
    for (std::size_t i = 0; i < states.size(); ++i) {
        const bool flagged = IsFlagged(static_cast<int>(i));
        if (states[i] == 1 && flagged != unselected) {
            states[i] = 0;
            detail += "\\.." + (i < labels.size() ? labels[i] : std::string()) + "\r\n";
        }
    }
    dataSet->AddHistoryEntry(dssave::ViewerHistoryEntry("Traces Removed :", detail));
    dataSet->SetTraceStates(states);
    const int baseline = dataSet->GetBaselineIndex();
    // IsFlagged refuses a negative or too large index, so the write to m_selection below happens
    // only for a valid baseline.
    const bool keepBaseline = IsFlagged(baseline);
    ClearSelectionFlags();
    if (keepBaseline)
        m_selection[static_cast<std::size_t>(baseline)] = 1;
    m_selectedCount = 0;
    m_swallowClick = false;
    UpdateSelection(0);
    if (m_bar)
        m_bar->SetNames(dataSet->GetTraceLabels(), dataSet->GetTraceStates());
}

// Returns whether a drag may begin, which needs at least one trace selected after the click. A
// click beside all traces clears the selection and returns false.
bool DSViewModel::LeftButtonDown(int x, int y, unsigned modifiers) {
    if (!m_dataSet)
        return false;
    m_zoomStart = m_zoomEnd = {x, y};
    const int hit = m_main.HitTestTrace(x, y);
    if (m_selectedCount > 0 && hit < 0) {
        // Set when the view is deactivated or a context menu is opened over the plot. The next
        // click on empty space then only uses up this flag and the selection survives.
        if (m_swallowClick) {
            m_swallowClick = false;
            return false;
        }
        ClearSelectionFlags();
        m_selectedCount = 0;
        m_selectionChanged = true;
        UpdateSelection(0);
        return false;
    }
    if (hit >= 0 && !IsPresent(hit))
        return false;
    m_highlighted = hit;
    SelectTraceCommand(modifiers);
    const bool drag = m_selectedCount > 0;
    m_currentTrace = hit;
    return drag;
}

void DSViewModel::MouseMove(int x, int y, bool leftDown) {
    if (leftDown) {
        const auto [sx, sy] = m_zoomStart;
        for (DSPlotGraph* g : AllGraphs()) {
            // The first move of a drag starts the zoom with an empty rectangle at the point where
            // the button went down; later moves only stretch it.
            if (!g->IsZoomActive()) {
                g->SetZoomRect(sx, sy, sx, sy);
                g->BeginZoom();
            }
            g->SetZoomRect(sx, sy, x, y);
        }
        m_zoomEnd = {x, y};
        m_drawMode = 2;
    }
    // With one trace selected the cursor follows the mouse, and UpdateSelection passes the new
    // point to the bar.
    if (m_selectedCount == 1) {
        m_main.SetCursorPoint(NearestPointIndex(GetSelectedXValues(), x, y));
        UpdateSelection(m_selectedCount);
    }
    m_highlighted = m_main.HitTestTrace(x, y);
}

void DSViewModel::LeftButtonUp(int x, int y) {
    const auto [sx, sy] = m_zoomStart;
    for (DSPlotGraph* g : AllGraphs()) {
        // A click without a drag has no active zoom, so it leaves the ranges alone.
        if (g->IsZoomActive() && g->ZoomRectHasExtent()) {
            g->SetZoomRect(sx, sy, x, y);
            g->ApplyZoom(true);
        }
    }
    m_zoomEnd = {x, y};
    m_drawMode = 2;
}

// Shift alone gives axes 1 and Ctrl alone gives 0; no key, Alt or a combination such as Shift with
// Ctrl gives 2. A delta of 0 zooms out.
void DSViewModel::Wheel(unsigned modifiers, int delta) {
    const unsigned keys = modifiers & (kShift | kCtrl | kAlt);
    const int axes = keys == kShift ? 1 : keys == kCtrl ? 0 : 2;
    if (delta <= 0)
        ZoomOutAll(axes);
    else
        ZoomInAll(axes);
    m_drawMode = 2;
}

void DSViewModel::KeyDown(Key key, unsigned modifiers) {
    const bool extend = (modifiers & kShift) != 0;
    switch (key) {
    case kKeyDelete:
        RemoveTraces(false);
        break;
    case kKeyLeft:
        m_main.CursorLeft();
        UpdateSelection(m_selectedCount);
        break;
    case kKeyRight:
        m_main.CursorRight();
        UpdateSelection(m_selectedCount);
        break;
    case kKeyUp:
        SelectPreviousTrace(extend);
        break;
    case kKeyDown:
        SelectNextTrace(extend);
        break;
    }
}

void DSViewModel::ToggleCrosshair() {
    // The new state comes from the main graph alone, so an overlay that differed falls into line.
    const bool on = !m_main.GetCrosshairShown();
    for (DSPlotGraph* g : AllGraphs())
        g->SetCrosshairShown(on);
    m_drawMode = 2;
}

void DSViewModel::Activate(bool active, bool haveFrame) {
    if (active) {
        if (!haveFrame)
            return;
        ShowCurrentTrace();
        m_main.SetCursorReadoutActive(true);
        m_swallowClick = false;
    } else {
        m_swallowClick = true;
        m_main.SetCursorReadoutActive(false);
    }
    UpdateSelection(m_selectedCount);
}

// Stores the trace under the pointer in m_highlighted, where SelectTraceCommand will look for it.
// The trace menu is offered only for a present trace that is not yet selected.
DSViewModel::ContextChoice DSViewModel::RightButtonDown(int x, int y) {
    if (!m_dataSet)
        return kNoMenu;
    m_highlighted = m_main.HitTestTrace(x, y);
    switch (m_main.RegionAt(x, y)) {
    case DSPlotGraph::kRegionPlot:
        m_swallowClick = true;
        if (m_highlighted >= 0 && !IsFlagged(m_highlighted) && IsPresent(m_highlighted))
            return kTraceMenu;
        return m_selectedCount > 0 ? kSelectionMenu : kGeneralMenu;
    case DSPlotGraph::kRegionYTitle:
        return kPropertyPopup;
    case DSPlotGraph::kRegionXTitle:
        return kDimensionPopup;
    default:
        return kLegendMenu;
    }
}
