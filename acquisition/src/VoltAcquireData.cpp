// VoltAcquire: the measurement of a point once the sample and the optics are
// ready: the pre-acquisition checks and delays (state 17), the trigger and
// waste discharge of a kinetic trace (18, 19), the start of the acquisition
// electronics (22), the wait for the data and the storing of the raw values
// (23).
//
// A point without a "Time" dimension is one single-point acquisition of all
// detector channels; a point with one is a kinetic trace, one frame per
// "Time" value, handed to the client whole (ProcessPoint) or, with live
// kinetics, point by point while it arrives (UpdateLiveSignal). After the
// last trace of a stopped-flow run the drives' profiles are read and written
// to the program's temporary folder as "RamTX1.dsx" and "RamTX2.dsx".

#include "acquisition/VoltAcquire.h"

#include "ControllerReading.h"
#include "EngineSteps.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/DeleteMatchingFiles.h"
#include "acquisition/DriveProfileFile.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/UnmeasuredPoints.h"
#include "datamodel/DataStore.h"
#include "devices/Acquire.h"
#include "devices/Apd.h"
#include "devices/DevicePointers.h"
#include "devices/Kshu.h"
#include "devices/Orion.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "support/Clock.h"
#include "support/MessageBox.h"
#include "support/ProgramTempFolder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <exception>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kTriggerPollMs = 1;
constexpr int kDischargePollMs = 100;
constexpr int kDischargeSettleMs = 250;
// Timer-enable bits of the stopped-flow unit: the two drives, and the
// post-trigger delay.
constexpr uint32_t kBothDrives = 0x3;
constexpr uint32_t kPostTriggerDelayBit = 0x10;
constexpr const char* kApdOverloadRemark = "APD sensor power disipation exceeded during scan.";
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
// Why a reading is stored missing.
constexpr const char* kNoPhMeterRemark = "pH was not measured: no pH meter answered.";
constexpr const char* kNoNcoProbeRemark =
    "NCO was not measured: this instrument has no NCO probe.";
constexpr const char* kPointReadingRemark =
    " was not measured: it is read at single points, not along a kinetic trace.";
constexpr int kRestartDelayMs = 20;
constexpr const char* kTemperatureNotReadRemark =
    "Temperature was not measured at every point: the temperature could not be read.";
using enginesteps::WholeMs;

} // namespace

// ---- Pre-acquisition (17) ----------------------------------------------------------

void VoltAcquire::HandlePreAcquisition() {
    // The photodiode is looked at (and its bias switched off when
    // overloaded, its dark current calibrated otherwise) with the engines'
    // section left.
    if (APD* const apd = g_APD) {
        auto overloaded = std::make_shared<bool>(false);
        OffLock(
            [apd, overloaded](std::vector<ResultCode>& codes) {
                if (!apd->IsConnected()) {
                    return;
                }
                if (apd->IsOverloaded()) {
                    *overloaded = true;
                    codes.push_back(apd->SetBias(0, 0.0));
                    return;
                }
                codes.push_back(apd->CalibrateDarkCurrent());
            },
            [this, overloaded] { ContinuePreAcquisition(*overloaded); });
        return;
    }
    ContinuePreAcquisition(false);
}

void VoltAcquire::ContinuePreAcquisition(bool apdOverloaded) {
    if (apdOverloaded) {
        unmeasured::AddWarning(*m_raw, kApdOverloadRemark);
        ReportError(rc::kApdOverload);
        Pause();
        return;
    }
    BeginControllerReading();
    const int64_t elapsed = Elapsed();
    const int preScan = PreScanAcquisitionDelay;
    if (Has(DimWavelength) && Position(DimWavelength) == 0 && elapsed < preScan) {
        m_client->SetProgress(0, 1, static_cast<int>(elapsed), preScan);
        Idle(2);
        return;
    }
    if (elapsed < PreAcquisitionDelay) {
        Idle(1);
        return;
    }
    PreAcquisitionDone();
    if (Has(DimTime)) {
        LastLivePoint = -1;
        SetPositionSync(DimTime, 0);
        SetState(StatePreTrigger);
    } else {
        SetState(StateStartingAcquisition);
    }
}

// ---- Kinetic trigger and discharge (18, 19) -------------------------------------------

