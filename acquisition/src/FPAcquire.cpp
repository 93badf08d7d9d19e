/*
 * Turns the voltages of an AC and a DC detector into fluorescence polarisation or anisotropy, for
 * two detector pairs that share one base client. The constructor checks the devices, builds a
 * two-channel raw store beside the result store and picks an engine by mode. UpdateLiveSignal
 * converts the current raw point and ProcessPoint a whole slice, both by way of the background
 * lookup and Convert. A baseline or HV-record run ends by copying its raw store into the
 * background or HV record, which later runs can use if the wavelengths fit; a calibration run
 * adjusts the Cal factor that Convert reads.
 */
#include "acquisition/FPAcquire.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/ApdPreparation.h"
#include "acquisition/CalAcquire.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/KIdleAcquire.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

constexpr const char* kRawTitle = "Fluorescence Polarisation Voltage Data";
constexpr const char* kDemodulationText = "Failed to set FP AC demodulation frequency.";

// The names whose property indices the client keeps, in Prop order.
constexpr const char* kPropNames[] = {
    vocabulary::kFluoPolarisation, vocabulary::kFluorescence, vocabulary::kHV,
    vocabulary::kCount,            vocabulary::kTemperature,
};

// The HV-record run of these clients.
constexpr int kModeHVRecord = AcquireModeUnused;

// Channel positions of the raw store.
constexpr int kDC = 0;
// Both positions must match the detector order passed to MakeRawStore in the constructor, DC
// first. Changing one without the other would exchange AC and DC in the conversions.
constexpr int kAC = 1;

// A calibration is done once the last reading is within this many percent
// of the target, after at least kCalibrationReadings readings.
constexpr double kCalibrationPercent = 0.1;
constexpr int kCalibrationReadings = 10;

bool Present(const DataStore& store, const char* token) {
    return store.HasOptionToken(vocabulary::kFluoPolarisation, token) == 1;
}

} // namespace

// ---- Construction -------------------------------------------------------------------

PolarisationClient::PolarisationClient(DataStore* templateStore, int mode, const Setup& setup)
    : RawStoreClient(templateStore, mode, "The polarisation client needs a template."),
      m_setup(setup) {
    for (int p = 0; p < PropCount; ++p) {
        m_resultProp[p] = m_result->GetPropertyIndex(kPropNames[p]);
        m_rawProp[p] = m_resultProp[p];
    }
    // The PEM and both detectors are checked before the raw store is made, so a missing device
    // ends construction early, with the text supplied by the concrete client.
    const PEM* pem = g_PEM;
    if (!pem) {
        throw std::runtime_error(setup.noPemText);
    }
    const PEM::ControlParameters drive = pem->GetControlParameters();
    m_pemSlope = drive.PEMslope;
    m_pemIntercept = drive.PEMintcpt;
    m_pemCurve = drive.PEMcurve;
    m_retardation = drive.FPretard;

    m_dcDetector = setup.dcDetector;
    m_dcChannel = g_DetectorChannel[setup.dcDetector];
    if (!m_dcChannel) {
        throw std::runtime_error(setup.noDCText);
    }
    m_acDetector = setup.acDetector;
    PMU* ac = g_DetectorChannel[setup.acDetector];
    if (!ac) {
        throw std::runtime_error(setup.noACText);
    }
    if (ac->Reserved36(1, 0) != rc::kOk) {
        throw std::runtime_error(kDemodulationText);
    }

    const DataStore& t = *m_result;
    m_anisotropy = Present(t, "-Ani");
    const bool measuring = m_mode == AcquireModeMeasurement || m_mode == AcquireModeIdle;
    // Baseline and calibration runs may take their high voltage from the HV record too, if -refpm
    // is given. Background subtraction is set up for measurement and idle only, since a baseline
    // run is what records the background. An HV-record run uses neither.
    const bool referenced = measuring || m_mode == AcquireModeBaseline ||
                            m_mode == AcquireModeCalibration;
    if (referenced && Present(t, "-refpm")) {
        m_hvRecordValid = IsHVRecordCompatible();
    }
    if (measuring && Present(t, "-autosub")) {
        m_backgroundValid = IsBackgroundCompatible();
    }

    // The channel positions carry detector numbers, not 0 and 1. OnTargetSignalReached relies on
    // this when it searches a recorded store for m_dcDetector.
    m_raw = channelclient::MakeRawStore(
        t, kRawTitle, m_resultProp[PFluo],
        {static_cast<float>(setup.dcDetector), static_cast<float>(setup.acDetector)});
    DataStore& raw = *m_raw;
    for (int p = 0; p < PropCount; ++p) {
        m_rawProp[p] = raw.GetPropertyIndex(kPropNames[p]);
    }
    const int voltage = m_rawProp[PFP];
    if (voltage >= 0) {
        raw.properties[voltage] = m_mode == kModeHVRecord ? "Voltage -autopm" : "Voltage";
        raw.SetCurrentProperty(voltage);
    }
    ZeroPositions(*m_result);
    if (m_resultProp[PFP] >= 0) {
        m_result->SetCurrentProperty(m_resultProp[PFP]);
    }

    // The engine comes last because it receives this client, whose methods need the raw store, the
    // property indices and the validity flags set above. A mode without a case gets no engine
    // here.
    switch (m_mode) {
    case AcquireModeMeasurement:
    case AcquireModeBaseline:
        StartEngine(std::make_unique<VoltAcquire>(this));
        break;
    case AcquireModeCalibration:
    case kModeHVRecord:
        SetEngine(std::make_unique<CalAcquire>(this));
        break;
    case AcquireModeIdle:
        SetEngine(std::make_unique<KIdleAcquire>(this));
        break;
    default:
        break;
    }
}

