// The trace and math commands of a data-set view, widget-free half.

#include "viewer/dataset/DSViewCommands.h"

#include "viewer/dataset/ComplianceStamp.h"
#include "datamodel/FitModels.h"
#include "support/CText.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/DSViewSave.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace dscmd {

namespace {
// One flag for the whole application, so that a fit in one view keeps the others from starting
// one. Which view holds it is kept in that view's own m_fitRunning.
bool g_fitRunning = false;
} // namespace

bool ApplicationFitRunning() { return g_fitRunning; }
void SetApplicationFitRunning(bool running) { g_fitRunning = running; }

// Finds the first entry whose detail, up to its first ':', is exactly the name of a model, and
// reads the entries after it as that model's parameters. It stops at an entry without '=' or when
// the model has all its values, so a preset may hold fewer values than the model needs.
std::optional<FitPreset> FitPresetFromHistory(const HistoryList& history, const std::vector<FitModel>& catalogue) {
    std::optional<FitPreset> preset;
    int wanted = 0;
    for (const HistoryEntry& entry : history) {
        const std::string& detail = entry.GetDetail();
        if (!preset) {
            const std::string head = detail.substr(0, detail.find(':'));
            for (std::size_t m = 0; m < catalogue.size(); ++m) {
                if (catalogue[m].GetName() == head) {
                    preset = FitPreset{static_cast<int>(m), {}, {}};
                    wanted = catalogue[m].GetParameterCount();
                    break;
                }
            }
            continue;
        }
        // History comes from files: never more parameters than the model has.
        if (static_cast<int>(preset->values.size()) >= wanted)
            break;
        const std::size_t equals = detail.find('=');
        if (equals == std::string::npos)
            break;
        const std::size_t slash = detail.find('/', equals + 1);
        const std::string_view text(detail);
        // From "k = 1.5 +/- 0.1" this takes " 1.5 +" and its leading number. With no slash the
        // length becomes huge, and substr cuts it at the end of the text.
        preset->values.push_back(support::LeadingDouble(text.substr(equals + 1, slash - equals - 1)));
        preset->errors.push_back(slash == std::string::npos ? 0.0 : support::LeadingDouble(text.substr(slash + 1)));
    }
    return preset;
}

// Puts the label before the extension: "data/run.ds" with "mdeg" gives "run_mdeg.ds". A name
// without a dot gets ".dsx" and no label.
std::string ProposedConvertName(const std::string& path, const std::string& label) {
    const std::size_t cut = path.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + ".dsx";
    name.insert(dot, "_" + label);
    return name;
}

} // namespace dscmd

// ---- The view model's part ----------------------------------------------------------------

void DSViewModel::RestartSelection() {
    // Has to come first: the selection and the bar below take their sizes and names from the data
    // set it brings in.
    Fetch();
    // One flag per trace, all cleared, so a caller that still needs the old selection has to copy
    // it before this call.
    m_selection.assign(m_dataSet ? m_dataSet->GetZValues().size() : 0, 0);
    m_selectedCount = 0;
    m_swallowClick = false;
    m_tracesAppended = true;
    if (m_bar && m_dataSet)
        m_bar->SetNames(m_dataSet->GetTraceLabels(), m_dataSet->GetTraceStates());
    UpdateSelection(0);
}

// ---- Commands -------------------------------------------------------------------------------

DSViewCommands::DSViewCommands(CDSDoc& doc, DSViewModel& view) : m_doc(doc), m_view(view) {}

// A view closed during its fit gives the application's flag back; otherwise no view could start a
// fit again.
DSViewCommands::~DSViewCommands() {
    if (m_fitRunning)
        EndFit();
}

CDataSet* DSViewCommands::DataSet() const { return m_doc.GetDataSet(); }

// Without a data set the entry is dropped silently.
void DSViewCommands::AppendEntry(const std::string& action, const std::string& detail) {
    if (CDataSet* ds = DataSet())
        ds->AddHistoryEntry(dssave::ViewerHistoryEntry(action, detail));
}

void DSViewCommands::ShowCurrentTrace() {
    // The bar can show one trace only, so with none or several selected it is left alone.
    if (m_view.SelectedCount() == 1 && m_view.TraceBar() != nullptr)
        m_view.TraceBar()->SelectTrace(m_view.CurrentTrace());
}

