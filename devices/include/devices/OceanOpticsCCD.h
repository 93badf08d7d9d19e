#pragma once
// CCD spectrometer used as an additional detector. Its three acquisition
// settings live in "Devices/CCD.conf". No spectrometer driver is attached in
// this system: the operations that need one only record the error text
// "Invalid CCD Scope Object!", and the spectrum stays empty.
//
// Listener channels: 0 initialise, 1 integration time, 2 scans to average,
// 3 boxcar width, 4 automatic strobe-lamp toggle, 5 strobe enable,
// 6 electrical-dark correction, 7 detector non-linearity correction,
// 8 start of acquisition, 9 stop of acquisition.

#include "devices/Device.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class OceanOpticsCCD : public Device {
public:
    static constexpr int kChannelCount = 10;
    static constexpr const char* kInvalidScope = "Invalid CCD Scope Object!";

    OceanOpticsCCD();
    ~OceanOpticsCCD() override;

    bool IsConnected() override; // the connected flag
    bool Initialise() override;  // false: no driver

    // From the file when it exists (0); else 2, 3, 4 and rc::kCcdConfig.
    ResultCode ReadConfig();
    // Whether the settings were read (ReadConfig): until then they are no
    // values of the device's own.
    bool SettingsRead() const { return m_settingsRead; }
    // Rewrites the file; 1 when it cannot be written or the settings were
    // never read (the file is left as it is), else 0.
    ResultCode WriteConfig();
    // Asks the driver to initialise; notifies channel 0 with (connected, 0).
    bool InitialiseScope();
    void SetIntegrationTime(int ms);
    void SetScansToAverage(int n);
    void SetBoxcarWidth(int n);
    // The stored settings (there is no driver to ask).
    int GetIntegrationTime() const { return m_integrationTime; }
    int GetScansToAverage() const { return m_scansToAverage; }
    int GetBoxcarWidth() const { return m_boxcarWidth; }
    void StopAcquire();
    void AcquireSpectrum();
    // The driver's name, "None" without one.
    std::string GetScopeName() const;
    // Puts a spectrum into the record, as a driver's acquisition would
    // (for tests: there is no driver to fill it).
    void SetSpectrum(std::vector<double> wavelengths, std::vector<double> intensities) {
        m_wavelengths = std::move(wavelengths);
        m_intensities = std::move(intensities);
    }
    std::vector<double> GetWavelengths() const { return m_wavelengths; }
    std::vector<double> GetIntensities() const { return m_intensities; }
    // What the last operation recorded; the page's stop and its acquisition
    // job may record at the same time.
    std::string GetLastError() const {
        std::lock_guard lock(m_errorLock);
        return m_lastError;
    }
    bool IsBusy() const { return m_busy; }

    // Channels 0..9; other channels are ignored (answer 0).
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

private:
    CBRegister m_callbacks[kChannelCount];
    bool m_connected = false;
    bool m_busy = false;
    bool m_settingsRead = false;
    void RecordError(const char* text) {
        std::lock_guard lock(m_errorLock);
        m_lastError = text;
    }
    mutable std::mutex m_errorLock;
    std::string m_lastError;
    std::vector<double> m_wavelengths;
    std::vector<double> m_intensities;
    int32_t m_integrationTime = 0;
    int32_t m_scansToAverage = 0;
    int32_t m_boxcarWidth = 0;
};
