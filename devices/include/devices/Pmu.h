#pragma once
// Detector channel family: a photomultiplier or photodiode channel 1..5 of
// the electronics unit with its HV, offset, filter, AutoPM and target.
//
// Listener channels: 0 HV (float volts in a, detector number in b),
// 1 offset (float volts), 2 filter (int), 3 target (int), 4 AGC enables (int),
// 5 reserved (never fired).

#include "devices/Device.h"

class PMU : public Device {
public:
    static constexpr int kChannelCount = 6;

    explicit PMU(int detectorNumber);
    ~PMU() override;

    const char* GetName() override; // "NoPMU"

    // True while the channel's module is busy or its status cannot be read.
    virtual bool GetOperatingState() = 0;
    // Rewrites the channel's configuration file; 0 ok, 1 failure.
    virtual ResultCode WriteConfig() = 0;
    // The detector number.
    virtual int GetModuleWord1();
    // The module-channel type word.
    virtual int GetModuleWord2() = 0;
    virtual bool IsAcquiring(); // false
    virtual ResultCode SwitchOffHV() = 0;
    virtual ResultCode RestoreHV() = 0;

    // Notifies channel 0 with (volts as float, detector number); 0.
    virtual ResultCode SetHV(double volts);
    virtual ResultCode GetHV(double* volts) = 0;
    // Notifies channel 1 with (volts as float, 0); 0.
    virtual ResultCode SetOffset(double volts);
    virtual ResultCode GetOffset(double* volts) = 0;
    // Notifies channel 2 with (filter, 0); 0.
    virtual ResultCode SetFilter(int filter);
    virtual ResultCode GetFilter(int* filter) = 0;

    // Last HV in volts, without device access.
    virtual double GetHVValue() = 0;
    virtual ResultCode StartAutoPM() = 0;
    virtual ResultCode WaitAutoPM(double* signal, double* hv) = 0;
    virtual ResultCode RequestAutoPMResults() = 0;
    // The third value is set when the AutoPM missed its target.
    virtual ResultCode GetAutoPMResults(double* signal, double* hv, uint32_t* targetMissed) = 0;
    // True when the offset is held at 0 V.
    virtual bool HasHV() = 0;
    virtual float GetTarget() = 0;
    // Notifies channel 3 with (volts as an integer, truncated, 0); 0.
    virtual ResultCode SetTarget(float volts);
    virtual float GetFineWindow() = 0;
    // The setters of the AutoPM parameters answer the stored device value.
    virtual uint32_t SetFineWindow(float value) = 0;
    virtual double GetSettlingTime() = 0;
    virtual uint32_t SetSettlingTime(float value) = 0;
    virtual float GetTimeout() = 0;
    virtual uint32_t SetTimeout(float value) = 0;
    // Last AutoPM signal in volts.
    virtual float GetGain() = 0;
    // Notifies channel 4 with (mask, 0); 0.
    virtual ResultCode SetAgcEnables(int mask);
    // AGC word read back.
    virtual ResultCode Reserved35(uint32_t* agcWord) = 0;
    // AC demodulator: frequency index and reduced-gain selector.
    virtual ResultCode Reserved36(uint32_t frequency, uint32_t selector) = 0;
    virtual ResultCode Reserved37(uint32_t* frequency) = 0;
    // AC sub-channel enables, low-pass filter, test DAC, enables read-back;
    // the family answers 0 and does nothing.
    virtual ResultCode Reserved38(uint32_t x, uint32_t y, uint32_t xy);
    virtual ResultCode Reserved39(uint32_t filter);
    virtual ResultCode Reserved40(uint32_t value);
    virtual ResultCode Reserved41(uint32_t* enables);

    // Names under which the service pages use the demodulator slots.
    ResultCode SetDemodulationFrequency(uint32_t frequency, uint32_t reducedGain) {
        return Reserved36(frequency, reducedGain);
    }
    ResultCode GetDemodulationFrequency(uint32_t* frequency) { return Reserved37(frequency); }
    // The one demodulation word split: bit 0 the frequency index (0 50 kHz,
    // 1 100 kHz), bit 1 the reduced-gain flag. Each written when given.
    ResultCode GetDemodulationFrequency(uint32_t* index, uint32_t* reducedGain) {
        uint32_t word = 0;
        const ResultCode result = Reserved37(&word);
        if (result == 0) {
            if (index)
                *index = word & 1;
            if (reducedGain)
                *reducedGain = (word >> 1) & 1;
        }
        return result;
    }
    // The AGC word: bit 4 AGC on, bits 0..2 the largest gain step it may use.
    ResultCode GetAgcEnables(uint32_t* agcWord) { return Reserved35(agcWord); }
    ResultCode SetSubchannelEnables(uint32_t x, uint32_t y, uint32_t xy) {
        return Reserved38(x, y, xy);
    }
    ResultCode GetSubchannelEnables(uint32_t* enables) { return Reserved41(enables); }
    ResultCode SetLowPassFilter(uint32_t filter) { return Reserved39(filter); }
    ResultCode SetTestDac(uint32_t value) { return Reserved40(value); }

    // Listener on channel 0..5; a larger channel answers channel - 5.
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

    int DetectorNumber() const { return m_detectorNumber; }

protected:
    CBRegister m_callbacks[kChannelCount];
    int m_detectorNumber;
};
