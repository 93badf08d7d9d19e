#pragma once
// The electronics-unit monochromators: wavelength drive(s) and a slit drive,
// stepper motors of the electronics unit taken from g_MotorByNumber, driven
// through the calibration table of MonoCalib with its temperature
// correction. EUMono2 has one wavelength drive (motor 1) and the slit drive
// (motor 2); EUMono1 two wavelength drives moved together (motors 1 and 2)
// and the slit drive (motor 7).
//
// Wavelengths and bandwidths are integers in tenths of a nanometre; rounding
// to an integer adds 0.5 and truncates toward zero. Drive and slit positions
// are in step-mode-3 units (the calibration table's step counts): moves are
// the motors' MovePosition3, position reads their ReadPosition3.

#include "devices/Mono.h"
#include "devices/MonoCalib.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class Motor;

class EUMono : public Mono {
public:
    // Bandwidths above this (nm) are refused.
    static constexpr double kMaxBandwidthNm = 16.0;
    // Temperatures accepted by SetTemperature (degrees C).
    static constexpr float kMinTemperature = -20.0f;
    static constexpr float kMaxTemperature = 80.0f;
    // Bound of each wait for a motor while homing or parking.
    static constexpr float kHomeTimeoutSeconds = 120.0f;
    static constexpr float kParkTimeoutSeconds = 120.0f;
    // Bound of the wait for a running move before a new one starts.
    static constexpr float kBusyWaitSeconds = 10.0f;

    ~EUMono() override;

    // IsConnected: every motor present and connected.
    bool IsConnected() override;
    // Once: measures the temperature, takes the motors (each must exist and
    // initialise), opens the calibration, sets the limits from the table and
    // reads back wavelength and bandwidth; then writes the motor assignment.
    bool Initialise() override;

    // A motor missing or reporting an error.
    bool HasFault() override;
    bool IsBusy() override;
    bool IsReady() override;
    int GetMonoType() override; // 5
    ResultCode MoveTo(int32_t wavelength, int32_t bandwidth) override;
    ResultCode GetWavelength(int32_t* wavelength) override;
    ResultCode SetWavelength(int32_t wavelength) override;
    ResultCode GetBandwidth(int32_t* bandwidth) override;
    ResultCode SetBandwidth(int32_t bandwidth) override;
    double GetWavelengthNm() override;
    double GetBandwidthNm() override;
    ResultCode GetSlit1(int32_t* bandwidth) override;
    ResultCode SetSlit1(int32_t bandwidth) override;
    ResultCode GetSlit2(int32_t* bandwidth) override;
    ResultCode SetSlit2(int32_t bandwidth) override;
    void SetMinWavelength(int value) override; // nothing
    void SetMaxWavelength(int value) override; // nothing
    void GetMinWavelength(int32_t* wavelength) override;
    void GetMaxWavelength(int32_t* wavelength) override;
    // Eight readings of the electronics temperature; SetTemperature with
    // their mean. 1 without the comms module.
    ResultCode MeasureTemperature() override;
    ResultCode GetTemperature(float* degrees) override;
    ResultCode ReturnToZero() override; // 0
    // Sends the drives to their parking positions. True when a move failed at
    // its first attempt or a motor stayed busy past the time-out. The last
    // move's wavelength and bandwidth are forgotten first: the position is
    // unknown until the drives are read again or moved.
    bool Park() override;
    // Outside -20.0..80.0 (or NaN) rc::kMonoTemperatureRange; else stores it
    // and logs it with the calibration.
    ResultCode SetTemperature(float degrees) override;

