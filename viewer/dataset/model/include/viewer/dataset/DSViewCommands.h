#pragma once
// The trace and math commands of a data-set view without widgets: their
// enable rules and preconditions, the steps around the data set's own
// arithmetic (CDataSet), the history entries the view writes and the
// restart of the selection. The dialogs are run by the widget half, which
// hands their results in here.

#include "datamodel/DataSet.h"
#include "viewer/dataset/Converter.h"

#include <optional>
#include <string>
#include <vector>

class CDSDoc;
class DataStore;
class DSViewModel;
class FitModel;

namespace dscmd {

inline constexpr char kSelectTraceFirst[] = "Please select a trace first.\n";
inline constexpr char kSelectTracesFirst[] = "Please select traces first.\n";
inline constexpr char kLoadFirst[] = "Please load a DataStore file first.\n";
inline constexpr char kFitRunning[] =
    "There appears to be a curve fitting process already running.\n\n"
    "Please close the current curve fitting process and try again.\n";
inline constexpr float kDivisionThreshold = 1.1920928955078125e-07f;

// A fit model and its parameters found in a data set's history.
struct FitPreset {
    int modelIndex = -1;
    std::vector<double> values;
    std::vector<double> errors;
};
// The first entry whose detail, cut before its first ':', is the name of a
// catalogue model selects it; the entries after it give one parameter each
// (value between the first '=' and the next '/', error after that '/'),
// at most the model's parameter count. Numbers read in the C locale.
std::optional<FitPreset> FitPresetFromHistory(const HistoryList& history, const std::vector<FitModel>& catalogue);

// What the fitting dialog gives after "OK".
struct FitOutcome {
    const FitModel* model = nullptr;
    std::string modelName;
    std::string formula;
    std::vector<int> locks;
    std::vector<double> values;
    std::vector<double> errors;
    double rangeStart = 0.0;
    double rangeEnd = 0.0;
    double reducedVariance = 0.0;
    double chiSquare = 0.0;
    double noise = 0.0;
    bool includeResiduals = false;
};

// The proposed name of converted data: the file name of path (after the
// last '\', '/' or ':') with "_" label put before its last '.'; a name
// without '.' gets ".dsx" and no label.
std::string ProposedConvertName(const std::string& path, const std::string& label);

// What a CD unit conversion records in the converted data set: the
// "Pathlength" and "Concentration" remarks take the values the conversion
// used (the path length in mm, as the control program writes it; the
// concentration with its unit), so that no earlier value stands as if the
// data had been computed with it; and a history entry "CD Units Converted"
// names the units, the factor, the values used and every converted trace
// (the traces of source that mask takes, or all without a mask, by their
// names in source, after its source name and "::" as appended traces'
// entries name theirs), and quotes the remarks it replaced.
inline constexpr char kConvertAction[] = "CD Units Converted";
void RecordConversion(const CDataSet& source, const std::vector<int>* mask, CDataSet& converted,
                      const ConvertDlgModel& dialog, double factor);

// The viewer runs one curve fitting dialog at a time.
bool ApplicationFitRunning();
void SetApplicationFitRunning(bool running);

} // namespace dscmd

class DSViewCommands {
public:
    DSViewCommands(CDSDoc& doc, DSViewModel& view);
    ~DSViewCommands();

    // ---- Enable rules ------------------------------------------------------
    bool IsEmptyDataSet() const;
    bool HasSelection() const;
    bool HasTwoTraces() const;
    bool CanToggleBaseline() const;
    bool HasBaseline() const;
    bool CanAverageAll() const;
    bool CanConvert() const;

    // ---- Traces ----------------------------------------------------------------
    void SelectAll();
    void DeselectAll();
    // "Please select traces first.\n" without a selection.
    void OnRemoveSelected(bool unselected);
    void RestoreTraces(const std::vector<int>& indices);

    // ---- Baseline --------------------------------------------------------------
    int UnsetBaselineTrace();
    int SetBaselineTrace(int trace);
    void OnSetAsBaseline();
    void OnToggleBaseline();
    void OnUnsetBaseline();
    void OnSubtractBaseline();
    void OnAddBaseline();

    // ---- Math ------------------------------------------------------------------
    void OnAverage();
    void OnAverageAll();
    // With no selection, a single-trace data set selects its trace; with more
    // traces "Please select a trace first.\n". True when a trace is selected.
    bool SingleTraceDefault();
    // Simple Math before its dialog: false (after a message) when there is
    // nothing to work on.
    bool PrepareSimpleMath();
    // op is '+', '-', 'x' or '/'; the selection restarts afterwards.
    void ApplySimpleMath(char op, float constant);

    // Convert before its dialog: the source unit ("deltaa" or "mdeg"), or
    // nothing (after any message).
    std::optional<std::string> PrepareConvert();
    // The converted traces of the selection, or nothing after a message: a
    // factor that cannot be computed or is not finite converts nothing.
    // The selection is cleared either way.
    std::optional<CDataSet> ApplyConvert(const ConvertDlgModel& dialog);

    // Fitting before its dialog: false after a message; true sets both
    // fit-running flags.
    bool PrepareFit();
    // The first selected trace's name, which the fit names after the
    // source name ("<source> (<name>)").
    std::string FitTraceLabel() const;
    // Appends the fit results with the "Fitting" entry; false (history
    // untouched) when a result cannot be appended. Exceptions pass on.
    bool ApplyFit(const dscmd::FitOutcome& outcome);
    // Clears both fit-running flags.
    void EndFit();
    bool FitRunning() const { return m_fitRunning; }

    // Smoothing: the selected traces (indices) and, after the dialog, the
    // results appended (with the residuals when saveResidual).
    std::vector<int> SelectedTraces() const;
    bool AppendSmoothed(const CDataSet& smoothed, const CDataSet* residual);
    // The smoothed traces replace the originals in the store at positions;
    // the window gets the data set rebuilt from the store and the originals
    // at its end. Throws when it cannot be done (nothing changed then).
    void ReplaceSmoothed(DataStore& store, const CDataSet& smoothed, const std::vector<int>& positions);
    // Values of store were changed in place by steps (whose entries beyond
    // those of known are new): the store becomes a changed copy of the file
    // sourceName (re-stamped once, with that file as its parent, and no
    // longer compliant) and its history records the steps.
    static void RecordChangeInPlace(DataStore& store, const HistoryList& steps, const HistoryList& known,
                                    const std::string& sourceName);

    // "Recompute Trace Colours": the main graph's traces get the colour
    // wheel's colours anew; a failure leaves them as they were.
    void RecomputeColours();

    // "Plot reset :" after the frame rebuilt the window.
    void RecordReset();

private:
    CDataSet* DataSet() const;
    void AppendEntry(const std::string& action, const std::string& detail);
    void ShowCurrentTrace();
    // Runs a data-set operation that makes traces to append.
    template <typename F> void AppendResult(F&& operation);

    CDSDoc& m_doc;
    DSViewModel& m_view;
    bool m_fitRunning = false;
};
