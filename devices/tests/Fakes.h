/*
 * Supplies concrete classes for the abstract device families, so that the code in the family base
 * classes can run without hardware. Most overrides only return a fixed answer; the setters and
 * range checks that tell listeners are left to the bases, and those are what the tests exercise. A
 * test registers Listener::Callback with a Listener's Context() on a channel, calls the device,
 * and then inspects heard. A few fakes do more: they report a move, pass through a base check, or
 * can be made to fail initialisation.
 */
#pragma once
// Minimal concrete members of each family, standing in for the
// electronics-unit devices, and a listener that records what it hears.

#include "devices/Acquire.h"
#include "devices/Apd.h"
#include "devices/Attenuator.h"
#include "devices/AutoCellchanger.h"
#include "devices/Circulator.h"
#include "devices/DevicePointers.h"
#include "devices/Kvr.h"
#include "devices/Lamp.h"
#include "devices/Motor.h"
#include "devices/Pda.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"
#include "devices/Stirrer.h"
#include "devices/Titrator.h"

#include "QuietMotor.h"

#include <vector>

// One callback exactly as it arrived. What a and b mean depends on the device and channel: an
// integer, the bits of a float, or the two halves of a double, so a test has to decode them
// itself.
struct Heard {
    uintptr_t context;
    uintptr_t a;
    uintptr_t b;
};

// Records each call it receives, in order. The registered context is the object's own address, so
// a Listener must stay in place and alive for as long as it is registered. heard has no lock: when
// another thread does the telling, read it only after that thread has stopped or the listener has
// been unregistered.
class Listener {
public:
    // Static, because registration takes a plain function pointer; the context word leads back to
    // the object.
    static void Callback(uintptr_t context, uintptr_t a, uintptr_t b) {
        reinterpret_cast<Listener*>(context)->heard.push_back({context, a, b});
    }
    // Every Listener shares the same Callback, so this value is what tells two registrations on
    // one channel apart.
    uintptr_t Context() { return reinterpret_cast<uintptr_t>(this); }
    std::vector<Heard> heard;
};

// The inherited constructor takes the PMU's number, which SetHV later passes to listeners as the
// second word. SetHV, SetOffset, SetFilter and SetTarget are not overridden, so the base versions
// run.
class FakePmu : public PMU {
public:
    using PMU::PMU;
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    bool GetOperatingState() override { return false; }
    ResultCode WriteConfig() override { return 0; }
    int GetModuleWord2() override { return 1; }
    ResultCode SwitchOffHV() override { return 0; }
    ResultCode RestoreHV() override { return 0; }
    // Like the other getters here with an output pointer, this reports success without writing, so
    // the caller's variable keeps its old value.
    ResultCode GetHV(double*) override { return 0; }
    ResultCode GetOffset(double*) override { return 0; }
    ResultCode GetFilter(int*) override { return 0; }
    double GetHVValue() override { return 0; }
    ResultCode StartAutoPM() override { return 0; }
    ResultCode WaitAutoPM(double*, double*) override { return 0; }
    ResultCode RequestAutoPMResults() override { return 0; }
    ResultCode GetAutoPMResults(double*, double*, uint32_t*) override { return 0; }
    bool HasHV() override { return false; }
    float GetTarget() override { return 0; }
    uint32_t SetFineWindow(float) override { return 0; }
    float GetFineWindow() override { return 0; }
    double GetSettlingTime() override { return 0; }
    uint32_t SetSettlingTime(float) override { return 0; }
    float GetTimeout() override { return 0; }
    uint32_t SetTimeout(float) override { return 0; }
    float GetGain() override { return 0; }
    ResultCode Reserved35(uint32_t*) override { return 0; }
    ResultCode Reserved36(uint32_t, uint32_t) override { return 0; }
    ResultCode Reserved37(uint32_t*) override { return 0; }
};

