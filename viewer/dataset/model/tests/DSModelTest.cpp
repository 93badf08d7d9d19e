// The data-set window's model half: document hints, the view's range rules,
// presets, the frame's store operations and the information pane's texts.

#include "datamodel/DataSet.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSGraphAdapter.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/DSViewModel.h"

#include "support/Clock.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

DataStore MakeStore(const std::string& property, const std::string& xName, const std::vector<float>& xs,
                    const std::string& zName, const std::vector<float>& zs, float flat = NAN) {
    DataStore store(true);
    store.AddProperty(property);
    Dimension x(xName, static_cast<int>(xs.size()));
    for (std::size_t i = 0; i < xs.size(); ++i)
        x[static_cast<int>(i)] = xs[i];
    store.AddDimension(x);
    if (!zName.empty()) {
        Dimension z(zName, static_cast<int>(zs.size()));
        for (std::size_t i = 0; i < zs.size(); ++i)
            z[static_cast<int>(i)] = zs[i];
        store.AddDimension(z);
    }
    const int traces = zName.empty() ? 1 : static_cast<int>(zs.size());
    for (int t = 0; t < traces; ++t) {
        if (!zName.empty())
            store.SetDimensionPosition(1, t);
        for (int k = 0; k < static_cast<int>(xs.size()); ++k)
            store.SetDataValue(0, 0, k, std::isnan(flat) ? static_cast<float>(10 * t + k) : flat);
    }
    store.selection.Reset(store);
    return store;
}

DataStore CdStore() {
    return MakeStore("CircularDichroism", "Wavelength", {200, 210, 220, 230, 240}, "Temperature", {20, 25, 30});
}

// A document, a graph and a view model over one data set.
struct ViewFixture {
    explicit ViewFixture(DataStore store) : store(std::make_shared<DataStore>(std::move(store))) {
        CDataSet ds;
        const DSAxes axes = ChooseAxes(*this->store);
        EXPECT_TRUE(ds.ExtractTraces(*this->store, axes.x, axes.trace, 0, -1));
        ds.SetTitle("file.dsx");
        doc.SetStore(&this->store);
        doc.SetDataSet(ds, 0);
        model.OnInitialUpdate();
    }
    std::shared_ptr<DataStore> store;
    CDSDoc doc;
    std::unique_ptr<DSPlotGraph> graphOwner = MakeModelGraph(false);
    DSPlotGraph& graph = *graphOwner;
    support::FakeClock clock;
    DSViewModel model{doc, graph, clock};
};

struct RecordingView : CDSDocView {
    std::vector<int> hints;
    void OnUpdate(int hint) override { hints.push_back(hint); }
};

} // namespace

TEST(DSDocTest, HintsReachTheViewsAndSnapshotsCopy) {
    CDSDoc doc;
    RecordingView view;
    doc.AddView(&view);
    std::string path = "a.dsx";
    doc.SetPath(&path);
    DataStore store = CdStore();
    CDataSet ds;
    ASSERT_TRUE(ds.ExtractTraces(store, 0, 1, 0, -1));
    doc.SetDataSet(ds, 0); // no update
    doc.SetDataSet(ds, 6);
    doc.TakeSnapshot();
    EXPECT_EQ(view.hints, (std::vector<int>{3, 6, 7}));
    ASSERT_NE(doc.GetSnapshot(), doc.GetDataSet());
    EXPECT_EQ(doc.GetSnapshot()->GetTraceCount(), 3);
    doc.SetFrame(reinterpret_cast<CDSFrame*>(&view));
    doc.SetFrame(nullptr);
    EXPECT_EQ(doc.GetFrame(), reinterpret_cast<CDSFrame*>(&view));
    doc.RemoveView(&view);
    EXPECT_EQ(doc.GetView(), nullptr);
}

