// Every save and export type of a data-set window over the data a window
// holds (measured, smoothed, fitted, averaged, converted), written through
// the window's own save code, read back as the viewer reads it (or, for the
// export-only types, as a spreadsheet reads them) and compared value by
// value, label by label and entry by entry of the history, as far as each
// type carries them. What a type cannot carry it says in a box.

#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSGraph.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/DSViewCommands.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/DSViewSave.h"

#include "datamodel/FileFormats.h"
#include "datamodel/FitModels.h"
#include "support/Clock.h"
#include "support/MessageBox.h"
#include "support/StringUtil.h"

#include "WriteOutFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

// Named: the test programs are built as one unit, and other files have
// helpers of these names.
namespace saveroundtrip {

using writeout::TempDir;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// The measured data a window opens: a CD spectrum from 260 down to 180 nm
// (what the CDNN export takes), alone or at three times (spectra over time).
DataStore Measured(bool overTime) {
    DataStore store(true);
    store.title = "CD spectrum";
    store.AddRemark("sample A");
    store.AddProperty("CircularDichroism");
    Dimension x("Wavelength", 81);
    for (int i = 0; i < 81; ++i)
        x[i] = static_cast<float>(260 - i);
    store.AddDimension(x);
    const int times = overTime ? 3 : 1;
    if (overTime) {
        Dimension t("Time", 3);
        for (int i = 0; i < 3; ++i)
            t[i] = static_cast<float>(60 * i);
        store.AddDimension(t);
    }
    for (int t = 0; t < times; ++t) {
        if (overTime)
            store.SetDimensionPosition(1, t);
        for (int i = 0; i < 81; ++i)
            store.SetDataValue(0, 0, i,
                               static_cast<float>(12.5 * std::sin((260 - i) / 9.0) - 3 + t));
    }
    store.selection.Reset(store);
    return store;
}

// A data-set window's document, view model and commands over a store.
struct Window {
    explicit Window(DataStore measured) : store(std::make_shared<DataStore>(std::move(measured))) {
        CDataSet ds;
        const DSAxes axes = ChooseAxes(*store, 0);
        EXPECT_TRUE(ds.ExtractTraces(*store, axes.x, axes.trace, 0, -1));
        ds.SetTitle("spectrum.dsx");
        doc.SetStore(&store);
        doc.SetDataSet(ds, 0);
        model.OnInitialUpdate();
        model.PrepareDraw(false);
    }
    CDataSet& Set() { return *doc.GetDataSet(); }
    void Select(std::initializer_list<int> traces) {
        model.RestartSelection();
        for (int t : traces)
            model.SelectTrace(t, true);
        model.UpdateSelection(model.SelectedCount());
    }

