// The data store operations the control program adds: name:value lists,
// option tokens, keyed remarks, dimension removal and slices by name.

#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <initializer_list>
#include <locale>
#include <string>
#include <vector>

namespace {

// The list gets its full size first and is then filled by index, so entries keep the order they
// are written in, which the tests compare.
PropertyList List(std::initializer_list<std::string> entries) {
    PropertyList list(static_cast<uint32_t>(entries.size()));
    int i = 0;
    for (const std::string& e : entries) {
        list[i++] = e;
    }
    return list;
}

std::vector<std::string> Texts(const QLIB::Array<std::string>& array) { return array.ToVector(); }

// When nothing is thrown the marker text is returned, so a comparison with the expected message
// fails readably. An exception not derived from std::exception passes through to the test
// framework.
std::string ThrownText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(PropertyEntries, SetReplacesOnlyTheExactNameAndAppendsOtherwise) {
    PropertyList list = List({"Misc_AutoShutter:0", "CDUnits:mdeg"});
    EXPECT_TRUE(SetPropertyEntry(list, "Misc_AutoShutter", "1"));
    // The replaced entry keeps its place at index 0; it is not removed and appended again.
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"Misc_AutoShutter:1", "CDUnits:mdeg"}));

    // The compared prefix includes the ':', so a longer name is another entry.
    PropertyList longer = List({"Misc_AutoShutterDelay:5"});
    EXPECT_EQ(FindPropertyEntry(longer, "Misc_AutoShutter"), -1);
    SetPropertyEntry(longer, "Misc_AutoShutter", "1");
    EXPECT_EQ(Texts(longer),
              (std::vector<std::string>{"Misc_AutoShutterDelay:5", "Misc_AutoShutter:1"}));

    // Setting on a list without entries creates the first one. The value's own colon is stored as
    // it is: "A" and "x:y" give "A:x:y", which reads back correctly because reading splits at the
    // first colon only.
    PropertyList empty;
    SetPropertyEntry(empty, "A", "x:y");
    EXPECT_EQ(Texts(empty), (std::vector<std::string>{"A:x:y"}));
}

TEST(PropertyEntries, ReadsNameAndValueAtTheFirstColonAndLeavesOutputsOnFailure) {
    const PropertyList list = List({"Time:12:30", "NoColon", "Empty:"});
    std::string name = "unchanged";
    std::string value = "unchanged";

    EXPECT_TRUE(GetPropertyEntry(list, 0, name, value));
    EXPECT_EQ(name, "Time");
    EXPECT_EQ(value, "12:30"); // further ':' belong to the value

    // Both outputs get a marker again, so that a failing read that wrote to either of them would
    // show after the loop.
    name = value = "unchanged";
    // With three entries, -1 lies before the list and 3 just past its end, while 1 is a valid
    // index whose text has no colon. All three must fail in the same way.
    for (int i : {-1, 1, 3}) {
        EXPECT_FALSE(GetPropertyEntry(list, i, name, value)) << i;
        EXPECT_FALSE(GetPropertyEntryValue(list, i, value)) << i;
    }
    EXPECT_EQ(name, "unchanged");
    EXPECT_EQ(value, "unchanged");

    // An entry that ends at its colon counts as found. Callers tell it from a missing one by the
    // return value, not by the text.
    EXPECT_TRUE(GetPropertyEntryByName(list, "Empty", value));
    EXPECT_EQ(value, "");
    value = "unchanged";
    EXPECT_FALSE(GetPropertyEntryByName(list, "Missing", value));
    // A text without a colon is no entry even when the whole text equals the name asked for.
    EXPECT_FALSE(GetPropertyEntryByName(list, "NoColon", value));
    EXPECT_EQ(value, "unchanged");

    // These two work on a single text instead of a list entry, with the same split at the first
    // colon.
    EXPECT_TRUE(GetPropertyTextName(" a : b", name));
    EXPECT_EQ(name, " a "); // nothing trimmed
    EXPECT_FALSE(GetPropertyTextValue("plain", value));
}

TEST(DataStoreSettings, MergeSetsEveryEntryAndSkipsEntriesWithoutColon) {
    DataStore store;
    SetPropertyEntry(store.settings, "CDUnits", "mdeg");
    SetPropertyEntry(store.settings, "Misc_AutoShutter", "0");

    // True means that at least one entry was written. "CDUnits" is not in the merged list and
    // stays, "Misc_AutoShutter" changes in place, and "New" goes to the end.
    EXPECT_TRUE(store.MergePropertyEntries(List({"Misc_AutoShutter:1", "NoColon", "New:5"})));
    EXPECT_EQ(Texts(store.settings),
              (std::vector<std::string>{"CDUnits:mdeg", "Misc_AutoShutter:1", "New:5"}));

    // Nothing to write: neither an empty list nor one of entries without ':'
    // adds anything (in particular no entry with an empty name).
    EXPECT_FALSE(store.MergePropertyEntries(PropertyList()));
    EXPECT_FALSE(store.MergePropertyEntries(List({"junk"})));
    EXPECT_EQ(store.settings.GetCount(), 3u);
}

