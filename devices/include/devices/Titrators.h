#pragma once
// The titrators: the Titrator family carried out with syringe pumps.
//
// Concentration step (SetConcentration): the withdrawing syringe draws a
// volume of sample out of the cell, then the titrant syringe delivers the
// same volume of titrant, so the cell volume stays and the concentration
// moves to the value asked for. Volume step (SetVolume): the titrant syringe
// alone adds the difference between the total added volume asked for and
// the current one. Callers then poll GetState() until it answers non-zero.
//
//   EmuTitrator    two simulated syringes (EmuSyringe)
//   ML500Titrator  ML500 units on a serial chain (HamChain, MLSyringe)
//   ML600Titrator  the ML600 pump through its automation server
//                  (ML600HamChain, ML600Syringe)
//
// Two syringes: syringe 0 delivers titrant, syringe 1 withdraws. Four:
// syringes 0 and 1 together (a DoubleSyringe) deliver, syringe 2 withdraws,
// syringe 3 is set up but takes no part. The titrator owns its syringes, the
// pair and its chain. It has no lock: one thread drives it at a time.

#include "devices/Syringe.h"
#include "devices/Titrator.h"

#include <functional>
#include <memory>
#include <string>

class HamChain;
class ML600HamChain;

// What the three titrators share: the syringe roles and the step.
class SyringeTitrator : public Titrator {
public:
    // Step states.
    enum : int32_t { kStepIdle = 0, kTitrantMoving = 1, kWithdrawing = 2, kStepError = 3 };

    SyringeTitrator();
    ~SyringeTitrator() override;

    bool IsConnected() override; // the connected flag
    bool IsTitrating() override; // a step has been started and not reset
    void Stop() override;        // nothing
    // ReadConfig of every syringe: false at the first false.
    bool InitialiseSyringes() override;
    // Advances the step: 1 idle or finished (and afterwards until the next
    // step), 0 busy, -1 error.
    int GetState() override;
    // t = 0 restores the initial concentration and moves nothing. Else the
    // step volume (t - c) x cell volume / (titrant - c) is withdrawn, then
    // delivered. 0x10200a00 for a cell volume not above 0 or a concentration
    // no step can reach (a step volume that is negative or not finite);
    // 0x10200100 without syringes; the code of a withdrawal that did not
    // start (the step then reads as failed and nothing else moves).
    ResultCode SetConcentration(float concentration) override;
    // Delivers the difference to the current total added volume.
    // 0x10200c00 (step reset) for a volume below the current one or not
    // finite; 0 for 0; 0x10200100 without a titrant syringe; the code of a
    // delivery that did not start.
    ResultCode SetVolume(float volume) override;

    Syringe* TitrantSyringe() const { return m_titrant; }
    Syringe* WithdrawingSyringe() const { return m_withdrawing; }
    Syringe* SyringeAt(size_t index) const;
    int32_t GetStepState() const { return m_stepState; }
    // The error of the syringe that failed, or the code of a move that did
    // not start.
    int32_t GetStepError() const { return m_stepError; }
    float GetStepVolume() const { return m_stepVolume; }
    float GetLastStepVolume() const { return m_lastStepVolume; }

protected:
    // Deletes the listed syringes and the pair; no role is left pointing
    // at them, and a running step is forgotten.
    void DeleteSyringes();
    // Clears the roles and the step without deleting anything.
    void DropRoles();
    // Builds the list of `count` syringes with make(index), initialising
    // each; false (entry left empty) when one cannot be made or started.
    bool BuildSyringes(size_t count,
                       const std::function<std::unique_ptr<Syringe>(size_t index)>& make);
    // Roles by the number of syringes; false for a count other than 2 or 4.
    bool AssignRoles();
    // BuildSyringes, then AssignRoles; when both succeed the titrator is
    // ready and connected. False at the first failure, the flags untouched.
    bool StartSyringes(size_t count,
                       const std::function<std::unique_ptr<Syringe>(size_t index)>& make);
    // DropRoles; the titrator is then neither ready nor connected.
    void MarkClosed();
    // Reset of the first `count` listed syringes: 1 at the first failure.
    ResultCode ResetListed(size_t count);
    // Aspirate then Dispense of the volume on the titrant syringe; the
    // first failure is the answer.
    ResultCode FlushTitrant(float volume, ResultCode withoutTitrant);
    // Called on every GetState path that answers busy.
    virtual void PauseWhileBusy();

    bool m_connected = false;
    bool m_ready = false;
    float m_stepVolume = 0.0f;
    float m_lastStepVolume = 0.0f;
    float m_cleared = 0.0f;
    int32_t m_stepState = kStepIdle;
    int32_t m_stepError = 0;
    Syringe* m_titrant = nullptr;
    Syringe* m_withdrawing = nullptr;
    std::unique_ptr<DoubleSyringe> m_pair;

private:
    void FailStep(int32_t error);
};

class EmuTitrator : public SyringeTitrator {
public:
    EmuTitrator();
    ~EmuTitrator() override;

    // Two EmuSyringes "aB" and "aC"; true at once when connected.
    bool Initialise() override;
    ResultCode ResetSyringes() override; // syringes 0 and 1
    bool IsSyringeReady() override;      // initialises; the ready flag
    ResultCode Close() override;         // deletes the syringes; 0
    int GetSyringeCount() override;      // initialises; the list size, else 0
    // Aspirate, then Dispense the volume on the titrant syringe; 0 without.
    ResultCode FlushSyringe(int volume) override;
};

class ML500Titrator : public SyringeTitrator {
public:
    ML500Titrator();
    ~ML500Titrator() override;

    // Opens the chain (the titrator's port, else the port of "ML500.conf",
    // default COM1) and builds two syringes per unit: "aB", "aC", "bB" ...
    bool Initialise() override;
    // Re-addresses the chain, then resets two syringes per unit.
    ResultCode ResetSyringes() override;
    bool IsSyringeReady() override;
    // Deletes the syringes and closes the chain when connected; 0.
    ResultCode Close() override;
    int GetSyringeCount() override;
    // As EmuTitrator, but 1 without a titrant syringe.
    ResultCode FlushSyringe(int volume) override;

    HamChain* GetChain() const { return m_chain.get(); }

protected:
    void PauseWhileBusy() override; // 1 ms

private:
    std::unique_ptr<HamChain> m_chain;
};

class ML600Titrator : public SyringeTitrator {
public:
    // The chain takes the server that ml600::CreateServer() gives.
    ML600Titrator();
    ~ML600Titrator() override;

    // Without a description, the description and the chain's address become
    // the controller's default address: "address" of "Devices/ML600.conf",
    // else 192.168.1.100. Then the chain connects and the "Left" and
    // "Right" syringes are built.
    bool Initialise() override;
    ResultCode ResetSyringes() override;
    bool IsSyringeReady() override; // the ready flag while connected
    // 1 without a chain; with an open link, deletes the syringes and
    // disconnects; 0.
    ResultCode Close() override;
    int GetSyringeCount() override; // the list size while connected
    // The pump's own flush when connected; 0.
    ResultCode FlushSyringe(int volume) override;

    ML600HamChain* GetChain() const { return m_chain.get(); }
    // The address used when the titrator has no description.
    static std::string DefaultControllerAddress();

protected:
    void PauseWhileBusy() override; // 1 ms

private:
    std::unique_ptr<ML600HamChain> m_chain;
};
