// The example runs installed with the programs hold data a scientist can
// use, and what their remarks state is found again in the data: the
// conversion's sample values, the ellipticity at 222 nm, the melting
// temperature, the rate constant. The files are what qm_make_examples makes.

#include "ExampleRuns.h"

#include "datamodel/DataStore.h"
#include "datamodel/FileFormats.h"
#include "datamodel/FitModels.h"
#include "datamodel/Fitter.h"
#include "datamodel/History.h"
#include "datamodel/Jcamp.h"
#include "support/Clock.h"
#include "support/MessageBox.h"
#include "viewer/dataset/Converter.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSGraph.h"
#include "viewer/dataset/DSStoreOps.h"
#include "viewer/dataset/DSViewCommands.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/DSViewSave.h"
#include "viewer/launchpad/ExportFormats.h"
#include "viewer/launchpad/StoreChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../../support/tests/TempFolder.h"

namespace {

std::string ExamplePath(const std::string& name) { return std::string(QM_EXAMPLES_DIR) + "/" + name; }

// The number at the start of a remark's value ("#Key: 0.20 mg/ml"); NaN
// when the remark is missing or holds no number.
double StatedNumber(const DataStore& store, const std::string& key) {
    std::string text = store.GetRemarkValue(key);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nan("");
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data() + first, text.data() + text.size(), value);
    return ec == std::errc() ? value : std::nan("");
}

// The path length in cm from the "Pathlength" remark, which the control
// program writes in mm ("#Pathlength: 1 mm").
double PathLengthCm(const DataStore& store) {
    const std::string text = store.GetRemarkValue("Pathlength");
    EXPECT_NE(text.find(" mm"), std::string::npos) << text;
    return StatedNumber(store, "Pathlength") / 10.0;
}

// A remark's key with blanks dropped and in lower case, so that "Path
// length" and "Pathlength" are found to be the same thing.
std::string FoldedRemarkKey(const std::string& remark) {
    std::string key;
    for (char ch : remark.substr(0, remark.find(':')))
        if (ch != '#' && ch != ' ')
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return key;
}

struct Trace {
    std::vector<double> x;
    std::vector<double> cd;
};

// The CD along the first axis (the other axes at their first position).
Trace CdAlongFirstAxis(DataStore& store) {
    Trace t;
    const Dimension& axis = store.dimensions[0];
    std::vector<float> values(static_cast<size_t>(axis.GetCount()));
    store.ReadDataSlice(0, 0, values.data());
    for (int k = 0; k < axis.GetCount(); ++k) {
        t.x.push_back(axis[k]);
        t.cd.push_back(values[static_cast<size_t>(k)]);
    }
    return t;
}

double Mean(const std::vector<double>& v, size_t from, size_t count) {
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += v[i];
    return sum / static_cast<double>(count);
}

// The viewer's fitter with its own first guess, as the fit dialog runs it.
std::vector<double> Fit(const Trace& t, int model) {
    FitFunx_Init catalogue;
    Marquardx fitter(t.x, t.cd, FitModelCatalogue[static_cast<size_t>(model)]);
    EXPECT_TRUE(fitter.Start());
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(fitter.Step());
    EXPECT_GT(fitter.Finalise(), 0.0);
    return fitter.GetParameters();
}

class ExampleFile : public ::testing::TestWithParam<examples::ExampleRun> {};

