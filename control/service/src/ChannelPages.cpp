/*
 * Runs the high-voltage and AutoPM commands of a photometric channel page and keeps the state the
 * page shows. WrapChannel and LaapdForChannel put device objects behind the ServiceChannel and
 * ServiceBias interfaces; PmuPageModel owns those wrappers and lends them to its PmuChannelModel,
 * which does the work. A command marks the page busy, talks to the channel, records the outcome in
 * the shared state and ends the busy period. AutoPM goes through lid check, bias where it applies,
 * start, polling and finish, and while its autoPM flag is set SetHVEdit, Refresh and HeardHV leave
 * the state alone.
 */
#include "service/ChannelPages.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "devices/Apd.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "eu/EUACChannels.h"
#include "eu/EUAPD.h"
#include "eu/EUDCChannels.h"
#include "eu/EUPMUBASE.h"
#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace service {

namespace {

// Forwards each call to one of two views of the same device. Calls that need the EUPMUBASE view
// answer rc::kFailed, 0 or false when the channel is not of that type, and then leave output
// arguments unwritten, so callers must check the result first.
class ChannelAdapter : public ServiceChannel {
public:
    explicit ChannelAdapter(PMU* pmu) : m_pmu(pmu), m_eu(dynamic_cast<EUPMUBASE*>(pmu)) {}

