#pragma once
// The comms module of the electronics unit: the module through which the card
// library reaches the unit and which answers the unit-wide commands (reset,
// self test, echo, busy query, sample period, HV shutdown, digital outputs).
// It keeps the unit-wide status block: installed and booted modules, module
// types by slot, temperatures and the sample period.
//
// EUComms is the common base of every electronics-unit class (modules,
// detector channels and the other devices on the unit), so each of them can
// ask for the unit's status and send unit-wide commands. The comms status
// block, its cache time, the module masks and types and the sample-period
// cache are process-wide, shared by every EUComms object.
//
// Locking: the status caches are guarded by EUDevice3::LinkLock(). The link
// lock is never held across a card call that may put a question to the user
// (the binding's retry and failure boxes): a status request is made into a
// block of its own with the lock released and copied into the cache under
// the lock, and packets are exchanged in a private buffer. So a call from the
// GUI thread never waits on a lock that a worker holds while it waits for the
// GUI.

#include "eu/EUDevice3.h"

#include "devices/DevicePointers.h"
#include "devices/ResultCodes.h"

#include <cstdint>

class EUComms : public virtual EUDevice3, public EUCommsServices {
public:
    // Throws as EUDevice3 does when the link cannot be made. Marks the comms
    // status stale.
    EUComms();
    ~EUComms() override;

    // Once per process: reads the comms status and fixes the comms module
    // type, the installed and booted masks and the module types by slot.
    // False (and tried again by the next call) when the status cannot be read.
    bool Initialise() override;
    // The unit-wide reset (SystemReset).
    ResultCode Reset() override;
    ResultCode SystemReset();
    // 0 when the comms module type is 1, else the link's reserved operation.
    ResultCode LinkReserved1() override;

    // Marks the comms status stale and reads it (ReadStatus).
    virtual ResultCode ForceStatusUpdate();
    // Refreshes the comms status block when it is older than 25 ms or marked
    // stale: 0 or the card result. Modules override it for their own block.
    virtual ResultCode ReadStatusBlock();
    // Type code 1..15 of the module in slot 0..9 when the slot is installed,
    // else 0 (also for a stored code outside 1..15).
    virtual int GetModuleType(int slot);
    // "EUComms".
    virtual const char* GetName();
    // The installed mask (bit i: slot i) when Initialise succeeds, else 0.
    virtual uint32_t GetInstalledModules();
    // Bit `slot` of the installed mask; false for a slot outside 0..9.
    virtual bool IsModuleInstalled(int slot);
    // The booted mask when Initialise succeeds, else 0.
    virtual uint32_t GetBootedModules();
    // Refreshes the comms block and copies the 48 words of EUCommsCopiedWords
    // into this object: 0 or the card result.
    virtual ResultCode ReadStatus();
    // Initialise, as the object's class defines it, answers true.
    virtual bool IsPresent();
    // Self test of the comms module (0x3001, mode 1).
    virtual ResultCode SelfTest();
    // One 256-word loop-back exchange: the card result, or 1 when the reply's
    // word 0 is not 256; 0 when the echo is good.
    virtual ResultCode EchoTest();
    // Digital output `bit` (taken modulo 4) on or off.
    virtual ResultCode SetDIO(int bit, bool state);
    virtual ResultCode CalibrateZeroOffsets();
    virtual ResultCode StopAcquisition();
    // The busy query, without retry: busy on any non-zero answer, so a unit
    // that cannot be reached reads as busy.
    virtual bool IsBusy();
    // The cached sample period in microseconds, known or not.
    virtual double GetCachedSamplePeriod();
    // Sets the sample period (6.5..6553.5 microseconds, sent in tenths):
    // 1 while the unit is busy, 0x10280300 for a period outside the range,
    // else the command's result.
    virtual ResultCode SetSamplePeriod(double microseconds);
    // The sample period in microseconds (out may be null): 1 while the unit
    // is busy; the cached value when known, else status word 171 / 10.
    virtual ResultCode GetSamplePeriod(double* microseconds);
    // The process-wide comms status block (256 words).
    const uint16_t* GetStatusBlock();
    // The unit's automatic HV shutdown on (non-zero) or off.
    ResultCode SetHVShutdown(uint8_t on) override;

    // Temperatures in degrees C and status word 166. Each refreshes the comms
    // status first; a failed read is answered and the output left untouched;
    // a null output only refreshes.
    virtual ResultCode GetRackTemperature(float* degrees);
    ResultCode GetSystemTemperature1(float* degrees) override;
    virtual ResultCode GetSystemTemperature2(float* degrees);
    virtual ResultCode GetStatusWord166(uint32_t* word);

    // The comms module type (1 fibre-optic, 11 USB, -1 until known) and the
    // extra comms word (status word 147 for a USB comms module, else -1).
    int GetCommsModuleType() const;
    int GetExtraCommsWord() const;
    // Comms status word 172, refreshed as the temperatures are.
    ResultCode GetStatusWord172(uint32_t* word);
    // Command 0x30B0 without retry (the service pages' unnamed command).
    ResultCode SendCommand30B0();

    // This object's copy of comms status word `word` as taken by the last
    // ReadStatus (0 for a word that is not copied or before the first read).
    uint16_t GetCopiedStatusWord(int word) const;

    // Clears every process-wide comms state: the cached block, the
    // initialisation, the masks and types, the sample period (tests).
    static void ResetProcessState();

protected:
    // A status request 0x3002 (mode, slot) into block (256 words), with the
    // link lock released; a busy answer is asked once more after 1 ms.
    ResultCode RequestStatusBlock(int mode, int slot, uint16_t* block);
    // Exchanges a 256-word packet (the last *count words go out, the reply
    // replaces the buffer) without holding the link lock.
    ResultCode ExchangePacket(uint16_t* words, int32_t* count);
    // Word `word` of the process-wide comms block, under the link lock.
    static uint16_t CommsWord(int word);

private:
    ResultCode ReadTemperature(int word, float* degrees);

    uint16_t m_copy[48] = {};
};
