#pragma once
// PemChannelClient: the one body of the PEM-driven measurement clients (CD,
// low-gain CD, LD, ORD and the two FDCD clients). A photomultiplier behind
// the photoelastic modulator is read on two channels, its DC level and the
// AC part demodulated at the PEM frequency; the clients differ only in what
// PemChannelTraits lists (detectors, texts, property names, factors, the
// baseline store and a few single-precision habits) and in the value they
// form from AC, DC and the baseline point (MainValue).
//
// The body holds (besides the result and raw stores of every client) the PEM
// constants with the client's retardation and whether
// the client's baseline store is valid for this run. It implements the
// abort, the engine forwarders, the PEM drive per wavelength, the raw/result
// dimension sync, the conversion of a point and of the live signal, the
// calibration readings, the sample count from detector 4's HV, the end of a
// run and the live-point list.
//
// Construction runs in two halves: the base constructor checks the template,
// the PEM, the detector pair and the demodulation; the client then reads its
// own option tokens and calls CompleteSetup, which builds the raw store and
// the engine.

#include "acquisition/RawStoreClient.h"
#include "acquisition/ChannelClientSupport.h"
#include "devices/Pem.h"

#include <atomic>
#include <functional>
#include <memory>

class DataStore;

// The properties a PEM client fills, besides its measured one (Main).
enum PemChannelRole {
    kRoleMain,
    kRoleFluorescence,
    kRoleAbsorbance,
    kRoleHV,
    kRoleCount,
    kRoleTemperature,
    kRoleVoltage,
    kRolePH,
    kRoleNCO,
    kRoleCountOfRoles
};

// How the live absorbance is formed when the detector HV is not recorded.
enum class LiveAbsorbance {
    SingleAnyBaseline,      // single precision, any non-zero baseline DC level
    SinglePositiveBaseline, // single precision, a positive baseline DC level
    Double                  // double precision, a positive baseline DC level
};

// What the engine's no-scan flag is set to in a measurement or baseline.
enum class NoScanRule { Untouched, Off, FromToken };

// Which baseline point the values are formed against.
enum class BaselineUse { None, Double, Single };

// What tells the PEM clients apart; a table lists what differs from the
// CD client's detectors and habits given here.
struct PemChannelTraits {
    const char* property; // the measured property; option tokens are read on it
    const char* rawTitle;
    const char* noTemplateText;
    const char* noPemText;
    const char* noChannelsText;
    const char* demodulationText;
    // The property names by PemChannelRole; null: the client has none.
    const char* names[kRoleCountOfRoles];
    int dcDetector = 4;
    int acDetector = 5;
    // The raw channel of the fluorescence when the template has it; 0: the
    // fluorescence is the DC level itself.
    int fluorescenceDetector = 3;
    int demodulation[2]; // the AC detector's demodulation set-up (Reserved36)
    double PEM::ControlParameters::*retardation;
    bool singlePrecisionDrive = false; // slope, intercept and retardation as floats
    DataStore& (*baselineStore)();
    BaselineUse baseline = BaselineUse::Double;
    std::atomic<double>* absorbanceHVFactor = nullptr; // null: the detector gain curve only
    LiveAbsorbance liveAbsorbance = LiveAbsorbance::Double;
    bool temperatureAtCurrentChannel = false; // else the temperature of channel 0
    // With calibration, measurement and baseline run on a VoltAcquire and a
    // calibration on a CalAcquire; without, every mode but the idle monitor
    // runs on a VoltAcquire.
    bool hasCalibration = true;
    // The factor a calibration rescales to its target; null: a calibration
    // ends after its first point.
    std::atomic<double>* calibrationFactor = nullptr;
    std::atomic<double>* calibrationTarget = nullptr;
    bool singlePrecisionCalibrationReading = false;
    const char* calibrationAbortedText = nullptr; // null: no remark
    const char* calibrationFinishedText = nullptr; // null: no remark
    channelclient::HVCountRule sampleCountRule = channelclient::kCDCountRule; // on detector 4
    NoScanRule noScan = NoScanRule::Untouched;
};

