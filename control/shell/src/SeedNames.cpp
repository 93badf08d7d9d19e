/*
 * Supplies the labels for each seed kind and carries seed names and indexes between a
 * SeedNamesRecord and an editable SeedRows. Both sides are indexed by kind, from 0 up to
 * kSeedKindCount.
 */
#include "shell/SeedNames.h"

namespace {

// Position is the kind number, so both tables must keep the same order. Their texts differ: kind 4
// is "PDA (Baseline)" here and "PDA (Background)" on the page.
constexpr const char* kDialogLabels[kSeedKindCount] = {
    "Spectrum", "Kinetics", "Spectra-Kinetics", "PDA", "PDA (Baseline)", "Background", "CCD"};
constexpr const char* kPageLabels[kSeedKindCount] = {
    "Spectrum", "Kinetics", "Spectra-Kinetics", "Pda", "PDA (Background)", "Background", "CCD"};

bool ValidKind(int kind) {
    return kind >= 0 && kind < kSeedKindCount;
}

} // namespace

const char kInvalidSeedWarning[] =
    "Warning!\n\nOne or more of the seednames has an invalid character.\n\nThe folowing "
    "characters are NOT allowed in seednames:\n*/?;:.,\"|=<>\n";
const char kInvalidSeedApplyWarning[] =
    "Warning!\n\nOne or more of the seednames has an invalid character.\n";

const char* SeedDialogLabel(int kind) {
    return ValidKind(kind) ? kDialogLabels[kind] : "";
}

const char* SeedPageLabel(int kind) {
    return ValidKind(kind) ? kPageLabels[kind] : "";
}

SeedRows SeedRows::From(const SeedNamesRecord& record) {
    SeedRows rows;
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        rows.seed[kind] = std::string(record.Seed(kind));
        rows.index[kind] = record.Index(kind);
    }
    return rows;
}

// Stores names unchecked; TakeValidSeeds is the path that filters them.
void SeedRows::Into(SeedNamesRecord& record) const {
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        record.SetSeed(kind, seed[kind]);
        record.seedIndex[kind] = index[kind];
    }
}

SeedRows SeedRows::Defaults() {
    SeedRows rows;
    for (int kind = 0; kind < kSeedKindCount; ++kind)
        rows.seed[kind] = DefaultSeedName(kind);
    return rows;
}

bool SeedRows::AllValid() const {
    for (const std::string& s : seed)
        if (!IsValidSeedName(s))
            return false;
    return true;
}

// Judges each kind on its own, and returns true if at least one name was refused. With "run"
// accepted for kind 0 and "a*b" refused for kind 1, the record takes "run" and keeps its old name
// for kind 1.
bool TakeValidSeeds(const SeedRows& edited, SeedNamesRecord& record) {
    bool refused = false;
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        // The index is taken even when the name beside it is refused.
        record.seedIndex[kind] = edited.index[kind];
        if (IsValidSeedName(edited.seed[kind])) {
            record.SetSeed(kind, edited.seed[kind]);
            continue;
        }
        refused = true;
        // The old name stays unless it is invalid itself; then the default replaces it.
        if (!IsValidSeedName(record.Seed(kind)))
            record.SetSeed(kind, DefaultSeedName(kind));
    }
    return refused;
}
