// JCAMP-DX files of several blocks: the compound file the export writes for
// more than one table (a link block that counts its blocks, each block
// opened by its title and closed by its "##END=", the file closed by one
// more), read back whole; files of an earlier build (one block per
// property, told apart by the block's title only) read as written; every
// cut of a compound file refused or read exactly; blocks of another writer
// that do not fit the first are left, and a box says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "FormatFixtures.h"
#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"
#include "datamodel/FitModels.h"
#include "datamodel/History.h"
#include "datamodel/Jcamp.h"
#include "datamodel/VectorArithmetic.h"
#include "datamodel/Vocabulary.h"
#include "support/Format.h"
#include "support/MessageBox.h"

using format_fixtures::DataDir;
using format_fixtures::Lines;
using format_fixtures::MakeGrid;
using format_fixtures::Range;

// A namespace of its own: the tests are compiled together with others.
namespace jcamp_blocks {

std::string ExamplePath(const std::string& name) {
    return DataDir() + "/../../../doc/examples/" + name;
}

DataStore Example(const std::string& name) {
    DataStore store;
    EXPECT_TRUE(store.Load(ExamplePath(name))) << name;
    return store;
}

// The melt example as it stood before it held the sample temperature: its
// CD and HV only, the same axes and values.
DataStore MeltBeforeSampleTemperature() {
    DataStore melt = Example("Thermal melt.dsx");
    DataStore store;
    store.title = melt.title;
    store.AddProperty(melt.properties[0]);
    store.AddProperty(melt.properties[1]);
    store.AddDimension(melt.dimensions[0]);
    store.AddDimension(melt.dimensions[1]);
    const int count = melt.dimensions[0].GetCount();
    std::vector<float> values(static_cast<size_t>(count));
    for (int p = 0; p < 2; ++p) {
        melt.ReadDataSlice(0, p, values.data());
        for (int k = 0; k < count; ++k) {
            store.SetDataValue(0, p, k, values[static_cast<size_t>(k)]);
        }
    }
    store.UpdateDataRange();
    return store;
}

std::string Exported(DataStore& store) {
    std::ostringstream out;
    store.WriteJCAMPDX(out);
    return out.str();
}

// The first length bytes of a text as an input, without a copy.
class PrefixBuffer : public std::streambuf {
public:
    PrefixBuffer(const std::string& text, size_t length) {
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + length);
    }

protected:
    pos_type seekoff(off_type offset, std::ios::seekdir from, std::ios::openmode) override {
        char* base = from == std::ios::beg ? eback() : from == std::ios::cur ? gptr() : egptr();
        if (offset < eback() - base || offset > egptr() - base) {
            return pos_type(off_type(-1));
        }
        setg(eback(), base + offset, egptr());
        return pos_type(gptr() - eback());
    }
    pos_type seekpos(pos_type position, std::ios::openmode which) override {
        return seekoff(off_type(position), std::ios::beg, which);
    }
};

