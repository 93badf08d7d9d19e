/*
 * Common client for measurements that derive a value from the AC and DC signals of a PEM detector.
 * A derived class supplies the traits and the MainValue rule, and calls CheckBaselineOptions and
 * then CompleteSetup from its constructor. The engine fills the raw store; ProcessPoint converts
 * whole traces and UpdateLiveSignal single readings, both against the baseline at the current
 * wavelength. A finished baseline run replaces the shared baseline store. SetWavelength keeps the
 * modulator's drive in step with the wavelength.
 */
#include "acquisition/PemChannelClient.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/ApdPreparation.h"
#include "acquisition/CalAcquire.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/KIdleAcquire.h"
#include "acquisition/UnmeasuredPoints.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/DevicePointers.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// Channel positions of the raw store.
constexpr int kDC = 0;
// These positions must match the order in which CompleteSetup lists the detectors: DC, AC, then
// fluorescence if it has a detector of its own.
constexpr int kAC = 1;
constexpr int kFluo = 2;

// The largest absorbance reported.
constexpr double kMaxAbsorbance = 5.5;
// The DC level below which the live absorbance counts as no light.
constexpr double kNoLightVolts = 3.1622777e-06;

// An absorbance that could not be measured is stored as not-a-number, so it cannot be taken for a
// real value such as 0.
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
constexpr const char* kNoBackgroundRemark =
    "Absorbance was not recorded: no background has been measured.";
constexpr const char* kBackgroundElsewhereRemark =
    "Absorbance was not recorded: the background does not cover this run's wavelengths.";

// A role that the traits leave as nullptr gets -1, the same mark as a property that is not there,
// so callers need only one test.
int IndexOrNone(const DataStore& store, const char* name) {
    return name ? store.GetPropertyIndex(name) : -1;
}

} // namespace

// ---- Construction -------------------------------------------------------------

PemChannelClient::PemChannelClient(DataStore* templateStore, int mode,
                                   const PemChannelTraits& traits)
    : RawStoreClient(templateStore, mode == AcquireModeUnused ? AcquireModeBaseline : mode,
                     traits.noTemplateText),
      m_traits(traits) {
    // The raw indexes stay at -1 until CompleteSetup has made the raw store.
    for (int p = 0; p < kRoleCountOfRoles; ++p) {
        m_resultProp[p] = IndexOrNone(*m_result, traits.names[p]);
        m_rawProp[p] = -1;
    }
    const PEM::ControlParameters pem = RequirePem(traits.noPemText).GetControlParameters();
    const double retardation = pem.*traits.retardation;
    if (traits.singlePrecisionDrive) {
        // With singlePrecisionDrive these three values are rounded to float before the amplitude
        // is worked out; the curve term is taken as it is in either case.
        m_pemSlope = static_cast<float>(pem.PEMslope);
        m_pemIntercept = static_cast<float>(pem.PEMintcpt);
        m_retardation = static_cast<float>(retardation);
    } else {
        m_pemSlope = pem.PEMslope;
        m_pemIntercept = pem.PEMintcpt;
        m_retardation = retardation;
    }
    m_pemCurve = pem.PEMcurve;

    PMU* dc = g_DetectorChannel[traits.dcDetector];
    PMU* ac = g_DetectorChannel[traits.acDetector];
    if (!dc || !ac) {
        throw std::runtime_error(traits.noChannelsText);
    }
    // The demodulation is set before any engine exists, and a refusal ends the construction, so no
    // run starts with the AC detector at another setting.
    if (ac->Reserved36(traits.demodulation[0], traits.demodulation[1]) != rc::kOk) {
        throw std::runtime_error(traits.demodulationText);
    }
}

