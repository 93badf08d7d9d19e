#pragma once
// The AC detector channels: the demodulated (lock-in) output of a PEM module
// (EUACPMU: analogue type 3, digital 13) or an APD module (EUACAPD: analogue
// 10, digital 14), always the module's second channel. An AC channel has no
// HV, offset, AGC or AutoPM of its own: it reads the HV of the detector that
// feeds it, and sets its signal gain, demodulation frequency, sub-channel
// enables, low-pass filter, test DAC, demodulator offset trims and phase
// angles. The two classes differ only in their configuration file's
// version line.

#include "eu/EUPMUBASE.h"

#include <cstdint>

class EUACChannel : public EUPMUBASE {
public:
    ~EUACChannel() override;

    // Device
    bool IsConnected() override;
    ResultCode GetFlags(uint32_t* a, uint32_t* b, uint32_t* c) override;
    // Chooses the fixed status words; no device access, always true.
    bool Initialise() override;

    // PMU
    // True when the module status cannot be read.
    bool GetOperatingState() override;
    ResultCode WriteConfig() override;
    int GetModuleWord2() override; // 2
    // No HV of its own: 0x10261700.
    ResultCode SwitchOffHV() override;
    ResultCode RestoreHV() override;
    ResultCode SetHV(double volts) override;
    // The HV of the detector that feeds the channel.
    ResultCode GetHV(double* volts) override;
    // No offset: 0x10261600; the offset reads 0 V.
    ResultCode SetOffset(double volts) override;
    ResultCode GetOffset(double* volts) override;
    // The AC signal gain 0..7, else 0x10262A00.
    ResultCode SetFilter(int gain) override;
    ResultCode GetFilter(int* gain) override;
    double GetHVValue() override;
    // No AutoPM: 0x10261F00.
    ResultCode StartAutoPM() override;
    ResultCode WaitAutoPM(double* signal, double* hv) override;
    ResultCode RequestAutoPMResults() override;
    ResultCode GetAutoPMResults(double* signal, double* hv, uint32_t* complete) override;
    bool HasHV() override; // false
    // The AutoPM parameters do not exist here: 0, and setting them does nothing.
    float GetTarget() override;
    ResultCode SetTarget(float volts) override;
    float GetFineWindow() override;
    uint32_t SetFineWindow(float value) override;
    double GetSettlingTime() override;
    uint32_t SetSettlingTime(float value) override;
    float GetTimeout() override;
    uint32_t SetTimeout(float value) override;
    float GetGain() override;
    // No AGC: 0x10260200.
    ResultCode SetAgcEnables(int mask) override;
    ResultCode Reserved35(uint32_t* agcWord) override;
    // Demodulation frequency (bit 0 of frequency) and reduced-gain selector.
    ResultCode Reserved36(uint32_t frequency, uint32_t selector) override;
    ResultCode Reserved37(uint32_t* frequency) override;
    // Sub-channel enables, low-pass filter (0..3), test DAC (0..7).
    ResultCode Reserved38(uint32_t x, uint32_t y, uint32_t xy) override;
    ResultCode Reserved39(uint32_t filter) override;
    ResultCode Reserved40(uint32_t value) override;
    // The sub-channel enables from the comms status.
    ResultCode Reserved41(uint32_t* enables) override;

    // EUPMUBASE
    ResultCode UpdateFromStatus() override;
    int FindModuleChannel() override; // 1
    ResultCode GetElectronicFilter(uint32_t* filter) override;
    ResultCode SetGainOffsetTrims(uint32_t gain, uint32_t offset) override;
    ResultCode GetGainOffsetTrims(uint32_t* gain, uint32_t* offset) override;
    ResultCode GetACStateFlag(uint32_t* flag) override;
    ResultCode GetACMode(uint32_t* mode) override;
    ResultCode GetACStateValue(uint32_t* value) override;
    ResultCode SetDemodulatorOffsetTrims(uint32_t trims) override;
    ResultCode GetDemodulatorOffsetTrims(uint32_t* trims) override;
    // Clamped to 0..359.8 degrees, sent in tenths.
    ResultCode Set50kHzPhaseAngle(float degrees) override;
    ResultCode Get50kHzPhaseAngle(float* degrees) override;
    ResultCode Set100kHzPhaseAngle(float degrees) override;
    ResultCode Get100kHzPhaseAngle(float* degrees) override;
    ResultCode GetDemodulatorTestMode(uint32_t* mode) override;
    // Mode 0..7 (bit 0 PEM inject, bit 1 demodulator test, bit 2 amplifier B).
    ResultCode EnableDemodulatorTestMode(uint32_t mode) override;
    ResultCode GetACStatusWord1(uint32_t* word) override;
    ResultCode GetACStatusWord2(uint32_t* word) override;

    // 2 on analogue modules, 4 on digital ones.
    uint32_t GetChannelSelector() const { return m_typeWord; }

protected:
    EUACChannel(int detectorNumber, int slot, int digital, const char* allocationMessage,
                const char* versionLine);

private:
    struct Cached {
        uint32_t detectorNumber, typeWord, electronicFilter, stateValue, feedingHV;
        uint32_t signalGain, trims, mode, frequency, phase50, phase100;
        uint32_t demodulatorTrims, testMode, status1, gainTrimDigital, status2;
        uint32_t firmware;
    };

    // Takes the channel's words from the module's block into the cache.
    void CopyWords(const uint16_t* block);
    // Refreshes the status for the latch-reading operations: 0 or the failure.
    ResultCode RefreshForState();
    // Refreshes and reads one cached word; a failed refresh answers failure.
    ResultCode ReadWord(uint32_t Cached::*field, ResultCode failure, uint32_t* word);
    // Initialises, refreshes and reads one cached word: the refresh's result.
    ResultCode ReadStatusWord(uint32_t Cached::*field, uint32_t* word);
    ResultCode SetPhaseAngle(uint16_t command, float degrees);
    ResultCode GetPhaseAngle(uint32_t Cached::*field, float* degrees);

    const char* m_versionLine;
    Cached m_cached{};
    bool m_acLatch = false;
};

class EUACPMU final : public EUACChannel {
public:
    // digital: 1 on a digital PEM module (13), 0 on an analogue one (3).
    EUACPMU(int detectorNumber, int slot, int digital);
};

class EUACAPD final : public EUACChannel {
public:
    // digital: 1 on a digital APD module (14), 0 on an analogue one (10).
    EUACAPD(int detectorNumber, int slot, int digital);
};