bool DSViewCommands::IsEmptyDataSet() const { return m_view.IsEmptyDataSet(); }
bool DSViewCommands::HasSelection() const { return m_view.SelectedCount() > 0; }
bool DSViewCommands::HasTwoTraces() const { return DataSet() != nullptr && DataSet()->GetTraceCount() >= 2; }
bool DSViewCommands::HasBaseline() const { return DataSet() != nullptr && DataSet()->GetBaselineIndex() >= 0; }
// With a baseline set the command stays available even when nothing is selected, so that the
// baseline can be taken away.
bool DSViewCommands::CanToggleBaseline() const { return m_view.SelectedCount() == 1 || HasBaseline(); }

bool DSViewCommands::CanAverageAll() const {
    const CDataSet* ds = DataSet();
    if (ds == nullptr)
        return false;
    const auto& states = ds->GetTraceStates();
    // Counts traces in state 1 only; the baseline (state 2) and removed traces do not count.
    return std::count(states.begin(), states.end(), 1) >= 2;
}

bool DSViewCommands::CanConvert() const {
    const CDataSet* ds = DataSet();
    return ds != nullptr && ds->GetPropertyText().find("CircularDichroism") != std::string::npos && HasSelection();
}

void DSViewCommands::SelectAll() { m_view.SelectAll(); }
void DSViewCommands::DeselectAll() { m_view.DeselectAll(); }

// With unselected true the traces that are not selected are removed. Both ways need a selection:
// without one, removing the others would take all traces.
void DSViewCommands::OnRemoveSelected(bool unselected) {
    if (!HasSelection()) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", dscmd::kSelectTracesFirst);
        return;
    }
    m_view.RemoveTraces(unselected);
}

void DSViewCommands::RestoreTraces(const std::vector<int>& indices) {
    CDataSet* ds = DataSet();
    if (ds == nullptr)
        return;
    std::vector<int> states = ds->GetTraceStates();
    const auto& names = ds->GetTraceLabels();
    std::string detail = "Traces Added :\r\n";
    for (int i : indices) {
        // Indices outside the data set are skipped, so a list made before the traces changed does
        // no harm.
        if (i < 0 || static_cast<std::size_t>(i) >= states.size())
            continue;
        states[static_cast<std::size_t>(i)] = 1;
        detail += "\\.." + (static_cast<std::size_t>(i) < names.size() ? names[static_cast<std::size_t>(i)] : "") + "\r\n";
    }
    ds->SetTraceStates(states);
    AppendEntry("Traces Added :", detail);
}

// ---- Baseline -------------------------------------------------------------------------------

int DSViewCommands::UnsetBaselineTrace() {
    // Answers the trace that should be current afterwards: the old baseline if its selection flag
    // was still set, else the current trace as it was.
    int result = m_view.CurrentTrace();
    if (CDataSet* ds = DataSet()) {
        const int b = ds->GetBaselineIndex();
        const auto& flags = m_view.SelectionFlags();
        const auto& states = ds->GetTraceStates();
        // A trace that becomes the baseline keeps its selection flag but leaves the selected
        // count. It is counted again here, before ClearBaseline, while its state still reads 2.
        // With flags 1, 1, 0 and trace 1 as the baseline, the count goes from 1 to 2.
        if (b >= 0 && static_cast<std::size_t>(b) < flags.size() && static_cast<std::size_t>(b) < states.size() &&
            flags[static_cast<std::size_t>(b)] == 1 && states[static_cast<std::size_t>(b)] == 2) {
            m_view.SetSelectedCount(m_view.SelectedCount() + 1);
            result = b;
        }
        ds->ClearBaseline();
        // An entry is written only if there was a baseline, though SelectionChanged runs either
        // way.
        if (b >= 0) {
            const auto& names = ds->GetTraceLabels();
            const std::string name = static_cast<std::size_t>(b) < names.size() ? names[static_cast<std::size_t>(b)] : "";
            AppendEntry("Unset Baseline", support::Format("%s : %s \r\n ", "Baseline unset", name.c_str()));
        }
        m_view.SelectionChanged();
    }
    return result;
}

