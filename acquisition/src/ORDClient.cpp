/*
 * Turns the AC and DC signals of the PEM detectors into optical rotation in millidegrees. The
 * traits table tells the base client which properties, detector settings, baseline store and
 * calibration values to use, and MainValue hands it the rule that the base applies to traces and
 * live readings alike. The constructor settles baseline subtraction before CompleteSetup, because
 * that call creates the engine.
 */
#include "acquisition/ORDClient.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"

#include <numbers>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* kPropertyText = "Error! Inappropriate Property name in ORDClient.";
constexpr const char* kNoBaselineText =
    "Warning!\n\nNo valid baseline is available.\n\nThe basline will default to zero.  You may "
    "want to run a baseline first.\n";

constexpr double kMillidegreesPerRadian = 180000.0 / std::numbers::pi;

constexpr channelclient::HVCountRule kORDCountRule{1000.0, true, 4.5, 1e-6, 10.0};

// The names are indexed by role, so their order matters. The base turns a nullptr entry into index
// -1, which marks the role as absent.
const PemChannelTraits kORDTraits = {
    .property = vocabulary::kOpticalRotation,
    .rawTitle = "Optical Rotation Voltage Data",
    .noTemplateText = "ORDClient needs a template.",
    .noPemText = "Cannot create ORDClient object.  No PEM installed.\n",
    .noChannelsText = "Error! ORD photometric channels not installed!",
    .demodulationText = "Failed to set ORD AC demodulation frequency.",
    .names = {vocabulary::kOpticalRotation, vocabulary::kFluorescence, vocabulary::kAbsorbance,
              vocabulary::kHV, vocabulary::kCount, vocabulary::kTemperature, vocabulary::kVoltage,
              "pH", nullptr},
    .demodulation = {1, 0},
    .retardation = &PEM::ControlParameters::ORDretard,
    .baselineStore = &ORDBaselineStore,
    .absorbanceHVFactor = &ORDAutoAbsFactor,
    .calibrationFactor = &ORDCalibrationFactor,
    .calibrationTarget = &ORDCalibrationTarget,
    .calibrationAbortedText = "ORD CALIBRATION ABORTED!",
    .calibrationFinishedText = "ORD CALIBRATION FINISHED!",
    .sampleCountRule = kORDCountRule,
};

} // namespace

ORDClient::ORDClient(DataStore* templateStore, int mode)
    : PemChannelClient(templateStore, mode, kORDTraits) {
    const DataStore& t = *m_result;
    if (t.GetPropertyCount() < 1 ||
        t.GetPropertyName(0, false).find(vocabulary::kOpticalRotation) == std::string::npos) {
        throw std::runtime_error(kPropertyText);
    }
    m_subtractBaseline = CheckBaselineOptions(kNoBaselineText);
    CompleteSetup();
}

// The AC signal enters the denominator too, so the result is not proportional to ac / dc. A zero
// denominator, as with both signals at zero, gives 0 instead of a division by zero.
double ORDClient::RotationRatio(double ac, double dc) {
    const double k = 4.0 * ORDChannelGain.load() * ORDJ2Factor.load();
    const double q = 2.0 * ORDJ0Factor.load() * ac - k * dc;
    return q != 0.0 ? ORDCalibrationFactor.load() * ac / q : 0.0;
}

// The baseline is subtracted as a ratio, not as volts, and before the scaling: ratios of 0.003 and
// 0.001 leave 0.002, about 114.6 millidegrees.
double ORDClient::Rotation(double ac, double dc, double blAc, double blDc, bool subtract) {
    const double offset = subtract ? RotationRatio(blAc, blDc) : 0.0;
    return (RotationRatio(ac, dc) - offset) * kMillidegreesPerRadian;
}

PemChannelClient::ValueRule ORDClient::MainValue(const channelclient::BaselinePoint& bl) {
    return [bl, subtract = m_subtractBaseline](double ac, double dc) {
        return Rotation(ac, dc, bl.ac, bl.dc, subtract);
    };
}

void ORDClient::AdjustSampleCount(double target) {
    const double factor = ORDCalibrationFactor.load();
    channelclient::AdjustSampleCountFromFrames(target, [factor](float ch4, float ch5) {
        return ch4 != 0.0f ? factor * ch5 / ch4 : 0.0;
    });
}
