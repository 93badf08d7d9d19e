/*
 * Computes polarisation or anisotropy from two unmodulated detector signals, one parallel and one
 * perpendicular. UpdateLiveSignal converts the current raw point in measurement and idle mode,
 * ProcessPoint converts a slice, and both scale the perpendicular arm by FPTCorrectionFactor
 * before calling FPTValue. A calibration run collects ratios of the two arms instead;
 * IsCalibrationDone stores their mean as that factor, so a calibration takes effect only once this
 * check succeeds. The factor is kept outside the client and outlasts it.
 */
#include "acquisition/FPTClient.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/CalAcquire.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/FPAcquire.h"
#include "acquisition/KIdleAcquire.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Pem.h"
#include "support/Diagnostics.h"

#include <optional>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* kRawTitle = "Fluorescence Polarisation Voltage Data";

constexpr const char* kPropNames[] = {
    vocabulary::kFluoPolarisation, vocabulary::kFluorescence, vocabulary::kHV,
    vocabulary::kCount,            vocabulary::kTemperature,
};

// Channel positions of the raw store: the parallel and the perpendicular arm.
constexpr int kParallel = 0;
// The order follows the detector list given to MakeRawStore: detector 1 is the parallel arm,
// detector 3 the perpendicular one.
constexpr int kPerpendicular = 1;

} // namespace

// ---- Construction -------------------------------------------------------------------

FPTClient::FPTClient(DataStore* templateStore, int mode)
    : RawStoreClient(templateStore, mode, "FPTClient needs a template.") {
    for (int p = 0; p < PropCount; ++p) {
        m_resultProp[p] = m_result->GetPropertyIndex(kPropNames[p]);
        m_rawProp[p] = m_resultProp[p];
    }
    // The PEM is optional here: construction goes on without one.
    if (PEM* pem = g_PEM) {
        pem->SetAmplitude(0.0f); // no modulation in this arrangement
    }
    const DataStore& t = *m_result;
    m_anisotropy = t.HasOptionToken(vocabulary::kFluoPolarisation, "-Ani") == 1;

    m_raw = channelclient::MakeRawStore(t, kRawTitle, m_resultProp[PFluo], {1.0f, 3.0f});
    DataStore& raw = *m_raw;
    for (int p = 0; p < PropCount; ++p) {
        m_rawProp[p] = raw.GetPropertyIndex(kPropNames[p]);
    }
    if (m_rawProp[PFP] >= 0) {
        raw.properties[m_rawProp[PFP]] = "Voltage";
        raw.SetCurrentProperty(m_rawProp[PFP]);
    }
    ZeroPositions(*m_result);
    if (m_resultProp[PFP] >= 0) {
        m_result->SetCurrentProperty(m_resultProp[PFP]);
    }

    // The engine is set last because it receives this client, which must have its raw store and
    // indices by then. Modes other than these three get no engine here.
    if (m_mode == AcquireModeMeasurement) {
        StartEngine(std::make_unique<VoltAcquire>(this));
    } else if (m_mode == AcquireModeCalibration) {
        SetEngine(std::make_unique<CalAcquire>(this));
    } else if (m_mode == AcquireModeIdle) {
        SetEngine(std::make_unique<KIdleAcquire>(this));
    }
}

// ---- Control ------------------------------------------------------------------------

ResultCode FPTClient::PrepareApd() {
    bool switched = false;
    // The flag is not evaluated, since a connected APD is no obstacle for this client; the result
    // of switching it off is passed on.
    return PolarisationClient::SwitchConnectedApdOff(&switched);
}

// ---- Values -------------------------------------------------------------------------

FPTClient::Value FPTClient::FPTValue(double a, double b, bool anisotropy) {
    Value out;
    // With a = 3 and b = 1, polarisation is 2 / 4 = 0.5 and anisotropy 2 / 5 = 0.4. The intensity
    // is 5 in both cases, as the perpendicular part counts twice.
    const double denominator = anisotropy ? a + 2.0 * b : a + b;
    out.v = denominator != 0.0 ? (a - b) / denominator : 0.0;
    out.intensity = a + 2.0 * b;
    return out;
}

