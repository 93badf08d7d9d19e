#include "acquisition/ORDClient.h"

#include "acquisition/ApdPreparation.h"
#include "acquisition/CalAcquire.h"
#include "acquisition/KIdleAcquire.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* kRawTitle = "Optical Rotation Voltage Data";
constexpr const char* kNoPemText = "Cannot create ORDClient object.  No PEM installed.\n";
constexpr const char* kNoChannelsText = "Error! ORD photometric channels not installed!";
constexpr const char* kDemodulationText = "Failed to set ORD AC demodulation frequency.";
constexpr const char* kPropertyText = "Error! Inappropriate Property name in ORDClient.";
constexpr const char* kNoBaselineText =
    "Warning!\n\nNo valid baseline is available.\n\nThe basline will default to zero.  You may "
    "want to run a baseline first.\n";

constexpr const char* kPropNames[] = {
    vocabulary::kOpticalRotation,
    vocabulary::kAbsorbance,
    vocabulary::kFluorescence,
    vocabulary::kVoltage,
    vocabulary::kHV,
    vocabulary::kCount,
    vocabulary::kTemperature,
    "pH",
};

constexpr int kDC = 0;
constexpr int kAC = 1;
constexpr int kFluo = 2;
constexpr double kMaxAbsorbance = 5.5;
constexpr double kNoLightVolts = 3.1622777e-06;
constexpr double kMillidegreesPerRadian = 180000.0 / std::numbers::pi;

bool Present(const DataStore& store, const char* token) {
    return store.HasOptionToken(vocabulary::kOpticalRotation, token) == 1;
}

// -log10(dc / blDc), 5.5 when that ratio is not positive (or blDc is 0).
double AbsorbanceAgainst(double dc, double blDc) {
    const double ratio = blDc != 0.0 ? dc / blDc : 0.0;
    return ratio > 0.0 ? -std::log10(ratio) : kMaxAbsorbance;
}

} // namespace

const channelclient::HVCountRule ORDClient::kSampleCountRule{1000.0, true, 4.5, 1e-6, 10.0};

ORDClient::ORDClient(DataStore* templateStore, int mode)
    : PemChannelClient(templateStore, mode, "ORDClient needs a template.", "ORD CALIBRATION ABORTED!") {
    for (int p = 0; p < PropCount; ++p) {
        m_resultProp[p] = m_result->GetPropertyIndex(kPropNames[p]);
        m_rawProp[p] = -1;
    }
    const PEM::ControlParameters pem = RequirePem(kNoPemText).GetControlParameters();
    SetPemDrive(pem.PEMslope, pem.PEMintcpt, pem.PEMcurve, pem.ORDretard);
    PMU* dc = g_DetectorChannel[4];
    PMU* ac = g_DetectorChannel[5];
    if (!dc || !ac) {
        throw std::runtime_error(kNoChannelsText);
    }
    if (ac->Reserved36(1, 0) != rc::kOk) {
        throw std::runtime_error(kDemodulationText);
    }
    const DataStore& t = *m_result;
    if (t.GetPropertyCount() < 1 ||
        t.GetPropertyName(0, false).find(vocabulary::kOpticalRotation) == std::string::npos) {
        throw std::runtime_error(kPropertyText);
    }

    m_subtractBaseline = CheckBaselineOptions(vocabulary::kOpticalRotation, kNoBaselineText);

    MakeChannelRawStore(kRawTitle, m_resultProp[PFluo]);
    DataStore& raw = *m_raw;
    for (int p = 0; p < PropCount; ++p) {
        m_rawProp[p] = raw.GetPropertyIndex(kPropNames[p]);
    }
    if (m_rawProp[PRot] >= 0) {
        raw.properties[m_rawProp[PRot]] = Present(t, "-autopm") ? "Voltage -autopm" : "Voltage";
        raw.SetCurrentProperty(m_rawProp[PRot]);
    }
    for (int d = 0; d < m_result->GetDimensionCount(); ++d) {
        m_result->SetDimensionPosition(d, 0);
    }
    if (m_resultProp[PRot] >= 0) {
        m_result->SetCurrentProperty(m_resultProp[PRot]);
    }

    CreateEngine(true);
}

DataStore& ORDClient::BaselineStore() { return ORDBaselineStore(); }

// ---- Values -----------------------------------------------------------------------

