#include "acquisition/LDClient.h"

#include "acquisition/ApdPreparation.h"
#include "acquisition/CDAcquire.h"
#include "acquisition/ChannelClientSupport.h"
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

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

constexpr const char* kRawTitle = "Linear Dichroism Voltage Data";
constexpr const char* kNoPemText = "Cannot create LDClient object.  No PEM installed.\n";
constexpr const char* kNoChannelsText = "Error! LD pmu channels not installed!";
constexpr const char* kDemodulationText = "Failed to set LD AC demodulation frequency.";
constexpr const char* kNoBaselineText =
    "Warning!\n\nNo valid baseline is available.\n\nThe basline will default to zero.  You may "
    "want to run a baseline first.\n";

constexpr const char* kPropNames[] = {
    vocabulary::kLinearDichroism, vocabulary::kFluorescence, vocabulary::kAbsorbance,
    vocabulary::kVoltage,         vocabulary::kHV,           vocabulary::kCount,
    vocabulary::kTemperature,     "pH",
};

constexpr int kDC = 0;
constexpr int kAC = 1;
constexpr int kFluo = 2;
constexpr double kMaxAbsorbance = 5.5;
constexpr double kNoLightVolts = 3.1622777e-06;

bool Present(const DataStore& store, const char* token) {
    return store.HasOptionToken(vocabulary::kLinearDichroism, token) == 1;
}

} // namespace

LDClient::LDClient(DataStore* templateStore, int mode)
    : PemChannelClient(templateStore, mode, "LDClient needs a template.", nullptr) {
    for (int p = 0; p < PropCount; ++p) {
        m_resultProp[p] = m_result->GetPropertyIndex(kPropNames[p]);
        m_rawProp[p] = -1;
    }
    const PEM::ControlParameters pem = RequirePem(kNoPemText).GetControlParameters();
    // The LD drive works with single-precision constants (the curve aside).
    SetPemDrive(static_cast<float>(pem.PEMslope), static_cast<float>(pem.PEMintcpt), pem.PEMcurve,
                static_cast<float>(pem.LDretard));
    PMU* dc = g_DetectorChannel[4];
    PMU* ac = g_DetectorChannel[5];
    if (!dc || !ac) {
        throw std::runtime_error(kNoChannelsText);
    }
    if (ac->Reserved36(1, 1) != rc::kOk) {
        throw std::runtime_error(kDemodulationText);
    }

    const DataStore& t = *m_result;
    m_subtractBaseline = CheckBaselineOptions(vocabulary::kLinearDichroism, kNoBaselineText);

    MakeChannelRawStore(kRawTitle, m_resultProp[PFluo]);
    DataStore& raw = *m_raw;
    for (int p = 0; p < PropCount; ++p) {
        m_rawProp[p] = raw.GetPropertyIndex(kPropNames[p]);
    }
    if (m_rawProp[PLD] >= 0) {
        raw.properties[m_rawProp[PLD]] = Present(t, "-autopm") ? "Voltage -autopm" : "Voltage";
        raw.SetCurrentProperty(m_rawProp[PLD]);
    }
    for (int d = 0; d < m_result->GetDimensionCount(); ++d) {
        m_result->SetDimensionPosition(d, 0);
    }
    if (m_resultProp[PLD] >= 0) {
        m_result->SetCurrentProperty(m_resultProp[PLD]);
    }

    CreateEngine(false);
}

DataStore& LDClient::BaselineStore() { return LDBaselineStore(); }

// ---- Values -----------------------------------------------------------------------

double LDClient::LDScale() {
    return std::numbers::ln10 * LDChannelGain.load() * LDBesselJ2.load();
}

double LDClient::LDValue(double ac, double dc, double offset, double factor, double k) {
    const double scaled = k * dc;
    return (scaled != 0.0 ? ac * factor / scaled : 0.0) - offset;
}