// Answers the first selected trace, which the callers make the current one, or -1 without a data
// set. A trace that is out of range or not in state 1 sets no baseline, but the old one is gone by
// then.
int DSViewCommands::SetBaselineTrace(int trace) {
    // Has to run before the flags and states are looked at, since it puts the old baseline back
    // into the selected count.
    UnsetBaselineTrace();
    CDataSet* ds = DataSet();
    if (ds == nullptr)
        return -1;
    const auto& flags = m_view.SelectionFlags();
    const auto& states = ds->GetTraceStates();
    if (trace >= 0 && static_cast<std::size_t>(trace) < flags.size() && static_cast<std::size_t>(trace) < states.size() &&
        states[static_cast<std::size_t>(trace)] == 1) {
        // The counterpart of the step in UnsetBaselineTrace: the flag stays set and only the count
        // drops. With flags 1, 0, 1 and trace 2 chosen, the count goes from 2 to 1.
        if (flags[static_cast<std::size_t>(trace)] == 1)
            m_view.SetSelectedCount(m_view.SelectedCount() - 1);
        ds->SetBaseline(trace);
        const std::string& name = ds->GetTraceLabels().at(static_cast<std::size_t>(trace));
        AppendEntry("Baseline Set", support::Format("%s : %s \r\n", "Baseline set", name.c_str()));
        m_view.SelectionChanged();
    }
    return m_view.FirstSelectedTrace();
}

void DSViewCommands::OnSetAsBaseline() {
    const int current = m_view.CurrentTrace();
    // The highlighted trace is the one that becomes the baseline. A single selected trace takes
    // precedence over it.
    if (current >= 0 && static_cast<std::size_t>(current) < m_view.SelectionFlags().size() &&
        m_view.SelectedCount() == 1)
        m_view.SetHighlightedTrace(current);
    const int result = SetBaselineTrace(m_view.HighlightedTrace());
    // The highlight is used up here, so that a later command does not act on it again.
    m_view.SetHighlightedTrace(-1);
    m_view.SetCurrentTrace(result);
    ShowCurrentTrace();
    m_view.UpdateSelection(m_view.SelectedCount());
}

void DSViewCommands::OnToggleBaseline() {
    m_view.SetSwallowClick(true);
    m_view.SetCurrentTrace(SetBaselineTrace(m_view.CurrentTrace()));
    ShowCurrentTrace();
    m_view.UpdateSelection(m_view.SelectedCount());
}

void DSViewCommands::OnUnsetBaseline() {
    // The trace that was the baseline becomes current if it was selected, and the bar then follows
    // when it is the only one.
    m_view.SetCurrentTrace(UnsetBaselineTrace());
    ShowCurrentTrace();
    m_view.UpdateSelection(m_view.SelectedCount());
}

// Runs operation on the data set and appends what it returns. The data set is dereferenced without
// a test, so callers have to rule out a null one first. Both ways out clear the swallow-click flag
// that the callers set: RestartSelection does it on success, the last line otherwise.
template <typename F> void DSViewCommands::AppendResult(F&& operation) {
    CDataSet* ds = DataSet();
    try {
        const CDataSet result = operation(*ds);
        if (ds->AppendTraces(result)) {
            m_view.RestartSelection();
            return;
        }
    } catch (...) {
        // The data set refused the operation; it stays as it was.
    }
    m_view.SetSwallowClick(false);
}

void DSViewCommands::OnSubtractBaseline() {
    CDataSet* ds = DataSet();
    if (ds == nullptr)
        return;
    if (ds->GetBaselineIndex() < 0) {
        AppMessageBox(MB_OK, "%s", "Please select a baseline first \n");
        return;
    }
    if (!HasSelection()) {
        AppMessageBox(MB_OK, "%s", "Please select traces first\n");
        return;
    }
    m_view.SetSwallowClick(true);
    // A copy, because RestartSelection clears the view's own flags once the result is appended.
    const std::vector<int> flags = m_view.SelectionFlags();
    AppendResult([&](CDataSet& set) { return set.Subtract(flags); });
}

void DSViewCommands::OnAddBaseline() {
    if (DataSet() == nullptr)
        return;
    if (!HasSelection()) {
        AppMessageBox(MB_OK, "%s", "Please select traces first\n");
        return;
    }
    m_view.SetSwallowClick(true);
    const std::vector<int> flags = m_view.SelectionFlags();
    AppendResult([&](CDataSet& set) { return set.Add(flags); });
}

// ---- Math -----------------------------------------------------------------------------------