TEST(DSViewModelTest, InitialDrawAutoScalesBothAxes) {
    ViewFixture f(CdStore());
    EXPECT_EQ(f.model.PrepareDraw(false), 2);
    EXPECT_EQ(f.model.PendingRanges(), 0u);
    EXPECT_EQ(f.graph.GetXRange().first, 200);
    EXPECT_EQ(f.graph.GetXRange().second, 240);
    // The values run 0 .. 24; auto-scale widens 12.5 % of the span each end.
    const auto y = f.graph.GetYRange();
    const double span = (y.second - y.first) / 1.25;
    EXPECT_NEAR(y.first, f.model.PresetYRange().first - 0.125 * span, 1e-9);
    EXPECT_EQ(f.model.Caption(), "file.dsx");
    EXPECT_EQ(f.model.PresentCount(), 3);
}

TEST(DSViewModelTest, FlatTraceIsWidenedByOneAndAQuarter) {
    ViewFixture f(MakeStore("CircularDichroism", "Wavelength", {200, 210, 220}, "", {}, 5.0f));
    f.model.PrepareDraw(false);
    EXPECT_NEAR(f.graph.GetYRange().first, 5 - 1 - 0.25, 1e-9);
    EXPECT_NEAR(f.graph.GetYRange().second, 5 + 1 + 0.25, 1e-9);
}

TEST(DSViewModelTest, DoubleClickResetZoomAndPlotLimitsFollowTheRangeRules) {
    ViewFixture f(CdStore());
    f.model.PrepareDraw(false);
    const double limits[4] = {205, 225, -3, 3};
    f.model.SetPlotLimits(limits);
    EXPECT_EQ(f.graph.GetXRange().first, 205);
    EXPECT_EQ(f.graph.GetYRange().second, 3);

    // Without Shift the x axis returns to the limits last set by the dialog.
    f.model.DoubleClick(false);
    EXPECT_EQ(f.model.PendingRanges(), DSViewModel::kYAuto | DSViewModel::kXFull);
    f.model.PrepareDraw(false);
    EXPECT_EQ(f.graph.GetXRange().first, 205);
    EXPECT_EQ(f.graph.GetXRange().second, 225);

    // Reset Zoom and a Shift double click: automatic x.
    f.model.ResetZoom();
    f.model.PrepareDraw(false);
    EXPECT_EQ(f.graph.GetXRange().first, 200);
    f.model.SetPlotLimits(limits);
    f.model.DoubleClick(true);
    f.model.PrepareDraw(false);
    EXPECT_EQ(f.graph.GetXRange().second, 240);
}

// A residual ("Smooth (r)", "Fit (r)") appended to a window lies about zero,
// often far from the traces it was taken from: the y range then takes it
// in, at its own values, and keeps the traces in. A residual the range
// shows already leaves a range the user chose as it is; a missing point of
// a residual asks for no room.
TEST(DSViewModelTest, AnAppendedResidualIsDrawnInsideTheYRange) {
    const double nan = std::nan("");
    const std::vector<double> residual = {0.02, -0.01, 0.03, -0.02, nan};
    for (const int kind : {kKindSmoothResidual, kKindFitResidual}) {
        SCOPED_TRACE(kind);
        // Traces at 100 .. 124, far from zero.
        DataStore store = CdStore();
        for (int64_t i = 0; i < static_cast<int64_t>(store.values.GetCount()); ++i)
            store.values[i] += 100.0f;
        ViewFixture f(std::move(store));
        f.model.PrepareDraw(false);
        ASSERT_GT(f.graph.GetYRange().first, 90);
        CDataSet added = f.doc.GetDataSet()->ExtractTrace(1);
        ASSERT_TRUE(added.SetTrace(0, residual, 1, kind));
        ASSERT_TRUE(f.doc.GetDataSet()->AppendTraces(added));
        f.model.RestartSelection();
        EXPECT_EQ(f.model.PrepareDraw(false), 2);
        EXPECT_LE(f.graph.GetYRange().first, -0.02);
        EXPECT_GE(f.graph.GetYRange().second, 124);

        // Around zero the residual is seen already: the user's y range stays.
        ViewFixture g(CdStore());
        g.model.PrepareDraw(false);
        const double limits[4] = {200, 240, -3, 30};
        g.model.SetPlotLimits(limits);
        g.model.PrepareDraw(false);
        ASSERT_TRUE(g.doc.GetDataSet()->AppendTraces(added));
        g.model.RestartSelection();
        g.model.PrepareDraw(false);
        EXPECT_EQ(g.graph.GetYRange().first, -3);
        EXPECT_EQ(g.graph.GetYRange().second, 30);
    }
}