FP4Acquire::FP4Acquire(DataStore* templateStore, int mode)
    : PolarisationClient(templateStore, mode,
                         Setup{3, 2, FP4HVStore(), FP4BackgroundStore(), FP4Calibration,
                               "Cannot create FP4Acquire object.  No PEM installed.\n",
                               "Cannot create FP4Acquire object.  No FP (DC) PMU installed.\n",
                               "Cannot create FP4Acquire object.  No FP (AC) PMU installed.\n"}) {}

FPAcquire::FPAcquire(DataStore* templateStore, int mode)
    : PolarisationClient(templateStore, mode,
                         Setup{4, 5, FPHVStore(), FPBackgroundStore(), FPCalibration,
                               "Cannot create FPAcquire object.  No PEM installed.\n",
                               "Cannot create FPAcquire object.  No CD (DC) PMU installed.\n",
                               "Cannot create FPAcquire object.  No CD (AC) PMU installed.\n"}) {}

// ---- Control ------------------------------------------------------------------------

DataStore* PolarisationClient::GetReferenceStore() {
    // The caller gets a pointer into this client's setup and does not own it. Null means that no
    // compatible background is in use.
    return m_backgroundValid.load() ? &m_setup.background : nullptr;
}

bool PolarisationClient::IsHVRecordCompatible() {
    return channelclient::IsWavelengthCompatible(m_setup.hvRecord, *m_result);
}

bool PolarisationClient::IsBackgroundCompatible() {
    return channelclient::IsWavelengthCompatible(m_setup.background, *m_result);
}

// ---- APD ----------------------------------------------------------------------------

ResultCode PolarisationClient::SwitchConnectedApdOff(bool* switched) {
    // The flag tells that an APD was connected, not that switching it off worked; the return value
    // tells that. With no connected APD the result is kOk.
    APD* apd = g_APD;
    *switched = apd && apd->IsConnected();
    return *switched ? SwitchApdBiasOff(*apd) : rc::kOk;
}

ResultCode FP4Acquire::PrepareApd() {
    bool switched = false;
    return SwitchConnectedApdOff(&switched);
}

// A connected APD is switched off and still refused: the answer is kEUIllegalCommand whatever the
// switching returned. FP4Acquire, in contrast, accepts it and passes the switching result on.
ResultCode FPAcquire::PrepareApd() {
    bool switched = false;
    SwitchConnectedApdOff(&switched);
    return switched ? rc::kEUIllegalCommand : rc::kOk;
}

// ---- PEM and HV record --------------------------------------------------------------