void VoltAcquire::HandlePreTrigger() {
    switch (m_triggerMode) {
    case 2: {
        // The remote trigger is awaited without a limit: the user gives it.
        int32_t trigger = 0;
        if (g_vSHU) {
            g_vSHU->GetTriggerState(&trigger);
        }
        if (trigger == 0) {
            Idle(kTriggerPollMs);
            return;
        }
        SetState(StateStartingAcquisition);
        return;
    }
    case 1:
    case 3:
        break;
    default:
        SetState(StateStartingAcquisition);
        return;
    }
    int32_t allOff = 0;
    if (g_vSHU) {
        if (g_vSHU->GetShotCount() <= 0) {
            ReportError(rc::kShuEmpty);
            Pause();
            return;
        }
        uint32_t enables = 0;
        ReportError(g_vSHU->GetTimerEnables(&enables));
        if ((enables & kBothDrives) == kBothDrives) {
            m_sequentialMixing = true;
        }
        uint32_t wanted = enables & ~kPostTriggerDelayBit;
        if (DimHasToken(DimTime, "-ptd")) {
            wanted = enables | kPostTriggerDelayBit;
            const int64_t delay = WholeMs(Value(DimTime, Count(DimTime) - 1) * 1000.0 + 0.5);
            ReportError(g_vSHU->SetPostTriggerDelay(static_cast<int32_t>(delay)));
        }
        if (wanted != enables) {
            ReportError(g_vSHU->EnableTimers(wanted));
        }
        ReportError(g_vSHU->GetDelaysAllOffTime(&allOff));
    }
    m_dischargeEnd = Now() + std::max<int32_t>(allOff, 0) + 10;
    if (g_vSHU) {
        ReportError(g_vSHU->StartDelays());
    }
    SetState(StateDischargingWaste);
}

void VoltAcquire::HandleDischarge() {
    if (Now() < m_dischargeEnd) {
        Idle(static_cast<int>(std::min<int64_t>(m_dischargeEnd - Now(), kDischargePollMs)));
        return;
    }
    if (AcquireMissing()) {
        return;
    }
    // The settling after the discharge passes between steps.
    if (const int64_t left = m_dischargeEnd + kDischargeSettleMs - Now(); left > 0) {
        Idle(static_cast<int>(std::min<int64_t>(left, kDischargeSettleMs)));
        return;
    }
    ResultCode last = ReportError(g_Acquire->SetTriggerMode(m_triggerMode));
    if (g_vSHU) {
        last = ReportError(g_vSHU->StartTimers());
    }
    if (last == rc::kShuEmpty) {
        Pause();
    } else {
        SetState(StateStartingAcquisition);
    }
}

// ---- Starting the acquisition (22) ---------------------------------------------------

bool VoltAcquire::AcquireMissing() {
    if (g_Acquire) {
        return false;
    }
    FailRun(rc::kNotPresent);
    return true;
}

void VoltAcquire::HandleStartAcquisition() {
    if (AcquireMissing()) {
        return;
    }
    ResultCode result = rc::kOk;
    int64_t expected = 0;
    if (Has(DimTime)) {
        const QLIB::Array<float>& times = m_raw->dimensions[m_dim[DimTime]].GetValues();
        std::vector<float> frameTimes(times.GetCount());
        for (uint32_t k = 0; k < times.GetCount(); ++k) {
            frameTimes[k] = times[k];
        }
        if (!frameTimes.empty()) {
            expected = WholeMs(frameTimes.back() * 1000.0);
        }
        result = ReportError(g_Acquire->StartTimedAcquisition(std::move(frameTimes)));
    } else {
        if (m_restartAt == 0) {
            if (m_autoSampleCount) {
                m_client->PrepareSampleCount();
            } else {
                ReportError(g_Acquire->SetSampleCount(g_Acquire->GetSampleSize()));
            }
            result = g_Acquire->StartSinglePoint();
            if (result != rc::kOk) {
                // One more try after a failed start, once its pause has
                // passed between steps; only its answer counts.
                ReportError(g_Acquire->CancelPrepared());
                m_restartAt = Now() + kRestartDelayMs;
                Idle(kRestartDelayMs);
                return;
            }
        } else {
            if (const int64_t left = m_restartAt - Now(); left > 0) {
                Idle(static_cast<int>(left));
                return;
            }
            m_restartAt = 0;
            result = g_Acquire->StartSinglePoint();
        }
        ReportError(result);
        expected = WholeMs(static_cast<double>(g_Acquire->GetSampleCount()) *
                           g_Acquire->GetCachedSamplePeriod() / 1000.0);
    }
    if (result != rc::kOk) {
        FailRun(result, true);
        return;
    }
    // The card's answer is awaited for the expected length and a margin.
    m_acquireDeadline = Now() + expected + std::max(expected, kAcquisitionMarginMs);
    SetState(StateAcquiringData);
}