LDClient::Baseline LDClient::BaselineAtCurrentWavelength() {
    if (!m_baselineValid.load()) {
        return Baseline{};
    }
    try {
        const float wavelength =
            m_result->GetCurrentDimensionValueByName(vocabulary::kWavelength);
        const channelclient::BaselinePoint point =
            channelclient::BaselineAt(LDBaselineStore(), wavelength);
        // The baseline voltages are single precision.
        return Baseline{static_cast<float>(point.ac), static_cast<float>(point.dc), point.hv};
    } catch (const std::exception&) {
        return Baseline{};
    }
}

double LDClient::Offset(const Baseline& bl, double factor, double k) const {
    return m_subtractBaseline && k * bl.dc != 0.0 ? bl.ac * factor / (k * bl.dc) : 0.0;
}

bool LDClient::HasHVInformation() const {
    return m_resultProp[PHV] >= 0 && m_rawProp[PAbs] >= 0 && m_rawProp[PHV] >= 0;
}

void LDClient::WriteResult(int p, float value) {
    m_result->SetCurrentProperty(p);
    m_result->CurrentValue() = value;
}

// ---- Conversions ------------------------------------------------------------------

void LDClient::ProcessPoint(int d) {
    DataStore& raw = *m_raw;
    DataStore& result = *m_result;
    const int rawLD = m_rawProp[PLD];
    if (rawLD < 0 || m_resultProp[PLD] < 0) {
        return;
    }
    raw.SetCurrentProperty(rawLD);
    raw.SetDimensionPositionByName(vocabulary::kChannel, kAC);
    const std::vector<float> ac = raw.GetCurrentDataSlice(d).ToVector();
    raw.SetDimensionPositionByName(vocabulary::kChannel, kDC);
    const std::vector<float> dc = raw.GetCurrentDataSlice(d).ToVector();
    const double hv =
        m_rawProp[PHV] >= 0 ? raw.GetDataSliceByName(vocabulary::kChannel, m_rawProp[PHV])[0] : 0.0;
    const size_t n = dc.size();

    const Baseline bl = BaselineAtCurrentWavelength();
    const double factor = LDCalibrationFactor.load();
    const double k = LDScale();
    const double offset = Offset(bl, factor, k);
    QLIB::Array<float> values(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        values[static_cast<int64_t>(i)] = static_cast<float>(
            LDValue(i < ac.size() ? ac[i] : 0.0, dc[i], offset, factor, k));
    }
    result.SetDataSlice(d, m_resultProp[PLD], values);

    if (m_resultProp[PAbs] >= 0) {
        const double h = HasHVInformation()
                             ? channelclient::HVAbsorbanceTerm(hv, bl.hv, LDAutoAbsFactor.load())
                             : 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double ratio = bl.dc != 0.0 ? dc[i] / bl.dc : 0.0;
            const double a = bl.dc != 0.0 && ratio > 0.0 ? -std::log10(ratio) : kMaxAbsorbance;
            values[static_cast<int64_t>(i)] = static_cast<float>(h + a);
        }
        result.SetDataSlice(d, m_resultProp[PAbs], values);
    }
    if (m_resultProp[PVoltage] >= 0) {
        result.SetDataSlice(d, m_resultProp[PVoltage], raw.GetDataSlice(d, rawLD));
    }
    if (m_resultProp[PHV] >= 0 && m_rawProp[PHV] >= 0) {
        result.SetDataSlice(d, m_resultProp[PHV], raw.GetDataSlice(d, m_rawProp[PHV]));
    }
    if (m_resultProp[PFluo] >= 0) {
        raw.SetDimensionPositionByName(vocabulary::kChannel, kFluo);
        result.SetDataSlice(d, m_resultProp[PFluo], raw.GetCurrentDataSlice(d));
    }
    if (m_resultProp[PCount] >= 0 && m_rawProp[PCount] >= 0) {
        result.SetDataSlice(d, m_resultProp[PCount], raw.GetDataSlice(d, m_rawProp[PCount]));
    }

    if (!IsIdleMonitor()) {
        PublishPoint(d);
    }
}