// Bias, dark current, temperature and status word calls are left to APD, which does the telling.
class FakeApd : public APD {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return initialised; }
    ResultCode GetStatus(int*, int*) override { return 0; }
    ResultCode GetBias(int*, double*) override { return 0; }
    ResultCode AutoZeroDarkCurrent() override { return 0; }
    ResultCode SetAutoZeroParameters(double, double) override { return 0; }
    ResultCode CheckTemperature(double) override { return 0; }
    ResultCode CalibrateDarkCurrent() override { return 0; }
    double GetDarkCurrentCorrectionFactor() override { return 1.0; }
    // The value is dropped: the getter above goes on answering 1.0.
    void SetDarkCurrentCorrectionFactor(double) override {}
    // Set to false to make Initialise fail.
    bool initialised = true;
};

class FakePem : public PEM {
public:
    bool IsConnected() override { return true; }
    // The order matters: with initialised false, ReadControlConfig is not called at all. With it
    // true, the result of ReadControlConfig decides.
    bool Initialise() override { return initialised && ReadControlConfig(); }
    int GetModuleSlot() override { return 0; }
    int GetModuleWord() override { return 3; }
    std::string GetModeName() override { return "PEM"; }
    ResultCode GetAmplitude(float*) override { return 0; }
    bool initialised = true;
};

// SetSampleCount and SetSamplePeriod come from the base and tell channels 0 and 1. The getters do
// not follow them: after SetSampleCount(4000), GetSampleCount still answers 0.
class FakeAcquire : public Acquire {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    int GetChannelCount() override { return 1; }
    ResultCode SetChannelCount(int) override { return 0; }
    ResultCode GetSamplePeriod(double*) override { return 0; }
    double GetSamplePeriodLimit() override { return 0; }
    ResultCode CancelPrepared() override { return 0; }
    ResultCode GetPreparedState() override { return 0; }
    ResultCode StopAcquisition() override { return 0; }
    ResultCode ClearAcquisition() override { return 0; }
    ResultCode StopDataAcquisition() override { return 0; }
    ResultCode ResetElectronics() override { return 0; }
    bool IsBusy() override { return false; }
    ResultCode WriteConfig() override { return 0; }
    int GetMode() override { return 0; }
    ResultCode SetMode(int) override { return 0; }
    ResultCode SetFrameCount(std::vector<float>&) override { return 0; }
    ResultCode ConfigureAcquisition(std::vector<float>) override { return 0; }
    ResultCode SetTriggerMode(int) override { return 0; }
    ResultCode GetTriggerMode(int*) override { return 0; }
    ResultCode ReadFrames() override { return 0; }
    std::vector<float> GetChannelData() override { return {}; }
    std::vector<float> GetChannelValues(int) override { return {}; }
    std::vector<float> FillChannelValues(int) override { return {}; }
    std::vector<float> FillChannelValues2(int) override { return {}; }
    std::vector<double> GetZeroOffsets() override { return {}; }
    void ConfigureAcquisitionEx(std::vector<double>) override {}
    bool GetAutoRange() override { return false; }
    void SetAutoRange(bool) override {}
    int GetSampleSize() override { return 0; }
    void SetSampleSize(int) override {}
    int GetMinSampleSize() override { return 0; }
    void SetMinSampleSize(int) override {}
    int GetMaxSampleSize() override { return 0; }
    void SetMaxSampleSize(int) override {}
    int GetSampleCount() override { return 0; }
    bool GetAdaptive() override { return false; }
    void SetAdaptive(bool) override {}
    double GetStdDev() override { return 0; }
    void SetStdDev(double) override {}
    bool GetMidPointCorrection() override { return false; }
    void SetMidPointCorrection(bool) override {}
    double GetDetectorLowHVLimit() override { return 0; }
    std::vector<long> GetChannelList() override { return {}; }
    bool IsAcquiring() override { return false; }
    int GetCurrentCount() override { return 0; }
    int GetCurrentFrame() override { return 0; }
    int GetCurrentCopiedFrame() override { return 0; }
    int GetLinkReserved() override { return 0; }
    long GetChannel(int) override { return 0; }
    ResultCode CalibrateZeroOffsets() override { return 0; }
};