TEST(DSViewModelTest, PresetsActOnlyForTheirUnit) {
    ViewFixture f(CdStore());
    f.model.PrepareDraw(false);
    const int unit = f.model.DataSet()->GetTraceType();
    const auto& presets = DSViewModel::Presets();
    ASSERT_EQ(presets.size(), 17u);
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(f.model.IsPresetEnabled(i), presets[i].unit == unit) << i;
        const auto before = f.graph.GetYRange();
        f.model.ApplyPreset(i);
        f.model.PrepareDraw(false);
        if (presets[i].unit == unit) {
            EXPECT_EQ(f.graph.GetYRange().first, presets[i].low) << i;
            EXPECT_EQ(f.graph.GetYRange().second, presets[i].high) << i;
        } else {
            EXPECT_EQ(f.graph.GetYRange().first, before.first) << i;
            EXPECT_EQ(f.graph.GetYRange().second, before.second) << i;
        }
    }
    // Absorbance presets keep the minimum at 0.
    for (const auto& p : presets) {
        if (p.unit == 7) {
            EXPECT_EQ(p.low, 0);
        }
    }
}

TEST(DSViewModelTest, LiveHintAutoScalesOnlyWhenOnAndAtMostEveryInterval) {
    ViewFixture f(CdStore());
    f.model.PrepareDraw(false);
    const double limits[4] = {200, 240, -100, 100};
    f.model.SetPlotLimits(limits);
    f.model.OnUpdate(CDSDoc::kHintLivePoints);
    f.clock.Advance(std::chrono::milliseconds(5000));
    f.model.PrepareDraw(false); // auto-scale off: never changes
    EXPECT_EQ(f.graph.GetYRange().first, -100);
    EXPECT_EQ(f.model.PendingRanges() & DSViewModel::kYTimed, DSViewModel::kYTimed);
    f.model.PrepareDraw(true); // on and interval passed
    EXPECT_NE(f.graph.GetYRange().first, -100);
    f.model.SetYRangeAll(-100, 100);
    f.clock.Advance(std::chrono::milliseconds(3999));
    f.model.PrepareDraw(true); // too soon
    EXPECT_EQ(f.graph.GetYRange().first, -100);
    f.clock.Advance(std::chrono::milliseconds(1));
    f.model.PrepareDraw(true);
    EXPECT_NE(f.graph.GetYRange().first, -100);
    // The timed flag stays and keeps presets from acting.
    f.model.ApplyPreset(0);
    EXPECT_NE(f.model.PendingRanges() & DSViewModel::kYTimed, 0u);
}