void DSViewCommands::OnAverage() {
    if (DataSet() == nullptr) {
        m_view.SetSwallowClick(false);
        return;
    }
    // Checked here as well as in the menu state, because OnAverageAll calls this directly after
    // selecting all.
    if (m_view.SelectedCount() < 2) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", "Please select at lest two traces first\n");
        m_view.SetSwallowClick(false);
        return;
    }
    m_view.SetSwallowClick(true);
    const std::vector<int> flags = m_view.SelectionFlags();
    AppendResult([&](CDataSet& set) { return set.Average(flags); });
}

void DSViewCommands::OnAverageAll() {
    CDataSet* ds = DataSet();
    if (ds == nullptr)
        return;
    // OnAverage returns nothing, so a grown trace count is the only sign that it made a new trace.
    const int before = ds->GetTraceCount();
    SelectAll();
    OnAverage();
    // Only a new average may stay alone: without one the window keeps its traces.
    const int after = DataSet()->GetTraceCount();
    if (after <= before)
        return;
    // The average was appended last and RestartSelection has cleared the selection. Selecting only
    // that trace and removing the unselected ones leaves it alone: three traces become four, and
    // index 3 stays.
    m_view.ToggleTraceSelection(after - 1, false, 0);
    m_view.RemoveTraces(true);
}

// Answers whether the command may go on, not whether a trace is selected. False comes back only
// after the user was told to choose among several traces, so callers still have to test
// HasSelection.
bool DSViewCommands::SingleTraceDefault() {
    const CDataSet* ds = DataSet();
    if (ds == nullptr || m_view.SelectedCount() != 0)
        return true;
    if (ds->GetTraceCount() == 1) {
        // A lone trace is selected for the user only in state 1, not while it is the baseline or
        // removed.
        if (!ds->GetTraceStates().empty() && ds->GetTraceStates()[0] == 1) {
            m_view.SelectTrace(0, true);
            m_view.SelectionChanged();
        }
        return true;
    }
    if (ds->GetTraceCount() > 1) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", dscmd::kSelectTraceFirst);
        return false;
    }
    return true;
}

bool DSViewCommands::PrepareSimpleMath() {
    if (DataSet() == nullptr)
        return false;
    m_view.SetSwallowClick(true);
    if (!SingleTraceDefault())
        return false;
    // Still needed after SingleTraceDefault, which also answers true when the only trace could not
    // be selected.
    if (!HasSelection()) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", "Please select one or more traces first.\n");
        return false;
    }
    return true;
}

// Subtraction is done as adding the negative and division as multiplying by the reciprocal, so
// dividing by 4 multiplies by 0.25. The new traces are appended and the originals are kept. An
// unknown op does nothing.
void DSViewCommands::ApplySimpleMath(char op, float constant) {
    CDataSet* ds = DataSet();
    if (ds == nullptr)
        return;
    const std::vector<int> flags = m_view.SelectionFlags();
    try {
        CDataSet result;
        switch (op) {
        case '+':
            result = ds->AddConstant(flags, constant);
            break;
        case '-':
            result = ds->AddConstant(flags, constant * -1.0f);
            break;
        case 'x':
            result = ds->MultiplyFactor(flags, constant);
            break;
        case '/':
            // Tested before the reciprocal is taken, and with fabs so that small negative values
            // are refused too.
            if (std::fabs(constant) < dscmd::kDivisionThreshold) {
                AppMessageBox(MB_OK, "%s", "Cannot divide by zero. Please select a non-zero value to divide by.\n");
                return;
            }
            result = ds->MultiplyFactor(flags, 1.0f / constant);
            break;
        default:
            return;
        }
        if (!ds->AppendTraces(result))
            return;
    } catch (...) {
        m_view.SetSwallowClick(false);
        return;
    }
    // Reached only after a successful append, and outside the try, so an error while the view is
    // refreshed is not mistaken for a refused operation.
    m_view.RestartSelection();
}

// ---- Convert --------------------------------------------------------------------------------

