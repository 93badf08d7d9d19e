/*
 * Controls one motor: reads its status, moves it and changes its settings. EUMotorBase holds the
 * common logic and one cached status, m_status, which ReadMotorStatus refreshes through
 * RefreshMotorBlock and MotorWords; EUMotor and USBMotor supply these for their own block layouts.
 * The mode, speed, current and backlash setters change the cache and send a whole command group
 * from it, so the unit must have been read first, which Initialise ensures. The Local accessors
 * touch the cache alone, and ApplySettings sends it. Busy and error marks are carried from one
 * call to the next.
 */
#include "eu/EUMotor.h"

#include "eu/EUProtocol.h"

#include "devices/Config.h"
#include "support/Clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// A status read that waits out a busy unit asks at most this often.
constexpr int kMaxStatusAttempts = 100;

// The low half comes first: 0x5678 followed by 0x1234 gives 0x12345678. Low and High split values
// for the commands in the same order.
uint32_t Word32(const uint16_t* block, int word) {
    return static_cast<uint32_t>(block[word]) | static_cast<uint32_t>(block[word + 1]) << 16;
}

// With High, splits a 32-bit value into two command parameters: 70000 becomes 4464 and 1.
int32_t Low(uint32_t value) {
    return static_cast<int32_t>(value & 0xFFFFu);
}
int32_t High(uint32_t value) {
    return static_cast<int32_t>(value >> 16);
}

// A current as its code of 4.88, 0..255 (NaN gives 0).
uint32_t CurrentCode(float current) {
    // Rounds to the nearest step: 10.0 / 4.88 is about 2.05, which gives code 2, and CurrentOf
    // turns that into 9.76. The upper limit is applied before the cast to an integer.
    const double code = std::trunc(static_cast<double>(current) / EUMotorCurrentStep + 0.5);
    if (!(code > 0.0))
        return 0;
    return static_cast<uint32_t>(std::min(code, static_cast<double>(EUMotorMaxCurrentCode)));
}

float CurrentOf(uint32_t code) {
    return static_cast<float>(code * EUMotorCurrentStep);
}

void SetBit(uint32_t& word, uint32_t bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
}

} // namespace

EUMotorBase::EUMotorBase(int motorNumber, int slot) : EUModule(slot), m_motorNumber(motorNumber) {
    try {
        // SaveConfig builds its file path from this name, so changing the name also changes where
        // the settings are stored.
        m_name = "EUMotorBase" + std::to_string(motorNumber);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Memory allocation failure in EUMotorBase.\n");
    }
}

EUMotorBase::~EUMotorBase() = default;

// ---------------------------------------------------------------------------
// Device and link views

bool EUMotorBase::Initialise() {
    if (m_initialised)
        return true;
    // A failed read leaves m_initialised false, so the next call tries again. A rise of the error
    // count fails this read too, but the count is then known and a repeat can succeed.
    if (ReadMotorStatus(false) != rc::kOk)
        return false;
    // Taken once, at the first good read. ReadInMode and StepsFromMode scale against this mode,
    // even after SetStepMode has chosen another.
    m_initialStepMode = static_cast<int>(m_status.mode & EUMotorModeStepMask);
    m_initialised = true;
    return true;
}

// A motor that answers but is disabled, or has its error flag set, counts as not connected.
bool EUMotorBase::IsConnected() {
    if (!Initialise())
        return false;
    return ReadMotorStatus(false) == rc::kOk && !(m_status.flags & EUMotorFlagError) &&
           (m_status.mode & EUMotorModeEnabled);
}

const char* EUMotorBase::GetName() {
    return m_name.c_str();
}

bool EUMotorBase::IsPresent() {
    return IsConnected();
}

// A reset moves the motor, and on success takes more than two seconds because of the pauses in
// MoveToCalSwitch.
ResultCode EUMotorBase::Reset() {
    return MoveToCalSwitch();
}

ResultCode EUMotorBase::SendCommand(int32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                                    int32_t p5, int32_t p6) {
    // Set before sending, so that IsBusy asks the unit next time even if the send fails.
    m_busyPending = true;
    ResultCode result = EUModule::SendCommand(code, p1, p2, p3, p4, p5, p6);
    // A busy answer is retried once after a millisecond; a second one goes back to the caller.
    if (result == rc::kEUBusy) {
        SleepMs(1);
        result = EUModule::SendCommand(code, p1, p2, p3, p4, p5, p6);
    }
    return result;
}

// Goes through this class's SendCommand, so the key gets the same busy mark and single retry as
// other commands.
ResultCode EUMotorBase::SendFlashKey() {
    return SendCommand(EUCmdMotorFlashKey, m_motorNumber, EUFlashKey);
}

// ---------------------------------------------------------------------------
// Status

ResultCode EUMotorBase::ReadMotorStatus(bool wait) {
    ResultCode result = RefreshMotorBlock(wait);
    // m_status keeps its earlier values here, and the mark makes the next IsBusy ask the unit.
    if (result == rc::kEUBusy) {
        m_busyPending = true;
        return result;
    }
    if (result != rc::kOk)
        return result;
    uint32_t statusCode = 0;
    {
        // block points at status words that are not copied until Unpack, so the lock spans both
        // finding them and copying them.
        Hold hold(LinkLock());
        const uint16_t* block = nullptr;
        int base = 0;
        result = MotorWords(&block, &base, &statusCode);
        if (result != rc::kOk)
            return result;
        Unpack(block, base, statusCode);
    }
    // Only a rise is reported, and only once: with 2 errors seen, a read of 3 returns kMotorError,
    // and the next read of 3 returns kOk. m_status already holds the new values when the error is
    // returned. m_errorPending outlives this report and makes the next MoveTo refuse.
    if (statusCode > m_errorsSeen) {
        m_errorsSeen = statusCode;
        m_errorPending = true;
        return rc::kMotorError;
    }
    // Once the unit reports ready, IsBusy can answer without another exchange until a command sets
    // the mark again.
    m_busyPending = !(m_status.flags & EUMotorFlagReady);
    return rc::kOk;
}

