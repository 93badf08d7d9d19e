// The trace and math commands of the data-set view on small fixture data
// sets: preconditions and their messages, history entries, the selection
// restart, the baseline, the arithmetic, Convert and the fit's history.

#include "viewer/dataset/DSViewCommands.h"

#include "datamodel/FitModels.h"
#include "support/Clock.h"
#include "support/MessageBox.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSGraph.h"
#include "viewer/dataset/DSPrintModel.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/DSViewSave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Trace t holds 10t+1 to 10t+5, so trace 0 is 1..5, trace 1 is 11..15 and trace 2 is 21..25. The
// arithmetic tests derive their expected numbers from this rule, so changing it here means
// recalculating them.
DataStore Store(int traces, const std::string& property) {
    const std::vector<float> xs = {200, 210, 220, 230, 240};
    DataStore store(true);
    store.AddProperty(property);
    Dimension x("Wavelength", static_cast<int>(xs.size()));
    for (std::size_t i = 0; i < xs.size(); ++i)
        x[static_cast<int>(i)] = xs[i];
    store.AddDimension(x);
    Dimension z("Temperature", traces);
    // Temperatures run 20, 25, 30 and so on; they are where the trace names "20", "25" and "30"
    // expected by the history tests come from.
    for (int i = 0; i < traces; ++i)
        z[i] = static_cast<float>(20 + 5 * i);
    // Added second, so temperature is dimension 1, the index that SetDimensionPosition below and
    // ExtractTraces in Fixture pass.
    store.AddDimension(z);
    for (int t = 0; t < traces; ++t) {
        // SetDataValue gets the point index k but no trace index, so the temperature position must
        // be set before a trace's values are written.
        store.SetDimensionPosition(1, t);
        for (int k = 0; k < static_cast<int>(xs.size()); ++k)
            store.SetDataValue(0, 0, k, static_cast<float>(10 * t + k + 1));
    }
    store.selection.Reset(store);
    return store;
}

// One data-set view without a window: a store, the data set extracted from it, the document, the
// view model and the commands under test. Members are built in declaration order and destroyed in
// reverse. That order matters: scoped points at boxes, model refers to doc, graph and clock, and
// cmds refers to doc and model.
struct Fixture {
    explicit Fixture(int traces = 3, const std::string& property = "CircularDichroism")
        : store(std::make_shared<DataStore>(Store(traces, property))) {
        CDataSet ds;
        // With several traces, dimension 1 tells them apart; a single trace passes -1 instead. A
        // failed extraction is reported but does not stop the constructor.
        EXPECT_TRUE(ds.ExtractTraces(*store, 0, traces > 1 ? 1 : -1, 0, -1));
        // The title is the source name that later shows up in history text such as
        // "sample.dsx::20" and as the parent file name of a changed store.
        ds.SetTitle("sample.dsx");
        // The document gets the address of the shared pointer member itself, so store has to be
        // declared before doc and outlive it.
        doc.SetStore(&store);
        doc.SetDataSet(ds, 0);
        model.OnInitialUpdate();
        model.PrepareDraw(false);
    }
    CDataSet& Set() { return *doc.GetDataSet(); }
    // Adds to the current selection without clearing it first, so a test that needs exactly these
    // traces must start with none selected. UpdateSelection comes last because it is given the
    // resulting count.
    void Select(std::initializer_list<int> traces) {
        for (int t : traces)
            model.SelectTrace(t, true);
        model.UpdateSelection(model.SelectedCount());
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes.Boxes())
            texts.push_back(box.text);
        return texts;
    }
    // Needs at least one history entry: with a count of 0 the index would be 0 - 1.
    const HistoryEntry& LastEntry() { return Set().GetHistory()[Set().GetHistory().GetCount() - 1]; }
    // Counts the traces whose state is 1. A removed trace keeps its slot and its index, so this
    // can be lower than GetTraceCount: after Average All on three traces it is 1 while the trace
    // count is 4.
    int Present() {
        const auto& s = Set().GetTraceStates();
        return int(std::count(s.begin(), s.end(), 1));
    }

    support::RecordingPresenter boxes;
    // Message boxes are recorded for as long as the fixture lives. Where a test makes several
    // fixtures, it reads the messages of the newest one made so far.
    support::ScopedMessagePresenter scoped{&boxes};
    std::shared_ptr<DataStore> store;
    CDSDoc doc;
    std::unique_ptr<DSPlotGraph> graph = MakeModelGraph(false);
    support::FakeClock clock;
    DSViewModel model{doc, *graph, clock};
    DSViewCommands cmds{doc, model};
};

using Texts = std::vector<std::string>;

} // namespace

