/*
 * Holds the settings, calibration factors and reference stores that are shared across the whole
 * program, and puts them back to their start values on request. The single values are atomics, so
 * threads can read and write one without a data race, but several of them do not change together.
 * The stores and the live point table are built at the first call that needs them and are handed
 * out by reference, so callers work on the shared object itself.
 */
#include "acquisition/ProcessValues.h"

#include "acquisition/LivePointTable.h"
#include "datamodel/DataStore.h"

namespace {

// Start values.
constexpr int kPreAcquisitionDelay = 1;
constexpr int kPreScanAcquisitionDelay = 10;
constexpr int kPostEndAcquisitionDelay = 10;
constexpr int kControllerSilenceLimit = 60000;
constexpr double kFPCal = 1.16;
constexpr double kFPGchan = 1.72;
constexpr double kFPJ0 = 0.0;
constexpr double kFPJ2 = 0.4318;

} // namespace

// The named constants feed both these definitions and ResetProcessValues. Start values written as
// plain numbers, such as 327.9, stand in both places and have to be changed together.
std::atomic<int> PreAcquisitionDelay{kPreAcquisitionDelay};
std::atomic<int> PreScanAcquisitionDelay{kPreScanAcquisitionDelay};
std::atomic<int> PostEndAcquisitionDelay{kPostEndAcquisitionDelay};
std::atomic<int> ControllerSilenceLimit{kControllerSilenceLimit};
std::atomic<bool> ZeroHTAtStart{true};
std::atomic<bool> ZeroHTOnFlyBack{true};
std::atomic<bool> PMUProtection{true};

// Kept apart from the store it speaks of, so whoever replaces that store has to set this as well;
// the reset sets it to false.
std::atomic<bool> PDAReferenceStoreValid{false};

std::atomic<double> CDCalibrationFactor{1.0};
std::atomic<double> CDCalibrationTarget{327.9};
std::atomic<double> AutoAbsFactor{0.0};
std::atomic<double> LDAutoAbsFactor{0.0};
std::atomic<double> ORDAutoAbsFactor{0.0};
std::atomic<double> FDCDCalibrationFactor{1.0};

// Both sets begin with the same four numbers but are separate objects, so changing one leaves the
// other alone.
FPCalibrationSet FP4Calibration{kFPCal, kFPGchan, kFPJ0, kFPJ2};
FPCalibrationSet FPCalibration{kFPCal, kFPGchan, kFPJ0, kFPJ2};

std::atomic<double> FPTCorrectionFactor{1.0};
std::atomic<double> FPTCalibrationTolerance{0.01};
std::atomic<double> FPTBackground1{0.0};
std::atomic<double> FPTBackground3{0.0};
std::atomic<double> FPTCalBackground1{0.0};
std::atomic<double> FPTCalBackground3{0.0};

std::atomic<double> LDCalibrationFactor{1.235};
std::atomic<double> LDChannelGain{1.0};
std::atomic<double> LDBesselJ2{0.4318};
std::atomic<double> LDBesselJ0{0.0};

std::atomic<double> ORDCalibrationFactor{1.0};
std::atomic<double> ORDChannelGain{1.0};
std::atomic<double> ORDJ2Factor{0.4318};
std::atomic<double> ORDJ0Factor{0.0};
std::atomic<double> ORDCalibrationTarget{663.0};

std::atomic<bool> LiveKineticSetting{true};

std::atomic<double> DetectorLowHVLimit{230.0};
std::atomic<int> LastLivePoint{-1};

namespace {

// The reference stores, built on first use and kept until the program ends.
enum StoreId {
    kCDBaseline,
    kAbsReference,
    kLDBaseline,
    kFDCDBaseline,
    kFDCD4Baseline,
    kCDLowGainBaseline,
    kFP4HV,
    kFP4Background,
    kFPHV,
    kFPBackground,
    kORDBaseline,
    kPDAReference,
    kPDASecondReference,
    // Sizes the array and bounds the loop in ResetProcessValues, so it must stay last; a new store
    // goes in before it and is then reset without further change.
    kStoreCount
};

DataStore& Store(StoreId id) {
    // A static inside the function is built at the first call, and the language lets only one
    // thread build it. This also makes it usable from other files' static initialisers, whose
    // order is not fixed.
    static DataStore stores[kStoreCount];
    return stores[id];
}

} // namespace

DataStore& CDBaselineStore() { return Store(kCDBaseline); }
DataStore& AbsReferenceStore() { return Store(kAbsReference); }
DataStore& LDBaselineStore() { return Store(kLDBaseline); }
DataStore& FDCDBaselineStore() { return Store(kFDCDBaseline); }
DataStore& FDCD4BaselineStore() { return Store(kFDCD4Baseline); }
DataStore& CDLowGainBaselineStore() { return Store(kCDLowGainBaseline); }
DataStore& FP4HVStore() { return Store(kFP4HV); }
DataStore& FP4BackgroundStore() { return Store(kFP4Background); }
DataStore& FPHVStore() { return Store(kFPHV); }
DataStore& FPBackgroundStore() { return Store(kFPBackground); }
DataStore& ORDBaselineStore() { return Store(kORDBaseline); }
DataStore& PDAReferenceStore() { return Store(kPDAReference); }
DataStore& PDASecondReferenceStore() { return Store(kPDASecondReference); }

// Built on first use, for the same reason as the stores.
LivePointTable& LivePointList() {
    static LivePointTable table;
    return table;
}

int LivePointCount() { return LivePointList().Points(); }

// The values are written one after another without a common lock, so a thread reading meanwhile
// can see old and new ones mixed. A new global needs its line here too, or it keeps its value over
// a reset.
void ResetProcessValues() {
    PreAcquisitionDelay = kPreAcquisitionDelay;
    PreScanAcquisitionDelay = kPreScanAcquisitionDelay;
    PostEndAcquisitionDelay = kPostEndAcquisitionDelay;
    ControllerSilenceLimit = kControllerSilenceLimit;
    ZeroHTAtStart = true;
    ZeroHTOnFlyBack = true;
    PMUProtection = true;

    for (int id = 0; id < kStoreCount; ++id) {
        // Assigns into the existing object, so references handed out earlier stay valid and then
        // show the fresh store.
        Store(static_cast<StoreId>(id)) = DataStore();
    }
    PDAReferenceStoreValid = false;
    LivePointList().Reset(0, 0);

    CDCalibrationFactor = 1.0;
    CDCalibrationTarget = 327.9;
    AutoAbsFactor = 0.0;
    LDAutoAbsFactor = 0.0;
    ORDAutoAbsFactor = 0.0;
    FDCDCalibrationFactor = 1.0;
    FP4Calibration.Set(kFPCal, kFPGchan, kFPJ0, kFPJ2);
    FPCalibration.Set(kFPCal, kFPGchan, kFPJ0, kFPJ2);
    FPTCorrectionFactor = 1.0;
    FPTCalibrationTolerance = 0.01;
    FPTBackground1 = 0.0;
    FPTBackground3 = 0.0;
    FPTCalBackground1 = 0.0;
    FPTCalBackground3 = 0.0;
    LDCalibrationFactor = 1.235;
    LDChannelGain = 1.0;
    LDBesselJ2 = 0.4318;
    LDBesselJ0 = 0.0;
    ORDCalibrationFactor = 1.0;
    ORDChannelGain = 1.0;
    ORDJ2Factor = 0.4318;
    ORDJ0Factor = 0.0;
    ORDCalibrationTarget = 663.0;
    LiveKineticSetting = true;
    DetectorLowHVLimit = 230.0;
    LastLivePoint = -1;
}