std::optional<std::string> DSViewCommands::PrepareConvert() {
    // Answers the key of the unit the data are in now, "deltaa" or "mdeg", or nothing if the
    // conversion cannot start.
    const CDataSet* ds = DataSet();
    if (ds == nullptr || !SingleTraceDefault())
        return std::nullopt;
    if (!HasSelection()) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", dscmd::kSelectTracesFirst);
        return std::nullopt;
    }
    const std::string& property = ds->GetPropertyText();
    if (property.find("CircularDichroism") == std::string::npos)
        return std::nullopt;
    static const std::pair<const char*, const char*> refusals[] = {
        {"-me", "Sorry! Cannot convert CD units from Molar Ellipticity.\n"},
        {"-mrme", "Sorry! Cannot convert CD units from Mean Residue Molar Ellipticity.\n"},
        {"-mre", "Sorry! Cannot convert CD units from Mean Residue Ellipticity.\n"},
        {"-mcd", "Sorry! Cannot convert CD units from Delta Epsilon.\n"},
        {"-mrmcd", "Sorry! Cannot convert CD units from Mean Residue Delta Epsilon.\n"},
    };
    // The leading '-' keeps the tokens apart: "-me" is not found in "-mrme", nor "-mcd" in
    // "-mrmcd". A new token has to be checked against the others in the same way.
    for (const auto& [token, text] : refusals) {
        if (property.find(token) != std::string::npos) {
            AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", text);
            return std::nullopt;
        }
    }
    // Whatever was not refused and does not carry "-deltaa" is taken to be in millidegrees.
    return std::string(property.find("-deltaa") != std::string::npos ? "deltaa" : "mdeg");
}

// The converted traces come back as a data set of their own; the one in the view is not extended.
std::optional<CDataSet> DSViewCommands::ApplyConvert(const ConvertDlgModel& dialog) {
    CDataSet* ds = DataSet();
    if (ds == nullptr)
        return std::nullopt;
    // Has to be copied before the next line, which clears the selection that the conversion works
    // on.
    const std::vector<int> flags = m_view.SelectionFlags();
    m_view.RestartSelection();
    const CConverter converter = dialog.Converter();
    // Starts as not-a-number, so a factor that was never filled in is refused by the isfinite test
    // below.
    double factor = std::numeric_limits<double>::quiet_NaN();
    const int code = converter.GetFactor(dialog.GetConversionKey(), factor);
    if (code != CConverter::kOk) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "Sorry! The CD units could not be converted (%s).\n",
                      code == CConverter::kUnknownKey ? "unknown conversion" : "a value is missing");
        return std::nullopt;
    }
    if (!std::isfinite(factor)) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s",
                      "Sorry! The conversion factor is not a finite number. Please check the sample parameters.\n");
        return std::nullopt;
    }
    try {
        CDataSet converted = ds->ConvertCDUnits(&flags, factor, dialog.TargetKey());
        // Inside the try, so a conversion that could not be recorded is not handed out either.
        dscmd::RecordConversion(*ds, &flags, converted, dialog, factor);
        return converted;
    } catch (const std::exception& e) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "Sorry! The CD units could not be converted.\n\n%s", e.what());
    }
    return std::nullopt;
}

// ---- The record of a conversion ------------------------------------------------------------------

namespace {

// A remark's key: its text up to the first ':' with a leading '#' skipped.
std::string RemarkKey(const std::string& remark) {
    // "#Pathlength: 10 mm" gives "Pathlength". Blanks are not trimmed, so "Pathlength : 10 mm"
    // gives a different key.
    const std::size_t start = !remark.empty() && remark[0] == '#' ? 1 : 0;
    const std::size_t colon = remark.find(':');
    return remark.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
}

// Sets "#key: value" in place of the last remark with that key (whose
// text is answered), else appends it (an empty answer).
std::string ReplaceRemark(std::vector<std::string>& remarks, const std::string& key,
                          const std::string& value) {
    const std::string line = "#" + key + ": " + value;
    // Searched from the end; earlier remarks with the same key stay as they are.
    for (auto it = remarks.rbegin(); it != remarks.rend(); ++it) {
        if (RemarkKey(*it) == key) {
            // Copied before the line is overwritten, since the caller puts the old text into the
            // history.
            std::string before = *it;
            *it = line;
            return before;
        }
    }
    remarks.push_back(line);
    return {};
}

} // namespace

