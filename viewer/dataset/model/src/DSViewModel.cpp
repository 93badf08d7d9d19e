/*
 * Keeps a main graph and its overlays in step with the document's data set. Document updates and
 * many commands only set flags: reload the data, selection changed, traces appended, and which x
 * and y ranges are wanted. PrepareDraw works these off in a fixed order, loading the graphs before
 * it sets their titles and ranges, and returns the resulting draw mode. The range helpers give all
 * graphs the same limits, so overlaid traces share one scale. Zoom steps and explicit plot limits
 * go to the graphs at once, without waiting for that pass.
 */
#include "viewer/dataset/DSViewModel.h"

#include "datamodel/DataSet.h"
#include "viewer/dataset/DSDoc.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr int kUnitMdeg = 0;
constexpr int kUnitDeltaA = 1;
constexpr int kUnitAbsorbance = 7;
constexpr int kUnitVoltage = 9;

// The share of the span added at each end of an automatic y range.
constexpr double kYMargin = 0.5 * 20.0 / 80.0;

} // namespace

// IsPresetEnabled and ApplyPreset address an entry by its position, so reordering the table
// changes what an index means to their callers.
const std::vector<DSViewModel::Preset>& DSViewModel::Presets() {
    static const std::vector<Preset> presets = {
        {kUnitDeltaA, -0.1, 0.1, "Scale cd range from -0.1 to 0.1 delta a"},
        {kUnitDeltaA, -0.01, 0.01, "Scale cd range from -0.01 to 0.01 delta a"},
        {kUnitDeltaA, -0.001, 0.001, "Scale cd range from -0.001 to 0.001 delta a"},
        {kUnitDeltaA, -0.0001, 0.0001, "Scale cd range from -0.0001 to 0.0001 delta a"},
        {kUnitMdeg, -1000, 1000, "Scale cd range from -1000 to 1000 mdeg"},
        {kUnitMdeg, -100, 100, "Scale cd range from -100 to 100 mdeg"},
        {kUnitMdeg, -50, 50, "Scale cd range from -50 to 50 mdeg"},
        {kUnitMdeg, -20, 20, "Scale cd range from -20 to 20 mdeg"},
        {kUnitMdeg, -10, 10, "Scale cd range from -10 to 10 mdeg"},
        {kUnitAbsorbance, 0, 5, "Scale absorbance range from 0 to 5"},
        {kUnitAbsorbance, 0, 2, "Scale absorbance range from 0 to 2"},
        {kUnitAbsorbance, 0, 1, "Scale absorbance range from 0 to 1"},
        {kUnitAbsorbance, 0, 0.5, "Scale absorbance range from 0 to 0.5"},
        {kUnitVoltage, -0.1, 0.1, "Scale the plot to +/- 0.1 volts."},
        {kUnitVoltage, -1, 1, "Scale the plot to +/- 1 volts."},
        {kUnitVoltage, -2.5, 2.5, "Scale the plot to +/- 2.5 volts."},
        {kUnitVoltage, -10, 10, "Scale the plot to +/- 10 volts."},
    };
    return presets;
}

// Holds its data set by value but the graph only by a plain pointer that is not deleted here, so
// the graph must outlive the overlay.
struct DSViewModel::Overlay {
    DSPlotGraph* graph;
    CDataSet dataSet;
};

// Defined here because destroying the owned overlays needs the complete Overlay type, which only
// this source file has.
DSViewModel::~DSViewModel() = default;

// Starting m_lastAutoScale at the present time means that the first timed y scaling also waits a
// full interval.
DSViewModel::DSViewModel(CDSDoc& doc, DSPlotGraph& mainGraph, support::Clock& clock)
    : m_doc(doc), m_main(mainGraph), m_clock(clock), m_lastAutoScale(clock.Now()) {}

template <typename F> void DSViewModel::ForEachGraph(F f) {
    f(m_main);
    for (auto& overlay : m_overlays) {
        f(*overlay->graph);
    }
}

// The body of ForEachGraph is visible only in this source file, so code elsewhere loops over this
// list instead. The main graph comes first.
std::vector<DSPlotGraph*> DSViewModel::AllGraphs() {
    std::vector<DSPlotGraph*> graphs;
    ForEachGraph([&graphs](DSPlotGraph& g) { graphs.push_back(&g); });
    return graphs;
}

void DSViewModel::Fetch() {
    m_dataSet = m_doc.GetDataSet();
    m_store = m_doc.GetStore();
}