TEST(DSViewCommandsTest, EnableRules) {
    Fixture f(3);
    EXPECT_FALSE(f.cmds.IsEmptyDataSet());
    EXPECT_FALSE(f.cmds.HasSelection());
    // True with nothing selected: the rule looks at the traces in the data set, not at the
    // selection.
    EXPECT_TRUE(f.cmds.HasTwoTraces());
    EXPECT_TRUE(f.cmds.CanAverageAll());
    EXPECT_FALSE(f.cmds.CanConvert());
    EXPECT_FALSE(f.cmds.CanToggleBaseline());
    f.Select({1});
    EXPECT_TRUE(f.cmds.CanConvert());
    EXPECT_TRUE(f.cmds.CanToggleBaseline());
    Fixture one(1);
    EXPECT_FALSE(one.cmds.HasTwoTraces());
    EXPECT_FALSE(one.cmds.CanAverageAll());
    // A trace is selected here as well, so it is the property, not a missing selection, that rules
    // out Convert.
    Fixture absorbance(2, "Absorbance");
    absorbance.Select({0});
    EXPECT_FALSE(absorbance.cmds.CanConvert());
}

TEST(DSViewCommandsTest, RemoveAndRestoreRecordTheirTraces) {
    Fixture f(3);
    f.cmds.OnRemoveSelected(false);
    EXPECT_EQ(f.Texts(), Texts{"Please select traces first.\n"});
    // The style also carries bits for buttons and the like; the mask keeps the icon bits before
    // comparing.
    EXPECT_EQ(f.boxes.Boxes()[0].style & MB_ICONMASK, unsigned(MB_ICONINFORMATION));
    const int entries = f.Set().GetHistory().GetCount();
    // Remove Unselected with every trace selected removes nothing but records.
    f.cmds.SelectAll();
    // The argument true turns the command into Remove Unselected. With nothing left to remove, the
    // detail is the heading line alone.
    f.cmds.OnRemoveSelected(true);
    EXPECT_EQ(f.Set().GetHistory().GetCount(), entries + 1);
    EXPECT_EQ(f.LastEntry().GetAction(), "Traces Removed :");
    EXPECT_EQ(f.LastEntry().GetDetail(), "Traces Removed :\r\n");
    EXPECT_EQ(f.Present(), 3);
    // Selecting 0 and 2 leaves one trace present, which also shows that the previous command
    // dropped the Select All flags; otherwise trace 1 would go too.
    f.Select({0, 2});
    f.cmds.OnRemoveSelected(false);
    EXPECT_EQ(f.Present(), 1);
    // Read while 0 and 2 are removed: labels still cover removed traces, so names[0] and names[2]
    // are valid below.
    const auto names = f.Set().GetTraceLabels();
    // Index 99 is out of range for three traces. It is skipped, and the detail lists just the two
    // restored names.
    f.cmds.RestoreTraces({0, 2, 99});
    EXPECT_EQ(f.Present(), 3);
    EXPECT_EQ(f.LastEntry().GetAction(), "Traces Added :");
    EXPECT_EQ(f.LastEntry().GetDetail(), "Traces Added :\r\n\\.." + names[0] + "\r\n\\.." + names[2] + "\r\n");
    // The entry names the viewer although this test never calls SetHistoryProgram.
    EXPECT_EQ(f.LastEntry().GetProgramName(), "Qel-Data Viewer");
    EXPECT_EQ(f.LastEntry().GetProgramVersion(), "4.4.2.0");
}

TEST(DSViewCommandsTest, AverageRulesAndAverageAll) {
    Fixture f(3);
    f.Select({1});
    f.cmds.OnAverage();
    EXPECT_EQ(f.Texts(), Texts{"Please select at lest two traces first\n"});
    // The refused command must not leave the model waiting to swallow a click.
    EXPECT_FALSE(f.model.SwallowClick());
    EXPECT_EQ(f.Set().GetTraceCount(), 3);
    f.cmds.OnAverageAll();
    EXPECT_EQ(f.Set().GetTraceCount(), 4);
    // Averaging hides its sources: the three originals are no longer present, and the new trace,
    // appended at index 3, is the one shown.
    EXPECT_EQ(f.Present(), 1);
    EXPECT_EQ(f.Set().GetTraceStates()[3], 1);
    EXPECT_DOUBLE_EQ(f.Set().GetValues()[3][0], 11.0); // mean of 1, 11, 21
    EXPECT_EQ(f.model.SelectedCount(), 0);
    // The flags run parallel to the traces, so they must grow to four along with the data set.
    EXPECT_EQ(f.model.SelectionFlags().size(), 4u);
}

