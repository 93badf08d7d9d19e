/*
 * Puts a narrow motor interface between the page logic and the device classes, and declares the
 * page's state, its limits and its message texts. WrapMotor turns a device Motor into a
 * ServiceMotor, which MotorPageModel then owns and sends its commands to. What the user types is
 * stored through setters, and commands without parameters, such as Move, work from those stored
 * values, so the setters have to run first. Changes made through Edit go into one guarded
 * MotorPageState and then raise the Changed hook; the window answers by taking a fresh copy with
 * State().
 */
#pragma once
// The model of the stepper-motor page: move and nudge the motor, send it to
// zero, change its calibration, and behind the lock tune the module's
// settings, save them to flash or restore the defaults. Commands run on the
// service worker; every wait for a busy motor is bounded.

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include "devices/ResultCodes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Only a pointer to Motor appears below, so this declaration is enough and users of the page need
// not include the device headers.
class Motor;
namespace support {
class Clock;
}

namespace service {

// What the motor page uses of an electronics-unit stepper (the family's names).
class ServiceMotor {
public:
    // The model deletes the motor through a unique_ptr to this base; without a virtual destructor
    // that would be undefined behaviour.
    virtual ~ServiceMotor() = default;
    virtual bool Initialise() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsBusy() = 0;
    // Raw positions are unsigned while the page keeps its position as a double. A negative double
    // has no defined conversion to uint32_t, so the range has to be settled before converting.
    virtual ResultCode GetTargetPosition(uint32_t* raw) = 0;
    virtual ResultCode MoveTo(uint32_t raw) = 0;
    virtual ResultCode Home() = 0;
    virtual bool IsAtTarget() = 0;
    virtual bool IsAtCalSwitch() = 0;
    virtual bool IsAtLimit() = 0;
    virtual bool HasError() = 0;
    virtual bool GetStatusBit16() = 0;
    virtual ResultCode MoveAndSetCal(uint32_t raw) = 0;
    virtual ResultCode SetCalValue(uint32_t value) = 0;
    virtual ResultCode GetCalValue(uint32_t* value) = 0;
    virtual ResultCode ReadMotorStatus(bool wait) = 0;
    virtual ResultCode ApplySettings() = 0;
    virtual ResultCode RestoreDefaults() = 0;
    virtual ResultCode SetStepMode(int mode) = 0;
    virtual ResultCode SetSpeedProfiling(int on) = 0;
    virtual ResultCode SetBacklashCompensation(int on) = 0;
    virtual ResultCode GetBacklashCompensation(int* on) = 0;
    virtual ResultCode SetBacklashDirection(int direction) = 0;
    virtual ResultCode SetCalibrationEnabled(int on) = 0;
    virtual ResultCode SetMotorEnabled(int on) = 0;
    virtual ResultCode SetProfiledSpeed(int speed) = 0;
    virtual ResultCode GetProfiledSpeed(int* speed) = 0;
    virtual ResultCode SetUnprofiledSpeed(int speed) = 0;
    virtual ResultCode GetUnprofiledSpeed(int* speed) = 0;
    virtual ResultCode SetAcceleration(int acceleration) = 0;
    // The current is a non-const reference, so an implementation may change it. Pass a named
    // variable, not a literal, and take its value after the call as the one to show.
    virtual ResultCode SetRunningCurrent(float& current) = 0;
    virtual ResultCode GetRunningCurrent(float* current) = 0;
    virtual ResultCode SetIdleCurrent(float& current) = 0;
    virtual ResultCode GetIdleCurrent(float* current) = 0;
    virtual ResultCode SetCurrentOption(int option) = 0;
    virtual ResultCode GetCurrentOption(int* option) = 0;
    virtual ResultCode SetBacklashCount(uint32_t count) = 0;
    virtual ResultCode SetBacklashTimeout(uint32_t timeout) = 0;
    virtual ResultCode SetLimitCount(uint32_t count) = 0;
    virtual ResultCode GetLimitCount(uint32_t* count) = 0;
    // The Local getters return the value itself and have no ResultCode, so unlike the getters with
    // an output pointer they cannot report a failed read.
    virtual int GetStepModeLocal() = 0;
    virtual int GetSpeedProfilingLocal() = 0;
    virtual int GetBacklashDirectionLocal() = 0;
    virtual int GetAccelerationLocal() = 0;
    virtual uint32_t GetBacklashCountLocal() = 0;
    virtual uint32_t GetBacklashTimeoutLocal() = 0;
    virtual uint32_t GetStatusCode() = 0;
    virtual bool IsCalibrationEnabledNow() = 0;
    virtual bool IsMotorEnabledNow() = 0;
};

// A motor of the device families (settings answer 1 unless it is an
// electronics-unit stepper); null for null.
std::unique_ptr<ServiceMotor> WrapMotor(Motor* motor);

// The motor number 1..9 named in title ("Motor1".."Motor9", the first found
// in that order), or 0.
int MotorNumberFromTitle(const std::string& title);
std::string MotorMissingText(const std::string& title);
std::string MotorPasswordText(const std::string& title);

// Speed figure of spin position p (1..50) in step mode m (0..3):
// 100000 / (2^(3 - m) x (51 - p)), rounded or truncated.
int SpeedFigure(int position, int stepMode, bool round);

// A double, to compare directly with MotorPageState::position; the value is whole and fits
// uint32_t, so converting it loses nothing.
inline constexpr double kMaxMotorPosition = 120000.0;
// How long a motor may stay busy during a page command.
inline constexpr std::chrono::milliseconds kMotorIdleBound{120000};

inline constexpr char kMotorBusyText[] = "The electronics are busy performing another operation."; // 40004
inline constexpr char kMotorCommandText[] =
    "The electronics reported that there was a problem with a motor command."; // 40013
// "Set Calibration" with no number in its field: nothing is sent.
inline constexpr char kNoNewCalibrationText[] =
    "\"New calibration\" does not hold a number.\n\nType one there; nothing has been sent.";
inline constexpr char kCalibrationQuestion[] =
    "You are about to change the calibration value for this motor.\n\nAre you sure you wish to do "
    "this?\n"; // 40014
inline constexpr char kInvalidCalibrationQuestion[] =
    "You have requested a calibration operation which would result in an invalid calibration "
    "value.\n\nAre you sure you want to do this?\nAnswering \"Yes\" may cause the instrument to "
    "malfunction."; // 40018
// A function rather than a constant because the support address is only known at run time.
std::string FlashSaveErrorText(const std::string& supportAddress); // 40022
inline constexpr char kStepModeQuestion[] =
    "You are about to change the step-mode.\n\nThis will invalidate the Calibration Position.\n\nAre "
    "you sure you want to do this?"; // 40025
inline constexpr char kRestoreDefaultsQuestion[] =
    "This will restore the motor configuration to the factory defaults.\nThe configuration values "
    "previously stored in FLASH will be lost.\n\nAre you sure you want to do this?\n"; // 40026
inline constexpr char kZeroFailedText[] =
    "There was a problem sending the recalibrate-to-zero command to the electronics.\n";
inline constexpr char kResetMotorText[] =
    "This will reset the motor and perform a recalibrate-to-zero command.\n\nPress \"OK\" to "
    "continue.\n";
inline constexpr char kResetMotorFailedText[] =
    "Error!\n\nThe electronics reported a motor error.\n The motor failed to reset.\n";
inline constexpr char kMotorParameterText[] =
    "An error occurred when setting one of the motor parameters.\n";
inline constexpr char kFlashWaitText[] = "Please wait while the save-to-flash operation completes.\n";
inline constexpr char kMotorOfflineText[] = "Error! The motor is offline.  Please perform a system reset.";

// The initial values are placeholders for the time before the motor is read, not settings reported
// by a device.
struct MotorPageState {
    bool hasMotor = false;
    bool locked = true;
    bool advancedEnabled = false;
    bool positionEnabled = true; // Position, its slider and spin, "Move"
    bool moving = false;
    bool errorFlag = false;
    double position = 0.0;
    std::string targetText;
    std::string calibrationText;
    // Signed here but uint32_t at the device: -1 would convert to 4294967295, and device values
    // above 2147483647 do not fit.
    int calibrationValue = 0;
    int errorCount = 0;
    std::string motorEnabledText;
    std::string calEnabledText;
    std::string timeoutText;
    std::string errorText;
    std::string calLimitText;
    std::string upperLimitText;
    std::string targetReachedText;
    bool motorEnabledBox = false;
    bool calEnabledBox = false;
    float runningCurrent = 20.0f;
    float idleCurrent = 20.0f;
    int unprofiledSpeed = 1;
    int profiledSpeed = 1;
    // SpeedFigure cannot give 0 within its ranges, so 0 marks a figure not yet worked out. In step
    // mode 3, position 1 gives 100000 / (1 x 50) = 2000 and position 50 gives 100000; in mode 0,
    // position 1 gives 100000 / (8 x 50) = 250.
    int unprofiledFigure = 0;
    int profiledFigure = 0;
    int acceleration = 1;
    int pfd = 50;
    bool backlashEnabled = true;
    int backlashDirection = 1;
    int backlashCount = 0;
    int timeoutCount = 0;
    int limitCount = 0;
    int stepMode = 3;
    bool speedProfiling = false;
    int nudgeStep = 1;
};

class MotorPageModel : public DialogQelModel {
public:
    // The model takes ownership of motor, which may be null, but keeps only a reference to clock,
    // so the clock must outlive the model.
    MotorPageModel(std::string title, std::unique_ptr<ServiceMotor> motor, support::Clock& clock,
                   std::string supportAddress, PageHooks hooks = {});