TEST(DSViewModelTest, LogXOnlyForTimeAxesAndZoomStepsKeepCurrentLimits) {
    ViewFixture cd(CdStore());
    cd.model.PrepareDraw(false);
    EXPECT_FALSE(cd.model.CanToggleLogX());
    cd.model.ToggleLogX();
    EXPECT_EQ(cd.model.LogX(), 0);

    ViewFixture kin(MakeStore("CircularDichroism", "Time", {1, 10, 100, 1000}, "Wavelength", {220, 230}));
    kin.model.PrepareDraw(false);
    ASSERT_TRUE(kin.model.CanToggleLogX());
    kin.model.ToggleLogX();
    EXPECT_EQ(kin.model.LogX(), 1);
    kin.model.ApplyViewOptions();
    kin.model.PrepareDraw(false);
    EXPECT_NEAR(kin.graph.GetXRange().first, 0.0, 1e-9);
    EXPECT_NEAR(kin.graph.GetXRange().second, 3.0, 1e-9);

    cd.model.ZoomInAll(0);
    EXPECT_EQ(cd.model.PendingRanges(), DSViewModel::kXCurrent | DSViewModel::kYCurrent);
    const auto zoomed = cd.graph.GetXRange();
    cd.model.PrepareDraw(false);
    EXPECT_EQ(cd.graph.GetXRange().first, zoomed.first);
    EXPECT_EQ(cd.model.PendingRanges(), 0u);
}

TEST(DSViewModelTest, NewDataSetHintClearsSelection) {
    ViewFixture f(CdStore());
    f.model.PrepareDraw(false);
    f.model.SelectTrace(1, true);
    f.model.SelectTrace(7, true); // outside: ignored
    EXPECT_EQ(f.model.SelectedCount(), 1);
    f.model.OnUpdate(CDSDoc::kHintNewDataSet);
    EXPECT_EQ(f.model.SelectedCount(), 0);
    EXPECT_EQ(f.model.PendingRanges(), DSViewModel::kXAuto | DSViewModel::kYAuto);
}

TEST(DSStoreOpsTest, ChooseAxesPicksTheLongestDimensions) {
    DataStore store = CdStore();
    DSAxes axes = ChooseAxes(store);
    EXPECT_TRUE(axes.valid);
    EXPECT_EQ(axes.x, 0);
    EXPECT_EQ(axes.trace, 1);
    DataStore single = MakeStore("Absorbance", "Wavelength", {1, 2}, "", {});
    axes = ChooseAxes(single);
    EXPECT_TRUE(axes.valid);
    EXPECT_EQ(axes.trace, -1);
    DataStore none(true);
    EXPECT_FALSE(ChooseAxes(none).valid);
    EXPECT_EQ(FileNameFromPath("/data/run/a.dsx"), "a.dsx");
    EXPECT_EQ(FileNameFromPath("C:\\data\\b.dsx"), "b.dsx");
    EXPECT_EQ(FileNameFromPath("C:c.dsx"), "c.dsx");
}

// A run of one trace, smoothed in place: the trace written back keeps the
// label it had (the file's name), so the legend still names it once the
// original is put back beside it.
TEST(DSStoreOpsTest, ASingleTraceWrittenBackKeepsItsLabel) {
    DataStore spectrum = MakeStore("CircularDichroism", "Wavelength", {200, 210, 220}, "", {});
    CDataSet shown;
    shown.SetSourceName("Spec00000.dsx");
    ASSERT_TRUE(shown.ExtractTraces(spectrum, 0, -1, 0, -1));
    ASSERT_EQ(shown.GetTraceLabels(), std::vector<std::string>{"Spec00000.dsx"});
    CDataSet processed = shown;
    processed.SetTitle("Spec00000.dsx");
    const std::optional<CDataSet> rebuilt = WriteBackTraces(spectrum, processed, {0}, nullptr);
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(rebuilt->GetTraceLabels(), std::vector<std::string>{"Spec00000.dsx"});
}

