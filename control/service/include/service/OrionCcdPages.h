#pragma once
// The models of the pH meter page and the CCD spectrometer page.
//
// OrionPageModel: the meter's port, connecting and disconnecting, one pH
// reading on request and saving the port into the meter's file. Runs on the
// service worker.
//
// CcdPageModel: the CCD's state and its three settings (service worker), and
// its acquisitions: a background job of the page fetches one spectrum, or
// one after another while autorun stays set, and reports each by the
// spectrum hook; the page's GUI thread copies the spectrum (TakeSpectrum),
// which lets the job go on. The job and the page meet through a private
// done/quit pair under the model's lock; every wait of the job is bounded by
// integration time x scans to average + a margin (5 s). Controls and the
// busy mark are changed by the caller on the GUI thread only: Start and
// JobFinished are GUI-thread calls.

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class OceanOpticsCCD;
class Orion;

namespace service {

inline constexpr char kOrionNotConnectedText[] = "Orion pH/ISE meter is not connected.";
inline constexpr char kPhNotConnectedText[] = "Error! pH/ISE device not connected.\n";
inline constexpr char kPhErrorText[] = "Error! pH/ISE device returned an error.\n";

struct OrionPageState {
    bool connected = false;
    int portNumber = -1;
    std::string portText = "----";
    float reading = 0.0f;
    std::string modelText;
    bool connectEnabled = false;
    bool disconnectEnabled = false;
    bool saveEnabled = false;
};

class OrionPageModel : public DialogQelModel {
public:
    OrionPageModel(std::string title, Orion* meter, PageHooks hooks = {});

    OrionPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }

    void InitialiseDevices() override;
    // After the port dialog's OK: selection is the zero-based port.
    void PortChosen(int selection);
    void Connect();
    void Disconnect();
    void GetPh();
    void Save();

private:
    void ShowButtons(bool connected);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    Orion* m_meter;
    PageHooks m_hooks;
    GuardedState<OrionPageState> m_state;
};

// ---- CCD -------------------------------------------------------------------------------------

inline constexpr char kReconnectCcdQuestion[] =
    "Reconnect to the Ocean Optic CCD. This will reset the CCD settings to the default.\nAre you sure "
    "you want to do this?\n";
inline constexpr char kSaveCcdQuestion[] =
    "Save the current settings to default configuration file.\nAre you sure you want to do this?\n";
inline constexpr char kCcdNotReadText[] =
    "The CCD settings were never read from the default configuration file, so it is left as it is.";
inline constexpr char kCcdNotWrittenText[] = "The default configuration file of the CCD could not be written.";
inline constexpr char kCcdTimeoutText[] = "The CCD did not deliver a spectrum within %lld ms.";
inline constexpr std::chrono::milliseconds kCcdWaitMargin{5000};

struct CcdRange {
    int min;
    int max;
};
inline constexpr CcdRange kIntegrationRange{1, 65000};
inline constexpr CcdRange kScansRange{1, 100};
inline constexpr CcdRange kBoxcarRange{1, 100};
// The data exchange's check of a typed value.
inline bool InCcdRange(CcdRange range, int value) {
    return value >= range.min && value <= range.max;
}

struct CcdPageState {
    bool online = false;
    std::string name = "N/A";
    int integration = 1;
    int scans = 1;
    int boxcar = 1;
    bool acquiring = false;
    bool autorun = false;
    bool jobRunning = false; // "Acquire" and "Reconnect" are disabled while set
    std::vector<std::pair<float, float>> points;
    unsigned spectra = 0; // counts the spectra taken
};

class CcdPageModel : public DialogQelModel {
public:
    CcdPageModel(std::string title, OceanOpticsCCD* ccd, PageHooks hooks = {},
                 std::chrono::milliseconds margin = kCcdWaitMargin);
    ~CcdPageModel() override; // ends the job

    CcdPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    // From the job's thread: a spectrum waits for TakeSpectrum.
    void SetSpectrumHook(std::function<void()> hook) { m_spectrumHook = std::move(hook); }
    // From the job's thread when it has ended, with its id for JobFinished.
    void SetFinishedHook(std::function<void(unsigned id)> hook) { m_finishedHook = std::move(hook); }

    // Status, name and settings (worker).
    void InitialiseDevices() override;
    void Refresh(); // the channel messages
    void SetIntegrationTime(int ms);
    void SetScansToAverage(int n);
    void SetBoxcarWidth(int n);
    // On Yes: initialise the scope and the settings to 1 (worker).
    void Reconnect();
    // On Yes: writes "Devices/CCD.conf" and reads the settings back (worker).
    void SaveAsDefault();

    // GUI thread. "Acquire" (autorun false) and the autorun check: starts
    // the job unless one runs; false when none was started.
    bool Start(bool autorun);
    // GUI thread: "Stop" clears autorun (the CCD's StopAcquire is the
    // caller's, on the worker).
    void SetAutorun(bool autorun);
    // GUI thread: copies the CCD's last spectrum and lets the job go on.
    void TakeSpectrum();
    // GUI thread: "Clear".
    void ClearPoints();
    // GUI thread: the job's finished message; true when none is left.
    bool JobFinished(unsigned id);
    // Any thread: Close asks the job to end (it stays within its bound).
    void Quit();

    // The bound of one spectrum: integration time x scans + margin.
    std::chrono::milliseconds Bound() const;
    OceanOpticsCCD* Device() const { return m_ccd; }

private:
    void RunJob(const std::stop_token& stop);
    void ReadSettings(CcdPageState& s) const;
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    OceanOpticsCCD* m_ccd;
    PageHooks m_hooks;
    std::chrono::milliseconds m_margin;
    std::function<void()> m_spectrumHook;
    std::function<void(unsigned)> m_finishedHook;
    GuardedState<CcdPageState> m_state;
    // The private done/quit events of the job and the page.
    std::mutex m_eventLock;
    std::condition_variable_any m_event;
    bool m_done = false;
    bool m_quit = false;
    std::atomic<bool> m_autorun{false};
};

} // namespace service
