#include "acquisition/CDAcquire.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ApdPreparation.h"
#include "acquisition/CalAcquire.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/KIdleAcquire.h"
#include "acquisition/LivePointTable.h"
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
#include <climits>
#include <cmath>
#include <stdexcept>

namespace {

constexpr const char* kRawTitle = "Circular Dichroism Voltage Data";
constexpr const char* kNoPemText = "Cannot create CDAcquire object.  No PEM installed.\n";
constexpr const char* kNoChannelsText = "CD photometric channels not installed!";
constexpr const char* kDemodulationText = "Failed to set CD AC demodulation frequency.";
constexpr const char* kNoBaselineText =
    "Warning!\n\nNo valid baseline is available.\n\nThe basline will default to zero.  You may "
    "want to run a baseline first.\n";

// The names whose property indices the client keeps, in Prop order.
constexpr const char* kPropNames[] = {
    vocabulary::kCircularDichroism, vocabulary::kFluorescence, vocabulary::kAbsorbance,
    vocabulary::kHV,                vocabulary::kCount,        vocabulary::kTemperature,
    vocabulary::kVoltage,           "pH",                      "NCO",
};

// Channel positions of the raw store.
constexpr int kDC = 0;
constexpr int kAC = 1;
constexpr int kFluo = 2;

// The largest absorbance reported.
constexpr double kMaxAbsorbance = 5.5;
// The DC level below which the live absorbance counts as no light.
constexpr double kNoLightVolts = 3.1622777e-06;

bool Present(const DataStore& store, const char* token) {
    return store.HasOptionToken(vocabulary::kCircularDichroism, token) == 1;
}

std::vector<float> Copy(const QLIB::Array<float>& slice) { return slice.ToVector(); }

} // namespace

// ---- Construction -------------------------------------------------------------

CDAcquire::CDAcquire(DataStore* templateStore, int mode)
    : PemChannelClient(templateStore, mode, "CDAcquire needs a template.", "CD CALIBRATION ABORTED!") {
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
    if (ac->Reserved36(0, 0) != rc::kOk) {
        throw std::runtime_error(kDemodulationText);
    }

    const DataStore& t = *m_result;
    const bool noScan = Present(t, "-noscan");
    if (Present(t, "-mdeg")) {
        m_mdeg = true;
    } else if (Present(t, "-deltaa")) {
        m_mdeg = false;
    }
    m_subtractBaseline = CheckBaselineOptions(vocabulary::kCircularDichroism, kNoBaselineText);

    MakeChannelRawStore(kRawTitle, m_resultProp[PFluo]);
    DataStore& raw = *m_raw;
    for (int p = 0; p < PropCount; ++p) {
        m_rawProp[p] = raw.GetPropertyIndex(kPropNames[p]);
    }
    if (m_rawProp[PCD] >= 0) {
        raw.properties[m_rawProp[PCD]] = Present(t, "-autopm") ? "Voltage -autopm" : "Voltage";
    }
    for (int d = 0; d < m_result->GetDimensionCount(); ++d) {
        m_result->SetDimensionPosition(d, 0);
    }
    if (m_resultProp[PCD] >= 0) {
        m_result->SetCurrentProperty(m_resultProp[PCD]);
    }
    if (m_rawProp[PCD] >= 0) {
        raw.SetCurrentProperty(m_rawProp[PCD]);
    }

    CreateEngine(true);
    if (noScan && (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline)) {
        m_engine->SetNoScan(true);
    }
}

// ---- Control -----------------------------------------------------------------

// ---- PEM drive ----------------------------------------------------------------

DataStore& CDAcquire::BaselineStore() { return CDBaselineStore(); }

// ---- Baseline ------------------------------------------------------------------

CDAcquire::Baseline CDAcquire::BaselineAtCurrentWavelength() {
    Baseline bl;
    if (!m_baselineValid.load()) {
        return bl;
    }
    try {
        const float wavelength =
            m_result->GetCurrentDimensionValueByName(vocabulary::kWavelength);
        const channelclient::BaselinePoint point =
            channelclient::BaselineAt(CDBaselineStore(), wavelength);
        bl.ac = point.ac;
        bl.dc = point.dc;
        bl.hv = point.hv;
    } catch (const std::exception&) {
        return Baseline{};
    }
    return bl;
}

double CDAcquire::Offset(const Baseline& bl) const {
    return m_subtractBaseline && bl.dc != 0.0 ? bl.ac / bl.dc : 0.0;
}

double CDAcquire::CDValue(double ac, double dc, double offset, double factor, bool mdeg) {
    if (dc == 0.0) {
        return 0.0;
    }
    return (ac / dc - offset) * factor / (mdeg ? 1.0 : MdegPerAbsorbance);
}

double CDAcquire::HVTerm(double hv, double blHV) {
    return channelclient::HVAbsorbanceTerm(hv, blHV, AutoAbsFactor.load());
}

bool CDAcquire::HasHVInformation() const {
    return m_resultProp[PHV] >= 0 && m_rawProp[PAbs] >= 0 && m_rawProp[PHV] >= 0;
}

// ---- Conversions ------------------------------------------------------------------