// Replaces the whole cached status, including Local changes that have not been sent yet. The word
// offsets count from base, the start of this motor's own words; statusCode is passed separately
// because it may lie outside them.
void EUMotorBase::Unpack(const uint16_t* block, int base, uint32_t statusCode) {
    const uint16_t* w = block + base;
    m_status.limitCount = w[EUMotorWordLimitCount];
    m_status.flags = w[EUMotorWordFlags];
    m_status.calValue = Word32(w, EUMotorWordCalValue);
    m_status.moveWord = Word32(w, EUMotorWordMove);
    m_status.target = Word32(w, EUMotorWordTarget);
    m_status.current = Word32(w, EUMotorWordCurrentPosition);
    m_status.currentOption = w[EUMotorWordCurrentOption];
    m_status.idleCurrent = w[EUMotorWordIdleCurrent];
    m_status.runningCurrent = w[EUMotorWordRunningCurrent];
    m_status.backlashTimeout = Word32(w, EUMotorWordBacklashTimeout);
    m_status.backlashCount = Word32(w, EUMotorWordBacklashCount);
    m_status.acceleration = w[EUMotorWordAcceleration];
    m_status.unprofiledSpeed = w[EUMotorWordUnprofiledSpeed];
    m_status.profiledSpeed = w[EUMotorWordProfiledSpeed];
    m_status.mode = w[EUMotorWordMode];
    m_status.statusCode = statusCode;
}

ResultCode EUMotorBase::RefreshStatus() {
    return ReadMotorStatus(false);
}

uint32_t EUMotorBase::GetStatusCode() {
    // This read uses up the report of a new error, so a later ReadMotorStatus can return kOk. The
    // refusal of the next move stays pending.
    const ResultCode result = ReadMotorStatus(false);
    // A rise of the error count is reported by the read, which has still
    // taken the new count.
    if (result != rc::kOk && result != rc::kMotorError)
        return kStatusCodeUnread;
    return m_status.statusCode;
}

// Answers without any exchange while no command is outstanding. Otherwise it asks the link first
// and the motor's ready flag second.
bool EUMotorBase::IsBusy() {
    if (!m_busyPending)
        return false;
    if (EUModule::IsBusy())
        return true;
    // A read that fails counts as busy, so a lost link looks busy until the caller's own time
    // bound ends the wait.
    if (ReadMotorStatus(false) != rc::kOk)
        return true;
    if (!(m_status.flags & EUMotorFlagReady))
        return true;
    m_busyPending = false;
    return false;
}

