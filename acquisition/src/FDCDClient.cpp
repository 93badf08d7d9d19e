#include "acquisition/FDCDClient.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/ApdPreparation.h"
#include "acquisition/CDAcquire.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"

#include <optional>
#include <stdexcept>

namespace {

constexpr const char* kRawTitle = "Circular Dichroism Voltage Data";
constexpr const char* kNoChannelsText = "CD photometric channels not installed!";
constexpr const char* kDemodulationText = "Failed to set CD AC demodulation frequency.";
constexpr const char* kLaapdText = "Quellmark-plus LAAPD detector not supported for FDCD.";

// The names whose property indices the client keeps, in Prop order.
constexpr const char* kPropNames[] = {
    vocabulary::kCircularDichroism, vocabulary::kFluorescence, vocabulary::kHV,
    vocabulary::kCount,             vocabulary::kTemperature,  vocabulary::kVoltage,
    "pH",
};

// Channel positions of the raw store.
constexpr int kDC = 0;
constexpr int kAC = 1;

// Full sample size at 500 V, 1 per 1000 V more or less; 4.5 times it from
// 1000 V on.
constexpr channelclient::HVCountRule kFDCDCountRule{1000.0, true, 4.5, 1e-06, 100.0};

bool Present(const DataStore& store, const char* token) {
    return store.HasOptionToken(vocabulary::kCircularDichroism, token) == 1;
}

} // namespace

// ---- Construction -------------------------------------------------------------------

