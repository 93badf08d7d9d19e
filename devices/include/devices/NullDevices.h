#pragma once
// Placeholder devices: what the instrument builder stores in a device role
// whose hardware is absent, so that readers can call the family interface
// without testing for null. Each answers not connected (unless said) or a
// harmless value and fails the operations that need hardware with its
// family's failure code. EmuLamp is the lamp that is always installed.
// The monochromator placeholder NULLMono is in "devices/Mono.h".

#include "devices/AutoCellchanger.h"
#include "devices/Kshu.h"
#include "devices/Lamp.h"
#include "devices/Pda.h"
#include "devices/Pem.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"

#include <string>
#include <vector>

class NullPEM : public PEM {
public:
    bool IsConnected() override;    // false
    bool Initialise() override;     // true
    const char* GetName() override; // "NullPEM"

    void GetParameters(int* version) override;     // nothing
    bool HasError() override;                      // true
    int GetMode() override;                        // 0
    int GetModuleSlot() override;                  // -1
    int GetModuleWord() override;                  // 0
    std::string GetModeName() override;            // "None"
    ResultCode SetAmplitude(float volts) override; // rc::kPemSetAmplitude
    // Writes 0.0 when volts is given; always rc::kPemGetAmplitude.
    ResultCode GetAmplitude(float* volts) override;
};

class NullStirrer : public Stirrer {
public:
    bool Initialise() override;                    // true
    const char* GetName() override;                // "NullStirrer"
    ResultCode Stop() override;                    // 0
    ResultCode SetSpeed(int speed) override;       // 0, nobody is told
    ResultCode GetSpeed(uint32_t* speed) override; // writes 0; 0
};

class NullSSC : public SSC {
public:
    bool Initialise() override;                              // true
    const char* GetName() override;                          // "NullSSC"
    ResultCode WriteConfig() override;                       // 0
    ResultCode ReadConfig() override;                        // 0
    void Invalidate() override;                              // nothing
    bool IsBusy() override;                                  // false
    ResultCode GetTemperature(float* degrees) override;      // 0, nothing written
    int QueryCapability(int what) override;                  // 0
    ResultCode GetTriggerState(int32_t* state) override;     // writes 0; 0
    bool IsKinetic() override;                               // false
    ResultCode ReadSwitch(int32_t* state) override;          // writes 0; 0
    ResultCode SetTemperatureInput(int input) override;      // 0, nobody is told
    ResultCode GetTemperatureInput(int32_t* input) override; // 0, nothing written
    ResultCode Reserved17(int value) override;               // 0
};

// The K-SHU placeholder, also the active unit when no other exists. It keeps
// the family's configuration reader, shot counter and analysis.
class NullSHU : public KSHU {
public:
    bool IsConnected() override;                         // false
    const char* GetName() override;                      // "NullSHU"
    ResultCode WriteConfig() override;                   // 0; the file is never written
    void Invalidate() override;                          // nothing
    bool IsBusy() override;                              // false
    ResultCode GetTemperature(float* degrees) override;  // writes 0.0; 0
    int QueryCapability(int what) override;              // 1
    ResultCode GetTriggerState(int32_t* state) override; // writes 0; 0
    bool IsKinetic() override;                           // true

    // No timers: setters answer 0, getters write 0 to each given out.
    ResultCode StartTimers() override; // 0, nobody is told
    ResultCode StartDelays() override; // 0
    ResultCode GetTimerState(int32_t* state) override;
    ResultCode SetTimer(int timer, int32_t onTime, int32_t offTime) override;
    ResultCode GetTimer(int timer, int32_t* onTime, int32_t* offTime) override;
    ResultCode SetTimersAllOffTime(int32_t time) override;
    ResultCode GetTimersAllOffTime(int32_t* time) override;
    ResultCode SetPostTriggerDelay(int32_t delay) override;
    ResultCode GetPostTriggerDelay(int32_t* delay) override;
    ResultCode EnableTimers(uint32_t enables) override;
    ResultCode GetTimerEnables(uint32_t* enables) override;
    ResultCode SetDelay(int delay, int32_t onTime, int32_t offTime) override;
    ResultCode GetDelay(int delay, int32_t* onTime, int32_t* offTime) override;
    ResultCode SetDelaysAllOffTime(int32_t time) override;
    ResultCode GetDelaysAllOffTime(int32_t* time) override;
    ResultCode EnableDelays(uint32_t enables) override;
    ResultCode GetDelayEnables(uint32_t* enables) override;
    ResultCode Reserved31() override;
    ResultCode Reserved32() override;
    ResultCode GetRamState(int ram, int32_t* state) override;
    ResultCode SetRamState(int ram, int32_t state) override;
    // 0 without filling anything.
    ResultCode ReadDriveProfile(int drive, std::vector<double>* times,
                                std::vector<double>* positions, int32_t reserved) override;
    bool HasTransducer() override; // true
    void Reserved42() override;    // nothing
};

class NullCellchanger : public AutoCellchanger {
public:
    bool IsConnected() override;                      // false
    bool Initialise() override;                       // false
    const char* GetName() override;                   // "NullCellchanger"
    ResultCode Home() override;                       // 0
    ResultCode MoveToPosition(int position) override; // rc::kCellchangerPosition
    // Writes -1 when position is given; always rc::kCellchangerPosition.
    ResultCode GetPosition(int* position) override;
    bool IsInitialised() override; // false
};

// The photodiode-array placeholder with a fixed pixel-to-wavelength table of
// 256 pixels: a2 i^2 + a1 i + a0 for pixel i = 1..256.
class NullPDA : public PDA {
public:
    static constexpr int kPixels = 256;
    static constexpr double kA0 = 186.246316;
    static constexpr double kA1 = 2.170573836;
    static constexpr double kA2 = -0.0001538642366;

    bool IsConnected() override;    // false
    const char* GetName() override; // "NullPDA"
    // Once: fills the table (no configuration file is read). True.
    bool Initialise() override;

    ResultCode WriteConfig() override; // 0
    bool IsBusy() override;            // false
    bool IsAcquiring() override;       // false
    void UseNormalScanning() override; // nothing
    void UseFastScanning() override;   // nothing
    // The setters store the value, then tell the family's listeners; 0.
    ResultCode SetIntegrationPeriod(int us) override;
    ResultCode GetIntegrationPeriod(int* us) override;
    ResultCode SetScanPeriod(int us) override;
    ResultCode GetScanPeriod(int* us) override;
    ResultCode SetOffset(double volts) override;
    ResultCode GetOffset(double* volts) override;
    ResultCode SetGain(int gain) override;
    ResultCode GetGain(int* gain) override;
    ResultCode SelectPreset(int index, bool notify) override;       // 0, no effect
    ResultCode GetWavelengthTable(uint32_t a, uint32_t b) override; // rc::kPdaNotImplemented
    ResultCode Reserved23() override;                               // 0

    // The pixel wavelengths: the family's table.
    const std::vector<float>& PixelTable() const { return m_wavelengths; }
};

// The lamp that is always installed: it can be switched on, never off.
class EmuLamp : public Lamp {
public:
    bool IsConnected() override;    // true
    bool Initialise() override;     // true
    const char* GetName() override; // "EmuLamp"
    // State 1, then the family's notification; 0.
    ResultCode TurnOn() override;
    // Answers 1 and changes nothing.
    ResultCode TurnOff() override;
    ResultCode GetLampState(int* state) override;

private:
    int32_t m_state = 0;
};