TEST(DSStoreOpsTest, WriteBackTracesChecksEveryPositionAndLengthBeforeWriting) {
    DataStore store = CdStore();
    CDataSet processed;
    ASSERT_TRUE(processed.ExtractTraces(store, 0, 1, 0, -1));
    processed.SetTitle("smoothed");
    const DataStore before = store;
    auto valueAt = [](DataStore& s, int trace, int k) {
        s.SetDimensionPosition(1, trace);
        s.SetCurrentProperty(0);
        return s.GetCurrentDataSliceByName("Wavelength")[k];
    };

    // A position outside the trace dimension, a negative one, a trace
    // count the data set cannot serve: refused, store untouched.
    for (const std::vector<int>& bad : {std::vector<int>{0, 3}, std::vector<int>{-1}, std::vector<int>{0, 1, 2, 0}}) {
        EXPECT_FALSE(WriteBackTraces(store, processed, bad, nullptr).has_value());
        for (int t = 0; t < 3; ++t)
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(valueAt(store, t, k), static_cast<float>(10 * t + k));
    }

    // A processed trace of the wrong length: refused before the first write.
    CDataSet shortTrace = processed;
    ASSERT_FALSE(shortTrace.SetTrace(1, std::vector<double>(3, 9.0), 1, 8));
    DataStore other = MakeStore("CircularDichroism", "Wavelength", {200, 210, 220, 230, 240, 250}, "Temperature",
                                {20, 25, 30});
    CDataSet longer;
    ASSERT_TRUE(longer.ExtractTraces(other, 0, 1, 0, -1));
    EXPECT_FALSE(WriteBackTraces(store, longer, {0, 1}, nullptr).has_value());
    EXPECT_EQ(valueAt(store, 0, 0), 0.0f);

    // Sound input writes the traces at their positions.
    HistoryList active;
    HistoryEntry e;
    e.SetAction("Smoothing");
    active.Add(e);
    auto result = WriteBackTraces(store, processed, {2, 0}, &active);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(valueAt(store, 2, 4), 4.0f);  // trace 0 went to position 2
    EXPECT_EQ(valueAt(store, 0, 4), 14.0f); // trace 1 went to position 0
    EXPECT_EQ(result->GetTitle(), "smoothed");
    EXPECT_GE(result->GetHistory().GetCount(), 1);
}

TEST(DSStoreOpsTest, InformationPaneTexts) {
    EXPECT_EQ(InfoPaneCountText(0), "0 files selected.\r\n");
    EXPECT_EQ(InfoPaneCountText(2), "2 files selected.\r\n");

    DataStore store = CdStore();
    store.AddRemark("#Sample: lysozyme");
    store.formatName = "QelBinaryX";
    const std::string text = InfoPaneDescription("a.dsx", store);
    EXPECT_EQ(text.rfind("File: a.dsx\r\nQelBinaryX\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Remarks: \r\n - Sample: lysozyme\r\n\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Settings: \r\n - "), std::string::npos) << text;

    const std::string junk = ::testing::TempDir() + "dsview_junk.txt";
    {
        std::ofstream out(junk);
        out << "nothing a reader accepts\n";
    }
    EXPECT_EQ(InfoPaneFileText(junk, false).value(),
              "File: dsview_junk.txt\r\nIt is not possible to view this file\r\nusing the QelData Viewer.\r\n");
    std::remove(junk.c_str());
    EXPECT_FALSE(InfoPaneFileText(::testing::TempDir(), false).has_value());

    // A sparse 2 GB file that is no data store gets the same text at once:
    // only the head of the file is read to tell its format.
    const std::string big =
        ::testing::TempDir() + "dsview_big_" + std::to_string(::getpid()) + ".dsx";
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, off_t{2} * 1024 * 1024 * 1024) == 0;
    ::close(fd);
    if (sized) {
        EXPECT_EQ(InfoPaneFileText(big, true).value(),
                  "File: " + FileNameFromPath(big) +
                      "\r\nIt is not possible to view this file\r\nusing the QelData Viewer.\r\n");
    }
    std::remove(big.c_str());
}

