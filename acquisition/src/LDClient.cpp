/*
 * Turns the AC and DC voltages of a linear dichroism measurement into values, and gives the shared
 * PEM client the traits it needs for this mode. MainValue fixes the calibration and the baseline
 * in a rule, which LDValue then works out for the voltages it is given. AdjustSampleCount uses the
 * same scale on raw frames.
 */
#include "acquisition/LDClient.h"

#include "acquisition/ChannelClientSupport.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/Vocabulary.h"

#include <numbers>

namespace {

constexpr const char* kNoBaselineText =
    "Warning!\n\nNo valid baseline is available.\n\nThe basline will default to zero.  You may "
    "want to run a baseline first.\n";

const PemChannelTraits kLDTraits = {
    .property = vocabulary::kLinearDichroism,
    .rawTitle = "Linear Dichroism Voltage Data",
    .noTemplateText = "LDClient needs a template.",
    .noPemText = "Cannot create LDClient object.  No PEM installed.\n",
    .noChannelsText = "Error! LD pmu channels not installed!",
    .demodulationText = "Failed to set LD AC demodulation frequency.",
    .names = {vocabulary::kLinearDichroism, vocabulary::kFluorescence, vocabulary::kAbsorbance,
              vocabulary::kHV, vocabulary::kCount, vocabulary::kTemperature, vocabulary::kVoltage,
              "pH", nullptr},
    .demodulation = {1, 1},
    .retardation = &PEM::ControlParameters::LDretard,
    // The LD drive works with single-precision constants (the curve aside).
    .singlePrecisionDrive = true,
    .baselineStore = &LDBaselineStore,
    // The baseline voltages are single precision.
    .baseline = BaselineUse::Single,
    .absorbanceHVFactor = &LDAutoAbsFactor,
    .temperatureAtCurrentChannel = true,
    .hasCalibration = false,
};

} // namespace

LDClient::LDClient(DataStore* templateStore, int mode)
    : PemChannelClient(templateStore, mode, kLDTraits) {
    // The baseline choice is settled before CompleteSetup, since MainValue depends on it.
    m_subtractBaseline = CheckBaselineOptions(kNoBaselineText);
    CompleteSetup();
}

double LDClient::LDScale() {
    return std::numbers::ln10 * LDChannelGain.load() * LDBesselJ2.load();
}

double LDClient::LDValue(double ac, double dc, double offset, double factor, double k) {
    // With ac 0.02, dc 1, factor 1, k 2 and offset 0.001 the result is 0.01 - 0.001 = 0.009. A
    // zero product avoids the division and leaves just the negated offset.
    const double scaled = k * dc;
    return (scaled != 0.0 ? ac * factor / scaled : 0.0) - offset;
}

PemChannelClient::ValueRule LDClient::MainValue(const channelclient::BaselinePoint& bl) {
    // The factors are read once and captured by value, so a later change of calibration reaches
    // only rules made after it. The offset is the baseline's own value under the same factors; a
    // sample with the baseline's voltages therefore comes out as zero.
    const double factor = LDCalibrationFactor.load();
    const double k = LDScale();
    const double offset =
        m_subtractBaseline && k * bl.dc != 0.0 ? bl.ac * factor / (k * bl.dc) : 0.0;
    return [offset, factor, k](double ac, double dc) { return LDValue(ac, dc, offset, factor, k); };
}

void LDClient::AdjustSampleCount(double target) {
    const double k = LDScale();
    channelclient::AdjustSampleCountFromFrames(target, [k](float ch4, float ch5) {
        // Channel 4 serves as the DC part and channel 5 as the AC part; the calibration factor and
        // the baseline are left out.
        const double scaled = k * ch4;
        return scaled != 0.0 ? 1000.0 * ch5 / scaled : 0.0;
    });
}