// Separate from the constructor because the engine started here needs MainValue, which belongs to
// the derived class and cannot be reached while the base is being constructed.
// CheckBaselineOptions must come first, as its finding about the absorbance goes into the raw
// store's warning.
void PemChannelClient::CompleteSetup() {
    std::vector<float> channels{static_cast<float>(m_traits.dcDetector),
                                static_cast<float>(m_traits.acDetector)};
    const int fluoProp = m_resultProp[kRoleFluorescence];
    // The third channel is added only if the template asks for fluorescence and the traits name a
    // separate detector. Otherwise fluorescence is taken from the DC channel.
    if (fluoProp >= 0 && m_traits.fluorescenceDetector > 0) {
        channels.push_back(static_cast<float>(m_traits.fluorescenceDetector));
    }
    m_raw = channelclient::MakeRawStore(*m_result, m_traits.rawTitle, fluoProp, channels);
    DataStore& raw = *m_raw;
    if (m_absorbanceNotRecorded) {
        unmeasured::AddWarning(raw, m_absorbanceNotRecorded);
    }
    // The indexes must be looked up before the main property is renamed below; afterwards its name
    // from the traits would no longer be found.
    for (int p = 0; p < kRoleCountOfRoles; ++p) {
        m_rawProp[p] = IndexOrNone(raw, m_traits.names[p]);
    }
    if (m_rawProp[kRoleMain] >= 0) {
        raw.properties[m_rawProp[kRoleMain]] = HasToken("-autopm") ? "Voltage -autopm" : "Voltage";
        raw.SetCurrentProperty(m_rawProp[kRoleMain]);
    }
    ZeroPositions(*m_result);
    if (m_resultProp[kRoleMain] >= 0) {
        m_result->SetCurrentProperty(m_resultProp[kRoleMain]);
    }

    CreateEngine();
    // Both modes always get a VoltAcquire from CreateEngine, so m_engine can be used here without
    // a check.
    if (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline) {
        if (m_traits.noScan == NoScanRule::Off) {
            m_engine->SetNoScan(false);
        } else if (m_traits.noScan == NoScanRule::FromToken && HasToken("-noscan")) {
            m_engine->SetNoScan(true);
        }
    }
}

PEM& PemChannelClient::RequirePem(const char* noPemText) {
    PEM* pem = g_PEM;
    if (!pem) {
        throw std::runtime_error(noPemText);
    }
    return *pem;
}

bool PemChannelClient::HasToken(const char* token) const {
    return m_result->HasOptionToken(m_traits.property, token) == 1;
}

// If both tokens are given -mdeg wins; with neither, the unit chosen earlier stays.
void PemChannelClient::ReadUnitOption() {
    if (HasToken("-mdeg")) {
        m_mdeg = true;
    } else if (HasToken("-deltaa")) {
        m_mdeg = false;
    }
}

void PemChannelClient::CreateEngine() {
    const bool volt = m_traits.hasCalibration
                          ? (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline)
                          : m_mode != AcquireModeIdle;
    // Set before the engine starts, since ProcessPoint and UpdateLiveSignal test it when the
    // engine calls them.
    m_publishes = volt;
    if (volt) {
        StartEngine(std::make_unique<VoltAcquire>(this));
    } else if (m_mode == AcquireModeCalibration) {
        SetEngine(std::make_unique<CalAcquire>(this));
    } else if (m_mode == AcquireModeIdle) {
        SetEngine(std::make_unique<KIdleAcquire>(this));
    }
}

// Returns true only if -autosub was asked for and the baseline fits. With -autoabs or an
// absorbance property alone it returns false but still sets m_baselineValid, so the baseline
// serves the absorbance without being subtracted from the main value. A baseline run uses no
// earlier baseline.
bool PemChannelClient::CheckBaselineOptions(const char* noBaselineText) {
    const bool autoSub = HasToken("-autosub");
    const bool autoAbs = HasToken("-autoabs");
    // A measurement's Absorbance is measured against the background.
    const bool absorbance =
        m_mode == AcquireModeMeasurement && m_resultProp[kRoleAbsorbance] >= 0;
    if (m_mode == AcquireModeBaseline || !(autoSub || autoAbs || absorbance))
        return false;
    // A baseline store without a wavelength dimension counts as never measured. This decides which
    // of the two remarks the user gets.
    const bool measured = BaselineStore().GetDimensionIndex(vocabulary::kWavelength) >= 0;
    const bool valid = measured && IsBaselineCompatible();
    m_baselineValid = valid;
    if (absorbance && !valid)
        m_absorbanceNotRecorded = measured ? kBackgroundElsewhereRemark : kNoBackgroundRemark;
    if (autoSub && !valid)
        AppMessageBox(MB_ICONINFORMATION, "%s", noBaselineText);
    return autoSub && valid;
}

// ---- Baseline -------------------------------------------------------------------

channelclient::BaselinePoint PemChannelClient::BaselineAtCurrentWavelength() {
    // Without a usable baseline an empty point is returned, and so it is if the lookup throws, so
    // a reading goes on without a baseline instead of ending the run.
    if (m_traits.baseline == BaselineUse::None || !m_baselineValid.load()) {
        return {};
    }
    try {
        const float wavelength = m_result->GetCurrentDimensionValueByName(vocabulary::kWavelength);
        channelclient::BaselinePoint point = channelclient::BaselineAt(BaselineStore(), wavelength);
        if (m_traits.baseline == BaselineUse::Single) {
            // BaselineUse::Single rounds the two signals to float before they enter the
            // conversion; the HV value is left alone.
            point.ac = static_cast<float>(point.ac);
            point.dc = static_cast<float>(point.dc);
        }
        return point;
    } catch (const std::exception&) {
        return {};
    }
}

