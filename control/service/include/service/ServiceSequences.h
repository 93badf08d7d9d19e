#pragma once
// The form's two instrument-wide sequences, run on the service worker: the
// system reset of the electronics and the zero-offset calibration of the
// acquisition channels. They reach the devices through ServiceDevices (the
// process-wide device pointers in the program, fakes in tests) and wait on
// the worker's clock, giving up at a stop. Their outcome, with the texts to
// show, goes back to the GUI thread, which shows them and ends the busy mark.

#include "devices/ResultCodes.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace support {
class Clock;
}

namespace service {

class ServiceDevices {
public:
    virtual ~ServiceDevices() = default;
    // The electronics communications module.
    virtual bool HasComms() = 0;
    virtual bool CommsBusy() = 0;
    virtual ResultCode SystemReset() = 0;
    // The acquisition device.
    virtual bool HasAcquire() = 0;
    virtual bool InitialiseAcquire() = 0;
    virtual ResultCode CalibrateZeroOffsets() = 0;
    virtual bool AcquireBusy() = 0;
    // Detector channels 1..5.
    virtual bool HasChannel(int channel) = 0;
    virtual ResultCode GetHV(int channel, double* volts) = 0;
    virtual ResultCode SetHV(int channel, double volts) = 0;
    virtual bool GetOperatingState(int channel) = 0;
};

// The devices of the process-wide device pointers (g_EUComms, g_Acquire,
// g_DetectorChannel[1..5]); a missing device is never called.
class GlobalServiceDevices : public ServiceDevices {
public:
    bool HasComms() override;
    bool CommsBusy() override;
    ResultCode SystemReset() override;
    bool HasAcquire() override;
    bool InitialiseAcquire() override;
    ResultCode CalibrateZeroOffsets() override;
    bool AcquireBusy() override;
    bool HasChannel(int channel) override;
    ResultCode GetHV(int channel, double* volts) override;
    ResultCode SetHV(int channel, double volts) override;
    bool GetOperatingState(int channel) override;
};

struct SequenceOutcome {
    bool ok = false;
    bool stopped = false;              // a stop ended it early
    std::vector<std::string> warnings; // in the order they are shown
};

inline constexpr char kResetQuestion[] =
    "This will reset the entire electronics system.\n\nAre you sure you want to do this?\n";
inline constexpr char kResetErrorText[] =
    "The electronics returned an error while resetting the Instrument.\n";
inline constexpr std::chrono::milliseconds kResetPause{60000};
// How long the electronics may stay busy after the pause.
inline constexpr std::chrono::milliseconds kResetBusyBound{60000};

inline constexpr char kCalibrateQuestion[] =
    "Calibrate Acqusition Channels Zero Offsets.\n\nThis command will calibrate the zero offsets.  "
    "Are you sure you want to do this?";
inline constexpr char kCalibrateFailedText[] =
    "Error! There was a problem calibrating the zero-offset error values.\n\n\t\t\t   Reset the "
    "electronics and try again.\n";
std::string AcquisitionModuleText(const std::string& supportAddress);
std::string ZeroingFailedText(const std::string& supportAddress);

// After the user said Yes: reset, wait kResetPause, then while the
// electronics report busy in 500 ms steps (at most kResetBusyBound, then
// the reset error text), then 500 ms more.
SequenceOutcome RunSystemReset(ServiceDevices& devices, support::Clock& clock,
                               const std::stop_token& stop);

// The zero-offset calibration. pleaseWait runs when the please-wait box
// should show, release when its OK may be pressed. savedHV receives the
// voltages of channels 1..5 (index 1..5) that were switched off.
struct CalibrationHooks {
    std::function<void()> pleaseWait;
    std::function<void()> release;
};
SequenceOutcome RunCalibrateZeroOffsets(ServiceDevices& devices, support::Clock& clock,
                                        const std::stop_token& stop,
                                        const std::string& supportAddress,
                                        const CalibrationHooks& hooks, float savedHV[6]);

} // namespace service