void CDAcquire::ProcessPoint(int d) {
    DataStore& raw = *m_raw;
    DataStore& result = *m_result;
    const int rawCD = m_rawProp[PCD];
    if (rawCD < 0 || m_resultProp[PCD] < 0) {
        return;
    }
    raw.SetCurrentProperty(rawCD);
    raw.SetDimensionPositionByName(vocabulary::kChannel, kAC);
    const std::vector<float> ac = Copy(raw.GetCurrentDataSlice(d));
    raw.SetDimensionPositionByName(vocabulary::kChannel, kDC);
    const std::vector<float> dc = Copy(raw.GetCurrentDataSlice(d));
    const double hv =
        m_rawProp[PHV] >= 0 ? raw.GetDataSliceByName(vocabulary::kChannel, m_rawProp[PHV])[0] : 0.0;
    const size_t n = dc.size();

    const Baseline bl = BaselineAtCurrentWavelength();
    const double offset = Offset(bl);
    const double factor = CDCalibrationFactor.load();
    QLIB::Array<float> values(static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) {
        values[static_cast<int64_t>(k)] =
            static_cast<float>(CDValue(k < ac.size() ? ac[k] : 0.0, dc[k], offset, factor, m_mdeg));
    }
    result.SetDataSlice(d, m_resultProp[PCD], values);

    if (m_resultProp[PAbs] >= 0) {
        const double h = HasHVInformation() ? HVTerm(hv, bl.hv) : 0.0;
        for (size_t k = 0; k < n; ++k) {
            const double ratio = bl.dc != 0.0 ? dc[k] / bl.dc : 0.0;
            const double a = bl.dc != 0.0 && ratio > 0.0 ? -std::log10(ratio) : kMaxAbsorbance;
            values[static_cast<int64_t>(k)] = static_cast<float>(h + a);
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

void CDAcquire::WriteResult(int p, float value) {
    m_result->SetCurrentProperty(p);
    m_result->CurrentValue() = value;
}

void CDAcquire::UpdateLiveSignal() {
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

    const float cd = static_cast<float>(
        CDValue(ac, dc, Offset(bl), CDCalibrationFactor.load(), m_mdeg));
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
            double d = 0.0;
            if (dc <= kNoLightVolts) {
                d = kMaxAbsorbance;
            } else if (bl.dc > 0.0) {
                d = -std::log10(dc / bl.dc);
            }
            a = static_cast<float>(HVTerm(hv, bl.hv) + d);
        } else {
            const float r = bl.dc != 0.0 ? static_cast<float>(dc / bl.dc) : 0.0f;
            a = r > 0.0f ? -std::log10(r) : static_cast<float>(kMaxAbsorbance);
        }
        WriteResult(m_resultProp[PAbs], a);
    }
    for (Prop p : {PTemperature, PPH, PNCO}) {
        if (m_resultProp[p] >= 0 && m_rawProp[p] >= 0) {
            WriteResult(m_resultProp[p], rawAt(m_rawProp[p], 0));
        }
    }
    if (m_resultProp[PVoltage] >= 0) {
        WriteResult(m_resultProp[PVoltage], static_cast<float>(dc));
    }
    m_result->SetCurrentProperty(m_resultProp[PCD]);
    raw.SetCurrentProperty(rawCD);

    if (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline) {
        PublishLiveSignal();
    } else if (m_mode == AcquireModeCalibration) {
        AccumulateCalibrationReading(cd);
    }
}

// ---- Calibration ------------------------------------------------------------------

void CDAcquire::AccumulateCalibrationReading(double reading) { m_cal.Accumulate(reading); }

bool CDAcquire::IsCalibrationDone() {
    if (m_mode != AcquireModeCalibration) {
        return true;
    }
    return m_cal.Settle(CDCalibrationFactor, CDCalibrationTarget.load());
}

// ---- Sample counts ------------------------------------------------------------------

namespace {
// Full sample size at 500 V, 1 per 1000 V more or less; all of it above
// 1000 V.
constexpr channelclient::HVCountRule kCDCountRule{1000.0, false, 1.0, 1e-06, 100.0};
} // namespace

int CDAcquire::SampleCountAtHV(int sampleSize, double hv) {
    return channelclient::SampleCountAtHV(sampleSize, hv, kCDCountRule);
}

void CDAcquire::PrepareSampleCountAtDetector4() {
    channelclient::PrepareSampleCountFor(g_DetectorChannel[4], kCDCountRule);
}

void CDAcquire::PrepareSampleCount() { PrepareSampleCountAtDetector4(); }

std::optional<int> CDAcquire::NoiseSampleCount(const std::vector<float>& dc,
                                               const std::vector<float>& ac, double factor,
                                               double target) {
    const size_t n = std::min(dc.size(), ac.size());
    std::vector<double> r(n);
    for (size_t i = 0; i < n; ++i) {
        r[i] = dc[i] != 0.0f ? static_cast<double>(ac[i]) / dc[i] * factor : 0.0;
    }
    return channelclient::NoiseSampleCount(r, target);
}

void CDAcquire::AdjustSampleCountForNoise(double factor, double target) {
    Acquire* acquire = g_Acquire;
    if (!acquire) {
        return;
    }
    const std::optional<int> count = NoiseSampleCount(
        acquire->FillChannelValues2(4), acquire->FillChannelValues2(5), factor, target);
    if (count) {
        acquire->SetSampleCount(*count);
    }
}

void CDAcquire::AdjustSampleCount(double target) {
    AdjustSampleCountForNoise(CDCalibrationFactor.load(), target);
}

// ---- End of run ------------------------------------------------------------------------

void CDAcquire::OnFinished() {
    FinishRun("CD CALIBRATION FINISHED!");
}