ResultCode PolarisationClient::SetWavelength(int tenths) {
    const double nm = tenths / 10.0;
    // Moves the HV record to the position nearest the new wavelength (5000 tenths are 500.0 nm),
    // so that OnTargetSignalReached later reads the voltage recorded there.
    if (m_hvRecordValid.load()) {
        DataStore& record = m_setup.hvRecord;
        try {
            const int index = record.GetDimensionByName(vocabulary::kWavelength).FindNearestIndex(nm);
            record.SetDimensionPositionByName(vocabulary::kWavelength, index);
        } catch (const std::exception&) {
            // The record keeps its position.
        }
    }
    ResultCode result = rc::kOk;
    // At 60 nm or below the PEM is left as it is and the result stays kOk. A PEM that is no longer
    // present gives kNotPresent, but outside idle mode the base class still receives the
    // wavelength.
    if (nm > 60.0) {
        const double amplitude = channelclient::PemAmplitude(nm, m_pemSlope, m_pemIntercept,
                                                             m_pemCurve, m_retardation);
        PEM* pem = g_PEM;
        result = pem ? pem->SetAmplitude(static_cast<float>(amplitude)) : rc::kNotPresent;
    }
    if (!IsIdleMonitor()) {
        AcquireClient::SetWavelength(tenths);
    }
    return result;
}

// Gives the DC detector the voltage recorded for it at the wavelength position that SetWavelength
// chose. Without a valid record the detector is left alone.
void PolarisationClient::OnTargetSignalReached() {
    if (!m_dcChannel || !m_hvRecordValid.load()) {
        return;
    }
    DataStore& record = m_setup.hvRecord;
    double hv = 0.0;
    try {
        const int hvProp = record.GetPropertyIndex(vocabulary::kHV);
        if (hvProp >= 0) {
            const int k = record.GetDimensionByName(vocabulary::kChannel).FindNearestIndex(m_dcDetector);
            hv = record.GetDataSliceByName(vocabulary::kChannel, hvProp)[k];
        }
    } catch (const std::exception&) {
        // A failed lookup, like a record without an HV property, sends 0 to the detector; the
        // former voltage is not kept.
        hv = 0.0;
    }
    m_dcChannel->SetHV(hv);
}

// ---- Values -------------------------------------------------------------------------

PolarisationClient::Value PolarisationClient::FPValue(double ac, double dc, double cal,
                                                      double gchan, double j0, double j2,
                                                      bool anisotropy) {
    // With ac 0.5, dc 1, cal 1, gchan 1, j0 0 and j2 0.5, dcTerm is 3. Polarisation is then 3 /
    // (1.5 + 3) = 0.667 and anisotropy 2 / (0.5 + 3) = 0.571, which agrees with 2P / (3 - P).
    Value out;
    const double dcTerm = 6.0 * gchan * j2 * dc;
    const double numerator = (anisotropy ? 4.0 : 6.0) * cal * ac;
    // In the polarisation form cal stands in the denominator too, so the value is not proportional
    // to cal; in the anisotropy form it is.
    const double denominator =
        (anisotropy ? 1.0 + 3.0 * j0 : 2.0 * cal + 1.0 + 3.0 * j0) * ac + dcTerm;
    // A zero denominator, as with no signal on either channel, gives 0 instead of a division.
    out.v = denominator != 0.0 ? numerator / denominator : 0.0;
    // The intensity does not depend on cal, but it needs gchan and j2 to be nonzero. For the
    // numbers above it is 1 + 0.5 / 3 = 1.167.
    out.intensity = dc + (1.0 + 3.0 * j0) * ac / (6.0 * gchan * j2);
    return out;
}

PolarisationClient::Value PolarisationClient::Convert(double ac, double dc) const {
    const FPCalibrationSet& c = m_setup.calibration;
    return FPValue(ac, dc, c.Cal.load(), c.Gchan.load(), c.J0.load(), c.J2.load(), m_anisotropy);
}

// Supplies the AC and DC background that both conversions subtract. Without a valid background, or
// when the lookup throws, it returns a default Background, so the run goes on.
PolarisationClient::Background PolarisationClient::BackgroundAtCurrentWavelength() {
    if (!m_backgroundValid.load()) {
        return Background{};
    }
    try {
        const float wavelength = m_result->GetCurrentDimensionValueByName(vocabulary::kWavelength);
        const channelclient::BaselinePoint point =
            channelclient::BaselineAt(m_setup.background, wavelength);
        return Background{point.ac, point.dc};
    } catch (const std::exception&) {
        return Background{};
    }
}

float PolarisationClient::RawElement0(int p) {
    return m_raw->GetDataSliceByName(vocabulary::kChannel, m_rawProp[p])[0];
}

void PolarisationClient::AppendLivePoint(int along, int k) {
    channelclient::AppendLivePoint(*m_result, along, k);
}

