#pragma once
// The large-area avalanche photodiode (LAAPD) sensor of an APD module
// (analogue type 10, digital type 14): its bias, its dark-current
// compensation, the sensor temperature and the overload flag. The signal
// channels of the same module are EUDCAPD and EUACAPD.
//
// The dark current grows with temperature. AutoZeroDarkCurrent zeroes it at
// the present (reference) temperature; CalibrateDarkCurrent later sets the
// compensation for the present temperature T:
//     target = reference current x factor ^ (T - reference temperature)
// with the correction factor of "Devices/EUAPD.conf" (default 1.09).
//
// Conversions: eu/EUModuleUnits.h. The waits of a bias change (1 s) and of an
// auto-zero (its time + 100 ms) block the caller without any lock held.

#include "eu/EUModule.h"
#include "eu/EUProtocol.h"

#include "devices/Apd.h"

#include <cstdint>

class EUAPD : public APD, public virtual EUModule {
public:
    // firstChannel is the detector number every command addresses. digital:
    // 1 on a digital APD module (14), 0 on an analogue one (10).
    EUAPD(int firstChannel, int secondChannel, int slot, int digital);
    ~EUAPD() override;

    // Device
    // Initialise, a successful status refresh and a temperature word of at
    // least 2048; latches the unipolar and lock flags.
    bool IsConnected() override;
    // The family's control file check, then once per object the auto-zero
    // settings of "Devices/EUAPD.conf". Always true.
    bool Initialise() override;
    const char* GetName() override; // "APD"

    // APD
    void GetParameters(int* version) override;
    int GetDetectorNumber() override; // the first detector number
    // Rewrites "Devices/EUAPD.conf": 0, or 1 when it cannot be written.
    ResultCode WriteConfig() override;
    // True when not yet initialised, when the status cannot be read or when
    // the overload flag is set.
    bool IsOverloaded() override;
    bool IsDigital() override;
    // Refreshes the status; latches and reports the unipolar and lock flags.
    ResultCode GetStatus(int* unipolar, int* locked) override;
    ResultCode GetBias(int* mode, double* volts) override;
    // mode 0 off, 1 the present bias, 2 the given volts (after the flash
    // key; waits 1 s). Nothing is sent while the module is locked (0); a
    // mode above 2 answers 1.
    ResultCode SetBias(int mode, double volts) override;
    // Unipolar (and not locked): 0 .. 1030.22; bipolar or locked:
    // -515.11 .. 515.11; else 0x10000002.
    ResultCode SetDarkCurrent(double value) override;
    ResultCode GetDarkCurrent(double* value) override;
    ResultCode AutoZeroDarkCurrent() override;
    // hv 0..1000 V and time 20..20000 ms, else both back to 800 V and
    // 2000 ms; then auto-zeroes (a failure waits 250 ms and is answered).
    ResultCode SetAutoZeroParameters(double hv, double timeMs) override;
    // The mean of up to 8 readings between 4 and 80 degrees; answers
    // CheckTemperature of the result, so a failed read gives 0x10264200.
    ResultCode GetTemperature(double* degrees) override;
    // Refreshes the status and reports the overload flag.
    ResultCode GetStatusWord(int* word) override;
    // 0 for 17.0 .. 63.0 degrees C, else 0x10264200.
    ResultCode CheckTemperature(double degrees) override;
    // Sets the temperature-compensated dark current; the back-off limit
    // (out of range) answers 0x10264100.
    ResultCode CalibrateDarkCurrent() override;
    double GetDarkCurrentCorrectionFactor() override;
    // Kept only when above 0.
    void SetDarkCurrentCorrectionFactor(double factor) override;

    // Unit side
    // The status refresh: reads the module status and copies the words.
    ResultCode ReadStatus() override;
    bool IsPresent() override; // IsConnected
    bool IsBusy() override;    // the status refresh fails
    int GetChannel1Number() override;
    int GetChannel2Number() override;

    // Values kept in memory only.
    double GetReferenceTemperature() const { return m_referenceTemperature; }
    double GetReferenceDarkCurrent() const { return m_referenceDarkCurrent; }
    double GetAutoZeroHV() const { return m_autoZeroHV; }
    double GetAutoZeroTime() const { return m_autoZeroTime; }

private:
    const EUAPDWords& Words() const;
    // A read repeated once after pauseMs when the first answer is busy.
    template <class Read> ResultCode RetryOnceWhenBusy(int pauseMs, Read read);

    bool m_digital;
    uint32_t m_temperatureWord = 0;
    uint32_t m_darkCurrentWord = 0;
    uint32_t m_biasWord = 0;
    uint32_t m_biasModeWord = 0;
    uint32_t m_overload = 0;
    uint32_t m_unipolarFlag = 0;
    uint32_t m_lockFlag = 0;
    uint32_t m_digitalTemperatureHigh = 0;
    uint32_t m_digitalTemperatureLow = 0;
    int m_version = 0;
    int m_firstChannel;
    int m_secondChannel;
    double m_referenceTemperature = 23.0;
    double m_referenceDarkCurrent = 0.0;
    double m_correctionFactor = 1.09;
    double m_autoZeroHV = 800.0;
    double m_autoZeroTime = 2000.0;
    bool m_configured = false;
};
