#pragma once
// The photometric channel page: the channel's self test and module slot,
// its high voltage (set, zero, follow the channel's HV listener) and its
// automatic HV adjustment (AutoPM). The HV and AutoPM work is a model of its
// own, PmuChannelModel, which any page of a detector channel can hold (the
// LAAPD page does too); PmuPageModel is the page of detector channels 1..5.
// Commands run on the service worker; every wait is bounded and gives up
// when the page's work is stopped.

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include "devices/ResultCodes.h"
#include "support/CBRegister.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

class PMU;
class APD;
namespace support {
class Clock;
}

namespace service {

// What the channel pages and dialogs use of a detector channel: the family's
// operations and, for electronics-unit channels, the demodulator ones (other
// channels answer them 1).
class ServiceChannel {
public:
    virtual ~ServiceChannel() = default;
    virtual int GetModuleWord1() = 0; // the detector number
    virtual int GetModuleWord2() = 0; // the channel kind
    virtual bool IsApdChannel() = 0;
    virtual int GetChannelNumber() = 0; // the module slot
    virtual ResultCode GetFlags(uint32_t* a, uint32_t* b, uint32_t* c) = 0;
    virtual ResultCode SwitchOffHV() = 0;
    virtual ResultCode SetHV(double volts) = 0;
    virtual ResultCode GetHV(double* volts) = 0;
    virtual ResultCode SetOffset(double volts) = 0;
    virtual ResultCode GetOffset(double* volts) = 0;
    virtual ResultCode StartAutoPM() = 0;
    virtual ResultCode WaitAutoPM(double* signal, double* hv) = 0;
    virtual ResultCode RequestAutoPMResults() = 0;
    virtual ResultCode GetAutoPMResults(double* signal, double* hv, uint32_t* targetMissed) = 0;
    virtual float GetTimeout() = 0; // ms
    virtual float GetTarget() = 0;
    virtual float GetFineWindow() = 0;
    virtual double GetSettlingTime() = 0;
    virtual ResultCode SetTarget(float volts) = 0;
    virtual uint32_t SetFineWindow(float value) = 0;
    virtual uint32_t SetSettlingTime(float value) = 0;
    virtual uint32_t SetTimeout(float value) = 0;
    virtual ResultCode GetFilter(int* step) = 0;
    virtual ResultCode SetFilter(int step) = 0;
    virtual ResultCode GetAgcEnables(uint32_t* word) = 0;
    virtual ResultCode SetAgcEnables(int word) = 0;
    virtual ResultCode WriteConfig() = 0;
    // Demodulator.
    virtual ResultCode SetDemodulationFrequency(uint32_t index, uint32_t reducedGain) = 0;
    virtual ResultCode GetDemodulationFrequency(uint32_t* index, uint32_t* reducedGain) = 0;
    virtual ResultCode SetSubchannelEnables(uint32_t x, uint32_t y, uint32_t xy) = 0;
    virtual ResultCode GetSubchannelEnables(uint32_t* enables) = 0;
    virtual ResultCode SetLowPassFilter(uint32_t filter) = 0;
    virtual ResultCode SetTestDac(uint32_t value) = 0;
    virtual ResultCode GetACStateFlag(uint32_t* flag) = 0;
    virtual ResultCode GetACMode(uint32_t* mode) = 0;
    virtual ResultCode GetACStateValue(uint32_t* value) = 0;
    virtual ResultCode SetDemodulatorOffsetTrims(uint32_t trims) = 0;
    virtual ResultCode GetDemodulatorOffsetTrims(uint32_t* trims) = 0;
    virtual ResultCode Set50kHzPhaseAngle(float degrees) = 0;
    virtual ResultCode Get50kHzPhaseAngle(float* degrees) = 0;
    virtual ResultCode Set100kHzPhaseAngle(float degrees) = 0;
    virtual ResultCode Get100kHzPhaseAngle(float* degrees) = 0;
    virtual ResultCode EnableDemodulatorTestMode(uint32_t mode) = 0;
    virtual bool IsDigital() = 0;
    virtual ResultCode GetACStatusWord1(uint32_t* word) = 0;
    virtual ResultCode GetACStatusWord2(uint32_t* word) = 0;
    // Listeners: 0 HV, 1 offset, 3 target.
    virtual int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) = 0;
    virtual int UnregisterCallback(int channel, CBRegister::Callback callback,
                                   uintptr_t context) = 0;
};

// The bias of the LAAPD sensor that shares a channel's module.
class ServiceBias {
public:
    virtual ~ServiceBias() = default;
    virtual ResultCode SetBias(int mode, double volts) = 0;
    virtual ResultCode GetBias(int* mode, double* volts) = 0;
};

// The detector channel; null for null.
std::unique_ptr<ServiceChannel> WrapChannel(PMU* channel);
// The LAAPD device when it sits on the module of the channel; else null.
std::unique_ptr<ServiceBias> LaapdForChannel(PMU* channel, APD* apd);
// The sample-handling lid: true when the lid switch device exists, answers
// 0 and reads 1. With connectedOnly, only a device that reports itself
// connected counts.
std::function<bool()> LidSwitch(bool connectedOnly);

// The detector number a page title names (the first word of the table
// found, in its order), or 0.
int DetectorNumberFromTitle(const std::string& title);
std::string ChannelMissingText(int number, const std::string& title);

// Kinds 2 (AC) and 4 (digital AC) have no HV of their own.
inline bool KindHasHV(int kind) {
    return kind != 2 && kind != 4;
}

inline constexpr char kLidOpenText[] =
    "The sample housing unit lid is open!\n\nPlease close it before continuing.\n";
