#pragma once
// The rows of the file-name seed editors (the seed names dialog and the
// "File Names" page of the preferences sheet): one row per kind of
// measurement with its seed and its next run index, listed on screen in the
// order spectrum, kinetics, spectra-kinetics, background, photodiode array,
// photodiode-array background, CCD.
//
// A seed becomes the start of a data file's name (seed + five-digit index +
// ".dsx") in the data folder, so a seed holding a forbidden character - "/"
// and ".." among them, which would lead out of that folder - is never taken
// into a preference record: the row keeps the seed it had (TakeValidSeeds).

#include "shell/PreferenceRecord.h"

#include <array>
#include <string>

// The kinds in screen order.
inline constexpr std::array<int, kSeedKindCount> kSeedScreenOrder = {
    SeedSpectrum, SeedKinetics, SeedSpeckin, SeedBaseline, SeedPda, SeedPdabase, SeedCcd};

// Row labels of the dialog ("PDA", "PDA (Baseline)") and of the page
// ("Pda", "PDA (Background)"); empty for a kind out of range.
const char* SeedDialogLabel(int kind);
const char* SeedPageLabel(int kind);

// Longest seed the editors take, in characters.
inline constexpr int kSeedNameMaxChars = 31;
// Index ranges of the editors: 0..9999, the page's kinetics index 0..99999.
inline constexpr int kSeedIndexMaximum = 9999;
inline constexpr int kSeedPageKineticsIndexMaximum = 99999;
inline constexpr int kSeedIndexSliderTicks = 10;

// The warning of the dialog and the page when a seed is not valid, and the
// shorter one of the sheet's Apply.
extern const char kInvalidSeedWarning[];
extern const char kInvalidSeedApplyWarning[];

// The edited seeds and indices of the seven rows, indexed by kind.
struct SeedRows {
    std::array<std::string, kSeedKindCount> seed;
    std::array<int, kSeedKindCount> index{};

    // The rows of a record, and the record with these rows in it.
    static SeedRows From(const SeedNamesRecord& record);
    void Into(SeedNamesRecord& record) const;
    // The default seeds with every index 0.
    static SeedRows Defaults();
    bool AllValid() const;
};

// Takes the edited rows into the record, except a seed that is not valid:
// that row keeps the record's seed when it is valid, else the kind's default
// seed (indices are always taken). Answers whether a seed was refused.
bool TakeValidSeeds(const SeedRows& edited, SeedNamesRecord& record);