void DSViewModel::OnInitialUpdate() {
    m_rebuild = true;
    m_pending = kXAuto | kYAuto;
    Fetch();
    // One flag for each z value, all cleared; without a data set the list is empty and every index
    // test fails.
    m_selection.assign(m_dataSet ? m_dataSet->GetZValues().size() : 0, 0);
    m_selectedCount = 0;
    if (m_dataSet && !m_dataSet->GetXValues().empty()) {
        // Takes the smallest and largest value instead of the two ends, so falling x values also
        // give a range in rising order.
        const auto [lo, hi] = std::minmax_element(m_dataSet->GetXValues().begin(), m_dataSet->GetXValues().end());
        m_fullX = std::pair<double, double>(*lo, *hi);
    }
}

// Most hints replace m_pending, which drops range requests not yet served; hint 3 reloads and
// leaves them standing. Hints 6 and 7 also reset the selection at once, so that input arriving
// before the next PrepareDraw does not meet flags sized for the former data set.
void DSViewModel::OnUpdate(int hint) {
    switch (hint) {
    case 1:
        m_rebuild = true;
        m_pending = kXAuto | kYDefault;
        break;
    case 2:
        m_rebuild = true;
        m_pending = kYTimed;
        break;
    case 3:
        m_rebuild = true;
        break;
    case 4:
        Fetch();
        m_rebuild = true;
        m_pending = kXAuto | kYAuto;
        break;
    case 5:
        m_rebuild = true;
        m_pending = kXAuto | kYAuto;
        break;
    case 6:
    case 7:
        Fetch();
        m_rebuild = true;
        if (m_dataSet) {
            const std::vector<double>& x = m_dataSet->GetXValues();
            if (!x.empty()) {
                const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
                m_fullX = std::pair<double, double>(*lo, *hi);
            }
            m_selection.assign(static_cast<std::size_t>(m_dataSet->GetTraceCount()), 0);
            m_selectedCount = 0;
            m_pending = kXAuto | kYAuto;
        }
        break;
    case 8:
        m_swallowClick = false;
        break;
    default:
        break;
    }
}

void DSViewModel::AddOverlay(DSPlotGraph* graph, const CDataSet& dataSet) {
    // A null graph is ignored. Otherwise the appended flag makes the next PrepareDraw load the new
    // overlay.
    if (graph) {
        m_overlays.push_back(std::make_unique<Overlay>(Overlay{graph, dataSet}));
        m_tracesAppended = true;
    }
}

void DSViewModel::RemoveOverlays() {
    m_overlays.clear();
    m_tracesAppended = true;
}

// Hands the data and the selection flags to the graphs, so it has to run again after either
// changes. Without a data set the graphs are left untouched.
void DSViewModel::LoadGraphData() {
    if (!m_dataSet) {
        return;
    }
    try {
        const std::vector<int>& states = m_dataSet->GetTraceStates();
        m_presentCount = static_cast<int>(std::count_if(states.begin(), states.end(), [](int s) { return s != 0; }));
        m_main.SetFileNames(m_dataSet->GetFileNames());
        m_main.SetSharedData(m_dataSet->ShareXValues(), m_dataSet->ShareValues(), m_dataSet->GetZValues(),
                             m_dataSet->GetTraceLabels(), states, m_selection, m_presentCount);
        for (auto& overlay : m_overlays) {
            const CDataSet& ds = overlay->dataSet;
            overlay->graph->SetFileNames(ds.GetFileNames());
            // PrepareDraw fills m_overlayFlags with zeros, so the main graph's selection is not
            // carried over to overlay traces.
            overlay->graph->SetSharedData(ds.ShareXValues(), ds.ShareValues(), ds.GetZValues(), ds.GetTraceLabels(),
                                         ds.GetTraceStates(), m_overlayFlags, m_presentCount);
        }
    } catch (const std::exception&) {
        // The graphs keep what they hold; drawing goes on with it.
    }
}

void DSViewModel::ApplyViewOptions() {
    ForEachGraph([this](DSPlotGraph& g) { g.SetOptions(m_legend, m_grid, m_colourMode, m_logX, m_logY, m_zeroLines); });
}

std::string DSViewModel::Caption() const { return m_dataSet ? m_dataSet->GetTitle() : std::string(); }

