/*
 * Holds what the channel clients share: building the raw store from a template, matching and
 * reading baselines, turning high voltage into an absorbance term, feeding the live point list and
 * choosing sample counts. The count comes either from the detector's high voltage or from the
 * noise of recorded frames. For calibration, readings go through Accumulate, and Settle corrects
 * the factor once they are steady. The functions change the stores passed to them, the device
 * behind g_Acquire and the common live point list.
 */
#include "acquisition/ChannelClientSupport.h"

#include "acquisition/ApdPreparation.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

namespace channelclient {

namespace {
// Wavelengths agree within this (a single-precision constant).
constexpr double kWavelengthTolerance = static_cast<double>(0.0001f);
} // namespace

std::unique_ptr<DataStore> MakeRawStore(const DataStore& t, const char* title, int leaveOut,
                                        const std::vector<float>& channels) {
    const int channelDim = t.GetDimensionIndex(vocabulary::kChannel);
    // A template without a channel dimension gains one as the last: two dimensions become three,
    // with the channels at index 2. An existing channel dimension is replaced in its place.
    const int dimensionCount = t.GetDimensionCount() + (channelDim < 0 ? 1 : 0);
    auto store = std::make_unique<DataStore>(title, 1, dimensionCount);
    DataStore& raw = *store;
    // An index outside the template's properties, such as -1, leaves nothing out.
    if (leaveOut < 0 || leaveOut >= t.GetPropertyCount()) {
        raw.properties = t.properties;
    } else {
        raw.properties.Resize(static_cast<uint32_t>(t.GetPropertyCount() - 1));
        int out = 0;
        for (int p = 0; p < t.GetPropertyCount(); ++p) {
            if (p != leaveOut) {
                raw.properties[out++] = t.properties[p];
            }
        }
    }
    for (int d = 0; d < t.GetDimensionCount(); ++d) {
        raw.dimensions[d] = t.dimensions[d];
    }
    Dimension channel(vocabulary::kChannel, static_cast<int>(channels.size()));
    for (size_t k = 0; k < channels.size(); ++k) {
        channel[static_cast<int>(k)] = channels[k];
    }
    raw.dimensions[channelDim >= 0 ? channelDim : dimensionCount - 1] = channel;
    raw.remarks = t.remarks;
    raw.settings = t.settings;
    raw.InitialiseStorage();
    for (int d = 0; d < raw.GetDimensionCount(); ++d) {
        raw.SetDimensionPosition(d, 0);
    }
    return store;
}

bool IsWavelengthCompatible(DataStore& reference, DataStore& result) {
    if (reference.GetDimensionIndex(vocabulary::kWavelength) < 0 ||
        result.GetDimensionIndex(vocabulary::kWavelength) < 0) {
        return false;
    }
    const Dimension& b = reference.GetDimensionByName(vocabulary::kWavelength);
    const Dimension& r = result.GetDimensionByName(vocabulary::kWavelength);
    const int nb = b.GetCount();
    const int nr = r.GetCount();
    const auto near = [](float x, float y, bool inclusive) {
        const double difference = std::fabs(static_cast<double>(x) - static_cast<double>(y));
        return inclusive ? difference <= kWavelengthTolerance : difference < kWavelengthTolerance;
    };
    const auto anyNear = [&](float x) {
        for (int k = 0; k < nb; ++k) {
            if (near(b[k], x, false)) {
                return true;
            }
        }
        return false;
    };
    if (nr > nb) {
        return false;
    }
    if (nr == 1) {
        return anyNear(r[0]);
    }
    for (int k = 0; k < nr; ++k) {
        // Equal counts are compared position by position, so order matters. A shorter result only
        // needs each wavelength somewhere in the reference: 500 and 510 match 500, 505, 510, but
        // 500 and 502 do not.
        if (nr == nb ? !near(r[k], b[k], true) : !anyNear(r[k])) {
            return false;
        }
    }
    return true;
}

// Reads the point nearest to the wavelength, however far off it is. This moves the baseline
// store's wavelength position and current property, so callers must not count on either
// afterwards. An exception discards whatever was already filled in.
BaselinePoint BaselineAt(DataStore& baseline, float wavelength) {
    BaselinePoint bl;
    try {
        const int index =
            baseline.GetDimensionByName(vocabulary::kWavelength).FindNearestIndex(wavelength);
        baseline.SetDimensionPositionByName(vocabulary::kWavelength, index);
        const int voltage = baseline.GetPropertyIndex(vocabulary::kVoltage);
        baseline.SetCurrentProperty(voltage >= 0 ? voltage : 0);
        const QLIB::Array<float> slice = baseline.GetCurrentDataSliceByName(vocabulary::kChannel);
        bl.ac = slice[1];
        bl.dc = slice[0];
        const int hv = baseline.GetPropertyIndex(vocabulary::kHV);
        if (hv >= 0) {
            bl.hv = baseline.GetDataSliceByName(vocabulary::kChannel, hv)[0];
        }
    } catch (const std::exception&) {
        return BaselinePoint{};
    }
    return bl;
}

double HVAbsorbanceTerm(double hv, double blHV, double factor) {
    // Written as a negated test so that a NaN voltage also ends here with no term.
    if (!(hv > 0.0 && blHV > 0.0)) {
        return 0.0;
    }
    if (factor > 0.0) {
        return factor * std::log10(hv / blHV);
    }
    const double gain = DetectorGainAtHV(hv);
    const double baselineGain = DetectorGainAtHV(blHV);
    // A gain of 0 (an HV below one code step) has no logarithm: no term.
    if (baselineGain <= 0.0 || gain <= 0.0) {
        return 0.0;
    }
    // For example, hv 250 has gain 1.0 and a baseline at 187.5 has 0.5, which gives log10(2),
    // about 0.301.
    return std::log10(gain / baselineGain);
}

bool SyncStores(DataStore& raw, DataStore& result, int d) {
    const bool inRange = d >= 0 && d < result.GetDimensionCount();
    if (inRange && d < raw.GetDimensionCount()) {
        // The coordinate is copied at the result's own position, before the loop below moves that
        // position to the raw store's.
        const int at = result.GetDimensionPosition(d);
        Dimension& target = result.dimensions[d];
        const Dimension& source = raw.dimensions[d];
        if (at >= 0 && at < target.GetCount() && at < source.GetCount()) {
            target[at] = source[at];
        }
    }
    // Starts at the last but one, because MakeRawStore puts an added channel dimension last and
    // that position is not carried over.
    for (int i = raw.GetDimensionCount() - 2; i >= 0; --i) {
        result.SetDimensionPosition(i, raw.GetDimensionPosition(i));
    }
    return inRange;
}

double PemAmplitude(double nm, double slope, double intercept, double curve,
                    double retardation) {
    // At a retardation of pi/2 the leading factor is 1: slope 0.002, intercept 0.1, curve 0 and
    // 500 nm give 1.1. The wavelength must not be 0.
    return 2.0 * retardation * (slope * nm + intercept + curve / nm) / std::numbers::pi;
}

void ResetLivePoints(const DataStore& result) {
    std::vector<int> shape(static_cast<size_t>(std::max(result.GetDimensionCount(), 0)));
    for (size_t d = 0; d < shape.size(); ++d) {
        shape[d] = result.dimensions[static_cast<int>(d)].GetCount();
    }
    LivePointList().Reset(result.GetPointCount(), result.GetDimensionCount(), shape);
}

void AppendLivePoint(const DataStore& result, int along, int k) {
    const int columns = result.GetDimensionCount();
    std::vector<int32_t> row(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        // The row holds the present positions, with k in the column being run along. With position
        // 4 in the other column and along = 0, successive calls give (0, 4), (1, 4), (2, 4).
        row[static_cast<size_t>(c)] = c == along ? k : result.GetDimensionPosition(c);
    }
    // A run that is full drops the row (the table counts it) and goes on.
    LivePointList().Append(row);
}

void AppendLivePointsAlong(const DataStore& result, int d) {
    const int count = result.dimensions[d].GetCount();
    for (int k = 0; k < count; ++k) {
        AppendLivePoint(result, d, k);
    }
}

double DetectorHV(PMU& detector) {
    double hv = 0.0;
    // When the reading fails, the detector's GetHVValue stands in for it.
    if (detector.GetHV(&hv) != rc::kOk) {
        hv = detector.GetHVValue();
    }
    return hv;
}

int SampleCountAtHV(int sampleSize, double hv, const HVCountRule& rule) {
    const bool high = rule.highInclusive ? hv >= rule.highHV : hv > rule.highHV;
    // The factor is 1 at 500 and falls with lower voltage: 300 gives about 0.549, so a size of
    // 1000 becomes 549 if the rule's limits allow it.
    const double f = high ? rule.highFactor
                          : std::clamp(std::exp(-0.003 * (500.0 - hv)), rule.minFactor,
                                       rule.maxFactor);
    const double n = std::trunc(sampleSize * f + 0.5);
    // A NaN also fails this test and gives 1. The upper limit below is checked before the cast,
    // which could not hold a larger number.
    if (!(n >= 1.0)) {
        return 1;
    }
    return n >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

void PrepareSampleCountFor(PMU* detector, const HVCountRule& rule) {
    Acquire* acquire = g_Acquire;
    if (!acquire) {
        return;
    }
    if (!detector) {
        acquire->SetSampleCount(acquire->GetSampleSize());
        return;
    }
    acquire->SetSampleCount(SampleCountAtHV(acquire->GetSampleSize(), DetectorHV(*detector), rule));
}

std::optional<int> NoiseSampleCount(const std::vector<double>& values, double target) {
    const size_t n = values.size();
    if (n == 0 || !(target > 0.0)) {
        return std::nullopt;
    }
    double sum = 0.0;
    double squares = 0.0;
    for (double r : values) {
        sum += r;
        squares += r * r;
    }
    const double mean = sum / static_cast<double>(n);
    const double variance = squares / static_cast<double>(n) - mean * mean;
    // Values 1 and 3 have variance 1, so a target of 0.5 asks for 1 / 0.25 + 1 = 5 samples.
    // Rounding can leave the variance slightly negative; the clamp below still gives at least 1.
    const double count = std::trunc(variance / (target * target) + 1.0);
    if (std::isnan(count)) {
        return std::nullopt;
    }
    return static_cast<int>(std::clamp(count, 1.0, static_cast<double>(INT_MAX)));
}

void AdjustSampleCountFromFrames(double target,
                                 const std::function<double(float ch4, float ch5)>& ratio) {
    Acquire* acquire = g_Acquire;
    if (!acquire) {
        return;
    }
    const std::vector<float> ch4 = acquire->GetChannelValues(4);
    const std::vector<float> ch5 = acquire->GetChannelValues(5);
    const size_t n = std::min(ch4.size(), ch5.size());
    std::vector<double> r(n);
    for (size_t i = 0; i < n; ++i) {
        r[i] = ratio(ch4[i], ch5[i]);
    }
    if (const std::optional<int> count = NoiseSampleCount(r, target)) {
        acquire->SetSampleCount(*count);
    }
}

void CalibrationStatistics::Accumulate(double reading) {
    // A reading of exactly 0 is not counted, so it neither shifts the mean nor brings Settle
    // closer.
    if (reading == 0.0) {
        return;
    }
    ++count;
    sum += reading;
    mean = sum / count;
    squares += (reading - mean) * (reading - mean);
    stdDev = std::sqrt(count > 1 ? squares / (count - 1) : squares);
}

// Needs at least 10 readings, then settles once the deviation is within 0.25 percent of the
// target, or after more than 100 readings in any case. A factor of 1000 with mean 20 and target 32
// becomes 1600. Count and sums are cleared for the next round, while mean and stdDev keep their
// last values.
bool CalibrationStatistics::Settle(std::atomic<double>& factor, double target) {
    if (count < 10) {
        return false;
    }
    if (std::fabs(stdDev / target) * 100.0 <= 0.25 || count > 100) {
        factor = factor.load() * target / mean;
        count = 0;
        sum = 0.0;
        squares = 0.0;
        return true;
    }
    return false;
}

} // namespace channelclient
