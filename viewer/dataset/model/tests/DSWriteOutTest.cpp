// Writing data out without widgets: Save All, the format dispatch, the CDNN
// export, decomposition into folder trees and temperature-ramp files.

#include "support/StringUtil.h"
#include "viewer/dataset/Decompose.h"
#include "viewer/dataset/DSViewSave.h"
#include "viewer/dataset/TempRamp.h"
#include "viewer/launchpad/ExportFormats.h"

#include "../../../../support/tests/FullFolder.h"

#include "datamodel/FileFormats.h"
#include "datamodel/FitModels.h"
#include "datamodel/VectorArithmetic.h"
#include "datamodel/Jcamp.h"
#include "datamodel/Ranges.h"
#include "support/AuditTrail.h"
#include "support/Compliance.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include "WriteOutFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using writeout::TempDir;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

Dimension MakeDimension(const std::string& name, const std::vector<float>& values) {
    Dimension d(name, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        d[static_cast<int>(i)] = values[i];
    return d;
}

// One property over the dimensions; value = running index.
DataStore MakeWriteOutStore(const std::vector<Dimension>& dims, const std::vector<std::string>& properties = {"CircularDichroism"}) {
    DataStore store(true);
    store.title = "Run";
    for (const auto& p : properties)
        store.AddProperty(p);
    for (const auto& d : dims)
        store.AddDimension(d);
    for (int64_t i = 0; i < static_cast<int64_t>(store.values.GetCount()); ++i)
        store.values[i] = static_cast<float>(i);
    store.selection.Reset(store);
    return store;
}

DataStore Spectrum(double first, double step, int count) {
    std::vector<float> xs;
    for (int i = 0; i < count; ++i)
        xs.push_back(static_cast<float>(first + step * i));
    return MakeWriteOutStore({MakeDimension("Wavelength", xs)});
}

CDataSet DataSetOf(DataStore& store) {
    CDataSet ds;
    EXPECT_TRUE(ds.ExtractTraces(store, 0, store.GetDimensionCount() > 1 ? 1 : -1, 0, -1));
    ds.SetTitle("Run.dsx");
    return ds;
}

struct Presenter {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scope{&boxes};
    std::string Texts() const {
        std::string all;
        for (const auto& b : boxes.Boxes())
            all += b.text + "|";
        return all;
    }
};

// ---- Save All -----------------------------------------------------------------

TEST(SaveAll, ExtensionRuleAndHistoryInTheFile) {
    TempDir dir;
    for (const std::string name : {"a.dsx", "b.DSX", "c.Dsx"}) {
        DataStore store = Spectrum(200, 1, 5);
        dssave::SaveCompleteDataStore(store, "src.dsx", dir / name);
        DataStore back;
        ASSERT_TRUE(back.Load(dir / name)) << name;
        ASSERT_GT(back.history.GetCount(), 0);
        const HistoryEntry& last = back.history[back.history.GetCount() - 1];
        EXPECT_EQ(last.GetAction(), "Saved data :");
        EXPECT_EQ(last.GetDetail(),
                  "Original file : src.dsx.\r\nThe data was saved to file : " + (dir / name) + ".\r\n");
    }
    DataStore store = Spectrum(200, 1, 5);
    const int before = store.history.GetCount();
    try {
        dssave::SaveCompleteDataStore(store, "src.dsx", dir / "d.txt");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), dssave::kSaveAllExtensionText);
    }
    EXPECT_EQ(store.history.GetCount(), before);
    EXPECT_FALSE(fs::exists(dir / "d.txt"));
}

TEST(SaveAll, FailureLeavesHistoryAndOldFileAlone) {
    TempDir dir;
    DataStore store = Spectrum(200, 1, 5);
    const int before = store.history.GetCount();
    try {
        dssave::SaveCompleteDataStore(store, "src.dsx", dir / "missing/x.dsx");
        FAIL();
    } catch (const std::exception& e) {
        // The message says why: here the folder that is not there.
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Error! Can't open " + (dir / "missing/x.dsx") + " for writing.\n(" + (dir / "missing"), 0),
                  0u)
            << text;
    }
    EXPECT_EQ(store.history.GetCount(), before);

    // A writer that refuses the store: the old file stays whole.
    std::ofstream(dir / "old.dsx") << "old contents";
    DataStore empty(true);
    EXPECT_THROW(dssave::SaveCompleteDataStore(empty, "src.dsx", dir / "old.dsx"), std::exception);
    EXPECT_EQ(ReadText(dir / "old.dsx"), "old contents");
    EXPECT_EQ(empty.history.GetCount(), 0);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"old.dsx"}));
}

// ---- Current plot, selected traces and the format dispatch --------------------

TEST(SaveDispatch, PlotStoreKeepsPresentTracesInsideTheXRange) {
    DataStore store = MakeWriteOutStore({MakeDimension("Wavelength", {200, 210, 220, 230, 240}),
                                 MakeDimension("Temperature", {20, 25, 30})});
    CDataSet ds = DataSetOf(store);
    ASSERT_TRUE(ds.SetTraceStates({1, 0, 1}));
    auto all = dssave::BuildPlotStore(ds, nullptr, {205, 235}, true);
    ASSERT_EQ(all->GetDimensionCount(), 2);
    EXPECT_EQ(all->dimensions[0].GetCount(), 3);
    EXPECT_EQ(all->dimensions[1].GetCount(), 2);

    const std::vector<int> mask{0, 0, 1};
    auto selected = dssave::BuildPlotStore(ds, &mask, {0, 1000}, false);
    EXPECT_EQ(selected->dimensions[0].GetCount(), 5);
    EXPECT_EQ(selected->GetPointCount(), 5);
}

TEST(SaveDispatch, FilterHoldsEveryFormatInOrder) {
    const std::string filter = dssave::SaveFormatFilter();
    EXPECT_EQ(filter.rfind("QelBinaryX (*.dsx)|*.dsx;|", 0), 0u);
    EXPECT_NE(filter.find("CDNN (*.txt)"), std::string::npos);
    EXPECT_EQ(filter.substr(filter.size() - 3), ";||");
}