FDCDPairClient::FDCDPairClient(DataStore* templateStore, int mode, int dcDetector,
                               int acDetector, DataStore& baseline, const char* noPemText)
    : PemChannelClient(templateStore, mode, "The FDCD client needs a template.",
                       "CD CALIBRATION ABORTED!"),
      m_baseline(baseline), m_dcDetector(dcDetector), m_acDetector(acDetector) {
    for (int p = 0; p < PropCount; ++p) {
        m_resultProp[p] = m_result->GetPropertyIndex(kPropNames[p]);
        m_rawProp[p] = -1;
    }
    const PEM::ControlParameters pem = RequirePem(noPemText).GetControlParameters();
    SetPemDrive(pem.PEMslope, pem.PEMintcpt, pem.PEMcurve, pem.CDretard);

    PMU* dc = g_DetectorChannel[dcDetector];
    PMU* ac = g_DetectorChannel[acDetector];
    if (!dc || !ac) {
        throw std::runtime_error(kNoChannelsText);
    }
    if (ac->Reserved36(0, 0) != rc::kOk) {
        throw std::runtime_error(kDemodulationText);
    }

    const DataStore& t = *m_result;
    if (Present(t, "-mdeg")) {
        m_mdeg = true;
    } else if (Present(t, "-deltaa")) {
        m_mdeg = false;
    }
    if (Present(t, "-laapd")) {
        throw std::runtime_error(kLaapdText);
    }
    m_autoPM = Present(t, "-autopm");
    // A run given as an HV record (3) runs as a baseline but is tested like
    // a measurement.
    if (mode != AcquireModeBaseline &&
        m_baseline.GetDimensionIndex(vocabulary::kWavelength) >= 0) {
        m_baselineValid = IsBaselineCompatible();
    }

    m_raw = channelclient::MakeRawStore(
        t, kRawTitle, m_resultProp[PFluo],
        {static_cast<float>(dcDetector), static_cast<float>(acDetector)});
    DataStore& raw = *m_raw;
    for (int p = 0; p < PropCount; ++p) {
        m_rawProp[p] = raw.GetPropertyIndex(kPropNames[p]);
    }
    if (m_rawProp[PCD] >= 0) {
        raw.properties[m_rawProp[PCD]] = m_autoPM ? "Voltage -autopm" : "Voltage";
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

FDCDClient::FDCDClient(DataStore* templateStore, int mode)
    : FDCDPairClient(templateStore, mode, 4, 5, FDCDBaselineStore(),
                     "Cannot create FDCDClient object.  No PEM installed.\n") {}

FDCD4Client::FDCD4Client(DataStore* templateStore, int mode)
    : FDCDPairClient(templateStore, mode, 3, 2, FDCD4BaselineStore(),
                     "Cannot create FDCD4Client object.  No PEM installed.\n") {}

// ---- APD ----------------------------------------------------------------------------

ResultCode FDCDClient::PrepareApd() {
    if (APD* apd = g_APD) {
        SwitchApdBiasOff(*apd);
    }
    // Deliberately a configuration error whatever the bias call answered:
    // the two-channel client is chosen when no connected APD exists, and it
    // does not measure with one.
    return rc::kSystemConfiguration;
}

ResultCode FDCD4Client::PrepareApd() {
    APD* apd = g_APD;
    if (!apd || !apd->IsConnected()) {
        return rc::kOk;
    }
    return SwitchApdBiasOff(*apd);
}

// ---- Values -------------------------------------------------------------------------

double FDCDPairClient::FDCDValue(double ac, double dc, double factor, bool mdeg) {
    if (dc == 0.0) {
        return 0.0;
    }
    return ac / dc * factor / (mdeg ? 1.0 : MdegPerAbsorbance);
}

void FDCDPairClient::WriteResult(int p, float value) {
    m_result->SetCurrentProperty(p);
    m_result->CurrentValue() = value;
}

float FDCDPairClient::RawElement0(int p) {
    return m_raw->GetDataSliceByName(vocabulary::kChannel, m_rawProp[p])[0];
}

// ---- Conversions --------------------------------------------------------------------

void FDCDPairClient::ProcessPoint(int d) {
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
    const QLIB::Array<float> dc = raw.GetCurrentDataSlice(d);
    const int64_t n = dc.GetCount();
    const double factor = FDCDCalibrationFactor.load();

    QLIB::Array<float> values(static_cast<uint32_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        const double a = static_cast<size_t>(k) < ac.size() ? ac[static_cast<size_t>(k)] : 0.0;
        values[k] = static_cast<float>(FDCDValue(a, dc[k], factor, m_mdeg));
    }
    result.SetDataSlice(d, m_resultProp[PCD], values);

    // The raw "Channel" position is the DC detector's from here on.
    if (m_resultProp[PVoltage] >= 0) {
        result.SetDataSlice(d, m_resultProp[PVoltage], dc);
    }
    if (m_resultProp[PHV] >= 0 && m_rawProp[PHV] >= 0) {
        result.SetDataSlice(d, m_resultProp[PHV], raw.GetDataSlice(d, m_rawProp[PHV]));
    }
    if (m_resultProp[PFluo] >= 0) {
        result.SetDataSlice(d, m_resultProp[PFluo], dc);
    }
    if (m_resultProp[PCount] >= 0 && m_rawProp[PCount] >= 0) {
        result.SetDataSlice(d, m_resultProp[PCount], raw.GetDataSlice(d, m_rawProp[PCount]));
    }

    if (m_mode == AcquireModeMeasurement || m_mode == AcquireModeBaseline) {
        PublishPoint(d);
    }
}

void FDCDPairClient::UpdateLiveSignal() {
    DataStore& raw = *m_raw;
    const int rawCD = m_rawProp[PCD];
    if (rawCD < 0 || m_resultProp[PCD] < 0) {
        return;
    }
    raw.SetCurrentProperty(rawCD);
    const QLIB::Array<float> slice = raw.GetCurrentDataSliceByName(vocabulary::kChannel);
    const double dc = slice[kDC];
    const double ac = slice[kAC];

    const float v = static_cast<float>(FDCDValue(ac, dc, FDCDCalibrationFactor.load(), m_mdeg));
    SetLiveSignal(v, 0.0f);
    WriteResult(m_resultProp[PCD], v);
    if (m_resultProp[PCount] >= 0 && m_rawProp[PCount] >= 0) {
        WriteResult(m_resultProp[PCount], RawElement0(PCount));
    }
    if (m_resultProp[PFluo] >= 0) {
        WriteResult(m_resultProp[PFluo], static_cast<float>(dc));
    }
    for (Prop p : {PHV, PTemperature, PPH}) {
        if (m_resultProp[p] >= 0 && m_rawProp[p] >= 0) {
            WriteResult(m_resultProp[p], RawElement0(p));
        }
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

int FDCDPairClient::SampleCountAtHV(int sampleSize, double hv) {
    return channelclient::SampleCountAtHV(sampleSize, hv, kFDCDCountRule);
}

void FDCDPairClient::PrepareSampleCount() {
    channelclient::PrepareSampleCountFor(g_DetectorChannel[4], kFDCDCountRule);
}

void FDCDPairClient::AdjustSampleCount(double target) {
    CDAcquire::AdjustSampleCountForNoise(FDCDCalibrationFactor.load(), target);
}

// ---- End of run ---------------------------------------------------------------------

void FDCDPairClient::OnFinished() {
    FinishRun("CD CALIBRATION FINISHED!");
}
