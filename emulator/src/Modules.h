// Emulated modules, detector channels and stepper motors of the emulated
// electronics unit. Each keeps the 256-word status image the control program
// reads and answers the commands the unit routes to it with a unit result
// (0 success, 1 illegal, 2 bad parameter, 3 busy, 4 not permitted, 5 AutoPM
// end value out of range, 9 download block refused).
#pragma once

#include <cstdint>
#include <vector>

#include "EmuSupport.h"
#include "UnitWords.h"

namespace koralsim {

class DEUDevice3;

constexpr double kVoltsPerHVCount = 0.0152587890625;

// Parameters of one request: p[1]..p[6] as the unit reads them (16 bits each).
struct Params {
    uint32_t p[7] = {};
    uint32_t operator[](int i) const { return p[i]; }
};

// Program download state shared by all modules of one unit.
struct DownloadState {
    int counter = 0;
    std::vector<uint8_t> store = std::vector<uint8_t>(65536, 0);
};

// ---- Detector channels ---------------------------------------------------

class DEUModule;

class DEUPMU {
public:
    DEUPMU(DEUModule* module, int number) : module_(module), number_(number) {}
    virtual ~DEUPMU() = default;
    int Number() const { return number_; }
    DEUModule* Module() const { return module_; }

protected:
    DEUModule* module_;
    int number_;
};

// DC (high-voltage) side of a detector channel, with the AutoPM ramp.
class DEUDCPMU : public DEUPMU {
public:
    DEUDCPMU(DEUModule* module, int number, DEUDevice3* unit);

    int FlashKey(uint32_t key);
    int SetHV(uint32_t word);
    int SetOffset(uint32_t value);
    int SetFilter(uint32_t value);
    int SetAgc(uint32_t value);
    int SetDIO(uint32_t value);
    int SetTrim(uint32_t value);
    int StartAutoPM1(const Params& p);
    int StartAutoPM2(const Params& p);
    // AutoPM results into reply words 253 and 252; the ramp state as result.
    int AutoPMResults(uint16_t* reg);
    int PhotodiodeControl() { return 4; }

    // Brings the HV ramp up to date (before status reads and ramp-sensitive
    // commands).
    void UpdateRamp();

    uint16_t hvWord = 0;
    double hvVolts = 0.0;
    uint16_t targetHVWord = 0;
    uint32_t autoPMTarget = 0;
    uint32_t autoPMp3 = 0, autoPMp4 = 0, autoPMp5 = 0;
    double rampStartVolts = 0.0, rampEndVolts = 0.0;
    int64_t rampStartMs = 0, rampEndMs = 0;
    double rampMinDuration = 20.0, rampMaxDuration = 200.0, rampDuration = 10.0;
    uint16_t offset = 0;
    uint16_t filter = 0;
    uint16_t agc = 11;
    uint16_t trim = 0;
    uint16_t dio = 0;
    uint16_t apdMode = 0, apdValue = 0;
    bool key = false;
    bool ramping = false;
    bool resultsRead = false;

private:
    void PushChannelValue();
    DEUDevice3* unit_;
};

class DEUAnalDCPMU : public DEUDCPMU {
public:
    using DEUDCPMU::DEUDCPMU;
};

// AC (demodulating) side of a detector channel.
class DEUACPMU : public DEUPMU {
public:
    DEUACPMU(DEUModule* module, int number) : DEUPMU(module, number) {}

    int FlashKey(uint32_t key);
    int SetGainCode(uint32_t value);
    int SetGainTrim(uint32_t value);
    int SetFrequency(uint32_t value);
    int SetOffsetTrims(uint32_t value);
    int SetTestMode(uint32_t value);
    int Set50kHzPhase(uint32_t value);
    int Set100kHzPhase(uint32_t value);
    int SetAmplitude(uint32_t value);
    int SetLPFilter(uint32_t value) { return value > 3 ? 2 : 4; }
    int SetTestDAC(uint32_t value) { return value > 7 ? 2 : 4; }

    bool key = false;
    bool amplitudeAllowed = false;
    uint16_t testMode = 0;
    uint16_t phase50 = 200;
    uint16_t phase100 = 200;
    uint16_t gainTrim = 0;
    uint16_t offsetTrims = 5923;
    uint16_t freqBit0 = 0, freqBit1 = 0;
    uint16_t amplitude = 0;
    uint16_t gainCode = 0;
};

class DEUAnalACPMU : public DEUACPMU {
public:
    DEUAnalACPMU(DEUModule* module, int number) : DEUACPMU(module, number) {
        amplitudeAllowed = true;
    }
};

// ---- Stepper motor ---------------------------------------------------------

class DEUMotor {
public:
    DEUMotor(int number, int32_t position);

    // Steps per second at the present mode and speeds.
    int Speed() const;
    // The current position, brought up to date with the running move.
    int32_t CurrentPosition();
    bool Moving();

    int FlashKey(uint32_t key);
    int RestoreDefaults();
    int SetModeAndSpeeds(const Params& p);
    int SetBacklash(const Params& p);
    int SetCurrents(const Params& p);
    int Move(int32_t target);
    int SetCalValue(const Params& p);
    int SetCalToCurrent();
    int ChangeCurrentPosition(const Params& p);
    int SetDIO(uint32_t value);
    int SetLimitCount(const Params& p);