void LDClient::UpdateLiveSignal() {
    DataStore& raw = *m_raw;
    const int rawLD = m_rawProp[PLD];
    if (rawLD < 0 || m_resultProp[PLD] < 0) {
        return;
    }
    raw.SetCurrentProperty(rawLD);
    const QLIB::Array<float> slice = raw.GetCurrentDataSliceByName(vocabulary::kChannel);
    const double ac = slice[kAC];
    const double dc = slice[kDC];
    const auto rawAt = [&raw](int p, int k) {
        return raw.GetDataSliceByName(vocabulary::kChannel, p)[k];
    };
    const double hv = m_rawProp[PHV] >= 0 ? rawAt(m_rawProp[PHV], 0) : 0.0;
    const Baseline bl = BaselineAtCurrentWavelength();
    const double factor = LDCalibrationFactor.load();
    const double k = LDScale();

    const float ld = static_cast<float>(LDValue(ac, dc, Offset(bl, factor, k), factor, k));
    SetLiveSignal(ld, 0.0f);
    WriteResult(m_resultProp[PLD], ld);
    if (m_resultProp[PCount] >= 0 && m_rawProp[PCount] >= 0) {
        WriteResult(m_resultProp[PCount], rawAt(m_rawProp[PCount], 0));
    }
    if (m_resultProp[PFluo] >= 0) {
        WriteResult(m_resultProp[PFluo], slice[kFluo]);
    }
    if (m_resultProp[PHV] >= 0 && m_rawProp[PHV] >= 0) {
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
            a = channelclient::HVAbsorbanceTerm(hv, bl.hv, LDAutoAbsFactor.load()) + term;
        } else {
            const double r = bl.dc > 0.0 ? dc / bl.dc : 0.0;
            a = r > 0.0 ? -std::log10(r) : kMaxAbsorbance;
        }
        WriteResult(m_resultProp[PAbs], static_cast<float>(a));
    }
    if (m_resultProp[PTemperature] >= 0 && m_rawProp[PTemperature] >= 0) {
        raw.SetCurrentProperty(m_rawProp[PTemperature]);
        const float temperature = raw.CurrentValue();
        raw.SetCurrentProperty(rawLD);
        WriteResult(m_resultProp[PTemperature], temperature);
    }
    if (m_resultProp[PPH] >= 0 && m_rawProp[PPH] >= 0) {
        WriteResult(m_resultProp[PPH], rawAt(m_rawProp[PPH], 0));
    }
    if (m_resultProp[PVoltage] >= 0) {
        WriteResult(m_resultProp[PVoltage], static_cast<float>(dc));
    }
    m_result->SetCurrentProperty(m_resultProp[PLD]);
    raw.SetCurrentProperty(rawLD);

    if (!IsIdleMonitor()) {
        PublishLiveSignal();
    }
}

// ---- Sample counts ------------------------------------------------------------------

void LDClient::PrepareSampleCount() {
    // The CD client's rule on the same detector.
    CDAcquire::PrepareSampleCountAtDetector4();
}

void LDClient::AdjustSampleCount(double target) {
    Acquire* acquire = g_Acquire;
    if (!acquire) {
        return;
    }
    const std::vector<float> ch4 = acquire->GetChannelValues(4);
    const std::vector<float> ch5 = acquire->GetChannelValues(5);
    const double k = LDScale();
    const size_t n = std::min(ch4.size(), ch5.size());
    std::vector<double> r(n);
    for (size_t i = 0; i < n; ++i) {
        const double scaled = k * ch4[i];
        r[i] = scaled != 0.0 ? 1000.0 * ch5[i] / scaled : 0.0;
    }
    if (const std::optional<int> count = channelclient::NoiseSampleCount(r, target)) {
        acquire->SetSampleCount(*count);
    }
}

// ---- End of run ------------------------------------------------------------------------

void LDClient::OnFinished() {
    FinishRun(nullptr);
}