    int GetModuleWord1() override { return m_pmu->GetModuleWord1(); }
    int GetModuleWord2() override { return m_pmu->GetModuleWord2(); }
    bool IsApdChannel() override {
        return dynamic_cast<EUDCAPD*>(m_pmu) != nullptr || dynamic_cast<EUACAPD*>(m_pmu) != nullptr;
    }
    int GetChannelNumber() override { return m_eu ? m_eu->GetChannelNumber() : 0; }
    ResultCode GetFlags(uint32_t* a, uint32_t* b, uint32_t* c) override {
        return m_pmu->GetFlags(a, b, c);
    }
    ResultCode SwitchOffHV() override { return m_pmu->SwitchOffHV(); }
    ResultCode SetHV(double v) override { return m_pmu->SetHV(v); }
    ResultCode GetHV(double* v) override { return m_pmu->GetHV(v); }
    ResultCode SetOffset(double v) override { return m_pmu->SetOffset(v); }
    ResultCode GetOffset(double* v) override { return m_pmu->GetOffset(v); }
    ResultCode StartAutoPM() override { return m_pmu->StartAutoPM(); }
    ResultCode WaitAutoPM(double* s, double* h) override { return m_pmu->WaitAutoPM(s, h); }
    ResultCode RequestAutoPMResults() override { return m_pmu->RequestAutoPMResults(); }
    ResultCode GetAutoPMResults(double* s, double* h, uint32_t* m) override {
        return m_pmu->GetAutoPMResults(s, h, m);
    }
    float GetTimeout() override { return m_pmu->GetTimeout(); }
    float GetTarget() override { return m_pmu->GetTarget(); }
    float GetFineWindow() override { return m_pmu->GetFineWindow(); }
    double GetSettlingTime() override { return m_pmu->GetSettlingTime(); }
    ResultCode SetTarget(float v) override { return m_pmu->SetTarget(v); }
    uint32_t SetFineWindow(float v) override { return m_pmu->SetFineWindow(v); }
    uint32_t SetSettlingTime(float v) override { return m_pmu->SetSettlingTime(v); }
    uint32_t SetTimeout(float v) override { return m_pmu->SetTimeout(v); }
    ResultCode GetFilter(int* s) override { return m_pmu->GetFilter(s); }
    ResultCode SetFilter(int s) override { return m_pmu->SetFilter(s); }
    ResultCode GetAgcEnables(uint32_t* w) override { return m_pmu->GetAgcEnables(w); }
    ResultCode SetAgcEnables(int w) override { return m_pmu->SetAgcEnables(w); }
    ResultCode WriteConfig() override { return m_pmu->WriteConfig(); }
    ResultCode SetDemodulationFrequency(uint32_t i, uint32_t r) override {
        return m_pmu->SetDemodulationFrequency(i, r);
    }
    ResultCode GetDemodulationFrequency(uint32_t* i, uint32_t* r) override {
        return m_pmu->GetDemodulationFrequency(i, r);
    }
    ResultCode SetSubchannelEnables(uint32_t x, uint32_t y, uint32_t xy) override {
        return m_pmu->SetSubchannelEnables(x, y, xy);
    }
    ResultCode GetSubchannelEnables(uint32_t* e) override { return m_pmu->GetSubchannelEnables(e); }
    ResultCode SetLowPassFilter(uint32_t f) override { return m_pmu->SetLowPassFilter(f); }
    ResultCode SetTestDac(uint32_t v) override { return m_pmu->SetTestDac(v); }
    ResultCode GetACStateFlag(uint32_t* v) override {
        return m_eu ? m_eu->GetACStateFlag(v) : rc::kFailed;
    }
    ResultCode GetACMode(uint32_t* v) override { return m_eu ? m_eu->GetACMode(v) : rc::kFailed; }
    ResultCode GetACStateValue(uint32_t* v) override {
        return m_eu ? m_eu->GetACStateValue(v) : rc::kFailed;
    }
    ResultCode SetDemodulatorOffsetTrims(uint32_t v) override {
        return m_eu ? m_eu->SetDemodulatorOffsetTrims(v) : rc::kFailed;
    }
    ResultCode GetDemodulatorOffsetTrims(uint32_t* v) override {
        return m_eu ? m_eu->GetDemodulatorOffsetTrims(v) : rc::kFailed;
    }
    ResultCode Set50kHzPhaseAngle(float d) override {
        return m_eu ? m_eu->Set50kHzPhaseAngle(d) : rc::kFailed;
    }
    ResultCode Get50kHzPhaseAngle(float* d) override {
        return m_eu ? m_eu->Get50kHzPhaseAngle(d) : rc::kFailed;
    }
    ResultCode Set100kHzPhaseAngle(float d) override {
        return m_eu ? m_eu->Set100kHzPhaseAngle(d) : rc::kFailed;
    }
    ResultCode Get100kHzPhaseAngle(float* d) override {
        return m_eu ? m_eu->Get100kHzPhaseAngle(d) : rc::kFailed;
    }
    ResultCode EnableDemodulatorTestMode(uint32_t m) override {
        return m_eu ? m_eu->EnableDemodulatorTestMode(m) : rc::kFailed;
    }
    bool IsDigital() override { return m_eu && m_eu->IsDigital(); }
    ResultCode GetACStatusWord1(uint32_t* w) override {
        return m_eu ? m_eu->GetACStatusWord1(w) : rc::kFailed;
    }
    ResultCode GetACStatusWord2(uint32_t* w) override {
        return m_eu ? m_eu->GetACStatusWord2(w) : rc::kFailed;
    }
    int RegisterCallback(int c, CBRegister::Callback f, uintptr_t x) override {
        return m_pmu->RegisterCallback(c, f, x);
    }
    int UnregisterCallback(int c, CBRegister::Callback f, uintptr_t x) override {
        return m_pmu->UnregisterCallback(c, f, x);
    }

private:
    // Borrowed: the adapter never deletes it, so the device must outlive the adapter. It is
    // dereferenced without a check, which is why WrapChannel turns a null channel away.
    PMU* m_pmu;
    // Null when the cast in the constructor fails; otherwise the same object as m_pmu.
    EUPMUBASE* m_eu;
};

class BiasAdapter : public ServiceBias {
public:
    explicit BiasAdapter(APD* apd) : m_apd(apd) {}
    ResultCode SetBias(int mode, double volts) override { return m_apd->SetBias(mode, volts); }
    ResultCode GetBias(int* mode, double* volts) override { return m_apd->GetBias(mode, volts); }

private:
    APD* m_apd;
};

} // namespace