TEST(DSViewCommandsTest, SimpleMathDefaultsAndDivisionThreshold) {
    Fixture f(3);
    // With three traces and none selected there is no obvious operand, so the command refuses; the
    // single-trace fixture below needs no selection.
    EXPECT_FALSE(f.cmds.PrepareSimpleMath());
    EXPECT_EQ(f.Texts(), Texts{"Please select a trace first.\n"});
    Fixture one(1);
    EXPECT_TRUE(one.cmds.PrepareSimpleMath()); // the only trace is taken
    EXPECT_EQ(one.model.SelectedCount(), 1);
    // A divisor this small counts as zero and adds no trace, while 1.0e-6 below is accepted. The
    // cut-off therefore lies between the two values.
    one.cmds.ApplySimpleMath('/', 1.0e-8f);
    EXPECT_EQ(one.Texts(), Texts{"Cannot divide by zero. Please select a non-zero value to divide by.\n"});
    EXPECT_EQ(one.Set().GetTraceCount(), 1);
    one.cmds.ApplySimpleMath('/', 1.0e-6f);
    ASSERT_EQ(one.Set().GetTraceCount(), 2);
    // The first value is 1, so 1 / 1.0e-6 gives about 1.0e6. The tolerance of 1 absorbs the
    // rounding of the float divisor.
    EXPECT_NEAR(one.Set().GetValues()[1][0], 1.0e6, 1.0);
    EXPECT_EQ(one.model.SelectedCount(), 0);
    // The finished operation cleared the selection, so trace 0 has to be selected again before
    // each further one. The source is left as it was: 1 - 2 = -1 here, and its second value gives
    // 2 x 3 = 6 below.
    one.model.SelectTrace(0, true);
    one.cmds.ApplySimpleMath('-', 2.0f);
    ASSERT_EQ(one.Set().GetTraceCount(), 3);
    EXPECT_DOUBLE_EQ(one.Set().GetValues()[2][0], -1.0);
    one.model.SelectTrace(0, true);
    one.cmds.ApplySimpleMath('x', 3.0f);
    EXPECT_DOUBLE_EQ(one.Set().GetValues()[3][1], 6.0);
}

TEST(DSViewCommandsTest, BaselineSetUnsetAndSubtract) {
    Fixture f(3);
    // Neither a baseline nor a selection exists yet, and the message asks for the baseline: that
    // check comes first. The selection message appears further down, once a baseline is set.
    f.cmds.OnSubtractBaseline();
    EXPECT_EQ(f.Texts(), Texts{"Please select a baseline first \n"});
    f.Select({0});
    // Trace 0 is made both the selected and the current trace, so the two agree on which one
    // becomes the baseline.
    f.model.SetCurrentTrace(0);
    f.cmds.OnSetAsBaseline();
    EXPECT_EQ(f.Set().GetBaselineIndex(), 0);
    EXPECT_EQ(f.model.SelectedCount(), 0);
    const std::string name0 = f.Set().GetTraceLabels()[0];
    EXPECT_EQ(f.LastEntry().GetAction(), "Baseline Set");
    EXPECT_EQ(f.LastEntry().GetDetail(), "Baseline set : " + name0 + " \r\n");
    EXPECT_TRUE(f.cmds.HasBaseline());
    // Unset with the baseline still flagged: it counts as selected again.
    f.cmds.OnUnsetBaseline();
    // An index of -1 means that no baseline is set.
    EXPECT_EQ(f.Set().GetBaselineIndex(), -1);
    EXPECT_EQ(f.model.SelectedCount(), 1);
    EXPECT_EQ(f.LastEntry().GetAction(), "Unset Baseline");
    EXPECT_EQ(f.LastEntry().GetDetail(), "Baseline unset : " + name0 + " \r\n ");
    // Subtract: trace 2 minus the baseline 0.
    f.cmds.SetBaselineTrace(0);
    // The recorder keeps the boxes of earlier steps; without clearing, the exact comparison below
    // would also see the first message.
    f.boxes.Clear();
    f.cmds.OnSubtractBaseline();
    EXPECT_EQ(f.Texts(), Texts{"Please select traces first\n"});
    f.Select({2});
    f.cmds.OnSubtractBaseline();
    ASSERT_EQ(f.Set().GetTraceCount(), 4);
    // First point: 21 of trace 2 minus 1 of trace 0 is 20. The result is appended at index 3.
    EXPECT_DOUBLE_EQ(f.Set().GetValues()[3][0], 20.0);
    EXPECT_EQ(f.model.SelectedCount(), 0);
}