    // The 21 status words of this motor from base word b (control-module
    // layout: limit count, flags, calibration value, move word, target,
    // current position, current option, idle and running current, backlash
    // time-out and count, acceleration, unprofiled and profiled speed, mode).
    void FillStatus(uint16_t* image, int base);

    int number;
    int32_t calibration = 0;
    int64_t moveStartMs = 0;
    int64_t moveDurationMs = 0;
    int32_t target, start, current;
    uint16_t mode = 219;
    uint16_t profiledSpeed = 41;
    uint16_t unprofiledSpeed = 1;
    bool profiling = true;
    uint16_t acceleration = 3;
    uint32_t backlashCount = 100;
    uint32_t backlashTimeout = 30000;
    uint16_t runningCurrent = 48;
    uint16_t idleCurrent = 20;
    uint16_t currentOption = 100;
    uint16_t limitCount = 3000;
    uint16_t flags = 1;
    uint16_t dio = 0;
    bool key = false;
    bool calibrationSet = false;
    bool positionChanged = false;

private:
    // Key rule of the settings commands: a deferred (p6 != 0) update needs no
    // key; the key is used up either way.
    bool TakeKeyUnlessDeferred(uint32_t p6);
};

// ---- Modules -----------------------------------------------------------------

class DEUModule {
public:
    explicit DEUModule(int slot) : slot_(slot) {}
    virtual ~DEUModule() = default;

    virtual int GetModuleType() const { return 0; }
    virtual void ResetOutputs() {}
    // Status reply: the image into the register file, word 255 kept, word 0
    // = 256.
    virtual void FillStatus(uint16_t* reg);
    virtual void Reset() {}
    virtual int EchoTest(uint16_t* reg) {
        reg[RegWord::Length] = kWords;
        return 0;
    }
    virtual int DownloadBlock(uint16_t* reg, DownloadState& state);
    virtual int SetChannelValue(int number, uint16_t value) = 0;
    virtual void RestoreDefaults() {}
    virtual void DownloadDone() {}

    int Slot() const { return slot_; }
    // Attaches the channel or motor number n as module channel 1 or 2.
    void AttachChannel(int which, int n);
    int ChannelNumber(int which) const { return which == 1 ? channel1_ : channel2_; }

    uint16_t image[kWords] = {};

protected:
    void CopyImage(uint16_t* reg) const;
    void WriteChannelNumbers();

    int slot_;
    int channel1_ = 0;
    int channel2_ = 0;
};

class DEUPMUModule : public DEUModule {
public:
    explicit DEUPMUModule(int slot);
    int GetModuleType() const override { return ModuleType::PMT; }
    void ResetOutputs() override;
    void FillStatus(uint16_t* reg) override;
    int SetChannelValue(int number, uint16_t value) override;
    void RestoreDefaults() override;

    DEUDCPMU* dc1 = nullptr;
    DEUDCPMU* dc2 = nullptr;
};

class DEUPEMModule : public DEUModule {
public:
    using DEUModule::DEUModule;
    bool PemFitted() const { return pemFitted_; }
    void SetPemFitted(bool on) { pemFitted_ = on; }

protected:
    bool pemFitted_ = false;
};

class DEUAnaloguePEMModule : public DEUPEMModule {
public:
    explicit DEUAnaloguePEMModule(int slot);
    int GetModuleType() const override { return ModuleType::AnaloguePEM; }
    void ResetOutputs() override;
    void FillStatus(uint16_t* reg) override;
    int SetChannelValue(int number, uint16_t value) override;
    void RestoreDefaults() override;
    // PEM drive amplitude (Cmd::SetPEMAmplitude).
    int SetAmplitude(uint32_t value);

    DEUDCPMU* dc = nullptr;
    DEUACPMU* ac = nullptr;
};

class DEUCM1 : public DEUModule {
public:
    explicit DEUCM1(int slot);
    int GetModuleType() const override { return ModuleType::CM1; }
    void ResetOutputs() override;
    void FillStatus(uint16_t* reg) override;
    int SetChannelValue(int, uint16_t) override { return 2; }
    void RestoreDefaults() override;

    DEUMotor* motor1 = nullptr;
    DEUMotor* motor2 = nullptr;
};

class DEUKModule : public DEUModule {
public:
    DEUKModule(int slot, Random15* random);
    int GetModuleType() const override { return ModuleType::KSHU; }
    void ResetOutputs() override;
    void FillStatus(uint16_t* reg) override;
    int SetChannelValue(int, uint16_t) override { return 2; }
    void RestoreDefaults() override;
    // Commands KFlashKey..KStartDelays addressed to this module.
    int Command(uint32_t code, const Params& p);

private:
    bool TakeKey();
    bool key_ = false;
    Random15* random_;
};

// ---- Comms block -------------------------------------------------------------

class DEUComms {
public:
    explicit DEUComms(Random15* random);
    void SelfTestReset();
    void FillStatus(uint16_t* reg);

    uint16_t image[kWords] = {};
    uint16_t digitalOutputs = 0;
    uint16_t triggerMode = 1;
    uint16_t samplePeriod = 250;
    uint16_t hvShutdown = 0;
    uint16_t acEnables = 1;

private:
    Random15* random_;
};

} // namespace koralsim
