/*
 * Runs a service page for one motor: commands pass through the ServiceMotor interface to the
 * motor, and what it reports is copied back into the page state held in m_state. Without a motor,
 * commands return early and a refresh shows N/C. Blocking commands such as homing mark the page
 * busy, wait for the motor to go idle, then call FullRefresh and end the busy state. Move does not
 * wait: it joins the poll, and OnRefresh follows the motor until it is idle, then finishes the
 * move. SetLocked also uses the busy state, which stays on while the page is unlocked.
 */
#include "service/MotorPage.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "eu/EUMotor.h"
#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace std::chrono_literals;

namespace service {

namespace {

// A motor of the device families; the settings need an electronics-unit stepper.
class FamilyMotor : public ServiceMotor {
public:
    // The cast gives null for a motor that is not an EUMotorBase, and each settings call below
    // tests for that. Only a reference is kept, so the motor must outlive this wrapper.
    explicit FamilyMotor(Motor& motor) : m(motor), eu(dynamic_cast<EUMotorBase*>(&motor)) {}

    bool Initialise() override { return m.Initialise(); }
    bool IsConnected() override { return m.IsConnected(); }
    bool IsBusy() override { return m.IsBusy(); }
    ResultCode GetTargetPosition(uint32_t* raw) override { return m.GetTargetPosition(raw); }
    ResultCode MoveTo(uint32_t raw) override { return m.MoveTo(raw); }
    ResultCode Home() override { return m.Home(); }
    bool IsAtTarget() override { return m.IsAtTarget(); }
    bool IsAtCalSwitch() override { return m.IsAtCalSwitch(); }
    bool IsAtLimit() override { return m.IsAtLimit(); }
    bool HasError() override { return m.HasError(); }
    bool GetStatusBit16() override { return m.GetStatusBit16(); }
    ResultCode MoveAndSetCal(uint32_t raw) override { return m.MoveAndSetCal(raw); }
    ResultCode SetCalValue(uint32_t value) override { return m.SetCalValue(value); }
    ResultCode GetCalValue(uint32_t* value) override { return m.GetCalValue(value); }
    // Without eu, the settings calls that have a result code return 1 and leave any output
    // argument unwritten, so callers must test the result before using the value.
    ResultCode ReadMotorStatus(bool wait) override { return eu ? eu->ReadMotorStatus(wait) : 1; }
    ResultCode ApplySettings() override { return eu ? eu->ApplySettings() : 1; }
    ResultCode RestoreDefaults() override { return eu ? eu->RestoreDefaults() : 1; }
    ResultCode SetStepMode(int mode) override { return eu ? eu->SetStepMode(mode) : 1; }
    ResultCode SetSpeedProfiling(int on) override { return eu ? eu->SetSpeedProfiling(on) : 1; }
    ResultCode SetBacklashCompensation(int on) override {
        return eu ? eu->SetBacklashCompensation(on) : 1;
    }
    ResultCode GetBacklashCompensation(int* on) override {
        return eu ? eu->GetBacklashCompensation(on) : 1;
    }
    ResultCode SetBacklashDirection(int direction) override {
        return eu ? eu->SetBacklashDirection(direction) : 1;
    }
    ResultCode SetCalibrationEnabled(int on) override { return eu ? eu->SetCalibrationEnabled(on) : 1; }
    ResultCode SetMotorEnabled(int on) override { return eu ? eu->SetMotorEnabled(on) : 1; }
    ResultCode SetProfiledSpeed(int speed) override { return eu ? eu->SetProfiledSpeed(speed) : 1; }
    ResultCode GetProfiledSpeed(int* speed) override { return eu ? eu->GetProfiledSpeed(speed) : 1; }
    ResultCode SetUnprofiledSpeed(int speed) override { return eu ? eu->SetUnprofiledSpeed(speed) : 1; }
    ResultCode GetUnprofiledSpeed(int* speed) override {
        return eu ? eu->GetUnprofiledSpeed(speed) : 1;
    }
    ResultCode SetAcceleration(int acceleration) override {
        return eu ? eu->SetAcceleration(acceleration) : 1;
    }
    ResultCode SetRunningCurrent(float& current) override {
        return eu ? eu->SetRunningCurrent(current) : 1;
    }
    ResultCode GetRunningCurrent(float* current) override {
        return eu ? eu->GetRunningCurrent(current) : 1;
    }
    ResultCode SetIdleCurrent(float& current) override { return eu ? eu->SetIdleCurrent(current) : 1; }
    ResultCode GetIdleCurrent(float* current) override { return eu ? eu->GetIdleCurrent(current) : 1; }
    ResultCode SetCurrentOption(int option) override { return eu ? eu->SetCurrentOption(option) : 1; }
    ResultCode GetCurrentOption(int* option) override { return eu ? eu->GetCurrentOption(option) : 1; }
    ResultCode SetBacklashCount(uint32_t count) override { return eu ? eu->SetBacklashCount(count) : 1; }
    ResultCode SetBacklashTimeout(uint32_t timeout) override {
        return eu ? eu->SetBacklashTimeout(timeout) : 1;
    }
    ResultCode SetLimitCount(uint32_t count) override { return eu ? eu->SetLimitCount(count) : 1; }
    ResultCode GetLimitCount(uint32_t* count) override { return eu ? eu->GetLimitCount(count) : 1; }
    // These getters have no result code to fail with, so without eu they return a fixed value the
    // page can show: step mode 3, direction 1, acceleration 1, and 0 or false for the others.
    int GetStepModeLocal() override { return eu ? eu->GetStepModeLocal() : 3; }
    int GetSpeedProfilingLocal() override { return eu ? eu->GetSpeedProfilingLocal() : 0; }
    int GetBacklashDirectionLocal() override { return eu ? eu->GetBacklashDirectionLocal() : 1; }
    int GetAccelerationLocal() override { return eu ? eu->GetAccelerationLocal() : 1; }
    uint32_t GetBacklashCountLocal() override { return eu ? eu->GetBacklashCountLocal() : 0; }
    uint32_t GetBacklashTimeoutLocal() override { return eu ? eu->GetBacklashTimeoutLocal() : 0; }
    uint32_t GetStatusCode() override { return eu ? eu->GetStatusCode() : 0; }
    bool IsCalibrationEnabledNow() override { return eu && eu->IsCalibrationEnabledNow(); }
    bool IsMotorEnabledNow() override { return eu && eu->IsMotorEnabledNow(); }

private:
    Motor& m;
    EUMotorBase* eu;
};

const char* YesNo(bool on) {
    return on ? "Yes" : "No";
}

} // namespace

// A null motor gives a null wrapper, which is what the page's methods test before they touch the
// device. The caller keeps ownership of the motor.
std::unique_ptr<ServiceMotor> WrapMotor(Motor* motor) {
    if (!motor)
        return nullptr;
    return std::make_unique<FamilyMotor>(*motor);
}

// Searches the title for Motor1 up to Motor9 anywhere in the text and returns the first number
// that matches, so the lowest wins if several occur. A title with none of them gives 0.
int MotorNumberFromTitle(const std::string& title) {
    for (int n = 1; n <= 9; ++n)
        if (title.find("Motor" + std::to_string(n)) != std::string::npos)
            return n;
    return 0;
}

std::string MotorMissingText(const std::string& title) {
    return support::Format("Motor \"%s\" is not installed or is inoperable.\n", title.c_str());
}

std::string MotorPasswordText(const std::string& title) {
    return support::Format("Sorry, Can't open motor control dialog %s.\n\nService password required.\n",
                           title.c_str());
}

std::string FlashSaveErrorText(const std::string& supportAddress) {
    return "There was an error saving the current motor configuration to FLASH.\n\nContact "
           "technical support <" +
           supportAddress + ">.\n";
}

// The figure is 100000 / (2^(3 - stepMode) * (51 - position)). Position 1 in step mode 0 gives
// 100000 / (8 * 50) = 250, and position 50 in step mode 3 gives 100000 / (1 * 1) = 100000. Each
// step mode up doubles the figure.
int SpeedFigure(int position, int stepMode, bool round) {
    // The clamps keep 51 - position between 1 and 50, so the division can't be by zero, and keep
    // the shift count between 0 and 3.
    position = std::clamp(position, 1, 50);
    stepMode = std::clamp(stepMode, 0, 3);
    const double figure = 100000.0 / (double(1 << (3 - stepMode)) * (51 - position));
    // Adding a half before the cast rounds to nearest; without it the fraction is cut off.
    // Position 45 in step mode 3 is 16666.67, which gives 16667 rounded and 16666 cut.
    return static_cast<int>(round ? figure + 0.5 : figure);
}

MotorPageModel::MotorPageModel(std::string title, std::unique_ptr<ServiceMotor> motor,
                               support::Clock& clock, std::string supportAddress, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_motor(std::move(motor)), m_clock(clock),
      m_address(std::move(supportAddress)), m_hooks(std::move(hooks)) {
    // No motor call is made here. The figures are worked out from the default speeds and step
    // mode, so they agree with those until the first refresh.
    m_state.Edit([&](MotorPageState& s) {
        s.hasMotor = m_motor != nullptr;
        s.unprofiledFigure = SpeedFigure(s.unprofiledSpeed, s.stepMode, true);
        s.profiledFigure = SpeedFigure(s.profiledSpeed, s.stepMode, true);
    });
}

// Only a busy result earns a second try, after the pause. Any other result goes back at once, and
// the second result is returned whatever it is, so callers can still get kEUBusy. The call may run
// twice and must allow for that.
ResultCode MotorPageModel::Retry(std::chrono::milliseconds pause,
                                 const std::function<ResultCode()>& call) {
    ResultCode rc = call();
    if (rc == rc::kEUBusy) {
        m_clock.Sleep(pause);
        rc = call();
    }
    return rc;
}

// Unlike the sleep in Retry, this wait is given the page's stop token.
void MotorPageModel::Pause(std::chrono::milliseconds d) {
    StopWait(m_clock, d, StopToken());
}

// Polls the motor at the given step for at most kMotorIdleBound. True means it went idle; false
// means the bound ran out or the page was told to stop, and callers should then not start another
// motion.
bool MotorPageModel::WaitIdle(std::chrono::milliseconds step) {
    if (WaitWhileBusy(m_clock, StopToken(), [this] { return m_motor->IsBusy(); }, step,
                      kMotorIdleBound))
        return true;
    // Only a motor that stayed busy too long is worth a warning. A page that is being stopped gets
    // no box.
    if (!StopToken().stop_requested())
        Warn(kMotorCommandText);
    return false;
}

void MotorPageModel::Warn(const char* text) {
    CommandBox(MB_OK | MB_ICONWARNING, "%s", text);
}

void MotorPageModel::SetPosition(double position) {
    m_state.Edit([&](MotorPageState& s) { s.position = position; });
}
void MotorPageModel::SetCalibrationText(const std::string& text) {
    // Digits only, six at most.
    std::string digits;
    // Other characters are skipped rather than ending the text: "12a3-4567" becomes "123456".
    // SetCalibration relies on this, since six digits can be neither negative nor too large for
    // its number.
    for (char c : text)
        if (c >= '0' && c <= '9' && digits.size() < 6)
            digits += c;
    m_state.Edit([&](MotorPageState& s) { s.calibrationText = digits; });
}
// FullRefresh applies the same upper bound of 16000 to the value read from the motor.
void MotorPageModel::SetCalibrationValue(int value) {
    m_state.Edit([&](MotorPageState& s) { s.calibrationValue = std::clamp(value, 0, 16000); });
}
void MotorPageModel::SetNudgeStep(int step) {
    m_state.Edit([&](MotorPageState& s) { s.nudgeStep = step; });
}

void MotorPageModel::InitialiseDevices() {
    // Going through SetLocked again turns the advanced controls off and ends the busy state, so a
    // locked page starts out consistent.
    if (m_state.Read([](const MotorPageState& s) { return s.locked; }))
        SetLocked(true);
    if (!m_motor) {
        Edit([](MotorPageState& s) {
            s.advancedEnabled = false;
            s.errorText = "N/C";
            s.errorFlag = true;
        });
        return;
    }
    m_motor->Initialise();
    // The motor may already be running when the page opens, so the moving flag is taken from it.
    // FullRefresh clears the flag again if the motor is at its target.
    const bool busy = m_motor->IsBusy();
    Edit([&](MotorPageState& s) { s.moving = busy; });
    FullRefresh();
}

// Reads the motor into a copy of the state and merges that copy back in one edit at the end. A
// value whose read fails keeps what the page showed before.
void MotorPageModel::FullRefresh() {
    if (!m_motor) {
        Edit([](MotorPageState& s) {
            s.motorEnabledText = "No";
            s.errorText = "N/C";
            s.errorFlag = true;
            s.advancedEnabled = false;
        });
        return;
    }
    // Working on a snapshot keeps the many motor calls outside the state edit, at the price that
    // the state may change meanwhile. The merge at the end deals with that.
    MotorPageState s = m_state.Snapshot();
    // An offline motor does not end the refresh: the reads below still run, and the later tests of
    // connected keep these texts from being overwritten.
    if (!m_motor->IsConnected()) {
        s.motorEnabledText = "No";
        s.errorText = "Offline";
        s.errorFlag = true;
        s.advancedEnabled = false;
    }
    uint32_t target = 0;
    if (m_motor->GetTargetPosition(&target) == rc::kOk) {
        s.position = target;
        s.targetText = std::to_string(target);
    }
    uint32_t cal = 0;
    if (m_motor->GetCalValue(&cal) != rc::kOk)
        Warn(kMotorCommandText);
    else
        s.calibrationValue = static_cast<int>(std::min<uint32_t>(cal, 16000));
    if (m_motor->ReadMotorStatus(false) != rc::kOk)
        Warn(kMotorCommandText);
    // Asked again after the status read, because the enabled and error texts should only come from
    // the motor if it is connected at this point.
    const bool connected = m_motor->IsConnected();
    s.motorEnabledBox = m_motor->IsMotorEnabledNow();
    s.calEnabledBox = m_motor->IsCalibrationEnabledNow();
    if (connected)
        s.motorEnabledText = YesNo(s.motorEnabledBox);
    s.calEnabledText = YesNo(s.calEnabledBox);
    s.timeoutText = YesNo(m_motor->GetStatusBit16());
    if (connected)
        s.errorText = YesNo(m_motor->HasError());
    s.calLimitText = YesNo(m_motor->IsAtCalSwitch());
    s.upperLimitText = YesNo(m_motor->IsAtLimit());
    const bool atTarget = m_motor->IsAtTarget();
    s.targetReachedText = YesNo(atTarget);
    s.errorCount = static_cast<int>(m_motor->GetStatusCode());
    float current = 0.0f;
    if (m_motor->GetRunningCurrent(&current) == rc::kOk)
        s.runningCurrent = current;
    if (m_motor->GetIdleCurrent(&current) == rc::kOk)
        s.idleCurrent = current;
    s.timeoutCount = static_cast<int>(m_motor->GetBacklashTimeoutLocal());
    s.backlashCount = static_cast<int>(m_motor->GetBacklashCountLocal());
    s.backlashDirection = m_motor->GetBacklashDirectionLocal() != 0 ? 1 : 0;
    const int mode = m_motor->GetStepModeLocal();
    // Modes 1 to 3 are kept and anything else is shown as 0, so the value fits the range
    // SpeedFigure takes.
    s.stepMode = mode >= 1 && mode <= 3 ? mode : 0;
    int speed = 0;
    if (m_motor->GetUnprofiledSpeed(&speed) == rc::kOk)
        s.unprofiledSpeed = std::clamp(speed, 1, 50);
    if (m_motor->GetProfiledSpeed(&speed) == rc::kOk)
        s.profiledSpeed = std::clamp(speed, 1, 50);
    // These figures are cut off, while those set after an edit on the page are rounded, so the
    // same speed can show a difference of one after a refresh.
    s.unprofiledFigure = SpeedFigure(s.unprofiledSpeed, s.stepMode, false);
    s.profiledFigure = SpeedFigure(s.profiledSpeed, s.stepMode, false);
    s.acceleration = std::clamp(m_motor->GetAccelerationLocal(), 1, 8);
    s.speedProfiling = m_motor->GetSpeedProfilingLocal() != 0;
    int on = 0;
    if (m_motor->GetBacklashCompensation(&on) == rc::kOk)
        s.backlashEnabled = on != 0;
    int option = 0;
    if (m_motor->GetCurrentOption(&option) == rc::kOk)
        s.pfd = option;
    uint32_t limit = 0;
    if (m_motor->GetLimitCount(&limit) == rc::kOk)
        s.limitCount = static_cast<int>(limit);
    // Reaching the target frees the position field and ends the moving state. Otherwise both stay
    // as they were in the snapshot, and OnRefresh settles them.
    if (atTarget) {
        s.positionEnabled = true;
        s.moving = false;
    }
    // Only what the motor reported changes: values typed since are kept.
    Edit([&](MotorPageState& t) {
        const bool locked = t.locked;
        // A refresh can take the advanced controls away, as it does when the motor is offline, but
        // can't grant them. Only unlocking through SetLocked turns them on.
        const bool advanced = t.advancedEnabled && s.advancedEnabled;
        const int nudge = t.nudgeStep;
        const std::string calText = t.calibrationText;
        // This replaces the whole state, so whatever must survive a change made during the reads
        // has to be saved above and put back below. A new field that the user types into needs the
        // same treatment.
        t = s;
        t.locked = locked;
        t.advancedEnabled = advanced;
        t.nudgeStep = nudge;
        t.calibrationText = calText;
    });
}

// Starts a move to the position in the state and returns without waiting. After an accepted move
// the page stays busy, and OnRefresh is what ends that.
void MotorPageModel::Move() {
    if (!m_motor)
        return;
    // The field's range: a nudge below zero must not wrap to a huge target.
    double position = 0.0;
    Edit([&](MotorPageState& s) {
        // The finite test comes first because clamp passes a NaN through unchanged, and it could
        // not then be converted to a raw position.
        s.position = std::clamp(std::isfinite(s.position) ? s.position : 0.0, 0.0, kMaxMotorPosition);
        position = s.position;
        s.moving = true;
    });
    BeginBusy();
    const uint32_t raw = static_cast<uint32_t>(std::lround(position));
    // A motor still busy after both tries gets its own text, apart from other failures. Either way
    // the busy state ends here, as no poll has been joined to end it.
    const ResultCode rc = Retry(50ms, [&] { return m_motor->MoveTo(raw); });
    if (rc != rc::kOk) {
        if (rc == rc::kEUBusy)
            CommandBox(MB_OK, "%s", kMotorBusyText);
        else
            Warn(kMotorCommandText);
        EndBusy();
        return;
    }
    Edit([](MotorPageState& s) {
        s.positionEnabled = false;
        s.targetReachedText = "No";
    });
    // The poll is joined only once the motor has accepted the move, and from then on OnRefresh
    // reports progress.
    m_hooks.JoinPoll(2);
    // The motor is leaving its old place, so the main window is told that the wavelength is no
    // longer known.
    m_hooks.PostMain(kMainMonoWavelength, kWavelengthNotKnown);
}

// Handles one tick of the poll. While the motor runs, a tick only updates the target. The first
// idle tick does a full refresh and clears moving; the tick after that sees moving cleared, leaves
// the poll and ends the busy state.
void MotorPageModel::OnRefresh() {
    if (!m_motor)
        return;
    if (!m_state.Read([](const MotorPageState& s) { return s.moving; })) {
        m_hooks.LeavePoll();
        EndBusy();
    }
    uint32_t target = 0;
    if (m_motor->GetTargetPosition(&target) == rc::kOk)
        Edit([&](MotorPageState& s) {
            s.position = target;
            s.targetText = std::to_string(target);
        });
    else
        Warn(kMotorCommandText);
    if (m_motor->IsBusy())
        return;
    Edit([](MotorPageState& s) { s.positionEnabled = true; });
    FullRefresh();
    // This has to follow FullRefresh, which writes back the whole state, including the moving flag
    // from its own snapshot.
    Edit([](MotorPageState& s) { s.moving = false; });
}

void MotorPageModel::Nudge(int delta) {
    if (!m_motor)
        return;
    Edit([&](MotorPageState& s) {
        // The delta is subtracted, so a positive one lowers the position. From 20 with a step of
        // 50 and a delta of 1 the result would be -30, which is held at 0.
        s.position = std::clamp(s.position - double(s.nudgeStep) * delta, 0.0, kMaxMotorPosition);
    });
    Move();
}

// Homes the motor with the please-wait notice up and returns when it is idle, or when the wait
// gives up. The notice, the refresh and the busy state are settled on the failure path too.
void MotorPageModel::ResetToZero() {
    if (!m_motor)
        return;
    BeginBusy();
    if (m_pleaseWait)
        m_pleaseWait(true);
    const ResultCode rc = Retry(100ms, [&] { return m_motor->Home(); });
    if (rc != rc::kOk) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kZeroFailedText);
    } else {
        // The pauses come before the first busy check: polled at once, a motor that has not yet
        // reported itself busy would pass for finished.
        Pause(500ms);
        Pause(100ms);
        WaitIdle(250ms);
    }
    if (m_pleaseWait)
        m_pleaseWait(false);
    FullRefresh();
    EndBusy();
}

