/*
 * Sets up a process-wide emulated instrument in a private temporary folder, builds templates to
 * measure and drives one measurement client on a worker thread. The instrument must exist before a
 * run is made and outlive it, because the device pointers it fills are global. A run's worker and
 * its caller share an abort flag, a step counter and an outcome; the outcome is guarded by a
 * mutex, and leaving Running is what tells the caller that stepping is over.
 */
#include "ScanHarness.h"

#include "acquisition/ClientFactory.h"
#include "acquisition/LateControllerReadings.h"
#include "datamodel/PropertyEntries.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "eu/CardLibrary.h"
#include "eu/EUComms.h"
#include "eu/EUDevice3.h"
#include "eu/Instrument.h"
#include "support/Diagnostics.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#ifndef QM_KORALSIM_PATH
#error "QM_KORALSIM_PATH must name the card emulator library"
#endif
#ifndef QM_EMULATED_CONFIG_DIR
#error "QM_EMULATED_CONFIG_DIR must name the shipped configuration root"
#endif

namespace fs = std::filesystem;

namespace {

// How long the instrument's end waits for a controller reading still out.
constexpr std::chrono::milliseconds kLateReadingsBound{10000};

} // namespace

namespace scanharness {

// ---- The emulated instrument ------------------------------------------------------

EmulatedInstrument::EmulatedInstrument(int sampleSize) {
    // Device pointers, card binding and communication state are process-wide, so leftovers of an
    // earlier instrument are cleared before the emulator is chosen.
    ResetCardBindingState();
    EUComms::ResetProcessState();
    Instrument::ResetProcessState();
    ResetDevicePointers();
    SetCardLibraryPaths("/nonexistent/folder/KORALUSB.so", QM_KORALSIM_PATH);
    EUDevice3::SetEmulationMode(true);

    // A copy: the devices write their files while they start.
    const fs::path base = fs::temp_directory_path();
    // mkdtemp overwrites the six X characters in place, so it needs this writable string.
    std::string pattern = (base / "qm-scan-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        m_error = "cannot make a temporary configuration folder";
        return;
    }
    // Set only once the folder exists: the destructor deletes whatever m_root names and skips an
    // empty one.
    m_root = pattern;
    std::error_code ec;
    fs::copy(QM_EMULATED_CONFIG_DIR, m_root, fs::copy_options::recursive, ec);
    if (ec) {
        m_error = "cannot copy the configuration folder: " + ec.message();
        return;
    }
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* tmp = std::getenv("TMPDIR")) {
        m_hadTmp = true;
        m_oldTmp = tmp;
    }
    setenv("QuellDir", m_root.c_str(), 1);
    setenv("TMPDIR", m_root.c_str(), 1);

    // A failure from here on leaves m_instrument in place. The constructor still returns normally,
    // so the destructor runs and shuts down whatever had started.
    try {
        m_instrument = std::make_unique<Instrument>();
        if (!m_instrument->Initialise()) {
            m_error = "the instrument did not initialise";
            return;
        }
        if (!m_instrument->InitialiseDevices()) {
            m_error = "the devices did not initialise";
            return;
        }
    } catch (const std::exception& e) {
        m_error = e.what();
        return;
    }
    if (!g_Acquire || !EUDevice3::IsEmulator()) {
        m_error = "no acquisition electronics on the emulator";
        return;
    }
    g_Acquire->SetSampleSize(sampleSize);
    m_ok = true;
}

