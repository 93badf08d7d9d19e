/*
 * Moves volumes that may be larger than one stroke by alternating valve and plunger steps.
 * DeliverVolume and WithdrawVolume store the target and mode, turn the valve and return; the
 * caller then repeats Poll, which reads the status and runs the step for the current state once
 * the moving part is idle. The steps go round from first valve to second stroke until nothing of
 * the target is left. DoubleSyringe drives two syringes as one by giving each half the volume, and
 * the syringe functions convert between volumes and motor steps.
 */
#include "devices/Syringe.h"

#include "devices/Config.h"

#include <algorithm>

Syringe::Syringe() = default;

Syringe::~Syringe() = default;

bool Syringe::ReadConfig() {
    return true;
}

ResultCode Syringe::WriteConfig() {
    return rc::kOk;
}

ResultCode Syringe::Reset() {
    return rc::kOk;
}

ResultCode Syringe::Aspirate(float) {
    return rc::kOk;
}

// Reads nothing from a unit: it reports the value already in *volume to the listeners on channel
// 2, so the caller must have set it.
ResultCode Syringe::GetPosition(float* volume) {
    if (volume)
        devices::Fire(m_channels[2], devices::PackFloat(*volume));
    return rc::kOk;
}

bool Syringe::IsBusy() {
    return m_state != kIdle;
}

int32_t Syringe::GetError() {
    return m_error;
}

// Returns the new state, which DeliverVolume and WithdrawVolume pass on as their result. Their
// callers therefore have to tell a state from an error code, as DoubleSyringe does with
// MoveStarted.
int32_t Syringe::SetState(int32_t state) {
    m_state = state;
    devices::Fire(m_channels[0], devices::PackInt(state));
    return state;
}

void Syringe::AddListener(void (*callback)(void*), void* context) {
    m_listeners.push_back({callback, context});
}

void Syringe::RemoveListener(void (*callback)(void*), void* context) {
    // Callback and context must both match, and one entry goes per call, so a pair added twice has
    // to be removed twice.
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [&](const SyrCB& l) {
        return l.callback == callback && l.context == context;
    });
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

void Syringe::NotifyListeners() {
    // A copy: a listener may add or remove listeners while it is called.
    const std::vector<SyrCB> listeners = m_listeners;
    // A listener removed during this round is still called if its turn has not come, so its
    // context must stay valid until the round ends.
    for (const SyrCB& l : listeners)
        if (l.callback)
            l.callback(l.context);
}

int Syringe::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::RegisterOn(m_channels, kChannelCount, channel, callback, context);
}

int Syringe::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return devices::UnregisterOn(m_channels, kChannelCount, channel, callback, context);
}

// With a maximum of 10 and a position of 4, delivering 12 first fills to 10 and empties to 0,
// which leaves 2; it then fills again, dispenses 2 and stops at 8. Delivering 3 would need no
// filling and starts at the second valve step.
ResultCode Syringe::DeliverVolume(float volume) {
    m_target = volume;
    m_mode = kDeliver;
    if (ResultCode status = GetPosition(&m_position))
        return status;
    if (m_target > m_position) {
        // Not enough in the syringe: fill it through the output port first.
        if (ResultCode status = ValveOut())
            return status;
        return static_cast<ResultCode>(SetState(kFirstValve));
    }
    if (ResultCode status = ValveIn())
        return status;
    return static_cast<ResultCode>(SetState(kSecondValve));
}

// With a maximum of 10 and a position of 8, withdrawing 5 finds room for only 2, so the syringe is
// emptied first and then draws 5. Withdrawing 15 from position 0 takes a full stroke of 10, an
// emptying stroke and a last one of 5.
ResultCode Syringe::WithdrawVolume(float volume) {
    m_target = volume;
    m_mode = kWithdraw;
    if (ResultCode status = GetPosition(&m_position))
        return status;
    if (m_target > GetMaxVolume() - m_position) {
        // No room: empty the syringe through the output port first.
        if (ResultCode status = ValveOut())
            return status;
        return static_cast<ResultCode>(SetState(kSecondValve));
    }
    if (ResultCode status = ValveIn())
        return status;
    return static_cast<ResultCode>(SetState(kFirstValve));
}