// A null channel gives a null wrapper, which the PmuPageModel constructor turns into a PageError.
std::unique_ptr<ServiceChannel> WrapChannel(PMU* channel) {
    if (!channel)
        return nullptr;
    return std::make_unique<ChannelAdapter>(channel);
}

// Pairs an APD module with a channel only if the channel is one of the two APD types and the
// module's slot equals the channel number; a module in slot 3 serves channel 3 and no other. Any
// mismatch, or a null argument, yields null, which PmuChannelModel reads as having no bias supply.
std::unique_ptr<ServiceBias> LaapdForChannel(PMU* channel, APD* apd) {
    auto* module = dynamic_cast<EUAPD*>(apd);
    auto* eu = dynamic_cast<EUPMUBASE*>(channel);
    if (!module || !eu)
        return nullptr;
    const bool apdChannel = dynamic_cast<EUDCAPD*>(channel) || dynamic_cast<EUACAPD*>(channel);
    if (!apdChannel || module->GetSlot() != eu->GetChannelNumber())
        return nullptr;
    return std::make_unique<BiasAdapter>(apd);
}

// An empty function means there is no switch to ask, and BeginAutoPM then skips the lid check. The
// device pointer is captured when this is called, so the SSC must live as long as the returned
// function.
std::function<bool()> LidSwitch(bool connectedOnly) {
    SSC* ssc = g_SSC;
    if (!ssc || (connectedOnly && !ssc->IsConnected()))
        return {};
    return [ssc] {
        int32_t state = 0;
        return ssc->ReadSwitch(&state) == rc::kOk && state == 1;
    };
}

int DetectorNumberFromTitle(const std::string& title) {
    // Order matters, since the first word found anywhere in the title wins: one holding both "Aux
    // 1" and "Reference" gives 1. The match is case-sensitive, and a title with none of the words
    // gives 0.
    static const struct {
        const char* word;
        int number;
    } kWords[] = {{"Aux 1", 1}, {"Absorbance", 1},   {"Aux 2", 2}, {"Reference", 2}, {"FP AC", 2},
                  {"Aux 3", 3}, {"Fluorescence", 3}, {"CD DC", 4}, {"CD AC", 5}};
    for (const auto& w : kWords)
        if (title.find(w.word) != std::string::npos)
            return w.number;
    return 0;
}

std::string ChannelMissingText(int number, const std::string& title) {
    return support::Format("Photometric Unit number %d (%s) is not installed.\n", number,
                           title.c_str());
}

// Returns true once the full duration has passed and false as soon as either token is seen
// stopped. The tokens are tested before the clock, so a stop wins even when the deadline has
// already been reached.
bool StopWaitEither(support::Clock& clock, std::chrono::milliseconds duration,
                    const std::stop_token& a, const std::stop_token& b) {
    const auto deadline = clock.Now() + duration;
    for (;;) {
        if (a.stop_requested() || b.stop_requested())
            return false;
        const auto now = clock.Now();
        if (now >= deadline)
            return true;
        // Sleeping in slices of at most kStopCheckStep bounds how long a stop can go unnoticed.
        // The cast drops fractions of a millisecond, so the last turns may sleep for 0 ms until
        // the deadline is met.
        clock.Sleep(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                             kStopCheckStep));
    }
}

// Calls the command at most twice; a second busy answer goes back to the caller like any other
// result. The pause does not watch for a stop, so keep it short.
ResultCode RetryBusy(support::Clock& clock, std::chrono::milliseconds pause,
                     const std::function<ResultCode()>& command) {
    ResultCode result = command();
    if (result == rc::kEUBusy) {
        clock.Sleep(pause);
        result = command();
    }
    return result;
}

std::chrono::milliseconds AutoPMTimeout(ServiceChannel& channel) {
    // The channel's timeout is taken as milliseconds and cut to a whole number: 1500.7 becomes
    // 1500. Negative values become 0, and so does NaN, because std::max keeps its first argument
    // when the comparison is false.
    return std::chrono::milliseconds(static_cast<int64_t>(std::max(0.0f, channel.GetTimeout())));
}

