/*
 * Turns the ac and dc channel readings of a circular dichroism measurement into the shown value.
 * The base class PemChannelClient runs the measurement from the texts, names and settings in
 * kCDTraits; this class supplies the formula, the baseline offset and the sample count derived
 * from noise. The calibration factor is shared state, loaded anew for each rule and each count.
 */
#include "acquisition/CDAcquire.h"

#include "acquisition/ChannelClientSupport.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"

#include <algorithm>

namespace {

constexpr const char* kNoBaselineText =
    "Warning!\n\nNo valid baseline is available.\n\nThe basline will default to zero.  You may "
    "want to run a baseline first.\n";

const PemChannelTraits kCDTraits = {
    .property = vocabulary::kCircularDichroism,
    .rawTitle = "Circular Dichroism Voltage Data",
    .noTemplateText = "CDAcquire needs a template.",
    .noPemText = "Cannot create CDAcquire object.  No PEM installed.\n",
    .noChannelsText = "CD photometric channels not installed!",
    .demodulationText = "Failed to set CD AC demodulation frequency.",
    .names = {vocabulary::kCircularDichroism, vocabulary::kFluorescence, vocabulary::kAbsorbance,
              vocabulary::kHV, vocabulary::kCount, vocabulary::kTemperature, vocabulary::kVoltage,
              "pH", "NCO"},
    .demodulation = {0, 0},
    .retardation = &PEM::ControlParameters::CDretard,
    .baselineStore = &CDBaselineStore,
    .absorbanceHVFactor = &AutoAbsFactor,
    .liveAbsorbance = LiveAbsorbance::SingleAnyBaseline,
    .calibrationFactor = &CDCalibrationFactor,
    .calibrationTarget = &CDCalibrationTarget,
    .singlePrecisionCalibrationReading = true,
    .calibrationAbortedText = "CD CALIBRATION ABORTED!",
    .calibrationFinishedText = "CD CALIBRATION FINISHED!",
    .noScan = NoScanRule::FromToken,
};

} // namespace

CDAcquire::CDAcquire(DataStore* templateStore, int mode)
    : PemChannelClient(templateStore, mode, kCDTraits) {
    ReadUnitOption();
    m_subtractBaseline = CheckBaselineOptions(kNoBaselineText);
    CompleteSetup();
}

PemChannelClient::ValueRule CDAcquire::MainValue(const channelclient::BaselinePoint& bl) {
    // Offset and factor are worked out once and captured by value, so a later change of the
    // calibration factor reaches only rules built after it. A baseline point with a dc of 0 has no
    // ratio and subtracts nothing.
    const double offset = m_subtractBaseline && bl.dc != 0.0 ? bl.ac / bl.dc : 0.0;
    const double factor = CDCalibrationFactor.load();
    return [offset, factor, mdeg = m_mdeg](double ac, double dc) {
        return CDValue(ac, dc, offset, factor, mdeg);
    };
}

double CDAcquire::CDValue(double ac, double dc, double offset, double factor, bool mdeg) {
    if (dc == 0.0) {
        return 0.0;
    }
    // The offset is a ratio as well, so it comes off before scaling: ac 0.002, dc 1, offset 0.0005
    // and factor 1000 give 1.5 with mdeg set. Otherwise that figure is divided by
    // MdegPerAbsorbance.
    return (ac / dc - offset) * factor / (mdeg ? 1.0 : MdegPerAbsorbance);
}

// ---- Sample counts ------------------------------------------------------------------

std::optional<int> CDAcquire::NoiseSampleCount(const std::vector<float>& dc,
                                               const std::vector<float>& ac, double factor,
                                               double target) {
    // The two channels may differ in length, so only complete pairs count. A frame with a dc of 0
    // stays in the list as 0.
    const size_t n = std::min(dc.size(), ac.size());
    std::vector<double> r(n);
    for (size_t i = 0; i < n; ++i) {
        r[i] = dc[i] != 0.0f ? static_cast<double>(ac[i]) / dc[i] * factor : 0.0;
    }
    return channelclient::NoiseSampleCount(r, target);
}

void CDAcquire::AdjustSampleCountForNoise(double factor, double target) {
    Acquire* acquire = g_Acquire;
    if (!acquire) {
        return;
    }
    const std::optional<int> count = NoiseSampleCount(
        acquire->FillChannelValues2(4), acquire->FillChannelValues2(5), factor, target);
    // No count means no frames or an unusable target; the device then keeps its present sample
    // count.
    if (count) {
        acquire->SetSampleCount(*count);
    }
}

void CDAcquire::AdjustSampleCount(double target) {
    AdjustSampleCountForNoise(CDCalibrationFactor.load(), target);
}