// Writes what was done into converted, as remarks and as one history entry. The source is only
// read, for its trace states, its labels and its name.
void dscmd::RecordConversion(const CDataSet& source, const std::vector<int>* mask, CDataSet& converted,
                             const ConvertDlgModel& dialog, double factor) {
    const std::string& key = dialog.GetConversionKey();
    const ConvertDlgModel::ParameterSet parameters = ConvertDlgModel::ParametersOf(key);
    // A target key without a display name is recorded as the key itself.
    const auto targetName = ConvertDlgModel::DisplayNames().find(dialog.TargetKey());
    std::string detail = "CD units converted from " + dialog.SourceDisplayName() + " to " +
                         (targetName != ConvertDlgModel::DisplayNames().end() ? targetName->second
                                                                              : dialog.TargetKey()) +
                         "\r\n";
    detail += support::Format("Conversion : %s, factor %.9g\r\n", key.c_str(), factor);

    // A working copy, handed back to converted at the end once the replacements are made.
    std::vector<std::string> remarks = converted.GetRemarks();
    std::vector<std::string> replaced;
    const auto setRemark = [&](const char* remarkKey, const std::string& value) {
        const std::string before = ReplaceRemark(remarks, remarkKey, value);
        // A remark that already had the same text is not reported as replaced.
        if (!before.empty() && before != "#" + std::string(remarkKey) + ": " + value)
            replaced.push_back(before);
    };
    // A conversion without parameters leaves the concentration and path length remarks alone,
    // since the dialog's values played no part in it.
    if (parameters != ConvertDlgModel::kNone) {
        // Molar conversions record the concentration in M, the others in mg/ml.
        const bool molar = parameters == ConvertDlgModel::kMolar || parameters == ConvertDlgModel::kMolarResidues;
        const std::string concentration =
            molar ? support::Format("%g M", static_cast<double>(dialog.molarConcentration))
                  : support::Format("%g mg/ml", static_cast<double>(dialog.concentration));
        detail += "Concentration : " + concentration + "\r\n";
        detail += support::Format("Path length : %g cm\r\n", static_cast<double>(dialog.pathLength));
        if (parameters == ConvertDlgModel::kMassResidueWeight)
            detail += support::Format("Mean residue weight : %g\r\n", static_cast<double>(dialog.residueWeight));
        if (parameters == ConvertDlgModel::kMolarResidues)
            detail += support::Format("Number of residues : %d\r\n", dialog.residueCount);
        setRemark("Concentration", concentration);
        // The dialog gives centimetres and the remark holds millimetres: 0.1 cm is written as "1
        // mm", while the history line above keeps the centimetres.
        setRemark("Pathlength", support::Format("%g mm", static_cast<double>(dialog.pathLength) * 10.0));
    }
    // The traces the conversion took, as the data set's own operations
    // take them (not removed, marked), named where they came from: the
    // converted data set is saved, never appended, so nothing else resolves
    // the marker.
    const std::vector<int>& states = source.GetTraceStates();
    const std::vector<std::string>& labels = source.GetTraceLabels();
    for (std::size_t k = 0; k < states.size(); ++k) {
        // Without a mask each trace that was not removed counts. Traces beyond the end of a
        // shorter mask are taken as not selected.
        if (states[k] == kTraceRemoved || (mask != nullptr && (k >= mask->size() || (*mask)[k] != 1)))
            continue;
        const std::string name = std::string(kHistorySourceMarker) + (k < labels.size() ? labels[k] : "");
        detail += "Converted trace : " + ResolveSourceMarker(name, source.GetSourceName()) + "\r\n";
    }
    for (const std::string& before : replaced)
        detail += "Remark replaced : " + before + "\r\n";
    converted.SetRemarks(std::move(remarks));
    converted.AddHistoryEntry(dssave::ViewerHistoryEntry(kConvertAction, detail));
}

// ---- Fitting ----------------------------------------------------------------------------------

bool DSViewCommands::PrepareFit() {
    // Each refusal below comes before the two flags are set, so a fit that did not start has
    // nothing to release. After true the caller has to call EndFit, because ApplyFit does not.
    if (DataSet() == nullptr)
        return false;
    m_view.SetSwallowClick(true);
    if (!SingleTraceDefault())
        return false;
    if (m_view.SelectedCount() > 1) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", "Please select one trace only.\n");
        return false;
    }
    if (!HasSelection()) {
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", dscmd::kSelectTraceFirst);
        return false;
    }
    // Tested last, so the user hears about a fit elsewhere only when this one could otherwise
    // start.
    if (dscmd::ApplicationFitRunning()) {
        AppMessageBox(MB_OK, "%s", dscmd::kFitRunning);
        return false;
    }
    // Marks this view as the holder of the application's flag, so that EndFit and the destructor
    // release it only if it was taken here.
    m_fitRunning = true;
    dscmd::SetApplicationFitRunning(true);
    return true;
}