// ---- HV and AutoPM ----------------------------------------------------------------------------

PmuChannelModel::PmuChannelModel(DialogQelModel& page, ServiceChannel& channel, ServiceBias* laapd,
                                 std::function<bool()> lidOpen, support::Clock& clock,
                                 PageHooks hooks)
    : m_page(page), m_channel(channel), m_laapd(laapd), m_lidOpen(std::move(lidOpen)),
      m_clock(clock), m_hooks(std::move(hooks)) {}

// Marks the page busy before pausing, so the page already counts as busy during the wait. Each
// call needs a matching EndBusy on every way out.
void PmuChannelModel::BeginBusy() {
    m_page.BeginBusy();
    StopWait(m_clock, m_laapdRules ? 250ms : 50ms, m_page.StopToken());
}

void PmuChannelModel::EndBusy() {
    // Under the laapd rules the page stays busy for a further 50 ms; the pause is skipped if it is
    // not busy any more.
    if (m_laapdRules && m_page.IsBusy())
        StopWait(m_clock, 50ms, m_page.StopToken());
    m_page.EndBusy();
}

// On failure only the edit value is marked invalid and the caller's text shown; the last known hv
// stays as it was.
bool PmuChannelModel::ReadHV(const std::string& failureText) {
    double hv = 0.0;
    if (m_channel.GetHV(&hv) != rc::kOk) {
        Edit([&](PmuChannelState& s) {
            s.hvEditValid = false;
            s.status = failureText;
        });
        return false;
    }
    Edit([&](PmuChannelState& s) {
        s.hv = hv;
        s.hvEdit = hv;
        s.hvEditValid = true;
    });
    return true;
}

bool PmuChannelModel::Wait(std::chrono::milliseconds duration, const std::stop_token& stop) {
    return StopWaitEither(m_clock, duration, m_page.StopToken(), stop);
}

void PmuChannelModel::SetStatus(const std::string& text) {
    Edit([&](PmuChannelState& s) { s.status = text; });
}

// The return value says whether the entry is within the limit, not whether it was stored: 1200 is
// stored and returns false, 1000 returns true. During AutoPM the entry is dropped and true
// returned, so no limit complaint arises.
bool PmuChannelModel::SetHVEdit(double volts) {
    if (m_state.Read([](const PmuChannelState& s) { return s.autoPM; }))
        return true;
    m_state.Edit([&](PmuChannelState& s) {
        s.hvEdit = volts;
        s.hvEditValid = true;
    });
    return volts <= 1000.0;
}

// Does nothing during AutoPM, so a refresh cannot overwrite the run's state or put extra reads
// between its commands.
void PmuChannelModel::Refresh() {
    if (m_state.Read([](const PmuChannelState& s) { return s.autoPM; }))
        return;
    const int kind = Kind();
    if (kind == 1 || kind == 6) {
        double hv = 0.0;
        if (m_channel.GetHV(&hv) != rc::kOk) {
            Edit([](PmuChannelState& s) {
                s.hvEditValid = false;
                s.status = "Failed to read PMU status.";
            });
        } else {
            Edit([&](PmuChannelState& s) {
                s.hv = hv;
                s.hvEdit = hv;
                s.hvEditValid = true;
            });
        }
    }
    uint32_t a = 0, b = 0, c = 0;
    m_channel.GetFlags(&a, &b, &c);
    const int slot = m_channel.GetChannelNumber();
    Edit([&](PmuChannelState& s) {
        s.selfTest = a == 0 ? "Passed" : "Failed";
        s.moduleId = std::to_string(slot);
    });
}

