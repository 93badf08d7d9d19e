#pragma once
// The detector channel base: one signal input of the electronics unit (a
// photomultiplier or avalanche-photodiode signal path on a plug-in module).
// It joins the detector-channel family PMU with EUModule, which gives the
// channel its module slot, the module's own status block and the command
// operations. The DC channels (EUDCChannels.h) carry HV, offset, filter, AGC
// and the AutoPM; the AC channels (EUACChannels.h) the demodulator.
//
// A channel is used from one thread at a time; the link lock serialises its
// traffic with the unit and is never held across a call back to the caller
// or a question to the user.

#include "eu/EUModule.h"

#include "devices/Pmu.h"

#include <cstdint>
#include <string>
#include <vector>

class EUPMUBASE : public PMU, public virtual EUModule {
public:
    ~EUPMUBASE() override;

    // The two bases' Initialise and GetName meet here.
    bool Initialise() override = 0;
    // The channel's name ("EUPMU_1"), which also names its configuration file.
    const char* GetName() override;
    // The unit-side presence and busy queries answer the channel's own.
    bool IsPresent() override;
    bool IsBusy() override;

    // The module slot given at construction.
    int GetChannelNumber() const { return m_slot; }
    // Refreshes the module status and copies the mapped words: 0 or the
    // card result; 1 before Initialise has chosen the words.
    virtual ResultCode UpdateFromStatus() = 0;
    // 0 or 1: the module channel that carries this detector; -1 when none or
    // when the status cannot be read. Also stores the channel type word.
    virtual int FindModuleChannel() = 0;
    // The channel's flash-key command: 0x302B with the detector number, the
    // channel type word and the key.
    virtual ResultCode SendFlashKey();
    // 0x10262D00: no channel has a selectable electronic filter.
    virtual ResultCode SetElectronicFilter(uint32_t filter);
    virtual ResultCode GetElectronicFilter(uint32_t* filter) = 0;
    virtual ResultCode SetGainOffsetTrims(uint32_t gain, uint32_t offset) = 0;
    virtual ResultCode GetGainOffsetTrims(uint32_t* gain, uint32_t* offset) = 0;

    // The demodulator of the AC channels; the DC channels answer 0x10262E00.
    virtual ResultCode GetACStateFlag(uint32_t* flag);
    virtual ResultCode GetACMode(uint32_t* mode);
    virtual ResultCode GetACStateValue(uint32_t* value);
    virtual ResultCode SetDemodulatorOffsetTrims(uint32_t trims);
    virtual ResultCode GetDemodulatorOffsetTrims(uint32_t* trims);
    virtual ResultCode Set50kHzPhaseAngle(float degrees);
    virtual ResultCode Get50kHzPhaseAngle(float* degrees);
    virtual ResultCode Set100kHzPhaseAngle(float degrees);
    virtual ResultCode Get100kHzPhaseAngle(float* degrees);
    virtual ResultCode GetDemodulatorTestMode(uint32_t* mode);
    virtual ResultCode EnableDemodulatorTestMode(uint32_t mode);
    virtual bool IsDigital();
    virtual ResultCode GetACStatusWord1(uint32_t* word);
    virtual ResultCode GetACStatusWord2(uint32_t* word);

    int GetModuleWord2() override { return static_cast<int>(m_typeWord); }
    bool IsInitialised() const { return m_initialised; }

protected:
    // digital: the channel is on a digital module (types 13, 14, 15). Throws
    // std::runtime_error(allocationMessage) when the name cannot be made.
    EUPMUBASE(int detectorNumber, int slot, bool digital, const char* namePrefix,
              const char* allocationMessage);

    // The channel's configuration file, "Devices/<name>.conf".
    std::string ConfigFileName() const;
    // Replaces the configuration file with the lines: 0, or 1 when it cannot
    // be written.
    ResultCode WriteConfigLines(const std::vector<std::string>& lines) const;
    // GetFlags of an initialised channel: 1,1,1, or 0,0,0 when its presence
    // word is 0xFFFF (each written when given); 0.
    static ResultCode ReportPresence(uint32_t presenceWord, uint32_t* a, uint32_t* b, uint32_t* c);
    // The trims command (0x3013) with the detector number and the channel
    // type word: on an analogue module one parameter, the gain in the high
    // byte and the offset in the low byte; on a digital one the offset, then
    // the gain, 12 bits each. The command's result.
    ResultCode SendGainOffsetTrims(uint32_t gain, uint32_t offset);
    // The trims from the module's words in the same formats: the analogue
    // trims word holds both, the digital one the offset and digitalGainWord
    // the gain. Each written when given.
    void ReportGainOffsetTrims(uint32_t trimsWord, uint32_t digitalGainWord, uint32_t* gain,
                               uint32_t* offset) const;

    bool m_digital;
    int m_slot;
    std::string m_name;
    bool m_initialised = false;
    uint32_t m_typeWord = 0;
    bool m_offsetHeld = false;
};

// Number texts of the configuration files (C locale).
std::string EUFixed(double value, int decimals);
std::string EUDecimal(uint32_t value);
std::string EUHex(uint32_t value); // lower-case digits, no prefix