// The order matters: a rebuild fetches the data set and clears the selection before anything is
// loaded, and the ranges come last because automatic ones are read back from graphs that must
// already hold their data. A later step may raise the draw mode from 1 to 2.
int DSViewModel::PrepareDraw(bool onlineAutoScale) {
    if (m_rebuild) {
        Fetch();
        const std::size_t traces = m_dataSet ? m_dataSet->GetZValues().size() : 0;
        // Every rebuild drops the selection, so a command that sets m_rebuild, such as DoubleClick
        // or ToggleLogX, also deselects all traces.
        m_selection.assign(traces, 0);
        m_overlayFlags.assign(traces, 0);
        m_selectedCount = 0;
        LoadGraphData();
        m_rebuild = false;
        m_drawMode = 1;
    }
    if (m_selectionChanged) {
        LoadGraphData();
        m_selectionChanged = false;
        m_drawMode = 1;
    }
    if (m_tracesAppended) {
        LoadGraphData();
        m_tracesAppended = false;
        m_drawMode = 2;
        // A trace a command has just added (a difference, a sum, an average,
        // a product) and a residual (which lies about zero, often far from
        // the traces it was taken from) are shown: one that the y range
        // shown would leave out (drawn beyond the frame, listed in the
        // legend only) makes the y range the automatic one, which takes
        // every present trace in at its own values.
        if (AddedTraceOutsideYRange(m_loadedTraceCount))
            m_pending |= kYAuto;
    }
    // Stored after the test above, which needs the count from the previous pass. If 4 rows were
    // loaded then and there are 5 now, only index 4 counts as added.
    m_loadedTraceCount = m_dataSet ? static_cast<std::size_t>(m_dataSet->GetValues().GetRowCount()) : 0;
    if (m_dataSet) {
        const std::string& xt = m_dataSet->GetXTitle();
        const std::string& yt = m_dataSet->GetYTitle();
        ForEachGraph([&](DSPlotGraph& g) { g.SetTitles(xt.c_str(), yt.c_str()); });
    }
    ApplyXRange();
    ApplyYRange(onlineAutoScale);
    return m_drawMode;
}

// Looks for a finite point of an added trace or a residual that lies within the x range shown but
// outside the y range. One such point is enough.
bool DSViewModel::AddedTraceOutsideYRange(std::size_t firstAdded) const {
    if (m_dataSet == nullptr)
        return false;
    const std::vector<int>& kinds = m_dataSet->GetTraceKinds();
    const std::vector<int>& states = m_dataSet->GetTraceStates();
    const std::vector<double>& x = m_dataSet->GetXValues();
    const Matrix& values = m_dataSet->GetValues();
    const std::pair<double, double> xr = m_main.GetXRange();
    const std::pair<double, double> yr = m_main.GetYRange();
    // An axis may run from high to low, so the limits are sorted before the comparisons.
    const double x0 = std::min(xr.first, xr.second), x1 = std::max(xr.first, xr.second);
    const double y0 = std::min(yr.first, yr.second), y1 = std::max(yr.first, yr.second);
    for (int t = 0; t < values.GetRowCount(); ++t) {
        const auto i = static_cast<std::size_t>(t);
        const bool residual = i < kinds.size() && (kinds[i] == kKindSmoothResidual || kinds[i] == kKindFitResidual);
        // Residuals are tested whatever their index; other traces only from firstAdded on. Traces
        // that are not present are skipped in both cases.
        if (i >= states.size() || states[i] != 1 || (i < firstAdded && !residual))
            continue;
        const auto& row = values[t];
        for (std::size_t k = 0; k < row.size() && k < x.size(); ++k) {
            // A missing point is not drawn, so it asks for no room.
            if (!std::isfinite(row[k]) || !std::isfinite(x[k]) || x[k] < x0 || x[k] > x1)
                continue;
            if (row[k] < y0 || row[k] > y1)
                return true;
        }
    }
    return false;
}

// Serves one x request a pass, in the order automatic, current, full; a lower one stays pending.
// The automatic range is the union over the graphs: 200 to 300 and 250 to 350 give 200 to 350.
void DSViewModel::ApplyXRange() {
    if (m_pending & kXAuto) {
        m_main.SetXRange(true, 0, 0);
        std::pair<double, double> range = m_main.GetXRange();
        const bool nonePresent = m_presentCount == 0;
        for (std::size_t i = 0; i < m_overlays.size(); ++i) {
            DSPlotGraph& g = *m_overlays[i]->graph;
            g.SetXRange(true, 0, 0);
            const std::pair<double, double> r = g.GetXRange();
            // With no trace present in the main graph its range says nothing, so the first
            // overlay's range replaces it instead of being merged.
            if (i == 0 && nonePresent) {
                range = r;
            } else {
                range.first = std::min(range.first, r.first);
                range.second = std::max(range.second, r.second);
            }
        }
        SetXRangeAll(range.first, range.second);
        m_pending &= ~kXAuto;
        m_drawMode = 2;
    } else if (m_pending & kXCurrent) {
        // Copies the main graph's range to the overlays, which may have drifted apart after a zoom
        // step.
        const std::pair<double, double> r = m_main.GetXRange();
        SetXRangeAll(r.first, r.second);
        m_pending &= ~kXCurrent;
        m_drawMode = 2;
    } else if (m_pending & kXFull) {
        SetXRangeAll(m_fullX.first, m_fullX.second);
        m_pending &= ~kXFull;
        m_drawMode = 2;
    }
}