// ---- Conversions --------------------------------------------------------------------

void PolarisationClient::ProcessPoint(int d) {
    DataStore& raw = *m_raw;
    DataStore& result = *m_result;
    const int voltage = m_rawProp[PFP];
    if (!SelectMeasured(voltage, m_resultProp[PFP])) {
        return;
    }
    // AC is read first and DC second, which leaves the raw store on the DC channel when the HV and
    // count slices are copied below.
    raw.SetDimensionPositionByName(vocabulary::kChannel, kAC);
    const std::vector<float> ac = raw.GetCurrentDataSlice(d).ToVector();
    raw.SetDimensionPositionByName(vocabulary::kChannel, kDC);
    const std::vector<float> dc = raw.GetCurrentDataSlice(d).ToVector();
    const size_t n = dc.size();
    // By value, as the current point does: the background's wavelength list
    // need not be the run's.
    const Background bg = BackgroundAtCurrentWavelength();

    QLIB::Array<float> values(static_cast<uint32_t>(n));
    QLIB::Array<float> intensities(static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) {
        // The DC slice sets the length of the result; points that a shorter AC slice lacks count
        // as an AC of 0 before the background is subtracted.
        const double a = (k < ac.size() ? ac[k] : 0.0) - bg.ac;
        const Value value = Convert(a, dc[k] - bg.dc);
        values[static_cast<int64_t>(k)] = static_cast<float>(value.v);
        intensities[static_cast<int64_t>(k)] = static_cast<float>(value.intensity);
    }
    result.SetDataSlice(d, m_resultProp[PFP], values);
    if (m_resultProp[PFluo] >= 0) {
        result.SetDataSlice(d, m_resultProp[PFluo], intensities);
    }
    CopyRawSlice(d, m_resultProp[PHV], m_rawProp[PHV]);
    CopyRawSlice(d, m_resultProp[PCount], m_rawProp[PCount]);

    if (!IsIdleMonitor()) {
        PublishPointAlong(d);
    }
}

// The return value matters to the calibration run, which feeds it to ApplyCalibrationReading. The
// 0.0 returned when the properties cannot be selected is counted there but leaves the factor
// unchanged.
double PolarisationClient::UpdateCurrentPoint() {
    DataStore& raw = *m_raw;
    const int voltage = m_rawProp[PFP];
    if (!SelectMeasured(voltage, m_resultProp[PFP])) {
        return 0.0;
    }
    const QLIB::Array<float> slice = raw.GetCurrentDataSliceByName(vocabulary::kChannel);
    const Background bg = BackgroundAtCurrentWavelength();
    const Value value = Convert(slice[kAC] - bg.ac, slice[kDC] - bg.dc);

    SetLiveSignal(static_cast<float>(value.v), 0.0f);
    WriteResult(m_resultProp[PFP], static_cast<float>(value.v));
    if (m_resultProp[PFluo] >= 0) {
        WriteResult(m_resultProp[PFluo], static_cast<float>(value.intensity));
    }
    for (Prop p : {PHV, PCount, PTemperature}) {
        if (m_resultProp[p] >= 0 && m_rawProp[p] >= 0) {
            WriteResult(m_resultProp[p], RawElement0(p));
        }
    }
    // The copies above deal with other properties, so both stores are put back on the polarisation
    // property for whoever reads the current value next.
    m_result->SetCurrentProperty(m_resultProp[PFP]);
    raw.SetCurrentProperty(voltage);
    return value.v;
}

// Stores the DC voltage itself where a polarisation value would stand, and blanks the first live
// signal while keeping the second.
void PolarisationClient::StoreVoltagePoint() {
    DataStore& raw = *m_raw;
    const int voltage = m_rawProp[PFP];
    if (!SelectMeasured(voltage, m_resultProp[PFP])) {
        return;
    }
    const float dc = raw.GetCurrentDataSliceByName(vocabulary::kChannel)[kDC];
    WriteResult(m_resultProp[PFP], dc);
    SetLiveSignal(0.0f, GetLiveSignal(1));
    if (m_resultProp[PHV] >= 0 && m_rawProp[PHV] >= 0) {
        raw.SetCurrentProperty(m_rawProp[PHV]);
        const float hv = raw.CurrentValue();
        raw.SetCurrentProperty(voltage);
        WriteResult(m_resultProp[PHV], hv);
    }
    if (m_resultProp[PCount] >= 0 && m_rawProp[PCount] >= 0) {
        WriteResult(m_resultProp[PCount], RawElement0(PCount));
    }
    m_result->SetCurrentProperty(m_resultProp[PFP]);
}