// Each file reads back, says how it was made and carries the sample values
// the viewer's unit conversion asks for, consistent with each other; and it
// is exactly what the generator makes.
TEST_P(ExampleFile, SaysHowItWasMadeAndHoldsTheConversionValues) {
    DataStore store;
    ASSERT_TRUE(store.Load(ExamplePath(GetParam().fileName))) << GetParam().fileName;
    EXPECT_EQ(store.GetFormatName(), "QelBinaryX");
    EXPECT_EQ(store.GetPropertyName(0), "CircularDichroism -mdeg");
    EXPECT_NE(store.GetRemarkValue("Made").find("computed"), std::string::npos);
    const double c = StatedNumber(store, "Concentration");
    const double molar = StatedNumber(store, "Molar concentration");
    const double path = PathLengthCm(store);
    const double weight = StatedNumber(store, "Mean residue weight");
    const double residues = StatedNumber(store, "Residues");
    EXPECT_NEAR(c, 0.2, 1e-9);
    EXPECT_NEAR(path, 0.1, 1e-9);
    EXPECT_NEAR(weight, 113.0, 1e-9);
    EXPECT_NEAR(residues, 153.0, 1e-9);
    EXPECT_NEAR(molar * residues, c / weight, 1e-3 * c / weight);

    DataStore made = GetParam().make();
    EXPECT_EQ(made.properties.ToVector(), store.properties.ToVector());
    EXPECT_EQ(made.remarks.ToVector(), store.remarks.ToVector());
    ASSERT_EQ(made.GetDimensionCount(), store.GetDimensionCount());
    for (int d = 0; d < made.GetDimensionCount(); ++d) {
        EXPECT_EQ(made.GetDimensionName(d), store.GetDimensionName(d));
        ASSERT_EQ(made.dimensions[d].GetCount(), store.dimensions[d].GetCount());
        for (int k = 0; k < made.dimensions[d].GetCount(); ++k)
            EXPECT_EQ(made.dimensions[d][k], store.dimensions[d][k]);
    }
    for (int p = 0; p < made.GetPropertyCount(); ++p) {
        std::vector<float> a(static_cast<size_t>(made.dimensions[0].GetCount()));
        std::vector<float> b(a.size());
        made.ReadDataSlice(0, p, a.data());
        store.ReadDataSlice(0, p, b.data());
        EXPECT_EQ(a, b) << "property " << p;
    }
}

// Computed runs claim no origin they do not have: the launch pad's
// information pane shows them as not made in the regulated mode.
TEST_P(ExampleFile, ClaimsNoRegulatedOrigin) {
    DataStore store;
    ASSERT_TRUE(store.Load(ExamplePath(GetParam().fileName)));
    EXPECT_FALSE(store.attributes.IsCFRCompliant());
    EXPECT_FALSE(store.parentAttributes.IsCFRCompliant());
    const std::string pane = InfoPaneDescription(GetParam().fileName, store);
    EXPECT_NE(pane.find("- Is CFR Compliant : false\r\n"), std::string::npos) << pane;
    EXPECT_EQ(pane.find(": true"), std::string::npos) << pane;
}