bool PemChannelClient::IsBaselineCompatible() {
    return channelclient::IsWavelengthCompatible(BaselineStore(), *m_result);
}

DataStore* PemChannelClient::GetReferenceStore() {
    return m_baselineValid.load() ? &BaselineStore() : nullptr;
}

// ---- Conversions ------------------------------------------------------------------

bool PemChannelClient::HasHVInformation() const {
    // The raw store must have the absorbance property as well as HV. If any of the three is
    // missing, the absorbance is worked out without the HV term.
    return m_resultProp[kRoleHV] >= 0 && m_rawProp[kRoleAbsorbance] >= 0 &&
           m_rawProp[kRoleHV] >= 0;
}

double PemChannelClient::AbsorbanceHVTerm(double hv, double blHV) const {
    // Traits without an HV factor count as a factor of 0.
    const double factor = m_traits.absorbanceHVFactor ? m_traits.absorbanceHVFactor->load() : 0.0;
    return channelclient::HVAbsorbanceTerm(hv, blHV, factor);
}

// Converts a whole trace along dimension d, while the other positions stay where the engine has
// put them. Nothing is written if either store lacks the main property.
void PemChannelClient::ProcessPoint(int d) {
    DataStore& raw = *m_raw;
    DataStore& result = *m_result;
    const int rawMain = m_rawProp[kRoleMain];
    if (rawMain < 0 || m_resultProp[kRoleMain] < 0) {
        return;
    }
    raw.SetCurrentProperty(rawMain);
    raw.SetDimensionPositionByName(vocabulary::kChannel, kAC);
    const std::vector<float> ac = raw.GetCurrentDataSlice(d).ToVector();
    raw.SetDimensionPositionByName(vocabulary::kChannel, kDC);
    const std::vector<float> dc = raw.GetCurrentDataSlice(d).ToVector();
    const int rawHV = m_rawProp[kRoleHV];
    // One HV reading, that of the first channel, serves the whole trace, as does the single
    // baseline point below.
    const double hv = rawHV >= 0 ? raw.GetDataSliceByName(vocabulary::kChannel, rawHV)[0] : 0.0;
    const size_t n = dc.size();

    const channelclient::BaselinePoint bl = BaselineAtCurrentWavelength();
    const ValueRule value = MainValue(bl);
    QLIB::Array<float> values(static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) {
        // If the AC trace is shorter than the DC trace, the missing points count as 0.
        values[static_cast<int64_t>(k)] =
            static_cast<float>(value(k < ac.size() ? ac[k] : 0.0, dc[k]));
    }
    result.SetDataSlice(d, m_resultProp[kRoleMain], values);

    if (m_resultProp[kRoleAbsorbance] >= 0) {
        const double h = HasHVInformation() ? AbsorbanceHVTerm(hv, bl.hv) : 0.0;
        for (size_t k = 0; k < n; ++k) {
            // The baseline's DC level is the 100 % mark: 0.5 V against 5 V gives a ratio of 0.1
            // and an absorbance of 1.0, to which the HV term is added. Without a baseline level,
            // or with a ratio that is not positive, the logarithm is replaced by 5.5.
            const double ratio = bl.dc != 0.0 ? dc[k] / bl.dc : 0.0;
            const double a = ratio > 0.0 ? -std::log10(ratio) : kMaxAbsorbance;
            values[static_cast<int64_t>(k)] =
                m_absorbanceNotRecorded ? kMissing : static_cast<float>(h + a);
        }
        result.SetDataSlice(d, m_resultProp[kRoleAbsorbance], values);
    }
    // The raw "Channel" position is the DC detector's up to the fluorescence.
    if (m_resultProp[kRoleVoltage] >= 0) {
        result.SetDataSlice(d, m_resultProp[kRoleVoltage], raw.GetDataSlice(d, rawMain));
    }
    CopyRawSlice(d, m_resultProp[kRoleHV], rawHV);
    if (m_resultProp[kRoleFluorescence] >= 0) {
        // With no detector of its own, the fluorescence is read at the position still in force,
        // the DC channel.
        if (m_traits.fluorescenceDetector > 0) {
            raw.SetDimensionPositionByName(vocabulary::kChannel, kFluo);
        }
        result.SetDataSlice(d, m_resultProp[kRoleFluorescence], raw.GetCurrentDataSlice(d));
    }
    CopyRawSlice(d, m_resultProp[kRoleCount], m_rawProp[kRoleCount]);
    // What the engine recorded of the sample along the trace (missing
    // where it was not read).
    for (int role : {kRoleTemperature, kRolePH, kRoleNCO}) {
        CopyRawSlice(d, m_resultProp[role], m_rawProp[role]);
    }

    if (m_publishes) {
        PublishPointAlong(d);
    }
}

