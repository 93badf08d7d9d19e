#pragma once
// The two modal dialogs of the photometric channel page: PmuAdvModel for a
// channel with its own HV (AutoPM parameters, AutoPM, gain and AGC, offset)
// and AcPmuAdvModel for an AC channel (gain, demodulation frequency and,
// behind the lock, phases, offset trims, test modes, digital settings and
// the automatic tuning of a demodulation phase). Their device work runs on
// the service worker; closing a dialog stops its work at the next wait.

#include "service/ChannelPages.h"
#include "service/ServiceAcquire.h"

#include <array>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace service {

// Gain steps 0..7: "x 1" .. "x 128".
inline constexpr std::array<const char*, 8> kGainTexts = {"x 1",  "x 2",  "x 4",  "x 8",
                                                          "x 16", "x 32", "x 64", "x 128"};

// A dialog's own stop and busy mark: "begin" waits beginWait after taking
// the mark, "end" waits endWait before giving it back (each only when it acts).
class ChannelDialogModel : public DialogQelModel {
public:
    ChannelDialogModel(std::string title, ServiceChannel& channel, support::Clock& clock);
    ServiceChannel& Channel() { return m_channel; }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    void SetBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    // Closing: the running work ends at its next wait.
    void Stop() { m_stop.request_stop(); }
    bool Stopped() const { return m_stop.stop_requested(); }

    // The listeners of the dialog on the channel, one callback per listened
    // channel; Unregister removes each registered one once.
    struct Listener {
        int channel;
        CBRegister::Callback callback;
    };
    void RegisterListeners(const std::vector<Listener>& listeners, uintptr_t context);
    void UnregisterListeners();
    int ListenerCount() const { return static_cast<int>(m_listeners.size()); }

protected:
    void Begin(std::chrono::milliseconds after);
    void End(std::chrono::milliseconds before);
    bool Wait(std::chrono::milliseconds duration);
    void Beep() {
        if (m_beep)
            m_beep();
    }

    ServiceChannel& m_channel;
    support::Clock& m_clock;
    PageHooks m_hooks;

private:
    std::function<void()> m_beep;
    std::stop_source m_stop;
    std::vector<Listener> m_listeners;
    uintptr_t m_context = 0;
};

// ---- DC channel dialog ----------------------------------------------------------------------

struct AutoPMParameters {
    double target = 0.0;   // V
    double window = 0.0;   // %
    double settling = 0.0; // us
    double timeout = 0.0;  // ms
};

struct PmuAdvState {
    AutoPMParameters parameters;
    double hv = 0.0, offset = 0.0;             // caches
    double signal = 0.0, error = 0.0;          // results
    bool hvValid = true, offsetValid = true;   // false: "----"
    double resultHV = 0.0, resultOffset = 0.0; // "HV:" and "Offset:"
    double offsetEdit = 0.0;                   // the offset edit
    std::string autoPMStatus;
    bool gainGroup = true; // the programmable-gain group
    int currentGain = -1;  // row, -1 none ("----")
    int maxAgcGain = -1;
    bool agc = false;
    bool currentGainEnabled = true, maxAgcEnabled = false;
    bool controls = true; // AutoPM, Save, OK, Get Offset, offset edit and S&et
    bool waitCursor = false;
};

inline constexpr char kReadErrorsText[] =
    "Warning!\n\nThere were errors reading the status for the\nPhotometric Unit (PMU) device.\n";
inline constexpr char kAutoPMTimeoutText[] =
    "The AutoPM function failed to reach the target signal voltage\nwithin the specified timeout "
    "period.\n\nPlease check the AutoPM parameters and try again.\n";
inline constexpr char kAutoPMUnknownText[] =
    "An unknown error occurred.\nPress the \"System Reset\" button in Electronics and "
    "Communications Device Window.";
inline constexpr char kSaveDeniedText[] =
    "Error! The PMU settings have not been saved!\n\nAccess is Denied.\n\nCheck file permissions "
    "and User Account Control (UAC) settings.\n";

class PmuAdvModel : public ChannelDialogModel {
public:
    PmuAdvModel(ServiceChannel& channel, double startHV, std::function<bool()> lidOpen,
                support::Clock& clock);

    PmuAdvState State() const { return m_state.Snapshot(); }

    void Init();                // show zeros, read the settings
    void ReadGain(int* errors); // kind 1 only
    // The judged code of the AutoPM (0 success).
    ResultCode AutoPM(const AutoPMParameters& parameters);
    void SetAgc(bool on, int currentRow, int maxRow);
    void SelectCurrentGain(int row);
    void SelectMaxAgcGain(int row);
    void GetOffset();
    void SetOffset(double volts);
    void Save(const AutoPMParameters& parameters);
    // OK: the gain state goes to the channel.
    void Ok();
    // The HV handed back to the page.
    double LastHV() const { return State().hv; }