// Converted in the viewer with the values it states, each example keeps
// one path length and one concentration, the ones the conversion used,
// under the names the control program gives them: no earlier remark of
// another spelling stands beside them.
TEST_P(ExampleFile, ConvertedHoldsOnePathLengthAndOneConcentration) {
    DataStore store;
    ASSERT_TRUE(store.Load(ExamplePath(GetParam().fileName)));
    CDataSet data;
    ASSERT_TRUE(data.ExtractTraces(store, 0, -1, 0, -1));
    const struct {
        const char* target;
        const char* concentration;
    } cases[] = {{"mean residue ellipticity", "1.1568e-05 M"}, {"mean residue molar ellipticity", "0.2 mg/ml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        ConvertDlgModel dialog;
        dialog.Initialise("mdeg");
        const auto& list = dialog.TargetList();
        dialog.SelectTarget(static_cast<int>(std::find(list.begin(), list.end(), c.target) - list.begin()));
        dialog.concentration = static_cast<float>(StatedNumber(store, "Concentration"));
        dialog.molarConcentration = static_cast<float>(StatedNumber(store, "Molar concentration"));
        dialog.pathLength = static_cast<float>(PathLengthCm(store));
        dialog.residueWeight = static_cast<float>(StatedNumber(store, "Mean residue weight"));
        dialog.residueCount = static_cast<int>(StatedNumber(store, "Residues"));
        ASSERT_TRUE(dialog.Check().empty());
        const CConverter converter = dialog.Converter();
        double factor = 0.0;
        ASSERT_EQ(converter.GetFactor(dialog.GetConversionKey(), factor), CConverter::kOk);
        CDataSet converted = data.ConvertCDUnits(nullptr, factor, dialog.TargetKey());
        dscmd::RecordConversion(data, nullptr, converted, dialog, factor);
        const DataStore stored = converted.CreateDataStore(nullptr);
        std::vector<std::string> paths, concentrations;
        for (const std::string& remark : stored.remarks.ToVector()) {
            if (FoldedRemarkKey(remark) == "pathlength")
                paths.push_back(remark);
            if (FoldedRemarkKey(remark) == "concentration")
                concentrations.push_back(remark);
        }
        EXPECT_EQ(paths, std::vector<std::string>{"#Pathlength: 1 mm"});
        EXPECT_EQ(concentrations, std::vector<std::string>{std::string("#Concentration: ") + c.concentration});
    }
}

// A folder of its own below the temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-examples-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The viewer names itself as the program of the steps it records from its
// start on; a test that stands in for it does so for its own length.
struct ViewerAsHistoryProgram {
    ViewerAsHistoryProgram() { SetHistoryProgram(dssave::kProgramName, dssave::kProgramVersion); }
    ~ViewerAsHistoryProgram() { SetHistoryProgram("", ""); }
};

// Converted by the viewer's Convert command in a window of the example, as
// the frame opens it, and saved: the file read back names, in the
// conversion's history entry, the trace it converted by the window's names
// for it, and the viewer with its version as the program of every step the
// viewer added; the control program's steps stay its own. The store holds
// one time stamp, of its making, whatever number of stores the conversion
// built on the way.
TEST_P(ExampleFile, ConvertedAndSavedNamesTheViewerTheTracesAndOneTimeStamp) {
    const ViewerAsHistoryProgram viewer;
    support::RecordingPresenter boxes;
    const support::ScopedMessagePresenter presenter(&boxes);
    const std::string fileName = GetParam().fileName;
    auto store = std::make_shared<DataStore>();
    ASSERT_TRUE(store->Load(ExamplePath(fileName)));
    const int ownEntries = store->history.GetCount();
    CDataSet data;
    data.SetTitle(fileName);
    ASSERT_TRUE(data.ExtractTraces(*store, 0, -1, 0, -1));
    CDSDoc doc;
    doc.SetStore(&store);
    doc.SetDataSet(data, 0);
    const std::unique_ptr<DSPlotGraph> graph = MakeModelGraph(false);
    support::FakeClock clock;
    DSViewModel model{doc, *graph, clock};
    model.OnInitialUpdate();
    model.PrepareDraw(false);
    DSViewCommands commands{doc, model};
    ASSERT_EQ(commands.PrepareConvert(), std::optional<std::string>("mdeg"));

    ConvertDlgModel dialog;
    dialog.Initialise("mdeg");
    const auto& list = dialog.TargetList();
    dialog.SelectTarget(static_cast<int>(std::find(list.begin(), list.end(), "mean residue ellipticity") - list.begin()));
    dialog.molarConcentration = static_cast<float>(StatedNumber(*store, "Molar concentration"));
    dialog.pathLength = static_cast<float>(PathLengthCm(*store));
    dialog.residueCount = static_cast<int>(StatedNumber(*store, "Residues"));
    ASSERT_TRUE(dialog.Check().empty());
    const std::optional<CDataSet> converted = commands.ApplyConvert(dialog);
    ASSERT_TRUE(converted.has_value()) << (boxes.Boxes().empty() ? "" : boxes.Boxes().back().text);
    DataStore made = converted->CreateDataStore(nullptr);
    made.SetParentAttributes(*store, ExamplePath(fileName), true, false);
    const ScratchFolder folder;
    const std::string path = folder.Path() + "/" + dscmd::ProposedConvertName(fileName, dialog.GetTargetLabel());
    ASSERT_TRUE(dssave::SaveStoreInFormat(made, fileformats::kQelBinaryX, path, doc.GetDataSet()));

    DataStore back;
    ASSERT_TRUE(back.Load(path));
    const std::vector<std::string> remarks = back.remarks.ToVector();
    EXPECT_EQ(std::count_if(remarks.begin(), remarks.end(),
                            [](const std::string& r) { return r.rfind("Time Stamp :", 0) == 0; }),
              1)
        << ::testing::PrintToString(remarks);

    const HistoryList& history = back.history;
    ASSERT_GT(history.GetCount(), ownEntries);
    int conversions = 0;
    for (int i = 0; i < history.GetCount(); ++i) {
        const HistoryEntry& entry = history[i];
        const std::string text = entry.Format();
        SCOPED_TRACE(text);
        const bool viewers = i >= ownEntries;
        EXPECT_NE(text.find(viewers ? "\r\nVersion : Qel-Data Viewer v.4.4.2.0 Build : "
                                    : "\r\nVersion : Quellmark v."),
                  std::string::npos);
        EXPECT_EQ(entry.GetDetail().find(kHistorySourceMarker), std::string::npos);
        if (entry.GetAction() != dscmd::kConvertAction)
            continue;
        ++conversions;
        EXPECT_NE(entry.GetDetail().find("\r\nConverted trace : " + fileName + "::" + data.GetTraceLabels()[0] + "\r\n"),
                  std::string::npos);
    }
    EXPECT_EQ(conversions, 1);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleFile, ::testing::ValuesIn(examples::kExampleRuns),
                         [](const auto& info) {
                             std::string name = info.param.fileName;
                             name.erase(std::remove_if(name.begin(), name.end(),
                                                       [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }),
                                        name.end());
                             return name;
                         });

// A far-UV spectrum of a helical protein: negative bands near 208 and
// 222 nm, a positive one near 192 nm; converted with the stated values the
// viewer's conversion gives the stated mean residue ellipticity, by either
// of its routes (mass concentration and residue weight, or molar
// concentration and residue count).
TEST(ExampleSpectrum, IsAHelicalFarUvSpectrumWhoseStatedEllipticityTheConversionGives) {
    DataStore store;
    ASSERT_TRUE(store.Load(ExamplePath("CD spectrum.dsx")));
    ASSERT_EQ(store.GetDimensionName(0, true), "Wavelength");
    const Trace t = CdAlongFirstAxis(store);
    ASSERT_GE(t.x.size(), 51u);
    EXPECT_LE(*std::min_element(t.x.begin(), t.x.end()), 190.0);
    EXPECT_GE(*std::max_element(t.x.begin(), t.x.end()), 250.0);
    const auto lowest = std::min_element(t.cd.begin(), t.cd.end()) - t.cd.begin();
    const auto highest = std::max_element(t.cd.begin(), t.cd.end()) - t.cd.begin();
    EXPECT_LT(t.cd[static_cast<size_t>(lowest)], 0.0);
    EXPECT_GE(t.x[static_cast<size_t>(lowest)], 205.0);
    EXPECT_LE(t.x[static_cast<size_t>(lowest)], 225.0);
    EXPECT_GT(t.cd[static_cast<size_t>(highest)], 0.0);
    EXPECT_GE(t.x[static_cast<size_t>(highest)], 189.0);
    EXPECT_LE(t.x[static_cast<size_t>(highest)], 196.0);
    // Both negative bands: a minimum near 208 and one near 222 nm.
    auto lowestWithin = [&t](double from, double to) {
        double best = 0.0;
        for (size_t k = 0; k < t.x.size(); ++k)
            if (t.x[k] >= from && t.x[k] <= to)
                best = std::min(best, t.cd[k]);
        return best;
    };
    const double valley = lowestWithin(214.0, 216.0);
    EXPECT_LT(lowestWithin(205.0, 211.0), valley - 2.0);
    EXPECT_LT(lowestWithin(219.0, 225.0), valley - 2.0);

    const auto at222 = std::find(t.x.begin(), t.x.end(), 222.0) - t.x.begin();
    ASSERT_LT(static_cast<size_t>(at222), t.x.size());
    const double mdeg = t.cd[static_cast<size_t>(at222)];
    const double stated = StatedNumber(store, "MRE at 222 nm");
    ASSERT_LT(stated, -10000.0);
    CConverter mass;
    mass.SetConcentration(StatedNumber(store, "Concentration"));
    mass.SetPathLength(PathLengthCm(store));
    mass.SetResidueWeight(StatedNumber(store, "Mean residue weight"));
    double factor = 0.0;
    ASSERT_EQ(mass.GetFactor("mdeg2mrme", factor), CConverter::kOk);
    EXPECT_NEAR(mdeg * factor, stated, 0.03 * std::fabs(stated));
    CConverter molar;
    molar.SetMolarConcentration(StatedNumber(store, "Molar concentration"));
    molar.SetPathLength(PathLengthCm(store));
    molar.SetResidueCount(static_cast<int>(StatedNumber(store, "Residues")));
    ASSERT_EQ(molar.GetFactor("mdeg2mre", factor), CConverter::kOk);
    EXPECT_NEAR(mdeg * factor, stated, 0.03 * std::fabs(stated));
}

// A melt over the set-points 20 to 90 C in order (what a template gives the
// temperature pane back as its ramp), whose CD changes as a two-state
// transition: the viewer's sigmoid fit finds the stated Tm within 2 C.
TEST(ExampleMelt, SpansItsSetPointsInOrderAndMeltsAtTheStatedTm) {
    DataStore store;
    ASSERT_TRUE(store.Load(ExamplePath("Thermal melt.dsx")));
    ASSERT_EQ(store.GetDimensionName(0, true), "Temperature");
    EXPECT_NE(store.GetDimensionName(0).find("-iter "), std::string::npos);
    EXPECT_NE(store.GetDimensionName(0).find("-noovw "), std::string::npos);
    const int w = store.GetDimensionIndex("Wavelength");
    ASSERT_GE(w, 0);
    EXPECT_EQ(store.dimensions[w].GetCount(), 1);
    EXPECT_EQ(store.dimensions[w][0], 222.0f);
    const Trace t = CdAlongFirstAxis(store);
    ASSERT_GE(t.x.size(), 20u);
    EXPECT_EQ(t.x.front(), 20.0);
    EXPECT_EQ(t.x.back(), 90.0);
    const double step = (t.x.back() - t.x.front()) / static_cast<double>(t.x.size() - 1);
    for (size_t k = 0; k < t.x.size(); ++k)
        EXPECT_NEAR(t.x[k], t.x.front() + step * static_cast<double>(k), 1e-4) << k;
    // Folded (strongly negative) to unfolded, step by step: the running mean
    // of five points rises all the way.
    EXPECT_GT(Mean(t.cd, t.cd.size() - 5, 5) - Mean(t.cd, 0, 5), 20.0);
    for (size_t k = 5; k + 5 <= t.cd.size(); ++k)
        EXPECT_GT(Mean(t.cd, k, 5), Mean(t.cd, k - 5, 5) - 0.5) << t.x[k];
    const double tm = StatedNumber(store, "Tm");
    ASSERT_FALSE(std::isnan(tm));
    const std::vector<double> sigmoid = Fit(t, 15);
    EXPECT_NEAR(sigmoid[2], tm, 2.0);
}

// The melt holds what a melt run stores beside the CD: the sample's measured
// temperature at every point, close to its set-point, so that the launch
// pad's Temperature Ramp Data takes it.
TEST(ExampleMelt, HoldsTheSampleTemperatureThatTemperatureRampDataNeeds) {
    DataStore store;
    const std::string path = ExamplePath("Thermal melt.dsx");
    ASSERT_TRUE(store.Load(path));
    EXPECT_EQ(launchpad::TemperatureRampProblem(store, path), std::nullopt);
    const int p = store.GetPropertyIndex("Temperature");
    ASSERT_GE(p, 0);
    const Dimension& setpoints = store.dimensions[0];
    std::vector<float> measured(static_cast<size_t>(setpoints.GetCount()));
    store.ReadDataSlice(0, p, measured.data());
    for (int k = 0; k < setpoints.GetCount(); ++k)
        EXPECT_NEAR(measured[static_cast<size_t>(k)], setpoints[k], 0.5) << setpoints[k];
}

// A kinetic trace that changes: the viewer's single-exponential fit finds
// the stated rate constant within 10 %.
TEST(ExampleKinetics, ChangesWithTheStatedRateConstant) {
    DataStore store;
    ASSERT_TRUE(store.Load(ExamplePath("Kinetic trace.dsx")));
    ASSERT_EQ(store.GetDimensionName(0, true), "Time");
    const Trace t = CdAlongFirstAxis(store);
    ASSERT_GE(t.x.size(), 50u);
    EXPECT_GT(std::fabs(Mean(t.cd, t.cd.size() - 10, 10) - Mean(t.cd, 0, 10)), 10.0);
    const double rate = StatedNumber(store, "Rate constant");
    ASSERT_GT(rate, 0.0);
    const std::vector<double> exponential = Fit(t, 1);
    EXPECT_NEAR(exponential[2], rate, 0.1 * rate);
}

// The CD example exported as JCAMP-DX (a block for each of its properties)
// and then cut short, as a copy broken off or a disk that filled up leaves
// it: opened as the viewer opens a file, no cut reads. A cut anywhere in its
// last two lines (the last value and the closing "##END=") or at every
// hundredth of the file is refused with a reason, or at least not read; only
// the whole file reads, with the example's values.
TEST(ExampleSpectrum, ExportedAsJcampDxAndCutShortIsNeverReadAsWhole) {
    DataStore example;
    ASSERT_TRUE(example.Load(ExamplePath("CD spectrum.dsx")));
    const Trace written = CdAlongFirstAxis(example);
    std::ostringstream out;
    example.WriteJCAMPDX(out);
    const std::string text = out.str();
    const size_t end = text.rfind("##END=");
    ASSERT_NE(end, std::string::npos);
    ASSERT_GT(end, 3u);
    const size_t lastLine = text.rfind('\n', end - 2) + 1;

    std::vector<size_t> cuts;
    for (int percent = 1; percent < 100; ++percent)
        cuts.push_back(text.size() * static_cast<size_t>(percent) / 100);
    for (size_t cut = lastLine; cut <= text.size(); ++cut)
        cuts.push_back(cut);

    testsupport::TempFolder folder("qm-jcamp-cut");
    ASSERT_FALSE(folder.Path().empty());
    for (const size_t cut : cuts) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(text.size()) + ": \"" +
                     text.substr(cut >= 20 ? cut - 20 : 0, cut >= 20 ? 20 : cut) + "\"");
        const std::string path = folder.Put("cut.jdx", text.substr(0, cut));
        DataStore read;
        std::string outcome;
        try {
            outcome = read.Load(path) ? "read" : "not read";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        if (cut < end + 6) {
            EXPECT_NE(outcome, "read");
            if (cut > text.rfind(' ', end) && cut <= end) {
                EXPECT_EQ(outcome, kJcampNoEndText);
            }
            continue;
        }
        ASSERT_EQ(outcome, "read");
        const Trace back = CdAlongFirstAxis(read);
        ASSERT_EQ(back.cd.size(), written.cd.size());
        for (size_t k = 0; k < back.cd.size(); ++k)
            EXPECT_NEAR(back.cd[k], written.cd[k], 1e-5 + 1e-6 * std::fabs(written.cd[k])) << k;
    }
}