double ORDClient::RotationRatio(double ac, double dc) {
    const double k = 4.0 * ORDChannelGain.load() * ORDJ2Factor.load();
    const double q = 2.0 * ORDJ0Factor.load() * ac - k * dc;
    return q != 0.0 ? ORDCalibrationFactor.load() * ac / q : 0.0;
}

double ORDClient::Rotation(double ac, double dc, double blAc, double blDc, bool subtract) {
    const double offset = subtract ? RotationRatio(blAc, blDc) : 0.0;
    return (RotationRatio(ac, dc) - offset) * kMillidegreesPerRadian;
}

channelclient::BaselinePoint ORDClient::BaselineAtCurrentWavelength() {
    if (!m_baselineValid.load()) {
        return {};
    }
    try {
        const float wavelength = m_result->GetCurrentDimensionValueByName(vocabulary::kWavelength);
        return channelclient::BaselineAt(ORDBaselineStore(), wavelength);
    } catch (const std::exception&) {
        return {};
    }
}

bool ORDClient::HasHVInformation() const {
    return m_resultProp[PAbs] >= 0 && m_resultProp[PHV] >= 0 && m_rawProp[PAbs] >= 0 &&
           m_rawProp[PHV] >= 0;
}

void ORDClient::WriteResult(int p, float value) {
    if (p < 0) {
        return;
    }
    m_result->SetCurrentProperty(p);
    m_result->CurrentValue() = value;
}

// ---- Conversions ------------------------------------------------------------------

void ORDClient::ProcessPoint(int d) {
    DataStore& raw = *m_raw;
    DataStore& result = *m_result;
    const int rawRot = m_rawProp[PRot];
    if (rawRot < 0 || m_resultProp[PRot] < 0) {
        return;
    }
    raw.SetCurrentProperty(rawRot);
    raw.SetDimensionPositionByName(vocabulary::kChannel, kAC);
    const std::vector<float> ac = raw.GetCurrentDataSlice(d).ToVector();
    raw.SetDimensionPositionByName(vocabulary::kChannel, kDC);
    const std::vector<float> dc = raw.GetCurrentDataSlice(d).ToVector();
    const double hv =
        m_rawProp[PHV] >= 0 ? raw.GetDataSliceByName(vocabulary::kChannel, m_rawProp[PHV])[0] : 0.0;
    const size_t n = dc.size();
    const channelclient::BaselinePoint bl = BaselineAtCurrentWavelength();

    QLIB::Array<float> values(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        values[static_cast<int64_t>(i)] = static_cast<float>(
            Rotation(i < ac.size() ? ac[i] : 0.0, dc[i], bl.ac, bl.dc, m_subtractBaseline));
    }
    result.SetDataSlice(d, m_resultProp[PRot], values);

    if (m_resultProp[PAbs] >= 0) {
        const double h = HasHVInformation()
                             ? channelclient::HVAbsorbanceTerm(hv, bl.hv, ORDAutoAbsFactor.load())
                             : 0.0;
        for (size_t i = 0; i < n; ++i) {
            values[static_cast<int64_t>(i)] =
                static_cast<float>(h + AbsorbanceAgainst(dc[i], bl.dc));
        }
        result.SetDataSlice(d, m_resultProp[PAbs], values);
    }
    if (m_resultProp[PVoltage] >= 0) {
        result.SetDataSlice(d, m_resultProp[PVoltage], raw.GetDataSlice(d, rawRot));
    }
    if (m_resultProp[PFluo] >= 0) {
        raw.SetDimensionPositionByName(vocabulary::kChannel, kFluo);
        result.SetDataSlice(d, m_resultProp[PFluo], raw.GetCurrentDataSlice(d));
    }
    if (m_resultProp[PHV] >= 0 && m_rawProp[PHV] >= 0) {
        // The DC detector's HV, as the live value.
        const int channel = raw.GetDimensionIndex(vocabulary::kChannel);
        const int at = raw.GetDimensionPosition(channel);
        raw.SetDimensionPosition(channel, kDC);
        result.SetDataSlice(d, m_resultProp[PHV], raw.GetDataSlice(d, m_rawProp[PHV]));
        raw.SetDimensionPosition(channel, at);
    }
    if (m_resultProp[PCount] >= 0 && m_rawProp[PCount] >= 0) {
        result.SetDataSlice(d, m_resultProp[PCount], raw.GetDataSlice(d, m_rawProp[PCount]));
    }

    if (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline) {
        PublishPoint(d);
    }
}