// ---- Acquiring (23) ------------------------------------------------------------------

void VoltAcquire::HandleAcquiring() {
    if (AcquireMissing()) {
        return;
    }
    if (Now() >= m_acquireDeadline) {
        g_Acquire->StopAcquisition();
        FailRun(rc::kEUTimedOut);
        return;
    }
    const auto progress = enginesteps::TellFrameProgress(*this);
    if (!progress) {
        Idle(2);
        return;
    }
    if (!m_liveKinetic &&
        (g_Acquire->IsAcquiring() || progress->copied < progress->frames - 1)) {
        Idle(5);
        return;
    }
    // The data (of a live trace: its first frame) are in.
    if ((!m_liveKinetic || progress->copied >= 0) && ControllerReadingDue()) {
        return;
    }
    if (Has(DimTime)) {
        m_client->SetProgress(progress->count, progress->expected, progress->frame, progress->frames);
        if (ReceiveKineticData(progress->copied) < Count(DimTime)) {
            Idle(5);
            return;
        }
        SetState(StateAcquiredData);
        return;
    }
    // The sample's temperature and the pH meter are read with the engines'
    // section left; the point is stored at the next step.
    auto readings = std::make_shared<PointReadings>();
    const bool externalProbe = m_externalProbe;
    Orion* const meter = g_Orion;
    OffLock(
        [readings, externalProbe, meter](std::vector<ResultCode>&) {
            readings->temperatureCode = ReadSampleTemperature(externalProbe, readings->temperature);
            if (meter && meter->EnsureConnected()) {
                readings->phRead = true;
                readings->phCode = meter->ReadMeasurement();
                readings->ph = meter->GetFirstReading();
            }
        },
        [this, readings, p = *progress] {
            m_client->SetProgress(p.count, p.expected, p.frame, p.frames);
            StoreSinglePoint(*readings);
            SetState(StateAcquiredData);
        });
}

// ---- Single-point data -------------------------------------------------------------------

void VoltAcquire::StoreSinglePoint(const PointReadings& readings) {
    // Element 0: the sample count; element k: the volts of detector k. A
    // frame shorter than that reads 0.0 for what it lacks.
    const std::vector<float> data = g_Acquire->GetChannelData();
    const auto at = [&data](size_t k) { return k < data.size() ? data[k] : 0.0f; };

    const int channelDim = m_dim[DimChannel];
    const int remembered = Position(DimChannel);
    for (int i = Count(DimChannel) - 1; i >= 0; --i) {
        SetPositionSync(DimChannel, i);
        const auto detector = static_cast<size_t>(Value(DimChannel, i) + 0.5f);
        if (HasProp(PropVoltage)) {
            m_raw->SetDataValue(channelDim, m_prop[PropVoltage], i, at(detector));
        }
        if (HasProp(PropCount)) {
            m_raw->SetDataValue(channelDim, m_prop[PropCount], i, at(0));
        }
        if (HasProp(PropHV)) {
            PMU* channel = m_channels[static_cast<size_t>(i)];
            const float hv = channel ? static_cast<float>(channel->GetHVValue()) : 0.0f;
            m_raw->SetDataValue(channelDim, m_prop[PropHV], i, hv);
        }
    }
    WriteHvRemarks();
    // A reading that failed is missing here, not a temperature.
    const bool temperatureRead = ReportTemperatureCode(readings.temperatureCode) == rc::kOk;
    if (HasProp(PropTemperature)) {
        m_raw->SetDataValue(channelDim, m_prop[PropTemperature], Position(DimChannel),
                            temperatureRead ? readings.temperature : kMissing);
        if (!temperatureRead) {
            unmeasured::AddWarning(*m_raw, kTemperatureNotReadRemark);
        }
    }
    // The pH meter's first reading; missing without a meter that answers.
    float pH = kMissing;
    if (readings.phRead) {
        ReportError(readings.phCode);
        pH = readings.ph;
    }
    if (HasProp(PropPH)) {
        m_raw->SetDataValue(channelDim, m_prop[PropPH], Position(DimChannel), pH);
        if (std::isnan(pH)) {
            unmeasured::AddWarning(*m_raw, kNoPhMeterRemark);
        }
    }
    // No device of this instrument reads an NCO probe.
    if (HasProp(PropNCO)) {
        m_raw->SetDataValue(channelDim, m_prop[PropNCO], Position(DimChannel), kMissing);
        unmeasured::AddWarning(*m_raw, kNoNcoProbeRemark);
    }
    RecordControllerReading();
    m_client->UpdateLiveSignal();
    SetPositionSync(DimChannel, remembered);
}