TEST(SaveDispatch, WritesRemarkAndRecordsOnlyAfterSuccess) {
    TempDir dir;
    Presenter boxes;
    DataStore source = Spectrum(200, 1, 5);
    CDataSet ds = DataSetOf(source);
    auto store = dssave::BuildPlotStore(ds, nullptr, {0, 1000}, true);
    const int history = ds.GetHistory().GetCount();

    ASSERT_TRUE(dssave::SaveStoreInFormat(*store, fileformats::kQelDataCsv, dir / "p.csv", &ds));
    const std::string saved = "The data was saved to file : " + (dir / "p.csv") + ".\r\n";
    EXPECT_NE(ReadText(dir / "p.csv").find("The data was saved to file : " + (dir / "p.csv")), std::string::npos);
    ASSERT_EQ(ds.GetHistory().GetCount(), history + 1);
    EXPECT_EQ(ds.GetHistory()[history].GetAction(), "Saved data :");
    EXPECT_EQ(ds.GetHistory()[history].GetDetail(), saved);
    EXPECT_EQ(ds.GetHistory()[history].GetProgramName(), "Qel-Data Viewer");

    // Failures: no remark stays in the store, no entry in the data set.
    const uint32_t remarks = store->remarks.GetCount();
    EXPECT_FALSE(dssave::SaveStoreInFormat(*store, fileformats::kSimpleCsv, dir / "no/p.csv", &ds));
    EXPECT_EQ(boxes.boxes.Boxes().back().text.rfind("Can't open " + (dir / "no/p.csv") + " for writing.\n(", 0), 0u);
    EXPECT_EQ(store->remarks.GetCount(), remarks);
    EXPECT_EQ(ds.GetHistory().GetCount(), history + 1);

    // ".glb" for a store that is not spectra-kinetic, whatever the filter.
    try {
        dssave::SaveStoreInFormat(*store, fileformats::kSimpleCsv, dir / "p.GLB", &ds);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), dssave::kSpectraKineticText);
    }
    EXPECT_FALSE(fs::exists(dir / "p.GLB"));

    // The spectra-kinetic writer refuses under another name: its text passes
    // on and an existing file stays whole.
    std::ofstream(dir / "k.txt") << "keep";
    EXPECT_THROW(dssave::SaveStoreInFormat(*store, fileformats::kOrvAsciiSpectraKinetic, dir / "k.txt", &ds),
                 std::runtime_error);
    EXPECT_EQ(ReadText(dir / "k.txt"), "keep");
    EXPECT_EQ(store->remarks.GetCount(), remarks);
    EXPECT_EQ(ds.GetHistory().GetCount(), history + 1);
}

// In the regulated mode data that leave a window in a foreign format are no
// longer controlled: as with the launch pad's Export Data, the save warns
// first (Cancel writes nothing) and the audit trail records it. The native
// formats and a save outside the regulated mode do neither.
TEST(SaveDispatch, InTheRegulatedModeAForeignFormatIsWarnedAboutAndRecorded) {
    struct Regulated {
        Regulated() { GetComplianceFlags()->cfrCompliant = 1; }
        ~Regulated() { ResetComplianceFlags(); }
    };
    const struct {
        int format;
        const char* name;
        bool regulated;
        int answer;
        bool warned;
        bool written;
    } cases[] = {
        {fileformats::kSimpleCsv, "p.csv", true, IDOK, true, true},
        {fileformats::kJcampDx, "p.jdx", true, IDOK, true, true},
        {fileformats::kQelDataTsv, "p.txt", true, IDCANCEL, true, false},
        {fileformats::kQelBinaryX, "p.dsx", true, IDOK, false, true},
        {fileformats::kQelDataStore, "p.dsa", true, IDOK, false, true},
        {fileformats::kSimpleCsv, "p.csv", false, IDOK, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.regulated ? ", regulated" : ""));
        TempDir dir;
        Presenter boxes;
        boxes.boxes.QueueAnswer(c.answer);
        support::ScopedAuditCapture audit;
        std::optional<Regulated> regulated;
        if (c.regulated)
            regulated.emplace();
        DataStore source = Spectrum(200, 1, 5);
        CDataSet ds = DataSetOf(source);
        auto store = dssave::BuildPlotStore(ds, nullptr, {0, 1000}, true);
        EXPECT_EQ(dssave::SaveStoreInFormat(*store, c.format, dir / c.name, &ds), c.written);
        EXPECT_EQ(fs::exists(dir / c.name), c.written);
        EXPECT_EQ(boxes.Texts().find(launchpad::kExportWarningText) != std::string::npos, c.warned) << boxes.Texts();
        const auto records = audit.Records();
        const bool recorded = records.size() == 1 && records[0].text.find("as " + std::string(fileformats::kFormats[c.format].name)) != std::string::npos &&
                              records[0].text.find(dir / c.name) != std::string::npos;
        EXPECT_EQ(recorded, c.warned && c.written);
        EXPECT_EQ(records.size(), c.warned && c.written ? 1u : 0u);
    }
}