    void HeardHV(float volts);
    void HeardOffset(float volts);
    void HeardTarget(float volts);

private:
    void SendParameters(const AutoPMParameters& p);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }
    std::function<bool()> m_lidOpen;
    GuardedState<PmuAdvState> m_state;
};

// ---- AC channel dialog ----------------------------------------------------------------------

inline constexpr std::array<const char*, 4> kLowPassTexts = {"1000uS (350Hz)", "800uS (500Hz)",
                                                             "400uS (1000Hz)", "200uS (2000Hz)"};
inline constexpr std::array<const char*, 7> kTestDacTexts = {
    "ADC", "Sine Ref", "Cosine Ref", "X Multiplier", "Y Multiplier", "X Filter", "Y Filter"};

inline constexpr char kTuneFailedText[] =
    "Error! Failed to optimize the demodulation phase setting.\n";
// Said when a tune that did not finish cannot put the starting phase back.
std::string TunePhaseLeftText(float start, float now);
inline constexpr char kTuneInitText[] = "Unable to initialise auto-tuning.";
inline constexpr char kPemZeroText[] =
    "Warning! The PEM amplitude is currently set to zero.\nThis routine requires that the PEM "
    "amplitude has been set up.\n";
inline constexpr char kHVZeroText[] =
    "Warning! The HV/EmulatedHV on the detector is currently set to zero.\nThis routine requires "
    "that the detector has been set up.\n";
// How long the tuning waits for the acquisition device.
inline constexpr std::chrono::milliseconds kTuneAcquireBound{10000};

struct AcPmuAdvState {
    int gain = -1; // row
    int frequency = 0;
    bool reducedGain = false;
    std::string attached, testResult;
    unsigned statusCode = 0;
    bool locked = true;
    float phase50 = 0.0f, phase100 = 0.0f; // caches
    std::string phase50Text, phase100Text; // the edits ("%4.1f" or "----")
    int trimA = 0, trimB = 0;
    bool pemInject = false, demodTest = false, selectAmp = false;
    int amplifier = 0;
    bool x = false, y = false, xy = false;
    bool subchannels = true; // false: the digital settings are disabled
    int lowPass = -1, testDac = -1;
    bool digital = false;
    bool waitCursor = false;
    bool tuning = false;
};

// Which controls a state enables.
struct AcPmuAdvEnables {
    bool phase50 = false, phase100 = false;
    bool settingsGroup = false;
    bool trims = false;
    bool testModes = false, amplifiers = false;
    bool digital = false;     // both lists and the digital "S&et"
    bool subchannels = false; // x, y, xy
};
AcPmuAdvEnables AcEnables(const AcPmuAdvState& s);

class AcPmuAdvModel : public ChannelDialogModel {
public:
    using Amplitude = std::function<ResultCode(float* volts)>;
    // acquire and pemAmplitude may be empty (no device).
    AcPmuAdvModel(ServiceChannel& channel, std::function<std::unique_ptr<ServiceAcquire>()> acquire,
                  Amplitude pemAmplitude, support::Clock& clock);

    AcPmuAdvState State() const { return m_state.Snapshot(); }
    AcPmuAdvEnables Enables() const { return AcEnables(State()); }

    void Init();
    void ReadStatus();
    void SetLocked(bool locked);
    void SetSelectAmp(bool on);
    void SelectGain(int row);
    void SetFrequency(int index, bool reducedGain);
    // mode 0: 50 kHz, 1: 100 kHz.
    void SetPhase(int mode, double degrees);
    void SetTrims(int a, int b);
    void SetTestModes(bool pemInject, bool demodTest, bool selectAmp, int amplifier);
    void SetDigital(bool x, bool y, bool xy, int lowPass, int testDac);
    // The tuning; true when it succeeded.
    bool AutoTunePhase(int mode);
    // The phases sent by the tuning, in tenths (tests).
    const std::vector<int>& PhasesSent() const { return m_sent; }

    // Steps of the tuning (public for tests).
    bool SetPhaseTenths(int mode, int tenths);
    std::optional<double> MeasureSignal();

private:
    bool Prepare();
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }
    bool Locked() const {
        return m_state.Read([](const AcPmuAdvState& s) { return s.locked; });
    }

    std::function<std::unique_ptr<ServiceAcquire>()> m_makeAcquire;
    std::unique_ptr<ServiceAcquire> m_acquire;
    Amplitude m_pemAmplitude;
    int m_detector = 0;
    std::vector<int> m_sent;
    GuardedState<AcPmuAdvState> m_state;
};

} // namespace service