void MotorPageModel::SetCalibrationValueCommand() {
    if (!m_motor)
        return;
    // Read once before the motor is called, so a retry sends the same value even if the field is
    // edited in between.
    const int value = m_state.Read([](const MotorPageState& s) { return s.calibrationValue; });
    BeginBusy();
    const ResultCode rc =
        Retry(100ms, [&] { return m_motor->SetCalValue(static_cast<uint32_t>(value)); });
    if (rc == rc::kOk) {
        ResetToZero();
        // ResetToZero ends the busy state on its way out, so it has to be entered again for the
        // wait and refresh below.
        BeginBusy();
    }
    WaitIdle(100ms);
    FullRefresh();
    EndBusy();
}

// Makes the typed number the motor's position by way of MoveAndSetCal, after the user agrees. Any
// answer but Yes leaves the motor alone.
void MotorPageModel::SetCalibration() {
    if (!m_motor)
        return;
    if (m_state.Read([](const MotorPageState& s) { return s.calibrationText.empty(); })) {
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kNoNewCalibrationText);
        return;
    }
    BeginBusy();
    uint32_t k = 0;
    m_motor->GetCalValue(&k);
    uint32_t p = 0;
    m_motor->GetTargetPosition(&p);
    const std::string text = m_state.Read([](const MotorPageState& s) { return s.calibrationText; });
    long long n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    // Signed 64-bit arithmetic lets the result go below zero instead of wrapping. With p = 500 and
    // k = 100, n = 300 gives 300 - 500 + 100 = -100 and is invalid, while n = 450 gives 50 and
    // passes. An invalid number only changes the question: Yes still goes on.
    const bool invalid = n - static_cast<long long>(p) + static_cast<long long>(k) < 0 ||
                         n > static_cast<long long>(Motor::kMaxRawPosition);
    const int answer = CommandBox(MB_YESNOCANCEL | MB_ICONQUESTION, "%s",
                                     invalid ? kInvalidCalibrationQuestion : kCalibrationQuestion);
    if (answer != IDYES) {
        EndBusy();
        return;
    }
    // The user may have accepted a number above the raw range, so it is brought back to the
    // maximum here.
    const uint32_t raw = static_cast<uint32_t>(std::clamp<long long>(n, 0, Motor::kMaxRawPosition));
    m_motor->MoveAndSetCal(raw);
    Pause(500ms);
    // The second move to the same position is sent only if the motor went idle. It is followed by
    // the poll rather than waited for, hence the moving flag and JoinPoll.
    if (WaitIdle(100ms)) {
        Pause(100ms);
        if (m_motor->MoveTo(raw) == rc::kOk) {
            Edit([](MotorPageState& s) { s.moving = true; });
            m_hooks.JoinPoll(2);
        }
    }
    FullRefresh();
    EndBusy();
}