// In the regulated mode an export that fails is recorded as failed, with
// the reason the user is told: a file that cannot be written, a CDNN export
// refused. Cancelled at the warning, nothing is recorded.
TEST(SaveDispatch, InTheRegulatedModeAFailedExportIsRecordedWithItsReason) {
    const struct {
        int format;
        const char* name;
        int answer;
        const char* reason; // "" for no entry
    } cases[] = {
        {fileformats::kSimpleCsv, "missing/p.csv", IDOK, "Can't open "},
        {fileformats::kCdnn, "p.txt", IDOK, dssave::cdnn::kPointCountText},
        {fileformats::kSimpleCsv, "p.csv", IDCANCEL, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Presenter boxes;
        boxes.boxes.QueueAnswer(c.answer);
        support::ScopedAuditCapture audit;
        GetComplianceFlags()->cfrCompliant = 1;
        DataStore source = Spectrum(200, 1, 5);
        CDataSet ds = DataSetOf(source);
        auto store = dssave::BuildPlotStore(ds, nullptr, {0, 1000}, true);
        EXPECT_FALSE(dssave::SaveStoreInFormat(*store, c.format, dir / c.name, &ds));
        ResetComplianceFlags();
        EXPECT_FALSE(fs::exists(dir / c.name));
        const auto records = audit.Records();
        ASSERT_EQ(records.size(), *c.reason ? 1u : 0u);
        if (*c.reason) {
            const std::string& text = records[0].text;
            EXPECT_NE(text.find("to " + (dir / c.name) + " as " + fileformats::kFormats[c.format].name + " failed: " +
                                c.reason),
                      std::string::npos)
                << text;
        }
    }
}

TEST(SaveDispatch, FormatByPositionReadsBack) {
    TempDir dir;
    Presenter boxes;
    DataStore source = Spectrum(200, 1, 5);
    CDataSet ds = DataSetOf(source);
    auto store = dssave::BuildPlotStore(ds, nullptr, {0, 1000}, true);
    // The QelDataStore format under a ".dsx" name is still text.
    ASSERT_TRUE(dssave::SaveStoreInFormat(*store, fileformats::kQelDataStore, dir / "t.dsx", &ds));
    EXPECT_EQ(ReadText(dir / "t.dsx").rfind("QelDataStore", 0), 0u);
    DataStore back;
    ASSERT_TRUE(back.Load(dir / "t.dsx"));
    EXPECT_EQ(back.GetPointCount(), 5);
    ASSERT_GT(back.remarks.GetCount(), 0u);
    EXPECT_EQ(back.remarks[back.remarks.GetCount() - 1], "The data was saved to file : " + (dir / "t.dsx") + ".");
}

// How many entries of a history tell of a store made for an acquisition,
// whether as entries of their own or as the printed texts an older file kept.
int AcquisitionEntries(const HistoryList& history) {
    int count = 0;
    for (const std::string& text : history.Format())
        if (text.find("DataStore created and initialized for data acquisition.") != std::string::npos)
            ++count;
    return count;
}

// A measured run opened in the viewer, worked on and saved, then the saved
// file opened and saved again, in each format that keeps a history: the run
// was made for an acquisition once, and no save or opening in the viewer
// says it again.
TEST(SaveDispatch, AViewerSaveRecordsNoAcquisition) {
    const struct {
        int format;
        const char* name;
    } cases[] = {
        {fileformats::kQelBinaryX, "v.dsx"},
        {fileformats::kQelBinary, "v.dsb"},
        {fileformats::kQelDataStore, "v.dsa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Presenter boxes;
        DataStore run = MakeWriteOutStore({MakeDimension("Wavelength", {200, 210, 220, 230, 240}),
                                           MakeDimension("Temperature", {20, 25})});
        ASSERT_EQ(AcquisitionEntries(run.history), 1);
        ASSERT_TRUE(run.WriteQelBinaryXFile(dir / "run.dsx"));

        std::string opened = dir / "run.dsx";
        for (const std::string& saved : {dir / c.name, dir / (std::string("again-") + c.name)}) {
            DataStore loaded;
            ASSERT_TRUE(loaded.Load(opened));
            CDataSet ds = DataSetOf(loaded);
            // Work that ends the history with an entry of its own.
            std::vector<int> first(static_cast<std::size_t>(ds.GetTraceCount()), 0);
            first[0] = 1;
            ASSERT_TRUE(ds.AppendTraces(ds.AddConstant(first, 2.5f)));
            auto store = dssave::BuildPlotStore(ds, nullptr, {0, 1000}, true);
            EXPECT_EQ(AcquisitionEntries(store->history), 1);
            ASSERT_TRUE(dssave::SaveStoreInFormat(*store, c.format, saved, &ds)) << boxes.Texts();
            DataStore back;
            ASSERT_TRUE(back.Load(saved));
            EXPECT_EQ(AcquisitionEntries(back.history), 1) << saved;
            opened = saved;
        }
    }
}

// ---- Traces the viewer added, exported --------------------------------------------

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The first table of a delimited export read as a spreadsheet reads it: the
// header line names the columns, each line below gives a row's x and a value
// per column.
struct DelimitedTable {
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;
};

DelimitedTable ReadDelimitedTable(const std::string& text, char separator) {
    DelimitedTable table;
    const std::vector<std::string> lines = TextLines(text);
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != "Data:")
        ++i;
    while (i < lines.size() && (lines[i].empty() || lines[i][0] != separator))
        ++i;
    if (i == lines.size())
        return table;
    std::vector<std::string> header = SplitFields(lines[i], separator);
    header.erase(header.begin());
    if (!header.empty() && header.back().empty())
        header.pop_back();
    table.names = header;
    table.columns.resize(header.size());
    for (++i; i < lines.size() && !lines[i].empty(); ++i) {
        const std::vector<std::string> fields = SplitFields(lines[i], separator);
        for (std::size_t c = 0; c < header.size(); ++c)
            table.columns[c].push_back(c + 1 < fields.size() ? std::stod(fields[c + 1]) : NAN);
    }
    return table;
}

// A melt measured at 222 nm, opened in the viewer, given traces of each kind
// the viewer adds and saved as the plot in each format that carries several
// traces. An added trace has no wavelength: the export names it by its label
// (never by a wavelength beside the measured one), gives it the data's unit,
// and what reads the file back gets the same traces.
TEST(SaveDispatch, AddedTracesAreExportedByTheirLabels) {
    FitFunx_Init catalogue;
    const struct Kind {
        const char* what;
        std::function<void(CDataSet&)> add;
    } kinds[] = {
        {"a fit with its residual",
         [](CDataSet& ds) {
             for (const CDataSet& r : ds.CF_Fit({1}, FitModelCatalogue[0], {0, 0}, {-3.5, 0.25}, nullptr, nullptr,
                                                25, 40, true))
                 ASSERT_TRUE(ds.AppendTraces(r));
         }},
        {"a smoothing with its residual",
         [](CDataSet& ds) {
             for (int kind : {kKindSmoothed, kKindSmoothResidual}) {
                 CDataSet made = ds.ExtractTrace(1);
                 std::vector<double> row = made.GetValues()[0];
                 for (double& v : row)
                     v = kind == kKindSmoothed ? v + 0.125 : -0.125;
                 ASSERT_TRUE(made.SetTrace(0, row, 1, kind));
                 ASSERT_TRUE(ds.AppendTraces(made));
             }
         }},
        {"an average", [](CDataSet& ds) { ASSERT_TRUE(ds.AppendTraces(ds.Average({1}))); }},
        {"another file's trace",
         [](CDataSet& ds) {
             DataStore other = MakeWriteOutStore({MakeDimension("Temperature", {20, 25, 30, 35, 40, 45})});
             for (int64_t i = 0; i < 6; ++i)
                 other.values[i] = 10.5f - static_cast<float>(i);
             CDataSet overlay;
             ASSERT_TRUE(overlay.ExtractTraces(other, 0, -1, 0, -1));
             overlay.SetTitle("other.dsx");
             ASSERT_TRUE(ds.AppendTraces(overlay));
         }},
    };
    const struct Format {
        int format;
        const char* name;
    } formats[] = {
        {fileformats::kJcampDx, "plot.jdx"},
        {fileformats::kQelDataCsv, "plot.csv"},
        {fileformats::kQelDataTsv, "plot.txt"},
    };
    // The measured data: a melt at one wavelength, and one whose file holds
    // the trace alone (its traces lie on a dimension of no name).
    const struct Data {
        const char* what;
        std::vector<Dimension> dimensions;
        const char* measuredName; // how the export names the measured trace, if it names it
    } data[] = {
        {"a melt at 222 nm",
         {MakeDimension("Temperature", {20, 25, 30, 35, 40, 45}), MakeDimension("Wavelength", {222})},
         "222"},
        {"a melt of one trace", {MakeDimension("Temperature", {20, 25, 30, 35, 40, 45})}, nullptr},
    };
    for (const Data& measured : data)
    for (const Kind& kind : kinds) {
        for (const Format& format : formats) {
            SCOPED_TRACE(std::string(measured.what) + ", " + kind.what + " as " + format.name);
            TempDir dir;
            Presenter boxes;
            DataStore melt = MakeWriteOutStore(measured.dimensions);
            CDataSet ds = DataSetOf(melt);
            kind.add(ds);
            const int traces = ds.GetTraceCount();
            ASSERT_GE(traces, 2);
            // Where the viewer keeps the added traces, beside the one at 222 nm.
            std::vector<std::string> invented;
            for (int t = 1; t < traces; ++t)
                invented.push_back(FormatNumber(ds.GetZValues()[static_cast<std::size_t>(t)]));

            auto store = dssave::BuildPlotStore(ds, nullptr, {0, 1000}, true);
            const std::string path = dir / format.name;
            ASSERT_TRUE(dssave::SaveStoreInFormat(*store, format.format, path, &ds)) << boxes.Texts();
            const std::string text = ReadText(path);

            std::vector<std::string> names;
            std::vector<std::vector<double>> values;
            if (format.format == fileformats::kJcampDx) {
                for (const std::string& z : invented)
                    EXPECT_EQ(text.find("##WAVELENGTH=" + z), std::string::npos) << text;
                for (const std::string& line : TextLines(text)) {
                    if (line.rfind("##YUNITS=", 0) == 0) {
                        EXPECT_EQ(line, "##YUNITS=MILLIDEGREES");
                    }
                }
                DataStore back;
                ASSERT_TRUE(back.Load(path));
                ASSERT_EQ(back.GetDimensionCount(), 2);
                CDataSet read;
                ASSERT_TRUE(read.ExtractTraces(back, 0, 1, 0, -1));
                EXPECT_EQ(read.GetXTitle(), ds.GetXTitle());
                EXPECT_EQ(read.GetYTitle(), ds.GetYTitle());
                EXPECT_EQ(read.GetXValues(), ds.GetXValues());
                names = read.GetTraceLabels();
                names[0] = FormatNumber(read.GetZValues()[0]);
                for (int t = 0; t < read.GetTraceCount(); ++t)
                    values.push_back(read.GetValues()[t]);
            } else {
                const char separator = format.format == fileformats::kQelDataCsv ? ',' : '\t';
                for (const std::string& line : TextLines(text)) {
                    if (line.rfind(std::string("Wavelength") + separator, 0) == 0) {
                        for (const std::string& z : invented) {
                            EXPECT_EQ(line.find(z), std::string::npos) << line;
                        }
                    }
                }
                const DelimitedTable table = ReadDelimitedTable(text, separator);
                names = table.names;
                values = table.columns;
            }
            ASSERT_EQ(names.size(), static_cast<std::size_t>(traces)) << text;
            if (measured.measuredName) {
                EXPECT_EQ(names[0], measured.measuredName);
            }
            for (int t = 1; t < traces; ++t)
                EXPECT_EQ(names[static_cast<std::size_t>(t)], ds.GetTraceLabels()[static_cast<std::size_t>(t)]);
            ASSERT_EQ(values.size(), static_cast<std::size_t>(traces));
            for (int t = 0; t < traces; ++t) {
                const std::vector<double>& expected = ds.GetValues()[t];
                ASSERT_EQ(values[static_cast<std::size_t>(t)].size(), expected.size()) << "trace " << t;
                for (std::size_t i = 0; i < expected.size(); ++i)
                    EXPECT_NEAR(values[static_cast<std::size_t>(t)][i], expected[i], 1e-5) << "trace " << t;
            }
        }
    }
}

// ---- CDNN ---------------------------------------------------------------------------

TEST(Cdnn, EveryCase) {
    struct Case {
        const char* what;
        double first;
        double step;
        int count;
        bool written;
        const char* message; // the last box, "" for none
    };
    const std::string range = "The wavelength range must start at 210nm or below and end at 260nm or above.";
    const std::string best = "For best results, the wavelength range should start at 190nm or below and end at 260nm or above.";
    const Case cases[] = {
        {"260 down to 180, 0.5 nm", 260, -0.5, 161, true, ""},
        {"ascending", 180, 0.5, 161, false, dssave::cdnn::kStepText},
        {"0.3 nm step", 260, -0.3, 100, false, dssave::cdnn::kFactorText},
        {"265 down to 200", 265, -1, 66, true, best.c_str()},
        {"250 down to 200", 250, -1, 51, false, range.c_str()},
        {"50 points", 260, -1, 50, false, dssave::cdnn::kPointCountText},
        {"2 nm step", 300, -2, 60, false, dssave::cdnn::kStepText},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Presenter boxes;
        DataStore store = Spectrum(c.first, c.step, c.count);
        EXPECT_EQ(dssave::ExportCDNN(store, dir / "cd.txt"), c.written) << c.what;
        EXPECT_EQ(fs::exists(dir / "cd.txt"), c.written) << c.what;
        if (*c.message) {
            ASSERT_GT(boxes.boxes.Count(), 0u) << c.what;
            EXPECT_EQ(boxes.boxes.Boxes().back().text, c.message) << c.what;
        } else {
            EXPECT_EQ(boxes.boxes.Count(), 0u) << c.what << boxes.Texts();
        }
    }
    // A run stopped before 180 nm, or with a hole, has points the analysis
    // would need and that were never measured: refused, nothing written.
    for (const int hole : {160, 100}) {
        TempDir dir;
        Presenter boxes;
        DataStore store = Spectrum(260, -0.5, 161);
        for (int k = hole; k < (hole == 160 ? 161 : hole + 1); ++k)
            store.values[k] = std::nanf("");
        EXPECT_FALSE(dssave::ExportCDNN(store, dir / "cd.txt")) << hole;
        EXPECT_FALSE(fs::exists(dir / "cd.txt")) << hole;
        ASSERT_GT(boxes.boxes.Count(), 0u) << hole;
        EXPECT_EQ(boxes.boxes.Boxes().back().text, dssave::cdnn::kMissingText) << hole;
    }
    // The written layout: 180 .. 260 in 1 nm steps, then one empty line.
    TempDir dir;
    DataStore store = Spectrum(260, -0.5, 161);
    ASSERT_TRUE(dssave::ExportCDNN(store, dir / "cd.txt"));
    std::istringstream in(ReadText(dir / "cd.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 82u);
    EXPECT_EQ(lines[0], "180\t160");
    EXPECT_EQ(lines[80], "260\t0");
    EXPECT_EQ(lines[81], "");
}

// ---- Decomposition -----------------------------------------------------------------

DataStore Cube() {
    return MakeWriteOutStore({MakeDimension("Wavelength", {200, 210, 220, 230, 240}),
                      MakeDimension("Temperature -c", {20, 25.5f, 30}), MakeDimension("Repeat", {1, 2})});
}

TEST(Decompose, AllPrimaryWritesTheTopFileOnly) {
    TempDir dir;
    DataStore store = Cube();
    CDSRangeDim ranges(&store);
    const std::string top = decompose::DecomposeToFolder("/elsewhere/Run.dsx", dir.Path(), ranges);
    EXPECT_EQ(top, dir / "Run");
    EXPECT_EQ(Entries(top), (std::set<std::string>{"Run.dsx"}));
    DataStore back;
    ASSERT_TRUE(back.Load(top + "/Run.dsx"));
    EXPECT_EQ(back.GetPointCount(), 30);
}

TEST(Decompose, SecondaryDimensionsMakeNamedFoldersAndASecondRunSitsBeside) {
    TempDir dir;
    DataStore store = Cube();
    CDSRangeDim ranges(&store);
    ranges.RemovePrimaryDimension(1);
    ranges.SetRange(0, {200, 220});
    const std::string top = decompose::DecomposeToFolder("Run.dsx", dir.Path(), ranges);
    ASSERT_EQ(Entries(top), (std::set<std::string>{"Run.dsx", "Temperature"}));
    const auto slices = Entries(top + "/Temperature");
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices.count("Temperature=25.5.dsx"), 1u) << *slices.begin();
    DataStore back;
    ASSERT_TRUE(back.Load(top + "/Temperature/Temperature=25.5.dsx"));
    EXPECT_EQ(back.GetPointCount(), 3 * 2);

    // The second run: "Run_1" beside the first.
    DataStore again = Cube();
    CDSRangeDim ranges2(&again);
    ranges2.RemovePrimaryDimension(1);
    EXPECT_EQ(decompose::DecomposeToFolder("Run.dsx", dir.Path(), ranges2), dir / "Run_1");
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"Run", "Run_1"}));
}