inline constexpr char kBiasFailedText[] =
    "The bias voltage could not be applied to the LAAPD device.";
inline constexpr char kAutoPMStartFailedText[] = "The AutoPM function failed to start.";

// Waits duration on clock in steps of at most 100 ms; false as soon as
// either stop is asked for.
bool StopWaitEither(support::Clock& clock, std::chrono::milliseconds duration,
                    const std::stop_token& a, const std::stop_token& b);

// A busy answer is sent once more after pause.
ResultCode RetryBusy(support::Clock& clock, std::chrono::milliseconds pause,
                     const std::function<ResultCode()>& command);

// How long the channel's AutoPM may take (its timeout, never below zero).
std::chrono::milliseconds AutoPMTimeout(ServiceChannel& channel);

struct PmuChannelState {
    double hv = 0.0;         // the HV last set or read
    double offset = 0.0;     // the offset read after an AutoPM
    double hvEdit = 0.0;     // what the HV edit shows
    bool hvEditValid = true; // false: "----"
    bool autoPM = false;     // an AutoPM runs
    bool autoPMButton = true;
    bool waitCursor = false;
    std::string status;
    std::string selfTest;
    std::string moduleId;
};

// HV and AutoPM of one detector channel, for a page that owns it. The page
// model lends its busy mark and its stop.
// Whether a high voltage heard from a detector (a float) differs from the
// value shown by more than 0.001 V; a difference of exactly 0.001 V, as the
// float rounds it, is none.
bool HVDiffers(double shown, float heard);

class PmuChannelModel {
public:
    PmuChannelModel(DialogQelModel& page, ServiceChannel& channel, ServiceBias* laapd,
                    std::function<bool()> lidOpen, support::Clock& clock, PageHooks hooks = {});

    PmuChannelState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    // The LAAPD page's rules: the HV is the emulated gain of the LAAPD
    // device (laapd required); the busy mark waits 250 ms after beginning
    // and 50 ms before ending; Zero HV also switches the bias off; AutoPM
    // switches the bias on, starts twice (the first answer unread, then the
    // AutoPM timeout) and follows WaitAutoPM up to the timeout.
    void UseLaapdRules() { m_laapdRules = true; }
    // Reads the HV into the cache and the edit; on failure "----" and the
    // status failureText.
    bool ReadHV(const std::string& failureText);
    ServiceChannel& Channel() { return m_channel; }
    ServiceBias* Laapd() const { return m_laapd; }
    int Kind() { return m_channel.GetModuleWord2(); }
    bool HasOwnHV() { return KindHasHV(Kind()); }

    void SetStatus(const std::string& text);
    // The HV edit as typed (GUI thread). False when it is above 1000 V.
    bool SetHVEdit(double volts);
    // The status refresh (Update): HV for kinds 1 and 6, self test, slot.
    void Refresh();
    void Apply(double volts);
    void ZeroHV();
    // The whole AutoPM: lid check, start, result. The stop given ends its
    // waits besides the page's.
    void AutoPM(const std::stop_token& stop = {});
    // The HV listener's value (any thread).
    void HeardHV(float volts);
    // The HV handed back by the advanced dialog.
    void TakeHV(double volts);

private:
    void BeginBusy();
    void EndBusy();
    bool Wait(std::chrono::milliseconds duration, const std::stop_token& stop);
    // An open lid stops the AutoPM before it starts (false); otherwise the
    // page turns busy and shows the run starting.
    bool BeginAutoPM();
    // A bias refused before the AutoPM ends the run and says so; false then.
    bool BiasTaken(ResultCode bias);
    // Ends an AutoPM run that never started.
    void AbandonAutoPM();
    // Starts the AutoPM (once more when busy). A start the channel refuses
    // switches the HV off with switchOffHV and says so; false: the run ended.
    bool StartAutoPMRun(const std::function<void()>& switchOffHV);
    void AutoPMSucceeded(double hv);
    // The offset read after an AutoPM, and the page given back.
    void FinishAutoPM(const std::stop_token& stop);
    void Result(const std::stop_token& stop);
    void LaapdAutoPM(const std::stop_token& stop);
    void LaapdResult(const std::stop_token& stop);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    DialogQelModel& m_page;
    ServiceChannel& m_channel;
    ServiceBias* m_laapd;
    std::function<bool()> m_lidOpen;
    support::Clock& m_clock;
    PageHooks m_hooks;
    GuardedState<PmuChannelState> m_state;
    bool m_laapdRules = false;
};

// The page of detector channel 1..5 (CDevPMUDlg).
class PmuPageModel : public DialogQelModel {
public:
    // Throws PageError when channel is null.
    PmuPageModel(std::string title, int number, std::unique_ptr<ServiceChannel> channel,
                 std::unique_ptr<ServiceBias> laapd, std::function<bool()> lidOpen,
                 support::Clock& clock, PageHooks hooks = {});

    int Number() const { return m_number; }
    PmuChannelModel& Hv() { return m_hv; }
    ServiceChannel& Channel() { return *m_channel; }
    void SetHooks(PageHooks hooks) { m_hv.SetHooks(std::move(hooks)); }

    // OnInitDialog's device work: "Please wait...", refresh, "Ready.".
    void InitialiseDevices() override;
    // Whether the advanced dialog is the AC one.
    bool AdvancedIsAC() { return !KindHasHV(m_channel->GetModuleWord2()); }

private:
    int m_number;
    std::unique_ptr<ServiceChannel> m_channel;
    std::unique_ptr<ServiceBias> m_laapd;
    PmuChannelModel m_hv;
};

} // namespace service
