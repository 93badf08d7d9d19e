#pragma once
// Two devices on electronics modules that are driven by plain setting
// commands:
//   EUKVR      the laser kinetics module device (module type 12): detector
//              HV, trigger and sync levels, laser, lamp and second-laser
//              pulse timings, flow-flash delay, operation mode, shutters,
//              ADC sampling and read-out, remote-control emulation and the
//              pulse generator. The settings use the module's conversions
//              (EUKVRCodec.h). A setting that needs the flash key is sent
//              only after the key was accepted; every setting answers its
//              result, a refused key included.
//   EUStirrer  the cell stirrer on a control module 2 or stirrer module
//              (types 5 and 9).

#include "eu/EUKVRCodec.h"
#include "eu/EUModule.h"
#include "eu/EUProtocol.h"

#include "devices/Kvr.h"
#include "devices/Stirrer.h"

#include <cstdint>
#include <span>

class EUKVR : public KVR, public virtual EUModule, public EUKVRSettings {
public:
    explicit EUKVR(int slot);
    ~EUKVR() override;

    // Device and EUComms views.
    bool IsConnected() override; // the status read answers 0
    // The family's flag; once, two module status reads must succeed (else
    // false, tried again by the next call).
    bool Initialise() override;
    const char* GetName() override; // "KVR"
    bool IsPresent() override;      // IsConnected
    // Refreshes the module status and keeps the copied words.
    ResultCode ReadStatus() override;

    // KVR
    void Reserved6() override;   // nothing
    bool IsAcquiring() override; // false
    // The module status is read afresh by the next read.
    void MarkChanged();

    ResultCode SendFlashKey();
    // The flash key, then (when accepted) the restore-defaults command.
    ResultCode RestoreDefaults();

    // The settings: EUKVRSettings, a refused flash key answered.

    // Sampled ADC data block `block`: reply words 1..250 go to data[0..249].
    // The packet's result.
    ResultCode ReadADCData(int block, std::span<uint32_t, EUKVRADCWords> data);

    // The copied module words (EUKVRCopiedRanges order) of the last read.
    std::span<const uint32_t, EUKVRCopiedCount> GetStatusCopy() const { return m_statusCopy; }

private:
    ResultCode Send(const EUKVRRequest& request) override;

    uint32_t m_statusCopy[EUKVRCopiedCount] = {};
    bool m_statusTaken = false; // Initialise has read the module
};

class EUStirrer : public Stirrer, public virtual EUModule {
public:
    static constexpr int kMaxSpeed = 255;

    explicit EUStirrer(int slot);
    ~EUStirrer() override;

    bool IsConnected() override; // Initialise and the present flag
    // Once: the probe (comms word 172, then the module's speeds) must answer 0.
    bool Initialise() override;
    const char* GetName() override; // "Stirrer"
    bool IsPresent() override;      // IsConnected
    // The running flag: the set speed differs from the actual one.
    bool IsBusy() override;
    // Refreshes the module status and takes the set and actual speeds.
    ResultCode ReadStatus() override;

    // Answers 1; nothing is sent.
    ResultCode Stop() override;
    // Clamped to 0..255; the listeners hear the speed when it was accepted.
    ResultCode SetSpeed(int speed) override;
    // The set speed word / 256.
    ResultCode GetSpeed(uint32_t* speed) override;

    int32_t GetActualSpeed() const { return m_actualSpeed; }

private:
    ResultCode Probe();

    int32_t m_speed = 0;
    int32_t m_actualSpeed = 0;
    bool m_present = false;
    bool m_initialised = false;
    bool m_running = false;
};
