/*
 * Carries preferences between the flat PreferenceRecord and the grouped values of a preference
 * sheet. From fills the sheet values out of a record, Into lays them over a base record, and
 * TakeChangedPreferences moves the fields that differ between an opened and an edited record onto
 * a current one. A new sheet preference therefore needs a line in all three, or its edit is lost
 * on the way. The ordAutoPM field is not copied from the sheet and comes out as 1 from both Into
 * and TakeChangedPreferences.
 */
#include "shell/PreferenceSheetValues.h"

namespace {

// Brings every nonzero value to 1, so that a 2 from the sheet and a 1 in the opened record do not
// count as a change in TakeIfChanged.
uint8_t Flag(int value) {
    return value != 0 ? 1 : 0;
}

} // namespace

PreferenceSheetValues PreferenceSheetValues::From(const PreferenceRecord& r) {
    PreferenceSheetValues v;
    v.app = {r.autoScale, r.suppressBlank};
    v.cd.mode = r.cdMode;
    v.cd.auxHT = r.cdAuxHT;
    v.cd.auxFlu = r.cdAuxFlu;
    v.cd.auxCount = r.cdAuxCount;
    v.cd.autoPM = r.cdAutoPM;
    v.cd.autoAbsorbance = r.cdAutoAbsorbance;
    v.abs.mode = r.absMode;
    v.abs.auxHT = r.absAuxHT;
    v.abs.auxCount = r.absAuxCount;
    v.abs.autoPM = r.absAutoPM;
    v.flu.auxHV = r.fluAuxHV;
    v.daq.preAcquisitionDelay = r.preAcquisitionDelay;
    v.daq.preScanAcquisitionDelay = r.preScanAcquisitionDelay;
    v.daq.postEndAcquisitionDelay = r.postEndAcquisitionDelay;
    v.daq.samplePeriod = r.samplePeriod;
    v.daq.oversampled = r.oversampled;
    v.daq.pmuProtection = r.pmuProtection;
    v.daq.zeroHTAtStart = r.zeroHTAtStart;
    v.daq.zeroHTOnFlyBack = r.zeroHTOnFlyBack;
    v.daq.calibrateZeroOffsetsAtStartup = r.calibrateZeroOffsetsAtStartup;
    v.seeds = SeedRows::From(r.seeds);
    v.misc.startInEmulator = r.startInEmulator;
    v.misc.startupMode = r.startupMode;
    v.misc.defaultShu = r.defaultShu;
    v.gratingType = r.gratingType;
    return v;
}

// Starts from a copy of base, so a field not assigned here keeps base's value. Modes, delays and
// other numbers pass as they are; the switches go through Flag.
PreferenceRecord PreferenceSheetValues::Into(const PreferenceRecord& base,
                                             bool* seedRefused) const {
    PreferenceRecord r = base;
    r.autoScale = Flag(app.autoScale);
    r.suppressBlank = Flag(app.suppressBlank);
    r.cdMode = cd.mode;
    r.cdAuxHT = Flag(cd.auxHT);
    r.cdAuxFlu = Flag(cd.auxFlu);
    r.cdAuxCount = Flag(cd.auxCount);
    r.cdAutoPM = Flag(cd.autoPM);
    r.cdAutoAbsorbance = Flag(cd.autoAbsorbance);
    r.absMode = abs.mode;
    r.absAuxHT = Flag(abs.auxHT);
    r.absAuxCount = Flag(abs.auxCount);
    r.absAutoPM = Flag(abs.autoPM);
    r.fluAuxHV = Flag(flu.auxHV);
    r.ordAutoPM = 1;
    r.preAcquisitionDelay = daq.preAcquisitionDelay;
    r.preScanAcquisitionDelay = daq.preScanAcquisitionDelay;
    r.postEndAcquisitionDelay = daq.postEndAcquisitionDelay;
    r.samplePeriod = daq.samplePeriod;
    r.oversampled = Flag(daq.oversampled);
    r.pmuProtection = Flag(daq.pmuProtection);
    r.zeroHTAtStart = Flag(daq.zeroHTAtStart);
    r.zeroHTOnFlyBack = Flag(daq.zeroHTOnFlyBack);
    r.calibrateZeroOffsetsAtStartup = Flag(daq.calibrateZeroOffsetsAtStartup);
    const bool refused = TakeValidSeeds(seeds, r.seeds);
    // Null is allowed, for a caller that does not ask whether a seed was refused.
    if (seedRefused)
        *seedRefused = refused;
    r.startInEmulator = Flag(misc.startInEmulator);
    r.startupMode = misc.startupMode;
    r.defaultShu = misc.defaultShu;
    r.gratingType = gratingType;
    return r;
}

namespace {

template <typename T>
void TakeIfChanged(T PreferenceRecord::*field, const PreferenceRecord& opened,
                   const PreferenceRecord& edited, PreferenceRecord& out) {
    if (edited.*field != opened.*field)
        out.*field = edited.*field;
}

} // namespace

// A three-way merge: a field follows edited only where that differs from opened, and otherwise
// keeps current. With samplePeriod opened and edited at 250 but current at 500, the 500 stays;
// edited to 100, the result is 100, whatever current holds.
PreferenceRecord TakeChangedPreferences(const PreferenceRecord& opened,
                                        const PreferenceRecord& edited,
                                        const PreferenceRecord& current) {
    PreferenceRecord r = current;
    // The fields differ in type, so the lambda takes any member pointer and T is deduced anew for
    // each.
    const auto take = [&](auto field) { TakeIfChanged(field, opened, edited, r); };
    take(&PreferenceRecord::autoScale);
    take(&PreferenceRecord::suppressBlank);
    take(&PreferenceRecord::cdMode);
    take(&PreferenceRecord::cdAutoPM);
    take(&PreferenceRecord::cdAutoAbsorbance);
    take(&PreferenceRecord::cdAuxFlu);
    take(&PreferenceRecord::cdAuxHT);
    take(&PreferenceRecord::cdAuxCount);
    take(&PreferenceRecord::absMode);
    take(&PreferenceRecord::absAutoPM);
    take(&PreferenceRecord::absAuxHT);
    take(&PreferenceRecord::absAuxCount);
    take(&PreferenceRecord::fluAuxHV);
    take(&PreferenceRecord::preAcquisitionDelay);
    take(&PreferenceRecord::preScanAcquisitionDelay);
    take(&PreferenceRecord::postEndAcquisitionDelay);
    take(&PreferenceRecord::samplePeriod);
    take(&PreferenceRecord::oversampled);
    take(&PreferenceRecord::pmuProtection);
    take(&PreferenceRecord::zeroHTAtStart);
    take(&PreferenceRecord::zeroHTOnFlyBack);
    take(&PreferenceRecord::calibrateZeroOffsetsAtStartup);
    take(&PreferenceRecord::startInEmulator);
    take(&PreferenceRecord::startupMode);
    take(&PreferenceRecord::defaultShu);
    take(&PreferenceRecord::gratingType);
    for (int kind = 0; kind < kSeedKindCount; ++kind) {
        // Number and name are merged apart. If the index was 4 in both opened and edited but is 6
        // in current, it stays 6 even when the name was edited, so numbering does not fall back.
        if (edited.seeds.Index(kind) != opened.seeds.Index(kind))
            r.seeds.seedIndex[kind] = edited.seeds.Index(kind);
        if (edited.seeds.Seed(kind) != opened.seeds.Seed(kind))
            r.seeds.SetSeed(kind, edited.seeds.Seed(kind));
    }
    r.ordAutoPM = 1;
    return r;
}
