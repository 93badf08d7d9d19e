// Start values of the process-wide values and stores, and their reset.

#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The defaulted comparison is exact on both name and value, with no tolerance, so two lists match
// only with the same entries in the same order.
struct Named {
    std::string name;
    double value;
    bool operator==(const Named&) const = default;
};

// Every scalar value, as a list that compares as a whole.
std::vector<Named> Scalars() {
    // Flags and delays are widened to double so one list can hold them all; true becomes 1. A
    // scalar added here needs its entry at the same position in StartValues, since the lists are
    // compared element by element.
    return {
        {"PreAcquisitionDelay", static_cast<double>(PreAcquisitionDelay)},
        {"PreScanAcquisitionDelay", static_cast<double>(PreScanAcquisitionDelay)},
        {"PostEndAcquisitionDelay", static_cast<double>(PostEndAcquisitionDelay)},
        {"ZeroHTAtStart", static_cast<double>(ZeroHTAtStart)},
        {"ZeroHTOnFlyBack", static_cast<double>(ZeroHTOnFlyBack)},
        {"PMUProtection", static_cast<double>(PMUProtection)},
        {"PDAReferenceStoreValid", static_cast<double>(PDAReferenceStoreValid)},
        {"CDCalibrationFactor", CDCalibrationFactor},
        {"CDCalibrationTarget", CDCalibrationTarget},
        {"AutoAbsFactor", AutoAbsFactor},
        {"LDAutoAbsFactor", LDAutoAbsFactor},
        {"ORDAutoAbsFactor", ORDAutoAbsFactor},
        {"FDCDCalibrationFactor", FDCDCalibrationFactor},
        {"FP4Calibration.Cal", FP4Calibration.Cal},
        {"FP4Calibration.Gchan", FP4Calibration.Gchan},
        {"FP4Calibration.J0", FP4Calibration.J0},
        {"FP4Calibration.J2", FP4Calibration.J2},
        {"FPCalibration.Cal", FPCalibration.Cal},
        {"FPCalibration.Gchan", FPCalibration.Gchan},
        {"FPCalibration.J0", FPCalibration.J0},
        {"FPCalibration.J2", FPCalibration.J2},
        {"FPTCorrectionFactor", FPTCorrectionFactor},
        {"FPTCalibrationTolerance", FPTCalibrationTolerance},
        {"FPTBackground1", FPTBackground1},
        {"FPTBackground3", FPTBackground3},
        {"FPTCalBackground1", FPTCalBackground1},
        {"FPTCalBackground3", FPTCalBackground3},
        {"LDCalibrationFactor", LDCalibrationFactor},
        {"LDChannelGain", LDChannelGain},
        {"LDBesselJ2", LDBesselJ2},
        {"LDBesselJ0", LDBesselJ0},
        {"ORDCalibrationFactor", ORDCalibrationFactor},
        {"ORDChannelGain", ORDChannelGain},
        {"ORDJ2Factor", ORDJ2Factor},
        {"ORDJ0Factor", ORDJ0Factor},
        {"ORDCalibrationTarget", ORDCalibrationTarget},
        {"LiveKineticSetting", static_cast<double>(LiveKineticSetting)},
    };
}

// Taken while the test program loads, before any test has changed a value.
const std::vector<Named> kAtStart = Scalars();

// Points at the process-wide stores themselves, not copies, so a change made through this list is
// seen by the whole program. Both tests loop over it; a store not listed is checked by neither.
std::vector<DataStore*> Stores() {
    return {&CDBaselineStore(),   &AbsReferenceStore(),     &LDBaselineStore(),
            &FDCDBaselineStore(), &FDCD4BaselineStore(),    &CDLowGainBaselineStore(),
            &FP4HVStore(),        &FP4BackgroundStore(),    &FPHVStore(),
            &FPBackgroundStore(), &ORDBaselineStore(),      &PDAReferenceStore(),
            &PDASecondReferenceStore()};
}

} // namespace

