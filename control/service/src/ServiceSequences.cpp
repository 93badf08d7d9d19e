/*
 * Runs the two long service sequences, system reset and zero-offset calibration, against the
 * ServiceDevices interface; GlobalServiceDevices forwards that interface to the process-wide
 * device pointers. The sequences wait only through the given clock and stop token, apart from one
 * short sleep, and report by SequenceOutcome: ok, stopped, or warning texts for the user.
 * Calibration switches the channel voltages to 0, zeroes the offsets, waits for the electronics
 * and then puts the saved voltages back, so its steps depend on their order.
 */
#include "service/ServiceSequences.h"

#include "service/ServiceWorker.h"

#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "eu/EUComms.h"
#include "support/Clock.h"

using namespace std::chrono_literals;

namespace service {

// ---- Process-wide devices ---------------------------------------------------

namespace {
// Channels count from 1 to 5 and index the array directly; 0, 6 or an empty slot give null, which
// the callers turn into kEUBusy or false.
PMU* Channel(int channel) {
    return channel >= 1 && channel <= 5 ? g_DetectorChannel[channel] : nullptr;
}
} // namespace

bool GlobalServiceDevices::HasComms() { return g_EUComms != nullptr; }
bool GlobalServiceDevices::CommsBusy() { return g_EUComms && g_EUComms->IsBusy(); }
ResultCode GlobalServiceDevices::SystemReset() {
    return g_EUComms ? g_EUComms->SystemReset() : rc::kEUBusy;
}
bool GlobalServiceDevices::HasAcquire() { return g_Acquire != nullptr; }
bool GlobalServiceDevices::InitialiseAcquire() { return g_Acquire && g_Acquire->Initialise(); }
ResultCode GlobalServiceDevices::CalibrateZeroOffsets() {
    return g_Acquire ? g_Acquire->CalibrateZeroOffsets() : rc::kEUBusy;
}
bool GlobalServiceDevices::AcquireBusy() { return g_Acquire && g_Acquire->IsBusy(); }
bool GlobalServiceDevices::HasChannel(int channel) { return Channel(channel) != nullptr; }
ResultCode GlobalServiceDevices::GetHV(int channel, double* volts) {
    PMU* pmu = Channel(channel);
    return pmu ? pmu->GetHV(volts) : rc::kEUBusy;
}
ResultCode GlobalServiceDevices::SetHV(int channel, double volts) {
    PMU* pmu = Channel(channel);
    return pmu ? pmu->SetHV(volts) : rc::kEUBusy;
}
bool GlobalServiceDevices::GetOperatingState(int channel) {
    PMU* pmu = Channel(channel);
    return pmu && pmu->GetOperatingState();
}

// ---- Texts -------------------------------------------------------------------

std::string AcquisitionModuleText(const std::string& supportAddress) {
    return "There is a problem with the acquisition module.\n\nPlease re-initialise and perform a "
           "self-test.\nReport any problems to <" +
           supportAddress + ">";
}

std::string ZeroingFailedText(const std::string& supportAddress) {
    return "There is a problem zeroing the offsets for the acquisition channels.\n\nPlease "
           "re-initialise and perform a self-test.\nReport any problems to <" +
           supportAddress + ">";
}

// ---- System reset ----------------------------------------------------------------

SequenceOutcome RunSystemReset(ServiceDevices& devices, support::Clock& clock,
                               const std::stop_token& stop) {
    SequenceOutcome outcome;
    if (devices.SystemReset() != 0) {
        outcome.warnings.push_back(kResetErrorText);
        return outcome;
    }
    if (!StopWait(clock, kResetPause, stop)) {
        outcome.stopped = true;
        return outcome;
    }
    // The electronics come back within seconds; one that stays busy past
    // the bound is reported rather than waited for without end.
    const auto deadline = clock.Now() + kResetBusyBound;
    while (devices.CommsBusy()) {
        if (clock.Now() >= deadline) {
            outcome.warnings.push_back(kResetErrorText);
            return outcome;
        }
        if (!StopWait(clock, 500ms, stop)) {
            outcome.stopped = true;
            return outcome;
        }
    }
    if (!StopWait(clock, 500ms, stop)) {
        outcome.stopped = true;
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

// ---- Zero-offset calibration ------------------------------------------------------

SequenceOutcome RunCalibrateZeroOffsets(ServiceDevices& devices, support::Clock& clock,
                                        const std::stop_token& stop,
                                        const std::string& supportAddress,
                                        const CalibrationHooks& hooks, float savedHV[6]) {
    SequenceOutcome outcome;
    // Both warnings are added before any voltage is touched, so this return has nothing to restore
    // or release.
    if (!devices.HasAcquire() || !devices.InitialiseAcquire()) {
        outcome.warnings.push_back(AcquisitionModuleText(supportAddress));
        outcome.warnings.push_back(kCalibrateFailedText);
        return outcome;
    }
    if (hooks.pleaseWait)
        hooks.pleaseWait();
    auto release = [&] {
        if (hooks.release)
            hooks.release();
    };

    // Marks the channels whose voltage was read and may be put back. savedHV belongs to the caller
    // and is written only for these channels; index 0 is not used.
    bool saved[6] = {};
    for (int ch = 1; ch <= 5; ++ch) {
        if (!devices.HasChannel(ch))
            continue;
        double volts = 0.0;
        if (devices.GetHV(ch, &volts) != 0)
            continue; // keeps its voltage and is left alone
        savedHV[ch] = static_cast<float>(volts);
        saved[ch] = true;
        // Only a busy answer is worth another try: the command is repeated once after 10 ms.
        if (devices.SetHV(ch, 0.0) == rc::kEUBusy) {
            clock.Sleep(10ms);
            devices.SetHV(ch, 0.0);
        }
    }

    // Puts the saved voltages back (also when a stop cut the waits short).
    auto restore = [&](bool waitForChannels) {
        for (int ch = 1; ch <= 5; ++ch) {
            if (!saved[ch] || !devices.HasChannel(ch))
                continue;
            if (waitForChannels && devices.GetOperatingState(ch))
                StopWait(clock, 250ms, stop);
            devices.SetHV(ch, savedHV[ch]);
        }
    };
    // Common exit for a stop: the voltages are restored without waiting, because the user has
    // already asked to end, and the page is released before the outcome is returned.
    auto stopped = [&] {
        restore(false);
        release();
        outcome.stopped = true;
        return outcome;
    };

    if (!StopWait(clock, 1000ms, stop))
        return stopped();
    if (devices.CalibrateZeroOffsets() != 0) {
        release();
        outcome.warnings.push_back(ZeroingFailedText(supportAddress));
        outcome.warnings.push_back(kCalibrateFailedText);
        return outcome; // the voltages stay at 0
    }
    if (!StopWait(clock, 5000ms, stop))
        return stopped();

    // The lowest channel present stands for all of them in the wait below; with no channel there
    // is nothing to wait for and the block is skipped.
    int reference = 0;
    for (int ch = 1; ch <= 5 && !reference; ++ch)
        if (devices.HasChannel(ch))
            reference = ch;
    if (reference) {
        // The elapsed time of the steady clock, not the process's CPU time.
        const auto deadline = clock.Now() + 30s;
        // Both loops share one deadline: if the acquisition is busy for 20 s, the reference
        // channel has 10 s left. Reaching the deadline ends the waiting, and the voltages are
        // still restored.
        while (devices.AcquireBusy() && clock.Now() < deadline)
            if (!StopWait(clock, 500ms, stop))
                return stopped();
        while (devices.GetOperatingState(reference) && clock.Now() < deadline)
            if (!StopWait(clock, 500ms, stop))
                return stopped();
    }
    if (!StopWait(clock, 100ms, stop))
        return stopped();
    restore(true);
    StopWait(clock, 100ms, stop);
    release();
    outcome.ok = true;
    return outcome;
}

} // namespace service