void PmuChannelModel::Apply(double volts) {
    BeginBusy();
    if (m_laapdRules || m_channel.GetModuleWord1() != 5) {
        // The state records the float that was sent, not the double passed in: 500.1 is kept as
        // about 500.100006. A later notice of the same setting then compares equal in HeardHV.
        const float value = static_cast<float>(volts);
        if (m_channel.SetHV(value) != rc::kOk) {
            SetStatus("Failed to set HV.");
        } else {
            Edit([&](PmuChannelState& s) {
                s.hv = value;
                s.status = support::Format("Set HV to %4.2f.", static_cast<double>(value));
            });
        }
    }
    EndBusy();
}

void PmuChannelModel::ZeroHV() {
    if (m_laapdRules) {
        BeginBusy();
        if (m_channel.SwitchOffHV() == rc::kOk)
            Edit([](PmuChannelState& s) {
                s.hv = 0.0;
                s.hvEdit = 0.0;
                s.hvEditValid = true;
                s.status = "Zero HV Successful.";
            });
        else
            SetStatus("Failure setting emulated HV.");
        // Runs whether or not the channel itself switched off, so the bias is always asked to go
        // to zero when there is one. Its failure text replaces the status written just before.
        if (m_laapd && m_laapd->SetBias(0, 0.0) != rc::kOk)
            SetStatus("Failure setting HV.");
        EndBusy();
        return;
    }
    if (!HasOwnHV())
        return;
    BeginBusy();
    const ResultCode result = m_channel.SwitchOffHV();
    if (result == rc::kOk)
        Edit([](PmuChannelState& s) {
            s.hv = 0.0;
            s.hvEdit = 0.0;
            s.hvEditValid = true;
            s.status = "Zero HV Successful.";
        });
    else
        SetStatus("Failure setting HV.");
    if (m_laapd) {
        if (m_laapd->SetBias(0, 0.0) != rc::kOk)
            SetStatus("Failure setting HV.");
    } else if (result != rc::kOk) {
        SetStatus("Failure setting HV.");
    }
    m_hooks.Changed();
    EndBusy();
}

// Returning true leaves the page busy and autoPM set, and the caller must then end through
// BiasTaken's failure path, AbandonAutoPM or FinishAutoPM. An open lid is reported before either
// is touched, so false leaves nothing to undo.
bool PmuChannelModel::BeginAutoPM() {
    if (m_lidOpen && m_lidOpen()) {
        CommandBox(MB_OK | MB_ICONINFORMATION, "%s", kLidOpenText);
        return false;
    }
    BeginBusy();
    SetStatus("Starting AutoPM... ");
    Edit([](PmuChannelState& s) { s.autoPM = true; });
    return true;
}

// On failure this has already undone BeginAutoPM and told the user, so the caller just returns.
// The page stays busy until the message box has been answered.
bool PmuChannelModel::BiasTaken(ResultCode bias) {
    if (bias == rc::kOk)
        return true;
    Edit([](PmuChannelState& s) { s.autoPM = false; });
    CommandBox(MB_OK | MB_ICONWARNING, "%s", kBiasFailedText);
    EndBusy();
    return false;
}

// For runs that end before StartAutoPMRun has succeeded: the button and wait cursor are still
// unchanged then, so only the flag and the busy state need undoing.
void PmuChannelModel::AbandonAutoPM() {
    Edit([](PmuChannelState& s) { s.autoPM = false; });
    EndBusy();
}

// Starts the run, trying once more at once if the channel is busy. The caller supplies the way to
// remove the voltage because the two AutoPM paths differ: one uses SwitchOffHV, the other
// SetHV(0.0).
bool PmuChannelModel::StartAutoPMRun(const std::function<void()>& switchOffHV) {
    ResultCode result = m_channel.StartAutoPM();
    if (result == rc::kEUBusy)
        result = m_channel.StartAutoPM();
    // Only this result removes the voltage and warns the user. It then falls into the general
    // failure branch below, which clears the busy state for every failed start.
    if (result == rc::kPmuAutoPMStart) {
        switchOffHV();
        Edit([](PmuChannelState& s) {
            s.hvEdit = 0.0;
            s.hvEditValid = true;
        });
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kAutoPMStartFailedText);
        SetStatus("AutoPM FAILED!");
    }
    if (result != rc::kOk) {
        AbandonAutoPM();
        return false;
    }
    Edit([](PmuChannelState& s) {
        s.autoPMButton = false;
        s.waitCursor = true;
    });
    return true;
}

