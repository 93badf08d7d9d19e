#include "acquisition/FDCDClient.h"

#include "acquisition/ApdPreparation.h"
#include "acquisition/CDAcquire.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"

#include <stdexcept>

namespace {

constexpr const char* kLaapdText = "Quellmark-plus LAAPD detector not supported for FDCD.";

// Full sample size at 500 V, 1 per 1000 V more or less; 4.5 times it from
// 1000 V on.
constexpr channelclient::HVCountRule kFDCDCountRule{1000.0, true, 4.5, 1e-06, 100.0};

// The two clients differ in their detector pair, baseline store and texts.
constexpr PemChannelTraits FDCDTraits(int dcDetector, int acDetector, DataStore& (*baseline)(),
                                      const char* noPemText) {
    return {
        .property = vocabulary::kCircularDichroism,
        .rawTitle = "Circular Dichroism Voltage Data",
        .noTemplateText = "The FDCD client needs a template.",
        .noPemText = noPemText,
        .noChannelsText = "CD photometric channels not installed!",
        .demodulationText = "Failed to set CD AC demodulation frequency.",
        .names = {vocabulary::kCircularDichroism, vocabulary::kFluorescence, nullptr,
                  vocabulary::kHV, vocabulary::kCount, vocabulary::kTemperature,
                  vocabulary::kVoltage, "pH", nullptr},
        .dcDetector = dcDetector,
        .acDetector = acDetector,
        .fluorescenceDetector = 0, // the fluorescence is the DC level
        .demodulation = {0, 0},
        .retardation = &PEM::ControlParameters::CDretard,
        .baselineStore = baseline,
        .baseline = BaselineUse::None, // no baseline enters the value
        .calibrationAbortedText = "CD CALIBRATION ABORTED!",
        .calibrationFinishedText = "CD CALIBRATION FINISHED!",
        .sampleCountRule = kFDCDCountRule,
        .noScan = NoScanRule::Off,
    };
}

const PemChannelTraits kFDCDTraits =
    FDCDTraits(4, 5, &FDCDBaselineStore, "Cannot create FDCDClient object.  No PEM installed.\n");
const PemChannelTraits kFDCD4Traits =
    FDCDTraits(3, 2, &FDCD4BaselineStore, "Cannot create FDCD4Client object.  No PEM installed.\n");

} // namespace

// ---- Construction -------------------------------------------------------------------

FDCDPairClient::FDCDPairClient(DataStore* templateStore, int mode,
                               const PemChannelTraits& traits)
    : PemChannelClient(templateStore, mode, traits) {
    ReadUnitOption();
    if (HasToken("-laapd")) {
        throw std::runtime_error(kLaapdText);
    }
    // A run given as an HV record (3) runs as a baseline but is tested like
    // a measurement.
    if (mode != AcquireModeBaseline &&
        BaselineStore().GetDimensionIndex(vocabulary::kWavelength) >= 0) {
        m_baselineValid = IsBaselineCompatible();
    }
    CompleteSetup();
}

FDCDClient::FDCDClient(DataStore* templateStore, int mode)
    : FDCDPairClient(templateStore, mode, kFDCDTraits) {}

FDCD4Client::FDCD4Client(DataStore* templateStore, int mode)
    : FDCDPairClient(templateStore, mode, kFDCD4Traits) {}

// ---- APD ----------------------------------------------------------------------------

ResultCode FDCDClient::PrepareApd() {
    if (APD* apd = g_APD) {
        SwitchApdBiasOff(*apd);
    }
    // Deliberately a configuration error whatever the bias call answered:
    // the two-channel client is chosen when no connected APD exists, and it
    // does not measure with one.
    return rc::kSystemConfiguration;
}

ResultCode FDCD4Client::PrepareApd() {
    APD* apd = g_APD;
    if (!apd || !apd->IsConnected()) {
        return rc::kOk;
    }
    return SwitchApdBiasOff(*apd);
}

// ---- Values -------------------------------------------------------------------------

double FDCDPairClient::FDCDValue(double ac, double dc, double factor, bool mdeg) {
    if (dc == 0.0) {
        return 0.0;
    }
    return ac / dc * factor / (mdeg ? 1.0 : MdegPerAbsorbance);
}

PemChannelClient::ValueRule FDCDPairClient::MainValue(const channelclient::BaselinePoint&) {
    const double factor = FDCDCalibrationFactor.load();
    return [factor, mdeg = m_mdeg](double ac, double dc) { return FDCDValue(ac, dc, factor, mdeg); };
}

// ---- Sample counts ------------------------------------------------------------------

int FDCDPairClient::SampleCountAtHV(int sampleSize, double hv) {
    return channelclient::SampleCountAtHV(sampleSize, hv, kFDCDCountRule);
}

void FDCDPairClient::AdjustSampleCount(double target) {
    CDAcquire::AdjustSampleCountForNoise(FDCDCalibrationFactor.load(), target);
}
