/*
 * Checks small value helpers against worked results: icon pixels and colours, anchored rectangles,
 * failure texts, and file dialog filters with the names saved through them. The tests share no
 * state, so each can run alone and in any order. In the filter tests the entries from
 * ParseFileFilter are the input of NameFilterText, FilterSuffix and ChooseSavedName, so a change
 * in parsing shows in their results as well.
 */
#include "support/FileFilter.h"
#include "support/LinkErrors.h"
#include "support/PixelMath.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using support::Rgb;

// Pixels are 0xAARRGGBB. Both functions change the pixels in place, so each works on its own copy
// of px. The last pixel has alpha 0, and its colour is converted all the same.
TEST(IconCopies, GreyKeepsAlphaAndBlackAndDarkerTakesAQuarterOff) {
    std::vector<uint32_t> px{0xFF000000u, 0x80FFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0x00C86432u};
    std::vector<uint32_t> grey = px;
    support::MakeGreyscale(grey.data(), grey.size());
    EXPECT_EQ(grey[0], 0xFF000000u);
    EXPECT_EQ(grey[1], 0x80FFFFFFu);
    EXPECT_EQ(grey[2], 0xFF4C4C4Cu); // 0.299 * 255 = 76.2
    // The weighted sum is rounded, not cut: 149.7 gives 150, which is 0x96.
    EXPECT_EQ(grey[3], 0xFF969696u); // 0.587 * 255 = 149.7
    // 0.299 * 200 + 0.587 * 100 + 0.114 * 50 = 124.2
    EXPECT_EQ(grey[4], 0x007C7C7Cu);

    std::vector<uint32_t> dark = px;
    support::MakeDarker(dark.data(), dark.size());
    EXPECT_EQ(dark[0], 0xFF000000u);
    // Darkening drops the fraction instead: 255 * 3 / 4 = 191.25 gives 191, which is 0xBF.
    EXPECT_EQ(dark[1], 0x80BFBFBFu);
    EXPECT_EQ(dark[4], 0x00964B25u); // 150, 75, 37
}

TEST(ColourShift, OffsetIsCutSoNoChannelLeavesItsRange) {
    // One offset goes to all three channels, and the channel nearest the limit decides how much of
    // it is left: 230 has room for 25, so 40 becomes 25.
    EXPECT_EQ(support::ShiftColour(Rgb{230, 100, 50}, 40), (Rgb{255, 125, 75}));
    // Downwards the lowest channel decides: 50 allows -50 of the -80.
    EXPECT_EQ(support::ShiftColour(Rgb{230, 100, 50}, -80), (Rgb{180, 50, 0}));
    EXPECT_EQ(support::ShiftColour(Rgb{10, 20, 30}, 255), (Rgb{235, 245, 255}));
    // Red is already at 255, so nothing of the offset is left, although green and blue have room.
    EXPECT_EQ(support::ShiftColour(Rgb{255, 0, 0}, 10), (Rgb{255, 0, 0}));
    EXPECT_EQ(support::LimitColourShift(Rgb{12, 12, 12}, 0), 0);
}

TEST(Anchors, StretchWinsOverMove) {
    // The order is left, top, right, bottom. The last two arguments of ApplyAnchor are the
    // horizontal and the vertical change.
    const support::PixelRect r{10, 20, 50, 40};
    using support::ApplyAnchor;
    EXPECT_EQ(ApplyAnchor(r, 0, 7, 9).left, 10);
    const auto moved = ApplyAnchor(r, support::ANCHOR_MOVE_RIGHT | support::ANCHOR_MOVE_BOTTOM, 7, 9);
    EXPECT_EQ(moved.left, 17);
    EXPECT_EQ(moved.right, 57);
    EXPECT_EQ(moved.top, 29);
    EXPECT_EQ(moved.bottom, 49);
    // Stretching holds the left edge at 10 and shifts the right one, 50 + 7 = 57. Without a
    // vertical flag the top stays at 20.
    const auto five = ApplyAnchor(r, 5, 7, 9); // move right and stretch right
    EXPECT_EQ(five.left, 10);
    EXPECT_EQ(five.right, 57);
    EXPECT_EQ(five.top, 20);
    const auto tall = ApplyAnchor(r, support::ANCHOR_STRETCH_BOTTOM | support::ANCHOR_MOVE_BOTTOM, 7, -5);
    EXPECT_EQ(tall.top, 20);
    EXPECT_EQ(tall.bottom, 35);
}