// The scalar list is checked on the snapshot taken at load, so the order of the tests does not
// matter to it. The checks after it read the live values and stores, and so depend on earlier
// tests having put them back.
TEST(ProcessValues, StartValues) {
    // Exact comparison needs these values held in double: 327.9 kept as a float would come back as
    // about 327.899994 and fail.
    const std::vector<Named> expected = {
        {"PreAcquisitionDelay", 1},     {"PreScanAcquisitionDelay", 10},
        {"PostEndAcquisitionDelay", 10}, {"ZeroHTAtStart", 1},
        {"ZeroHTOnFlyBack", 1},         {"PMUProtection", 1},
        {"PDAReferenceStoreValid", 0},  {"CDCalibrationFactor", 1.0},
        {"CDCalibrationTarget", 327.9}, {"AutoAbsFactor", 0.0},
        {"LDAutoAbsFactor", 0.0},       {"ORDAutoAbsFactor", 0.0},
        {"FDCDCalibrationFactor", 1.0}, {"FP4Calibration.Cal", 1.16},
        {"FP4Calibration.Gchan", 1.72}, {"FP4Calibration.J0", 0.0},
        {"FP4Calibration.J2", 0.4318},  {"FPCalibration.Cal", 1.16},
        {"FPCalibration.Gchan", 1.72},  {"FPCalibration.J0", 0.0},
        {"FPCalibration.J2", 0.4318},   {"FPTCorrectionFactor", 1.0},
        {"FPTCalibrationTolerance", 0.01}, {"FPTBackground1", 0.0},
        {"FPTBackground3", 0.0},        {"FPTCalBackground1", 0.0},
        {"FPTCalBackground3", 0.0},     {"LDCalibrationFactor", 1.235},
        {"LDChannelGain", 1.0},         {"LDBesselJ2", 0.4318},
        {"LDBesselJ0", 0.0},            {"ORDCalibrationFactor", 1.0},
        {"ORDChannelGain", 1.0},        {"ORDJ2Factor", 0.4318},
        {"ORDJ0Factor", 0.0},           {"ORDCalibrationTarget", 663.0},
        {"LiveKineticSetting", 1},
    };
    // The snapshot is filled during static initialisation, so it is right only if the globals
    // already have their values by then; one set by run-time code elsewhere could still read 0.
    EXPECT_EQ(kAtStart, expected);
    // The CD factors start at 1: a factor of 0 would turn every CD value
    // into 0, and a CD calibration (which counts non-zero readings only)
    // would never end.
    EXPECT_NE(CDCalibrationFactor.load(), 0.0);
    EXPECT_NE(FDCDCalibrationFactor.load(), 0.0);

    // Dividing by log10(e), about 0.4343, gives about 32982.1. The tolerance of 1e-9 leaves room
    // for rounding in double, but not for a constant cut to float precision.
    EXPECT_NEAR(MdegPerAbsorbance, 14323.94487827058 / std::log10(std::exp(1.0)), 1e-9);
    for (DataStore* store : Stores()) {
        // An index of -1 means the store has no such dimension, which is how an unfilled store is
        // told from a recorded one.
        EXPECT_EQ(store->GetDimensionIndex("Wavelength"), -1);
    }
}

// Moves a selection of scalars off their start values, gives every listed store a layout and the
// live table a row, then resets once and compares. A scalar not changed here is only shown to keep
// its start value.
TEST(ProcessValues, ResetPutsEveryValueStoreAndTheLiveTableBack) {
    PreAcquisitionDelay = 5;
    ZeroHTAtStart = false;
    CDCalibrationFactor = CDCalibrationFactor * 1.01;
    // Only 1.0 and -0.4318 differ from the start set of 1.16, 1.72, 0.0 and 0.4318.
    FPCalibration.Set(1.0, 1.72, 0.0, -0.4318);
    ORDCalibrationTarget = 100.0;
    LiveKineticSetting = false;
    PDAReferenceStoreValid = true;
    // Each store gets both a property and a dimension, so that both counts have to fall to 0 at
    // the reset.
    for (DataStore* store : Stores()) {
        store->AddProperty("CircularDichroism");
        store->AddDimension(Dimension("Wavelength", 200.0, 210.0, 2));
    }
    LivePointList().Reset(4, 1);
    const int32_t row[] = {3};
    LivePointList().Append(row);
    // Without a row in the table beforehand, the count of 0 after the reset would prove nothing.
    ASSERT_EQ(LivePointCount(), 1);
    // Read after the setup's own Reset and Append, so that a higher number later can come only
    // from ResetProcessValues.
    const uint64_t generation = LivePointList().Generation();

    ResetProcessValues();

    // Compared with the snapshot rather than a second list of literals, so a changed start value
    // is edited in StartValues alone.
    EXPECT_EQ(Scalars(), kAtStart);
    for (DataStore* store : Stores()) {
        EXPECT_EQ(store->GetDimensionCount(), 0);
        EXPECT_EQ(store->GetPropertyCount(), 0);
    }
    EXPECT_EQ(LivePointCount(), 0);
    EXPECT_EQ(LivePointList().Capacity(), 0);
    // The generation has to move on, not start again from 0, although the table itself is back to
    // empty.
    EXPECT_GT(LivePointList().Generation(), generation);
}