// ---- The controller's reading ---------------------------------------------------------------

void VoltAcquire::BeginControllerReading() {
    if (m_client && m_client->RecordsControllerTemperature()) {
        m_controllerReading->Begin();
    }
}

bool VoltAcquire::ControllerReadingDue() {
    return m_controllerReading->AskWait();
}

void VoltAcquire::RecordControllerReading(int d) {
    const float degrees = m_controllerReading->Take();
    if (m_client && m_client->RecordsControllerTemperature()) {
        m_client->RecordControllerTemperature(degrees, d);
    }
}

// ---- Kinetic traces ------------------------------------------------------------------------

int VoltAcquire::ReceiveKineticData(int copied) {
    const int timeDim = m_dim[DimTime];
    const int times = Count(DimTime);
    const int remembered = Position(DimChannel);
    const int frames = g_Acquire->GetFrameCount();
    const int start = Position(DimTime);

    // The whole trace of every channel, again at every call; what the
    // electronics has not delivered yet reads 0.
    const auto slice = [times](const auto& values) {
        QLIB::Array<float> out(static_cast<uint32_t>(times));
        const size_t n = std::min(values.size(), static_cast<size_t>(times));
        for (size_t k = 0; k < n; ++k) {
            out[static_cast<uint32_t>(k)] = static_cast<float>(values[k]);
        }
        return out;
    };
    for (int i = Count(DimChannel) - 1; i >= 0; --i) {
        SetPositionSync(DimChannel, i);
        const int detector = static_cast<int>(Value(DimChannel, i) + 0.5f);
        if (HasProp(PropVoltage)) {
            m_raw->SetDataSlice(timeDim, m_prop[PropVoltage],
                                slice(g_Acquire->GetChannelValues(detector)));
        }
        if (HasProp(PropCount)) {
            m_raw->SetDataSlice(timeDim, m_prop[PropCount],
                                slice(g_Acquire->GetFrameSampleCounts()));
        }
        if (HasProp(PropHV)) {
            // A channel without a device has no HV to read.
            PMU* channel = m_channels[static_cast<size_t>(i)];
            const float hv = channel ? static_cast<float>(channel->GetHVValue()) : 0.0f;
            m_raw->SetDataSlice(timeDim, m_prop[PropHV],
                                slice(std::vector<float>(static_cast<size_t>(times), hv)));
        }
        // The sample's temperature and pH are read at single points only,
        // and no device reads an NCO probe: along the trace they are missing.
        for (const Prop p : {PropTemperature, PropPH, PropNCO}) {
            if (HasProp(p)) {
                m_raw->SetDataSlice(timeDim, m_prop[p],
                                    slice(std::vector<float>(static_cast<size_t>(times), kMissing)));
            }
        }
    }
    SetPositionSync(DimChannel, remembered);
    WriteHvRemarks();
    for (const Prop p : {PropTemperature, PropPH, PropNCO}) {
        if (HasProp(p)) {
            unmeasured::AddWarning(*m_raw,
                                   p == PropNCO ? std::string(kNoNcoProbeRemark)
                                                : std::string(p == PropTemperature ? "Temperature"
                                                                                   : "pH") +
                                                      kPointReadingRemark);
        }
    }
    if (HasProp(PropVoltage)) {
        m_raw->SetCurrentProperty(m_prop[PropVoltage]);
    }

    int handed = start;
    // With mid-point correction the electronics copy one frame more than the
    // trace holds: every frame of the trace is in once the last one is.
    if (copied >= frames - 1 && !m_liveKinetic) {
        RecordControllerReading(timeDim);
        m_client->ProcessPoint(timeDim);
        handed = frames;
    } else if (m_liveKinetic) {
        const int last = std::min(copied, times - 1);
        for (int k = std::max(start, 0); k <= last; ++k) {
            SetPositionSync(DimTime, k);
            if (k > LastLivePoint) {
                if (k == 0) {
                    // One reading for the whole trace, before its first point.
                    RecordControllerReading(timeDim);
                }
                LastLivePoint = k;
                m_client->UpdateLiveSignal();
            }
        }
        handed = start > copied ? start : copied + 1;
    }
    m_client->SyncDimension(timeDim);
    return handed;
}