// The variants differ in precision and in which baselines they accept. A DC of -2 against a
// baseline of -4 gives a ratio of 0.5 and 0.301 with SingleAnyBaseline, while the other two refuse
// the negative baseline and report 5.5.
float PemChannelClient::LiveAbsorbanceWithoutHV(double dc, double blDc) const {
    switch (m_traits.liveAbsorbance) {
    case LiveAbsorbance::SingleAnyBaseline:
    case LiveAbsorbance::SinglePositiveBaseline: {
        const bool usable = m_traits.liveAbsorbance == LiveAbsorbance::SingleAnyBaseline
                                ? blDc != 0.0
                                : blDc > 0.0;
        const float r = usable ? static_cast<float>(dc / blDc) : 0.0f;
        return r > 0.0f ? -std::log10(r) : static_cast<float>(kMaxAbsorbance);
    }
    case LiveAbsorbance::Double:
        break;
    }
    const double r = blDc > 0.0 ? dc / blDc : 0.0;
    return static_cast<float>(r > 0.0 ? -std::log10(r) : kMaxAbsorbance);
}

// Converts the single reading at the current position with the same MainValue rule as
// ProcessPoint, writes it to the result store, and then either publishes it or adds it to the
// calibration.
void PemChannelClient::UpdateLiveSignal() {
    DataStore& raw = *m_raw;
    const int rawMain = m_rawProp[kRoleMain];
    if (rawMain < 0 || m_resultProp[kRoleMain] < 0) {
        return;
    }
    raw.SetCurrentProperty(rawMain);
    const QLIB::Array<float> slice = raw.GetCurrentDataSliceByName(vocabulary::kChannel);
    const double ac = slice[kAC];
    const double dc = slice[kDC];
    const auto rawAt = [&raw](int p, int k) {
        return raw.GetDataSliceByName(vocabulary::kChannel, p)[k];
    };
    // Both stores have the role's property.
    const auto both = [this](int role) { return m_resultProp[role] >= 0 && m_rawProp[role] >= 0; };
    const double hv = m_rawProp[kRoleHV] >= 0 ? rawAt(m_rawProp[kRoleHV], 0) : 0.0;
    const channelclient::BaselinePoint bl = BaselineAtCurrentWavelength();

    const double reading = MainValue(bl)(ac, dc);
    const float value = static_cast<float>(reading);
    SetLiveSignal(value, 0.0f);
    WriteResult(m_resultProp[kRoleMain], value);
    if (both(kRoleCount)) {
        WriteResult(m_resultProp[kRoleCount], rawAt(m_rawProp[kRoleCount], 0));
    }
    if (m_resultProp[kRoleFluorescence] >= 0) {
        WriteResult(m_resultProp[kRoleFluorescence],
                    m_traits.fluorescenceDetector > 0 ? slice[kFluo] : static_cast<float>(dc));
    }
    if (both(kRoleHV)) {
        WriteResult(m_resultProp[kRoleHV], static_cast<float>(hv));
    }
    if (m_resultProp[kRoleAbsorbance] >= 0) {
        float a = 0.0f;
        if (HasHVInformation()) {
            double term = 0.0;
            // The threshold is 10 to the power -5.5, so it matches the largest absorbance against
            // a baseline of 1 V. With light but no positive baseline level the term stays 0 and
            // only the HV term remains.
            if (dc <= kNoLightVolts) {
                term = kMaxAbsorbance;
            } else if (bl.dc > 0.0) {
                term = -std::log10(dc / bl.dc);
            }
            a = static_cast<float>(AbsorbanceHVTerm(hv, bl.hv) + term);
        } else {
            a = LiveAbsorbanceWithoutHV(dc, bl.dc);
        }
        WriteResult(m_resultProp[kRoleAbsorbance], m_absorbanceNotRecorded ? kMissing : a);
    }
    if (both(kRoleTemperature)) {
        float temperature = 0.0f;
        // The temperature is taken either at the raw store's current channel or at the first one.
        // The first way has to switch the current property, so the main one is put back at once.
        if (m_traits.temperatureAtCurrentChannel) {
            raw.SetCurrentProperty(m_rawProp[kRoleTemperature]);
            temperature = raw.CurrentValue();
            raw.SetCurrentProperty(rawMain);
        } else {
            temperature = rawAt(m_rawProp[kRoleTemperature], 0);
        }
        WriteResult(m_resultProp[kRoleTemperature], temperature);
    }
    for (int role : {kRolePH, kRoleNCO}) {
        if (both(role)) {
            WriteResult(m_resultProp[role], rawAt(m_rawProp[role], 0));
        }
    }
    if (m_resultProp[kRoleVoltage] >= 0) {
        WriteResult(m_resultProp[kRoleVoltage], static_cast<float>(dc));
    }
    // The main property is made current again in both stores before the point is published.
    m_result->SetCurrentProperty(m_resultProp[kRoleMain]);
    raw.SetCurrentProperty(rawMain);

    if (m_publishes) {
        AcquireClient::UpdateLiveSignal();
        channelclient::AppendLivePoint(*m_result, -1, 0);
    } else if (m_mode == AcquireModeCalibration && m_traits.calibrationFactor) {
        // The calibration collects either the full reading or the value rounded to float, as the
        // traits demand; IsCalibrationDone judges what has been collected.
        AccumulateCalibrationReading(m_traits.singlePrecisionCalibrationReading ? value : reading);
    }
}

