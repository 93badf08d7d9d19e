// VoltAcquire: the optics of a point: the monochromator is driven to the
// wavelength of the point and the client told it (states 10, 11), the
// avalanche photodiode prepared, the shutter opened (13), the detector high
// voltages adjusted (12, 15) and the acquisition handed the channels (16);
// at the end of a wavelength scan the monochromator flies back.
//
// Wavelengths go to the devices and the client in tenths of a nanometre,
// trunc(nm x 10 + 0.5) of the "Wavelength" value. The automatic detector
// adjustment (AutoPM) is not handled yet: a run that asks for it ends,
// telling the user why.

#include "acquisition/VoltAcquire.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Attenuator.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "support/Clock.h"

namespace {

constexpr int64_t kShutterSettleMs = 250;
constexpr const char* kAutoPM = "Automatic detector adjustment (AutoPM)";

int Tenths(float nm) {
    return RoundTenths(static_cast<double>(nm) * 10.0);
}

// The detector whose AutoPM position is skipped (the AC signal of the CD
// photomultiplier) and the one whose HV is never switched off.
constexpr float kACDetector = 5.0f;
constexpr int kFluorescenceDetector = 3;

} // namespace

// ---- Moving to the wavelengths -----------------------------------------------------

void VoltAcquire::MoveToFirstWavelength() {
    if (!Has(DimWavelength)) {
        ShutterStep();
        return;
    }
    if (m_mono) {
        m_mono->MeasureTemperature(); // recalibrates; the answer is not needed
    }
    SetPositionSync(DimWavelength, 0);
    if (g_Mono) {
        int32_t present = 0;
        ReportError(g_Mono->GetWavelength(&present));
    }
    if (!m_noScan) {
        // Only an AutoPM sets the high voltages again, so they are switched
        // off before the scan only when one will run.
        if (ZeroHTAtStart && (m_autoPM || m_refAutoPM)) {
            SwitchOffChannelHV();
        }
        if (m_mono) {
            ReportError(m_mono->SetWavelength(Tenths(Value(DimWavelength, 0))));
        }
    }
    SetState(StateMovingToFirstWavelength);
}

bool VoltAcquire::WaitForMonochromator() {
    if (!m_mono || (!m_mono->IsBusy() && m_mono->IsReady())) {
        return false;
    }
    if (Elapsed() < kMonoWaitLimitMs) {
        Idle(1);
        return true;
    }
    ReportError(rc::kMotorError);
    SetState(StateFinalising);
    return true;
}

void VoltAcquire::HandleFirstWavelength() {
    if (WaitForMonochromator()) {
        return;
    }
    if (m_noScan) {
        m_client->SetWavelength(Tenths(Value(DimWavelength, 0)));
    } else {
        int32_t reached = 0;
        if (m_mono) {
            ReportError(m_mono->GetWavelength(&reached));
        }
        m_client->SetWavelength(reached);
    }
    AlignReference();
    if (!g_APD) {
        ShutterStep();
        return;
    }
    if (ReportError(m_client->PrepareApd()) == rc::kOk) {
        ShutterStep();
    } else {
        Pause();
    }
}

void VoltAcquire::StartNextWavelength() {
    if (!Has(DimWavelength)) {
        SetState(StateReachedWavelength);
        return;
    }
    if (!m_noScan && m_mono) {
        ReportError(m_mono->SetWavelength(Tenths(Current(DimWavelength))));
    }
    SetState(StateGoingToWavelength);
}

void VoltAcquire::HandleWavelength() {
    if (WaitForMonochromator()) {
        return;
    }
    if (!m_noScan && m_mono) {
        int32_t reached = 0;
        ReportError(m_mono->GetWavelength(&reached));
    }
    m_client->SetWavelength(Tenths(Current(DimWavelength)));
    SetState(StateReachedWavelength);
}

