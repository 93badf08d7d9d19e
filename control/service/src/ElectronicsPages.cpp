/*
 * Runs the service commands for the communications unit and the acquisition test, and puts their
 * findings into the page state. Thin adapters turn the device objects into the interfaces the two
 * page models use, and a null device becomes a null wrapper that the models check for. Longer
 * commands mark the page busy, pause briefly around the device work, and wait with time bounds
 * that a stop request can cut short. Messages go through CommandBox, so they follow the life of
 * the command that raised them.
 */
#include "service/ElectronicsPages.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "devices/Acquire.h"
#include "eu/EUComms.h"
#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace service {

namespace {

// How long a stopped acquisition may take to end on the unit.
constexpr auto kStopSettleBound = 2000ms;

// Holds a plain pointer and never deletes it, so the device object must outlive the adapter.
class AcquireAdapter : public ServiceAcquire {
public:
    explicit AcquireAdapter(::Acquire* a) : m_a(a) {}
    bool Initialise() override { return m_a->Initialise(); }
    bool IsBusy() override { return m_a->IsBusy(); }
    bool IsAcquiring() override { return m_a->IsAcquiring(); }
    ResultCode SetTriggerMode(int mode) override { return m_a->SetTriggerMode(mode); }
    ResultCode SetSampleCount(int count) override { return m_a->SetSampleCount(count); }
    void SetAutoRange(bool on) override { m_a->SetAutoRange(on); }
    bool GetAutoRange() override { return m_a->GetAutoRange(); }
    ResultCode ReadFrames() override { return m_a->ReadFrames(); }
    ResultCode StopAcquisition() override {
        // The acquisition this program started; failing that, whatever runs.
        if (m_a->StopAcquisition() == rc::kOk)
            return rc::kOk;
        return m_a->ForceStopAcquisition();
    }
    int GetCurrentCopiedFrame() override { return m_a->GetCurrentCopiedFrame(); }
    std::vector<float> GetChannelData() override { return m_a->GetChannelData(); }
    double GetSamplePeriodLimit() override { return m_a->GetSamplePeriodLimit(); }
    ResultCode SetSamplePeriod(double us) override { return m_a->SetSamplePeriod(us); }

private:
    ::Acquire* m_a;
};

class CommsAdapter : public ServiceComms {
public:
    explicit CommsAdapter(EUComms* c) : m_c(c) {}
    bool IsPresent() override { return m_c->IsPresent(); }
    int GetCommsModuleType() override { return m_c->GetCommsModuleType(); }
    bool IsBusy() override { return m_c->IsBusy(); }
    ResultCode ReadStatus() override { return m_c->ReadStatus(); }
    // Reads a copied word rather than asking the unit, which is why GetStatus and SelfTest both
    // call ReadStatus first.
    uint16_t StatusWord(int word) override { return m_c->GetCopiedStatusWord(word); }
    ResultCode SelfTest() override { return m_c->SelfTest(); }
    ResultCode SystemReset() override { return m_c->SystemReset(); }
    ResultCode EchoTest() override { return m_c->EchoTest(); }

private:
    EUComms* m_c;
};

} // namespace

std::unique_ptr<ServiceAcquire> WrapAcquire(::Acquire* acquire) {
    if (!acquire)
        return nullptr;
    return std::make_unique<AcquireAdapter>(acquire);
}

// A negative channel or one past the end gives no value: data with 6 entries accepts channels 0 to
// 5.
std::optional<double> ChannelValue(const std::vector<float>& data, int channel) {
    if (channel < 0 || static_cast<size_t>(channel) >= data.size())
        return std::nullopt;
    return data[static_cast<size_t>(channel)];
}

std::unique_ptr<ServiceComms> WrapComms(EUComms* comms) {
    if (!comms)
        return nullptr;
    return std::make_unique<CommsAdapter>(comms);
}

// ---- Electronics and communications -----------------------------------------------------------

