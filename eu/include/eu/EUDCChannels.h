#pragma once
// The DC detector channels: a detector's direct signal with its HV, offset,
// filter, AGC and the AutoPM that servoes the HV until the signal reaches a
// target voltage.
//   EUPMU        either channel of a PMT module (type 2)
//   EUDCPMU      the DC channel of a PEM module (analogue 3 or digital 13)
//   EUDCAPD      the DC channel of an APD module (analogue 10 or digital 14)
//   EUDigiDCPMU  either channel of a digital PMT module (type 15)
// They share one body (EUDCChannel) and differ in the constants of
// EUDCChannelTraits: the status words they read, the module channels they
// accept, a few limits, the AutoPM results command, the trims format, the
// offset-held rule and the configuration file.
//
// The AutoPM: StartAutoPM sends the target, fine window, settling time and
// timeout; the caller polls WaitAutoPM while it answers 0x10000003 (busy),
// takes 0 as success and 0x10000005 as the target missed within the
// timeout, and may read the settled values with GetAutoPMResults.

#include "eu/EUPMUBASE.h"
#include "eu/EUProtocol.h"

#include <cstdint>

struct EUDCChannelTraits;

class EUDCChannel : public EUPMUBASE {
public:
    ~EUDCChannel() override;

    // Device
    // Initialise, a successful status refresh and a non-zero detector word.
    bool IsConnected() override;
    // 1,1,1, or 0,0,0 when the presence word is 0xFFFF; 1 when not initialised.
    ResultCode GetFlags(uint32_t* a, uint32_t* b, uint32_t* c) override;
    // Once: locates the detector on its module, checks the channel type,
    // reads the status and the configuration file and sends the AutoPM
    // parameters and AGC enables. A failure is tried again by the next call.
    bool Initialise() override;

    // PMU
    // True while the module is busy or its status cannot be read.
    bool GetOperatingState() override;
    // Rewrites "Devices/<name>.conf": 0, or 1 on failure.
    ResultCode WriteConfig() override;
    bool IsAcquiring() override;
    // Remembers the HV and sets 0 V.
    ResultCode SwitchOffHV() override;
    // Sets the remembered HV again when the HV now reads zero.
    ResultCode RestoreHV() override;
    // Clamped to 0..1000 V; notifies the HV listeners.
    ResultCode SetHV(double volts) override;
    ResultCode GetHV(double* volts) override;
    // 0..10 V, else 0x10262900; 0 V is sent while the offset is held.
    ResultCode SetOffset(double volts) override;
    ResultCode GetOffset(double* volts) override;
    // Filter index 0..7, else 0x10262A00.
    ResultCode SetFilter(int filter) override;
    ResultCode GetFilter(int* filter) override;
    double GetHVValue() override;
    ResultCode StartAutoPM() override;
    ResultCode WaitAutoPM(double* signal, double* hv) override;
    ResultCode RequestAutoPMResults() override;
    ResultCode GetAutoPMResults(double* signal, double* hv, uint32_t* complete) override;
    // True when the offset is held at 0 V.
    bool HasHV() override;
    float GetTarget() override;
    // Clamped to 1.5..8.499 V; notifies the target listeners.
    ResultCode SetTarget(float volts) override;
    float GetFineWindow() override;
    uint32_t SetFineWindow(float value) override;
    double GetSettlingTime() override;
    uint32_t SetSettlingTime(float value) override;
    float GetTimeout() override;
    uint32_t SetTimeout(float value) override;
    // The last AutoPM signal in volts.
    float GetGain() override;
    // The mask ANDed with 0x17.
    ResultCode SetAgcEnables(int mask) override;
    ResultCode Reserved35(uint32_t* agcWord) override;
    // No demodulator: 0x10262E00.
    ResultCode Reserved36(uint32_t frequency, uint32_t selector) override;
    ResultCode Reserved37(uint32_t* frequency) override;
    ResultCode Reserved41(uint32_t* enables) override;

    // EUPMUBASE
    ResultCode UpdateFromStatus() override;
    int FindModuleChannel() override;
    ResultCode GetElectronicFilter(uint32_t* filter) override;
    ResultCode SetGainOffsetTrims(uint32_t gain, uint32_t offset) override;
    ResultCode GetGainOffsetTrims(uint32_t* gain, uint32_t* offset) override;

    // The AutoPM parameters in device units.
    uint32_t GetTargetRaw() const { return m_target; }
    uint32_t GetFineWindowRaw() const { return m_fineWindow; }
    uint32_t GetSettlingTimeRaw() const { return m_settlingTime; }
    uint32_t GetTimeoutRaw() const { return m_timeout; }
    // The AutoPM-complete flag of the last GetAutoPMResults.
    bool GetAutoPMComplete() const { return m_autoPMComplete; }
    double GetSavedHV() const { return m_savedHV; }

protected:
    EUDCChannel(const EUDCChannelTraits& traits, int detectorNumber, int slot, bool digital);

private:
    // The module's words this channel reads, copied by UpdateFromStatus.
    struct Cached {
        uint32_t detectorNumber, typeWord, electronicFilter, presence;
        uint32_t signal, signalLow, complete, hv, offset, filter, agc, trims, gainTrim;
        uint32_t moduleType; // high byte of word 2
        uint32_t firmware;   // low byte of word 2
    };

    void CopyWords(const uint16_t* block);
    double SignalFrom(uint32_t high, uint32_t low) const;
    void ReadConfiguration(double* target, double* fineWindow, double* settlingTime,
                           double* timeout, long* agcMask);
    // The offset in volts from a status refresh, or the failure.
    ResultCode ReadOffset(double* volts);

    const EUDCChannelTraits& m_traits;
    const EUDCChannelWords* m_words = nullptr; // chosen by Initialise
    Cached m_cached{};
    uint32_t m_target = 52400;
    uint32_t m_fineWindow = 20;
    uint32_t m_settlingTime = 200;
    uint32_t m_timeout = 2000;
    bool m_autoPMComplete = false;
    double m_savedHV = 0.0;
    double m_lastSignal = 0.0;
    double m_lastHV = 0.0;
    double m_lastOffset = 0.0;
};

class EUPMU final : public EUDCChannel {
public:
    // detector number 1..5 on a PMT module in slot 0..9.
    EUPMU(int detectorNumber, int slot);
};

class EUDCPMU final : public EUDCChannel {
public:
    // digital: 1 on a digital PEM module (13), 0 on an analogue one (3).
    EUDCPMU(int detectorNumber, int slot, int digital);
};

class EUDCAPD final : public EUDCChannel {
public:
    // digital: 1 on a digital APD module (14), 0 on an analogue one (10).
    EUDCAPD(int detectorNumber, int slot, int digital);
};

class EUDigiDCPMU final : public EUDCChannel {
public:
    EUDigiDCPMU(int detectorNumber, int slot);
};