    std::shared_ptr<DataStore> store;
    CDSDoc doc;
    std::unique_ptr<DSPlotGraph> graph = MakeModelGraph(false);
    support::FakeClock clock;
    DSViewModel model{doc, *graph, clock};
    DSViewCommands cmds{doc, model};
};

// What the window holds after the user's work: the data set to save (the
// window's own, or a conversion's result, which is saved on its own).
struct Work {
    const char* what;
    std::function<std::optional<CDataSet>(Window&)> act; // a result saved on its own, if any
};

const std::vector<Work>& Works() {
    static const std::vector<Work> works = {
        {"measured", [](Window&) { return std::optional<CDataSet>(); }},
        {"smoothed",
         [](Window& w) {
             w.Select({0});
             CDataSet smoothed = w.Set().ExtractTrace(1);
             CDataSet residual = smoothed;
             std::vector<double> row = smoothed.GetValues()[0];
             std::vector<double> rest(row.size(), 0.0);
             for (std::size_t i = 0; i < row.size(); ++i) {
                 rest[i] = i % 2 ? 0.25 : -0.25;
                 row[i] -= rest[i];
             }
             EXPECT_TRUE(smoothed.SetTrace(0, row, 1, kKindSmoothed));
             EXPECT_TRUE(residual.SetTrace(0, rest, 1, kKindSmoothResidual));
             EXPECT_TRUE(w.cmds.AppendSmoothed(smoothed, &residual));
             return std::optional<CDataSet>();
         }},
        {"fitted",
         [](Window& w) {
             FitFunx_Init catalogue;
             const FitModel& line = FitModelCatalogue[0];
             w.Select({0});
             dscmd::FitOutcome outcome;
             outcome.model = &line;
             outcome.modelName = line.GetName();
             outcome.formula = line.GetFormula();
             outcome.values = {0.125, -30};
             outcome.errors = {0.01, 0.5};
             outcome.locks = {0, 0};
             outcome.rangeStart = 190;
             outcome.rangeEnd = 250;
             outcome.includeResiduals = true;
             EXPECT_TRUE(w.cmds.ApplyFit(outcome));
             return std::optional<CDataSet>();
         }},
        {"averaged",
         [](Window& w) {
             w.Select({0});
             CDataSet shifted = w.Set().ExtractTrace(1);
             std::vector<double> row = shifted.GetValues()[0];
             for (double& v : row)
                 v += 1.5;
             EXPECT_TRUE(shifted.SetTrace(0, row, 1, kKindSmoothed));
             EXPECT_TRUE(w.cmds.AppendSmoothed(shifted, nullptr));
             const int last = w.Set().GetTraceCount() - 1;
             w.Select({0, last});
             w.cmds.OnAverage();
             EXPECT_EQ(w.Set().GetTraceKinds().back(), kKindAverage);
             return std::optional<CDataSet>();
         }},
        {"converted",
         [](Window& w) {
             w.Select({0});
             ConvertDlgModel dialog;
             dialog.Initialise("mdeg");
             const auto& list = dialog.TargetList();
             dialog.SelectTarget(
                 int(std::find(list.begin(), list.end(), "delta A") - list.begin()));
             return w.cmds.ApplyConvert(dialog);
         }},
    };
    return works;
}

// What a type carries of what it is given.
enum class Traces { All, Measured, First };
struct SaveType {
    int format;
    const char* file;
    bool title;    // the data's title
    bool labels;   // the names of added traces
    bool history;  // every entry of the history
    Traces traces; // which traces (the others named in a box)
};

// Data as a reader gives it back.
struct Picture {
    std::string title;
    std::vector<double> x;
    std::vector<std::string> labels;
    std::vector<std::vector<double>> traces;
    std::vector<std::string> history;
};

std::vector<std::string> Printed(const HistoryList& history) {
    std::vector<std::string> texts;
    for (const HistoryEntry& e : history)
        texts.push_back(e.Format());
    return texts;
}

// The viewer's reading of a file: loaded as the launch pad opens it, its
// axes chosen and its traces taken as a window does.
Picture ReadByTheViewer(const std::string& path) {
    Picture p;
    DataStore back;
    back.SetAllowCaryFiles(true);
    EXPECT_TRUE(back.Load(path)) << path;
    p.title = back.title;
    p.history = Printed(back.history);
    const DSAxes axes = ChooseAxes(back, 0);
    CDataSet ds;
    EXPECT_TRUE(ds.ExtractTraces(back, axes.x, axes.trace, 0, -1));
    p.x = ds.GetXValues();
    p.labels = ds.GetTraceLabels();
    for (int t = 0; t < ds.GetTraceCount(); ++t)
        p.traces.push_back(ds.GetValues()[t]);
    return p;
}

// An annotated delimited export as a spreadsheet reads it: the title line,
// the table under "Data:" (a one-trace table of x,y lines, or one column per
// trace under a header line naming them) and the printed history.
Picture ReadDelimited(const std::string& path, char separator) {
    Picture p;
    const std::vector<std::string> lines = TextLines(ReadText(path));
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
        if (lines[i].rfind("Title: ", 0) == 0)
            p.title = lines[i].substr(7);
        if (lines[i] == "Data:")
            break;
    }
    for (++i; i < lines.size() && lines[i].empty(); ++i) {
    }
    if (i < lines.size() && lines[i].back() == separator) {
        // One trace: the x keyword, the property keyword, x,y lines.
        i += 2;
        p.traces.emplace_back();
        p.labels.emplace_back();
        for (; i < lines.size() && !lines[i].empty(); ++i) {
            const std::vector<std::string> f = SplitFields(lines[i], separator);
            p.x.push_back(std::stod(f.at(0)));
            p.traces[0].push_back(std::stod(f.at(1)));
        }
    } else {
        // The property keyword, the two dimensions' keywords, the header.
        i += 2;
        std::vector<std::string> header = SplitFields(lines.at(i), separator);
        header.erase(header.begin());
        if (!header.empty() && header.back().empty())
            header.pop_back();
        p.labels = header;
        p.traces.resize(header.size());
        for (++i; i < lines.size() && !lines[i].empty(); ++i) {
            const std::vector<std::string> f = SplitFields(lines[i], separator);
            p.x.push_back(std::stod(f.at(0)));
            for (std::size_t c = 0; c < header.size(); ++c)
                p.traces[c].push_back(c + 1 < f.size() && !f[c + 1].empty() ? std::stod(f[c + 1])
                                                                            : NAN);
        }
    }
    // The history: everything from its heading to the next section.
    std::string history;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k] != "History: ")
            continue;
        for (++k; k < lines.size() &&
                  lines[k] != "Available Dimensions:" + std::string(1, separator) + "1" &&
                  lines[k].rfind("Available Dimensions:", 0) != 0;
             ++k)
            history += lines[k] + "\r\n";
        break;
    }
    p.history = {history};
    return p;
}