TEST(DataStoreOptions, TokensAreSubstringsOfTheDimensionElseThePropertyText) {
    DataStore store;
    // "Time" is set up both as a property with "-x" and as a dimension with "-y", so that the
    // answers reveal which of the two was examined.
    store.AddProperty("CircularDichroism -mdeg -autopm");
    store.AddProperty("Time -x");
    store.AddDimension(Dimension("Wavelength -pda1024", 190.0, 200.0, 3));
    store.AddDimension(Dimension("Time -y", 0.0, 1.0, 2));

    // The answer has three states: 1 when the token is found, 0 when the name is known but lacks
    // the token, and -1 when no name matches. Since -1 converts to true, a caller must compare
    // with 1 and not test the result as a bool.
    struct Case {
        const char* name;
        const char* token;
        int answer;
    };
    const Case cases[] = {
        {"CircularDichroism", "-autopm", 1},
        {"CircularDichroism", "-deltaa", 0},
        {"CircularDichroism", "-auto", 1}, // "-autopm" contains "-auto"
        {"Fluorescence", "-mdeg", -1},     // neither a dimension nor a property
        {"Wavelength", "-pda", 1},         // "-pda" is found in "-pda1024"
        {"Time", "-y", 1},                 // the dimension is examined first ...
        {"Time", "-x", 0},                 // ... so the property's token is not seen
        {"Circ", "-mdeg", 1},              // names match as prefixes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.HasOptionToken(c.name, c.token), c.answer) << c.name << " " << c.token;
    }
}

TEST(DataStoreRemarks, ReadingSkipsTheHashAndTakesTheTextAfterNamePlusTwo) {
    DataStore store;
    EXPECT_EQ(store.GetRemarkValue("K"), "");

    store.SetRemarkValue("K", "5");
    EXPECT_EQ(Texts(store.remarks), (std::vector<std::string>{"#K: 5"}));
    // The value starts at name length plus two in the stored text, '#' included. For "K" that is
    // position 3: "#K: 5" gives " 5" with its space, while the plain "K: 5" below gives "5".
    EXPECT_EQ(store.GetRemarkValue("K"), " 5");

    // A key written this way never equals the plain name: a second value
    // appends, and the latest is read.
    store.SetRemarkValue("K", "7");
    EXPECT_EQ(store.remarks.GetCount(), 2u);
    EXPECT_EQ(store.GetRemarkValue("K"), " 7");

    DataStore plain;
    plain.AddRemark("K: 5");
    plain.AddRemark("Other: 1");
    // Guards against matching names by prefix. As the latest match is read, taking "KK" for "K"
    // would give " 9" instead of "5".
    plain.AddRemark("KK: 9");
    // Five characters long, while the value for this name would start at position 5 + 2 = 7,
    // beyond the end; the read must not run past the text.
    plain.AddRemark("Short");
    EXPECT_EQ(plain.GetRemarkValue("K"), "5");
    EXPECT_EQ(plain.GetRemarkValue("Short"), ""); // shorter than the value position
    EXPECT_EQ(plain.GetRemarkValue("Missing"), "");

    // A remark of that key written without '#' is replaced in place.
    plain.SetRemarkValue("K", "6");
    EXPECT_EQ(Texts(plain.remarks),
              (std::vector<std::string>{"#K: 6", "Other: 1", "KK: 9", "Short"}));
    EXPECT_EQ(plain.GetRemarkValue("K"), " 6");
}

TEST(DataStoreRemarks, FloatsAreWrittenInTheDefaultStreamFormWithAPoint) {
    // A decimal-comma global locale must not reach the remark text.
    std::locale previous;
    try {
        // Throws where this locale is not installed. The test then goes on under the locale
        // already in force and still checks the number format.
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::exception&) {
    }
    DataStore store;
    store.SetRemarkFloat("A", 512.25f);
    // The default stream form keeps six significant digits, so 1234567 is rounded and written as
    // 1.23457e+06.
    store.SetRemarkFloat("B", 1234567.0f);
    store.SetRemarkFloat("C", 0.0001f);
    store.SetRemarkFloatWithText("DeadTime", 2.5f, "ms");
    store.AddRemarkText("free text");
    // A null text adds no remark, which is why the list below ends with "free text".
    store.AddRemarkText(nullptr);
    // Put back before the checks, since the global locale is shared by the whole process and would
    // reach later tests. The remark texts are already built by now.
    std::locale::global(previous);

    EXPECT_EQ(Texts(store.remarks),
              (std::vector<std::string>{"#A: 512.25", "#B: 1.23457e+06", "#C: 0.0001",
                                        "#DeadTime: 2.5 ms", "free text"}));
}