// Merges the automatic ranges of all graphs that have something to scale, widens the result and
// sets it on each of them.
void DSViewModel::AutoScaleYAll() {
    ForEachGraph([](DSPlotGraph& g) { g.AutoScaleY(); });
    m_main.SetYRange(true, 0, 0);
    std::pair<double, double> range = m_main.GetYRange();
    // If the main graph is empty, the first overlay that is not starts the range; merging with the
    // main graph's limits would stretch it for no data.
    bool set = !m_main.AutoScaleEmpty();
    if (set) {
        // Keeps the main graph's own range, before overlays and margin are added.
        m_presetY = range;
    }
    const bool nonePresent = m_presentCount == 0;
    for (std::size_t i = 0; i < m_overlays.size(); ++i) {
        DSPlotGraph& g = *m_overlays[i]->graph;
        if (g.AutoScaleEmpty()) {
            continue;
        }
        g.SetYRange(true, 0, 0);
        const std::pair<double, double> r = g.GetYRange();
        if ((nonePresent && i == 0) || !set) {
            range = r;
            set = true;
        } else {
            range.first = std::min(range.first, r.first);
            range.second = std::max(range.second, r.second);
        }
    }
    // Compared as float, so limits that differ by less than float can resolve count as equal too.
    // A flat trace at 5 becomes 4 to 6, and the margin then makes it 3.75 to 6.25.
    if (static_cast<float>(range.first) == static_cast<float>(range.second)) {
        range.first -= 1.0;
        range.second += 1.0;
    }
    // The margin is an eighth of the span at each end: 0 to 80 becomes -10 to 90.
    const double margin = kYMargin * std::fabs(range.second - range.first);
    SetYRangeAll(range.first - margin, range.second + margin);
}

// Serves at most one y request a pass, in the order of the branches, and returns false if no range
// was set.
bool DSViewModel::ApplyYRange(bool onlineAutoScale) {
    if (m_pending & kYTimed) {
        const auto now = m_clock.Now();
        // kYTimed is not cleared here, so scaling repeats, at most once an interval, until another
        // request replaces m_pending.
        if (!onlineAutoScale || now - m_lastAutoScale < m_autoScaleInterval) {
            return false;
        }
        m_lastAutoScale = now;
        AutoScaleYAll();
        m_pending &= ~kYAuto;
    } else if (m_pending & kYAuto) {
        AutoScaleYAll();
        m_pending &= ~kYAuto;
    } else if (m_pending & kYPreset) {
        SetYRangeAll(m_presetY.first, m_presetY.second);
        m_pending &= ~kYPreset;
    } else if (m_pending & kYCurrent) {
        const std::pair<double, double> r = m_main.GetYRange();
        SetYRangeAll(r.first, r.second);
        m_pending &= ~kYCurrent;
    } else if (m_pending & kYDefault) {
        // Starts from the main graph's present range, which is what gets applied when there is no
        // data set.
        std::pair<double, double> r = m_main.GetYRange();
        if (m_dataSet) {
            m_dataSet->GetDefaultYRange(r.first, r.second);
        }
        SetYRangeAll(r.first, r.second);
        m_pending &= ~kYDefault;
    } else {
        return false;
    }
    m_drawMode = 2;
    return true;
}

void DSViewModel::SetXRangeAll(double a, double b) {
    ForEachGraph([&](DSPlotGraph& g) { g.SetXRange(false, a, b); });
}

void DSViewModel::SetYRangeAll(double a, double b) {
    ForEachGraph([&](DSPlotGraph& g) { g.SetYRange(false, a, b); });
}

// A plain double click returns to the x range stored in m_fullX, with Shift the x range is worked
// out from the data. kXFull is set without kXAuto because ApplyXRange would serve kXAuto first.
void DSViewModel::DoubleClick(bool shift) {
    m_pending = shift ? (kXAuto | kYAuto) : (kYAuto | kXFull);
    m_rebuild = true;
}

