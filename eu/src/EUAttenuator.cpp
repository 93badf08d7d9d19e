/*
 * Moves a motor-driven attenuator between numbered positions, translating an index into a motor
 * position through m_table. Initialise must succeed first: it fetches the motor, loads the table
 * and homes the motor before going to index 0. Open and Close are just moves to the open index and
 * to index 0, so the waiting, retrying and homing after errors sit in MoveToPosition. A successful
 * move or ReadPosition stores its result in m_index, and the shutter queries answer from that
 * field without asking the motor.
 */
#include "eu/EUAttenuator.h"

#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Motor.h"
#include "support/Clock.h"

#include <cstdlib>
#include <string>

namespace {

constexpr int kDefaultStep = 60; // default table: index x 60
constexpr int kMoveRetries = 7;

// Busy is deliberately not among these codes: it calls for another try, while these two call for
// homing the motor first.
bool IsMotorFailure(ResultCode code) {
    return code == rc::kMotorError || code == rc::kEUFailed;
}

} // namespace

EUAttenuator::EUAttenuator() {
    // The table is usable before Initialise and stays as it is when there is no configuration
    // file.
    for (int i = 0; i < kPositionCount; ++i)
        m_table[i] = i * kDefaultStep;
}

EUAttenuator::~EUAttenuator() = default;

const char* EUAttenuator::GetName() {
    return "Attenuator";
}

bool EUAttenuator::IsConnected() {
    return m_motor && m_motor->IsConnected();
}

int EUAttenuator::GetTablePosition(int index) const {
    return index >= 0 && index < kPositionCount ? m_table[index] : -1;
}

bool EUAttenuator::Initialise() {
    if (m_initialised)
        return true;
    Config config(std::string("Devices/") + GetName() + ".conf");
    m_motor = g_MotorByNumber[kMotorNumber];
    if (!m_motor || !m_motor->Initialise())
        return false;
    if (config.Exists()) {
        for (int i = 0; i < kPositionCount; ++i) {
            // The text after the colon is the default for a missing key, so index 2 asks for
            // "Position2:120".
            const std::string key =
                "Position" + std::to_string(i) + ":" + std::to_string(i * kDefaultStep);
            m_table[i] = devices::AtoI(config.Get(key));
        }
    }
    m_motor->Home();
    SleepMs(250);
    WaitWhileBusy(25);
    ResultCode result = MoveToPosition(0);
    // A busy answer gets one more try after 100 ms; any other failure leaves m_initialised false,
    // so the next call starts over.
    if (result == rc::kEUBusy) {
        SleepMs(100);
        result = MoveToPosition(0);
    }
    if (result != rc::kOk)
        return false;
    m_initialised = true;
    return true;
}

bool EUAttenuator::WaitWhileBusy(int pauseMs) {
    const Timeout bound(kBusyWaitMs / 1000.0f);
    // The motor is asked before the time limit is checked, so an idle motor gives true even at the
    // limit.
    while (IsBusy()) {
        if (!bound.IsPending())
            return false;
        SleepMs(pauseMs);
    }
    return true;
}

bool EUAttenuator::IsBusy() {
    return m_motor && m_motor->IsBusy();
}

ResultCode EUAttenuator::RefreshPosition() {
    if (!m_motor)
        return rc::kFailed;
    const ResultCode result = m_motor->Home();
    // The base class is named because this class's own MoveToPosition would drive the motor, and
    // it calls RefreshPosition itself.
    if (result == rc::kOk)
        Attenuator::MoveToPosition(0); // tells the position listeners
    return result;
}

ResultCode EUAttenuator::SetOpenPosition(int index) {
    // A negative index would later address outside the table.
    if (index < 0 || index > kMaxPosition)
        return rc::kFailed;
    // Nothing moves here; the index takes effect at the next Open.
    m_openPosition = index;
    return Attenuator::SetOpenPosition(index);
}

