// OCOpticCCDAcquire: the handlers in which the CCD engine differs from the
// voltage engine; every other state is the voltage engine's own.

#include "acquisition/OCOpticCCDAcquire.h"

#include "ControllerReading.h"
#include "EngineSteps.h"

#include "acquisition/AcquireClient.h"
#include "datamodel/DataStore.h"
#include "devices/Attenuator.h"
#include "devices/DevicePointers.h"
#include "devices/OceanOpticsCCD.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"
#include "support/Clock.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* kEngineFailedText = "Error creating data acquisition engine.";
constexpr const char* kSpectrumDimension = "Ccdwlrange";
constexpr const char* kSignalProperty = "CCD";

} // namespace

OCOpticCCDAcquire::OCOpticCCDAcquire(AcquireClient* owner)
    : VoltAcquire(owner, kSignalProperty, false) {
    // The spectrometer is taken only for an engine with a client, so m_ccd may be null and its
    // users check for that.
    if (m_client) {
        m_ccd = g_CCD;
    }
    if (m_raw) {
        m_ccdRange = m_raw->GetDimensionIndex(kSpectrumDimension);
    }
    // ParseOptions fails without a raw store, so an engine that has been constructed always had
    // one, and the handlers use m_raw unchecked.
    if (!ParseOptions()) {
        throw std::runtime_error(kEngineFailedText);
    }
    ReadRunSettings();
    SetNoScan(true);
}

OCOpticCCDAcquire::~OCOpticCCDAcquire() = default;

bool OCOpticCCDAcquire::ParseOptions() {
    // The dimensions are checked before a monochromator or trigger mode is chosen, so a refused
    // layout changes neither.
    if (!CheckDimensions(false) || !m_raw) {
        return false;
    }
    SelectMonochromator();
    ReadTriggerMode();
    return ParseScanOptions();
}

// Left empty because this engine has no detector channels to set up.
void OCOpticCCDAcquire::ConfigureChannels() {}

// ---- Control -------------------------------------------------------------------

void OCOpticCCDAcquire::StopSpectrum() {
    if (m_ccd) {
        m_ccd->StopAcquire();
    }
}

void OCOpticCCDAcquire::Pause() {
    {
        AcquireLock hold(AcquireCriticalSection());
        if (m_state == StatePaused) {
            return;
        }
        StopSpectrum();
        // Changed before EnterPause, so that the pause begins from the state that follows the
        // high-voltage adjustment.
        if (m_state == StateAutoPMing) {
            SetState(StateReachedTargetSignal); // no channel to finish
        }
        // A spectrum already stored (state 24) is not taken again.
        EnterPause();
    }
}

void OCOpticCCDAcquire::Resume() {
    {
        AcquireLock hold(AcquireCriticalSection());
        // Only a paused engine gets its remembered state back, with the time dimension at its
        // first position again. The base class is told in either case, once the lock is released.
        if (m_state == StatePaused) {
            if (Has(DimTime)) {
                SetPositionSync(DimTime, 0);
            }
            SetState(m_remembered);
        }
    }
    AcquireBase::Resume();
}

void OCOpticCCDAcquire::Stop() {
    enginesteps::StopRun(*this, *m_handed, [this] { StopSpectrum(); }, [this] { SetState(StateEnd); });
}

void OCOpticCCDAcquire::Abort() {
    std::string failure;
    bool devicesHere = true;
    {
        AcquireLock hold(AcquireCriticalSection());
        // When there is no run for the abort to stop, it returns before touching the spectrometer
        // or the handed-over work.
        if (!AbortStopsRun(m_state)) {
            return;
        }
        StopSpectrum();
        // The result says whether this thread has to do the abort's device work itself, which it
        // then does below with the lock released.
        devicesHere = m_handed->Stop(enginesteps::AbortWork(false));
        failure = EndAbort(m_state);
    }
    // The shutter with the section left.
    const std::string deviceFailure =
        devicesHere ? enginesteps::AbortDeviceWork(*this, false) : std::string();
    // An empty text means no failure; otherwise the engine's failure is shown before that of the
    // devices.
    for (const std::string& text : {failure, deviceFailure}) {
        if (!text.empty()) {
            enginesteps::ShowFailure(text);
        }
    }
    // A controller reading still out is let finish here, off the engines'
    // section, not when the window thread lets the engine go.
    m_controllerReading->Finish();
}

// ---- States --------------------------------------------------------------------

bool OCOpticCCDAcquire::RunState() {
    // Only the states that differ are handled here; the rest fall through to the voltage engine,
    // whose return value is passed on.
    switch (m_state.load()) {
    case StateReachedTemperature:
        HandleTemperatureReachedCcd();
        return false;
    case StateReachedWavelength:
        HandleWavelengthReachedCcd();
        return false;
    case StateOpeningShutter:
        HandleShutterOpeningCcd();
        return false;
    case StateAutoPMing:
        // No detector channel to adjust.
        SetState(StateReachedTargetSignal);
        return false;
    case StateStartingAcquisition:
        // Nothing is started at this point, since the spectrum is both started and read in
        // HandleSpectrum.
        SetState(StateAcquiringData);
        return false;
    case StateAcquiringData:
        HandleSpectrum();
        return false;
    default:
        return VoltAcquire::RunState();
    }
}

