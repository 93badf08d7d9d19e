#pragma once
// MLSyringe: one syringe (B or C) of an ML500-series unit on a HamChain. It
// carries out the syringe operations with the unit's ASCII command set:
// plunger moves in motor steps (1000 x k per stroke), valve moves, parameter
// sets verified by reading them back, and a status query whose bits drive
// the move state machine.
//
// Its settings file is "Devices/ML500<address>.conf" (maxVolume,
// driveSpeed, returnSteps, backoffSteps, halfStep); ReadConfig sends it to
// the unit once the unit has had 5 s to finish its reset.
//
// Moves first wait for the unit to be idle, polling its status every 20 ms
// (valve moves: the valve bit, 50 ms for SetValvePosition); the wait ends
// with 0x10000300 when the unit stays busy too long.

#include "devices/Syringe.h"

#include <cstdint>
#include <string>

class HamChain;

class MLSyringe : public FileConfiguredSyringe {
public:
    // address: "aB", "aC", "bB", "bC", "cB", "cC", "dB" or "dC"; another
    // throws std::invalid_argument("Invalid syringe address value."). The
    // chain is not owned.
    MLSyringe(const std::string& address, HamChain* chain);

    // Initialises, then asks the unit's error status: true when it answers
    // with the "not initialised" bit (0x10) clear.
    bool IsConnected() override;
    // Resets the unit once; false without a chain or when the reset fails.
    bool Initialise() override;
    // Named "ML500" + address; the settings file (FileConfiguredSyringe) is
    // "Devices/ML500<address>.conf".

    // address + "XR"; 1 without a chain or when the unit does not accept it.
    ResultCode Reset() override;
    std::string GetAddress() override;
    // Nothing (0) unless 0 < volume <= the full-stroke volume; at least one
    // step.
    ResultCode Aspirate(float volume) override;
    ResultCode Dispense(float volume) override;
    // No range test; 0x10200600 without a full-stroke volume.
    ResultCode MoveToVolume(float volume) override;
    // 0x10200300 while the step multiplier is not known.
    ResultCode GetPosition(float* volume) override;
    ResultCode AspirateThenDispense(float volume) override;
    ResultCode ValveIn() override;
    ResultCode ValveOut() override;
    ResultCode ValveBypass() override;
    ResultCode GetValvePosition(uint32_t* position) override;
    ResultCode SetValvePosition(uint32_t position) override;
    ResultCode GetParameterS(uint32_t* value) override;
    ResultCode SetParameterS(uint32_t value) override;
    ResultCode GetParameterN(uint32_t* value) override;
    ResultCode SetParameterN(uint32_t value) override;
    // 0 or 1 (also sets k); 2 reads as 1; another answer gives 1.
    ResultCode GetParameterM(uint32_t* value) override;
    ResultCode SetParameterM(uint32_t value) override;
    ResultCode GetParameterB(uint32_t* value) override;
    ResultCode SetParameterB(uint32_t value) override;
    ResultCode GetStatus(uint32_t* busy) override;

    int32_t GetStepMultiplier() const { return m_k; }

private:
    // At most seven rounds of: read the value back, stop when it is the
    // one wanted, else send it. 0 once confirmed, else 1.
    ResultCode SetVerified(const char* query, const char* set, uint32_t value);
    ResultCode QueryParameter(const char* query, uint32_t* value);
    ResultCode PlungerMove(const char* command, float volume);
    ResultCode ValveMove(const std::string& command, int pauseMs);
    bool IsSyringeC() const { return m_address.size() > 1 && m_address[1] == 'C'; }

    HamChain* m_chain;
    std::string m_address;
    int32_t m_addressIndex;
    bool m_initialised = false;
    int32_t m_k = 0;
    uint32_t m_s = 0;
    uint32_t m_n = 0;
    uint32_t m_b = 0;
};