int EUAttenuator::GetOpenPosition() {
    return m_openPosition;
}

ResultCode EUAttenuator::Close() {
    return MoveToPosition(0);
}

ResultCode EUAttenuator::Open() {
    return MoveToPosition(m_openPosition);
}

int EUAttenuator::GetShutterState() {
    if (m_index == 0)
        return 0;
    // State 2 covers everything between the ends, and also the -1 that ReadPosition stores for a
    // position outside the table.
    return m_index == kMaxPosition ? 1 : 2;
}

bool EUAttenuator::IsOpen() {
    if (m_index == kMaxPosition)
        return true;
    // This test comes before the comparison below, so index 0 counts as closed even if it is also
    // the open position.
    if (m_index == 0)
        return false;
    return m_index == m_openPosition;
}

bool EUAttenuator::IsClosed() {
    return GetShutterState() == 0;
}

// Callers must have checked m_motor, as MoveToPosition does.
ResultCode EUAttenuator::MoveMotor(int32_t position) {
    MotorPosition target;
    target.scale = 3;
    target.value = position;
    return m_motor->MovePosition3(target);
}

ResultCode EUAttenuator::MoveToPosition(int index) {
    if (index < 0 || index > kMaxPosition)
        return rc::kFailed;
    if (!m_motor)
        return rc::kMotorError;

    if (m_motor->HasError()) {
        RefreshPosition();
        SleepMs(50);
        WaitWhileBusy(5);
    }
    const int32_t position = m_table[index];
    // A motor still busy at the limit gets 50 ms more, then the move is sent anyway.
    if (!WaitWhileBusy(5))
        SleepMs(50);

    // The move is sent twice, half a second apart; the second answer counts.
    MoveMotor(position);
    SleepMs(250);
    SleepMs(250);
    ResultCode result = MoveMotor(position);

    if (IsMotorFailure(result)) {
        RefreshPosition();
        SleepMs(50);
        WaitWhileBusy(5);
        for (int attempt = 0; attempt < kMoveRetries; ++attempt) {
            SleepMs(250);
            result = MoveMotor(position);
            // Only a busy answer repeats the loop, so seven attempts add at most 1.75 s of pauses.
            if (result != rc::kEUBusy)
                break;
        }
        if (result == rc::kEUBusy) {
            SleepMs(20);
            result = MoveMotor(position);
        } else if (IsMotorFailure(result)) {
            RefreshPosition();
            return rc::kAttenuatorMotor;
        } else if (result != rc::kOk) {
            return result;
        }
    }

    if (m_motor->HasError() || result != rc::kOk)
        return result;
    // Reached only after an accepted move; the early returns leave the previous index in place.
    m_index = index;
    Attenuator::MoveToPosition(index); // tells the position listeners
    return rc::kOk;
}

ResultCode EUAttenuator::ReadPosition(int* index) {
    if (!m_motor)
        return rc::kFailed;
    MotorPosition position;
    const ResultCode result = m_motor->ReadPosition3(&position);
    if (result != rc::kOk)
        return result;
    const int32_t p = position.value;
    int found = -1;
    // The end entries serve as the bounds, so the table has to rise from first to last.
    if (p >= m_table[0] && p <= m_table[kMaxPosition]) {
        // The nearest entry; the first (lower) one on a tie.
        long best = -1;
        for (int i = 0; i < kPositionCount; ++i) {
            // With the default table, 95 is 35 from entry 1 and 25 from entry 2, giving 2; 90 is
            // 30 from both and gives 1.
            const long distance = std::labs(static_cast<long>(p) - m_table[i]);
            if (best < 0 || distance < best) {
                best = distance;
                found = i;
            }
        }
    }
    // A position outside the table is stored as -1 and still answers kOk, whereas a failed read
    // leaves m_index alone.
    m_index = found;
    if (index)
        *index = found;
    return rc::kOk;
}
