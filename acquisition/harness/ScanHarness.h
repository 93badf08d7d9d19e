#pragma once
// The scan harness: a measurement on the emulated instrument, from the
// template to the filled result store, as the control program runs it.
//
// EmulatedInstrument builds the instrument with the builder on the card
// emulator of this build (emulation mode, a temporary copy of the shipped
// configuration folder as $QuellDir and $TMPDIR) and shuts it down again.
// MakeCDTemplate builds an initialised circular-dichroism template.
// ScanRun creates the client with CreateAcquireClient and steps it on a
// worker thread as the task worker does: Step until it answers 1; after
// every step that did not, an abort request makes it call Abort and stop.
// Pause and resume come from the calling thread. Every client and engine
// event is recorded from construction on. A run that has not ended by its
// deadline is aborted and reported as timed out.
//
// One EmulatedInstrument at a time per process (the device pointers and
// the card binding are process-wide).

#include "EventRecorder.h"

#include "acquisition/AcquireClient.h"
#include "datamodel/DataStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Instrument;

namespace scanharness {

class EmulatedInstrument {
public:
    // Builds and initialises; Ok() says whether it worked, Error() why not.
    // sampleSize: the acquisition electronics' sample size per point
    // (small, so that scans stay short).
    explicit EmulatedInstrument(int sampleSize = 200);
    ~EmulatedInstrument();
    EmulatedInstrument(const EmulatedInstrument&) = delete;
    EmulatedInstrument& operator=(const EmulatedInstrument&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    // The temporary configuration root (also $QuellDir and $TMPDIR).
    const std::string& Root() const { return m_root; }

private:
    std::unique_ptr<Instrument> m_instrument;
    std::string m_root;
    std::string m_oldTmp;
    bool m_hadTmp = false;
    bool m_ok = false;
    std::string m_error;
};

// An initialised CD template: property "CircularDichroism " + cdOptions,
// then "HV", "Count -current n " and "TCUTemp" (the temperature
// controller's reading at every point) when asked, and a "Wavelength -iter"
// dimension of count values from first to last nm. With temperature steps,
// a "Temperature " + options dimension of their set-points around it, each
// settling for settlingSeconds.
struct CDTemplateSpec {
    double first = 250.0;
    double last = 230.0;
    int count = 3;
    std::string cdOptions = "-mdeg";
    bool hv = false;
    bool sampleCount = false;
    bool controllerTemperature = false;
};
struct TemperatureSteps {
    std::vector<float> setpoints;
    std::string options;
    int settlingSeconds;
};
DataStore MakeCDTemplate(const CDTemplateSpec& spec);
DataStore MakeCDTemplate(const CDTemplateSpec& spec, const TemperatureSteps& temperatures);

class ScanRun {
public:
    // How the worker ended: Failed when the client's run ended by a
    // failure (stopped, never finished).
    enum class Outcome { Running, Finished, Failed, Aborted, TimedOut };

    // Subscribes the recorder, then creates the client for the template
    // (which stays the caller's and becomes the result store). A client
    // constructor's exception passes through; a template without a client
    // leaves HasClient() false.
    ScanRun(DataStore& templateStore, int mode);
    // Aborts a run still going and joins the worker.
    ~ScanRun();
    ScanRun(const ScanRun&) = delete;
    ScanRun& operator=(const ScanRun&) = delete;

    // Starts the worker; the run is aborted once the deadline has passed.
    void Start(std::chrono::milliseconds deadline = std::chrono::seconds(60));
    // Waits for the worker to end (at most timeout); its outcome, Running
    // when it has not ended yet.
    Outcome Wait(std::chrono::milliseconds timeout = std::chrono::seconds(90));
    // The task worker's abort event.
    void RequestAbort() { m_abort = true; }
    void Pause() { m_client->Pause(); }
    void Resume() { m_client->Resume(); }

    bool HasClient() const { return m_client != nullptr; }
    AcquireClient& Client() { return *m_client; }
    const EventRecorder& Events() const { return *m_events; }
    int Steps() const { return m_steps.load(); }

private:
    void Work(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<EventRecorder> m_events; // before the client: it sees ready
    std::unique_ptr<AcquireClient> m_client;
    std::thread m_worker;
    std::atomic<bool> m_abort{false};
    std::atomic<int> m_steps{0};
    std::mutex m_lock;
    std::condition_variable m_ended;
    Outcome m_outcome = Outcome::Running;
};

} // namespace scanharness