void ORDClient::UpdateLiveSignal() {
    DataStore& raw = *m_raw;
    const int rawRot = m_rawProp[PRot];
    if (rawRot < 0 || m_resultProp[PRot] < 0) {
        return;
    }
    raw.SetCurrentProperty(rawRot);
    const QLIB::Array<float> slice = raw.GetCurrentDataSliceByName(vocabulary::kChannel);
    const double ac = slice[kAC];
    const double dc = slice[kDC];
    const auto rawAt = [&raw](int p, int k) {
        return raw.GetDataSliceByName(vocabulary::kChannel, p)[k];
    };
    const double hv = m_rawProp[PHV] >= 0 ? rawAt(m_rawProp[PHV], 0) : 0.0;
    const channelclient::BaselinePoint bl = BaselineAtCurrentWavelength();

    const double rotation = Rotation(ac, dc, bl.ac, bl.dc, m_subtractBaseline);
    SetLiveSignal(static_cast<float>(rotation), 0.0f);
    WriteResult(m_resultProp[PRot], static_cast<float>(rotation));
    if (m_rawProp[PCount] >= 0) {
        WriteResult(m_resultProp[PCount], rawAt(m_rawProp[PCount], 0));
    }
    if (m_resultProp[PFluo] >= 0) {
        WriteResult(m_resultProp[PFluo], slice[kFluo]);
    }
    if (m_rawProp[PHV] >= 0) {
        WriteResult(m_resultProp[PHV], static_cast<float>(hv));
    }
    if (m_resultProp[PAbs] >= 0) {
        double a = 0.0;
        if (HasHVInformation()) {
            double term = 0.0;
            if (dc <= kNoLightVolts) {
                term = kMaxAbsorbance;
            } else if (bl.dc > 0.0) {
                term = -std::log10(dc / bl.dc);
            }
            a = channelclient::HVAbsorbanceTerm(hv, bl.hv, ORDAutoAbsFactor.load()) + term;
        } else {
            const double r = bl.dc > 0.0 ? dc / bl.dc : 0.0;
            a = r > 0.0 ? -std::log10(r) : kMaxAbsorbance;
        }
        WriteResult(m_resultProp[PAbs], static_cast<float>(a));
    }
    if (m_rawProp[PVoltage] >= 0) {
        WriteResult(m_resultProp[PVoltage], static_cast<float>(dc));
    }
    if (m_resultProp[PTemperature] >= 0 && m_rawProp[PTemperature] >= 0) {
        WriteResult(m_resultProp[PTemperature], rawAt(m_rawProp[PTemperature], 0));
    }
    if (m_rawProp[PPH] >= 0) {
        WriteResult(m_resultProp[PPH], rawAt(m_rawProp[PPH], 0));
    }
    m_result->SetCurrentProperty(m_resultProp[PRot]);
    raw.SetCurrentProperty(rawRot);

    if (m_mode == AcquireModeCalibration) {
        AccumulateCalibrationReading(rotation);
    } else if (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline) {
        PublishLiveSignal();
    }
}

bool ORDClient::IsCalibrationDone() {
    if (m_mode != AcquireModeCalibration) {
        return true;
    }
    return m_cal.Settle(ORDCalibrationFactor, ORDCalibrationTarget.load());
}

// ---- Sample counts ------------------------------------------------------------------

void ORDClient::PrepareSampleCount() {
    channelclient::PrepareSampleCountFor(g_DetectorChannel[4], kSampleCountRule);
}

void ORDClient::AdjustSampleCount(double target) {
    Acquire* acquire = g_Acquire;
    if (!acquire) {
        return;
    }
    const std::vector<float> ch4 = acquire->GetChannelValues(4);
    const std::vector<float> ch5 = acquire->GetChannelValues(5);
    const double factor = ORDCalibrationFactor.load();
    const size_t n = std::min(ch4.size(), ch5.size());
    std::vector<double> r(n);
    for (size_t i = 0; i < n; ++i) {
        r[i] = ch4[i] != 0.0f ? factor * ch5[i] / ch4[i] : 0.0;
    }
    if (const std::optional<int> count = channelclient::NoiseSampleCount(r, target)) {
        acquire->SetSampleCount(*count);
    }
}

// ---- End of run ------------------------------------------------------------------------

void ORDClient::OnFinished() {
    FinishRun("ORD CALIBRATION FINISHED!");
}
