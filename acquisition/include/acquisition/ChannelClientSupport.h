#pragma once
// What the photometric clients (CD, absorbance, LD and their relatives)
// share: the raw store they build around a template, the wavelength test of
// a stored baseline or reference, the dimension sync between raw and result
// stores, the PEM drive, the live-point rows and the sample count from a
// detector's high voltage.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DataStore;
class PMU;

namespace channelclient {

// The raw store of a client: the template's properties (without the one at
// leaveOut, -1 keeps all), its dimensions and a "Channel" dimension of the
// given detector numbers, which replaces a template "Channel" dimension or
// is appended; remarks and settings copied; storage allocated and every
// position at 0. The caller names the property the voltages go to.
std::unique_ptr<DataStore> MakeRawStore(const DataStore& templ, const char* title, int leaveOut,
                                        const std::vector<float>& channels);

// The reference's "Wavelength" values cover the run's: a single run value
// within 1e-4 nm of any reference value; as many values, each within 1e-4
// of its own; otherwise each run value near some reference value. False
// when either store has no "Wavelength" dimension.
bool IsWavelengthCompatible(DataStore& reference, DataStore& result);

// The point of a two-channel baseline (DC at "Channel" 0, AC at 1, HV
// element 0) at the wavelength nearest to `wavelength`; zeros when the
// lookup fails.
struct BaselinePoint {
    double ac = 0.0;
    double dc = 0.0;
    double hv = 0.0;
};
BaselinePoint BaselineAt(DataStore& baseline, float wavelength);

// The high-voltage term of an absorbance from the detector's HV now and in
// the baseline: factor x log10(hv / blHV) for a factor above 0, else the
// log10 of the gain ratio on the detector gain curve; 0 when either HV is
// not above 0 or a gain is not above 0.
double HVAbsorbanceTerm(double hv, double blHV, double factor);

// Copies the raw value of dimension d at the result's position into the
// result and every raw position but the "Channel" one (the last) into the
// result. True when d is a dimension of the result.
bool SyncStores(DataStore& raw, DataStore& result, int d);

// The PEM amplitude in volts for a wavelength in nm.
double PemAmplitude(double nm, double slope, double intercept, double curve,
                    double retardation);

// The live-point table sized and shaped for the result store's points (each
// point counted once), count 0.
void ResetLivePoints(const DataStore& result);
// One row of the result's current positions, column `along` set to k
// (along < 0: none).
void AppendLivePoint(const DataStore& result, int along, int k);
// A row for every position of the result's dimension d, in order.
void AppendLivePointsAlong(const DataStore& result, int d);

// The detector's HV: GetHV, or the last value set when that read fails.
double DetectorHV(PMU& detector);

// The sample count at a detector HV: size x f, f = exp(-0.003 x (500 - hv))
// limited to minFactor .. maxFactor, or highFactor from highHV volts on;
// at least 1.
struct HVCountRule {
    double highHV;       // the HV from which highFactor applies
    bool highInclusive;  // highHV itself counts as high
    double highFactor;
    double minFactor;
    double maxFactor;
};
int SampleCountAtHV(int sampleSize, double hv, const HVCountRule& rule);
// The CD client's rule: the full sample size at 500 V, 1 per 1000 V more or
// less; all of it above 1000 V.
inline constexpr HVCountRule kCDCountRule{1000.0, false, 1.0, 1e-06, 100.0};
// Sets the acquisition device's sample count for the detector's HV (the
// sample size without a detector).
void PrepareSampleCountFor(PMU* detector, const HVCountRule& rule);

// The sample count for per-frame values with a noise target: variance /
// target^2 + 1, rounded down, 1 .. INT_MAX; nothing without values, for a
// target not above 0 or without a finite variance.
std::optional<int> NoiseSampleCount(const std::vector<double>& values, double target);

// Sets the acquisition device's sample count from the noise of
// ratio(ch4, ch5) over the last frames of detectors 4 and 5
// (GetChannelValues, as many as both have); nothing without the device or
// when NoiseSampleCount has no count.
void AdjustSampleCountFromFrames(double target,
                                 const std::function<double(float ch4, float ch5)>& ratio);

// The readings of a calibration standard: count, running mean and the
// sample standard deviation (readings of exactly 0 are not counted).
struct CalibrationStatistics {
    int count = 0;
    double stdDev = 0.0;
    double squares = 0.0;
    double sum = 0.0;
    double mean = 0.0;

    void Accumulate(double reading);
    // Done after 10 readings once |stdDev / target| x 100 <= 0.25, or after
    // more than 100: factor x= target / mean and the count, sum and squares
    // restart.
    bool Settle(std::atomic<double>& factor, double target);
};

} // namespace channelclient