// A click on a large file whose first line is a JCAMP-DX title running on
// for 2 GB describes it as unreadable after reading a bounded part of it:
// the pane's memory grows by no more than a few MiB (and so its time is
// bounded by what it reads).
TEST(DSStoreOpsTest, InformationPaneReadsABoundedPartOfALongTitle) {
    const std::string big =
        ::testing::TempDir() + "dsview_title_" + std::to_string(::getpid()) + ".jdx";
    {
        std::ofstream out(big, std::ios::binary | std::ios::trunc);
        out << "##TITLE=" << std::string(std::size_t{16} << 20, 'x');
    }
    const int fd = ::open(big.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, off_t{2} << 30) == 0;
    ::close(fd);
    if (!sized) {
        std::remove(big.c_str());
        GTEST_SKIP() << "no sparse 2 GB file in " << ::testing::TempDir();
    }
    const auto field = [](const char* name) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(name, 0) == 0) {
                return std::atol(line.c_str() + std::string(name).size());
            }
        }
        return -1L;
    };
    const long before = field("VmRSS:");
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush; // the peak starts again from what is resident now
    const std::optional<std::string> text = InfoPaneFileText(big, true);
    const long peak = field("VmHWM:");
    std::remove(big.c_str());
    EXPECT_EQ(text.value_or(""),
              "File: " + FileNameFromPath(big) +
                  "\r\nIt is not possible to view this file\r\nusing the QelData Viewer.\r\n");
    if (reset && before >= 0 && peak >= 0) {
        EXPECT_LT(peak - before, 16 * 1024) << "KiB";
    }
}

// The data model and the plot engine share one TraceState: a source may
// see both.
static_assert(kTraceRemoved == 0 && kTracePresent == 1 && kTraceBaseline == 2);
static_assert(std::is_same_v<std::underlying_type_t<TraceState>, int>);

// The graph is told which texts of the data set are file names: the
// spectrum's own label (its file's name) and the traces added from another
// file ("<file>::<label>") are drawn as file names, the data's labels not.
TEST(DSViewModelTest, TheGraphKnowsWhichLabelsAreFileNames) {
    const std::string own = "Kinetik \xC3\x9C" "berlauf \xE2\x80\x93 \xE6\xB8\xAC\xE5\xAE\x9A.dsx";
    const std::string other = "M\xC3\xBC" "ller 20 \xC2\xB0" "C.dsx";
    DataStore spectrum = MakeStore("CircularDichroism", "Wavelength", {200, 210, 220}, "", {});
    CDataSet ds;
    ds.SetTitle(own);
    ASSERT_TRUE(ds.ExtractTraces(spectrum, 0, -1, 0, -1));
    DataStore melt = MakeStore("CircularDichroism", "Wavelength", {200, 210, 220}, "Temperature", {20, 25});
    CDataSet added;
    added.SetTitle(other);
    const DSAxes axes = ChooseAxes(melt);
    ASSERT_TRUE(added.ExtractTraces(melt, axes.x, axes.trace, 0, -1));
    ASSERT_TRUE(ds.AppendTraces(added));
    // A part of it, as a new window of the selected traces takes it.
    const CDataSet part = ds.Subset(std::vector<int>(static_cast<size_t>(ds.GetTraceCount()), 1));

    for (const CDataSet* set : {static_cast<const CDataSet*>(&ds), &part}) {
        CDSDoc doc;
        doc.SetDataSet(*set, 0);
        TraceGraphModel plot(false);
        DSModelGraph graph(plot);
        support::FakeClock clock;
        DSViewModel model{doc, graph, clock};
        model.OnInitialUpdate();
        model.PrepareDraw(false);
        const std::vector<std::string>& labels = plot.GetTraceNames();
        ASSERT_EQ(labels.size(), 3u);
        EXPECT_EQ(labels[0], own);
        EXPECT_EQ(plot.FileNameBytes(labels[0]), own.size());
        EXPECT_EQ(labels[1].rfind(other + "::", 0), 0u) << labels[1];
        EXPECT_EQ(plot.FileNameBytes(labels[1]), other.size());
        EXPECT_EQ(plot.FileNameBytes(labels[2]), other.size());
    }
}
