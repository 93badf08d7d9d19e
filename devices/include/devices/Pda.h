#pragma once
// Photodiode array family: a line of pixels read out as a spectrum, with
// integration period, scan period, gain and offset, three stored presets of
// those settings and a pixel-to-wavelength polynomial. The family reads and
// writes "Devices/PDA.conf" and "Devices/PDA_1.conf" .. "Devices/PDA_3.conf".
//
// Listener channels: 0 integration period (int), 1 scan period (int),
// 2 offset (double), 3 gain (int), 4 preset (int).

#include "devices/Device.h"

#include <vector>

class PDA : public Device {
public:
    static constexpr int kChannelCount = 5;
    static constexpr int kPresetCount = 3;

    struct Preset {
        double offset = 0.0;
        int32_t gain = 0;
        int32_t scanPeriod = 0;
        int32_t integrationPeriod = 0;
    };

    PDA();
    ~PDA() override;

    // Once: reads "Devices/PDA.conf" (false when it does not exist), computes
    // the pixel wavelengths, reads the preset files and finds the preset that
    // matches the current settings.
    bool Initialise() override;

    // Rewrites "Devices/PDA.conf"; 1 when it cannot be written, else 0.
    virtual ResultCode WriteConfig();
    virtual bool IsBusy();            // false
    virtual bool IsAcquiring();       // false
    virtual void UseNormalScanning(); // nothing
    virtual void UseFastScanning();   // nothing
    // Each setter notifies its channel with the value; 0.
    virtual ResultCode SetIntegrationPeriod(int us);
    virtual ResultCode GetIntegrationPeriod(int* us) = 0;
    virtual ResultCode SetScanPeriod(int us);
    virtual ResultCode GetScanPeriod(int* us) = 0;
    virtual ResultCode SetOffset(double volts);
    virtual ResultCode GetOffset(double* volts) = 0;
    virtual ResultCode SetGain(int gain);
    virtual ResultCode GetGain(int* gain) = 0;
    virtual ResultCode GetFastSetting();   // rc::kPdaNoFastSetting
    virtual ResultCode GetNormalSetting(); // rc::kPdaNoNormalSetting
    // Index above 2 (or below 0) answers 1; else records the preset and,
    // when notify, notifies channel 4 with (index, 0); 0.
    virtual ResultCode SelectPreset(int index, bool notify);
    virtual ResultCode GetWavelengthTable(uint32_t a, uint32_t b); // 0
    virtual ResultCode Reserved23();                               // 0

    // Pixel i (1-based) = a2 i^2 + a1 i + a0 as float. False (table left as
    // it was) when the array size is not positive or |a0| or |a1| < 1e-10.
    bool ComputeWavelengths();
    // With a current preset: stores the values in it and, when write, rewrites
    // its file. Without a current preset nothing is done.
    // Answers false when the file could not be written.
    bool WritePresetFile(double offset, int gain, int scanPeriod, int integrationPeriod,
                         bool write);
    std::vector<float> GetWavelengths() const { return m_wavelengths; }

    // Fields of the current preset; 0 when there is none.
    double GetPresetOffset() const;
    int GetPresetGain() const;
    int GetPresetScanPeriod() const;
    int GetPresetIntegrationPeriod() const;

    int GetArraySize() const { return m_arraySize; }
    int GetCurrentPreset() const { return m_currentPreset; }
    // Preset 0..2.
    const Preset& GetPreset(int index) const { return m_presets[index]; }
    double A0() const { return m_a0; }
    double A1() const { return m_a1; }
    double A2() const { return m_a2; }
    // Replaces the wavelength polynomial; ComputeWavelengths makes the table.
    void SetCalibration(double a0, double a1, double a2) {
        m_a0 = a0;
        m_a1 = a1;
        m_a2 = a2;
    }

    // Listener on channel 0..4; a larger channel answers channel - 4.
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    // The preset matching the current settings, or -1.
    int FindMatchingPreset() const;
    // The current preset, or null when there is none.
    const Preset* CurrentPreset() const;

    double m_offset = 0.0;
    int32_t m_gain = 0;
    int32_t m_scanPeriod = 0;
    int32_t m_integrationPeriod = 0;
    bool m_initialised = false;
    int32_t m_arraySize = 0;
    double m_a0 = 0.0;
    double m_a1 = 0.0;
    double m_a2 = 0.0;
    std::vector<float> m_wavelengths;
    Preset m_presets[kPresetCount];
    int32_t m_currentPreset = -1;
    CBRegister m_callbacks[kChannelCount];
};