// Homes the motor as ResetToZero does, but announces it first, shows no please-wait notice and
// uses its own failure text.
void MotorPageModel::ResetMotor() {
    if (!m_motor)
        return;
    CommandBox(MB_OK | MB_ICONINFORMATION, "%s", kResetMotorText);
    BeginBusy();
    const ResultCode rc = Retry(100ms, [&] { return m_motor->Home(); });
    if (rc != rc::kOk) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kResetMotorFailedText);
    } else {
        Pause(100ms);
        WaitIdle(100ms);
    }
    FullRefresh();
    EndBusy();
}

// Locking ends the busy state and unlocking enters it, so an unlocked page counts as busy until it
// is locked again. Code that ends the busy state has to keep this in mind.
void MotorPageModel::SetLocked(bool locked) {
    if (locked) {
        Edit([](MotorPageState& s) {
            s.locked = true;
            s.advancedEnabled = false;
        });
        EndBusy();
        return;
    }
    BeginBusy();
    Edit([](MotorPageState& s) {
        s.locked = false;
        s.advancedEnabled = true;
    });
}

// Returns false when there is no motor or the user does not answer Yes, and the step mode is then
// unchanged. Choosing the current mode asks nothing but still sends it to the motor.
bool MotorPageModel::SelectStepMode(int mode) {
    if (!m_motor)
        return false;
    const int current = m_state.Read([](const MotorPageState& s) { return s.stepMode; });
    if (mode != current &&
        CommandBox(MB_YESNOCANCEL | MB_ICONQUESTION, "%s", kStepModeQuestion) != IDYES)
        return false;
    m_motor->SetStepMode(mode >= 0 && mode <= 2 ? mode : 3);
    // The step mode enters both figures, so both are worked out again: position 41 goes from
    // 100000 / (8 * 10) = 1250 in mode 0 to 2500 in mode 1.
    Edit([&](MotorPageState& s) {
        s.stepMode = std::clamp(mode, 0, 3);
        s.unprofiledFigure = SpeedFigure(s.unprofiledSpeed, s.stepMode, true);
        s.profiledFigure = SpeedFigure(s.profiledSpeed, s.stepMode, true);
    });
    return true;
}