// Returns 0 while a move runs, 1 when there is none and -1 in the error state. The call in which a
// step reaches kIdle still returns 0, because the mode is cleared by the next call.
int Syringe::Poll() {
    switch (m_state) {
    case kIdle:
        m_mode = kNoMove;
        break;
    case kFirstValve:
    case kFirstStroke:
    case kSecondValve:
    case kSecondStroke: {
        uint32_t status = 0;
        // Without an answer the state stays as it is, and the next Poll asks again.
        if (GetStatus(&status) != 0)
            break;
        const bool valveStep = m_state == kFirstValve || m_state == kSecondValve;
        // Only the part set in motion by the last step is waited for: the valve in the valve
        // states, the plunger in the stroke states.
        if (status & (valveStep ? kValveBusy : kPlungerBusy))
            break;
        switch (m_state) {
        case kFirstValve:
            StepFirstValve(status);
            break;
        case kFirstStroke:
            StepFirstStroke(status);
            break;
        case kSecondValve:
            StepSecondValve(status);
            break;
        default:
            StepSecondStroke(status);
            break;
        }
        break;
    }
    case kError:
        m_mode = kNoMove;
        return -1;
    default:
        break;
    }
    return m_mode == kNoMove ? 1 : 0;
}

void Syringe::StepFirstValve(uint32_t) {
    if (m_mode == kDeliver) {
        // The state advances only when the command was accepted; otherwise the next Poll sends it
        // again. The other steps follow the same rule when they change state.
        if (MoveToVolume(GetMaxVolume()) == 0)
            SetState(kFirstStroke);
    } else if (m_mode == kWithdraw) {
        const float maximum = GetMaxVolume();
        // Takes a full stroke if the free room is smaller than the target, otherwise just the
        // volume still wanted.
        ResultCode status =
            maximum - m_position < m_target ? MoveToVolume(maximum) : Aspirate(m_target);
        if (status == 0)
            SetState(kFirstStroke);
    }
}

void Syringe::StepFirstStroke(uint32_t) {
    if (m_mode == kDeliver) {
        if (GetPosition(&m_position) == 0 && ValveIn() == 0)
            SetState(kSecondValve);
    } else if (m_mode == kWithdraw) {
        // What the stroke drew in comes off the volume still to withdraw.
        // The target changes only once the new position has been read, so a
        // failed read repeats the step with the same numbers.
        float position = m_position;
        if (GetPosition(&position) != 0)
            return;
        // For a target of 15 and a stroke from 0 to 10 this gives 15 + 0 - 10 = 5 still to
        // withdraw.
        float remaining = m_target + m_position;
        remaining = remaining - position;
        m_target = remaining;
        m_position = position;
        // Written as a negated test so that a target below zero, after a stroke that went a little
        // too far, or one that is not a number also ends the move.
        if (!(m_target > 0.0f)) {
            SetState(kIdle);
        } else if (m_target < GetMaxVolume() - m_position) {
            // The state stays kFirstStroke, so the next idle Poll measures this stroke in the same
            // way.
            Aspirate(m_target);
        } else if (ValveOut() == 0) {
            SetState(kSecondValve);
        }
    }
}

void Syringe::StepSecondValve(uint32_t) {
    // Starts as a failure, so with no move mode set the state does not advance.
    ResultCode status = 1;
    if (m_mode == kDeliver)
        status = m_position >= m_target ? Dispense(m_target) : MoveToVolume(0.0f);
    else if (m_mode == kWithdraw)
        status = MoveToVolume(0.0f);
    if (status == 0)
        SetState(kSecondStroke);
}

void Syringe::StepSecondStroke(uint32_t) {
    if (m_mode == kDeliver) {
        // What the stroke pushed out comes off the volume still to deliver;
        // as above, only once the new position has been read.
        float position = m_position;
        if (GetPosition(&position) != 0)
            return;
        // For a target of 12 and a stroke from 10 to 0 this gives 12 - 10 + 0 = 2 still to
        // deliver.
        float remaining = m_target - m_position;
        remaining = remaining + position;
        m_target = remaining;
        m_position = position;
        if (!(m_target > 0.0f)) {
            SetState(kIdle);
        } else if (m_position > m_target) {
            Dispense(m_target);
        } else if (ValveOut() == 0) {
            SetState(kFirstValve); // another filling stroke
        }
    } else if (m_mode == kWithdraw) {
        // The position is read again because the next filling stroke is measured from it. If
        // either call fails, both are repeated on the next Poll.
        if (ValveIn() == 0 && GetPosition(&m_position) == 0)
            SetState(kFirstValve);
    }
}