// ---- Conversions --------------------------------------------------------------------

void FPTClient::ProcessPoint(int d) {
    DataStore& raw = *m_raw;
    DataStore& result = *m_result;
    const int voltage = m_rawProp[PFP];
    if (!SelectMeasured(voltage, m_resultProp[PFP])) {
        return;
    }
    raw.SetDimensionPositionByName(vocabulary::kChannel, kParallel);
    const std::vector<float> a = raw.GetCurrentDataSlice(d).ToVector();
    raw.SetDimensionPositionByName(vocabulary::kChannel, kPerpendicular);
    // A copy: the raw store keeps the perpendicular arm as measured.
    std::vector<float> b = raw.GetCurrentDataSlice(d).ToVector();
    const size_t n = a.size();
    const double correction = FPTCorrectionFactor.load();

    QLIB::Array<float> values(static_cast<uint32_t>(n));
    QLIB::Array<float> intensities(static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) {
        // A missing perpendicular value counts as 0, which makes the result 1 for any nonzero
        // parallel value.
        const double corrected = (k < b.size() ? b[k] : 0.0f) * correction;
        const Value value = FPTValue(a[k], corrected, m_anisotropy);
        values[static_cast<int64_t>(k)] = static_cast<float>(value.v);
        intensities[static_cast<int64_t>(k)] = static_cast<float>(value.intensity);
    }
    result.SetDataSlice(d, m_resultProp[PFP], values);
    if (m_resultProp[PFluo] >= 0) {
        result.SetDataSlice(d, m_resultProp[PFluo], intensities);
    }
    CopyRawSlice(d, m_resultProp[PCount], m_rawProp[PCount]);

    if (!IsIdleMonitor()) {
        PublishPointAlong(d);
    }
}

double FPTClient::UpdateCurrentPoint() {
    DataStore& raw = *m_raw;
    const int voltage = m_rawProp[PFP];
    if (!SelectMeasured(voltage, m_resultProp[PFP])) {
        return 0.0;
    }
    const QLIB::Array<float> slice = raw.GetCurrentDataSliceByName(vocabulary::kChannel);
    // The background comes off each arm before the correction is applied, because the factor
    // itself is computed from background-corrected readings.
    const double a = slice[kParallel] - FPTBackground1.load();
    const double b = (slice[kPerpendicular] - FPTBackground3.load()) * FPTCorrectionFactor.load();
    const Value value = FPTValue(a, b, m_anisotropy);

    SetLiveSignal(static_cast<float>(value.v), 0.0f);
    WriteResult(m_resultProp[PFP], static_cast<float>(value.v));
    if (m_resultProp[PFluo] >= 0) {
        WriteResult(m_resultProp[PFluo], static_cast<float>(value.intensity));
    }
    if (m_resultProp[PCount] >= 0 && m_rawProp[PCount] >= 0) {
        WriteResult(m_resultProp[PCount],
                    raw.GetDataSliceByName(vocabulary::kChannel, m_rawProp[PCount])[0]);
    }
    m_result->SetCurrentProperty(m_resultProp[PFP]);
    raw.SetCurrentProperty(voltage);
    return value.v;
}

void FPTClient::UpdateLiveSignal() {
    if (m_mode == AcquireModeMeasurement || m_mode == AcquireModeIdle) {
        UpdateCurrentPoint();
    } else if (m_mode == AcquireModeCalibration) {
        // A calibration reading sets only the live signals, to the running mean and its spread;
        // the result store gets no value.
        AddCalibrationReading();
    }
    if (IsIdleMonitor()) {
        return;
    }
    AcquireClient::UpdateLiveSignal();
    if (m_mode == AcquireModeMeasurement) {
        channelclient::AppendLivePoint(*m_result, -1, 0);
    }
}

// ---- Calibration --------------------------------------------------------------------