// The clamped position goes into the state and to the motor alike, and the figure is refreshed in
// the same edit so that the two never show apart.
void MotorPageModel::SetSpeed(bool profiled, int position) {
    if (!m_motor)
        return;
    position = std::clamp(position, 1, 50);
    Edit([&](MotorPageState& s) {
        (profiled ? s.profiledSpeed : s.unprofiledSpeed) = position;
        (profiled ? s.profiledFigure : s.unprofiledFigure) = SpeedFigure(position, s.stepMode, true);
    });
    if (profiled)
        m_motor->SetProfiledSpeed(position);
    else
        m_motor->SetUnprofiledSpeed(position);
}

void MotorPageModel::SetCurrent(bool running, float value) {
    if (!m_motor)
        return;
    // The motor takes the value by reference and may change it, so the state is set afterwards,
    // from the value as it then stands, and only if the call succeeded.
    const ResultCode rc = running ? m_motor->SetRunningCurrent(value) : m_motor->SetIdleCurrent(value);
    if (rc == rc::kOk)
        Edit([&](MotorPageState& s) { (running ? s.runningCurrent : s.idleCurrent) = value; });
}

void MotorPageModel::SetSpeedProfiling(bool on) {
    if (!m_motor)
        return;
    Edit([&](MotorPageState& s) { s.speedProfiling = on; });
    m_motor->SetSpeedProfiling(on ? 1 : 0);
}

