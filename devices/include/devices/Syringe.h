#pragma once
// Syringe pumps: a plunger in a calibrated syringe under a multi-port valve.
//
// Syringe gives every pump the same operations: relative and absolute plunger
// moves by volume, valve changes, four stored drive parameters (S drive
// speed, N return steps, M half-step mode, B backoff steps), a busy status,
// listeners, and a move state machine that carries out a whole deliver or
// withdraw of any volume over as many strokes as it needs. The machine
// advances only when its owner calls Poll(): 1 idle, 0 moving, -1 error.
//
// Volumes are in the unit of the syringe's full-stroke volume. Concrete pumps
// call the base GetPosition after computing a volume, so that channel 2
// carries every position they report.
//
// The syringe has no lock; one owner polls it at a time.

#include "devices/Device.h"

#include "support/CBRegister.h"

#include <cstdint>
#include <string>
#include <vector>

// A listener: called with its context after valve and plunger commands.
struct SyrCB {
    void (*callback)(void* context);
    void* context;
};

class Syringe : public Device {
public:
    // Move states.
    enum : int32_t {
        kIdle = 1,         // a move has finished
        kFirstValve = 2,   // first valve change of a cycle under way
        kFirstStroke = 3,  // first stroke under way
        kSecondValve = 4,  // second valve change under way
        kSecondStroke = 5, // second stroke under way
        kError = 6,
    };
    // Move modes.
    enum : int32_t { kNoMove = 0, kDeliver = 1, kWithdraw = 2 };
    // Busy bits of GetStatus.
    static constexpr uint32_t kValveBusy = 1;
    static constexpr uint32_t kPlungerBusy = 2;
    static constexpr int kChannelCount = 4;

    Syringe();
    ~Syringe() override;

    virtual bool ReadConfig();        // true
    virtual ResultCode WriteConfig(); // 0
    virtual ResultCode Reset();       // 0
    virtual std::string GetAddress() = 0;
    virtual void SetMaxVolume(float volume) = 0;
    virtual float GetMaxVolume() = 0;
    // Draws the volume in (relative); the base does nothing and answers 0.
    virtual ResultCode Aspirate(float volume);
    // Pushes the volume out (relative).
    virtual ResultCode Dispense(float volume) = 0;
    // Moves the plunger to the absolute volume.
    virtual ResultCode MoveToVolume(float volume) = 0;
    // The base fires channel 2 with the pointed-to volume (when given); 0.
    virtual ResultCode GetPosition(float* volume);
    virtual ResultCode AspirateThenDispense(float volume) = 0;
    virtual ResultCode ValveIn() = 0;
    virtual ResultCode ValveOut() = 0;
    virtual ResultCode ValveBypass() = 0;
    virtual ResultCode GetValvePosition(uint32_t* position) = 0;
    virtual ResultCode SetValvePosition(uint32_t position) = 0;
    virtual ResultCode GetParameterS(uint32_t* value) = 0;
    virtual ResultCode SetParameterS(uint32_t value) = 0;
    virtual ResultCode GetParameterN(uint32_t* value) = 0;
    virtual ResultCode SetParameterN(uint32_t value) = 0;
    virtual ResultCode GetParameterM(uint32_t* value) = 0;
    virtual ResultCode SetParameterM(uint32_t value) = 0;
    virtual ResultCode GetParameterB(uint32_t* value) = 0;
    virtual ResultCode SetParameterB(uint32_t value) = 0;
    // Busy bits: kValveBusy while the valve moves, kPlungerBusy while the
    // plunger moves.
    virtual ResultCode GetStatus(uint32_t* busy) = 0;

    // True while the move state is not idle.
    virtual bool IsBusy();
    // Pushes the volume out through the valve's input port, filling the
    // syringe through the output port first when it holds less. Answers the
    // new state (kFirstValve or kSecondValve), or the code of a failed
    // position read or valve change (the state then stays as it was).
    virtual ResultCode DeliverVolume(float volume);
    // Draws the volume in through the input port, emptying the syringe
    // through the output port first when there is no room. Answers as
    // DeliverVolume.
    virtual ResultCode WithdrawVolume(float volume);
    // One step of the move state machine. A device call that fails leaves
    // the state as it was, so the next poll repeats the step. 1 once the
    // move has finished (the first poll after the state returned to idle),
    // 0 while moving, -1 in the error state.
    virtual int Poll();
    virtual int32_t GetError();

    // Stores the state, fires channel 0 with (state, 0), answers the state.
    int32_t SetState(int32_t state);
    int32_t GetMoveState() const { return m_state; }
    int32_t GetMoveMode() const { return m_mode; }

    // Appends the listener, also when the same pair is already there.
    void AddListener(void (*callback)(void*), void* context);
    // Removes the first listener with both fields equal, if there is one.
    void RemoveListener(void (*callback)(void*), void* context);
    void NotifyListeners();
    size_t ListenerCount() const { return m_listeners.size(); }

