#pragma once
// The electronics and communications page (status block, system reset, self
// test, echo test) and the data acquisition settings and test page (sample
// period, oversampling, repeated AutoPM, single points). Commands run on the
// service worker; every wait is bounded and gives up at a stop.

#include "service/ChannelPages.h"
#include "service/DialogQelModel.h"
#include "service/PageHooks.h"
#include "service/ServiceAcquire.h"
#include "service/ServiceSequences.h"

#include "devices/ResultCodes.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class EUComms;
namespace support {
class Clock;
}

namespace service {

// What the electronics page uses of the communications module.
class ServiceComms {
public:
    virtual ~ServiceComms() = default;
    virtual bool IsPresent() = 0;
    virtual int GetCommsModuleType() = 0;
    virtual bool IsBusy() = 0;
    virtual ResultCode ReadStatus() = 0;
    // The copy of comms status word `word` taken by the last ReadStatus.
    virtual uint16_t StatusWord(int word) = 0;
    virtual ResultCode SelfTest() = 0;
    virtual ResultCode SystemReset() = 0;
    virtual ResultCode EchoTest() = 0;
};
std::unique_ptr<ServiceComms> WrapComms(EUComms* comms);

// Words of the comms status block the page shows.
struct CommsStatusWords {
    static constexpr int Uptime = 167;        // minutes
    static constexpr int MainVersion = 2;     // low byte
    static constexpr int BootVersion = 3;     // low byte
    static constexpr int PldVersion = 4;      // low byte
    static constexpr int SelfTestFirst = 173; // 0xFFFF each when passed
    static constexpr int SelfTestLast = 178;
    static constexpr int Supplies[6] = {179, 180, 181,
                                        182, 187, 188}; // +12, +5, +3.3, +2.5, +1.2, +33
    static constexpr int RackTemperature = 183;
    static constexpr int SystemTemperature2 = 189;
    static constexpr int SystemTemperature1 = 190;
    static constexpr int Booted = 201;
    static constexpr int Fitted = 202;
};
inline constexpr double kSupplyFullScales[6] = {24.0, 10.0, 6.6, 5.0, 2.5, 66.0};
// Degrees C of a raw 12-bit temperature.
inline double CommsTemperature(int raw) {
    return (raw - 2048) * 0.048828125;
}

inline constexpr char kResetAskText[] =
    "A full system reset will be performed.\n\nAre you sure you want to do this?\n\n";
inline constexpr char kResetSendFailedText[] =
    "There was a problem sending the system reset command to the electronics.\n";
inline constexpr char kSelfTestSendFailedText[] =
    "There was a problem sending the Self Test command to the electronics.\n";
inline constexpr char kSelfTestWaitText[] =
    "Please wait while the self test is being performed.  This may take upto a minute.\n";

// The page's System Reset after Yes, run by the device window as its own
// reset is (the page may close meanwhile): the reset, 1 s, then, when it was
// sent, the unit's 20 s and, while it reports busy, 500 ms steps for at most
// 25 s more. A reset that was not sent ends with kResetSendFailedText.
inline constexpr std::chrono::milliseconds kPageResetSent{1000};
inline constexpr std::chrono::milliseconds kPageResetPause{20000};
inline constexpr std::chrono::milliseconds kPageResetBusyBound{25000};
SequenceOutcome RunPageSystemReset(ServiceDevices& devices, support::Clock& clock,
                                   const std::stop_token& stop);

struct CommsPageState {
    bool present = false;
    std::string online; // "Yes." / "No."
    int moduleType = -1;
    std::string uptime, pld, mainVersion, bootVersion, fitted, booted;
    std::array<int, 10> modules{}; // 0 unchecked, 1 checked, 2 indeterminate
    std::string temperature1, temperature2, rackTemperature;
    std::array<std::string, 6> supplies;
    std::string statusResult, selfTestResult, echoResult;
    int repetitions = 1000;
};

class CommsPageModel : public DialogQelModel {
public:
    CommsPageModel(std::string title, std::unique_ptr<ServiceComms> comms, support::Clock& clock,
                   PageHooks hooks = {});
    CommsPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    void SetRepetitions(int n);

    void InitialiseDevices() override;
    void GetStatus();
    // After Yes; 0 or the failure.
    ResultCode SystemReset();
    // "Online:" and the present flag from the unit, as after a reset.
    void ReadPresence();
    // 0 passed; the failure (0x10000005 for a unit still busy at the bound).
    ResultCode SelfTest();
    // The number of failed exchanges.
    int EchoTest();

private:
    void Begin();
    void End();
    bool Wait(std::chrono::milliseconds d);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }
    std::unique_ptr<ServiceComms> m_comms;
    support::Clock& m_clock;
    PageHooks m_hooks;
    GuardedState<CommsPageState> m_state;
};

// ---- Data acquisition settings and test -------------------------------------------------------

inline constexpr char kNoAcquireText[] = "No acquire object.\n";
inline constexpr char kOversamplingWarningText[] =
    "Warning! Disabling the oversampling can seriously degrade data acquisition performance.\n";
inline constexpr char kSamplePeriodErrorText[] =
    "There was an error setting the requested sample-period.\nCheck the value entered and try "
    "again.\n";
inline constexpr char kSelectChannelText[] = "Please select a channel.\n";
inline constexpr char kPmuMissingText[] = "The selected PMU is not installed.\n";

struct AcqTestValues {
    double samplePeriod = 0.0; // us
    bool disableOversampling = false;
    int channel = 0; // radio 0..4
    int repeats = 1;
    int samples = 100;
    bool autoPM = true;
    bool monitorAutoPM = true;
};

struct AcqTestState {
    AcqTestValues values;
    bool oversampled = true;
    double value = 0.0; // the last acquired value
    bool warningGiven = false;
    bool present = false;
};

class AcqTestPageModel : public DialogQelModel {
public:
    using Channels = std::function<std::unique_ptr<ServiceChannel>(int number)>;
    AcqTestPageModel(std::string title, std::unique_ptr<ServiceAcquire> acquire, Channels channels,
                     support::Clock& clock, PageHooks hooks = {});
    AcqTestState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    // The dialog's values as typed (GUI thread).
    void SetValues(const AcqTestValues& values);

    void InitialiseDevices() override;
    void SetSamplePeriod();
    void DisableOversampling(bool checked);
    void AutoPM();
    // 0, or the failure of the last repeat (0x10000005 at a wait's bound).
    ResultCode Acquire();

private:
    bool Check();
    bool Wait(std::chrono::milliseconds d);
    void Warn();
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }
    std::unique_ptr<ServiceAcquire> m_acquire;
    Channels m_channels;
    support::Clock& m_clock;
    PageHooks m_hooks;
    GuardedState<AcqTestState> m_state;
};

} // namespace service
