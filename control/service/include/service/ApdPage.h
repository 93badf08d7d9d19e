#pragma once
// The LAAPD (or InGaAs) detector page: the emulated HV and AutoPM of the
// detector channel the LAAPD device feeds (the photometric page's
// PmuChannelModel under its LAAPD rules), and the LAAPD device itself: bias
// mode and voltage, dark-current back-off and its auto-zero, the
// dark-current correction factor, the sensor temperature and the overload
// status. Commands run on the service worker.

#include "service/ChannelPages.h"

#include <functional>
#include <memory>
#include <string>

class APD;

namespace service {

// What the page uses of the LAAPD device; the bias half is ServiceBias.
class ServiceApd : public ServiceBias {
public:
    virtual bool IsConnected() = 0;
    virtual int GetDetectorNumber() = 0;
    virtual ResultCode GetStatus(int* unipolar, int* locked) = 0;
    virtual ResultCode SetDarkCurrent(double nanoamps) = 0;
    virtual ResultCode GetDarkCurrent(double* nanoamps) = 0;
    virtual ResultCode SetAutoZeroParameters(double hv, double timeMs) = 0;
    virtual ResultCode GetTemperature(double* degrees) = 0;
    virtual ResultCode GetStatusWord(int* word) = 0;
    virtual ResultCode CheckTemperature(double degrees) = 0;
    virtual double GetDarkCurrentCorrectionFactor() = 0;
    virtual void SetDarkCurrentCorrectionFactor(double factor) = 0;
    virtual ResultCode WriteConfig() = 0;
    // Listeners: 0 and 1 bias, 2 dark current, 3 temperature, 4 status word.
    virtual int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) = 0;
    virtual int UnregisterCallback(int channel, CBRegister::Callback callback,
                                   uintptr_t context) = 0;
};

// The device; null for null.
std::unique_ptr<ServiceApd> WrapApd(APD* apd);

inline constexpr char kApdReadFailedText[] = "Failed to read APD status.";
inline constexpr char kApdBiasNotAppliedText[] =
    "Warning! The APD Bias mode/voltage was not applied.\n";
inline constexpr char kApdBiasSetNotAppliedText[] =
    "Warning! The APD bias mode/voltage was not applied.\n";
inline constexpr char kApdBackOffRangeText[] =
    "Error! The requested APD dark current backoff is outside the acceptible range.\n";
inline constexpr char kApdBackOffNotAppliedText[] =
    "Warning! The APD dark current backoff current was not applied.\n";
inline constexpr char kApdAutoZeroSetText[] =
    "Warning! Failure setting the dark current back-off on the APD device.\n";
inline constexpr char kApdAutoZeroReadText[] =
    "Warning! Failure reading the dark current back-off on the APD device.\n";
inline constexpr char kApdBusyAutoPMText[] =
    "Error! The APD is currently busy performing an AutoPM.\n\nPlease wait and try again.\n";
inline constexpr char kApdSaveDeniedText[] =
    "Error! The LAAPD configuration could not be saved.\n\nAccess is Denied.\n\nCheck file "
    "permissions and Windows User Account Control (UAC) settings.\n";
inline constexpr char kApdStatusReadText[] = "Error reading status from APD device!";

struct ApdPageState {
    std::string detectorType = "Unknown";
    std::string sensorType = "Unknown";
    bool inGaAs = false; // bias controls disabled
    int biasMode = 0;    // the mode row shown (0 Off, 1 On, 2 Set)
    double biasVolts = 0.0;
    bool biasValid = true; // false: "----"
    double backOff = 0.0;  // nA
    bool backOffValid = true;
    double autoZeroHV = 800.0;
    double autoZeroTimeout = 2000.0;
    double factor = 1.09;
    double temperature = 0.0;
    bool temperatureValid = true;
    std::string overload;
    bool biasVoltsEnabled = false;  // the bias voltage edit
    bool biasVoltsReadOnly = true;
    bool biasSetEnabled = false;    // the bias Se&t
    bool focusBiasVolts = false;    // put the focus in the bias voltage edit (once)
    bool waitCursor = false;
};

class ApdPageModel : public DialogQelModel {
public:
    // channelFor gives the detector channel of a number (null: none). Throws
    // PageError: no LAAPD device, no channel at its detector number, no
    // modulator.
    ApdPageModel(std::string title, std::unique_ptr<ServiceApd> apd,
                 const std::function<std::unique_ptr<ServiceChannel>(int)>& channelFor,
                 bool modulatorPresent, bool administrator, std::function<bool()> lidOpen,
                 support::Clock& clock, PageHooks hooks = {});

    ApdPageState State() const { return m_state.Snapshot(); }
    PmuChannelModel& Hv() { return *m_hv; }
    ServiceApd& Apd() { return *m_apd; }
    ServiceChannel& Channel() { return *m_channel; }
    bool Administrator() const { return m_administrator; }
    void SetHooks(PageHooks hooks);

    // OnInitDialog's device work: "Please wait...", the status, "Ready.".
    void InitialiseDevices() override;
    // The status reading (nothing during an AutoPM).
    void ReadStatus();

    void BiasOn() { SetBiasMode(1); }
    void BiasOff() { SetBiasMode(0); }
    // The mode box's selection (row).
    void SelectBiasMode(int row);
    // Bias Se&t with the edit's value. False: the row was not 0..2 (beep).
    bool SetBias(int row, double volts);
    void SetBackOff(double nanoamps);
    void AutoZero(double hv, double timeoutMs);
    // Factors at or below 0 are not sent; refused without the administrator flag.
    void SetFactor(double factor);
    void UpdateTemperature();
    void UpdateOverload();
    void Save();

    // The listeners' values (any thread).
    void HeardBias(int mode, float volts);
    void HeardDarkCurrent(float nanoamps);
    void HeardTemperature(float degrees);
    void HeardStatusWord(int word);
    // The focus request has been carried out.
    void FocusTaken();

private:
    void SetBiasMode(int mode);
    void ReadBiasInto();
    void BeginBusy();
    void EndBusy();
    bool Wait(std::chrono::milliseconds duration);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    std::unique_ptr<ServiceApd> m_apd;
    std::unique_ptr<ServiceChannel> m_channel;
    std::unique_ptr<PmuChannelModel> m_hv;
    bool m_administrator;
    support::Clock& m_clock;
    PageHooks m_hooks;
    GuardedState<ApdPageState> m_state;
};

} // namespace service