void PmuChannelModel::AutoPMSucceeded(double hv) {
    Edit([&](PmuChannelState& s) {
        s.status = "AutoPM Successful.";
        s.hv = hv;
        s.hvEdit = hv;
        s.hvEditValid = true;
    });
}

// Shared end of both AutoPM paths, reached after success, failure or a stop. If the offset cannot
// be read, the earlier value stays.
void PmuChannelModel::FinishAutoPM(const std::stop_token& stop) {
    Wait(100ms, stop);
    double offset = 0.0;
    if (m_channel.GetOffset(&offset) == rc::kOk)
        Edit([&](PmuChannelState& s) { s.offset = offset; });
    Edit([](PmuChannelState& s) {
        s.waitCursor = false;
        s.autoPMButton = true;
    });
    EndBusy();
    // Cleared after EndBusy on purpose of order: voltage notices stay ignored until the busy
    // period, including its closing pause, is over.
    Edit([](PmuChannelState& s) { s.autoPM = false; });
}

void PmuChannelModel::AutoPM(const std::stop_token& stop) {
    if (m_laapdRules) {
        LaapdAutoPM(stop);
        return;
    }
    if (!HasOwnHV())
        return;
    if (!BeginAutoPM())
        return;
    if (m_channel.IsApdChannel() && m_laapd) {
        ResultCode bias = m_laapd->SetBias(1, 0.0);
        if (bias == rc::kEUBusy)
            bias = m_laapd->SetBias(1, 0.0);
        if (!BiasTaken(bias))
            return;
        Wait(250ms, stop);
        int mode = 0;
        double volts = 0.0;
        m_laapd->GetBias(&mode, &volts);
    }
    if (!StartAutoPMRun([this] { m_channel.SwitchOffHV(); }))
        return;
    Result(stop);
}

// Polls until the channel stops answering busy, then fetches the outcome. A stop only ends the
// polling; the results are still read and FinishAutoPM still restores the page.
void PmuChannelModel::Result(const std::stop_token& stop) {
    const auto timeout = AutoPMTimeout(m_channel);
    // Taken before the first wait, so that wait counts towards it. A channel timeout of 3000 ms
    // allows 6000 ms here, and even a timeout of 0 gets one request.
    const auto deadline = m_clock.Now() + 2 * timeout;
    Wait(100ms, stop);
    for (;;) {
        const ResultCode asked = m_channel.RequestAutoPMResults();
        if (!Wait(10ms, stop))
            break;
        if (asked != rc::kEUBusy || m_clock.Now() >= deadline)
            break;
    }
    double signal = 0.0, hv = 0.0;
    uint32_t missed = 0;
    const ResultCode result = m_channel.GetAutoPMResults(&signal, &hv, &missed);
    // An OK answer counts as success only when missed is 0; otherwise it is reported as a timeout
    // together with the signal error.
    if (result == rc::kOk && missed == 0)
        AutoPMSucceeded(hv);
    else if (result == rc::kOk || result == rc::kEUFailed || result == rc::kEUTimedOut)
        SetStatus(support::Format("AutoPM Timeout. Signal error = %4.2f.", signal));
    else
        SetStatus("AutoPM Error!");
    FinishAutoPM(stop);
}