// The traces of one property of a store as the viewer's data-set window
// takes them: x along dimension 0, one trace per value of dimension 1.
struct PropertyTraces {
    std::vector<double> z;
    std::vector<std::vector<double>> y;
};

PropertyTraces TracesOf(DataStore& store, int property) {
    CDataSet data;
    EXPECT_TRUE(data.ExtractTraces(store, 0, store.GetDimensionCount() > 1 ? 1 : -1, property, -1));
    PropertyTraces traces;
    traces.z = data.GetZValues();
    for (int t = 0; t < data.GetTraceCount(); ++t)
        traces.y.push_back(data.GetValues()[t]);
    return traces;
}

// The examples exported from the launch pad as JCAMP-DX open in the viewer
// with every property apart (CD in mdeg and HV), each trace at its own
// position; so does the kinetic example as an earlier build exported it.
// The export's header names the viewer and the version its history entries
// name.
TEST(ExampleExports, OpenInTheViewerWithEveryPropertyApart) {
    SetHistoryProgram(dssave::kProgramName, dssave::kProgramVersion);
    testsupport::TempFolder folder("qm-jcamp-open");
    ASSERT_FALSE(folder.Path().empty());
    for (const examples::ExampleRun& run : examples::kExampleRuns) {
        SCOPED_TRACE(run.fileName);
        DataStore example;
        ASSERT_FALSE(launchpad::LoadStoreFile(example, ExamplePath(run.fileName), true));
        const std::string path = folder.Path() + "/export.jdx";
        ASSERT_EQ(launchpad::WriteExport(example, fileformats::kJcampDx, path).outcome,
                  launchpad::ExportOutcome::Written);
        std::ifstream in(path);
        std::string title;
        std::string version;
        std::getline(in, title);
        std::getline(in, version);
        EXPECT_EQ(title, "##TITLE=" + example.title + "\r");
        EXPECT_EQ(version, std::string("##JCAMP-DX=5.0    $$ Qel-Data Viewer v. ") +
                               dssave::ViewerHistoryEntry("Saved data :", "").GetProgramVersion() + "\r");

        DataStore opened;
        ASSERT_FALSE(launchpad::LoadStoreFile(opened, path, true));
        ASSERT_EQ(opened.GetPropertyCount(), example.GetPropertyCount());
        for (int p = 0; p < example.GetPropertyCount(); ++p) {
            EXPECT_EQ(opened.GetPropertyName(p), example.GetPropertyName(p));
            const PropertyTraces written = TracesOf(example, p);
            const PropertyTraces read = TracesOf(opened, p);
            EXPECT_EQ(read.z, written.z);
            ASSERT_EQ(read.y.size(), written.y.size());
            for (size_t t = 0; t < written.y.size(); ++t) {
                ASSERT_EQ(read.y[t].size(), written.y[t].size());
                for (size_t i = 0; i < written.y[t].size(); ++i)
                    EXPECT_NEAR(read.y[t][i], written.y[t][i], 1e-5 + 1e-6 * std::fabs(written.y[t][i]));
            }
        }
    }
    SetHistoryProgram("", "");

    // Written by the export of an earlier commit (blocks told apart by
    // their titles only).
    DataStore earlier;
    ASSERT_FALSE(launchpad::LoadStoreFile(
        earlier, std::string(QM_EXAMPLES_DIR) + "/../../datamodel/tests/data/earlier/kinetic-trace.jdx", true));
    DataStore kinetic;
    ASSERT_TRUE(kinetic.Load(ExamplePath("Kinetic trace.dsx")));
    ASSERT_EQ(earlier.GetPropertyCount(), 2);
    EXPECT_EQ(earlier.GetPropertyName(0), "CircularDichroism");
    EXPECT_EQ(earlier.GetPropertyName(1), "HV");
    for (int p = 0; p < 2; ++p) {
        const PropertyTraces written = TracesOf(kinetic, p);
        const PropertyTraces read = TracesOf(earlier, p);
        EXPECT_EQ(read.z, std::vector<double>{222.0});
        ASSERT_EQ(read.y.size(), 1u);
        ASSERT_EQ(read.y[0].size(), written.y[0].size());
        for (size_t i = 0; i < written.y[0].size(); ++i)
            EXPECT_NEAR(read.y[0][i], written.y[0][i], 1e-5 + 1e-6 * std::fabs(written.y[0][i]));
    }
}

} // namespace