void OCOpticCCDAcquire::HandleTemperatureReachedCcd() {
    AfterTemperatureReached(&OCOpticCCDAcquire::ShutterStep);
}

void OCOpticCCDAcquire::HandleWavelengthReachedCcd() {
    // On true the state must stay as that call left it; setting it here would overwrite a pause.
    if (AlignReferenceOrPauseOnLid()) {
        return;
    }
    // With or without "-autopm": the spectrometer has no high voltage to
    // adjust.
    SetState(StateReachedTargetSignal);
}

void OCOpticCCDAcquire::HandleShutterOpeningCcd() {
    // The state is kept while the shutter settles, so the next step comes back here.
    if (ShutterSettling()) {
        return;
    }
    if (g_vSHU) {
        int32_t lid = 0;
        ReportError(g_vSHU->ReadSwitch(&lid));
        if (lid == 1) {
            ReportError(rc::kShuLidOpen);
            Pause();
            // Returning here keeps the line below from replacing the paused state, which would let
            // the run go on with the lid open.
            return;
        }
    }
    SetState(StateReachedWavelength);
}

void OCOpticCCDAcquire::PreAcquisitionDone() {
    // A negative index means that the store has no spectrum dimension. Otherwise the client is
    // brought into line with the position just set to zero.
    if (m_ccdRange >= 0) {
        m_raw->SetDimensionPosition(m_ccdRange, 0);
        if (m_client) {
            m_client->SyncDimension(m_ccdRange);
        }
    }
}

void OCOpticCCDAcquire::HandleSpectrum() {
    // A controller reading that is due goes first; the state is unchanged, so the spectrum is
    // taken in a later step.
    if (ControllerReadingDue()) {
        return;
    }
    // The spectrum and the temperatures around it are taken with the
    // engines' section left; the next step stores them.
    auto taken = std::make_shared<Spectrum>();
    // Copied to locals so that the work done without the lock does not read the engine's members.
    const bool externalProbe = m_externalProbe;
    OceanOpticsCCD* const ccd = m_ccd;
    OffLock(
        [taken, externalProbe, ccd](std::vector<ResultCode>&) {
            taken->beforeCode = ReadSampleTemperature(externalProbe, taken->before);
            // Without a spectrometer both lists stay empty, and StoreSpectrum then writes no
            // pixels.
            if (ccd) {
                ccd->AcquireSpectrum();
                taken->wavelengths = ccd->GetWavelengths();
                taken->intensities = ccd->GetIntensities();
            }
            taken->afterCode = ReadSampleTemperature(externalProbe, taken->after);
        },
        [this, taken] { StoreSpectrum(*taken); });
}

void OCOpticCCDAcquire::StoreSpectrum(const Spectrum& taken) {
    ReportTemperatureCode(taken.beforeCode);
    ReportTemperatureCode(taken.afterCode);
    // The mean of the readings before and after the spectrum stands for all its pixels: 20.0 and
    // 20.5 give 20.25.
    const float temperature = (taken.before + taken.after) * 0.5f;

    if (m_ccdRange >= 0) {
        const std::vector<double>& wavelengths = taken.wavelengths;
        const std::vector<double>& intensities = taken.intensities;
        const int pixels = m_raw->dimensions[m_ccdRange].GetCount();
        // The shortest of the three lengths decides: 1000 wavelengths, 998 intensities and 1000
        // pixels store 998 values and count as a mismatch.
        const size_t spectrum = std::min(wavelengths.size(), intensities.size());
        const int both = static_cast<int>(std::min(spectrum, static_cast<size_t>(pixels)));
        if ((wavelengths.size() != intensities.size() || spectrum != static_cast<size_t>(pixels)) &&
            !m_mismatchNoted) {
            // The flag limits the warning to one per engine, however many spectra differ in
            // length.
            m_mismatchNoted = true;
            m_raw->SetRemarkValue("Warning", kMismatchRemark);
        }
        // The pixels both have; the others keep what they hold.
        m_raw->SetDimensionPosition(m_ccdRange, 0);
        if (HasProp(PropTemperature)) {
            QLIB::Array<float> slice = m_raw->GetDataSlice(m_ccdRange, m_prop[PropTemperature]);
            for (int k = 0; k < both; ++k) {
                slice[k] = temperature;
            }
        }
        if (HasProp(PropVoltage)) {
            QLIB::Array<float> slice = m_raw->GetDataSlice(m_ccdRange, m_prop[PropVoltage]);
            for (int k = 0; k < both; ++k) {
                slice[k] = static_cast<float>(intensities[static_cast<size_t>(k)]);
            }
        }
        if (m_client) {
            // The controller reading is recorded first, because ProcessPoint makes the client copy
            // from the raw store at that moment.
            RecordControllerReading(m_ccdRange);
            m_client->ProcessPoint(m_ccdRange);
        }
    }
    // A spectrum that was not stored leaves its reading unused.
    (void)m_controllerReading->Take();
    // Set even if nothing was stored, so a run without a spectrum dimension still moves on.
    SetState(StateAcquiredData);
}