    // Sends each drive to its calibration switch, then moves to the upper
    // limit with bandwidth 0. A motor that stays busy past the time-out
    // answers its drive's failure code; a refused calibration-switch move
    // answers the motor's own code.
    virtual ResultCode HomeDrives();
    // Writes "Devices/" + name + ".conf" with the motor numbers.
    virtual ResultCode SaveConfig() = 0;
    // Outside the limits rc::kMonoIllegalWavelength; else remembers the
    // target without moving.
    virtual ResultCode SetTargetWavelength(int32_t wavelength);
    virtual float GetCalTemp();
    virtual void MarkPositionUnknown();
    virtual bool IsPositionKnown();
    // The last park ended with every drive at its parking position, and
    // nothing has moved since: neither this monochromator nor a drive moved
    // on its own (a motor's page), which each drive's target tells.
    bool IsParked() const;
    virtual std::string GetCalibrationPath();
    virtual ResultCode ReloadCalibration();
    virtual void Reserved42();
    virtual Motor* GetSlitMotor() = 0;
    virtual Motor* GetDrive1Motor() = 0;
    virtual Motor* GetDrive2Motor() = 0;
    // Sleeps 1 ms.
    virtual void Yield();

    MonoCalib& Calibration() { return m_calib; }
    float Temperature() const {
        std::lock_guard<std::mutex> hold(m_temperatureLock);
        return m_temperature;
    }
    int32_t SlitStepLimit() const { return m_slitStepLimit; }

protected:
    // dualDrive: two wavelength drives (EUMono1).
    EUMono(bool dualDrive, const std::string& temperatureLogPath);

    // Motor numbers in g_MotorByNumber.
    virtual int Drive1Number() const = 0;
    virtual int Drive2Number() const = 0; // 0: none
    virtual int SlitNumber() const = 0;

    // The drives and the slit motor this monochromator needs are all there.
    bool HasAllMotors() const { return m_drive1 && m_slit && (!m_dual || m_drive2); }
    ResultCode MoveDrives(const MonoCalRecord& row);
    ResultCode MoveSlit(int32_t steps);
    bool DrivesAtTarget();
    // Polls the motor's busy state until it clears or the time-out passes
    // (pause 0: one Yield per poll). False on the time-out.
    bool WaitWhileBusy(Motor* motor, float seconds, int pauseMs);

    const bool m_dual;
    std::string m_calFileName;
    MonoCalib m_calib;
    int32_t m_current = 0;
    int32_t m_target = 0;
    bool m_moved = false;
    bool m_targetPending = false;
    int32_t m_bandwidth = 0;
    bool m_bandwidthSettled = false;
    int32_t m_requestedBandwidth = 0;
    int32_t m_lower = 1600;
    int32_t m_upper = 17500;
    int32_t m_slitStepLimit = 128000;
    bool m_positionUnknown = true;
    // Read by the device window's pages while a run may move the drives.
    std::atomic<bool> m_parked{false};
    // Each drive's target at the end of the park.
    struct ParkedDrive {
        Motor* motor;
        uint32_t target;
    };
    std::vector<ParkedDrive> m_parkedAt;
    mutable std::mutex m_parkedLock;
    bool m_initialised = false;
    Motor* m_drive1 = nullptr;
    Motor* m_drive2 = nullptr;
    Motor* m_slit = nullptr;
    // The temperature and its log: a page reads it on a reader of its own
    // while a run's engine may read it too.
    mutable std::mutex m_temperatureLock;
    float m_temperature = -99.99f;
};

class EUMono2 : public EUMono {
public:
    explicit EUMono2(
        const std::string& temperatureLogPath = MonoCalib::DefaultTemperatureLogPath());

    const char* GetName() override; // "EUMono2"
    ResultCode SaveConfig() override;
    Motor* GetSlitMotor() override;   // motor 2
    Motor* GetDrive1Motor() override; // motor 1
    Motor* GetDrive2Motor() override; // null

protected:
    int Drive1Number() const override { return 1; }
    int Drive2Number() const override { return 0; }
    int SlitNumber() const override { return 2; }
};

class EUMono1 : public EUMono {
public:
    explicit EUMono1(
        const std::string& temperatureLogPath = MonoCalib::DefaultTemperatureLogPath());

    const char* GetName() override; // "EUMono1"
    ResultCode SaveConfig() override;
    Motor* GetSlitMotor() override;   // motor 7
    Motor* GetDrive1Motor() override; // motor 1
    Motor* GetDrive2Motor() override; // motor 2

protected:
    int Drive1Number() const override { return 1; }
    int Drive2Number() const override { return 2; }
    int SlitNumber() const override { return 7; }
};