// ---- Calibration, sample counts ----------------------------------------------------

bool PemChannelClient::IsCalibrationDone() {
    if (m_mode != AcquireModeCalibration || !m_traits.calibrationFactor) {
        return AcquireClient::IsCalibrationDone();
    }
    // Settle gets the calibration factor itself, not a copy of its value, along with the target as
    // it stands at this moment.
    return m_cal.Settle(*m_traits.calibrationFactor, m_traits.calibrationTarget->load());
}

void PemChannelClient::PrepareSampleCount() {
    channelclient::PrepareSampleCountFor(g_DetectorChannel[4], m_traits.sampleCountRule);
}

// ---- End of run, abort ---------------------------------------------------------------

void PemChannelClient::OnFinished() {
    if (IsIdleMonitor()) {
        return;
    }
    if (m_mode == AcquireModeBaseline) {
        // The raw signals are kept, not the converted values, because later runs need the
        // baseline's AC, DC and HV levels for their own conversion. Marking it valid lets
        // GetReferenceStore offer it at once.
        BaselineStore() = *m_raw;
        m_baselineValid = true;
    } else if (m_mode == AcquireModeCalibration && m_traits.calibrationFinishedText) {
        m_result->SetRemarkValue("Info", m_traits.calibrationFinishedText);
    }
    RawStoreClient::OnFinished(); // a measurement's remarks, then the client's end
}

// A stopped baseline run gets no mark here. OnFinished is where the shared baseline store is
// replaced, not this method.
void PemChannelClient::MarkStopped() {
    if (m_mode == AcquireModeMeasurement) {
        MarkNotCompleted("Not completed.");
    } else if (m_mode == AcquireModeCalibration && m_traits.calibrationAbortedText) {
        // The remark is written into a store that the engine also works on, hence the engines'
        // section.
        AcquireLock hold(AcquireCriticalSection());
        m_result->SetRemarkValue("Warning!", m_traits.calibrationAbortedText);
    }
}

// ---- APD, PEM drive, positions -----------------------------------------

ResultCode PemChannelClient::PrepareApd() { return PrepareApdBeforeAcquiring(); }

void PemChannelClient::OnTargetSignalReached() { SleepMs(0); }

ResultCode PemChannelClient::SetWavelength(int tenths) {
    // The wavelength comes in tenths of a nanometre: 5500 is 550.0 nm. Anything below 600 is
    // refused before the amplitude is worked out or the modulator touched.
    const double nm = tenths / 10.0;
    if (nm < 60.0) {
        return rc::kPemSetAmplitude;
    }
    const double amplitude =
        channelclient::PemAmplitude(nm, m_pemSlope, m_pemIntercept, m_pemCurve, m_retardation);
    PEM* pem = g_PEM;
    const ResultCode result =
        pem ? pem->SetAmplitude(static_cast<float>(amplitude)) : rc::kNotPresent;
    // An idle monitor only drives the modulator. For the other clients the base is told the
    // wavelength even if the amplitude could not be set, and the caller still gets the modulator's
    // result code.
    if (!IsIdleMonitor()) {
        AcquireClient::SetWavelength(tenths);
    }
    return result;
}