void MotorPageModel::SetMotorEnabled(bool on) {
    if (!m_motor)
        return;
    // The box shows the request at once. The next FullRefresh replaces it with what the motor
    // reports.
    Edit([&](MotorPageState& s) { s.motorEnabledBox = on; });
    m_motor->SetMotorEnabled(on ? 1 : 0);
}

void MotorPageModel::SetCalibrationEnabled(bool on) {
    if (!m_motor)
        return;
    Edit([&](MotorPageState& s) { s.calEnabledBox = on; });
    m_motor->SetCalibrationEnabled(on ? 1 : 0);
}

void MotorPageModel::SetBacklashEnabled(bool on) {
    if (!m_motor)
        return;
    // The flag follows only an accepted command, because SetBacklashCount uses it to decide
    // whether to send the count.
    if (m_motor->SetBacklashCompensation(on ? 1 : 0) == rc::kOk)
        Edit([&](MotorPageState& s) { s.backlashEnabled = on; });
}

void MotorPageModel::SetBacklashCount(int count) {
    if (!m_motor)
        return;
    count = std::clamp(count, 0, 1000);
    Edit([&](MotorPageState& s) { s.backlashCount = count; });
    // With compensation off, the count is kept on the page but not sent to the motor.
    if (m_state.Read([](const MotorPageState& s) { return s.backlashEnabled; }))
        m_motor->SetBacklashCount(static_cast<uint32_t>(count));
}