TEST(Decompose, TwoSecondaryDimensionsNest) {
    TempDir dir;
    DataStore store = Cube();
    CDSRangeDim ranges(&store);
    ranges.RemovePrimaryDimension(1);
    ranges.RemovePrimaryDimension(2);
    const std::string top = decompose::DecomposeToFolder("Run.dsx", dir.Path(), ranges);
    const auto level = Entries(top);
    EXPECT_EQ(level.size(), 3u); // Run.dsx and one folder per first choice
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        files += entry.is_regular_file() ? 1 : 0;
    // Top, then per choice (Temperature: 3 slices, each with 2 Repeat slices;
    // Repeat: 2 slices, each with 3 Temperature slices).
    EXPECT_EQ(files, 1 + (3 + 3 * 2) + (2 + 2 * 3));
}

TEST(Decompose, NumberedFilesNeverReplace) {
    TempDir dir;
    DataStore store = Spectrum(200, 1, 5);
    EXPECT_EQ(decompose::WriteNumberedFile(store, dir / "X.dsx"), dir / "X.dsx");
    EXPECT_EQ(decompose::WriteNumberedFile(store, dir / "X.dsx"), dir / "X_1.dsx");
    EXPECT_EQ(decompose::WriteNumberedFile(store, dir / "X.dsx"), dir / "X_2.dsx");
    EXPECT_EQ(decompose::WriteNumberedFile(store, dir / "T=25.5.dsx"), dir / "T=25.5.dsx");
    EXPECT_EQ(decompose::WriteNumberedFile(store, dir / "T=25.5.dsx"), dir / "T=25.5_1.dsx");
    EXPECT_THROW(decompose::WriteNumberedFile(store, dir / "none/X.dsx"), std::runtime_error);
}

