/*
 * Unit tests that build small DataStore objects and check how their flat value block is sized,
 * addressed, copied, searched and written as text. Several tests start from one shared fixture
 * whose values equal their own flat index, so an expected number doubles as the offset it was read
 * from. Offsets are worked by hand as property * 6 + first position + second position * 3.
 * Properties and dimensions have to be added before values are filled in, because adding a
 * dimension rebuilds and zeroes the block. Refusals are checked by comparing the exact exception
 * text that ThrownText hands back.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "datamodel/DataStore.h"

#include "TestSupport.h"

namespace {

using test_support::ThrownText;

// Two properties over dimensions of 3 and 2 values; value = its flat index.
DataStore MakeStore32() {
    DataStore store(false);
    store.AddProperty("CircularDichroism");
    store.AddProperty("HV -autopm");
    Dimension wavelength("Wavelength -pda1024", 3);
    wavelength[0] = 200.0f;
    wavelength[1] = 210.0f;
    wavelength[2] = 220.0f;
    store.AddDimension(wavelength);
    Dimension time("Time", 2);
    time[0] = 0.0f;
    time[1] = 0.5f;
    store.AddDimension(time);
    // Filling comes last, since a later AddDimension would zero the values again. The block holds
    // 2 properties * 3 * 2 = 12 floats, numbered 0 to 11, with property 1 starting at 6.
    for (int i = 0; i < store.values.GetCount(); ++i) {
        store.values[i] = static_cast<float>(i);
    }
    return store;
}

// Builds a position list in dimension order, so Indices({2, 1}) means position 2 in dimension 0
// and position 1 in dimension 1. The array is sized from the list up front and then filled by
// subscript.
QLIB::Array<int> Indices(std::initializer_list<int> list) {
    QLIB::Array<int> indices(static_cast<uint32_t>(list.size()));
    int i = 0;
    for (int v : list) {
        indices[i++] = v;
    }
    return indices;
}

} // namespace

TEST(DataStoreTest, InitialiseStorageSizesZeroesAndRecordsHistory) {
    DataStore store(false);
    store.AddProperty("Absorbance");
    // Properties without dimensions: one value per property.
    EXPECT_EQ(store.values.GetCount(), 1);
    EXPECT_EQ(store.history.GetCount(), 1);
    EXPECT_EQ(store.history[0].GetAction(), "DataStore initialized :");
    EXPECT_EQ(store.history[0].GetDetail(),
              "DataStore created and initialized for data acquisition.\r\n");

    // A non-zero value makes the zeroing visible: after the next AddDimension the block has 4
    // values and this 5 must be gone.
    store.values[0] = 5.0f;
    store.AddDimension(Dimension("Time", 4));
    EXPECT_EQ(store.values.GetCount(), 4);
    EXPECT_EQ(store.values[0], 0.0f);
    EXPECT_EQ(store.selection.count, 1);
    // Built a dimension and a property at a time: one initialisation entry;
    // another step recorded between two initialisations keeps both.
    store.AddDimension(Dimension("Wavelength", 3));
    // Two AddDimension calls and one AddProperty each set up storage, yet the count stays at 1
    // because no other step was recorded between them.
    EXPECT_EQ(store.history.GetCount(), 1);
    HistoryEntry step;
    step.SetAction("Smoothed :");
    store.history.Add(step);
    store.InitialiseStorage();
    // The three entries are the first initialisation, the smoothing step and the new
    // initialisation, which may not merge across that step.
    EXPECT_EQ(store.history.GetCount(), 3);

    // Dimensions without a property: nothing but the positions changes.
    DataStore noProperty(false);
    noProperty.AddDimension(Dimension("Time", 3));
    EXPECT_EQ(noProperty.values.GetCount(), 0);
    EXPECT_EQ(noProperty.history.GetCount(), 0);
}

// The first two dimensions need 1,000,000 values, which is allowed. The third raises the product
// to 100,000,000,000, which in 32 bits would wrap to the plausible count 1,215,752,192, so the
// refusal has to come from the true product. The failed call must leave the history as it was.
TEST(DataStoreTest, HugeProductIsRefusedAsAllocationFailure) {
    DataStore store(false);
    store.AddProperty("CircularDichroism");
    store.AddDimension(Dimension("A", 1000));
    store.AddDimension(Dimension("B", 1000));
    const int historyBefore = store.history.GetCount();
    EXPECT_EQ(ThrownText([&] { store.AddDimension(Dimension("C", 100000)); }),
              "Error (re)allocating memory for DPointer");
    EXPECT_EQ(store.history.GetCount(), historyBefore);
}

TEST(DataStoreTest, ValueLayoutFirstDimensionFastestPropertiesOutermost) {
    DataStore store = MakeStore32();
    // property 1 at positions (2, 1): 1 * 6 + 2 * 1 + 1 * 3 = 11
    store.SetPoint(Indices({2, 1}), [] {
        // A point carries one value per property: entry 0 goes to property 0 and entry 1 to
        // property 1.
        QLIB::Array<float> v(2);
        v[0] = -1.0f;
        v[1] = -2.0f;
        return v;
    }());
    EXPECT_EQ(store.values[11], -2.0f);
    // Property 0 at the same positions: 0 * 6 + 2 * 1 + 1 * 3 = 5.
    EXPECT_EQ(store.values[5], -1.0f);
    const QLIB::Array<float> point = store.GetPoint(Indices({2, 1}));
    EXPECT_EQ(point.GetCount(), 2u);
    EXPECT_EQ(point[1], -2.0f);

    store.SetDimensionPosition(0, 1);
    store.SetDimensionPosition(1, 1);
    store.SetCurrentProperty(1);
    EXPECT_EQ(store.CurrentValue(), store.values[6 + 1 + 3]);
    // The arguments are dimension, property, index along that dimension, and value. The index 0
    // replaces the stored position 1 of dimension 1, so the target is 0 * 6 + 1 + 0 * 3 = 1.
    store.SetDataValue(1, 0, 0, 42.0f); // dimension 0 stays at 1
    EXPECT_EQ(store.values[1], 42.0f);
}

TEST(DataStoreTest, SliceIsAViewAlongOneDimension) {
    DataStore store = MakeStore32();
    store.SetDimensionPosition(0, 2);
    // Along dimension 1 the slice starts at offset 2, the position of dimension 0, and steps by 3,
    // the size of dimension 0. It therefore sees values 2 and 5.
    QLIB::Array<float> slice = store.GetDataSlice(1, 0);
    EXPECT_EQ(slice.GetCount(), 2u);
    EXPECT_EQ(slice.GetStride(), 3u);
    EXPECT_FALSE(slice.IsOwned());
    EXPECT_EQ(slice[0], 2.0f);
    EXPECT_EQ(slice[1], 5.0f);
    // The slice does not own its memory, so this write lands in the store itself. Code that wants
    // an independent slice has to copy it.
    slice[1] = 99.0f;
    EXPECT_EQ(store.values[5], 99.0f);

    QLIB::Array<float> source(2);
    source[0] = 7.0f;
    source[1] = 8.0f;
    // Writing works with the same start and stride, shifted by 6 for property 1: 6 + 2 = 8 and 6 +
    // 5 = 11.
    store.SetDataSlice(1, 1, source);
    EXPECT_EQ(store.values[6 + 2], 7.0f);
    EXPECT_EQ(store.values[6 + 5], 8.0f);
    EXPECT_EQ(store.GetDataSliceByName("Time", 1)[1], 8.0f);
}

TEST(DataStoreTest, SeveralSlicesAtOnceMatchOneAtATime) {
    // Three dimensions (4, 3, 5) and two properties; value = its flat index.
    DataStore store(false);
    store.AddProperty("CircularDichroism");
    store.AddProperty("HT");
    const int sizes[3] = {4, 3, 5};
    for (int d = 0; d < 3; ++d)
        store.AddDimension(Dimension("D" + std::to_string(d), sizes[d]));
    store.InitialiseStorage();
    for (int64_t i = 0; i < 2 * 60; ++i)
        store.values[i] = static_cast<float>(i);
    // Every pair of dimensions, slices from the start, the middle and up
    // to the end, with the third dimension away from its first position.
    for (int d = 0; d < 3; ++d)
        for (int zd = 0; zd < 3; ++zd) {
            if (zd == d)
                continue;
            // The three indices add up to 3, so subtracting two leaves the third: d = 0 and zd = 2
            // give 1.
            const int other = 3 - d - zd;
            store.SetDimensionPosition(other, sizes[other] - 1);
            // Position 1 is valid in all three sizes and differs from the first range's start, so
            // a read that wrongly used or moved it would show.
            store.SetDimensionPosition(zd, 1);
            // For zd = 1, which has 3 positions, the ranges are slice 0 alone, slices 1 to 2, and
            // slices 0 to 2.
            for (const auto& [from, count] : {std::pair{0, 1}, std::pair{1, sizes[zd] - 1}, std::pair{0, sizes[zd]}}) {
                std::vector<float> got(static_cast<size_t>(count * sizes[d]));
                // The arguments are the dimension to read along, the one to step across, the
                // property, the first slice, the slice count and the output. Slices are packed
                // back to back, so the buffer needs count * sizes[d] floats.
                store.ReadDataSlices(d, zd, 1, from, count, got.data());
                for (int i = 0; i < count; ++i) {
                    // The single-slice reference needs zd moved to each position. Doing that on a
                    // copy keeps the store's own position at 1 for the check after the loop.
                    DataStore one(store);
                    one.SetDimensionPosition(zd, from + i);
                    std::vector<float> expected(static_cast<size_t>(sizes[d]));
                    one.ReadDataSlice(d, 1, expected.data());
                    EXPECT_EQ(std::vector<float>(got.begin() + i * sizes[d], got.begin() + (i + 1) * sizes[d]),
                              expected)
                        << "along " << d << ", slice " << from + i << " of " << zd;
                }
                // The position of zd is neither used nor changed.
                EXPECT_EQ(store.dimensions[zd].GetPosition(), 1);
            }
        }
    // Positions beyond the dimension, and slices across their own dimension.
    float room[20] = {};
    const std::string oob = "Array out of bounds!";
    // Dimension 2 has 5 positions, so starting at 3 and taking 3 would end at 6. The range's end
    // is checked as well as its start.
    EXPECT_EQ(ThrownText([&] { store.ReadDataSlices(0, 2, 0, 3, 3, room); }), oob);
    EXPECT_EQ(ThrownText([&] { store.ReadDataSlices(0, 2, 0, -1, 1, room); }), oob);
    EXPECT_EQ(ThrownText([&] { store.ReadDataSlices(0, 0, 0, 0, 1, room); }), oob);
    // The dimensions and the range are valid here; property 2 is the bad argument, as only 0 and 1
    // exist.
    EXPECT_EQ(ThrownText([&] { store.ReadDataSlices(0, 1, 2, 0, 1, room); }), oob);
}

TEST(DataStoreTest, PositionsAndIndicesOutOfRangeThrowInsteadOfTouchingMemory) {
    DataStore store = MakeStore32();
    const std::string oob = "Array out of bounds!";
    // Each bad argument is tried by itself: index 3 of 3, a negative index, property 2 of 2, then
    // dimension 2 of 2.
    EXPECT_EQ(ThrownText([&] { store.SetDataValue(0, 0, 3, 1.0f); }), oob);
    EXPECT_EQ(ThrownText([&] { store.SetDataValue(0, 0, -1, 1.0f); }), oob);
    EXPECT_EQ(ThrownText([&] { store.SetDataValue(0, 2, 0, 1.0f); }), oob);
    EXPECT_EQ(ThrownText([&] { store.SetDataValue(2, 0, 0, 1.0f); }), oob);
    EXPECT_EQ(ThrownText([&] { store.GetDataSlice(0, -1); }), oob);
    EXPECT_EQ(ThrownText([&] { store.GetPoint(Indices({3, 0})); }), oob);
    // One index for two dimensions is refused as well, so a position list must cover the
    // dimensions.
    EXPECT_EQ(ThrownText([&] { store.GetPoint(Indices({0})); }), oob);
    // These lookups throw on an unknown name, whereas FindDimension reports it as -1.
    EXPECT_EQ(ThrownText([&] { store.GetDataSliceByName("Cell", 0); }), oob);
    EXPECT_EQ(ThrownText([&] { store.GetDimensionByName("Cell"); }), oob);

    // A stored position beyond its dimension is refused where it is used.
    store.SetDimensionPosition(1, 2);
    // Time has 2 values, so position 2 is one too far. Setting it did not throw; callers meet the
    // error at the first read or write that needs the position.
    EXPECT_EQ(ThrownText([&] { store.CurrentValue(); }), oob);
    EXPECT_EQ(ThrownText([&] { store.GetDataSlice(0, 1); }), oob);
    EXPECT_EQ(ThrownText([&] { store.SetDataValue(0, 1, 0, 1.0f); }), oob);
    // This text differs because the dimension's own subscript does the check, not the store's
    // position arithmetic.
    EXPECT_EQ(ThrownText([&] { store.GetCurrentDimensionValue(1); }),
              "index out-of-range in Dimension::operator[].");
    store.SetDimensionPosition(1, -1);
    EXPECT_EQ(ThrownText([&] { store.CurrentValue(); }), oob);
    // Along the addressed dimension its own position does not matter.
    EXPECT_EQ(store.GetDataSlice(1, 0).GetCount(), 2u);

    // A value block that does not match (never initialised) is refused too.
    DataStore bare("t", 1, 1);
    bare.dimensions[0].Set("Time", 4);
    // Property 0 and position 0 pass the range checks, so the refusal comes from the value block,
    // which has no room for 4 values.
    EXPECT_EQ(ThrownText([&] { bare.GetDataSlice(0, 0); }),
              "Index out-of-range in DPointer::operator[]");
    EXPECT_EQ(ThrownText([&] { bare.UpdateDataRange(); }),
              "Index out-of-range in DPointer::operator[]");
}

TEST(DataStoreTest, LookupsByName) {
    DataStore store = MakeStore32();
    // A partial name is enough for GetDimensionIndex. FindDimension with false wants the full
    // name, and with true it compares first words only, so differing options after the name are
    // ignored.
    EXPECT_EQ(store.GetDimensionIndex("Wave"), 0);
    EXPECT_EQ(store.FindDimension("Wavelength", false), -1);
    EXPECT_EQ(store.FindDimension("Wavelength -anything", true), 0);
    EXPECT_EQ(store.FindDimension("Time", false), 1);
    EXPECT_EQ(store.GetPropertyIndex("HV"), 1);
    EXPECT_EQ(store.FindProperty("HV", false), -1);
    EXPECT_EQ(store.FindProperty("HV -x", true), 1);
    EXPECT_EQ(store.FindProperty(" x", true), 0); // empty key matches the first
    // An empty first word finds a dimension without a name, none else.
    EXPECT_EQ(store.FindDimension(" x", true), -1);
    EXPECT_EQ(store.FindDimension("", true), -1);
    DataStore unnamed = store;
    unnamed.dimensions[1].SetName("");
    EXPECT_EQ(unnamed.FindDimension(" x", true), 1);
    EXPECT_EQ(unnamed.FindDimension("", true), 1);
    EXPECT_EQ(unnamed.FindDimension("", false), 1);
    EXPECT_EQ(unnamed.FindDimension("Wavelength", true), 0);
    EXPECT_EQ(store.GetPropertyName(1, true), "HV");
    EXPECT_EQ(store.GetPropertyName(1, false), "HV -autopm");
    // The name getters answer an illegal index with a fixed text, and GetDimensionPosition answers
    // with -1; none of them throws.
    EXPECT_EQ(store.GetPropertyName(-1, false), "IllegalProperty");
    EXPECT_EQ(store.GetDimensionName(0, true), "Wavelength");
    EXPECT_EQ(store.GetDimensionName(2, false), "IllegalDimension");
    EXPECT_EQ(store.GetDimensionPosition(5), -1);
    store.SetDimensionPositionByName("Time", 1);
    EXPECT_EQ(store.GetCurrentDimensionValueByName("Time"), 0.5f);
}

TEST(DataStoreTest, PlaceholderOnlyOnAStoreWithoutDimensions) {
    DataStore empty(false);
    EXPECT_TRUE(empty.MakePlaceholder());
    EXPECT_TRUE(empty.IsPlaceholder());
    EXPECT_EQ(empty.GetPropertyName(0), "None");
    EXPECT_EQ(empty.GetDimensionName(0), "None");
    EXPECT_EQ(empty.dimensions[0][1], 1.0f);
    // One property over a dimension of two positions gives two values.
    EXPECT_EQ(empty.values.GetCount(), 2);
    EXPECT_EQ(empty.history.GetCount(), 1);

    DataStore store = MakeStore32();
    // On a store that has dimensions the call returns false and must leave its properties alone.
    EXPECT_FALSE(store.MakePlaceholder());
    EXPECT_EQ(store.GetPropertyCount(), 2);
    EXPECT_FALSE(store.IsPlaceholder());
}

TEST(DataStoreTest, DataRangeAndSpectraKinetic) {
    DataStore store = MakeStore32();
    store.values[4] = -3.0f;
    store.UpdateDataRange();
    // The range spans both properties: the minimum sits at index 4 in property 0 and the maximum
    // at index 11 in property 1.
    EXPECT_EQ(store.dataMin, -3.0);
    EXPECT_EQ(store.dataMax, 11.0);

    EXPECT_TRUE(store.IsSpectraKinetic());
    DataStore single(false);
    single.AddProperty("CircularDichroism");
    // The float argument is a wavelength value, not a count like the integers passed elsewhere.
    // Writing 222 instead would ask for 222 positions and change what is tested.
    single.AddDimension(Dimension("Wavelength", 222.0f));
    single.AddDimension(Dimension("Time", 5));
    EXPECT_FALSE(single.IsSpectraKinetic());
    DataStore scan(false);
    scan.AddProperty("CircularDichroism");
    scan.AddDimension(Dimension("Wavelength", 5));
    EXPECT_FALSE(scan.IsSpectraKinetic());
}

TEST(DataStoreTest, CopiesAreDeep) {
    DataStore store = MakeStore32();
    store.selection.reserved = 7;
    store.modifiedBy = "someone";
    store.AddRemark("r");
    DataStore copy(store);
    copy.values[0] = 100.0f;
    copy.dimensions[0][0] = 1.0f;
    copy.remarks[0] = "changed";
    EXPECT_EQ(store.values[0], 0.0f);
    EXPECT_EQ(store.dimensions[0][0], 200.0f);
    EXPECT_EQ(store.remarks[0], "r");
    // Not everything is carried over: the copy starts with reserved at 0 and an empty modifiedBy,
    // while the history is taken along unchanged.
    EXPECT_EQ(copy.selection.reserved, 0);
    EXPECT_EQ(copy.selection.count, 2);
    EXPECT_EQ(copy.modifiedBy, "");
    EXPECT_EQ(copy.history, store.history);
    DataStore assigned;
    assigned = store;
    // At positions (1, 1) the flat indices are 1 + 3 = 4 and 6 + 4 = 10, so both properties are
    // compared after the assignment.
    EXPECT_EQ(assigned.GetPoint(Indices({1, 1})).ToVector(),
              store.GetPoint(Indices({1, 1})).ToVector());
}

TEST(DataStoreTest, ValueTextNestsByDimension) {
    DataStore store = MakeStore32();
    std::ostringstream out;
    const float* cursor = store.values.GetData();
    // The level names the outermost dimension to write. Level 1 starts a new line for each time
    // and lists the 3 wavelengths on it. The cursor is advanced past the 2 * 3 = 6 values written,
    // so a further call would go on with property 1.
    store.WriteValueBlock(out, 1, cursor);
    EXPECT_EQ(out.str(), "\r\n0,1,2\r\n3,4,5");
    EXPECT_EQ(cursor, store.values.GetData() + 6);

    DataStore target = MakeStore32();
    target.values.Zero();
    std::istringstream in("\n0,1,2\n3,4,5\n");
    float* readCursor = target.values.GetData();
    target.ReadValueBlock(in, 1, readCursor);
    EXPECT_EQ(readCursor, target.values.GetData() + 6);
    EXPECT_EQ(target.values[4], 4.0f);

    // After 1 and 2 the reader expects a comma but meets 3. It marks the stream as failed and
    // leaves the cursor after the two values already stored, so callers have to check the stream.
    std::istringstream missingComma("1,2 3\n");
    readCursor = target.values.GetData();
    target.ReadValueBlock(missingComma, 0, readCursor);
    EXPECT_FALSE(missingComma.good());
    EXPECT_EQ(readCursor, target.values.GetData() + 2);

    EXPECT_EQ(ThrownText([&] { store.WriteValueBlock(out, -1, cursor); }),
              "The file is corrupt.\n");
    // A cursor running past the block is refused.
    const float* late = store.values.GetData() + 10;
    // Six values from index 10 would reach index 15, while the last valid one is 11.
    EXPECT_EQ(ThrownText([&] { store.WriteValueBlock(out, 1, late); }),
              "Index out-of-range in DPointer::operator[]");
}

TEST(DataStoreTest, AttributesReportAndDescriptionLines) {
    DataStore store = MakeStore32();
    store.formatName = "QelBinaryX";
    store.attributes.SetTimeStamp("Thu Jan 02 10:00:00 2014\n");
    store.attributes.SetFileID("{ID}");
    std::ostringstream out;
    store.WriteAttributes(out);
    // The time stamp keeps its own trailing newline, which is why \n stands before the \r\n that
    // ends the line.
    EXPECT_EQ(out.str(), "Attributes :\r\n- Time Stamp :Thu Jan 02 10:00:00 2014\n\r\n"
                         "- File ID : {ID}\r\n- Is CFR Compliant : true\r\n"
                         "- Original data has not been modified.\r\n");

    DataStore parent = MakeStore32();
    parent.attributes.SetFileID("{P}");
    store.SetParentAttributes(parent, "parent.dsx", true, true);
    std::ostringstream modified;
    store.WriteAttributes(modified);
    EXPECT_NE(modified.str().find("- Data has been modified:\r\n- Parent File Name : parent.dsx"
                                  "\r\n- Parent File ID   : {P}\r\n\r\n"),
              std::string::npos);

    const QLIB::Array<std::string> lines = store.GetDescriptionLines();
    // ASSERT ends the test here if the count is wrong, so the subscripts below cannot run past the
    // array.
    ASSERT_EQ(lines.GetCount(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "AutoPM: enabled");
    // The fixture's Time dimension has 2 values. Only the first 13 characters are compared,
    // leaving the rest of the line open.
    EXPECT_EQ(lines[3].substr(0, 13), "2 time points");
}

TEST(DataStoreTest, ValueTextUsesTheStreamsNumberFormat) {
    // The samples reach the corners of number formatting: negative zero, the switch to exponent
    // form (100000 against 1e+06 at precision 6), a subnormal, both infinities and NaN. 123456789
    // is stored as the float 123456792, which precision 12 makes visible.
    const std::vector<float> samples = {0.1234567f,
                                        -0.0f,
                                        1e-5f,
                                        123456789.0f,
                                        1e20f,
                                        100000.0f,
                                        1e6f,
                                        -2.5e-38f,
                                        3.0f,
                                        1e-40f,
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN()};
    DataStore store(false);
    store.AddProperty("Absorbance");
    store.AddDimension(Dimension("Wavelength", static_cast<int>(samples.size())));
    for (size_t i = 0; i < samples.size(); ++i) {
        store.values[static_cast<int>(i)] = samples[i];
    }
    for (int precision : {6, 3, 12}) {
        // The standard stream supplies the expected text, so the writer must agree with it
        // character for character at all three precisions.
        std::ostringstream expected;
        expected.precision(precision);
        for (size_t i = 0; i < samples.size(); ++i) {
            expected << (i > 0 ? "," : "") << static_cast<double>(samples[i]);
        }
        std::ostringstream out;
        out.precision(precision);
        // WriteValueBlock moves the cursor, so each pass needs a fresh one at the start of the
        // block.
        const float* cursor = store.values.GetData();
        store.WriteValueBlock(out, 0, cursor);
        EXPECT_EQ(out.str(), expected.str()) << precision;
    }
    // A stream in another format writes through its own formatting.
    std::ostringstream fixed;
    fixed << std::fixed;
    const float* cursor = store.values.GetData();
    store.WriteValueBlock(fixed, 0, cursor);
    // Fixed format gives six decimals: 8 characters, a comma and 9 more make 18. The sign of
    // negative zero must survive here too.
    EXPECT_EQ(fixed.str().substr(0, 18), "0.123457,-0.000000");
}

TEST(DataStoreTest, AddHistoryEntryAppendsToTheStoresOwnHistory) {
    DataStore store(true);
    // The count is taken first so that the test does not depend on how many entries the
    // constructor records. It is also the index of the entry about to be added.
    const int before = store.history.GetCount();
    HistoryEntry entry;
    entry.SetAction("Smoothing");
    store.AddHistoryEntry(entry);
    ASSERT_EQ(store.history.GetCount(), before + 1);
    EXPECT_EQ(store.history[before].GetAction(), "Smoothing");
    // A copy keeps it.
    const DataStore copy(store);
    EXPECT_EQ(copy.history.GetCount(), before + 1);
}