void MotorPageModel::SetBacklashDirection(int direction) {
    if (!m_motor)
        return;
    Edit([&](MotorPageState& s) { s.backlashDirection = direction != 0 ? 1 : 0; });
    if (m_motor->SetBacklashDirection(direction != 0 ? 1 : 0) != rc::kOk)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kMotorParameterText);
}

void MotorPageModel::SetAcceleration(int selection) {
    if (!m_motor)
        return;
    // The selection counts from 0 and the motor's acceleration from 1: selection 0 gives 1, 7
    // gives 8, and anything higher is held at 8.
    const int acceleration = std::clamp(selection + 1, 1, 8);
    Edit([&](MotorPageState& s) { s.acceleration = acceleration; });
    m_motor->SetAcceleration(acceleration);
}

void MotorPageModel::SetPfd(int value) {
    if (!m_motor)
        return;
    value = std::clamp(value, 0, 255);
    // A refused value leaves the old one on the page.
    if (m_motor->SetCurrentOption(value) == rc::kOk)
        Edit([&](MotorPageState& s) { s.pfd = value; });
}

void MotorPageModel::SetTimeoutCount(double count) {
    if (!m_motor)
        return;
    // Clamped before rounding, so the result fits an int and can't be negative when it is cast to
    // unsigned: 99.5 becomes 100 and -3 becomes 0.
    const int rounded = static_cast<int>(std::lround(std::clamp(count, 0.0, 140000.0)));
    Edit([&](MotorPageState& s) { s.timeoutCount = rounded; });
    if (m_motor->SetBacklashTimeout(static_cast<uint32_t>(rounded)) != rc::kOk)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kMotorParameterText);
}

