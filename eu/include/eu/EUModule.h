#pragma once
// One plug-in module of the electronics unit (slots 0..9): its own 256-word
// status block with a 10 ms cache, its version bytes and type code, and the
// per-module self test, echo test, busy query and command sending. Every
// device class that lives on a module derives from EUModule as a virtual
// base; the module classes (EUModuleClasses.h) add what is particular to one
// module type, and CreateModule makes the right one from a type code.
//
// Each module object keeps its own cache time, so polling one module never
// keeps another module's cached status from being refreshed.

#include "eu/EUComms.h"

#include "support/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class EUModule : public virtual EUComms {
public:
    // slot 0..9; -1 stands for the comms module itself. Reads nothing.
    explicit EUModule(int slot);
    ~EUModule() override;

    // Reads the module status every time; sets the version bytes and the
    // type code (high byte of status word 2). True when the type is not 0.
    bool Initialise() override;
    // The unit-wide reset in the base; the module classes have their own.
    ResultCode Reset() override;
    // EUDevice3::SendCommand; a success marks the module status stale.
    ResultCode SendCommand(int32_t code, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
                           int32_t p4 = 0, int32_t p5 = 0, int32_t p6 = 0) override;
    // Refreshes the module's block when it is older than 10 ms or marked
    // stale: 0 (nothing due, or read) or the card result.
    ResultCode ReadStatusBlock() override;
    const char* GetName() override = 0;
    bool IsPresent() override = 0;
    // Self test of this module (0x3001, mode 2 and the slot).
    ResultCode SelfTest() override;
    // A 256-word pattern echoed through the module: the card result when the
    // exchange fails, else the number of words that came back different.
    ResultCode EchoTest() override;
    // Busy when the busy query answers 0x10000003, or (for a module slot)
    // when a module status request sent as a command does; other failures
    // count as not busy.
    bool IsBusy() override;

    // The module's own block (read it after a refresh; words are written
    // under the link lock).
    const uint16_t* GetStatusBlock() const { return m_status; }
    // The detector or motor numbers of the module's channels; 0 in the base.
    virtual int GetChannel1Number();
    virtual int GetChannel2Number();
    // Word `index` (0..255) after a refresh: the card result; the word is
    // written only on success and when `word` is given. An index outside
    // 0..255 answers 1.
    virtual ResultCode GetStatusWord(int index, uint32_t* word);
    // Bit 1 of the modulator status word captured at initialisation; false
    // for the modules without a modulator.
    virtual bool GetStatusFlagBit1();

    // Low byte of status word 4 (the revision), 0 when it cannot be read.
    int GetRevision();
    // Status word 4 can be read.
    bool IsStatusReadable();
    int GetModuleTypeCode() const { return m_typeCode; }
    // The display name of the type code ("Unknown Module" for others).
    const char* GetModuleTypeName() const;
    // Version byte 0 (revision), 1 or 2; -1 until known.
    int GetVersionByte(int which) const;
    int GetSlot() const { return m_slot; }
    // The class's id prefix and the slot ("EUCM1_2"); empty for the base.
    const std::string& GetIdText() const { return m_idText; }

    // The module object for a type code: null for codes outside 1..15, for
    // the comms modules (1, 11) and when memory runs out; an exception from
    // the object's construction passes to the caller.
    static std::unique_ptr<EUModule> CreateModule(int type, int slot);

protected:
    // The module classes: their own type code and id text. Throws
    // std::runtime_error(allocationMessage) when the id cannot be made.
    EUModule(int slot, int typeCode, const char* idPrefix, const char* allocationMessage);

    // The module classes' initialisation: reads the status once, sets the
    // version bytes and lets capture take its words (under the link lock).
    // Later calls answer true at once.
    bool InitialiseOnce(const std::function<void(const uint16_t* block)>& capture);
    // Refreshes the module status (ReadStatusBlock) and, when that succeeds,
    // lets capture take its words under the link lock: the refresh's result.
    ResultCode CaptureStatus(const std::function<void(const uint16_t* block)>& capture);
    // Channel numbers from words 244 and 243 (a negative word gives 0).
    void CaptureChannelNumbers(const uint16_t* block);
    // Marks the module status stale, so that the next read refreshes it.
    void MarkStatusStale();
    // After a status read: the version bytes from the block just read (still
    // cached), as Initialise takes them; the type code stays the device's own.
    void RenewVersionBytes();

    int m_typeCode = 0;
    int m_channel1 = 0;
    int m_channel2 = 0;

private:
    void SetVersionBytes(const uint16_t* block);

    uint16_t m_status[256] = {};
    bool m_stale = true;
    int m_version[3] = {-1, -1, -1};
    int m_slot;
    bool m_timeStarted = false;
    support::Clock::TimePoint m_lastRead{};
    std::string m_idText;
    bool m_initialised = false;
};
