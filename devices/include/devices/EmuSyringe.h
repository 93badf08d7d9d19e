#pragma once
// EmuSyringe: a simulated syringe pump without hardware. It counts plunger
// steps over a full stroke of 1000 x k steps (k = 2 for half steps), moves
// at once and is never busy.

#include "devices/Syringe.h"

#include <string>

class EmuSyringe : public Syringe {
public:
    // Named "Emu500" followed by the address.
    explicit EmuSyringe(const std::string& address);

    bool IsConnected() override; // true
    // The first time: plunger at 0, full-stroke volume 1.0, half steps, S 4,
    // N 3, B 15, valve position 1. True every time.
    bool Initialise() override;
    const char* GetName() override;

    // ReadConfig (true), WriteConfig and Reset (0) are the family's.
    std::string GetAddress() override;
    // Stores only a volume above 0.
    void SetMaxVolume(float volume) override;
    float GetMaxVolume() override;
    // A negative volume gives 0x10200500, a full-stroke volume of 0
    // 0x10200600. A tiny volume moves one step; a move past the full
    // stroke leaves the plunger where it is. Listeners are told either way.
    ResultCode Aspirate(float volume) override;
    // As Aspirate, downwards; a move below 0 leaves the plunger.
    ResultCode Dispense(float volume) override;
    // As Aspirate, but a count of 0 stays 0; a position outside the stroke
    // leaves the plunger.
    ResultCode MoveToVolume(float volume) override;
    // 0x10200600 while the step multiplier is 0.
    ResultCode GetPosition(float* volume) override;
    ResultCode AspirateThenDispense(float volume) override; // 0
    ResultCode ValveIn() override;                          // position 1
    ResultCode ValveOut() override;                         // position 4
    ResultCode ValveBypass() override;                      // position 3
    ResultCode GetValvePosition(uint32_t* position) override;
    ResultCode SetValvePosition(uint32_t position) override;
    ResultCode GetParameterS(uint32_t* value) override;
    ResultCode SetParameterS(uint32_t value) override;
    ResultCode GetParameterN(uint32_t* value) override;
    ResultCode SetParameterN(uint32_t value) override;
    // k - 1.
    ResultCode GetParameterM(uint32_t* value) override;
    // 0 or 1 (k = value + 1); another value gives 0x10200400.
    ResultCode SetParameterM(uint32_t value) override;
    ResultCode GetParameterB(uint32_t* value) override;
    ResultCode SetParameterB(uint32_t value) override;
    ResultCode GetStatus(uint32_t* busy) override; // always 0

    int32_t PlungerSteps() const { return m_steps; }

private:
    // The checks of a move and its step count.
    ResultCode StepsFor(float volume, bool atLeastOne, int32_t& steps);
    int64_t FullStroke() const { return 1000LL * m_k; }
    // Takes the new plunger position when it lies on the stroke.
    void MovePlungerTo(int64_t steps);

    bool m_initialised = false;
    std::string m_address;
    float m_maxVolume = 0.0f;
    int32_t m_k = 0;
    std::string m_name;
    int32_t m_steps = 0;
    uint32_t m_valve = 0;
    uint32_t m_s = 0;
    uint32_t m_n = 0;
    uint32_t m_b = 0;
};