EmulatedInstrument::~EmulatedInstrument() {
    // A controller reading a run's end left behind reads the devices until
    // its answer is back: the devices go after it.
    if (!EndLateControllerReadings(kLateReadingsBound)) {
        support::DiagnosticLine() << "scan harness: a controller reading is still out; the instrument is "
                                     "shut down beside it";
    }
    if (m_instrument) {
        m_instrument->SwitchOffDetectorHV();
        m_instrument->Shutdown();
        m_instrument.reset();
    }
    EUDevice3::SetEmulationMode(false);
    SetCardLibraryPaths("", "");
    EUComms::ResetProcessState();
    Instrument::ResetProcessState();
    ResetDevicePointers();
    if (m_hadTmp) {
        setenv("TMPDIR", m_oldTmp.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    unsetenv("QuellDir");
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!m_root.empty()) {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
}

// ---- Templates -----------------------------------------------------------------------

DataStore MakeCDTemplate(const CDTemplateSpec& spec) {
    // Empty set-points add no temperature dimension, so the settling time of 0 is never written.
    return MakeCDTemplate(spec, TemperatureSteps{{}, {}, 0});
}

DataStore MakeCDTemplate(const CDTemplateSpec& spec, const TemperatureSteps& temperatures) {
    DataStore store;
    store.AddProperty("CircularDichroism " + spec.cdOptions);
    if (spec.hv) {
        store.AddProperty("HV");
    }
    if (spec.sampleCount) {
        store.AddProperty("Count -current n ");
    }
    if (spec.controllerTemperature) {
        store.AddProperty(vocabulary::kControllerTemperature);
    }
    // Both ends count as points: 360 to 240 nm with 61 points gives 120 / 60 = 2 nm steps.
    store.AddDimension(Dimension("Wavelength -iter", spec.first, spec.last, spec.count));
    if (!temperatures.setpoints.empty()) {
        Dimension temperature("Temperature " + temperatures.options,
                              static_cast<int>(temperatures.setpoints.size()));
        for (size_t k = 0; k < temperatures.setpoints.size(); ++k) {
            temperature[static_cast<int>(k)] = temperatures.setpoints[k];
        }
        store.AddDimension(temperature);
        // One settling time, kept in the store's settings, serves all set-points.
        SetPropertyEntry(store.settings, "ShuTemp_SettlingTime",
                         std::to_string(temperatures.settlingSeconds));
    }
    // Comes last, once the properties and dimensions that shape the storage are all known.
    store.InitialiseStorage();
    return store;
}

// ---- The run ---------------------------------------------------------------------------

ScanRun::ScanRun(DataStore& templateStore, int mode)
    : m_events(std::make_unique<EventRecorder>()),
      m_client(CreateAcquireClient(&templateStore, mode)) {}

// The worker steps the client, so it is joined before the client goes. The join lasts until the
// step in progress returns and the abort is done. The recorder outlives the client.
ScanRun::~ScanRun() {
    if (m_worker.joinable()) {
        m_abort = true;
        m_worker.join();
    }
    m_client.reset();
}

void ScanRun::Start(std::chrono::milliseconds deadline) {
    if (!m_client) {
        throw std::logic_error("no client to run");
    }
    // Assigning to a thread that is still joinable would terminate the process.
    if (m_worker.joinable()) {
        throw std::logic_error("the run has been started already");
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    m_worker = std::thread([this, until] { Work(until); });
}

// The deadline and the abort flag are looked at only between steps, so a long step can overrun
// them. A step that answers 1 is judged first: a run completing just past its deadline still
// counts as finished. When both an abort and the deadline apply, the outcome is TimedOut.
void ScanRun::Work(std::chrono::steady_clock::time_point deadline) {
    Outcome outcome = Outcome::Finished;
    try {
        while (true) {
            const int done = m_client->Step();
            m_steps.fetch_add(1);
            if (done == 1) {
                // Step answers 1 for a failed run too, so the client is asked which it was.
                if (m_client->EndedByFailure()) {
                    outcome = Outcome::Failed;
                }
                break;
            }
            const bool late = std::chrono::steady_clock::now() >= deadline;
            if (m_abort.load() || late) {
                m_client->Abort();
                outcome = late ? Outcome::TimedOut : Outcome::Aborted;
                break;
            }
        }
    } catch (const std::exception&) {
        // No exception leaves the worker; the run counts as aborted.
        outcome = Outcome::Aborted;
    }
    {
        // Changing the outcome under the lock keeps a waiter from missing the wake-up between its
        // check and its sleep.
        std::lock_guard<std::mutex> hold(m_lock);
        m_outcome = outcome;
    }
    m_ended.notify_all();
}

// Answers at once if the run has ended. On a time-out the worker is left running and Wait may be
// called again. The timeout should exceed the deadline given to Start, so that the abort has time
// to complete: a 600 s deadline with a 630 s wait leaves 30 s.
ScanRun::Outcome ScanRun::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_ended.wait_for(hold, timeout, [this] { return m_outcome != Outcome::Running; });
    const Outcome outcome = m_outcome;
    hold.unlock();
    if (outcome != Outcome::Running && m_worker.joinable()) {
        m_worker.join();
    }
    return outcome;
}

} // namespace scanharness