void DSViewModel::ResetZoom() {
    m_pending = kXAuto | kYAuto;
    m_rebuild = true;
    m_drawMode = 2;
}

// Adds to the pending requests instead of replacing them. If kYAuto is already waiting, it is
// served first and kYDefault stays for a later pass.
void DSViewModel::RequestRebuild(bool defaultY) {
    m_rebuild = true;
    m_pending |= defaultY ? (kXAuto | kYDefault) : (kXAuto | kYAuto);
}

void DSViewModel::ToggleLegend() {
    m_legend = !m_legend;
    // Only the main graph changes at once; overlays take over the setting when ApplyViewOptions
    // runs.
    m_main.SetLegend(m_legend);
    m_drawMode = 2;
}

void DSViewModel::ToggleGrid() {
    m_grid = !m_grid;
    m_main.SetGrid(m_grid);
    m_drawMode = 2;
}

// A data set whose single trace is labelled "Empty" counts as holding no data, just like a null
// one.
bool DSViewModel::IsEmptyDataSet() const {
    if (!m_dataSet) {
        return true;
    }
    const std::vector<std::string>& labels = m_dataSet->GetTraceLabels();
    return labels.size() == 1 && labels[0] == "Empty";
}

// The x title must contain "Time" with exactly this capital letter.
bool DSViewModel::CanToggleLogX() const {
    return m_dataSet && !IsEmptyDataSet() && m_dataSet->GetXTitle().find("Time") != std::string::npos;
}

void DSViewModel::ToggleLogX() {
    if (!CanToggleLogX()) {
        return;
    }
    // The graphs receive the new value through ApplyViewOptions, while NearestPointIndex reads the
    // member directly. Both ranges are requested anew because limits of one scale do not suit the
    // other.
    m_logX = m_logX ? 0 : 1;
    m_rebuild = true;
    m_pending |= kXAuto | kYAuto;
}

bool DSViewModel::IsPresetEnabled(std::size_t index) const {
    // The index is checked first, since the table is read without a bounds check. A preset fits
    // only when its unit equals the data set's trace type.
    return index < Presets().size() && m_dataSet && m_dataSet->GetTraceType() == Presets()[index].unit;
}

void DSViewModel::ApplyPreset(std::size_t index) {
    if (!IsPresetEnabled(index)) {
        return;
    }
    m_presetY = std::pair<double, double>(Presets()[index].low, Presets()[index].high);
    // Only the y range is requested and no rebuild, so the selection and the x range stay.
    m_pending |= kYPreset;
}

// The array holds the two x limits, then the two y limits. The x pair also becomes m_fullX, so a
// plain double click returns to it.
void DSViewModel::SetPlotLimits(const double limits[4]) {
    ForEachGraph([&](DSPlotGraph& g) {
        g.SetXRange(false, limits[0], limits[1]);
        g.SetYRange(false, limits[2], limits[3]);
    });
    m_fullX = std::pair<double, double>(limits[0], limits[1]);
    m_drawMode = 2;
}

void DSViewModel::ZoomOutAll(int axes) {
    ForEachGraph([&](DSPlotGraph& g) { g.ZoomOutStep(axes); });
    // Replaces any waiting automatic range, which would undo the zoom in the next pass. The
    // current requests then give every graph the main graph's limits.
    m_pending = kXCurrent | kYCurrent;
    m_drawMode = 2;
}

void DSViewModel::ZoomInAll(int axes) {
    ForEachGraph([&](DSPlotGraph& g) { g.ZoomInStep(axes); });
    m_pending = kXCurrent | kYCurrent;
    m_drawMode = 2;
}

// Sets one flag and counts afresh, so calling it twice with the same value does not shift the
// count. A flag on an absent trace is stored but not counted. The bar is not updated here; the
// graphs follow in the next PrepareDraw.
void DSViewModel::SelectTrace(int i, bool on) {
    if (!m_dataSet || i < 0 || static_cast<std::size_t>(i) >= m_selection.size()) {
        return;
    }
    m_selection[static_cast<std::size_t>(i)] = on ? 1 : 0;
    const std::vector<int>& states = m_dataSet->GetTraceStates();
    m_selectedCount = 0;
    for (std::size_t k = 0; k < m_selection.size(); ++k) {
        if (m_selection[k] == 1 && k < states.size() && states[k] == 1) {
            ++m_selectedCount;
        }
    }
    m_selectionChanged = true;
}
