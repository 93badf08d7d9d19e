// The seed rows: labels, order, and the rule that a seed with a forbidden
// character never reaches a record.

#include "shell/SeedNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SeedNamesRecord DefaultSeeds() {
    SeedNamesRecord record{};
    SeedRows::Defaults().Into(record);
    return record;
}

// Joining the labels with bars lets one comparison check both their text and their order. The
// dialog and the page word the two PDA rows differently.
TEST(SeedNames, RowsInScreenOrderWithTheirLabels) {
    std::string dialog, page;
    for (int kind : kSeedScreenOrder) {
        dialog += std::string(SeedDialogLabel(kind)) + "|";
        page += std::string(SeedPageLabel(kind)) + "|";
    }
    EXPECT_EQ(dialog, "Spectrum|Kinetics|Spectra-Kinetics|Background|PDA|PDA (Baseline)|CCD|");
    EXPECT_EQ(page, "Spectrum|Kinetics|Spectra-Kinetics|Background|Pda|PDA (Background)|CCD|");
    // A kind without a label gives empty text and not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(SeedPageLabel(7), "");
}

TEST(SeedNames, AValidEditIsTakenWhole) {
    SeedNamesRecord record = DefaultSeeds();
    SeedRows rows = SeedRows::From(record);
    rows.seed[SeedKinetics] = "Lysozyme_run";
    rows.index[SeedKinetics] = 57;
    rows.index[SeedCcd] = 9999;
    EXPECT_TRUE(rows.AllValid());
    // The result says whether a seed was refused, so false is the good outcome here.
    EXPECT_FALSE(TakeValidSeeds(rows, record));
    EXPECT_EQ(record.Seed(SeedKinetics), "Lysozyme_run");
    EXPECT_EQ(record.Index(SeedKinetics), 57);
    EXPECT_EQ(record.Index(SeedCcd), 9999);
}

TEST(SeedNames, ASeedThatWouldLeaveTheDataFolderKeepsThePreviousSeed) {
    // A dot alone is enough for refusal, as "x.y" shows, and so is a single separator, colon or
    // wildcard.
    for (const char* bad : {"../../etc/x", "a/b", "back\\slash", "x.y", "a:b", "q?", "p|q", "<>"}) {
        SeedNamesRecord record = DefaultSeeds();
        // A refused row falls back on what the record holds, so it is given a valid seed first;
        // the next test covers a bad one.
        record.SetSeed(SeedSpectrum, "Helix");
        SeedRows rows = SeedRows::From(record);
        rows.seed[SeedSpectrum] = bad;
        rows.seed[SeedKinetics] = "Fold";
        rows.index[SeedSpectrum] = 12;
        EXPECT_FALSE(rows.AllValid()) << bad;
        EXPECT_TRUE(TakeValidSeeds(rows, record)) << bad;
        // The refused row keeps its seed, takes its index; the others are taken.
        EXPECT_EQ(record.Seed(SeedSpectrum), "Helix") << bad;
        EXPECT_EQ(record.Index(SeedSpectrum), 12) << bad;
        EXPECT_EQ(record.Seed(SeedKinetics), "Fold") << bad;
    }
}

TEST(SeedNames, ARefusedSeedWhosePreviousSeedIsAlsoBadBecomesTheDefault) {
    SeedNamesRecord record = DefaultSeeds();
    record.SetSeed(SeedPda, "old/bad"); // as a hand-edited profile may hold
    SeedRows rows = SeedRows::From(record);
    // Refused for its dots. The fallback goes from the new seed to the record's, "old/bad", which
    // fails too, and ends at the default "Pda".
    rows.seed[SeedPda] = "new..";
    EXPECT_TRUE(TakeValidSeeds(rows, record));
    EXPECT_EQ(record.Seed(SeedPda), "Pda");
}

} // namespace