// The CDNN export: wavelength and value columns.
Picture ReadColumns(const std::string& path) {
    Picture p;
    p.traces.emplace_back();
    p.labels.emplace_back();
    for (const std::string& line : TextLines(ReadText(path))) {
        if (line.empty())
            continue;
        const std::vector<std::string> f = SplitFields(line, '\t');
        p.x.push_back(std::stod(f.at(0)));
        p.traces[0].push_back(std::stod(f.at(1)));
    }
    return p;
}

Picture ReadBack(const SaveType& type, const std::string& path) {
    switch (type.format) {
    case fileformats::kQelDataCsv:
        return ReadDelimited(path, ',');
    case fileformats::kQelDataTsv:
        return ReadDelimited(path, '\t');
    case fileformats::kCdnn:
        return ReadColumns(path);
    default:
        return ReadByTheViewer(path);
    }
}

// The value of trace t of the data set at x (the traces of a read-back
// file may run the other way, or, for CDNN, in 1 nm steps).
double ValueAt(const CDataSet& ds, int t, double x) {
    const std::vector<double>& xs = ds.GetXValues();
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (std::fabs(xs[i] - x) < 1e-3)
            return ds.GetValues()[t][i];
    ADD_FAILURE() << "no x " << x;
    return NAN;
}

std::string WithoutCr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

