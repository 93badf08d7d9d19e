#pragma once
// The stopped-flow sample handling unit (K-SHU) on a K-SHU module (type 6).
// The KSHU family keeps the syringes, the shot count, "Devices/KSHU.conf"
// and the analysis of the drive profiles; this class drives the module's
// timers and delays that fire the drives and the trigger, the post-trigger
// delay, the trigger and temperature read-outs, and reads the drive
// profiles recorded by the acquisition link.
//
// Times are milliseconds, unsigned 32-bit in the unit, sent high half first
// (the status words hold the low half first). Every setting goes out after
// the module's flash key and waits, at most kBusyWaitSeconds, for the
// module; a module still busy then answers 0x10000003.

#include "eu/EUModule.h"

#include "devices/Kshu.h"

#include <cstdint>
#include <vector>

class EUKSHU : public KSHU, public virtual EUModule {
public:
    static constexpr uint32_t kMaxTime = 1000000; // all-off and post-trigger times
    static constexpr float kBusyWaitSeconds = 5.0f;
    static constexpr float kStartDelaysWaitSeconds = 2.0f;
    // Largest drive profile read (sample pairs).
    static constexpr int32_t kMaxProfileSamples = 1 << 20;

    explicit EUKSHU(int slot);
    ~EUKSHU() override;

    // Device and EUComms views.
    // A status read and bit 2 of word 166; false when the read fails.
    bool IsConnected() override;
    // The family's configuration; then once the status and the
    // initialisation copy, and the post-trigger delay. False when they cannot
    // be read (tried again by the next call).
    bool Initialise() override;
    const char* GetName() override; // "KSHU"
    bool IsPresent() override;      // IsConnected
    // The module busy test.
    bool IsBusy() override;
    // Refreshes the module status and copies the K-SHU words.
    ResultCode ReadStatus() override;

    // SHU
    void Invalidate() override; // marks the configuration stale
    // Degrees C; 0x10270E00 when the status cannot be read.
    ResultCode GetTemperature(float* degrees) override;
    int QueryCapability(int what) override; // 1
    // Bit 0 of word 192; 0x10271300 when the status cannot be read.
    ResultCode GetTriggerState(int32_t* state) override;
    bool IsKinetic() override; // true

    // KSHU
    // An empty unit (shot count 0) answers 0x10270100 and sends nothing;
    // else one shot is used and the timers started.
    ResultCode StartTimers() override;
    // Waits (at most 2 s) for the module, then starts the delays.
    ResultCode StartDelays() override;
    ResultCode GetTimerState(int32_t* state) override;
    // Timer 1..2 (else 0x10271A00); nothing is sent when the unit already
    // has these times.
    ResultCode SetTimer(int timer, int32_t onTime, int32_t offTime) override;
    ResultCode GetTimer(int timer, int32_t* onTime, int32_t* offTime) override;
    ResultCode SetTimersAllOffTime(int32_t time) override;
    ResultCode GetTimersAllOffTime(int32_t* time) override;
    ResultCode SetPostTriggerDelay(int32_t delay) override;
    // The value last set or read at initialisation, else the status value.
    ResultCode GetPostTriggerDelay(int32_t* delay) override;
    ResultCode EnableTimers(uint32_t enables) override;
    ResultCode GetTimerEnables(uint32_t* enables) override;
    // Delay 1..4 (else 0x10270700).
    ResultCode SetDelay(int delay, int32_t onTime, int32_t offTime) override;
    ResultCode GetDelay(int delay, int32_t* onTime, int32_t* offTime) override;
    ResultCode SetDelaysAllOffTime(int32_t time) override;
    ResultCode GetDelaysAllOffTime(int32_t* time) override;
    ResultCode EnableDelays(uint32_t enables) override;
    ResultCode GetDelayEnables(uint32_t* enables) override;
    ResultCode Reserved31() override;                         // 0
    ResultCode Reserved32() override;                         // 0
    ResultCode GetRamState(int ram, int32_t* state) override; // 0x10271D00
    ResultCode SetRamState(int ram, int32_t state) override;  // 0x10271D00
    // Drive 1 or 2 through the point acquisition device's link: times in
    // seconds (the last sample at 0), positions in transducer counts, or
    // with `scaled` the volumes pushed in ul.
    ResultCode ReadDriveProfile(int drive, std::vector<double>* times,
                                std::vector<double>* positions, int32_t scaled) override;
    // Connected and the transducer bit of the last read.
    bool HasTransducer() override;
    void Reserved42() override;

    bool IsConfigurationStale() const { return m_configStale; }
    bool IsTimer1Enabled() const { return m_timer1Enabled; }

private:
    // The K-SHU words of the module status (EUKSHUWord*).
    struct Status {
        uint32_t temperature = 0;
        uint32_t timerOn[2] = {}, timerOff[2] = {};
        uint32_t timersAllOff = 0;
        uint32_t postTrigger = 0;
        uint32_t timerEnables = 0;
        uint32_t trigger = 0;
        uint32_t delayOn[4] = {}, delayOff[4] = {};
        uint32_t delaysAllOff = 0;
        uint32_t delayEnables = 0;
        uint32_t status166 = 0;
        KshuSelfTest selfTest;
    };

    void Copy(const uint16_t* block);
    // ReadStatus, answering `failure` in place of a failed read.
    ResultCode Read(ResultCode failure);
    // The flash key, the command with the slot and the times, then a wait.
    // waitAfterFailure: the wait follows a refused command too.
    ResultCode Setting(bool waitAfterFailure, int32_t code, int32_t p2 = 0, int32_t p3 = 0,
                       int32_t p4 = 0, int32_t p5 = 0);
    ResultCode SendFlashKey();
    // Waits while the module is busy, at most `seconds`: 0, or 0x10000003.
    ResultCode WaitWhileBusy(float seconds);

    Status m_status;
    bool m_transducer = false;
    bool m_statusTaken = false; // Initialise has read the unit
    bool m_postTriggerKnown = false;
    uint32_t m_postTrigger = 0;
    bool m_configStale = false;
    bool m_timer1Enabled = false;
};