TEST(LinkErrors, TextsByCode) {
    EXPECT_EQ(support::HyperlinkFailureMessage(31),
              "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
    // The space at the end is part of the expected text.
    EXPECT_EQ(support::OpenErrorText(26), "A sharing violation occurred. ");
    EXPECT_EQ(support::OpenErrorText(1234), "Unknown Error (1234) occurred.");
}

TEST(FileFilter, SplitsPairsAndRebuildsNameFilters) {
    // Descriptions and pattern lists alternate between single bars. The spaces around some *.dsb
    // patterns must not end up in the parsed entries.
    const auto entries = support::ParseFileFilter(
        "DataStore Files (*.dsx, *.dsa, *.dsb)|*.dsx;*.dsa; *.dsb|QelBinary DataStore Files (*.dsb)|*.dsb "
        "|Text Files|*.txt|All Files (*.*)|*.*||");
    // An assertion, because the lines below index as far as entries[3].
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].patterns, (std::vector<std::string>{"*.dsx", "*.dsa", "*.dsb"}));
    EXPECT_EQ(entries[1].patterns, (std::vector<std::string>{"*.dsb"}));
    // The bracketed list in the description gives way to the parsed patterns, joined by spaces. A
    // description without brackets, like that of entries[2], gets the list added.
    EXPECT_EQ(support::NameFilterText(entries[0]), "DataStore Files (*.dsx *.dsa *.dsb)");
    EXPECT_EQ(support::NameFilterText(entries[2]), "Text Files (*.txt)");
    EXPECT_EQ(support::NameFilterText(entries[3]), "All Files (*.*)");
    EXPECT_TRUE(support::ParseFileFilter("").empty());
    EXPECT_EQ(support::ParseFileFilter("Dangling|").size(), 0u);
    // The suffix a type gives a saved name: its first "*.ext" pattern.
    EXPECT_EQ(support::FilterSuffix(entries[0]), "dsx");
    EXPECT_EQ(support::FilterSuffix(entries[2]), "txt");
    // An extension with a wildcard gives no suffix: *.* here, *.c?v below.
    EXPECT_EQ(support::FilterSuffix(entries[3]), "");
    EXPECT_EQ(support::FilterSuffix(support::ParseFileFilter("QelBinaryX (*.dsx)|*.dsx;||")[0]), "dsx");
    EXPECT_EQ(support::FilterSuffix(support::ParseFileFilter("Any|*;*.c?v||")[0]), "");
}

// A saved file's suffix names what it holds: a name typed without an
// extension, or with one no type of the dialog has, ends with the chosen
// type's suffix; one with another type's extension is saved as that type.
TEST(FileFilter, ASavedNameEndsWithTheSuffixOfTheTypeItHolds) {
    using support::SavedNameChange;
    // The cases refer to these types by position: 2 and 5 share txt, 3 and 4 share csv, and 6
    // takes any name.
    const auto types = support::ParseFileFilter(
        "QelBinaryX (*.dsx)|*.dsx;|JCAMP-DX 5.0 (*.jdx)|*.jdx;|CDNN (*.txt)|*.txt;|SimpleCSV (*.csv)|*.csv;|"
        "QelDataCSV (*.csv)|*.csv;|QelDataTSV (*.txt)|*.txt;|All Files (*.*)|*.*||");
    ASSERT_EQ(types.size(), 7u);
    const auto none = support::ParseFileFilter("Datastore Directory Tree Structure||");
    // A dot in a folder name or at the start of the file name begins no extension, so /d.v2/x and
    // /d/.x just get a suffix. When types share the name's extension, the chosen one wins if it is
    // among them, otherwise the first does: /d/x.csv stays type 4 when 4 is chosen, but becomes 3
    // when 1 is.
    struct Case {
        const char* typed;
        int chosen;
        const char* path;
        int type;
        SavedNameChange change;
        const std::vector<support::FileFilterEntry>* of = nullptr;
    } const cases[] = {
        {"/d/x", 1, "/d/x.jdx", 1, SavedNameChange::SuffixAdded},
        {"/d/x.", 1, "/d/x.jdx", 1, SavedNameChange::SuffixAdded},
        {"/d/.x", 0, "/d/.x.dsx", 0, SavedNameChange::SuffixAdded},
        {"/d.v2/x", 3, "/d.v2/x.csv", 3, SavedNameChange::SuffixAdded},
        {"/d/x.jdx", 1, "/d/x.jdx", 1, SavedNameChange::None},
        {"/d/x.JDX", 1, "/d/x.JDX", 1, SavedNameChange::None},
        {"/d/x.csv", 4, "/d/x.csv", 4, SavedNameChange::None}, // the chosen of two csv types
        {"/d/x.csv", 1, "/d/x.csv", 3, SavedNameChange::TypeOfTheName},
        {"/d/x.Csv", 0, "/d/x.Csv", 3, SavedNameChange::TypeOfTheName},
        {"/d/y.csv", 0, "/d/y.csv", 3, SavedNameChange::TypeOfTheName},
        {"/d/x.txt", 1, "/d/x.txt", 2, SavedNameChange::TypeOfTheName},
        {"/d/x.dsx", 6, "/d/x.dsx", 0, SavedNameChange::None}, // All Files: the name's own type
        {"/d/x.export", 1, "/d/x.export.jdx", 1, SavedNameChange::SuffixAppended},
        {"/d/Lysozyme 0.2 mg", 0, "/d/Lysozyme 0.2 mg.dsx", 0, SavedNameChange::SuffixAppended},
        {"/d/x.export", 6, "/d/x.export.dsx", 6, SavedNameChange::SuffixAppended}, // the default suffix
        {"/d/x.csv.jdx", 1, "/d/x.csv.jdx", 1, SavedNameChange::None},
        {"/d/tree", 0, "/d/tree", -1, SavedNameChange::None, &none},
        {"/d/tree.dsx", 0, "/d/tree.dsx", -1, SavedNameChange::None, &none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " as type " + std::to_string(c.chosen));
        // A case that sets of brings its own type list; the others use types, with dsx for a
        // chosen type that has no suffix itself.
        const support::SavedName saved = support::ChooseSavedName(c.typed, c.of ? *c.of : types, c.chosen,
                                                                  c.of ? "" : "dsx");
        EXPECT_EQ(saved.path, c.path);
        EXPECT_EQ(saved.type, c.type);
        EXPECT_EQ(saved.change, c.change);
    }
}

} // namespace
