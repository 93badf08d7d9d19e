/*
 * Computes circular dichroism for the low-gain arrangement, where the ac/dc ratio is multiplied by
 * a fixed 20 before calibration. The measurement itself runs in PemChannelClient under
 * kLowGainTraits, with a baseline store of its own. The calibration factor is shared with
 * CDAcquire, whose noise routine also sets the sample count here.
 */
#include "acquisition/CDClientLowGain.h"

#include "acquisition/CDAcquire.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"

namespace {

constexpr double kLowGainRatio = 20.0;

const PemChannelTraits kLowGainTraits = {
    .property = vocabulary::kCircularDichroism,
    .rawTitle = "Circular Dichroism Voltage Data",
    .noTemplateText = "CDClientLowGain needs a template.",
    .noPemText = "Cannot create CDClientLowGain object.  No PEM installed.\n",
    .noChannelsText = "CD photometric channels not installed!",
    .demodulationText = "Failed to set CD AC demodulation frequency.",
    .names = {vocabulary::kCircularDichroism, vocabulary::kFluorescence, vocabulary::kAbsorbance,
              vocabulary::kHV, vocabulary::kCount, vocabulary::kTemperature, vocabulary::kVoltage,
              "pH", nullptr},
    .demodulation = {0, 1},
    .retardation = &PEM::ControlParameters::CDretard,
    .baselineStore = &CDLowGainBaselineStore,
    .liveAbsorbance = LiveAbsorbance::SinglePositiveBaseline,
    .calibrationAbortedText = "CD CALIBRATION ABORTED!",
    .noScan = NoScanRule::Off,
};

} // namespace

CDClientLowGain::CDClientLowGain(DataStore* templateStore, int mode)
    : PemChannelClient(templateStore, mode, kLowGainTraits) {
    ReadUnitOption();
    // Only the absorbance uses the baseline; "-autosub" has no effect here.
    if (m_mode != AcquireModeBaseline && HasToken("-autoabs")) {
        // The wavelength dimension is looked for first, so the compatibility check runs only on a
        // baseline store that has one.
        m_baselineValid = BaselineStore().GetDimensionIndex(vocabulary::kWavelength) >= 0 &&
                          IsBaselineCompatible();
    }
    CompleteSetup();
}

double CDClientLowGain::CDValue(double ac, double dc, double factor, bool mdeg) {
    if (dc == 0.0) {
        return 0.0;
    }
    // For example, ac 0.0001, dc 1 and factor 1000 give 2 with mdeg set.
    return ac / dc * kLowGainRatio * factor / (mdeg ? 1.0 : MdegPerAbsorbance);
}

PemChannelClient::ValueRule CDClientLowGain::MainValue(const channelclient::BaselinePoint&) {
    const double factor = CDCalibrationFactor.load();
    return [factor, mdeg = m_mdeg](double ac, double dc) { return CDValue(ac, dc, factor, mdeg); };
}

void CDClientLowGain::AdjustSampleCount(double target) {
    // The ratio of 20 goes into the factor because the noise must be on the same scale as
    // CDValue's undivided result. The target is therefore compared on that scale whichever unit is
    // shown.
    CDAcquire::AdjustSampleCountForNoise(kLowGainRatio * CDCalibrationFactor.load(), target);
}