ResultCode EUMotorBase::WaitWhileBusyFor(int firstPauseMs, int pauseMs, float seconds) {
    // This pause comes before the bound starts, so the total wait can exceed seconds by
    // firstPauseMs and the last poll.
    SleepMs(firstPauseMs);
    const Timeout bound(seconds);
    // The motor is asked before the bound is checked, so one that became ready just as time ran
    // out still gives kOk.
    while (IsBusy()) {
        if (!bound.IsPending())
            return rc::kEUBusy;
        SleepMs(pauseMs);
    }
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// Positions

int EUMotorBase::GetMotorNumber() {
    return m_motorNumber;
}

uint32_t EUMotorBase::GetMaxPosition() {
    return Motor::kMaxRawPosition;
}

// *raw is written only after a good read, and raw may be null to test the read alone.
// GetCurrentPosition and GetCalValue follow the same rule.
ResultCode EUMotorBase::GetTargetPosition(uint32_t* raw) {
    ResultCode result = ReadMotorStatus(true);
    if (result == rc::kOk && raw)
        *raw = m_status.target;
    return result;
}

ResultCode EUMotorBase::GetCurrentPosition(uint32_t* raw) {
    ResultCode result = ReadMotorStatus(true);
    if (result == rc::kOk && raw)
        *raw = m_status.current;
    return result;
}

// Reports the target position, not the current one, in the steps of mode k. The scale uses
// m_initialStepMode, so the motor must have been initialised. With an initial mode of 3 and k of 1
// the factor is a quarter, so 1001 steps give 250.25, rounded to 250.
ResultCode EUMotorBase::ReadInMode(int k, MotorPosition* out) {
    uint32_t steps = 0;
    ResultCode result = GetTargetPosition(&steps);
    if (result != rc::kOk)
        return result;
    const double value = std::trunc(steps * PowerOfTwo(k - m_initialStepMode) + 0.5);
    if (out) {
        // The value is held at the largest int32_t because scaling up a 32-bit count can exceed
        // it, and casting such a double is undefined.
        out->scale = k;
        out->value = static_cast<int32_t>(
            std::min(value, static_cast<double>(std::numeric_limits<int32_t>::max())));
    }
    return rc::kOk;
}

// The inverse of the scaling in ReadInMode: with an initial mode of 3 and k of 1, position 250
// gives 1000 steps.
bool EUMotorBase::StepsFromMode(int k, int32_t position, uint32_t* steps) const {
    const double value = std::trunc(position * PowerOfTwo(m_initialStepMode - k) + 0.5);
    // The range is checked on the double, before the cast. Out of range, *steps is not written and
    // the caller must not use it.
    if (!(value >= 0.0 && value <= static_cast<double>(Motor::kMaxRawPosition)))
        return false;
    *steps = static_cast<uint32_t>(value);
    return true;
}

// Only target.value is used; the mode comes from k, not from target.scale.
ResultCode EUMotorBase::MoveInMode(int k, MotorPosition target) {
    uint32_t steps = 0;
    if (!StepsFromMode(k, target.value, &steps)) {
        // MoveTo sets this mark for its own refusals; a refusal here never reaches MoveTo, so it
        // is set separately.
        m_busyPending = true;
        return rc::kFailed;
    }
    return MoveTo(steps);
}

ResultCode EUMotorBase::ReadPosition3(MotorPosition* out) {
    return ReadInMode(3, out);
}
ResultCode EUMotorBase::ReadPosition2(MotorPosition* out) {
    return ReadInMode(2, out);
}
ResultCode EUMotorBase::ReadPosition1(MotorPosition* out) {
    return ReadInMode(1, out);
}
ResultCode EUMotorBase::ReadPosition0(MotorPosition* out) {
    return ReadInMode(0, out);
}
ResultCode EUMotorBase::MovePosition3(MotorPosition target) {
    return MoveInMode(3, target);
}
ResultCode EUMotorBase::MovePosition2(MotorPosition target) {
    return MoveInMode(2, target);
}
ResultCode EUMotorBase::MovePosition1(MotorPosition target) {
    return MoveInMode(1, target);
}
ResultCode EUMotorBase::MovePosition0(MotorPosition target) {
    return MoveInMode(0, target);
}

ResultCode EUMotorBase::MoveTo(uint32_t raw) {
    m_busyPending = true;
    if (raw > Motor::kMaxRawPosition)
        return rc::kFailed;
    // An error noted by an earlier status read refuses one move only. Clearing the mark here means
    // that repeating the call sends the command.
    if (m_errorPending) {
        m_errorPending = false;
        return rc::kMotorError;
    }
    ResultCode result = SendCommand(EUCmdMotorMove, m_motorNumber, Low(raw), High(raw));
    // For a move, a general failure of the unit is reported as a motor error; other codes pass
    // unchanged.
    if (result == rc::kEUFailed)
        result = rc::kMotorError;
    // Passes on the requested position, not one read back, and does so whatever the command
    // returned. Moves refused above are not announced.
    NotifyPosition(static_cast<int32_t>(raw));
    return result;
}

ResultCode EUMotorBase::MoveToCalSwitch() {
    m_busyPending = true;
    ResultCode result = SendCommand(EUCmdMotorMoveToCalSwitch, m_motorNumber);
    if (result != rc::kOk) {
        // A refused command also holds the caller for a second, which spaces out repeated
        // attempts.
        SleepMs(1000);
        return result;
    }
    // Gives the motor two seconds before the first poll.
    SleepMs(2000);
    // A short pause per poll keeps the bound measurable on any clock.
    const Timeout bound(kCalSwitchPollMs / 1000.0f);
    // The loop ends when the motor is ready or the time is up, and both lead to kOk. That result
    // means the command was accepted; IsAtCalSwitch tells whether the switch was reached.
    while (IsBusy() && bound.IsPending())
        SleepMs(1);
    SleepMs(100);
    // Starts the error history afresh. With m_errorsSeen at 0, a count that is still above zero in
    // the unit is reported as new by the next read.
    m_errorPending = false;
    m_errorsSeen = 0;
    return rc::kOk;
}

// Sends the same command as MoveToCalSwitch but returns without waiting and leaves the error
// history alone.
ResultCode EUMotorBase::Home() {
    m_busyPending = true;
    return SendCommand(EUCmdMotorMoveToCalSwitch, m_motorNumber);
}

// The flags, the move word and both positions come from one read, so they describe the same
// moment. Equal positions alone are not enough: the motor must also be ready, without error and
// have no move left.
bool EUMotorBase::IsAtTarget() {
    return ReadMotorStatus(true) == rc::kOk && !(m_status.flags & EUMotorFlagError) &&
           (m_status.flags & EUMotorFlagReady) && m_status.moveWord == 0 &&
           m_status.target == m_status.current;
}

// If the read fails, the answer comes from the flags held before, whereas IsAtLimit then answers
// false.
bool EUMotorBase::IsAtCalSwitch() {
    ReadMotorStatus(false);
    return m_status.flags & EUMotorFlagAtCalSwitch;
}

bool EUMotorBase::IsAtLimit() {
    return ReadMotorStatus(false) == rc::kOk && (m_status.flags & EUMotorFlagAtLimit);
}

// Looks at the held flags without asking the unit, so the answer is as old as the last status
// read.
bool EUMotorBase::HasError() {
    return m_status.flags & EUMotorFlagError;
}

bool EUMotorBase::GetStatusBit16() {
    ReadMotorStatus(false);
    return m_status.flags & EUMotorFlagBit16;
}

// ---------------------------------------------------------------------------
// Calibration and position settings

ResultCode EUMotorBase::SetCalToCurrent() {
    m_busyPending = true;
    // The key goes directly before the command it unlocks; without an accepted key the command is
    // not sent.
    ResultCode key = SendFlashKey();
    if (key != rc::kOk)
        return key;
    SleepMs(0);
    const ResultCode result = SendCommand(EUCmdMotorSetCalToCurrent, m_motorNumber);
    SleepMs(0);
    // The wait runs even after a failed command, and the command's own failure is then returned
    // ahead of the result of the wait.
    const ResultCode wait = WaitWhileBusy();
    return result != rc::kOk ? result : wait;
}

// No move command is sent, in spite of the name: the current position is renumbered to raw and
// then taken as the calibration value. The order matters, because SetCalToCurrent uses whatever
// position holds at that time.
ResultCode EUMotorBase::MoveAndSetCal(uint32_t raw) {
    if (raw > Motor::kMaxRawPosition)
        return rc::kFailed;
    ResultCode result = ChangeCurrentPosition(raw);
    if (result != rc::kOk)
        return result;
    SleepMs(0);
    result = SetCalToCurrent();
    if (result != rc::kOk)
        return result;
    SleepMs(0);
    return WaitWhileBusy();
}

ResultCode EUMotorBase::SetCalValue(uint32_t value) {
    ResultCode key = SendFlashKey();
    if (key != rc::kOk)
        return key;
    SleepMs(0);
    const ResultCode result =
        SendCommand(EUCmdMotorSetCalValue, m_motorNumber, Low(value), High(value));
    // The held value follows only an accepted command. The wait below may read the status and
    // replace it with the unit's own value.
    if (result == rc::kOk)
        m_status.calValue = value;
    const ResultCode wait = WaitWhileBusy();
    return result != rc::kOk ? result : wait;
}

ResultCode EUMotorBase::GetCalValue(uint32_t* value) {
    ResultCode result = ReadMotorStatus(true);
    if (result == rc::kOk && value)
        *value = m_status.calValue;
    return result;
}

ResultCode EUMotorBase::ChangeCurrentPosition(uint32_t raw) {
    // Checked before the key goes out, so that no unlocked key is left
    // behind for another command.
    if (raw > Motor::kMaxRawPosition)
        return rc::kFailed;
    ResultCode key = SendFlashKey();
    if (key != rc::kOk)
        return key;
    SleepMs(0);
    const ResultCode result =
        SendCommand(EUCmdMotorChangeCurrentPosition, m_motorNumber, Low(raw), High(raw));
    const ResultCode wait = WaitWhileBusy();
    return result != rc::kOk ? result : wait;
}

ResultCode EUMotorBase::RestoreDefaults() {
    m_busyPending = true;
    ResultCode key = SendFlashKey();
    if (key != rc::kOk)
        return key;
    const ResultCode result = SendCommand(EUCmdMotorRestoreDefaults, m_motorNumber);
    const ResultCode wait = WaitWhileBusy();
    return result != rc::kOk ? result : wait;
}

// ---------------------------------------------------------------------------
// Settings sent to the unit

ResultCode EUMotorBase::KeyedSetting(int32_t code, int32_t p2, int32_t p3, int32_t p4, int32_t p5,
                                     int32_t p6) {
    // Each setting needs a key of its own, so the sequence is key, command, wait. The wait lets
    // the next setting in a series start with a unit that is no longer busy. A failed command
    // returns at once, without the wait.
    ResultCode result = SendFlashKey();
    if (result != rc::kOk)
        return result;
    result = SendCommand(code, m_motorNumber, p2, p3, p4, p5, p6);
    if (result != rc::kOk)
        return result;
    return WaitWhileBusy();
}

ResultCode EUMotorBase::ApplySettings() {
    // On a motor not yet initialised this reads the status and overwrites values put in by the
    // Local setters. Initialise therefore has to be called before them.
    if (!Initialise())
        return rc::kFailed;
    // The waits between the commands read the status, which replaces the
    // held values with the unit's: the settings still to be sent are taken
    // from a copy made before the first command.
    const EUMotorStatusBlock s = m_status;
    // Only the low byte of the mode goes out, with EUMotorModeBit2 cleared; SendModeAndSpeeds
    // leaves that bit as held.
    const auto mode = static_cast<int32_t>(s.mode & 0xFFu & ~EUMotorModeBit2);
    // The four groups go out one after another, and the first failure stops the series. Groups
    // already accepted stay in force in the unit, so a failure can leave the settings partly
    // applied.
    ResultCode result = KeyedSetting(
        EUCmdMotorSetModeAndSpeeds, mode, static_cast<int32_t>(s.profiledSpeed),
        static_cast<int32_t>(s.unprofiledSpeed), static_cast<int32_t>(s.acceleration), 0);
    if (result == rc::kOk)
        result = KeyedSetting(EUCmdMotorSetBacklash, Low(s.backlashCount), High(s.backlashCount),
                              Low(s.backlashTimeout), High(s.backlashTimeout), 0);
    if (result == rc::kOk)
        result = KeyedSetting(EUCmdMotorSetCurrents, static_cast<int32_t>(s.runningCurrent),
                              static_cast<int32_t>(s.idleCurrent),
                              static_cast<int32_t>(s.currentOption), 0, 0);
    if (result == rc::kOk)
        result = KeyedSetting(EUCmdMotorSetLimitCount, static_cast<int32_t>(s.limitCount));
    if (result != rc::kOk)
        return result;
    // Brings the cache back in line with what the unit now holds.
    return ReadMotorStatus(true);
}

// A single-value update carries every other value of its command as the
// motor holds it: a zero there would change that setting in the unit too.
// The held values come from the unit's status, so the motor must have been
// read once.
ResultCode EUMotorBase::SendModeAndSpeeds() {
    if (!Initialise())
        return rc::kFailed;
    // A reference is enough here, unlike the copy in ApplySettings, because a single command is
    // sent and no status read comes between.
    const EUMotorStatusBlock& s = m_status;
    // The last parameter is 1 in these sends without a key, where ApplySettings passes 0 after
    // sending one.
    return SendCommand(EUCmdMotorSetModeAndSpeeds, m_motorNumber,
                       static_cast<int32_t>(s.mode & 0xFFu), static_cast<int32_t>(s.profiledSpeed),
                       static_cast<int32_t>(s.unprofiledSpeed),
                       static_cast<int32_t>(s.acceleration), 1);
}

ResultCode EUMotorBase::SendBacklash() {
    if (!Initialise())
        return rc::kFailed;
    const EUMotorStatusBlock& s = m_status;
    // The count and the timeout each take two parameters, low half first, so changing one of them
    // always resends the other.
    return SendCommand(EUCmdMotorSetBacklash, m_motorNumber, Low(s.backlashCount),
                       High(s.backlashCount), Low(s.backlashTimeout), High(s.backlashTimeout), 1);
}

ResultCode EUMotorBase::SendCurrents() {
    if (!Initialise())
        return rc::kFailed;
    const EUMotorStatusBlock& s = m_status;
    return SendCommand(EUCmdMotorSetCurrents, m_motorNumber, static_cast<int32_t>(s.runningCurrent),
                       static_cast<int32_t>(s.idleCurrent), static_cast<int32_t>(s.currentOption),
                       0, 1);
}

ResultCode EUMotorBase::SetModeBit(uint32_t bit, bool on) {
    if (!Initialise())
        return rc::kFailed;
    // The held mode changes before the send. If the send fails, the change stays in the cache
    // until a status read replaces it.
    SetBit(m_status.mode, bit, on);
    return SendModeAndSpeeds();
}

ResultCode EUMotorBase::GetModeBit(uint32_t bit, bool wait, int* on) {
    const ResultCode result = ReadMotorStatus(wait);
    // Written even when the read fails, then from the held mode, so callers must check the result.
    // ReadField leaves its output alone in that case.
    if (on)
        *on = (m_status.mode & bit) ? 1 : 0;
    return result;
}

// Shared by the getters of plain fields: the member pointer picks the field of m_status after the
// read. A null value still performs the read.
template <class T>
ResultCode EUMotorBase::ReadField(uint32_t EUMotorStatusBlock::*field, bool wait, T* value) {
    const ResultCode result = ReadMotorStatus(wait);
    if (result == rc::kOk && value)
        *value = static_cast<T>(m_status.*field);
    return result;
}

ResultCode EUMotorBase::SetStepMode(int mode) {
    // Refused because masking would turn -1 into a mode with every step bit set.
    if (mode == -1)
        return rc::kFailed;
    if (!Initialise())
        return rc::kFailed;
    // Replaces only the step bits and keeps the other mode bits; bits of mode outside the mask are
    // dropped.
    m_status.mode = (m_status.mode & ~EUMotorModeStepMask) |
                    (static_cast<uint32_t>(mode) & EUMotorModeStepMask);
    return SendModeAndSpeeds();
}

ResultCode EUMotorBase::GetStepMode(int* mode) {
    const ResultCode result = ReadMotorStatus(true);
    if (mode)
        *mode = static_cast<int>(m_status.mode & EUMotorModeStepMask);
    return result;
}

ResultCode EUMotorBase::SetSpeedProfiling(int on) {
    return SetModeBit(EUMotorModeProfiling, on != 0);
}
ResultCode EUMotorBase::GetSpeedProfiling(int* on) {
    return GetModeBit(EUMotorModeProfiling, true, on);
}
ResultCode EUMotorBase::SetBacklashCompensation(int on) {
    return SetModeBit(EUMotorModeBacklash, on != 0);
}
ResultCode EUMotorBase::GetBacklashCompensation(int* on) {
    return GetModeBit(EUMotorModeBacklash, false, on);
}
// Only 1 selects the decreasing direction; any other value clears the bit, unlike the on/off
// setters, where any non-zero value sets it.
ResultCode EUMotorBase::SetBacklashDirection(int direction) {
    return SetModeBit(EUMotorModeBacklashDecreasing, direction == 1);
}
ResultCode EUMotorBase::GetBacklashDirection(int* direction) {
    return GetModeBit(EUMotorModeBacklashDecreasing, false, direction);
}
ResultCode EUMotorBase::SetCalibrationEnabled(int on) {
    return SetModeBit(EUMotorModeCalibration, on != 0);
}
ResultCode EUMotorBase::GetCalibrationEnabled(int* on) {
    return GetModeBit(EUMotorModeCalibration, false, on);
}
ResultCode EUMotorBase::SetMotorEnabled(int on) {
    return SetModeBit(EUMotorModeEnabled, on != 0);
}
ResultCode EUMotorBase::GetMotorEnabled(int* on) {
    return GetModeBit(EUMotorModeEnabled, false, on);
}

ResultCode EUMotorBase::SetProfiledSpeed(int speed) {
    if (!Initialise())
        return rc::kFailed;
    // Held as a 16-bit word like the unit's own: a speed of 70000 would become 4464. The other
    // speed and the acceleration are cut the same way.
    m_status.profiledSpeed = static_cast<uint32_t>(speed) & 0xFFFFu;
    return SendModeAndSpeeds();
}

ResultCode EUMotorBase::GetProfiledSpeed(int* speed) {
    return ReadField(&EUMotorStatusBlock::profiledSpeed, false, speed);
}

ResultCode EUMotorBase::SetUnprofiledSpeed(int speed) {
    if (!Initialise())
        return rc::kFailed;
    m_status.unprofiledSpeed = static_cast<uint32_t>(speed) & 0xFFFFu;
    return SendModeAndSpeeds();
}

ResultCode EUMotorBase::GetUnprofiledSpeed(int* speed) {
    return ReadField(&EUMotorStatusBlock::unprofiledSpeed, true, speed);
}

ResultCode EUMotorBase::SetAcceleration(int acceleration) {
    if (!Initialise())
        return rc::kFailed;
    m_status.acceleration = static_cast<uint32_t>(acceleration) & 0xFFFFu;
    return SendModeAndSpeeds();
}

// The caller's value is replaced by the current that the code stands for, so 10.0 comes back as
// 9.76. This happens before the send and also when the send fails.
ResultCode EUMotorBase::SetRunningCurrent(float& current) {
    if (!Initialise())
        return rc::kFailed;
    m_status.runningCurrent = CurrentCode(current);
    current = CurrentOf(m_status.runningCurrent);
    return SendCurrents();
}

ResultCode EUMotorBase::GetRunningCurrent(float* current) {
    const ResultCode result = ReadMotorStatus(false);
    // After a failed read this is the current held before, so the result has to be checked.
    // GetIdleCurrent works alike.
    if (current)
        *current = CurrentOf(m_status.runningCurrent);
    return result;
}

ResultCode EUMotorBase::SetIdleCurrent(float& current) {
    if (!Initialise())
        return rc::kFailed;
    // The rounded value is written back as in SetRunningCurrent; a negative or NaN input becomes
    // code 0.
    m_status.idleCurrent = CurrentCode(current);
    current = CurrentOf(m_status.idleCurrent);
    return SendCurrents();
}

ResultCode EUMotorBase::GetIdleCurrent(float* current) {
    const ResultCode result = ReadMotorStatus(false);
    if (current)
        *current = CurrentOf(m_status.idleCurrent);
    return result;
}

ResultCode EUMotorBase::SetCurrentOption(int option) {
    if (!Initialise())
        return rc::kFailed;
    m_status.currentOption = static_cast<uint32_t>(option) & 0xFFFFu;
    return SendCurrents();
}

ResultCode EUMotorBase::GetCurrentOption(int* option) {
    return ReadField(&EUMotorStatusBlock::currentOption, false, option);
}

ResultCode EUMotorBase::SetBacklashCount(uint32_t count) {
    if (!Initialise())
        return rc::kFailed;
    // Kept at full 32 bits, since SendBacklash sends both halves.
    m_status.backlashCount = count;
    return SendBacklash();
}

ResultCode EUMotorBase::GetBacklashCount(uint32_t* count) {
    return ReadField(&EUMotorStatusBlock::backlashCount, false, count);
}

ResultCode EUMotorBase::SetBacklashTimeout(uint32_t timeout) {
    if (!Initialise())
        return rc::kFailed;
    m_status.backlashTimeout = timeout;
    return SendBacklash();
}

ResultCode EUMotorBase::GetBacklashTimeout(uint32_t* timeout) {
    return ReadField(&EUMotorStatusBlock::backlashTimeout, false, timeout);
}

// Needs the key but no earlier Initialise, because its command carries the count alone and no
// neighbouring settings.
ResultCode EUMotorBase::SetLimitCount(uint32_t count) {
    ResultCode key = SendFlashKey();
    if (key != rc::kOk)
        return key;
    // The held count changes before the unit has accepted it; a status read during the wait puts
    // back the unit's value.
    m_status.limitCount = count & 0xFFFFu;
    const ResultCode result =
        SendCommand(EUCmdMotorSetLimitCount, m_motorNumber, static_cast<int32_t>(count & 0xFFFFu));
    const ResultCode wait = WaitWhileBusy();
    return result != rc::kOk ? result : wait;
}

ResultCode EUMotorBase::GetLimitCount(uint32_t* count) {
    return ReadField(&EUMotorStatusBlock::limitCount, false, count);
}

ResultCode EUMotorBase::SetDIO(int set, int value) {
    // With set equal to 1 the value goes out with the apply bit added, cut to 16 bits. Any other
    // set sends 0, and value is ignored.
    const int32_t word = set == 1 ? ((value | EUMotorDIOApply) & 0xFFFF) : 0;
    return SendCommand(EUCmdMotorSetDIO, m_motorNumber, word);
}

bool EUMotorBase::IsCalibrationEnabledNow() {
    // A failed read leaves the held mode to answer; IsMotorEnabledNow answers false instead.
    ReadMotorStatus(false);
    return m_status.mode & EUMotorModeCalibration;
}

bool EUMotorBase::IsMotorEnabledNow() {
    return ReadMotorStatus(false) == rc::kOk && (m_status.mode & EUMotorModeEnabled);
}

// ---------------------------------------------------------------------------
// Local settings

int EUMotorBase::GetStepModeLocal() {
    // The Local accessors from here on work on m_status alone and exchange nothing with the unit.
    // Changes wait for ApplySettings, and any status read before it replaces them.
    return static_cast<int>(m_status.mode & EUMotorModeStepMask);
}
void EUMotorBase::SetStepModeLocal(int mode) {
    // Ignored without notice, where SetStepMode returns a failure.
    if (mode == -1)
        return;
    m_status.mode = (m_status.mode & ~EUMotorModeStepMask) |
                    (static_cast<uint32_t>(mode) & EUMotorModeStepMask);
}
int EUMotorBase::GetSpeedProfilingLocal() {
    return (m_status.mode & EUMotorModeProfiling) ? 1 : 0;
}
void EUMotorBase::SetSpeedProfilingLocal(int on) {
    SetBit(m_status.mode, EUMotorModeProfiling, on != 0);
}
int EUMotorBase::GetBacklashCompensationLocal() {
    return (m_status.mode & EUMotorModeBacklash) ? 1 : 0;
}
void EUMotorBase::SetBacklashCompensationLocal(int on) {
    SetBit(m_status.mode, EUMotorModeBacklash, on != 0);
}
int EUMotorBase::GetBacklashDirectionLocal() {
    return (m_status.mode & EUMotorModeBacklashDecreasing) ? 1 : 0;
}
void EUMotorBase::SetBacklashDirectionLocal(int direction) {
    // The same convention as SetBacklashDirection: 1 means decreasing, anything else increasing.
    SetBit(m_status.mode, EUMotorModeBacklashDecreasing, direction == 1);
}
int EUMotorBase::GetCalibrationEnabledLocal() {
    return (m_status.mode & EUMotorModeCalibration) ? 1 : 0;
}
void EUMotorBase::SetCalibrationEnabledLocal(int on) {
    SetBit(m_status.mode, EUMotorModeCalibration, on != 0);
}
int EUMotorBase::GetMotorEnabledLocal() {
    return (m_status.mode & EUMotorModeEnabled) ? 1 : 0;
}
void EUMotorBase::SetMotorEnabledLocal(int on) {
    SetBit(m_status.mode, EUMotorModeEnabled, on != 0);
}
int EUMotorBase::GetProfiledSpeedLocal() {
    return static_cast<int>(m_status.profiledSpeed);
}
void EUMotorBase::SetProfiledSpeedLocal(int speed) {
    m_status.profiledSpeed = static_cast<uint32_t>(speed) & 0xFFFFu;
}
int EUMotorBase::GetUnprofiledSpeedLocal() {
    return static_cast<int>(m_status.unprofiledSpeed);
}
void EUMotorBase::SetUnprofiledSpeedLocal(int speed) {
    m_status.unprofiledSpeed = static_cast<uint32_t>(speed) & 0xFFFFu;
}
int EUMotorBase::GetAccelerationLocal() {
    return static_cast<int>(m_status.acceleration);
}
void EUMotorBase::SetAccelerationLocal(int acceleration) {
    m_status.acceleration = static_cast<uint32_t>(acceleration) & 0xFFFFu;
}
float EUMotorBase::GetRunningCurrentLocal() {
    return CurrentOf(m_status.runningCurrent);
}
void EUMotorBase::SetRunningCurrentLocal(float& current) {
    // Rounds to a whole code and hands the rounded current back, so the caller sees the value that
    // ApplySettings will send.
    m_status.runningCurrent = CurrentCode(current);
    current = CurrentOf(m_status.runningCurrent);
}
float EUMotorBase::GetIdleCurrentLocal() {
    return CurrentOf(m_status.idleCurrent);
}
void EUMotorBase::SetIdleCurrentLocal(float& current) {
    m_status.idleCurrent = CurrentCode(current);
    current = CurrentOf(m_status.idleCurrent);
}
int EUMotorBase::GetCurrentOptionLocal() {
    return static_cast<int>(m_status.currentOption);
}
void EUMotorBase::SetCurrentOptionLocal(int option) {
    m_status.currentOption = static_cast<uint32_t>(option) & 0xFFFFu;
}
uint32_t EUMotorBase::GetBacklashCountLocal() {
    return m_status.backlashCount;
}
void EUMotorBase::SetBacklashCountLocal(uint32_t count) {
    m_status.backlashCount = count;
}
uint32_t EUMotorBase::GetBacklashTimeoutLocal() {
    return m_status.backlashTimeout;
}
void EUMotorBase::SetBacklashTimeoutLocal(uint32_t timeout) {
    m_status.backlashTimeout = timeout;
}
uint32_t EUMotorBase::GetLimitCountLocal() {
    return m_status.limitCount;
}
void EUMotorBase::SetLimitCountLocal(uint32_t count) {
    // Cut to 16 bits as in SetLimitCount, which keeps the cache equal to what one command
    // parameter can carry.
    m_status.limitCount = count & 0xFFFFu;
}

// ---------------------------------------------------------------------------
// Configuration file

ResultCode EUMotorBase::SaveConfig() {
    if (!Initialise())
        return rc::kFailed;
    // Reads again, so the file records the unit's settings and not unsent Local changes; those are
    // lost from the cache here.
    const ResultCode result = ReadMotorStatus(true);
    if (result != rc::kOk)
        return result;
    const EUMotorStatusBlock& s = m_status;
    auto yesNo = [](bool on) { return std::string(on ? "yes" : "no"); };
    auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    const bool decreasing = s.mode & EUMotorModeBacklashDecreasing;
    // The currents are written as their codes, not as currents: 9.76 appears as 2. The
    // acceleration, the backlash timeout and the limit count are not written.
    const std::vector<std::string> lines = {
        "stepMode:" + std::to_string(s.mode & EUMotorModeStepMask),
        "speedProfiling:" + yesNo(s.mode & EUMotorModeProfiling),
        "backlashCompensation:" + yesNo(s.mode & EUMotorModeBacklash),
        std::string("backlashCompensationDirection:") +
            (decreasing ? "1# when decreasing" : "0# when increasing"),
        "profiledSpeed:" + std::to_string(s.profiledSpeed),
        "unprofiledSpeed:" + std::to_string(s.unprofiledSpeed),
        "runningCurrent:" + std::to_string(s.runningCurrent),
        "idleCurrent:" + std::to_string(s.idleCurrent),
        "backlashCount:" + std::to_string(s.backlashCount),
        "calibrationEnabled:" + flag(s.mode & EUMotorModeCalibration),
        "motorEnabled:" + flag(s.mode & EUMotorModeEnabled),
    };
    // Motor 3 is saved as Devices/EUMotorBase3.conf. The slot is not part of the name, so two
    // motors with the same number share a file.
    Config config("Devices/" + m_name + ".conf");
    return devices::WriteConfigFile(config.Path(), lines) ? rc::kOk : rc::kFailed;
}

// ---------------------------------------------------------------------------
// Control-module motor

EUMotor::EUMotor(int motorNumber, int slot) : EUModule(slot), EUMotorBase(motorNumber, slot) {}

ResultCode EUMotor::RefreshMotorBlock(bool wait) {
    // A busy unit is asked again at once: the card binding waits out a busy
    // answer itself.
    const Timeout bound(kStatusWaitSeconds);
    ResultCode result = EUModule::ReadStatusBlock();
    // Counting starts at 1 because one read has already been made, so there are at most 100 in
    // all. Without wait, that first read is the only one.
    for (int attempt = 1;
         wait && result == rc::kEUBusy && bound.IsPending() && attempt < kMaxStatusAttempts;
         ++attempt)
        result = EUModule::ReadStatusBlock();
    return result;
}

// Finds this motor's part of a block that describes two motors. The error word lies at a fixed
// index outside both parts, so both motors see the same count.
ResultCode EUMotor::MotorWords(const uint16_t** block, int* base, uint32_t* statusCode) {
    const uint16_t* words = GetStatusBlock();
    // 0 stands for not found yet. The first call matches the motor number against the two channel
    // words and keeps the base. If neither matches, m_base stays 0 and the next call looks again.
    if (m_base == 0) {
        const auto number = static_cast<uint16_t>(GetMotorNumber());
        if (words[EUModuleWordChannel1] == number)
            m_base = EUCM1Motor1Base;
        else if (words[EUModuleWordChannel2] == number)
            m_base = EUCM1Motor2Base;
        else
            return rc::kMotorNotInitialised;
    }
    *block = words;
    *base = m_base;
    *statusCode = words[EUCM1WordMotorErrors];
    return rc::kOk;
}

// Returns 0 or 1 for the channel that carries this motor's number. -1 covers both a failed read
// and no match.
int EUMotor::FindModuleChannel() {
    uint32_t word = 0;
    if (GetStatusWord(EUModuleWordChannel1, &word) != rc::kOk)
        return -1;
    if (word == static_cast<uint32_t>(GetMotorNumber()))
        return 0;
    if (GetStatusWord(EUModuleWordChannel2, &word) != rc::kOk)
        return -1;
    return word == static_cast<uint32_t>(GetMotorNumber()) ? 1 : -1;
}

ResultCode EUMotor::WaitWhileBusy() {
    // Polls every 2 ms after a first pause of 20 ms; USBMotor polls far more slowly.
    return WaitWhileBusyFor(20, 2, kBusyWaitSeconds);
}

// ---------------------------------------------------------------------------
// USB comms module motor

USBMotor::USBMotor(int motorNumber) : EUModule(-1), EUMotorBase(motorNumber, -1) {}

ResultCode USBMotor::RefreshMotorBlock(bool wait) {
    const Timeout bound(kStatusWaitSeconds);
    ResultCode result = rc::kOk;
    int attempt = 0;
    do {
        // Pauses before each read, the first included, so even a call without wait takes at least
        // a millisecond.
        SleepMs(1);
        result = EUModule::ReadStatusBlock();
    } while (wait && result == rc::kEUBusy && bound.IsPending() && ++attempt < kMaxStatusAttempts);
    return result;
}

// The layout is fixed, so no channel search is needed. The error count is always 0, which means
// ReadMotorStatus cannot see a rise for this motor; its errors show only in the status flags.
ResultCode USBMotor::MotorWords(const uint16_t** block, int* base, uint32_t* statusCode) {
    *block = GetStatusBlock();
    *base = EUUSBMotorBase;
    *statusCode = 0;
    return rc::kOk;
}

int USBMotor::FindModuleChannel() {
    return 0;
}

ResultCode USBMotor::Home() {
    const ResultCode result = EUMotorBase::Home();
    // The five seconds pass whether or not the command was accepted, and the caller is blocked for
    // that time.
    SleepMs(5000);
    return result;
}

ResultCode USBMotor::WaitWhileBusy() {
    // The first poll comes after a full second and the next ones every 100 ms, with the same time
    // bound as EUMotor.
    return WaitWhileBusyFor(1000, 100, kBusyWaitSeconds);
}
