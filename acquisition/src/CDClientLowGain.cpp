#include "acquisition/CDClientLowGain.h"

#include "acquisition/ApdPreparation.h"
#include "acquisition/CDAcquire.h"
#include "acquisition/CalAcquire.h"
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

#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

constexpr const char* kRawTitle = "Circular Dichroism Voltage Data";
constexpr const char* kNoPemText = "Cannot create CDClientLowGain object.  No PEM installed.\n";
constexpr const char* kNoChannelsText = "CD photometric channels not installed!";
constexpr const char* kDemodulationText = "Failed to set CD AC demodulation frequency.";

constexpr const char* kPropNames[] = {
    vocabulary::kCircularDichroism,
    vocabulary::kFluorescence,
    vocabulary::kAbsorbance,
    vocabulary::kHV,
    vocabulary::kCount,
    vocabulary::kTemperature,
    vocabulary::kVoltage,
    "pH",
};

constexpr int kDC = 0;
constexpr int kAC = 1;
constexpr int kFluo = 2;
constexpr double kLowGainRatio = 20.0;
constexpr double kMaxAbsorbance = 5.5;
constexpr double kNoLightVolts = 3.1622777e-06;

bool Present(const DataStore& store, const char* token) {
    return store.HasOptionToken(vocabulary::kCircularDichroism, token) == 1;
}

} // namespace

CDClientLowGain::CDClientLowGain(DataStore* templateStore, int mode)
    : PemChannelClient(templateStore, mode, "CDClientLowGain needs a template.", "CD CALIBRATION ABORTED!") {
    for (int p = 0; p < PropCount; ++p) {
        m_resultProp[p] = m_result->GetPropertyIndex(kPropNames[p]);
        m_rawProp[p] = -1;
    }
    const PEM::ControlParameters pem = RequirePem(kNoPemText).GetControlParameters();
    SetPemDrive(pem.PEMslope, pem.PEMintcpt, pem.PEMcurve, pem.CDretard);
    PMU* dc = g_DetectorChannel[4];
    PMU* ac = g_DetectorChannel[5];
    if (!dc || !ac) {
        throw std::runtime_error(kNoChannelsText);
    }
    if (ac->Reserved36(0, 1) != rc::kOk) {
        throw std::runtime_error(kDemodulationText);
    }

    const DataStore& t = *m_result;
    if (Present(t, "-mdeg")) {
        m_mdeg = true;
    } else if (Present(t, "-deltaa")) {
        m_mdeg = false;
    }
    // Only the absorbance uses the baseline; "-autosub" has no effect here.
    if (m_mode != AcquireModeBaseline && Present(t, "-autoabs")) {
        m_baselineValid =
            CDLowGainBaselineStore().GetDimensionIndex(vocabulary::kWavelength) >= 0 &&
            IsBaselineCompatible();
    }

    MakeChannelRawStore(kRawTitle, m_resultProp[PFluo]);
    DataStore& raw = *m_raw;
    for (int p = 0; p < PropCount; ++p) {
        m_rawProp[p] = raw.GetPropertyIndex(kPropNames[p]);
    }
    if (m_rawProp[PCD] >= 0) {
        raw.properties[m_rawProp[PCD]] = Present(t, "-autopm") ? "Voltage -autopm" : "Voltage";
        raw.SetCurrentProperty(m_rawProp[PCD]);
    }
    for (int d = 0; d < m_result->GetDimensionCount(); ++d) {
        m_result->SetDimensionPosition(d, 0);
    }
    if (m_resultProp[PCD] >= 0) {
        m_result->SetCurrentProperty(m_resultProp[PCD]);
    }

    CreateEngine(true);
    if (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline) {
        m_engine->SetNoScan(false);
    }
}

DataStore& CDClientLowGain::BaselineStore() { return CDLowGainBaselineStore(); }

// ---- Values -----------------------------------------------------------------------

double CDClientLowGain::CDValue(double ac, double dc, double factor, bool mdeg) {
    if (dc == 0.0) {
        return 0.0;
    }
    return ac / dc * kLowGainRatio * factor / (mdeg ? 1.0 : MdegPerAbsorbance);
}

CDClientLowGain::Baseline CDClientLowGain::BaselineAtCurrentWavelength() {
    if (!m_baselineValid.load()) {
        return Baseline{};
    }
    try {
        const float wavelength = m_result->GetCurrentDimensionValueByName(vocabulary::kWavelength);
        const channelclient::BaselinePoint point =
            channelclient::BaselineAt(CDLowGainBaselineStore(), wavelength);
        return Baseline{point.dc, point.hv};
    } catch (const std::exception&) {
        return Baseline{};
    }
}

bool CDClientLowGain::HasHVInformation() const {
    return m_resultProp[PHV] >= 0 && m_rawProp[PAbs] >= 0 && m_rawProp[PHV] >= 0;
}

void CDClientLowGain::WriteResult(int p, float value) {
    m_result->SetCurrentProperty(p);
    m_result->CurrentValue() = value;
}