// ---- Drive profiles ----------------------------------------------------------------------

namespace {

constexpr const char* kNoSyringeVolumes =
    "Error!\n\nCannot calculate drive profiles... the syringe volumes are not valid.\n";
constexpr const char* kAgingLoopEmptied =
    "Warning!\n\nThe aging loop has been emptied by the flush during the drive.";
constexpr const char* kDriveProfileNotRead =
    "The drive profile could not be read: the run holds no dead time, drive volumes nor final velocity.";

std::string CantOpenText(int drive, const std::string& path) {
    return drive == 1 ? "Can't open drive profiles file " + path + ".\n"
                      : "Can't open drive profiles file:\n\t" + path + ".\n";
}

} // namespace

void VoltAcquire::QueueBox(std::string text) {
    m_boxes.push_back(std::move(text));
}

void VoltAcquire::ShowQueuedBoxes(std::vector<std::string> boxes) {
    for (const std::string& text : boxes) {
        try {
            support::CurrentMessagePresenter().Show(MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST,
                                                    support::kMessageBoxTitle, text);
        } catch (...) {
            // The box is only information; the run has ended either way.
        }
    }
}

void VoltAcquire::LoadDriveProfiles() {
    if (!Has(DimTime)) {
        return;
    }
    KshuTransducerRecord record;
    record.twoDrive = m_sequentialMixing ? 1 : 0;
    ResultCode read = rc::kOk;
    if (g_vSHU) {
        read = g_vSHU->ReadStopTransducer(&record);
    }
    if (read == rc::kShuDivideByZero) {
        QueueBox(kNoSyringeVolumes);
        return;
    }
    if (read == rc::kShuAgingLoopEmptied && m_sequentialMixing) {
        QueueBox(kAgingLoopEmptied);
    } else if (read != rc::kOk) {
        // Nothing of the record was read: the run holds no drive values
        // and no profile files of this drive, and says why (in the run,
        // not in a box its end would wait on).
        unmeasured::AddWarning(*m_raw, kDriveProfileNotRead);
        if (const std::string folder = support::ProgramTempFolder(); !folder.empty()) {
            DeleteMatchingFiles(folder + "/RamTX*.dsx");
            DeleteMatchingFiles(folder + "/RamTX*.dsa");
        }
        return;
    }

    const auto volumeRemarks = [&record](DataStore& store) {
        store.SetRemarkFloatWithText("Drive1Volume", record.drive1Volume, "ul");
        store.SetRemarkFloatWithText("Drive2Volume", record.drive2Volume, "ul");
        store.SetRemarkFloatWithText("TotalDriveVolume", record.totalVolume, "ul");
        store.SetRemarkFloatWithText("FinalVelocity", record.flowRate, "ul/ms");
    };
    m_raw->SetRemarkFloatWithText("DeadTime", record.deadTime * 1000.0f, "ms");
    if (m_sequentialMixing) {
        m_raw->SetRemarkFloatWithText("AgingTime", record.agingTime * 1000.0f, "ms");
    }
    volumeRemarks(*m_raw);

    std::string folder = support::ProgramTempFolder();
    const bool haveFolder = !folder.empty();
    if (!haveFolder) {
        folder = support::TempFolderBase() + "/Quellmark";
    } else {
        DeleteMatchingFiles(folder + "/RamTX*.dsx");
        DeleteMatchingFiles(folder + "/RamTX*.dsa");
    }

    for (int drive = 1; drive <= 2; ++drive) {
        if ((record.drives & (1 << (drive - 1))) == 0) {
            continue;
        }
        const std::string path = folder + "/RamTX" + std::to_string(drive) + ".dsx";
        if (!haveFolder) {
            QueueBox(CantOpenText(drive, path));
            return;
        }
        DriveProfile profile;
        profile.drive = drive;
        ResultCode profileRead = rc::kShuNoDriveProfile;
        if (g_vSHU) {
            profileRead = g_vSHU->ReadDriveProfile(drive, &profile.times, &profile.volumes, 1);
        }
        if (profileRead != rc::kShuNoDriveProfile && !profile.times.empty() &&
            !profile.volumes.empty()) {
            ReportError(profileRead);
        }
        TrimDriveProfile(profileRead, profile);
        // The engine's files carry no sequential delay (it has none).
        const bool written =
            WriteDriveProfileFile(profile, record, m_sequentialMixing, std::nullopt, path);
        if (!written) {
            QueueBox(CantOpenText(drive, path));
            return;
        }
    }
}