void PolarisationClient::UpdateLiveSignal() {
    switch (m_mode) {
    case AcquireModeMeasurement:
    case AcquireModeIdle:
        UpdateCurrentPoint();
        break;
    case AcquireModeBaseline:
        // Both calls write the polarisation property of the result, so StoreVoltagePoint must come
        // second for the DC voltage to remain there.
        UpdateCurrentPoint();
        StoreVoltagePoint();
        break;
    case AcquireModeCalibration:
        ApplyCalibrationReading(UpdateCurrentPoint());
        break;
    case kModeHVRecord:
        StoreVoltagePoint();
        break;
    default:
        break;
    }
    if (IsIdleMonitor()) {
        return;
    }
    AcquireClient::UpdateLiveSignal();
    // Calibration and HV-record runs reach the base class as well but add no live points.
    if (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline) {
        AppendLivePoint(-1, 0);
    }
}

// ---- Calibration --------------------------------------------------------------------

void PolarisationClient::ApplyCalibrationReading(double reading) {
    ++m_calCount;
    m_lastCalError = m_calTarget - reading;
    // A reading of 0 (no signal) would make the factor infinite.
    if (reading != 0.0 && std::isfinite(reading)) {
        std::atomic<double>& cal = m_setup.calibration.Cal;
        // With Cal 1.0, a target of 0.5 and a reading of 0.4, Cal becomes 1.25. Because
        // polarisation is not proportional to Cal, one step does not land exactly on the target
        // and further readings close the gap.
        cal = cal.load() * m_calTarget / reading;
    }
}

bool PolarisationClient::IsCalibrationDone() {
    if (m_mode != AcquireModeCalibration) {
        return true;
    }
    if (m_calCount < kCalibrationReadings) {
        return false;
    }
    // With a target of 0.5, an error of 0.0004 is 0.08 percent and passes, while 0.001 is 0.2
    // percent and fails.
    const double percent = std::fabs(m_lastCalError) * 100.0 / m_calTarget;
    if (percent <= kCalibrationPercent) {
        // Starting the count over makes a further calibration take its full number of readings
        // again.
        m_calCount = 0;
        return true;
    }
    return false;
}

// ---- Sample counts ------------------------------------------------------------------

void PolarisationClient::PrepareFullSampleCount() {
    // FPTClient calls this too, so it must work on the global device alone and use no state of
    // this client.
    if (Acquire* acquire = g_Acquire) {
        acquire->SetSampleCount(acquire->GetSampleSize());
    }
}

void PolarisationClient::PrepareSampleCount() { PrepareFullSampleCount(); }

void PolarisationClient::AdjustSampleCount(double target) {
    Acquire* acquire = g_Acquire;
    if (!acquire) {
        return;
    }
    // The noise is judged on the AC/DC ratio of the readings, not on the final polarisation value.
    // Entries without a nonzero DC partner stay at 0.
    const std::vector<float> ac = acquire->FillChannelValues2(m_acDetector);
    const std::vector<float> dc = acquire->FillChannelValues2(m_dcDetector);
    std::vector<double> r(ac.size(), 0.0);
    for (size_t i = 0; i < ac.size(); ++i) {
        if (i < dc.size() && dc[i] != 0.0f) {
            r[i] = static_cast<double>(ac[i]) / dc[i] + 0.5;
        }
    }
    if (const std::optional<int> count = channelclient::NoiseSampleCount(r, target)) {
        acquire->SetSampleCount(*count);
    }
}

// ---- End of run ---------------------------------------------------------------------

void PolarisationClient::OnFinished() {
    // A measurement takes over only the remarks, because its values are already in the result
    // store. The baseline and HV-record runs are made for their raw voltages, so the whole raw
    // store replaces the background or record.
    if (m_mode == AcquireModeMeasurement) {
        m_result->remarks = m_raw->remarks;
    } else if (m_mode == AcquireModeBaseline) {
        m_setup.background = *m_raw;
    } else if (m_mode == kModeHVRecord) {
        m_setup.hvRecord = *m_raw;
    }
    if (!IsIdleMonitor()) {
        AcquireClient::OnFinished();
    }
}