    // Channels 0 (state changes, (state, 0)), 1 and 3 (never fired) and 2
    // (positions, (float bits, 0)). Another channel registers nothing and
    // answers channel - 3.
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    int32_t m_error = 0;
    int32_t m_state = kIdle;
    int32_t m_mode = kNoMove;
    float m_target = 0.0f;   // volume still to move
    float m_position = 0.0f; // volume held, as last read by the move steps

private:
    void StepFirstValve(uint32_t status);
    void StepFirstStroke(uint32_t status);
    void StepSecondValve(uint32_t status);
    void StepSecondStroke(uint32_t status);

    std::vector<SyrCB> m_listeners;
    CBRegister m_channels[kChannelCount];
};

namespace syringe {

// Motor steps for a volume on a pump with `stepsPerStroke` full steps and
// step multiplier k: truncate(volume * stepsPerStroke * k / maxVolume + 0.5),
// saturated to the 32-bit range. False (steps 0) when the full-stroke volume
// is not above 0, which leaves no scale to convert with.
bool StepsForVolume(float volume, float maxVolume, int32_t stepsPerStroke, int32_t k,
                    int32_t& steps);

// The answer of DeliverVolume or WithdrawVolume says that the move started
// (a new state), not that it failed (a result code).
inline bool MoveStarted(ResultCode answer) {
    return answer == static_cast<ResultCode>(Syringe::kFirstValve) ||
           answer == static_cast<ResultCode>(Syringe::kSecondValve);
}

// The volume of a step position: steps * maxVolume / stepsPerStroke / k.
float VolumeForSteps(int32_t steps, float maxVolume, int32_t stepsPerStroke, int32_t k);

} // namespace syringe

// Two syringes driven as one of twice the volume, half of each move to each.
// The syringes are not owned.
class DoubleSyringe : public Syringe {
public:
    DoubleSyringe(Syringe* first, Syringe* second);

    // True when both are set and answer true; the second is asked only
    // after the first.
    bool IsConnected() override;
    bool Initialise() override;
    const char* GetName() override; // "Double Syringe"

    bool ReadConfig() override;               // true
    ResultCode WriteConfig() override;        // 0
    ResultCode Reset() override;              // 0
    std::string GetAddress() override;        // "aBC"
    void SetMaxVolume(float volume) override; // nothing
    float GetMaxVolume() override;            // the sum of both
    ResultCode Aspirate(float volume) override;
    ResultCode Dispense(float volume) override;
    ResultCode MoveToVolume(float volume) override;
    ResultCode GetPosition(float* volume) override;         // the sum of both
    ResultCode AspirateThenDispense(float volume) override; // 0
    ResultCode ValveIn() override;
    ResultCode ValveOut() override;
    ResultCode ValveBypass() override;
    ResultCode GetValvePosition(uint32_t* position) override; // the second's
    ResultCode SetValvePosition(uint32_t position) override;
    ResultCode GetParameterS(uint32_t* value) override; // the first's
    ResultCode SetParameterS(uint32_t value) override;
    ResultCode GetParameterN(uint32_t* value) override;
    ResultCode SetParameterN(uint32_t value) override;
    ResultCode GetParameterM(uint32_t* value) override;
    ResultCode SetParameterM(uint32_t value) override;
    ResultCode GetParameterB(uint32_t* value) override;
    ResultCode SetParameterB(uint32_t value) override;
    ResultCode GetStatus(uint32_t* busy) override; // both ORed
    // Half the volume to each; the second's answer. When the first does not
    // start, the second is not asked and the first's code is the answer.
    ResultCode DeliverVolume(float volume) override;
    ResultCode WithdrawVolume(float volume) override;
    // Polls both every time: -1 if either answered -1, 1 when both answered
    // non-zero, else 0.
    int Poll() override;
    int32_t GetError() override; // the first's when non-zero, else the second's

    Syringe* First() const { return m_first; }
    Syringe* Second() const { return m_second; }

private:
    bool Both() const { return m_first && m_second; }
    // The operation on the first, then on the second when the first gave 0.
    template <class Op> ResultCode OnBoth(Op op);

    Syringe* m_first;
    Syringe* m_second;
};

// A pump whose full-stroke volume and four drive parameters live in
// "Devices/<name>.conf", the name also being the device's name: the file is
// sent to the unit once the unit has settled after its reset, and rewritten
// from the values read back. The ML500 and ML600 syringes are such pumps.
class FileConfiguredSyringe : public Syringe {
public:
    const char* GetName() override; // the name

    // Initialises, then sends the settings file once, from 5 s after the
    // last reset on; false until then, when the file is missing or the unit
    // refuses a value.
    bool ReadConfig() override;
    // Initialises, then rewrites the settings file with the values read
    // back from the unit; 1 when it is not initialised, a value cannot be
    // read or the file cannot be written.
    ResultCode WriteConfig() override;
    void SetMaxVolume(float volume) override;
    float GetMaxVolume() override;

    bool IsConfigured() const { return m_configured; }

protected:
    explicit FileConfiguredSyringe(std::string name);

    // The unit accepted a reset: notes the time and gives it 20 ms.
    void NoteReset();

    float m_maxVolume = 0.0f;

private:
    std::string m_name;
    bool m_configured = false;
    int64_t m_resetTime = 0;
};