class PemChannelClient : public RawStoreClient {
public:
    // A stopped run (Abort, OnFailed), under the engines' lock: in a
    // measurement the raw remarks and "Not completed." into the result; in a
    // calibration the client's calibration-aborted remark (none when it has
    // none).
    void MarkStopped() override;
    // The client's baseline store while it is valid for this run, else null.
    DataStore* GetReferenceStore() override;
    ResultCode PrepareApd() override;
    // Drives the PEM for tenths / 10 nm with the client's retardation; below
    // 60 nm rc::kPemSetAmplitude and the PEM is left alone.
    ResultCode SetWavelength(int tenths) override;
    void OnTargetSignalReached() override;
    // The measured value of every frame along d against the baseline point
    // at the current wavelength, then the absorbance, voltage, HV,
    // fluorescence and count the template has; a live point for each
    // position when the run is on a VoltAcquire.
    void ProcessPoint(int d) override;
    // The same for the present reading, written at the result's current
    // positions; in a calibration the reading is accumulated instead.
    void UpdateLiveSignal() override;
    // True but in a calibration of a client with a calibration factor;
    // there: CalibrationStatistics::Settle on that factor and its target.
    bool IsCalibrationDone() override;
    // The sample count from detector 4's HV by the client's rule.
    void PrepareSampleCount() override;
    // In a measurement the raw remarks into the result; in a baseline the
    // raw store becomes the client's baseline store, now valid; in a
    // calibration the client's finished remark; then the base's end of run
    // (nothing at all for the idle monitor).
    void OnFinished() override;

    // The client's baseline "Wavelength" values cover this run's (a single
    // value: one within 1e-4 nm; as many values: each within 1e-4;
    // otherwise each run value has a baseline value within 1e-4).
    bool IsBaselineCompatible();
    // One reading of the calibration standard (0 is not counted).
    void AccumulateCalibrationReading(double reading) { m_cal.Accumulate(reading); }

    bool IsBaselineValid() const { return m_baselineValid.load(); }
    bool IsResultInMdeg() const { return m_mdeg; }
    bool IsSubtractingBaseline() const { return m_subtractBaseline; }

protected:
    // Mode 3 (unused) is stored as the baseline mode. Throws
    // std::invalid_argument(noTemplateText) without a template, then
    // std::runtime_error with noPemText, noChannelsText or demodulationText.
    PemChannelClient(DataStore* templateStore, int mode, const PemChannelTraits& traits);

    // The measured value of one frame from its AC and DC levels.
    using ValueRule = std::function<double(double ac, double dc)>;
    // The rule for the present point against the baseline point bl.
    virtual ValueRule MainValue(const channelclient::BaselinePoint& bl) = 0;

    // The second half of the construction: the raw store (the template's
    // layout with a "Channel" dimension of the DC and AC detectors, and the
    // fluorescence detector when the template has that property; the
    // measured property becomes "Voltage" or "Voltage -autopm"), every result
    // position at 0, the current properties, the engine and its no-scan flag.
    void CompleteSetup();

    // The client's baseline store.
    DataStore& BaselineStore() { return m_traits.baselineStore(); }
    // The option token on the measured property.
    bool HasToken(const char* token) const;
    // "-mdeg" (the default) or "-deltaa".
    void ReadUnitOption();

    // "-autosub" or "-autoabs" on the measurement property outside a
    // baseline run: the client's baseline is valid when its "Wavelength"
    // axis covers this run's. Answers whether to subtract it (asked for and
    // valid); a subtraction asked for without a valid baseline shows
    // noBaselineText.
    bool CheckBaselineOptions(const char* noBaselineText);

    const PemChannelTraits& Traits() const { return m_traits; }

    std::atomic<bool> m_baselineValid{false};
    bool m_mdeg = true;
    bool m_subtractBaseline = false;
    // Why the run's Absorbance cannot be measured (no usable background);
    // null when it can. Set at construction, read-only afterwards.
    const char* m_absorbanceNotRecorded = nullptr;
    channelclient::CalibrationStatistics m_cal;

private:
    // The installed PEM; throws std::runtime_error(noPemText) without one.
    static PEM& RequirePem(const char* noPemText);
    void CreateEngine();
    // The baseline point at the result store's current wavelength (zeros
    // without a valid baseline or when the client uses none).
    channelclient::BaselinePoint BaselineAtCurrentWavelength();
    bool HasHVInformation() const;
    // The live absorbance from the DC level against the baseline's without
    // HV information.
    float LiveAbsorbanceWithoutHV(double dc, double blDc) const;
    double AbsorbanceHVTerm(double hv, double blHV) const;

    const PemChannelTraits& m_traits;
    int m_resultProp[kRoleCountOfRoles];
    int m_rawProp[kRoleCountOfRoles];
    // The run is on a VoltAcquire: points and live signals are published.
    bool m_publishes = false;
    double m_pemSlope = 0.00273;
    double m_pemIntercept = -0.163;
    double m_pemCurve = 0.0;
    double m_retardation = 2.405;
};