// A decomposition that cannot be written (no room left on the disk) says
// why and leaves nothing of itself behind: no empty top folder, no folder
// of slices, no part of a file.
TEST(Decompose, AFailedDecompositionRemovesWhatItMade) {
    FullFolder full;
    if (!full.Ready())
        GTEST_SKIP() << full.Problem();
    for (int secondary : {0, 1, 2}) {
        SCOPED_TRACE(secondary);
        DataStore store = Cube();
        CDSRangeDim ranges(&store);
        for (int d = 1; d <= secondary; ++d)
            ranges.RemovePrimaryDimension(d);
        try {
            decompose::DecomposeToFolder("Run.dsx", full.Path(), ranges);
            ADD_FAILURE() << "written into a full file system";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
        }
        EXPECT_TRUE(full.Written().empty()) << *full.Written().begin();
    }
}

TEST(Decompose, NamesStayInsideTheFolder) {
    EXPECT_EQ(decompose::SafeEntryName("a/b", "%s"), "a_b");
    for (const char* bad : {"", ".", ".."})
        EXPECT_THROW(decompose::SafeEntryName(bad, "%s"), std::runtime_error) << bad;
    TempDir dir;
    DataStore store = MakeWriteOutStore({MakeDimension("Wavelength", {200, 210}), MakeDimension("../up/x", {1, 2})});
    CDSRangeDim ranges(&store);
    ranges.RemovePrimaryDimension(1);
    const std::string top = decompose::DecomposeToFolder("Run.dsx", dir.Path(), ranges);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"Run"}));
    EXPECT_EQ(Entries(top).count(".._up_x"), 1u);
}