void PmuChannelModel::LaapdAutoPM(const std::stop_token& stop) {
    if (!BeginAutoPM())
        return;
    // Without a bias supply the result is rc::kFailed, so BiasTaken ends the run with its warning.
    // The bias is required here, whereas AutoPM carries on without one.
    const ResultCode bias =
        m_laapd ? RetryBusy(m_clock, 0ms, [this] { return m_laapd->SetBias(1, 0.0); }) : rc::kFailed;
    if (!BiasTaken(bias))
        return;
    Wait(250ms, stop);
    const auto timeout = AutoPMTimeout(m_channel);
    // The first start arms the channel; only the second answer counts.
    m_channel.StartAutoPM();
    // Lets the arming start run for the channel's whole timeout. A stop during this wait leaves
    // before the start that counts.
    if (!Wait(timeout, stop)) {
        AbandonAutoPM();
        return;
    }
    if (!StartAutoPMRun([this] { m_channel.SetHV(0.0); }))
        return;
    LaapdResult(stop);
}

// Unlike Result, one call both polls and delivers the values, and the limit is a single timeout.
// If the channel is still busy when polling ends, the status is "AutoPM Error!", since rc::kEUBusy
// matches neither branch above it.
void PmuChannelModel::LaapdResult(const std::stop_token& stop) {
    const auto timeout = AutoPMTimeout(m_channel);
    const auto deadline = m_clock.Now() + timeout;
    Wait(20ms, stop);
    double signal = 0.0, hv = 0.0;
    ResultCode result = rc::kEUBusy;
    for (;;) {
        result = m_channel.WaitAutoPM(&signal, &hv);
        if (!Wait(20ms, stop))
            break;
        if (result != rc::kEUBusy || m_clock.Now() >= deadline)
            break;
    }
    if (result == rc::kOk)
        AutoPMSucceeded(hv);
    else if (result == rc::kEUFailed || result == rc::kEUTimedOut)
        SetStatus(support::Format("AutoPM Timeout. Signal error = %4.2f.", signal));
    else
        SetStatus("AutoPM Error!");
    FinishAutoPM(stop);
}

bool HVDiffers(double shown, float heard) {
    // 0.001 V, widened by what rounding the notice to a float may add.
    const double v = heard;
    // For a heard value of 500.1 the slack is about 0.00006, so the tolerance is about 0.00106: a
    // shown 500.1 matches, while 500.102 differs.
    const double slack = std::fabs(v) * std::numeric_limits<float>::epsilon();
    return std::fabs(shown - v) > 0.001 + slack;
}

// Takes in a voltage reported from outside the page's own commands. The edit value and hv are
// compared separately: with hv at 500 and 600 typed but not applied, a notice of 500 puts the edit
// back to 500 and leaves the status alone.
void PmuChannelModel::HeardHV(float volts) {
    bool changed = false;
    m_state.Edit([&](PmuChannelState& s) {
        if (s.autoPM)
            return;
        const double v = volts;
        if (!s.hvEditValid || HVDiffers(s.hvEdit, volts)) {
            s.hvEdit = v;
            s.hvEditValid = true;
            changed = true;
        }
        if (HVDiffers(s.hv, volts)) {
            s.hv = v;
            s.status = "HV Updated.";
            changed = true;
        }
    });
    // The hook runs after the state edit has returned, and only if something differed, so repeated
    // notices of one value cause no updates.
    if (changed)
        m_hooks.Changed();
}

// Changes hv alone; the edit value and the status keep what they had.
void PmuChannelModel::TakeHV(double volts) {
    Edit([&](PmuChannelState& s) { s.hv = volts; });
}

// ---- The page ----------------------------------------------------------------------------------

PmuPageModel::PmuPageModel(std::string title, int number, std::unique_ptr<ServiceChannel> channel,
                           std::unique_ptr<ServiceBias> laapd, std::function<bool()> lidOpen,
                           support::Clock& clock, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_number(number), m_channel(std::move(channel)),
      m_laapd(std::move(laapd)),
      m_hv(*this,
           *(m_channel ? m_channel.get() : throw PageError(ChannelMissingText(number, Title()))),
           m_laapd.get(), std::move(lidOpen), clock, std::move(hooks)) {}

void PmuPageModel::InitialiseDevices() {
    // Stands while Refresh talks to the device.
    m_hv.SetStatus("Please wait...");
    m_hv.Refresh();
    m_hv.SetStatus("Ready.");
}

} // namespace service