CommsPageModel::CommsPageModel(std::string title, std::unique_ptr<ServiceComms> comms,
                               support::Clock& clock, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_comms(std::move(comms)), m_clock(clock),
      m_hooks(std::move(hooks)) {}

void CommsPageModel::SetRepetitions(int n) {
    // Zero is a permitted setting here; EchoTest turns it into one repetition when it starts.
    m_state.Edit([&](CommsPageState& s) { s.repetitions = std::clamp(n, 0, 100000); });
}

// Begin and End are not counted: a second Begin does nothing, and the first End clears the busy
// mark. Callers must therefore reach End on each way out, including the early returns.
void CommsPageModel::Begin() {
    if (IsBusy())
        return;
    BeginBusy();
    Wait(50ms);
}

void CommsPageModel::End() {
    if (!IsBusy())
        return;
    Wait(50ms);
    EndBusy();
}

bool CommsPageModel::Wait(std::chrono::milliseconds d) {
    // False means that a stop request ended the pause early.
    return StopWait(m_clock, d, StopToken());
}

void CommsPageModel::InitialiseDevices() {
    const bool present = m_comms && m_comms->IsPresent();
    const int type = m_comms ? m_comms->GetCommsModuleType() : -1;
    Edit([&](CommsPageState& s) {
        s.present = present;
        s.online = present ? "Yes." : "No.";
        s.moduleType = type;
    });
    if (present)
        GetStatus();
}

void CommsPageModel::GetStatus() {
    Begin();
    const bool present = m_comms && m_comms->IsPresent();
    Edit([&](CommsPageState& s) { s.online = present ? "Yes." : "No."; });
    // On failure the text fields read "Error!" so that old readings are not taken for new ones,
    // while the modules array keeps its last values.
    if (!m_comms || m_comms->ReadStatus() != rc::kOk) {
        Edit([](CommsPageState& s) {
            const std::string e = "Error!";
            s.statusResult = s.uptime = s.pld = s.mainVersion = s.bootVersion = s.fitted =
                s.booted = e;
            s.temperature1 = s.temperature2 = s.rackTemperature = e;
            for (auto& v : s.supplies)
                v = e;
        });
        End();
        return;
    }
    using W = CommsStatusWords;
    ServiceComms& c = *m_comms;
    // Only the low ten bits count, one for each module shown on the page.
    const unsigned fitted = c.StatusWord(W::Fitted) & 0x3FFu;
    const unsigned booted = c.StatusWord(W::Booted) & 0x3FFu;
    const auto temperature = [&](int word) {
        return support::Format("%.1f", CommsTemperature(c.StatusWord(word)));
    };
    // Versions sit in the low byte of their word: 0x0203 is shown as 3.
    const auto byte = [&](int word) { return std::to_string(c.StatusWord(word) & 0xFF); };
    // The readings are gathered here first and then published in a single Edit. They are copied
    // field by field there, because assigning the whole struct would wipe the repetitions and the
    // test results.
    CommsPageState read;
    read.uptime = std::to_string(c.StatusWord(W::Uptime));
    read.pld = byte(W::PldVersion);
    read.mainVersion = byte(W::MainVersion);
    read.bootVersion = byte(W::BootVersion);
    read.fitted = support::Format("0x%X", fitted);
    read.booted = support::Format("0x%X", booted);
    // Each module gets 0 for neither fitted nor booted, 1 for just one of them and 2 for both.
    // With fitted 0x3 and booted 0x1, module 0 becomes 2, module 1 becomes 1 and the others 0.
    for (int i = 0; i < 10; ++i)
        read.modules[static_cast<size_t>(i)] =
            static_cast<int>(((fitted >> i) & 1) + ((booted >> i) & 1));
    read.rackTemperature = temperature(W::RackTemperature);
    read.temperature1 = temperature(W::SystemTemperature1);
    read.temperature2 = temperature(W::SystemTemperature2);
    // A word is a fraction of 4096 of the supply's full scale, so 2048 shows half of it.
    for (size_t i = 0; i < 6; ++i)
        read.supplies[i] =
            support::Format("%.2f", c.StatusWord(W::Supplies[i]) * kSupplyFullScales[i] / 4096.0);
    Edit([&](CommsPageState& s) {
        s.statusResult = "Passed.";
        s.uptime = read.uptime;
        s.pld = read.pld;
        s.mainVersion = read.mainVersion;
        s.bootVersion = read.bootVersion;
        s.fitted = read.fitted;
        s.booted = read.booted;
        s.modules = read.modules;
        s.rackTemperature = read.rackTemperature;
        s.temperature1 = read.temperature1;
        s.temperature2 = read.temperature2;
        s.supplies = read.supplies;
    });
    End();
}

// The result tells whether the reset was sent. Whether the unit answers afterwards shows in the
// presence that ReadPresence puts into the state, once the busy mark is cleared.
ResultCode CommsPageModel::SystemReset() {
    if (!m_comms)
        return rc::kFailed;
    Begin();
    const ResultCode result = m_comms->SystemReset();
    Wait(1000ms);
    if (result != rc::kOk) {
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kResetSendFailedText);
        End();
        return result;
    }
    // Polling starts only after this fixed 20 s; then the busy flag is checked every 500 ms for up
    // to 25 s more.
    Wait(20000ms);
    WaitWhileBusy(
        m_clock, StopToken(), [this] { return m_comms->IsBusy(); }, 500ms, 25000ms);
    End();
    ReadPresence();
    return rc::kOk;
}