// ---- Volume and steps

namespace syringe {

// For a volume of 2.5, a maximum of 10, 3000 steps per stroke and k of 2, the scaled value is
// 1500. A maximum that is zero, negative or not a number returns false with steps at 0, which
// avoids the division.
bool StepsForVolume(float volume, float maxVolume, int32_t stepsPerStroke, int32_t k,
                    int32_t& steps) {
    steps = 0;
    if (!(maxVolume > 0.0f))
        return false;
    const float scaled =
        volume * static_cast<float>(stepsPerStroke) * static_cast<float>(k) / maxVolume;
    steps = devices::SaturatedInt32(static_cast<double>(scaled) + 0.5);
    return true;
}

// The reverse calculation: 1500 steps with the same numbers give 10 * 1500 / 3000 / 2 = 2.5. A
// zero divisor gives 0.
float VolumeForSteps(int32_t steps, float maxVolume, int32_t stepsPerStroke, int32_t k) {
    if (stepsPerStroke == 0 || k == 0)
        return 0.0f;
    return maxVolume * static_cast<float>(steps) / static_cast<float>(stepsPerStroke) /
           static_cast<float>(k);
}

} // namespace syringe

// ---- DoubleSyringe

DoubleSyringe::DoubleSyringe(Syringe* first, Syringe* second) : m_first(first), m_second(second) {}

bool DoubleSyringe::IsConnected() {
    return Both() && m_first->IsConnected() && m_second->IsConnected();
}

bool DoubleSyringe::Initialise() {
    return Both() && m_first->Initialise() && m_second->Initialise();
}

const char* DoubleSyringe::GetName() {
    return "Double Syringe";
}

bool DoubleSyringe::ReadConfig() {
    return true;
}

ResultCode DoubleSyringe::WriteConfig() {
    return rc::kOk;
}

ResultCode DoubleSyringe::Reset() {
    return rc::kOk;
}

std::string DoubleSyringe::GetAddress() {
    return "aBC";
}

void DoubleSyringe::SetMaxVolume(float) {}

float DoubleSyringe::GetMaxVolume() {
    if (!Both())
        return 0.0f;
    return m_first->GetMaxVolume() + m_second->GetMaxVolume();
}

// Runs op on the first syringe, then on the second only if the first returned zero. What the first
// has done is not undone when the second fails.
template <class Op> ResultCode DoubleSyringe::OnBoth(Op op) {
    if (!Both())
        return rc::kSyringeNotInitialised;
    if (ResultCode status = op(*m_first))
        return status;
    return op(*m_second);
}

ResultCode DoubleSyringe::Aspirate(float volume) {
    const float half = volume * 0.5f;
    return OnBoth([half](Syringe& s) { return s.Aspirate(half); });
}

ResultCode DoubleSyringe::Dispense(float volume) {
    const float half = volume * 0.5f;
    return OnBoth([half](Syringe& s) { return s.Dispense(half); });
}

ResultCode DoubleSyringe::MoveToVolume(float volume) {
    const float half = volume * 0.5f;
    return OnBoth([half](Syringe& s) { return s.MoveToVolume(half); });
}

// The sum of both positions is written only after both syringes have answered, so a failure leaves
// *volume unchanged.
ResultCode DoubleSyringe::GetPosition(float* volume) {
    if (!Both())
        return rc::kSyringeNotInitialised;
    float total = 0.0f;
    float part = 0.0f;
    if (ResultCode status = m_first->GetPosition(&part))
        return status;
    total += part;
    if (ResultCode status = m_second->GetPosition(&part))
        return status;
    total += part;
    if (volume)
        *volume = total;
    return rc::kOk;
}

ResultCode DoubleSyringe::AspirateThenDispense(float) {
    return rc::kOk;
}