// The base supplies the setters and SelectPreset. The getters below succeed without writing, even
// after SetCurrent.
class FakePda : public PDA {
public:
    bool IsConnected() override { return true; }
    ResultCode GetIntegrationPeriod(int*) override { return 0; }
    ResultCode GetScanPeriod(int*) override { return 0; }
    ResultCode GetOffset(double*) override { return 0; }
    ResultCode GetGain(int*) override { return 0; }
    // The concrete array knows its present settings.
    void SetCurrent(double offset, int gain, int scan, int integration) {
        // These are the base's own fields, assigned directly, so no listener is told of the
        // change.
        m_offset = offset;
        m_gain = gain;
        m_scanPeriod = scan;
        m_integrationPeriod = integration;
    }
};

// Moves finish at once: there is no travel time and no busy state to wait for.
class FakeMotor : public QuietMotor {
public:
    ResultCode MoveTo(uint32_t raw) override {
        // Listeners receive the position as signed, so a raw 0xFFFFFFFF is reported as -1.
        NotifyPosition(static_cast<int32_t>(raw));
        return 0;
    }
};

class FakeAttenuator : public Attenuator {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    ResultCode RefreshPosition() override { return 0; }
    // Fixed at 10, whatever SetOpenPosition was given.
    int GetOpenPosition() override { return 10; }
    // Close and Open go through the base's MoveToPosition, so they are range checked and told on
    // channel 1 like any other move. 10 is the highest position it accepts.
    ResultCode Close() override { return MoveToPosition(0); }
    ResultCode Open() override { return MoveToPosition(10); }
    int GetShutterState() override { return 0; }
    // Constant answers: the shutter counts as closed even after Open.
    bool IsOpen() override { return false; }
    bool IsClosed() override { return true; }
    ResultCode ReadPosition(int*) override { return 0; }
};

class FakeLamp : public Lamp {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    ResultCode GetLampState(int*) override { return 0; }
};

// IsConnected is not overridden, and the base answers false.
class FakeStirrer : public Stirrer {
public:
    bool Initialise() override { return true; }
    ResultCode GetSpeed(uint32_t*) override { return 0; }
};

// MoveToPosition and the position limit stay with the base, which refuses cells outside the range.
class FakeCellchanger : public AutoCellchanger {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    ResultCode Home() override { return 0; }
    ResultCode GetPosition(int*) override { return 0; }
    bool IsInitialised() override { return true; }
};

// IsInitialised, the limits, the set point, temperature and probe calls are the base's.
class FakeCirculator : public Circulator {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    ResultCode SetPort(int) override { return 0; }
    // Stays -1 whatever SetPort was given.
    int GetPort() override { return -1; }
    ResultCode GetSetpoint(float*) override { return 0; }
    ResultCode StartRamp(float, float, float) override { return 0; }
    ResultCode StopRamp() override { return 0; }
    ResultCode GetProbe(int*) override { return 0; }
};

// Overrides neither GetName nor GetFlags, which makes it a handy way to reach the defaults of
// Device.
class FakeTitrator : public Titrator {
public:
    bool IsConnected() override { return false; }
    bool Initialise() override { return true; }
    void Stop() override {}
    int GetState() override { return 1; }
    int GetSyringeCount() override { return 0; }
    ResultCode FlushSyringe(int) override { return 0; }
    ResultCode SetConcentration(float) override { return 0; }
    ResultCode SetVolume(float) override { return 0; }
};

class FakeKvr : public KVR {
public:
    bool IsConnected() override { return true; }
    // SetInitialised comes first and so always runs: the base's flag is set even when initialised
    // is false and the call reports failure. FakePem tests its own flag first instead.
    bool Initialise() override { return SetInitialised() && initialised; }
    bool initialised = true;
};