double FPTClient::AddCalibrationReading() {
    DataStore& raw = *m_raw;
    const int voltage = m_rawProp[PFP];
    // The neutral ratio 1 stands in when the voltage property is missing or the perpendicular arm
    // equals its background. Such a reading still counts towards the mean.
    double x = 1.0;
    if (voltage >= 0) {
        raw.SetCurrentProperty(voltage);
        const QLIB::Array<float> slice = raw.GetCurrentDataSliceByName(vocabulary::kChannel);
        const double b = slice[kPerpendicular] - FPTCalBackground3.load();
        if (b != 0.0) {
            // A parallel signal of 1.2 over a perpendicular one of 1.0 gives 1.2. Scaling the
            // perpendicular arm by this makes both arms equal, so the calibration sample itself
            // reads as polarisation 0.
            x = (slice[kParallel] - FPTCalBackground1.load()) / b;
        }
    }
    ++m_calCount;
    m_calSum += x;
    m_calSquares += x * x;
    const double mean = m_calSum / m_calCount;
    if (m_calSum == 0.0) {
        m_calSpread = 1.0;
    } else {
        // As the instrument has always computed it: the integer quotient
        // 1 / count is 1 for the first reading and 0 after it, so the spread
        // is 0 after one reading and squares / sum^2 (about 1 / count for
        // steady readings) after more.
        const int q = 1 / m_calCount;
        // Two readings of 1.2 give 2.88 / 5.76 = 0.5, and four give 0.25. For steady readings the
        // tolerance therefore sets how many are needed: 0.1 takes about ten.
        m_calSpread = m_calSquares / (m_calSum * m_calSum) - q;
    }
    SetLiveSignal(static_cast<float>(mean), static_cast<float>(m_calSpread));
    return mean;
}

bool FPTClient::IsCalibrationDone() {
    if (m_mode != AcquireModeCalibration) {
        return true;
    }
    const double mean = m_calCount >= 1 ? m_calSum / m_calCount : 1.0;
    // A first reading with a nonzero ratio has a spread of 0, so without the count test a single
    // reading would end the calibration.
    if (m_calSpread <= FPTCalibrationTolerance.load() && m_calCount >= 2) {
        // The conversions and AdjustSampleCount load the factor anew on each call, so the new
        // value counts from then on. The sums are not cleared here; asking again without a further
        // reading stores the same mean.
        FPTCorrectionFactor = mean;
        return true;
    }
    return false;
}

// ---- Sample counts ------------------------------------------------------------------

void FPTClient::PrepareSampleCount() { PolarisationClient::PrepareFullSampleCount(); }

void FPTClient::AdjustSampleCount(double target) {
    Acquire* acquire = g_Acquire;
    if (!acquire) {
        return;
    }
    const std::vector<float> ch1 = acquire->FillChannelValues2(1);
    const std::vector<float> ch3 = acquire->FillChannelValues2(3);
    const double correction = FPTCorrectionFactor.load();
    std::vector<double> r(ch1.size(), 0.0);
    double sum = 0.0;
    double squares = 0.0;
    for (size_t i = 0; i < ch1.size(); ++i) {
        // The noise is judged on the polarisation form even when the client reports anisotropy,
        // with the same correction factor as the conversions.
        const double b = (i < ch3.size() ? ch3[i] : 0.0f) * correction;
        const double total = ch1[i] + b;
        r[i] = total != 0.0 ? (ch1[i] - b) / total : 0.0;
        sum += r[i];
        squares += r[i] * r[i];
    }
    const std::optional<int> count = channelclient::NoiseSampleCount(r, target);
    if (!count) {
        return;
    }
    const double n = static_cast<double>(r.size());
    // The variance serves the diagnostic line only; the count comes from NoiseSampleCount. For a
    // standard deviation of 0.01 and a target of 0.005 the line shows 0.0001 / 0.000025 + 1 = 5 in
    // brackets.
    const double variance = squares / n - (sum / n) * (sum / n);
    support::DiagnosticLine() << "taking " << *count << " samples " << " ("
                              << variance / (target * target) + 1.0 << ") std: " << target;
    acquire->SetSampleCount(*count);
}