ResultCode DoubleSyringe::ValveIn() {
    return OnBoth([](Syringe& s) { return s.ValveIn(); });
}

ResultCode DoubleSyringe::ValveOut() {
    return OnBoth([](Syringe& s) { return s.ValveOut(); });
}

ResultCode DoubleSyringe::ValveBypass() {
    return OnBoth([](Syringe& s) { return s.ValveBypass(); });
}

ResultCode DoubleSyringe::GetValvePosition(uint32_t* position) {
    return Both() ? m_second->GetValvePosition(position) : rc::kSyringeNotInitialised;
}

ResultCode DoubleSyringe::SetValvePosition(uint32_t position) {
    return OnBoth([position](Syringe& s) { return s.SetValvePosition(position); });
}

ResultCode DoubleSyringe::GetParameterS(uint32_t* value) {
    return Both() ? m_first->GetParameterS(value) : rc::kSyringeNotInitialised;
}

ResultCode DoubleSyringe::SetParameterS(uint32_t value) {
    return OnBoth([value](Syringe& s) { return s.SetParameterS(value); });
}

ResultCode DoubleSyringe::GetParameterN(uint32_t* value) {
    return Both() ? m_first->GetParameterN(value) : rc::kSyringeNotInitialised;
}

ResultCode DoubleSyringe::SetParameterN(uint32_t value) {
    return OnBoth([value](Syringe& s) { return s.SetParameterN(value); });
}

ResultCode DoubleSyringe::GetParameterM(uint32_t* value) {
    return Both() ? m_first->GetParameterM(value) : rc::kSyringeNotInitialised;
}

ResultCode DoubleSyringe::SetParameterM(uint32_t value) {
    return OnBoth([value](Syringe& s) { return s.SetParameterM(value); });
}

ResultCode DoubleSyringe::GetParameterB(uint32_t* value) {
    return Both() ? m_first->GetParameterB(value) : rc::kSyringeNotInitialised;
}

ResultCode DoubleSyringe::SetParameterB(uint32_t value) {
    return OnBoth([value](Syringe& s) { return s.SetParameterB(value); });
}

ResultCode DoubleSyringe::GetStatus(uint32_t* busy) {
    if (!Both())
        return rc::kSyringeNotInitialised;
    uint32_t first = 0;
    uint32_t second = 0;
    if (ResultCode status = m_first->GetStatus(&first))
        return status;
    if (ResultCode status = m_second->GetStatus(&second))
        return status;
    // A bit set by either syringe stays set, so a wait on that bit ends only when both have
    // cleared it.
    if (busy)
        *busy = first | second;
    return rc::kOk;
}

ResultCode DoubleSyringe::DeliverVolume(float volume) {
    if (!Both())
        return rc::kSyringeNotInitialised;
    // A half that did not start keeps the other from starting: the pair
    // moves together or not at all.
    const float half = volume * 0.5f;
    ResultCode first = m_first->DeliverVolume(half);
    // A plain test for nonzero would not do, since a started move returns its state rather than
    // kOk.
    if (!syringe::MoveStarted(first))
        return first;
    return m_second->DeliverVolume(half);
}

ResultCode DoubleSyringe::WithdrawVolume(float volume) {
    if (!Both())
        return rc::kSyringeNotInitialised;
    const float half = volume * 0.5f;
    ResultCode first = m_first->WithdrawVolume(half);
    if (!syringe::MoveStarted(first))
        return first;
    return m_second->WithdrawVolume(half);
}

int DoubleSyringe::Poll() {
    if (!Both())
        return -1;
    // Both are polled before either result is judged, so a syringe that has finished or failed
    // does not keep the other from taking its next step.
    const int first = m_first->Poll();
    const int second = m_second->Poll();
    if (first == -1 || second == -1)
        return -1;
    // One finished and one still moving, 1 and 0, give 0; the pair is done only when both are.
    return first != 0 && second != 0 ? 1 : 0;
}

int32_t DoubleSyringe::GetError() {
    if (!Both())
        return 0;
    const int32_t first = m_first->GetError();
    // The error of the first syringe hides that of the second when both have one.
    return first != 0 ? first : m_second->GetError();
}