TEST(Decompose, PrimaryBoxesKeepOneChecked) {
    DataStore one = Spectrum(200, 1, 5);
    CDSRangeDim r1(&one);
    decompose::PrimaryChoice single(r1);
    EXPECT_FALSE(single.Click(0));
    EXPECT_EQ(single.Checked(), std::vector<bool>{true});

    DataStore store = Cube();
    CDSRangeDim ranges(&store);
    decompose::PrimaryChoice choice(ranges);
    EXPECT_TRUE(choice.Click(0));
    EXPECT_TRUE(choice.Click(1));
    EXPECT_FALSE(choice.Click(2));
    EXPECT_EQ(choice.Checked(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(ranges.GetPrimaryDimensions(), std::vector<int>{2});
    EXPECT_EQ(ranges.GetSecondaryDimensions(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(choice.Click(1));
    EXPECT_EQ(ranges.GetPrimaryDimensions(), (std::vector<int>{2, 1}));
}

// ---- Temperature ramps ------------------------------------------------------------

DataStore Ramp() {
    DataStore store = MakeWriteOutStore({MakeDimension("Wavelength", {200, 210, 220, 230}),
                                 MakeDimension("Temperature", {20, 25.5f, 30})},
                                {"CircularDichroism -mdeg", "Temperature"});
    store.AddRemark("sample A");
    return store;
}

TEST(TempRamp, FilesPerTemperatureAndWavelengthInEachFormat) {
    for (int format : {tempramp::kCsv, tempramp::kDsa, tempramp::kDsx}) {
        TempDir dir;
        DataStore store = Ramp();
        const auto result = tempramp::WriteTemperatureRamp(store, format, dir / "Run", "Run", nullptr);
        ASSERT_TRUE(result.success) << result.message;
        EXPECT_EQ(result.message, tempramp::kSuccessText);
        const std::string ext = tempramp::ExtensionOf(format);
        const std::set<std::string> expected{"Run 20C" + ext,    "Run 25.5C" + ext, "Run 30C" + ext,
                                             "Run 200nm" + ext,  "Run 210nm" + ext, "Run 220nm" + ext,
                                             "Run 230nm" + ext};
        EXPECT_EQ(Entries(dir / "Run"), expected);
        if (format == tempramp::kCsv)
            continue;
        DataStore spectrum;
        ASSERT_TRUE(spectrum.Load(dir / ("Run/Run 25.5C" + ext)));
        ASSERT_EQ(spectrum.GetDimensionCount(), 1);
        EXPECT_EQ(spectrum.GetDimensionName(0), "Wavelength");
        // Source index of (w, t = 1) for property 0 is w + 4.
        EXPECT_FLOAT_EQ(spectrum.values[2], 6.0f);
        EXPECT_EQ(spectrum.title, "Run 25.5C");
        DataStore melt;
        ASSERT_TRUE(melt.Load(dir / ("Run/Run 210nm" + ext)));
        ASSERT_EQ(melt.GetDimensionCount(), 1);
        EXPECT_EQ(melt.GetDimensionName(0), "Temperature");
        // The measured temperatures (property 1 at wavelength 1): 12 + 1 + 4t.
        EXPECT_FLOAT_EQ(melt.dimensions[0][2], 21.0f);
        EXPECT_FLOAT_EQ(melt.values[2], 9.0f);
    }
}

// Every file a split writes - Temperature Ramp Data in each data format,
// Decompose Data's top file and its slices - says what it was cut from: its
// history names the source file and what was cut, and tells of no
// acquisition; its title is the source's with what was cut; its parent is
// the source file.
TEST(Splits, EverySplitFileSaysWhatItWasCutFrom) {
    TempDir dir;
    const std::string sourceId = "{5A1E0000-0000-4000-8000-00000000C0DE}";
    const auto written = [&](DataStore store, const std::string& name) {
        store.attributes.SetFileID(sourceId);
        EXPECT_TRUE(store.WriteQelBinaryXFile(dir / name));
        DataStore back;
        EXPECT_TRUE(back.Load(dir / name));
        return back;
    };
    DataStore ramp = written(Ramp(), "Ramp.dsx");
    for (int format : {tempramp::kDsa, tempramp::kDsx})
        ASSERT_TRUE(tempramp::WriteTemperatureRamp(ramp, format, dir / "Ramp", "Ramp", nullptr).success);
    DataStore cube = written(Cube(), "Run.dsx");
    CDSRangeDim ranges(&cube);
    ranges.RemovePrimaryDimension(1);
    const std::string top = decompose::DecomposeToFolder("Run.dsx", dir.Path(), ranges);
    ASSERT_FALSE(top.empty());
    const struct {
        std::string file;
        std::string source;
        std::string title;
        std::vector<std::string> cut;
    } cases[] = {
        {dir / "Ramp/Ramp 25.5C.dsx", dir / "Ramp.dsx", "Run 25.5C", {"Temperature=25.5", "Wavelength 200 to 230"}},
        {dir / "Ramp/Ramp 25.5C.dsa", dir / "Ramp.dsx", "Run 25.5C", {"Temperature=25.5", "Wavelength 200 to 230"}},
        {dir / "Ramp/Ramp 210nm.dsx", dir / "Ramp.dsx", "Run 210nm", {"Wavelength=210", "Temperature 13 to 21"}},
        {top + "/Run.dsx", dir / "Run.dsx", "Run", {"Wavelength 200 to 240 (5 values)", "Repeat 1 to 2"}},
        {top + "/Temperature/Temperature=25.5.dsx", dir / "Run.dsx", "Run Temperature=25.5",
         {"Temperature=25.5", "Wavelength 200 to 240", "Repeat 1 to 2 (2 values)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        DataStore back;
        ASSERT_TRUE(back.Load(c.file));
        EXPECT_EQ(AcquisitionEntries(back.history), 0);
        std::string told;
        for (const std::string& text : back.history.Format())
            told += text;
        EXPECT_NE(told.find(c.source), std::string::npos) << told;
        for (const std::string& cut : c.cut)
            EXPECT_NE(told.find(cut), std::string::npos) << cut << " in\n" << told;
        EXPECT_EQ(back.title, c.title);
        if (back.GetFormatName() != "QelBinaryX")
            continue; // the text form holds no file attributes
        EXPECT_EQ(back.parentAttributes.GetParentFileName(), c.source);
        EXPECT_EQ(back.parentAttributes.GetFileID(), sourceId);
        EXPECT_NE(back.attributes.GetFileID(), sourceId);
    }
}

TEST(TempRamp, CsvLayout) {
    TempDir dir;
    DataStore store = Ramp();
    ASSERT_TRUE(tempramp::WriteTemperatureRamp(store, tempramp::kCsv, dir / "R", "Run", nullptr).success);
    const std::string spectrum = ReadText(dir / "R/Run 20C.csv");
    EXPECT_EQ(spectrum.rfind("QelDataCSV\r\n\r\nTitle: Run 20C\r\n\r\nRemarks:\r\nsample A\r\n\r\nLast Modified: ", 0), 0u);
    // The account that wrote the file, as the other exports name it.
    EXPECT_NE(spectrum.find(" by " + GetOwnerName() + ".\r\n\r\nOptions:\r\n\r\nAvailable Dimensions:,1\r\nWavelength,"),
              std::string::npos);
    EXPECT_NE(spectrum.find("Available Properties:,2\r\nCircularDichroism,"), std::string::npos);
    const size_t data = spectrum.find("Data:\r\n\r\n");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(spectrum.substr(data + 9), "Wavelength,Temperature,CircularDichroism,\r\n"
                                         "200,12,0,\r\n210,13,1,\r\n220,14,2,\r\n230,15,3,\r\n");
    const std::string melt = ReadText(dir / "R/Run 200nm.csv");
    EXPECT_EQ(melt.substr(melt.find("Data:\r\n\r\n") + 9), "Temperature,CircularDichroism,\r\n"
                                                            "12,0,\r\n16,4,\r\n20,8,\r\n");
}

TEST(TempRamp, OverwriteYesNoCancelAndFilesNotWritten) {
    TempDir dir;
    fs::create_directories(dir / "R");
    std::ofstream(dir / "R/Run 20C.csv") << "old";
    std::ofstream(dir / "R/Run 200nm.csv") << "old";
    std::vector<std::string> asked;
    auto answer = tempramp::Overwrite::Cancel;
    auto ask = [&](const std::string& base, const std::string& file) {
        asked.push_back(base + "|" + file);
        return answer;
    };
    DataStore store = Ramp();
    // Cancel at the first spectrum ends that series; the melting curves still
    // run, and there No keeps the old file.
    answer = tempramp::Overwrite::Cancel;
    tempramp::RampWriter writer(store, tempramp::kCsv, dir / "R", "Run");
    writer.SetOverwriteQuestion(ask);
    writer.SplitByTemperature();
    answer = tempramp::Overwrite::No;
    writer.SplitByWavelength();
    EXPECT_EQ(asked, (std::vector<std::string>{"Run|Run 20C.csv", "Run|Run 200nm.csv"}));
    EXPECT_EQ(Entries(dir / "R").size(), 1u + 4u);
    EXPECT_EQ(ReadText(dir / "R/Run 20C.csv"), "old");
    EXPECT_EQ(ReadText(dir / "R/Run 200nm.csv"), "old");

    answer = tempramp::Overwrite::Yes;
    // A folder in the way of one file: it is named as not written.
    fs::create_directories(dir / "R/Run 30C.csv");
    const auto result = tempramp::WriteTemperatureRamp(store, tempramp::kCsv, dir / "R", "Run", ask);
    EXPECT_FALSE(result.success);
    EXPECT_NE(result.message.find("Run 30C.csv"), std::string::npos);
    EXPECT_EQ(result.message.find(tempramp::kSuccessText), std::string::npos);
    EXPECT_NE(ReadText(dir / "R/Run 20C.csv"), "old");

    // A folder that cannot be made.
    const auto blocked = tempramp::WriteTemperatureRamp(store, tempramp::kCsv, dir / "R/Run 20C.csv/x", "Run", ask);
    EXPECT_FALSE(blocked.success);
    EXPECT_EQ(blocked.message, "Failed to create directory '" + (dir / "R/Run 20C.csv/x") + "'\n(" +
                                   (dir / "R/Run 20C.csv/x") + ": " + std::strerror(ENOTDIR) + ")\n");
}

} // namespace

// ---- Boxes after a refused write -------------------------------------------------

namespace {

// Puts a file at path with a second name beside it: the safe writer refuses
// to replace such a file, for any user, root included.
void HardLinked(const std::string& path) {
    std::ofstream(path) << "old\n";
    fs::create_hard_link(path, path + ".other");
}

// What the safe writer says of path, asked again.
std::string WritersReason(const std::string& path) {
    std::string why;
    EXPECT_FALSE(support::WriteFileSafely(path, [](std::ostream&) {}, support::IfExists::Replace, &why));
    return why;
}

// Runs body as a user without special rights and answers what it answers:
// as root in a child process that has become nobody first (a folder's mode
// does not stop root), otherwise here.
std::string Unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0)
        return body();
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "no child";
    if (child == 0) {
        ::close(fds[0]);
        const uid_t nobody = 65534;
        std::string report = "could not become nobody";
        if (::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0)
            report = body();
        const bool sent = ::write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? report : "child failed: " + report;
}

std::string Thrown(const std::function<void()>& act) {
    try {
        act();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nothing thrown";
}

} // namespace

// Every box of a data-set window that follows a refused write keeps its own
// text and names the reason below it, in the one shape the programs share.
TEST(WriteRefusal, EveryBoxNamesTheReason) {
    TempDir dir;
    // A folder that only its owner may write in, to whom a user writes.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string locked = dir / "locked";
    ASSERT_TRUE(fs::create_directory(locked));
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const std::string denied = std::strerror(EACCES);

    struct Case {
        const char* name;
        // Acts; answers the box's text (or the message the caller shows)
        // and, through expected, the text the box must read.
        std::function<std::string(std::string& expected)> act;
    };
    const Case cases[] = {
        {"Save Current Plot as CDNN over a file that refuses",
         [&](std::string& expected) {
             const std::string path = dir / "plot.txt";
             HardLinked(path);
             expected = support::WithWriteReason(support::Format(dssave::cdnn::kCannotWriteFormat, path.c_str()),
                                                 WritersReason(path));
             DataStore store = Spectrum(260, -1, 81); // 260 .. 180 nm, 1 nm apart
             Presenter boxes;
             EXPECT_FALSE(dssave::SaveStoreInFormat(store, fileformats::kCdnn, path, nullptr));
             return boxes.boxes.Count() ? boxes.boxes.Boxes().back().text : std::string();
         }},
        {"Save Current Plot as text over a file that refuses",
         [&](std::string& expected) {
             const std::string path = dir / "plot.csv";
             HardLinked(path);
             expected = support::WithWriteReason("Can't open " + path + " for writing.", WritersReason(path));
             DataStore store = Spectrum(200, 1, 5);
             Presenter boxes;
             EXPECT_FALSE(dssave::SaveStoreInFormat(store, fileformats::kSimpleCsv, path, nullptr));
             return boxes.boxes.Count() ? boxes.boxes.Boxes().back().text : std::string();
         }},
        {"Save All over a file that refuses",
         [&](std::string& expected) {
             const std::string path = dir / "all.dsx";
             HardLinked(path);
             expected = support::WithWriteReason("Error! Can't open " + path + " for writing.", WritersReason(path));
             DataStore store = Spectrum(200, 1, 5);
             return Thrown([&] { dssave::SaveCompleteDataStore(store, "src.dsx", path); });
         }},
        {"melt export over a file that refuses",
         [&](std::string& expected) {
             fs::create_directories(dir / "melt");
             const std::string path = dir / "melt/Run 25.5C.csv";
             HardLinked(path);
             expected = "Sorry. These files could not be written in " + (dir / "melt") + ":\n\n" +
                        support::WithWriteReason("Run 25.5C.csv", WritersReason(path));
             DataStore store = Ramp();
             return tempramp::WriteTemperatureRamp(store, tempramp::kCsv, dir / "melt", "Run",
                                                   [](const std::string&, const std::string&) {
                                                       return tempramp::Overwrite::Yes;
                                                   })
                 .message;
         }},
        {"melt export into a folder that refuses",
         [&](std::string& expected) {
             const std::string folder = locked + "/melt";
             expected =
                 support::WithWriteReason(support::Format(tempramp::kCreateFolderFormat, folder.c_str()),
                                          folder + ": " + denied);
             return Unprivileged([&] {
                 DataStore store = Ramp();
                 return tempramp::WriteTemperatureRamp(store, tempramp::kCsv, folder, "Run", nullptr).message;
             });
         }},
        {"Decompose into a folder that refuses",
         [&](std::string& expected) {
             const std::string top = locked + "/Run";
             expected = support::WithWriteReason(support::Format(decompose::kCreateFailedFormat, top.c_str()),
                                                 top + ": " + denied);
             return Unprivileged([&] {
                 DataStore store = Cube();
                 CDSRangeDim ranges(&store);
                 return Thrown([&] { decompose::DecomposeToFolder("Run.dsx", locked, ranges); });
             });
         }},
        {"Decompose, a slice file in a folder that refuses",
         [&](std::string& expected) {
             const std::string path = locked + "/Run.dsx";
             expected = support::WithWriteReason(support::Format(decompose::kOpenFailedFormat, path.c_str()),
                                                 path + ": " + denied);
             return Unprivileged([&] {
                 DataStore store = Spectrum(200, 1, 5);
                 return Thrown([&] { decompose::WriteNumberedFile(store, path); });
             });
         }},
        {"Decompose into a folder that is gone",
         [&](std::string& expected) {
             const std::string gone = dir / "gone";
             expected = support::WithWriteReason(support::Format(decompose::kMoveFailedFormat, gone.c_str()),
                                                 gone + ": " + std::strerror(ENOENT));
             DataStore store = Cube();
             CDSRangeDim ranges(&store);
             return Thrown([&] { decompose::DecomposeToFolder("Run.dsx", gone, ranges); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        const std::string shown = c.act(expected);
        EXPECT_EQ(shown, expected);
        EXPECT_NE(shown.find(")\n"), std::string::npos) << "no reason";
    }
    EXPECT_TRUE(fs::is_empty(locked)); // nothing was made where it was refused
    ::chmod(locked.c_str(), 0755);
}

// ---- Printed pages ------------------------------------------------------------------

#include "viewer/dataset/DSPrintModel.h"

namespace {

int OneUnitACharacter(const std::string& text) { return static_cast<int>(text.size()); }

TEST(DSPrintModel, HeaderColumnsAndDate) {
    const auto columns = dsprint::HeaderColumnsFor(1000);
    EXPECT_EQ(columns.date, 400);
    EXPECT_EQ(columns.pageNumber, 899);
    EXPECT_EQ(dsprint::HeaderDate(0), "Thursday, January 01, 1970");
    EXPECT_EQ(dsprint::HeaderDate(1797285600), "Monday, December 14, 2026");
    EXPECT_EQ(dsprint::RecordLineHeight(15), 18);
    EXPECT_EQ(dsprint::PrintedHistoryEntry().GetDetail(), "Data was printed.\r\n");
}

// The page header keeps its texts apart and inside the page: short texts
// give the plain two lines (file and date and page number, then the
// property); a long file name wraps within the room left of the date, its
// continuations under the name, and pushes the property line down; a page
// number that would pass the edge ends at it; a date wider than its column
// wraps there.
TEST(DSPrintModel, PageHeaderTextsStayApartAndInsideThePage) {
    const std::string date = "Wednesday, September 30, 2026";
    const std::string longName = "Lysozyme 0.2 mg per ml in 10 mM sodium phosphate buffer pH 7.0, far-UV spectrum "
                                 "at 25.0 C in a 1 mm cell, run 000001.dsx";
    struct Case {
        const char* what;
        std::string title;
        int page;
        int width;
        int lines;
    } const cases[] = {
        {"short", "run.dsx", 1, 1000, 2},
        {"a long name", longName, 2, 200, 3},
        {"a name without blanks", std::string(150, 'x'), 3, 200, 4},
        {"a narrow page", "run.dsx", 12345678, 60, 3},
    };
    const int gap = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dsprint::HeaderLayout header =
            dsprint::LayoutPageHeader(c.title, "Circular Dichroism", date, c.page, c.width, gap, OneUnitACharacter);
        EXPECT_EQ(header.lines, c.lines);
        const dsprint::HeaderColumns columns = dsprint::HeaderColumnsFor(c.width);
        std::string file;
        std::string dateRead;
        int property = -1;
        for (size_t i = 0; i < header.texts.size(); ++i) {
            const dsprint::HeaderText& a = header.texts[i];
            const int right = a.x + static_cast<int>(a.text.size());
            EXPECT_GE(a.x, 0) << a.text;
            EXPECT_LE(right, c.width) << a.text;
            EXPECT_LT(a.line, header.lines) << a.text;
            for (size_t j = i + 1; j < header.texts.size(); ++j) {
                const dsprint::HeaderText& b = header.texts[j];
                const int bRight = b.x + static_cast<int>(b.text.size());
                EXPECT_TRUE(a.line != b.line || right + gap <= b.x || bRight + gap <= a.x)
                    << a.text << " | " << b.text;
            }
            if (a.x < columns.date && a.text.rfind("Property : ", 0) != 0) {
                EXPECT_LE(right + gap, columns.date) << a.text;
                file += a.text;
            } else if (a.x == columns.date) {
                dateRead += a.text;
            } else if (a.text.rfind("Property : ", 0) == 0) {
                property = a.line;
            }
        }
        // Every character of the name is there, in order (blanks broken at go).
        std::string expected = "File : " + c.title;
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        file.erase(std::remove(file.begin(), file.end(), ' '), file.end());
        EXPECT_EQ(file, expected);
        std::string wholeDate = date;
        wholeDate.erase(std::remove(wholeDate.begin(), wholeDate.end(), ' '), wholeDate.end());
        dateRead.erase(std::remove(dateRead.begin(), dateRead.end(), ' '), dateRead.end());
        EXPECT_EQ(dateRead, wholeDate);
        EXPECT_EQ(property, header.lines - 1);
    }
    // The plain header, as it always was.
    const dsprint::HeaderLayout plain =
        dsprint::LayoutPageHeader("run.dsx", "CD", date, 7, 1000, gap, OneUnitACharacter);
    ASSERT_EQ(plain.texts.size(), 4u);
    EXPECT_EQ(plain.texts[0].text, "File : run.dsx");
    EXPECT_EQ(plain.texts[1].x, 400);
    EXPECT_EQ(plain.texts[1].text, date);
    EXPECT_EQ(plain.texts[2].x, 899);
    EXPECT_EQ(plain.texts[2].text, "7");
    EXPECT_EQ(plain.texts[3].line, 1);
    EXPECT_EQ(plain.texts[3].text, "Property : CD");
    EXPECT_EQ(dsprint::HeaderLineY(1, 15), 18);
    EXPECT_EQ(dsprint::HeaderLineY(2, 15), 36);
    EXPECT_EQ(dsprint::HeaderLineY(2, 10), static_cast<int>(2.4 * 10));
}

TEST(DSPrintModel, RecordPagesBreakAboveTheBottomMargin) {
    DataStore store = Spectrum(200, 1, 5);
    for (int i = 0; i < 30; ++i)
        store.AddRemark("r" + std::to_string(i));
    HistoryEntry entry = dssave::ViewerHistoryEntry("Removed :", "Traces removed :\r\n\\..trace 1\r\n");
    store.AddHistoryEntry(entry);
    CDataSet ds;
    ASSERT_TRUE(ds.ExtractTraces(store, 0, -1, 0, -1));
    const auto lines = dsprint::LayoutRecordPages(ds, 10, 200, 1000, OneUnitACharacter);
    ASSERT_GT(lines.size(), 32u);
    EXPECT_EQ(lines[0].text, "Remarks : ");
    EXPECT_EQ(lines[0].y, 10);
    EXPECT_EQ(lines[1].text, "    r0");
    EXPECT_EQ(lines[1].y, 20);
    // y reaches 200 - 50 after the remark at 140: the next line opens page 1 at 3h.
    EXPECT_EQ(lines[13].page, 0);
    EXPECT_EQ(lines[13].y, 140);
    EXPECT_EQ(lines[14].page, 1);
    EXPECT_EQ(lines[14].y, 30);
    bool marker = false, trace = false;
    for (const auto& line : lines) {
        marker = marker || line.text.find("\\..") != std::string::npos;
        trace = trace || line.text == "trace 1";
    }
    EXPECT_FALSE(marker);
    EXPECT_TRUE(trace);
}

// A line wider than the page wraps at blanks inside it, its continuations
// indented as it is; a word wider than the page is cut where it must be.
// Nothing but the blanks broken at is lost.
TEST(DSPrintModel, LongRecordLinesWrapInsideThePageWidth) {
    struct Case {
        std::string text;
        int width;
        std::vector<std::string> lines;
    } const cases[] = {
        {"    short", 20, {"    short"}},
        {"    #Made: computed from the model (no protein sample); qm_make_examples", 24,
         {"    #Made: computed from", "    the model (no", "    protein sample);", "    qm_make_examples"}},
        {"History detail that is long", 12, {"History", "detail that", "is long"}},
        {"  abcdefghijkl mn", 7, {"  abcde", "  fghij", "  kl mn"}},
        {"a  b   c", 4, {"a  b", "c"}},
        // A word cut where it must be is never cut inside a UTF-8 character.
        {"\xC3\xA9\xC3\xA9\xC3\xA9 ab", 3, {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", "ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string> lines = dsprint::WrapRecordLine(c.text, c.width, OneUnitACharacter);
        EXPECT_EQ(lines, c.lines);
        for (const std::string& line : lines)
            EXPECT_LE(static_cast<int>(line.size()), c.width) << line;
    }

    // In the layout each piece is a line of its own, and the page check
    // counts it.
    DataStore store = Spectrum(200, 1, 5);
    store.AddRemark(std::string(30, 'x') + " " + std::string(30, 'y'));
    store.AddRemark("after");
    CDataSet ds;
    ASSERT_TRUE(ds.ExtractTraces(store, 0, -1, 0, -1));
    const auto lines = dsprint::LayoutRecordPages(ds, 10, 200, 40, OneUnitACharacter);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1].text, "    " + std::string(30, 'x'));
    EXPECT_EQ(lines[2].text, "    " + std::string(30, 'y'));
    EXPECT_EQ(lines[2].y, 30);
    EXPECT_EQ(lines[3].text, "    after");
    EXPECT_EQ(lines[3].y, 40);
}

} // namespace