void MotorPageModel::SetLimitCount(int count) {
    if (!m_motor)
        return;
    count = std::clamp(count, 0, 10000);
    Edit([&](MotorPageState& s) { s.limitCount = count; });
    m_motor->SetLimitCount(static_cast<uint32_t>(count));
}

// Writes the settings only once the motor is idle; if the wait fails, nothing is saved.
void MotorPageModel::SaveToFlash() {
    if (!m_motor)
        return;
    BeginBusy();
    if (WaitIdle(10ms)) {
        if (m_motor->ApplySettings() != rc::kOk)
            CommandBox(MB_OK, "%s", FlashSaveErrorText(m_address).c_str());
        else
            CommandBox(MB_OK | MB_ICONINFORMATION, "%s", kFlashWaitText);
        Pause(1000ms);
        // Called directly rather than through WaitIdle, so the bound is five seconds and running
        // out of time brings no warning.
        WaitWhileBusy(m_clock, StopToken(), [this] { return m_motor->IsBusy(); }, 50ms, 5000ms);
    }
    // An unlocked page is meant to stay busy, as SetLocked left it, so only a locked one is
    // released here.
    if (m_state.Read([](const MotorPageState& s) { return s.locked; }))
        EndBusy();
}

void MotorPageModel::RestoreDefaults() {
    if (!m_motor) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kMotorOfflineText);
        return;
    }
    if (CommandBox(MB_YESNOCANCEL | MB_ICONQUESTION, "%s", kRestoreDefaultsQuestion) != IDYES)
        return;
    if (m_motor->RestoreDefaults() == rc::kOk) {
        // The motor is given ten seconds before it is first polled. The refresh below then shows
        // the restored settings, and it runs after a failure as well.
        Pause(10000ms);
        WaitIdle(100ms);
        Pause(100ms);
    }
    FullRefresh();
}

// Takes over a position reported from elsewhere. Nothing is sent to the motor, and the next
// successful target read replaces it.
void MotorPageModel::HeardPosition(uint32_t position) {
    Edit([&](MotorPageState& s) { s.position = position; });
}

} // namespace service