    // Returns a copy. Read related fields from one copy, since two calls can fall on either side
    // of an edit.
    MotorPageState State() const { return m_state.Snapshot(); }
    // Tells only that a motor object is held, not that it initialised or is connected.
    bool HasMotor() const { return m_motor != nullptr; }
    // The hooks lie outside the guarded state and Edit uses them, so install them before commands
    // start running.
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    // The please-wait box of Reset to zero: true shows it, false ends it.
    void SetPleaseWait(std::function<void(bool)> pleaseWait) { m_pleaseWait = std::move(pleaseWait); }

    // The dialog's values as typed.
    void SetPosition(double position);
    // Kept as text so that an empty or non-numeric field can be told apart from a typed 0.
    void SetCalibrationText(const std::string& text);
    void SetCalibrationValue(int value);
    void SetNudgeStep(int step);

    void InitialiseDevices() override;
    void FullRefresh();
    void Move();
    void OnRefresh() override; // move tracking
    // The sign of delta gives the direction. Raw positions are unsigned, so 5 - 10 computed in
    // uint32_t would wrap to 4294967291.
    void Nudge(int delta);
    void ResetToZero();
    void SetCalibrationValueCommand();
    void SetCalibration();
    void ResetMotor();

    void SetLocked(bool locked);
    // False when the user declined and the combo goes back.
    bool SelectStepMode(int mode);
    // Position is the spin position 1..50, not a speed; at 51 the divisor in SpeedFigure would be
    // zero.
    void SetSpeed(bool profiled, int position);
    void SetCurrent(bool running, float value);
    void SetSpeedProfiling(bool on);
    void SetMotorEnabled(bool on);
    void SetCalibrationEnabled(bool on);
    void SetBacklashEnabled(bool on);
    void SetBacklashCount(int count);
    void SetBacklashDirection(int direction);
    void SetAcceleration(int selection);
    void SetPfd(int value);
    // Arrives as a double, but the state holds an int and the device takes a uint32_t, so a
    // fraction cannot survive.
    void SetTimeoutCount(double count);
    void SetLimitCount(int count);
    void SaveToFlash();
    void RestoreDefaults();

    void HeardPosition(uint32_t position);

private:
    // The call may run more than once, so it must be harmless to repeat, and whatever it captures
    // by reference must live until Retry returns.
    ResultCode Retry(std::chrono::milliseconds pause, const std::function<ResultCode()>& call);
    // Check the result: the wait is bounded, so it can end with the motor still busy. With a step
    // of 100 ms, kMotorIdleBound allows about 1200 polls.
    bool WaitIdle(std::chrono::milliseconds step);
    void Pause(std::chrono::milliseconds d);
    void Warn(const char* text);
    // The state is changed before the hook is raised, so a listener that calls State() sees the
    // new values. Put related fields in one fn: that gives one notification and no half-updated
    // copy between them.
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    std::unique_ptr<ServiceMotor> m_motor;
    support::Clock& m_clock;
    std::string m_address;
    PageHooks m_hooks;
    // Empty until SetPleaseWait is called; invoking an empty std::function throws
    // std::bad_function_call, so test it before use.
    std::function<void(bool)> m_pleaseWait;
    GuardedState<MotorPageState> m_state;
};

} // namespace service