std::string DSViewCommands::FitTraceLabel() const {
    const CDataSet* ds = DataSet();
    if (ds == nullptr)
        return {};
    const int first = m_view.FirstSelectedTrace();
    const auto& names = ds->GetTraceLabels();
    return first >= 0 && static_cast<std::size_t>(first) < names.size() ? names[static_cast<std::size_t>(first)] : "";
}

// Appends the curves of a finished fit and records them as one history entry. It throws if there
// is no data set or no model, and answers false if the data set did not take a curve; no entry is
// written then.
bool DSViewCommands::ApplyFit(const dscmd::FitOutcome& outcome) {
    CDataSet* ds = DataSet();
    if (ds == nullptr || outcome.model == nullptr)
        throw std::runtime_error("no fit model was chosen");
    const std::vector<int> flags = m_view.SelectionFlags();
    const int first = m_view.FirstSelectedTrace();
    const auto& names = ds->GetTraceLabels();
    // Copied before the appends, which change the list of labels.
    const std::string original = first >= 0 && static_cast<std::size_t>(first) < names.size() ? names[static_cast<std::size_t>(first)] : "";
    const std::vector<CDataSet> results = ds->CF_Fit(flags, *outcome.model, outcome.locks, outcome.values,
                                                     &outcome.errors, nullptr, outcome.rangeStart, outcome.rangeEnd,
                                                     outcome.includeResiduals);
    for (const CDataSet& result : results)
        if (!ds->AppendTraces(result))
            return false;
    const auto& counters = ds->GetKindCounters();
    // Both counters are read and written by index, so the size is tested first. Counter 11 is
    // brought level with counter 10 after the appends.
    if (counters.size() > 11)
        ds->SetKindCounter(11, counters[10]);
    std::string detail = "Original line : " + original + "\r\n";
    detail += outcome.modelName + ": " + outcome.formula + "\r\n";
    const auto& parameterNames = outcome.model->GetParameterNames();
    for (std::size_t i = 0; i < outcome.values.size(); ++i) {
        // The lists come from different places and may differ in length: a missing name is left
        // blank and a missing error is written as 0.
        const std::string name = i < parameterNames.size() ? parameterNames[i] : "";
        const double error = i < outcome.errors.size() ? outcome.errors[i] : 0.0;
        detail += support::Format("%s = %f +/- %f", name.c_str(), outcome.values[i], error) + "\r\n";
    }
    detail += support::Format("Fit range from: %f to %f", outcome.rangeStart, outcome.rangeEnd) + "\r\n";
    detail += support::Format("Normalised variance = %g", outcome.reducedVariance) + "\r\n";
    detail += support::Format("Reduced chi-squared = %f", outcome.chiSquare) + "\r\n";
    detail += support::Format("Signal noise = %g", outcome.noise) + "\r\n";
    const auto firstName = [](const CDataSet& set) {
        return set.GetTraceLabels().empty() ? std::string() : set.GetTraceLabels().front();
    };
    if (!results.empty())
        detail += "Fitted line : " + firstName(results[0]) + "\r\n";
    // With two results the second is taken as the residual, so the order in which CF_Fit returns
    // them matters here.
    if (results.size() == 2)
        detail += "Residual : " + firstName(results[1]) + "\r\n";
    AppendEntry("Fitting", detail);
    // Comes last because it clears the selection and reloads the names, which by now include the
    // new curves.
    m_view.RestartSelection();
    return true;
}

// May be called more than once, or without a fit: it touches the application's flag only if this
// view holds it, so it cannot end another view's fit.
void DSViewCommands::EndFit() {
    if (m_fitRunning)
        dscmd::SetApplicationFitRunning(false);
    m_fitRunning = false;
}

// ---- Smoothing --------------------------------------------------------------------------------

std::vector<int> DSViewCommands::SelectedTraces() const {
    std::vector<int> traces;
    const auto& flags = m_view.SelectionFlags();
    // The indices come out in ascending order. A selected trace that became the baseline is
    // included, because its flag stays set.
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i] == 1)
            traces.push_back(static_cast<int>(i));
    return traces;
}