// A command that adds a trace shows it: with the y range zoomed in on the
// first trace (values 1 .. 5), each new trace lies far outside it, and the
// next drawing takes it in.
TEST(DSViewCommandsTest, EveryTraceACommandAddsIsDrawnInsideTheYRange) {
    // New values against a shown y range of 0 to 6: Subtract Baseline gives -20 throughout, Add
    // Baseline 32..40, Average 16..20, Average All 11..15 and Simple Math 100..500. None of them
    // fits by chance, so a range that is not widened fails the test.
    const struct {
        const char* what;
        std::function<void(Fixture&)> run;
    } cases[] = {
        {"Subtract Baseline", [](Fixture& f) { f.cmds.SetBaselineTrace(2); f.Select({0}); f.cmds.OnSubtractBaseline(); }},
        {"Add Baseline", [](Fixture& f) { f.cmds.SetBaselineTrace(2); f.Select({1}); f.cmds.OnAddBaseline(); }},
        {"Average", [](Fixture& f) { f.Select({1, 2}); f.cmds.OnAverage(); }},
        {"Average All", [](Fixture& f) { f.cmds.OnAverageAll(); }},
        {"Simple Math", [](Fixture& f) { f.Select({0}); f.cmds.ApplySimpleMath('x', 100.0f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(3);
        // The order is x low, x high, y low, y high.
        const double limits[4] = {200, 240, 0, 6};
        f.model.SetPlotLimits(limits);
        f.model.PrepareDraw(false);
        const int before = f.Set().GetTraceCount();
        c.run(f);
        // Must stop the test on failure, because the new trace is read at index before, which
        // exists only if a trace was appended.
        ASSERT_EQ(f.Set().GetTraceCount(), before + 1);
        f.model.PrepareDraw(false);
        const std::vector<double>& added = f.Set().GetValues()[before];
        const auto [low, high] = std::minmax_element(added.begin(), added.end());
        // The pair may run in either direction, so its ends are sorted with min and max before
        // comparing.
        const auto y = f.graph->GetYRange();
        EXPECT_LE(std::min(y.first, y.second), *low);
        EXPECT_GE(std::max(y.first, y.second), *high);
    }
}

// Values smoothed in place are no longer the measured run: the store that a
// save writes says it was changed (a new file ID and time stamp, the run it
// came from as its parent, no longer compliant) and how, in its history. A
// second change keeps the run as the parent and adds its own entry.
TEST(DSViewCommandsTest, SmoothingInPlaceMarksTheStoreAChangedCopyOfItsRun) {
    Fixture f(3);
    f.store->attributes.SetFileID("{run}");
    f.store->attributes.SetTimeStamp("Mon Jan 05 10:00:00 2026");
    f.store->attributes.SetNotModified(true);
    f.store->attributes.SetCFRCompliant(true);
    const int before = f.store->history.GetCount();
    for (int change = 1; change <= 2; ++change) {
        SCOPED_TRACE(change);
        // A mask with one slot per trace, where 1 picks the trace. It is sized anew in each pass
        // because putting the original back after the traces makes the data set grow.
        std::vector<int> first(static_cast<std::size_t>(f.Set().GetTraceCount()), 0);
        first[0] = 1;
        // The values are not really smoothed: a plain copy of trace 0 is enough, since the
        // attributes and the history are what is checked.
        CDataSet smoothed = f.Set().Subset(first);
        HistoryEntry entry;
        entry.SetAction("Smooth");
        // The marker stands for the source name and is resolved when the entry reaches the store:
        // marker plus "20" becomes "sample.dsx::20", as checked at the end of the loop.
        entry.SetDetail(std::string("Original Trace : ") + kHistorySourceMarker + "20\r\nReplaced with smoothed line\r\n");
        smoothed.AddHistoryEntry(entry);
        f.cmds.ReplaceSmoothed(*f.store, smoothed, {0});
        const FileAttributes& attributes = f.store->attributes;
        EXPECT_FALSE(attributes.IsNotModified());
        EXPECT_FALSE(attributes.IsCFRCompliant());
        EXPECT_NE(attributes.GetFileID(), "{run}");
        EXPECT_NE(attributes.GetTimeStamp(), "Mon Jan 05 10:00:00 2026");
        // In the second pass the store already has a new ID of its own; the parent must still be
        // the run and not the first changed copy.
        EXPECT_EQ(f.store->parentAttributes.GetFileID(), "{run}");
        EXPECT_EQ(f.store->parentAttributes.GetParentFileName(), "sample.dsx");
        ASSERT_EQ(f.store->history.GetCount(), before + change);
        const HistoryEntry& last = f.store->history[f.store->history.GetCount() - 1];
        EXPECT_EQ(last.GetAction(), "Smooth");
        EXPECT_EQ(last.GetDetail(), "Original Trace : sample.dsx::20\r\nReplaced with smoothed line\r\n");
    }
}

// Smoothed in place, a trace keeps telling the user which it is: the
// smoothed one stands in the original's place under the original's label,
// and the original, put back after the traces, is labelled as a trace of
// its file (never a bare ":0").
TEST(DSViewCommandsTest, TracesSmoothedInPlaceKeepTheirLabels) {
    for (int traces : {2, 3}) {
        SCOPED_TRACE(traces);
        Fixture f(traces);
        const std::vector<std::string> before = f.Set().GetTraceLabels();
        ASSERT_EQ(before.size(), static_cast<std::size_t>(traces));
        std::vector<int> first(static_cast<std::size_t>(f.Set().GetTraceCount()), 0);
        first[0] = 1;
        CDataSet smoothed = f.Set().Subset(first);
        f.cmds.ReplaceSmoothed(*f.store, smoothed, {0});
        const std::vector<std::string> after = f.Set().GetTraceLabels();
        // One label more than before: the original is appended at the end, which leaves the
        // indices of the other traces unchanged.
        ASSERT_EQ(after.size(), before.size() + 1);
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(after[i], before[i]) << i;
        const std::string& original = after.back();
        EXPECT_FALSE(original.empty());
        EXPECT_NE(original.find(before[0]), std::string::npos) << original;
    }
}

TEST(DSViewCommandsTest, ConvertRefusalsAndSourceUnit) {
    // The text after "CircularDichroism" decides the case: none means mdeg, "-deltaa" is accepted
    // too, and the other four units are refused with a message. Absorbance yields neither a unit
    // nor a message.
    const struct {
        const char* property;
        const char* message; // null: no message
        const char* unit;    // null: nothing to do
    } cases[] = {
        {"CircularDichroism", nullptr, "mdeg"},
        {"CircularDichroism -deltaa", nullptr, "deltaa"},
        {"CircularDichroism -mre", "Sorry! Cannot convert CD units from Mean Residue Ellipticity.\n", nullptr},
        {"CircularDichroism -me", "Sorry! Cannot convert CD units from Molar Ellipticity.\n", nullptr},
        {"CircularDichroism -mcd", "Sorry! Cannot convert CD units from Delta Epsilon.\n", nullptr},
        {"CircularDichroism -mrmcd", "Sorry! Cannot convert CD units from Mean Residue Delta Epsilon.\n", nullptr},
        {"Absorbance", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Fixture f(1, c.property);
        // Compares the first ten characters, "CircularDi" or "Absorbance", to make sure the
        // property survived extraction before the unit is judged.
        ASSERT_NE(f.Set().GetPropertyText().find(std::string(c.property).substr(0, 10)), std::string::npos)
            << f.Set().GetPropertyText();
        const auto unit = f.cmds.PrepareConvert();
        EXPECT_EQ(unit.has_value(), c.unit != nullptr) << c.property;
        if (c.unit && unit) {
            EXPECT_EQ(*unit, c.unit);
        }
        EXPECT_EQ(f.Texts(), c.message ? Texts{c.message} : Texts{}) << c.property;
    }
    // The folder is dropped and the suffix goes before the last dot, so "a.b.dsx" becomes
    // "a.b_EL.dsx". A name without an extension gets ".dsx" and no suffix.
    EXPECT_EQ(dscmd::ProposedConvertName("/data/sample.dsx", "MRME"), "sample_MRME.dsx");
    EXPECT_EQ(dscmd::ProposedConvertName("C:\\data\\sample", "MRME"), "sample.dsx");
    EXPECT_EQ(dscmd::ProposedConvertName("a.b.dsx", "EL"), "a.b_EL.dsx");
}

TEST(DSViewCommandsTest, ConvertChecksTheFactor) {
    Fixture f(2);
    f.Select({1});
    ConvertDlgModel dlg;
    dlg.Initialise("mdeg");
    const auto& list = dlg.TargetList();
    // Targets are chosen by list index. A name missing from the list would give the list's size,
    // one past the last valid index.
    dlg.SelectTarget(int(std::find(list.begin(), list.end(), "mean residue ellipticity") - list.begin()));
    dlg.molarConcentration = 1e-5f;
    dlg.pathLength = 0.1f;
    dlg.residueCount = 0; // past the dialog's checks: an infinite factor
    EXPECT_FALSE(f.cmds.ApplyConvert(dlg).has_value());
    ASSERT_EQ(f.boxes.Count(), 1u);
    EXPECT_NE(f.Texts()[0].find("not a finite number"), std::string::npos);
    // A refused conversion clears the selection too, which is why trace 1 is selected again before
    // the second attempt.
    EXPECT_EQ(f.model.SelectedCount(), 0);
    EXPECT_EQ(f.Set().GetTraceCount(), 2);
    dlg.residueCount = 100;
    f.Select({1});
    const auto converted = f.cmds.ApplyConvert(dlg);
    ASSERT_TRUE(converted.has_value());
    ASSERT_EQ(converted->GetTraceCount(), 1);
    // The divisor is 100 residues x 10 x 1e-5 x 0.1 = 0.001, so the first value 11 becomes 11000.
    EXPECT_NEAR(converted->GetValues()[0][0], 11.0 / (100 * 10 * 1e-5 * 0.1), 1e-2);
    EXPECT_EQ(f.Set().GetTraceCount(), 2); // not shown in the window
}

// A conversion records itself in the data it makes, as they are stored: a
// history entry naming the units, the factor, the values its key uses and
// the traces, and the "Concentration" and "Pathlength" remarks set to the
// values used (the remarks they replace quoted in the entry). A conversion
// that uses no values leaves those remarks as they were.
TEST(DSViewCommandsTest, ConversionIsRecordedWithItsValues) {
    // The numbers are given in the order mass concentration, molar concentration, path length,
    // residue weight, residue count. The first case uses mass and weight, the second molarity and
    // residues, the third none. A path of 0.1 cm is written to the remark as 1 mm.
    struct Case {
        const char* target;
        float mass, molar, path, weight;
        int residues;
        std::vector<std::string> lines; // of the entry's detail
        std::vector<std::string> remarks;
    } cases[] = {
        {"mean residue molar ellipticity", 0.2f, 0.0f, 0.1f, 110.0f, 1,
         {"CD units converted from mdeg to mean residue molar ellipticity", "Concentration : 0.2 mg/ml",
          "Path length : 0.1 cm", "Mean residue weight : 110", "Remark replaced : #Concentration: 1.5 mM",
          "Remark replaced : #Pathlength: 10"},
         {"#Concentration: 0.2 mg/ml", "#Pathlength: 1 mm"}},
        {"mean residue ellipticity", 0.0f, 1e-5f, 0.1f, 113.0f, 100,
         {"CD units converted from mdeg to mean residue ellipticity", "Concentration : 1e-05 M",
          "Path length : 0.1 cm", "Number of residues : 100"},
         {"#Concentration: 1e-05 M", "#Pathlength: 1 mm"}},
        {"delta A", 0.0f, 0.0f, 0.0f, 113.0f, 1, {"CD units converted from mdeg to delta A"},
         {"#Concentration: 1.5 mM", "#Pathlength: 10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Fixture f(2);
        f.Set().SetRemarks({"sample A", "#Concentration: 1.5 mM", "#Pathlength: 10"});
        f.Select({0, 1});
        ConvertDlgModel dlg;
        dlg.Initialise("mdeg");
        const auto& list = dlg.TargetList();
        dlg.SelectTarget(int(std::find(list.begin(), list.end(), c.target) - list.begin()));
        dlg.concentration = c.mass;
        dlg.molarConcentration = c.molar;
        dlg.pathLength = c.path;
        dlg.residueWeight = c.weight;
        dlg.residueCount = c.residues;
        const auto converted = f.cmds.ApplyConvert(dlg);
        ASSERT_TRUE(converted.has_value());
        // The checks run on the store made from the result, so they cover what would be saved and
        // not just what the data set holds in memory.
        const DataStore stored = converted->CreateDataStore(nullptr);

        const auto isConversion = [](const HistoryEntry& e) { return e.GetAction() == dscmd::kConvertAction; };
        // Exactly one entry, and fatal otherwise: the find_if below is dereferenced without a
        // check.
        ASSERT_EQ(std::count_if(stored.history.begin(), stored.history.end(), isConversion), 1);
        const HistoryEntry& entry = *std::find_if(stored.history.begin(), stored.history.end(), isConversion);
        EXPECT_EQ(entry.GetProgramName(), "Qel-Data Viewer");
        const std::string& detail = entry.GetDetail();
        // The line end is part of the search, so a longer value that merely starts with the
        // expected one does not match.
        for (const std::string& line : c.lines)
            EXPECT_NE(detail.find(line + "\r\n"), std::string::npos) << line << " in\n" << detail;
        EXPECT_NE(detail.find("Conversion : " + dlg.GetConversionKey() + ", factor "), std::string::npos)
            << detail;
        // The traces converted, by their names in the window, after its
        // source name: nothing else resolves the marker in saved data.
        for (const char* label : {"20", "25"})
            EXPECT_NE(detail.find(std::string("Converted trace : sample.dsx::") + label + "\r\n"), std::string::npos)
                << detail;
        // The marker must already be replaced by the source name in the stored text.
        EXPECT_EQ(detail.find(kHistorySourceMarker), std::string::npos) << detail;

        std::vector<std::string> remarks; // besides the time stamps of the stores made
        // rfind with position 0 is a "starts with" test; it leaves out the time stamp remarks,
        // whose text changes from run to run.
        for (uint32_t i = 0; i < stored.remarks.GetCount(); ++i)
            if (stored.remarks[i].rfind("Time Stamp :", 0) != 0)
                remarks.push_back(stored.remarks[i]);
        // The whole list is compared, so the new values must take the places of the old remarks,
        // neither appended nor reordered.
        EXPECT_EQ(remarks, (std::vector<std::string>{"sample A", c.remarks[0], c.remarks[1]}));
    }
}

TEST(DSViewCommandsTest, OneFitAtATimeAndItsHistory) {
    // The running flag belongs to the application, not to a view, so it is put into a known state
    // before the first fit.
    dscmd::SetApplicationFitRunning(false);
    Fixture a(1), b(1);
    ASSERT_TRUE(a.cmds.PrepareFit());
    EXPECT_TRUE(dscmd::ApplicationFitRunning());
    EXPECT_FALSE(b.cmds.PrepareFit());
    EXPECT_EQ(b.Texts(), Texts{dscmd::kFitRunning});
    a.cmds.EndFit();
    EXPECT_FALSE(dscmd::ApplicationFitRunning());
    Fixture two(2);
    two.Select({0, 1});
    // A refused fit must not take the flag, or no view could start another one.
    EXPECT_FALSE(two.cmds.PrepareFit());
    EXPECT_EQ(two.Texts(), Texts{"Please select one trace only.\n"});
    EXPECT_FALSE(dscmd::ApplicationFitRunning());
    {
        Fixture c(1);
        ASSERT_TRUE(c.cmds.PrepareFit());
    } // a view that goes away ends its fit
    EXPECT_FALSE(dscmd::ApplicationFitRunning());

    FitFunx_Init init;
    ASSERT_FALSE(FitModelCatalogue.empty());
    const FitModel& model = FitModelCatalogue[0];
    ASSERT_TRUE(a.cmds.PrepareFit());
    // Filled by hand in place of a real fit, with one value, error and lock per model parameter,
    // so the history text can be predicted.
    dscmd::FitOutcome outcome;
    outcome.model = &model;
    outcome.modelName = model.GetName();
    outcome.formula = model.GetFormula();
    outcome.values.assign(std::size_t(model.GetParameterCount()), 1.0);
    outcome.errors.assign(std::size_t(model.GetParameterCount()), 0.5);
    outcome.locks.assign(std::size_t(model.GetParameterCount()), 0);
    outcome.rangeStart = 200;
    outcome.rangeEnd = 240;
    outcome.includeResiduals = true;
    // Taken before ApplyFit, since the entry must name the line as it was called when the fit
    // began.
    const std::string original = a.Set().GetTraceLabels()[0];
    ASSERT_TRUE(a.cmds.ApplyFit(outcome));
    a.cmds.EndFit();
    // The original plus the fitted line plus, because includeResiduals is set, the residual.
    EXPECT_EQ(a.Set().GetTraceCount(), 3);
    EXPECT_EQ(a.LastEntry().GetAction(), "Fitting");
    const std::string& detail = a.LastEntry().GetDetail();
    // A result of 0 from rfind at position 0 means the detail begins with this text.
    EXPECT_EQ(detail.rfind("Original line : " + original + "\r\n" + model.GetName() + ": " + model.GetFormula() + "\r\n", 0),
              0u);
    EXPECT_NE(detail.find(model.GetParameterNames()[0] + " = 1.000000 +/- 0.500000\r\n"), std::string::npos);
    EXPECT_NE(detail.find("Fit range from: 200.000000 to 240.000000\r\n"), std::string::npos);
    // The result traces are named as the fit made them (before appending).
    const std::size_t fitted = detail.find("\r\nFitted line : ");
    const std::size_t residual = detail.find("\r\nResidual : ");
    EXPECT_NE(fitted, std::string::npos);
    EXPECT_GT(residual, fitted);
    EXPECT_EQ(detail.substr(detail.size() - 2), "\r\n");

    // A model named in the history presets the next fit: the entries after
    // it give the parameters, read in the C locale, never more than the
    // model has.
    HistoryList history;
    HistoryEntry head, p1, p2, p3, extra;
    // The model is recognised by its name at the start of a detail. The entries that follow read
    // "name = value / error", with or without spaces and with exponents.
    head.SetDetail(model.GetName() + ": fitted");
    p1.SetDetail("a = 1.5 / 0.25");
    p2.SetDetail("b=-2e-3/1e-4");
    p3.SetDetail("c = 7 / 1");
    extra.SetDetail("d = 9 / 9");
    for (const auto* e : {&head, &p1, &p2, &p3, &extra})
        history.Add(*e);
    const auto fromHistory = dscmd::FitPresetFromHistory(history, FitModelCatalogue);
    ASSERT_TRUE(fromHistory.has_value());
    EXPECT_EQ(fromHistory->modelIndex, 0);
    const std::size_t count = std::size_t(model.GetParameterCount());
    // Four parameter entries follow the heading, so a model with two parameters yields two values
    // and one with six yields four.
    ASSERT_EQ(fromHistory->values.size(), std::min<std::size_t>(count, 4));
    EXPECT_DOUBLE_EQ(fromHistory->values[0], 1.5);
    EXPECT_DOUBLE_EQ(fromHistory->errors[0], 0.25);
    if (count > 1) {
        EXPECT_DOUBLE_EQ(fromHistory->values[1], -2e-3);
    }
}

TEST(DSViewCommandsTest, ResetIsRecorded) {
    Fixture f(2);
    // Covers the recording alone; the traces and the plot are not checked here.
    f.cmds.RecordReset();
    EXPECT_EQ(f.LastEntry().GetAction(), "Plot reset :");
    EXPECT_EQ(f.LastEntry().GetDetail(), "The plot view was reset. All previous modifications undone.\r\n");
}

namespace {

// Stands in for the viewer's start, which names the viewer as the program of
// every step it records; for the test's length.
struct ViewerAsHistoryProgram {
    ViewerAsHistoryProgram() { SetHistoryProgram(dssave::kProgramName, dssave::kProgramVersion); }
    // Runs even when a failed ASSERT leaves the test early, so the viewer's name does not stay set
    // for the tests that follow.
    ~ViewerAsHistoryProgram() { SetHistoryProgram("", ""); }
};

} // namespace

// Every step the viewer records - its own commands' entries and those the
// data set's operations make for it - names the viewer with its version in
// its banner, and the traces it acted on by their names in the window
// (traces "20", "25" and "30").
TEST(DSViewCommandsTest, EveryStepTheViewerRecordsNamesTheViewerAndItsTraces) {
    struct Case {
        const char* what;
        std::function<HistoryList(Fixture&)> act; // the entries the step added
        std::vector<std::string> traces;
    };
    // Runs a step and returns the entries it appended, found by comparing the history count before
    // and after. A step that records nothing gives an empty list, which fails the check in the
    // loop below.
    const auto added = [](Fixture& f, const std::function<void()>& step) {
        const int before = f.Set().GetHistory().GetCount();
        step();
        HistoryList entries;
        for (int i = before; i < f.Set().GetHistory().GetCount(); ++i)
            entries.Add(f.Set().GetHistory()[i]);
        return entries;
    };
    const std::vector<Case> cases = {
        {"remove",
         [&](Fixture& f) { return added(f, [&] { f.Select({1}); f.cmds.OnRemoveSelected(false); }); },
         {"25"}},
        {"restore", [&](Fixture& f) { return added(f, [&] { f.cmds.RestoreTraces({2}); }); }, {"30"}},
        {"baseline", [&](Fixture& f) { return added(f, [&] { f.cmds.SetBaselineTrace(0); }); }, {"20"}},
        {"average",
         [&](Fixture& f) { return added(f, [&] { f.Select({0, 1}); f.cmds.OnAverage(); }); },
         {"20", "25"}},
        {"simple math",
         [&](Fixture& f) { return added(f, [&] { f.Select({2}); f.cmds.ApplySimpleMath('+', 1.0f); }); },
         {"30"}},
        {"subtract",
         [&](Fixture& f) {
             // Set outside added(), so the baseline's own entry is not counted as part of the
             // subtraction.
             f.cmds.SetBaselineTrace(0);
             return added(f, [&] { f.Select({2}); f.cmds.OnSubtractBaseline(); });
         },
         {"30"}},
        {"convert",
         [&](Fixture& f) {
             f.Select({0, 1});
             ConvertDlgModel dialog;
             dialog.Initialise("mdeg");
             const std::optional<CDataSet> converted = f.cmds.ApplyConvert(dialog);
             // The conversion records itself in the new data set, not in the one on view, so its
             // last entry is taken from there. A refused conversion leaves this list empty and the
             // case fails.
             HistoryList entries;
             if (converted)
                 entries.Add(converted->GetHistory()[converted->GetHistory().GetCount() - 1]);
             return entries;
         },
         {"20", "25"}},
        {"print", [&](Fixture& f) { return added(f, [&] { f.Set().AddHistoryEntry(dsprint::PrintedHistoryEntry()); }); }, {}},
    };
    // Has to exist before the steps run, because the entries made by the data set's own operations
    // take their program name from this setting.
    const ViewerAsHistoryProgram viewer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(3);
        const HistoryList entries = c.act(f);
        ASSERT_FALSE(entries.IsEmpty());
        for (const HistoryEntry& entry : entries) {
            EXPECT_EQ(entry.GetProgramName(), "Qel-Data Viewer");
            EXPECT_EQ(entry.GetProgramVersion(), "4.4.2.0");
            EXPECT_NE(entry.Format().find("\r\nVersion : Qel-Data Viewer v.4.4.2.0 Build : "), std::string::npos)
                << entry.Format();
        }
        // The banner is checked on every entry the step added, the trace names on the last one
        // only.
        const std::string detail = entries[entries.GetCount() - 1].GetDetail();
        // A name stands at the end of its line ("Baseline set : 20 \r\n").
        for (const std::string& trace : c.traces)
            EXPECT_TRUE(detail.find(trace + "\r\n") != std::string::npos ||
                        detail.find(trace + " \r\n") != std::string::npos)
                << trace << " in\n" << detail;
    }
}