void OneRoundTrip(bool overTime, const Work& work, const SaveType& type) {
    TempDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter(&boxes);
    Window w(Measured(overTime));
    const std::optional<CDataSet> own = work.act(w);
    const CDataSet& saved = own ? *own : w.Set();
    ASSERT_GE(saved.GetTraceCount(), 1);
    const std::string path = dir / type.file;

    // The window's save code: the plot's store, or a conversion's store
    // of its own.
    std::unique_ptr<DataStore> store;
    bool written = false;
    try {
        if (own) {
            store = std::make_unique<DataStore>(own->CreateDataStore(nullptr));
            store->SetParentAttributes(*w.store, "spectrum.dsx", true, false);
            written = dssave::SaveOwnStoreInFormat(*store, type.format, path);
        } else {
            store = dssave::BuildPlotStore(w.Set(), nullptr, w.model.FullXRange(), true);
            store->SetParentAttributes(*w.store, "spectrum.dsx", w.Set().IsModified(), false);
            written = dssave::SaveStoreInFormat(*store, type.format, path, &w.Set());
        }
    } catch (const std::exception& e) {
        // Spectra over time only: any other data is refused with the
        // window's message before anything is written.
        EXPECT_EQ(type.format, fileformats::kOrvAsciiSpectraKinetic) << e.what();
        EXPECT_FALSE(overTime) << e.what();
        EXPECT_STREQ(e.what(), dssave::kSpectraKineticText);
        EXPECT_FALSE(fs::exists(path));
        return;
    }
    std::string texts;
    for (const auto& b : boxes.Boxes())
        texts += b.text + "|";
    ASSERT_TRUE(written) << texts;
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(store->title, "CD spectrum");

    const Picture back = ReadBack(type, path);
    if (type.title) {
        EXPECT_EQ(back.title, "CD spectrum");
    }

    // The traces the type carries, and a box naming every other one.
    const std::vector<int>& kinds = saved.GetTraceKinds();
    std::vector<int> carried;
    std::vector<int> left;
    for (int t = 0; t < saved.GetTraceCount(); ++t) {
        const bool measured = kinds[static_cast<std::size_t>(t)] == kKindStored;
        const bool taken = type.traces == Traces::All ||
                           (type.traces == Traces::Measured && measured) ||
                           (type.traces == Traces::First && t == 0);
        (taken ? carried : left).push_back(t);
    }
    ASSERT_EQ(back.traces.size(), carried.size()) << texts;
    if (!left.empty()) {
        ASSERT_FALSE(boxes.Boxes().empty()) << "no box tells of the traces left out";
        // SimpleCSV's box tells that one trace is written; the others
        // name what they leave.
        if (type.format != fileformats::kSimpleCsv) {
            for (int t : left) {
                // An added trace by its label, a measured one by its time.
                const std::string& label = saved.GetTraceLabels()[static_cast<std::size_t>(t)];
                EXPECT_NE(texts.find(label), std::string::npos) << label << " in " << texts;
            }
        }
    }
    for (std::size_t j = 0; j < carried.size(); ++j) {
        const int t = carried[j];
        const std::string& label = saved.GetTraceLabels()[static_cast<std::size_t>(t)];
        if (type.labels && kinds[static_cast<std::size_t>(t)] != kKindStored) {
            EXPECT_EQ(back.labels.at(j), label) << "trace " << t;
        }
        ASSERT_EQ(back.traces[j].size(), back.x.size());
        for (std::size_t i = 0; i < back.x.size(); ++i) {
            const double expected = ValueAt(saved, t, back.x[i]);
            EXPECT_NEAR(back.traces[j][i], expected, 1e-5 * std::max(1.0, std::fabs(expected)))
                << "trace " << label << " at " << back.x[i];
        }
    }
    if (type.traces != Traces::First) {
        EXPECT_EQ(back.x.size(), saved.GetXValues().size());
    }

    // The history as the file was given it, entry by entry.
    if (type.history) {
        const std::vector<std::string> given = Printed(store->history);
        if (type.format == fileformats::kQelDataCsv || type.format == fileformats::kQelDataTsv) {
            ASSERT_EQ(back.history.size(), 1u);
            const std::string written = WithoutCr(back.history[0]);
            std::size_t at = 0;
            for (std::string text : given) {
                if (type.format == fileformats::kQelDataCsv)
                    ReplaceAll(text, kHistorySourceMarker, "");
                text = WithoutCr(text);
                const std::size_t found = written.find(text, at);
                ASSERT_NE(found, std::string::npos) << text << "\nin\n" << back.history[0];
                at = found + text.size();
            }
        } else {
            EXPECT_EQ(back.history, given);
        }
    }
}

void RoundTrip(const std::vector<SaveType>& types) {
    for (const bool overTime : {false, true})
        for (const Work& work : Works())
            for (const SaveType& type : types) {
                SCOPED_TRACE(std::string(overTime ? "spectra over time, " : "spectrum, ") +
                             work.what + ", as " + type.file);
                OneRoundTrip(overTime, work, type);
            }
}

TEST(SaveRoundTrip, EverySaveTypeOfAWindowReadsBackWhatItCarries) {
    const std::vector<SaveType> types = {
        {fileformats::kQelBinaryX, "w.dsx", true, true, true, Traces::All},
        {fileformats::kQelBinary, "w.dsb", true, false, true, Traces::All},
        {fileformats::kQelDataStore, "w.dsa", true, false, true, Traces::All},
        {fileformats::kOrvAsciiSpectraKinetic, "w.glb", false, false, false, Traces::Measured},
        {fileformats::kOrvAscii, "w.kin", true, false, false, Traces::First},
        {fileformats::kCdnn, "w.txt", false, false, false, Traces::First},
        {fileformats::kSimpleCsv, "w.csv", false, false, false, Traces::First},
        {fileformats::kQelDataCsv, "w.csv", true, true, true, Traces::All},
        {fileformats::kQelDataTsv, "w.txt", true, true, true, Traces::All},
    };
    RoundTrip(types);
}

TEST(SaveRoundTrip, JcampDxReadsBackWhatItCarries) {
    RoundTrip({{fileformats::kJcampDx, "w.jdx", true, true, false, Traces::All}});
}

} // namespace saveroundtrip