// ---- Conversions ------------------------------------------------------------------

void CDClientLowGain::ProcessPoint(int d) {
    DataStore& raw = *m_raw;
    DataStore& result = *m_result;
    const int rawCD = m_rawProp[PCD];
    if (rawCD < 0 || m_resultProp[PCD] < 0) {
        return;
    }
    raw.SetCurrentProperty(rawCD);
    raw.SetDimensionPositionByName(vocabulary::kChannel, kAC);
    const std::vector<float> ac = raw.GetCurrentDataSlice(d).ToVector();
    raw.SetDimensionPositionByName(vocabulary::kChannel, kDC);
    const std::vector<float> dc = raw.GetCurrentDataSlice(d).ToVector();
    const double hv =
        m_rawProp[PHV] >= 0 ? raw.GetDataSliceByName(vocabulary::kChannel, m_rawProp[PHV])[0] : 0.0;
    const size_t n = dc.size();
    const Baseline bl = BaselineAtCurrentWavelength();
    const double factor = CDCalibrationFactor.load();

    QLIB::Array<float> values(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        values[static_cast<int64_t>(i)] =
            static_cast<float>(CDValue(i < ac.size() ? ac[i] : 0.0, dc[i], factor, m_mdeg));
    }
    result.SetDataSlice(d, m_resultProp[PCD], values);

    if (m_resultProp[PAbs] >= 0) {
        const double h = HasHVInformation() ? channelclient::HVAbsorbanceTerm(hv, bl.hv, 0.0) : 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double ratio = bl.dc != 0.0 ? dc[i] / bl.dc : 0.0;
            const double a = ratio > 0.0 ? -std::log10(ratio) : kMaxAbsorbance;
            values[static_cast<int64_t>(i)] = static_cast<float>(h + a);
        }
        result.SetDataSlice(d, m_resultProp[PAbs], values);
    }
    if (m_resultProp[PVoltage] >= 0) {
        result.SetDataSlice(d, m_resultProp[PVoltage], raw.GetDataSlice(d, rawCD));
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

    if (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline) {
        PublishPoint(d);
    }
}

void CDClientLowGain::UpdateLiveSignal() {
    DataStore& raw = *m_raw;
    const int rawCD = m_rawProp[PCD];
    if (rawCD < 0 || m_resultProp[PCD] < 0) {
        return;
    }
    raw.SetCurrentProperty(rawCD);
    const QLIB::Array<float> slice = raw.GetCurrentDataSliceByName(vocabulary::kChannel);
    const double ac = slice[kAC];
    const double dc = slice[kDC];
    const auto rawAt = [&raw](int p, int k) {
        return raw.GetDataSliceByName(vocabulary::kChannel, p)[k];
    };
    const double hv = m_rawProp[PHV] >= 0 ? rawAt(m_rawProp[PHV], 0) : 0.0;
    const Baseline bl = BaselineAtCurrentWavelength();

    const float cd = static_cast<float>(CDValue(ac, dc, CDCalibrationFactor.load(), m_mdeg));
    SetLiveSignal(cd, 0.0f);
    WriteResult(m_resultProp[PCD], cd);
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
        float a = 0.0f;
        if (HasHVInformation()) {
            double term = 0.0;
            if (dc <= kNoLightVolts) {
                term = kMaxAbsorbance;
            } else if (bl.dc > 0.0) {
                term = -std::log10(dc / bl.dc);
            }
            a = static_cast<float>(channelclient::HVAbsorbanceTerm(hv, bl.hv, 0.0) + term);
        } else {
            const float r = bl.dc > 0.0 ? static_cast<float>(dc / bl.dc) : 0.0f;
            a = r > 0.0f ? -std::log10(r) : static_cast<float>(kMaxAbsorbance);
        }
        WriteResult(m_resultProp[PAbs], a);
    }
    if (m_resultProp[PTemperature] >= 0 && m_rawProp[PTemperature] >= 0) {
        WriteResult(m_resultProp[PTemperature], rawAt(m_rawProp[PTemperature], 0));
    }
    if (m_resultProp[PPH] >= 0 && m_rawProp[PPH] >= 0) {
        WriteResult(m_resultProp[PPH], rawAt(m_rawProp[PPH], 0));
    }
    if (m_resultProp[PVoltage] >= 0) {
        WriteResult(m_resultProp[PVoltage], static_cast<float>(dc));
    }
    m_result->SetCurrentProperty(m_resultProp[PCD]);
    raw.SetCurrentProperty(rawCD);

    if (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline) {
        PublishLiveSignal();
    }
}

// ---- Sample counts ------------------------------------------------------------------

void CDClientLowGain::PrepareSampleCount() {
    CDAcquire::PrepareSampleCountAtDetector4();
}

void CDClientLowGain::AdjustSampleCount(double target) {
    CDAcquire::AdjustSampleCountForNoise(kLowGainRatio * CDCalibrationFactor.load(), target);
}

// ---- End of run ------------------------------------------------------------------------

void CDClientLowGain::OnFinished() {
    FinishRun(nullptr);
}