// Adds the smoothed traces beside the originals, and the residual after them if there is one;
// ReplaceSmoothed is the variant that overwrites the originals.
bool DSViewCommands::AppendSmoothed(const CDataSet& smoothed, const CDataSet* residual) {
    CDataSet* ds = DataSet();
    if (ds == nullptr)
        return false;
    const auto& counters = smoothed.GetKindCounters();
    if (counters.size() > 9 && ds->GetKindCounters().size() > 9) {
        // Both counters are set from the smoothed set's counter 8 before the append, so they start
        // level.
        ds->SetKindCounter(8, counters[8]);
        ds->SetKindCounter(9, counters[8]);
    }
    if (!ds->AppendTraces(smoothed))
        return false;
    return residual == nullptr || ds->AppendTraces(*residual);
}

void DSViewCommands::RecordChangeInPlace(DataStore& store, const HistoryList& steps, const HistoryList& known,
                                         const std::string& sourceName) {
    // The first change makes the store a changed copy of the file it was
    // read from: a new file ID and time stamp, that file as its parent, and
    // "modified" (compliant by the one rule: made under the regulated mode's
    // controls, changed or not). Later changes (from any window on the store) keep
    // that parent.
    const bool copyAlready =
        !store.attributes.IsNotModified() && store.parentAttributes.GetParentFileName() == sourceName;
    if (!copyAlready) {
        // StampDerivedStore takes the store as it was and the store to change, so the old state
        // has to be copied first.
        const DataStore run = store;
        dsstamp::StampDerivedStore(store, run, sourceName, true);
    }
    // The steps' own entries (those the data set did not hold already), with
    // the source named as a store made from the data set names it.
    int first = 0;
    // Skips the beginning that both histories share: with A, B known and A, B, S as the steps,
    // only S is added to the store.
    while (first < steps.GetCount() && first < known.GetCount() && steps[first] == known[first])
        ++first;
    for (int i = first; i < steps.GetCount(); ++i) {
        // A copy, since the steps are read-only and the marker has to be replaced by the file's
        // name.
        HistoryEntry entry = steps[i];
        entry.SetDetail(ResolveSourceMarker(entry.GetDetail(), sourceName));
        store.history.Add(entry);
    }
}

// Writes the smoothed traces over the originals in the store, then shows the store's new state
// with the originals appended after it. The positions serve both as trace indices in the data set
// and as positions in the store, so the two have to agree.
void DSViewCommands::ReplaceSmoothed(DataStore& store, const CDataSet& smoothed, const std::vector<int>& positions) {
    CDataSet* ds = DataSet();
    if (ds == nullptr)
        throw std::runtime_error("no data set");
    std::vector<int> mask(static_cast<std::size_t>(ds->GetTraceCount()), 0);
    for (int p : positions)
        if (p >= 0 && static_cast<std::size_t>(p) < mask.size())
            mask[static_cast<std::size_t>(p)] = 1;
    // The originals, put back after the traces, are labelled as traces of
    // the file they came from.
    CDataSet originals = ds->Subset(mask);
    // The originals have to be taken out before the document gets its new data set below.
    originals.SetSourceName(ds->GetSourceName());
    CDataSet titled = smoothed;
    titled.SetTitle(ds->GetSourceName());
    std::optional<CDataSet> rebuilt = WriteBackTraces(store, titled, positions, &ds->GetHistory());
    // WriteBackTraces refuses only before its first write, so the store's values are unchanged
    // when this is thrown.
    if (!rebuilt)
        throw std::runtime_error("the smoothed traces do not fit the store");
    store.SetSaved(false); // its values changed: no file holds them yet
    // Needs the old data set's history to tell which steps are new, so it has to run before
    // SetDataSet replaces that data set.
    RecordChangeInPlace(store, smoothed.GetHistory(), ds->GetHistory(), ds->GetSourceName());
    m_doc.SetDataSet(*rebuilt, CDSDoc::kHintNewDataSet);
    // Asked for again from the document, because ds was fetched before the replacement.
    m_doc.GetDataSet()->AppendTraces(originals);
}

// ---- Reset ------------------------------------------------------------------------------------

void DSViewCommands::RecomputeColours() {
    // A failed recolouring does not stop the caller. Only exceptions derived from std::exception
    // are held back here.
    try {
        m_view.MainGraph().RecomputeColours();
    } catch (const std::exception&) {
    }
}

// Writes the history entry only; the reset itself has to be done by the caller.
void DSViewCommands::RecordReset() {
    AppendEntry("Plot reset :", "The plot view was reset. All previous modifications undone.\r\n");
}