// Refreshes presence alone, so the readings from the last GetStatus stay on the page.
void CommsPageModel::ReadPresence() {
    const bool present = m_comms && m_comms->IsPresent();
    Edit([&](CommsPageState& s) {
        s.present = present;
        s.online = present ? "Yes." : "No.";
    });
}

// Performs the reset without showing boxes: a failed send is returned as a warning in the outcome,
// for the caller to present. Of stopped, a warning and ok, exactly one describes the end of the
// run.
SequenceOutcome RunPageSystemReset(ServiceDevices& devices, support::Clock& clock,
                                   const std::stop_token& stop) {
    SequenceOutcome outcome;
    const ResultCode sent = devices.SystemReset();
    // The pause comes before the send result is looked at, so a stop during it is reported as
    // stopped even if the send failed.
    if (!StopWait(clock, kPageResetSent, stop)) {
        outcome.stopped = true;
        return outcome;
    }
    if (sent != rc::kOk) {
        outcome.warnings.push_back(kResetSendFailedText);
        return outcome;
    }
    if (!StopWait(clock, kPageResetPause, stop)) {
        outcome.stopped = true;
        return outcome;
    }
    // The wait fails both on a stop and when its bound passes. Only a stop ends the sequence here;
    // a unit still busy at the bound goes on to ok.
    if (!WaitWhileBusy(clock, stop, [&devices] { return devices.CommsBusy(); }, 500ms,
                       kPageResetBusyBound) &&
        stop.stop_requested()) {
        outcome.stopped = true;
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

// Passing takes three things: the command was sent, the unit went idle in time, and each self-test
// word reads 0xFFFF. A single word of 0xFFFE, or a failed ReadStatus, gives "Failed".
ResultCode CommsPageModel::SelfTest() {
    if (!m_comms)
        return rc::kFailed;
    Begin();
    const ResultCode sent = m_comms->SelfTest();
    Wait(1000ms);
    if (sent != rc::kOk) {
        CommandBox(MB_OK | MB_ICONERROR, "%s", kSelfTestSendFailedText);
        End();
        return sent;
    }
    CommandBox(MB_OK | MB_ICONERROR, "%s", kSelfTestWaitText);
    ResultCode result = rc::kOk;
    // The unit gets 20 s before the first busy check and up to 40 s after it. A stop in either
    // wait takes the same path as running out of time.
    if (!Wait(20000ms) ||
        !WaitWhileBusy(
            m_clock, StopToken(), [this] { return m_comms->IsBusy(); }, 500ms, 40000ms))
        result = rc::kEUTimedOut;
    Wait(100ms);
    if (result == rc::kOk) {
        result = m_comms->ReadStatus();
        // The loop condition tests the result first, so a failed read or the first wrong word ends
        // the check.
        for (int w = CommsStatusWords::SelfTestFirst;
             result == rc::kOk && w <= CommsStatusWords::SelfTestLast; ++w)
            if (m_comms->StatusWord(w) != 0xFFFF)
                result = rc::kFailed;
    }
    End();
    Edit([&](CommsPageState& s) { s.selfTestResult = result == rc::kOk ? "Passed" : "Failed"; });
    if (result == rc::kEUTimedOut)
        CommandBox(MB_OK | MB_ICONERROR, "The self test did not finish in time. 0x%X", result);
    return result;
}

// Returns the number of failed echoes; 0 also comes back when there is no communications object.
int CommsPageModel::EchoTest() {
    if (!m_comms)
        return 0;
    int n = State().repetitions;
    if (n == 0) {
        n = 1;
        // Stored back so that the page shows the count that is really used.
        SetRepetitions(1);
    }
    Begin();
    // The estimate assumes 1 ms for each repetition, so 5000 of them are announced as 5.0 seconds.
    CommandBox(
        MB_OK | MB_ICONINFORMATION,
        "Based on a estimate of %.1f seconds per thousand repitions, this test should take "
        "approximately %.1f seconds.\n\nPlease don't interrupt the test.  During the echo "
        "application might become unresponsive to appear to have crashed.  This is normal.  "
        "After the test is finished the application will return to the normal mode of "
        "operation.\n\nPress \"OK\" to start the echo test.\n\n",
        1.0, n * 0.001);
    Edit([](CommsPageState& s) { s.echoResult = "Working..."; });
    Wait(100ms);
    // Taken after the box is answered and the pause is over, so the reported time covers the echo
    // loop alone.
    const auto start = m_clock.Now();
    int errors = 0;
    for (int i = 0; i < n && !StopToken().stop_requested(); ++i)
        if (m_comms->EchoTest() != rc::kOk)
            ++errors;
    const double seconds = std::chrono::duration<double>(m_clock.Now() - start).count();
    if (errors == 0) {
        Edit([&](CommsPageState& s) {
            s.echoResult = support::Format("Passed. %d reps in %f seconds.", n, seconds);
        });
    } else {
        CommandBox(MB_OK | MB_ICONERROR, "%s", kSelfTestSendFailedText);
        Edit([&](CommsPageState& s) {
            s.echoResult = support::Format("Failed. %d errors.", errors);
        });
    }
    End();
    return errors;
}

// ---- Data acquisition settings and test -------------------------------------------------------

AcqTestPageModel::AcqTestPageModel(std::string title, std::unique_ptr<ServiceAcquire> acquire,
                                   Channels channels, support::Clock& clock, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_acquire(std::move(acquire)),
      m_channels(std::move(channels)), m_clock(clock), m_hooks(std::move(hooks)) {}

void AcqTestPageModel::SetValues(const AcqTestValues& values) {
    m_state.Edit([&](AcqTestState& s) { s.values = values; });
}

bool AcqTestPageModel::Wait(std::chrono::milliseconds d) {
    return StopWait(m_clock, d, StopToken());
}

void AcqTestPageModel::InitialiseDevices() {
    if (!m_acquire) {
        Edit([](AcqTestState& s) {
            s.values.autoPM = s.values.monitorAutoPM = true;
            s.present = false;
        });
        return;
    }
    m_acquire->Initialise();
    m_acquire->SetTriggerMode(0);
    // The unit's own limit becomes the starting sample period, and its auto range setting decides
    // the oversampling box, which is the inverse of it.
    const double period = m_acquire->GetSamplePeriodLimit();
    const bool oversampled = m_acquire->GetAutoRange();
    Edit([&](AcqTestState& s) {
        s.present = true;
        s.values.autoPM = s.values.monitorAutoPM = true;
        s.values.samplePeriod = period;
        s.oversampled = oversampled;
        s.values.disableOversampling = !oversampled;
    });
}

// Commands call this before they touch m_acquire, which is null when the page was built without an
// acquisition object.
bool AcqTestPageModel::Check() {
    if (m_acquire)
        return true;
    CommandBox(MB_OK | MB_ICONWARNING, "%s", kNoAcquireText);
    return false;
}

// The flag lives in the page state, so the warning appears once and not at each later change. It
// is set after the box is answered.
void AcqTestPageModel::Warn() {
    const AcqTestState s = State();
    if (s.values.disableOversampling && !s.warningGiven) {
        CommandBox(MB_OK | MB_ICONINFORMATION, "%s", kOversamplingWarningText);
        m_state.Edit([](AcqTestState& st) { st.warningGiven = true; });
    }
}

void AcqTestPageModel::SetSamplePeriod() {
    if (!Check())
        return;
    BeginBusy();
    Wait(50ms);
    const AcqTestValues v = State().values;
    // Both limits are included. A period outside them sends nothing to the unit and gives no
    // message; only the busy mark and the pauses still happen.
    if (v.samplePeriod >= 0.0 && v.samplePeriod <= 6553.5) {
        Warn();
        m_acquire->SetAutoRange(!v.disableOversampling);
        Edit([&](AcqTestState& s) { s.oversampled = !v.disableOversampling; });
        if (m_acquire->SetSamplePeriod(v.samplePeriod) != rc::kOk)
            CommandBox(MB_OK | MB_ICONWARNING, "%s", kSamplePeriodErrorText);
    }
    Wait(50ms);
    EndBusy();
}

void AcqTestPageModel::DisableOversampling(bool checked) {
    if (!Check())
        return;
    // Stored before Warn is called, because Warn reads the setting from the state and not from the
    // argument.
    m_state.Edit([&](AcqTestState& s) { s.values.disableOversampling = checked; });
    Warn();
    m_acquire->SetAutoRange(!checked);
    Edit([&](AcqTestState& s) { s.oversampled = !checked; });
}

void AcqTestPageModel::AutoPM() {
    if (!Check())
        return;
    const AcqTestValues v = State().values;
    if (v.channel < 0 || v.channel > 4) {
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kSelectChannelText);
        return;
    }
    // The page counts channels from 0 and the factory from 1, so page channel 0 asks for channel
    // 1. An empty factory is treated like a missing channel.
    std::unique_ptr<ServiceChannel> channel = m_channels ? m_channels(v.channel + 1) : nullptr;
    if (!channel) {
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kPmuMissingText);
        return;
    }
    BeginBusy();
    Wait(50ms);
    for (int i = 0; i < v.repeats && !StopToken().stop_requested(); ++i) {
        const auto timeout = AutoPMTimeout(*channel);
        // Taken before the start command, so the time that command needs counts against the
        // timeout. Each repeat gets a new timeout and deadline.
        const auto deadline = m_clock.Now() + timeout;
        if (v.autoPM) {
            const ResultCode r = channel->StartAutoPM();
            // A failed start is reported but does not end the run: monitoring and the remaining
            // repeats still follow. The number in brackets is the low byte in decimal, so 0x112 is
            // shown with (18).
            if (r != rc::kOk)
                CommandBox(MB_OK | MB_ICONWARNING, "Error! auto_pm returned an error! 0x%X (%d)",
                              r, static_cast<int>(r & 0xFF));
        }
        if (v.monitorAutoPM) {
            ResultCode r = rc::kOk;
            // Polls every 10 ms while the unit reports busy. When the deadline or a stop ends the
            // loop instead, the result is still the busy code, and the check below reports it as
            // an error.
            for (;;) {
                double signal = 0.0, hv = 0.0;
                r = channel->WaitAutoPM(&signal, &hv);
                if (r != rc::kEUBusy || m_clock.Now() >= deadline || !Wait(10ms))
                    break;
            }
            if (r != rc::kOk)
                CommandBox(MB_OK | MB_ICONWARNING,
                              "Error! monitor_auto_pm returned an error! 0x%X (%d)", r,
                              static_cast<int>(r & 0xFF));
        } else {
            // Without monitoring nothing tells when the unit is done, so the full timeout is
            // waited out.
            Wait(timeout);
        }
    }
    Wait(50ms);
    EndBusy();
    m_hooks.Changed();
}

ResultCode AcqTestPageModel::Acquire() {
    if (!Check())
        return rc::kFailed;
    // The run works on this copy, so edits made on the page meanwhile take effect only at the next
    // acquisition.
    const AcqTestState s = State();
    const AcqTestValues v = s.values;
    if (v.channel < 0 || v.channel > 4) {
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kSelectChannelText);
        return rc::kFailed;
    }
    m_acquire->SetTriggerMode(0);
    m_acquire->SetSampleCount(v.samples);
    m_acquire->SetAutoRange(s.oversampled);
    BeginBusy();
    Wait(50ms);
    // One point takes the samples times the sample period; 5 s more for the unit.
    const double periodUs = std::max(0.0, m_acquire->GetSamplePeriodLimit());
    // With 1000 samples at 100 us this is 100 ms plus 5 s, so 5100 ms. Negative counts or periods
    // are taken as 0, which leaves the 5 s. The two waits below each get the whole bound.
    const auto bound = std::chrono::milliseconds(static_cast<int64_t>(
                           std::ceil(std::max(0, v.samples) * periodUs / 1000.0))) +
                       5000ms;
    ResultCode result = rc::kOk;
    for (int i = 0; i < v.repeats && !StopToken().stop_requested(); ++i) {
        m_acquire->ReadFrames();
        // First waits until a frame has been copied, shown by a frame number of 0 or more, and
        // then until the acquisition has ended. Only after both is the channel data read.
        if (!WaitWhileBusy(
                m_clock, StopToken(), [this] { return m_acquire->GetCurrentCopiedFrame() < 0; },
                50ms, bound) ||
            !WaitWhileBusy(
                m_clock, StopToken(), [this] { return m_acquire->IsAcquiring(); }, 50ms, bound)) {
            // Cancelled or late: the unit would stay busy with the rest of
            // the samples (minutes of them) and refuse every other command.
            m_acquire->StopAcquisition();
            // The unit ends it within moments; the next command waits for that.
            const auto settled = m_clock.Now() + kStopSettleBound;
            // Sleep takes no stop token, so the unit still gets up to 2 s to settle after a
            // cancel, where Wait would be cut short.
            while (m_acquire->IsAcquiring() && m_clock.Now() < settled)
                m_clock.Sleep(10ms);
            result = StopToken().stop_requested() ? rc::kAcqAbort : rc::kEUTimedOut;
            break;
        }
        // Entry 0 of the data is not a page channel: page channel 0 reads entry 1 and page channel
        // 4 reads entry 5, so the data needs 6 entries for the last one.
        const auto value = ChannelValue(m_acquire->GetChannelData(), v.channel + 1);
        if (!value) {
            result = rc::kFailed;
            break;
        }
        // Each repeat overwrites the value, so the page ends with the last one.
        Edit([&](AcqTestState& st) { st.value = *value; });
    }
    // An abort gives no message, since it follows from a stop request. Apart from the timeout, the
    // remaining failure is a channel without a value.
    if (result == rc::kEUTimedOut)
        CommandBox(MB_OK | MB_ICONWARNING, "Error! The acquisition did not finish in time. 0x%X",
                      result);
    else if (result != rc::kOk && result != rc::kAcqAbort)
        CommandBox(MB_OK | MB_ICONWARNING,
                      "Error! The acquisition returned no value for channel %d.", v.channel + 1);
    Wait(50ms);
    EndBusy();
    m_hooks.Changed();
    return result;
}

} // namespace service