TEST(DataStoreDimensions, RemovingKeepsOrderAndZeroesValuesUnlessTheDimensionHeldOneValue) {
    DataStore store;
    store.AddProperty("Voltage");
    store.AddDimension(Dimension("Wavelength", 200.0, 210.0, 3));
    store.AddDimension(Dimension("Repeat", 1.0f));
    store.AddDimension(Dimension("Time", 0.0, 1.0, 2));
    // One property over 3 x 1 x 2 points makes six values, numbered 1 to 6 so that none is zero
    // before the removals.
    for (uint32_t i = 0; i < 6; ++i) {
        store.values[i] = static_cast<float>(i + 1);
    }

    store.RemoveDimension(3);  // out of range: nothing
    store.RemoveDimension(-1); // likewise
    EXPECT_EQ(store.GetDimensionCount(), 3);

    // Dropping a dimension of one value leaves 3 x 2 = 6 points in the same order, so each value
    // still belongs to its point.
    store.RemoveDimension(1); // "Repeat", one value: the data stay
    EXPECT_EQ(store.GetDimensionName(0), "Wavelength");
    EXPECT_EQ(store.GetDimensionName(1), "Time");
    EXPECT_EQ(store.values[5], 6.0f);

    // Here the points fall from six to three and the old values no longer fit the layout, so they
    // are zeroed. Data still needed must be copied out before such a removal.
    store.RemoveDimension(1); // "Time", two values: storage re-initialised
    EXPECT_EQ(store.GetDimensionCount(), 1);
    EXPECT_EQ(store.GetPointCount(), 3);
    EXPECT_EQ(store.values[0], 0.0f);
    EXPECT_EQ(store.values[2], 0.0f);
}

TEST(DataStoreDimensions, CurrentSliceByNameFollowsCurrentPositionsAndProperty) {
    DataStore store;
    store.AddProperty("Voltage");
    store.AddProperty("HV");
    store.AddDimension(Dimension("Wavelength", 200.0, 210.0, 3));
    store.AddDimension(Dimension("Time", 0.0, 1.0, 2));
    // Two properties over 3 x 2 points make twelve values, each equal to its own index, so a slice
    // shows directly which places it was read from.
    for (uint32_t i = 0; i < 12; ++i) {
        store.values[i] = static_cast<float>(i);
    }
    store.SetCurrentProperty(1);
    store.SetDimensionPosition(0, 2);
    // Wavelength runs fastest, then Time, then the property: index = wavelength + 3 * time + 6 *
    // property. With wavelength 2 and property 1 the two times give 2 + 0 + 6 = 8 and 2 + 3 + 6 =
    // 11.
    const QLIB::Array<float> slice = store.GetCurrentDataSliceByName("Time");
    EXPECT_EQ(slice.ToVector(), (std::vector<float>{8.0f, 11.0f})); // HV at Wavelength 2
    EXPECT_EQ(ThrownText([&] { store.GetCurrentDataSliceByName("Cell"); }),
              "Array out of bounds!");
}

TEST(DataStoreDimensions, EvenlySpacedDimensionsAndNearestIndex) {
    // Both ends are included, so 11 values from 0 to 10 lie 10 / (11 - 1) = 1 apart.
    const Dimension eleven("Wavelength", 0.0, 10.0, 11);
    EXPECT_EQ(eleven.GetValues().ToVector(),
              (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A single value is accepted only when start and end are equal. One value for 5 to 6 throws,
    // and so does a count of zero even with equal ends.
    EXPECT_EQ(Dimension("T", 5.0, 5.0, 1).GetValues().ToVector(), std::vector<float>{5.0f});
    EXPECT_EQ(ThrownText([] { Dimension("T", 5.0, 6.0, 1); }),
              "invalid number of steps in Dimension.");
    EXPECT_EQ(ThrownText([] { Dimension("T", 5.0, 5.0, 0); }),
              "invalid number of steps in Dimension.");

    struct Case {
        std::vector<float> values;
        double x;
        int index;
    };
    // Neither "first wins" nor "last wins" describes the ties: index 0 keeps a tie, but between
    // later indices the higher one takes it. For {5, 1, 3} at 2.0 the distances are 3, 1 and 1,
    // giving index 2.
    const Case cases[] = {
        {{1, 3}, 2.0, 0},           // tie with index 0: index 0 kept
        {{5, 1, 3}, 2.0, 2},        // tie between 1 and 2: the higher wins
        {{190, 200, 210}, 204.9, 1},
    };
    for (const Case& c : cases) {
        // The cast to int picks the constructor that takes a count; a float there makes a
        // dimension holding that one value, as with "Repeat" above. Filling by index allows values
        // in no particular order.
        Dimension d("D", static_cast<int>(c.values.size()));
        for (size_t k = 0; k < c.values.size(); ++k) {
            d[static_cast<int>(k)] = c.values[k];
        }
        EXPECT_EQ(d.FindNearestIndex(c.x), c.index) << c.x;
    }
}