// "read", or why the reader refused the first length bytes of the text.
std::string ReadOutcome(DataStore& store, const std::string& text, size_t length) {
    PrefixBuffer buffer(text, length);
    std::istream in(&buffer);
    try {
        store.ReadJCAMPDX(in);
        return in.fail() ? "failed" : "read";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string ReadOutcome(DataStore& store, const std::string& text) {
    return ReadOutcome(store, text, text.size());
}

// The values of property p along dimension x, with dimension block (-1:
// none) at position j.
std::vector<float> SliceAt(DataStore& store, int x, int p, int block, int j) {
    if (block >= 0) {
        store.SetDimensionPosition(block, j);
    }
    return store.GetDataSlice(x, p).ToVector();
}

// read holds the tables of source: its x dimension as dimension 0, its
// block dimension (-1: none) as dimension 1, each property's values to
// within the six decimals the export writes (and the float's own steps).
void ExpectTablesOf(DataStore& read, DataStore& source, int xDim, int blockDim) {
    ASSERT_EQ(read.GetPropertyCount(), source.GetPropertyCount());
    ASSERT_EQ(read.GetDimensionCount(), blockDim >= 0 ? 2 : 1);
    const Dimension& x = source.dimensions[xDim];
    ASSERT_EQ(read.dimensions[0].GetCount(), x.GetCount());
    for (int i = 0; i < x.GetCount(); ++i) {
        EXPECT_EQ(read.dimensions[0][i], x[i]) << "x " << i;
    }
    const int blocks = blockDim >= 0 ? source.dimensions[blockDim].GetCount() : 1;
    if (blockDim >= 0) {
        ASSERT_EQ(read.dimensions[1].GetCount(), blocks);
    }
    for (int j = 0; j < blocks; ++j) {
        if (blockDim >= 0) {
            EXPECT_EQ(read.dimensions[1][j], source.dimensions[blockDim][j]) << "trace " << j;
        }
        for (int p = 0; p < source.GetPropertyCount(); ++p) {
            const std::vector<float> written = SliceAt(source, xDim, p, blockDim, j);
            const std::vector<float> back = SliceAt(read, 0, p, blockDim >= 0 ? 1 : -1, j);
            ASSERT_EQ(back.size(), written.size());
            for (size_t i = 0; i < written.size(); ++i) {
                if (std::isnan(written[i])) {
                    EXPECT_TRUE(std::isnan(back[i])) << "trace " << j << " property " << p << " point " << i;
                } else {
                    EXPECT_NEAR(back[i], written[i], 1e-6 + std::fabs(written[i]) * 4e-7)
                        << "trace " << j << " property " << p << " point " << i;
                }
            }
        }
    }
}

// The records of the traces the viewer added (record list 1), if any.
std::vector<TraceRecord> AddedRecords(const DataStore& store) {
    return store.selection.lists.size() > 1 ? store.selection.lists[1] : std::vector<TraceRecord>();
}

// Everything a read gives: names, dimension values, properties and every
// value (a missing value equal to a missing value).
std::string Contents(const DataStore& store) {
    std::ostringstream text;
    text.precision(9);
    for (int d = 0; d < store.GetDimensionCount(); ++d) {
        text << store.dimensions[d].GetName() << ':';
        for (int i = 0; i < store.dimensions[d].GetCount(); ++i) {
            text << store.dimensions[d][i] << ' ';
        }
        text << '|';
    }
    for (int p = 0; p < store.GetPropertyCount(); ++p) {
        text << store.properties[p] << '|';
    }
    for (int64_t i = 0; i < store.values.GetCount(); ++i) {
        text << store.values[i] << ' ';
    }
    for (const TraceRecord& record : AddedRecords(store)) {
        text << record.label << '@' << record.value << ' ';
    }
    return text.str();
}

// A temperature ramp of three spectra with the set-point temperature as a
// property, as the fixture of the earlier build was made.
DataStore MakeRamp(bool threeProperties) {
    DataStore store(false);
    store.title = threeProperties ? "Ramp of sample 2" : "Spectra over time";
    store.AddProperty("CircularDichroism -mdeg");
    if (threeProperties) {
        store.AddProperty("HV");
        store.AddProperty("Temperature");
    }
    Dimension wavelength("Wavelength -iter", 5);
    for (int k = 0; k < 5; ++k) {
        wavelength[k] = 220.0f - 5.0f * static_cast<float>(k);
    }
    store.AddDimension(wavelength);
    Dimension along(threeProperties ? "Temperature" : "Time", 3);
    for (int k = 0; k < 3; ++k) {
        along[k] = 20.0f + 15.0f * static_cast<float>(k);
    }
    store.AddDimension(along);
    for (int t = 0; t < 3; ++t) {
        for (int w = 0; w < 5; ++w) {
            const auto tf = static_cast<float>(t);
            const auto wf = static_cast<float>(w);
            store.values[t * 5 + w] = -10.5f + 1.25f * wf + 2.0f * tf;
            if (threeProperties) {
                store.values[15 + t * 5 + w] = 300.0f + 10.0f * wf;
                store.values[30 + t * 5 + w] = 20.0f + 15.0f * tf + 0.01f * wf;
            }
        }
    }
    return store;
}

// The CD spectrum example with traces the viewer adds, as a data-set
// window's store holds them.
DataStore SpectrumWithAddedTraces(const std::string& kind) {
    // A short stretch of the example's shape (the test cuts it at every
    // byte): 222 down to 199 nm.
    std::vector<float> cd;
    for (int i = 0; i < 24; ++i) {
        cd.push_back(-20.0f + 0.75f * static_cast<float>(i * i % 7) - 0.5f * static_cast<float>(i));
    }
    DataStore spectrum = format_fixtures::MakeTrace("CircularDichroism -mdeg", "Wavelength", Range(222, -1, 24), cd);
    spectrum.title = "CD spectrum";
    CDataSet ds;
    EXPECT_TRUE(ds.ExtractTraces(spectrum, 0, -1, 0, -1));
    if (kind == "smoothed") {
        for (const int traceKind : {kKindSmoothed, kKindSmoothResidual}) {
            CDataSet made = ds.ExtractTrace(1);
            std::vector<double> row = made.GetValues()[0];
            for (double& v : row) {
                v = traceKind == kKindSmoothed ? v + 0.125 : -0.125;
            }
            EXPECT_TRUE(made.SetTrace(0, row, 1, traceKind));
            EXPECT_TRUE(ds.AppendTraces(made));
        }
    } else if (kind == "fitted") {
        FitFunx_Init catalogue;
        for (const CDataSet& r :
             ds.CF_Fit({1}, FitModelCatalogue[0], {0, 0}, {-3.5, 0.25}, nullptr, nullptr, 200, 220, true)) {
            EXPECT_TRUE(ds.AppendTraces(r));
        }
    } else {
        EXPECT_TRUE(ds.AppendTraces(ds.Average({1})));
    }
    return ds.CreateDataStore(nullptr);
}

// The stores whose export holds more than one table.
struct MultiBlock {
    std::string what;
    std::function<DataStore()> make;
};

std::vector<MultiBlock> MultiBlockStores() {
    return {
        {"the CD spectrum example", [] { return Example("CD spectrum.dsx"); }},
        {"the kinetic example", [] { return Example("Kinetic trace.dsx"); }},
        {"the melt example", [] { return Example("Thermal melt.dsx"); }},
        {"a smoothed spectrum", [] { return SpectrumWithAddedTraces("smoothed"); }},
        {"a fitted spectrum", [] { return SpectrumWithAddedTraces("fitted"); }},
        {"an averaged spectrum", [] { return SpectrumWithAddedTraces("averaged"); }},
        {"a ramp of three properties", [] { return MakeRamp(true); }},
        {"spectra over time", [] { return MakeRamp(false); }},
    };
}

class JcampBlocksTest : public ::testing::Test {
protected:
    JcampBlocksTest() : m_boxes(&m_presenter) {}
    support::RecordingPresenter m_presenter;

private:
    support::ScopedMessagePresenter m_boxes;
};

// Files written by the export of an earlier build, whose blocks differ only
// in their titles (every y unit "ARBITRARY UNITS", no y label): each
// property comes back as its own property and each trace at its own
// position, opened as the viewer opens a file. (The files in data/earlier
// were written by the exports of commits 809648f and 4a21dc8: the examples
// as they stand in doc/examples, the ramps as MakeRamp makes them.)
TEST_F(JcampBlocksTest, ExportsOfAnEarlierBuildReadAsWritten) {
    struct Case {
        const char* file;
        std::function<DataStore()> source;
        const char* x;     // first word of the x dimension's name
        const char* block; // the dimension of one set of blocks per value, or null
        const char* readX; // the x dimension's name as read
        // The properties as read: the source's first words, or, where the
        // file does not name them, what it says instead.
        std::vector<std::string> properties;
    };
    const Case cases[] = {
        {"earlier/cd-spectrum.jdx", [] { return Example("CD spectrum.dsx"); }, "Wavelength", nullptr, "Wavelength",
         {"CircularDichroism", "HV"}},
        {"earlier/kinetic-trace.jdx", [] { return Example("Kinetic trace.dsx"); }, "Time", "Wavelength", "Time",
         {"CircularDichroism", "HV"}},
        {"earlier/thermal-melt.jdx", [] { return MeltBeforeSampleTemperature(); }, "Temperature", "Wavelength",
         "Temperature", {"CircularDichroism", "HV"}},
        {"earlier/ramp.jdx", [] { return MakeRamp(true); }, "Wavelength", "Temperature", "Wavelength",
         {"CircularDichroism", "HV", "Temperature"}},
        // One property: its blocks hold no title, and only units name the
        // x and the property.
        {"earlier/spectra-over-time.jdx", [] { return MakeRamp(false); }, "Wavelength", "Time", "NANOMETERS",
         {"ARBITRARY UNITS"}},
        // The export just before the compound file: labelled blocks, the
        // x label with the dimension's option tokens.
        {"earlier/labelled-kinetic-trace.jdx", [] { return Example("Kinetic trace.dsx"); }, "Time", "Wavelength",
         "Time -ovs ", {"CircularDichroism -mdeg", "HV"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DataStore source = c.source();
        const int xDim = source.GetDimensionIndex(c.x);
        const int blockDim = c.block ? source.GetDimensionIndex(c.block) : -1;
        ASSERT_GE(xDim, 0);
        DataStore read;
        ASSERT_TRUE(read.Load(DataDir() + "/" + c.file));
        ExpectTablesOf(read, source, xDim, blockDim);
        EXPECT_EQ(read.properties.ToVector(), c.properties);
        EXPECT_EQ(read.dimensions[0].GetName(), c.readX);
        if (c.block) {
            EXPECT_EQ(read.dimensions[1].GetName(), c.block);
        }
        EXPECT_EQ(read.history.GetCount(), 0u);
        EXPECT_EQ(m_presenter.Count(), 0u);
    }
}

// A smoothed spectrum as the export just before the compound file wrote it
// (blocks without titles, the added traces by their labels, no closing
// "##END=" after the last block) reads as this build's export of it does.
TEST_F(JcampBlocksTest, ALabelledExportOfAddedTracesReadsAsWritten) {
    DataStore earlier;
    ASSERT_TRUE(earlier.Load(DataDir() + "/earlier/labelled-smoothed-spectrum.jdx"));
    DataStore source = SpectrumWithAddedTraces("smoothed");
    DataStore now;
    ASSERT_EQ(ReadOutcome(now, Exported(source)), "read");
    // That writer lost the property's "-mdeg"; this one keeps it.
    std::string nowContents = Contents(now);
    const size_t unit = nowContents.find("CircularDichroism -mdeg|");
    ASSERT_NE(unit, std::string::npos);
    nowContents.replace(unit, 24, "CircularDichroism |");
    EXPECT_EQ(Contents(earlier), nowContents);
    ASSERT_EQ(AddedRecords(earlier).size(), 2u);
    EXPECT_EQ(AddedRecords(earlier)[0].label, "Smooth (s):0");
    EXPECT_EQ(m_presenter.Count(), 0u);
}

// This build's exports of several properties and traces, opened as the
// viewer opens a file: every property with its full text (its unit token
// "-mdeg" too), every trace at its position, the added traces with their
// labels, and no box.
TEST_F(JcampBlocksTest, ExportsOfSeveralTablesReadBackWhole) {
    format_fixtures::ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    for (const MultiBlock& m : MultiBlockStores()) {
        SCOPED_TRACE(m.what);
        DataStore source = m.make();
        const std::string path = dir.File("export.jdx");
        format_fixtures::WriteFileBytes(path, Exported(source));
        DataStore read;
        ASSERT_TRUE(read.Load(path));
        // The export's arrangement: the longer of two varying dimensions is x.
        int xDim = 0;
        int blockDim = -1;
        if (source.GetDimensionCount() == 2) {
            blockDim = 1;
            if (source.dimensions[1].GetCount() > source.dimensions[0].GetCount()) {
                std::swap(xDim, blockDim);
            }
        }
        const std::vector<TraceRecord> added = AddedRecords(source);
        if (added.empty()) {
            ExpectTablesOf(read, source, xDim, blockDim);
        } else {
            // Added traces: the trace dimension's values are where the reader
            // keeps them; the labels say which trace each is.
            ASSERT_EQ(read.GetDimensionCount(), 2);
            ASSERT_EQ(read.dimensions[1].GetCount(), source.dimensions[blockDim].GetCount());
            const std::vector<TraceRecord> readAdded = AddedRecords(read);
            ASSERT_EQ(readAdded.size(), added.size());
            for (size_t k = 0; k < added.size(); ++k) {
                EXPECT_EQ(readAdded[k].label, added[k].label);
            }
            for (int j = 0; j < source.dimensions[blockDim].GetCount(); ++j) {
                const std::vector<float> written = SliceAt(source, xDim, 0, blockDim, j);
                const std::vector<float> back = SliceAt(read, 0, 0, 1, j);
                ASSERT_EQ(back.size(), written.size());
                for (size_t i = 0; i < written.size(); ++i) {
                    EXPECT_NEAR(back[i], written[i], 1e-6 + std::fabs(written[i]) * 4e-7) << j << " " << i;
                }
            }
        }
        for (int p = 0; p < source.GetPropertyCount(); ++p) {
            EXPECT_EQ(read.properties[p], source.properties[p]);
        }
        EXPECT_EQ(read.dimensions[0].GetName(), FirstWord(source.dimensions[xDim].GetName()));
        EXPECT_EQ(read.history.GetCount(), 0u);
        EXPECT_EQ(m_presenter.Count(), 0u);
    }
}

// More than one table makes a compound file: a link block that says how
// many blocks follow, each block opened by its title and the JCAMP-DX
// version and numbered, closed by its "##END=", and the link block closed
// by one "##END=" more as the file's last line.
TEST_F(JcampBlocksTest, SeveralTablesAreWrittenAsACompoundFile) {
    for (const MultiBlock& m : MultiBlockStores()) {
        SCOPED_TRACE(m.what);
        DataStore source = m.make();
        const std::vector<std::string> lines = Lines(Exported(source));
        int tables = 0;
        for (const std::string& line : lines) {
            tables += line.rfind("##XYDATA=", 0) == 0 ? 1 : 0;
        }
        ASSERT_GT(tables, 1);
        ASSERT_GT(lines.size(), 4u);
        EXPECT_EQ(lines[1].rfind("##JCAMP-DX=", 0), 0u);
        EXPECT_EQ(lines[2], "##DATATYPE=LINK");
        EXPECT_EQ(lines[3], "##BLOCKS=" + std::to_string(tables));
        int titles = 0;
        int ends = 0;
        for (size_t i = 1; i < lines.size(); ++i) {
            if (lines[i].rfind("##TITLE=", 0) == 0) {
                ++titles;
                ASSERT_LT(i + 3, lines.size());
                EXPECT_EQ(lines[i + 1].rfind("##JCAMP-DX=", 0), 0u) << i;
                EXPECT_EQ(lines[i + 3], "##BLOCK_ID=" + std::to_string(titles)) << i;
                // Each block is closed before the next one opens.
                EXPECT_EQ(ends, titles - 1) << i;
            }
            ends += lines[i] == "##END=" ? 1 : 0;
        }
        EXPECT_EQ(titles, tables);
        EXPECT_EQ(ends, tables + 1);
        EXPECT_EQ(lines.back(), "##END=");
    }
}

// Every cut of a compound file, at every byte, is refused (with a reason)
// and the caller's store kept, or read exactly as the whole file reads: a
// cut at a block's end is seen. One test for each store of the table and
// each of kCutParts strides of cuts (every kCutParts-th byte from its own
// start), so that each test stays short.
constexpr size_t kCutParts = 4;

class JcampCutTest : public JcampBlocksTest,
                     public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(JcampCutTest, EveryCutOfACompoundFileIsRefusedOrReadExactly) {
    {
        const MultiBlock m = MultiBlockStores().at(std::get<0>(GetParam()));
        const size_t part = std::get<1>(GetParam());
        SCOPED_TRACE(m.what);
        DataStore source = m.make();
        const std::string text = Exported(source);
        DataStore whole;
        ASSERT_EQ(ReadOutcome(whole, text), "read");
        const std::string expected = Contents(whole);
        DataStore callers = format_fixtures::MakeTrace("Absorbance", "Time", {0, 1}, {7, 8});
        const std::string kept = Contents(callers);
        int read = 0;
        for (size_t cut = part; cut < text.size(); cut += kCutParts) {
            const std::string outcome = ReadOutcome(callers, text, cut);
            if (outcome == "read") {
                ++read;
                ASSERT_EQ(Contents(callers), expected) << "cut at " << cut << " of " << text.size();
                callers = format_fixtures::MakeTrace("Absorbance", "Time", {0, 1}, {7, 8});
                continue;
            }
            ASSERT_EQ(Contents(callers), kept) << "cut at " << cut;
            // A cut past the first table is refused with a reason.
            if (cut > text.find("##XYDATA=")) {
                ASSERT_NE(outcome, "failed") << "cut at " << cut;
            }
        }
        // Only the file without the line end after its last "##END=".
        EXPECT_LE(read, 2);
        EXPECT_EQ(m_presenter.Count(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStore, JcampCutTest,
                         ::testing::Combine(::testing::Range<size_t>(0, MultiBlockStores().size()),
                                            ::testing::Range<size_t>(0, kCutParts)));

// What a compound file's header and blocks say: the data's name as its
// title (the store's title, else its file's name), the dimension's name
// alone as the x label, the property's full text as the y label, and the
// program and version that the process's history entries name.
TEST_F(JcampBlocksTest, HeaderNamesTheDataAndTheProgramOfTheHistory) {
    DataStore store = MakeGrid({{"Wavelength -en 1.000000 -ex 1.000000 -iter -range", Range(200, 1, 4)}},
                               {"CircularDichroism -mdeg", "HV -autopm"});
    store.title = "";
    store.filePath = "/data/runs/Lysozyme 3.dsx";
    SetHistoryProgram("Qel-Data Viewer", "4.4.2.0");
    std::vector<std::string> lines = Lines(Exported(store));
    HistoryEntry entry;
    entry.SetAction("Saved data :");
    SetHistoryProgram("", "");
    EXPECT_EQ(lines[0], "##TITLE=Lysozyme 3");
    EXPECT_EQ(lines[1], "##JCAMP-DX=5.0    $$ Qel-Data Viewer v. " + entry.GetProgramVersion());
    EXPECT_EQ(entry.GetProgramVersion(), "4.4.2.0");
    int xLabels = 0;
    for (const std::string& line : lines) {
        if (line.rfind("##XLABEL=", 0) == 0) {
            EXPECT_EQ(line, "##XLABEL=Wavelength");
            ++xLabels;
        }
    }
    EXPECT_EQ(xLabels, 2);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "##YLABEL=CircularDichroism -mdeg"), lines.end());

    store.title = "Lysozyme, 20 C";
    lines = Lines(Exported(store));
    EXPECT_EQ(lines[0], "##TITLE=Lysozyme, 20 C");
    // A process that names no program names no version.
    EXPECT_EQ(lines[1], "##JCAMP-DX=5.0    $$ Qel-Data");
}

// Reading a file records nothing in the store's history: one table, the
// traces of several blocks, an earlier build's blocks.
TEST_F(JcampBlocksTest, ReadingRecordsNothingInTheHistory) {
    DataStore one = format_fixtures::MakeTrace("CircularDichroism", "Wavelength", {190, 191}, {1, 2});
    DataStore grid = MakeRamp(true);
    for (DataStore* source : {&one, &grid}) {
        DataStore read;
        ASSERT_EQ(ReadOutcome(read, Exported(*source)), "read");
        EXPECT_EQ(read.history.GetCount(), 0u);
    }
}

// A file of another writer whose blocks do not all fit the first (another
// x, a table of another kind, a count that does not make whole traces):
// what can be read is read, and one box says which blocks were left.
TEST_F(JcampBlocksTest, BlocksOfAnotherWriterThatDoNotFitAreLeftAndTold) {
    const auto block = [](const std::string& title, const std::string& table) {
        return "##TITLE=" + title + "\n##JCAMP-DX=5.01\n##BLOCK_ID=1\n##XUNITS=NANOMETERS\n"
                                    "##YUNITS=ABSORBANCE\n" + table + "##END=\n";
    };
    const std::string three = "##NPOINTS=3\n##XYDATA=(X++(Y..Y))\n1 10\n2 20\n3 30\n";
    const std::string two = "##NPOINTS=2\n##XYDATA=(X++(Y..Y))\n1 11\n2 21\n";
    const std::string peaks = "##NPOINTS=2\n##PEAK TABLE=(XY..XY)\n1 11\n2 21\n";
    const auto link = [](int blocks, const std::string& inside) {
        return "##TITLE=Runs\n##JCAMP-DX=5.01\n##DATA TYPE=LINK\n##BLOCKS=" + std::to_string(blocks) + "\n" +
               inside + "##END=\n";
    };
    const std::pair<const char*, std::string> cases[] = {
        {"another x", link(2, block("Run 1", three) + block("Run 2", two))},
        {"a peak table", link(2, block("Run 1", three) + block("Peaks", peaks))},
        {"three tables of two kinds", link(3, block("Run 1", three) + block("Run 2", three) + block("Run 1", three))},
        {"an older form without a link block", "##TITLE=Runs\n##JCAMP-DX=5.01\n" + block("Run 1", three) +
                                                   block("Run 2", two) + "##END=\n"},
    };
    format_fixtures::ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        m_presenter.Clear();
        DataStore read;
        ASSERT_EQ(ReadOutcome(read, text), "read");
        ASSERT_EQ(read.GetDimensionCount(), 1);
        ASSERT_EQ(read.values.GetCount(), 3);
        EXPECT_EQ(read.values[2], 30.0f);
        ASSERT_EQ(m_presenter.Count(), 1u);
        const support::RecordingPresenter::Box box = m_presenter.Boxes().front();
        EXPECT_NE(box.text.find("Run 1"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find("left out"), std::string::npos) << box.text;
        EXPECT_EQ(box.style & MB_ICONMASK, static_cast<unsigned>(MB_ICONWARNING));

        // The launch pad's look at a file (its header only) shows no box.
        m_presenter.Clear();
        const std::string path = dir.File("other.jdx");
        format_fixtures::WriteFileBytes(path, text);
        DataStore looked;
        ASSERT_TRUE(looked.Load(path, true));
        EXPECT_EQ(m_presenter.Count(), 0u);
    }
    // A link block that counts more blocks than the file holds is cut.
    DataStore read;
    EXPECT_EQ(ReadOutcome(read, link(3, block("Run 1", three) + block("Run 2", three))),
              support::Format(kJcampBlockCountFormat, 2, 3));
}

} // namespace jcamp_blocks

namespace jcamp_blocks {

// QelDataStore (.dsa) and QelBinary (.dsb) hold no trace labels: a trace the
// viewer added (a smoothing and its residual, a fit and its residual, an
// average) comes back as a measured trace at the position it was stored at.
// Such a save names each of them with that position; QelBinaryX, which
// keeps the labels, and a store of measured traces only say nothing.
TEST_F(JcampBlocksTest, ASaveWithoutTraceLabelsNamesTheAddedTracesAndWhereTheyAreStored) {
    const struct {
        const char* what;
        std::function<DataStore()> make;
    } stores[] = {
        {"smoothed", [] { return SpectrumWithAddedTraces("smoothed"); }},
        {"fitted", [] { return SpectrumWithAddedTraces("fitted"); }},
        {"averaged", [] { return SpectrumWithAddedTraces("averaged"); }},
    };
    const struct {
        const char* name;
        std::function<void(DataStore&, std::ostream&)> write;
        bool tells;
    } formats[] = {
        {"QelDataStore", [](DataStore& s, std::ostream& out) { s.WriteQelDataStore(out, false); }, true},
        {"QelBinary", [](DataStore& s, std::ostream& out) { s.WriteQelBinary(out, false); }, true},
        {"QelBinaryX", [](DataStore& s, std::ostream& out) { s.WriteQelBinaryX(out, false); }, false},
    };
    for (const auto& store : stores) {
        for (const auto& format : formats) {
            SCOPED_TRACE(std::string(store.what) + " as " + format.name);
            DataStore source = store.make();
            const int d = source.GetDimensionCount() - 1;
            std::vector<std::string> expected;
            for (int k = 0; k < source.dimensions[d].GetCount(); ++k) {
                if (const std::optional<std::string> label = source.AddedTraceLabel(d, k)) {
                    expected.push_back(*label + " as " + source.GetDimensionName(d, true) + " " +
                                       FormatNumber(source.dimensions[d][k]));
                }
            }
            ASSERT_FALSE(expected.empty());
            m_presenter.Clear();
            std::ostringstream out;
            format.write(source, out);
            if (!format.tells) {
                EXPECT_EQ(m_presenter.Count(), 0u);
                continue;
            }
            ASSERT_EQ(m_presenter.Count(), 1u);
            const std::string text = m_presenter.Boxes()[0].text;
            EXPECT_NE(text.find("not measured"), std::string::npos) << text;
            EXPECT_NE(text.find("QelBinaryX"), std::string::npos) << text;
            for (const std::string& name : expected) {
                EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
            }
        }
    }
    // Measured traces only: nothing to say.
    DataStore melt = Example("Thermal melt.dsx");
    m_presenter.Clear();
    std::ostringstream dsa;
    melt.WriteQelDataStore(dsa, false);
    std::ostringstream dsb;
    melt.WriteQelBinary(dsb, false);
    EXPECT_EQ(m_presenter.Count(), 0u);
}

} // namespace jcamp_blocks