void VoltAcquire::EndWavelengthScan() {
    SetPositionSync(DimWavelength, 0);
    if (Count(DimWavelength) <= 1) {
        return;
    }
    if (AutoShutterFlag == 1 && g_Attenuator && !g_Attenuator->IsClosed()) {
        ReportError(g_Attenuator->Close());
        SleepMs(100);
    }
    if (ZeroHTOnFlyBack && (m_autoPM || m_refAutoPM)) {
        SwitchOffChannelHV();
        SleepMs(100);
    }
    if (!DimHasToken(DimWavelength, "-noflyback") && m_mono) {
        ReportError(m_mono->SetWavelength(Tenths(Value(DimWavelength, 0))));
    }
}

void VoltAcquire::SwitchOffChannelHV() {
    for (PMU* channel : m_channels) {
        if (channel && channel->GetModuleWord1() != kFluorescenceDetector) {
            ReportError(channel->SwitchOffHV());
        }
    }
}

// The reference store's "Wavelength" position follows the raw store's, so
// that the client finds the baseline of the same wavelength.
void VoltAcquire::AlignReference() {
    if (!Has(DimWavelength) || !m_reference) {
        return;
    }
    const int index = m_reference->GetDimensionIndex(vocabulary::kWavelength);
    if (index < 0) {
        return;
    }
    const Dimension& wavelengths = m_reference->dimensions[index];
    if (Position(DimWavelength) < wavelengths.GetCount()) {
        m_reference->SetDimensionPositionByName(
            vocabulary::kWavelength, wavelengths.FindNearestIndex(Current(DimWavelength)));
    }
}

// ---- Shutter ---------------------------------------------------------------------------

void VoltAcquire::ShutterStep() {
    if (AutoShutterFlag == 1 && g_Attenuator && !g_Attenuator->IsOpen()) {
        if (ReportError(g_Attenuator->Open()) == rc::kOk) {
            SetState(StateOpeningShutter);
        } else {
            SetState(StateReachedTargetSignal); // no detector adjustment
        }
        return;
    }
    SetState(StateReachedWavelength);
}

void VoltAcquire::HandleShutterOpening() {
    if ((g_Attenuator && g_Attenuator->IsBusy()) || Elapsed() < kShutterSettleMs) {
        Idle(2);
        return;
    }
    SleepMs(100);
    if (g_Attenuator && g_Attenuator->IsClosed()) {
        ReportError(rc::kShutterClosed);
    }
    if (g_vSHU) {
        int32_t lid = 0;
        g_vSHU->ReadSwitch(&lid);
        if (lid == 1) {
            ReportError(rc::kShuLidOpen);
            Pause();
            return;
        }
    }
    SetPosition(DimChannel, 0);
    if (Current(DimChannel) == kACDetector) {
        if (Count(DimChannel) > 1) {
            SetPosition(DimChannel, 1);
        } else {
            SetState(StateReachedWavelength);
            return;
        }
    }
    if (PropHasToken(PropVoltage, "-autopm")) {
        SettleAutoPM();
    }
    SetState(StateReachedWavelength);
}

// ---- Detectors ---------------------------------------------------------------------------

void VoltAcquire::HandleWavelengthReached() {
    AlignReference();
    if (g_vSHU) {
        int32_t lid = 0;
        g_vSHU->ReadSwitch(&lid);
        if (lid == 1) {
            Pause();
            return;
        }
    }
    if (PropHasToken(PropVoltage, "-autopm")) {
        StartAutoPM();
    } else {
        SetState(StateReachedTargetSignal);
    }
}

void VoltAcquire::HandleTargetReached() {
    ConfigureChannels();
    m_client->OnTargetSignalReached();
    SetState(StatePreAcquisition);
}

void VoltAcquire::SettleAutoPM() {
    Unsupported(kAutoPM);
}

void VoltAcquire::StartAutoPM() {
    Unsupported(kAutoPM);
}

void VoltAcquire::HandleAutoPM() {
    Unsupported(kAutoPM);
}
