/*
 * Stands in for the hardware so that page models can run without any. A test sets a fake's public
 * fields to choose the coming answers, runs the page model, then compares the shared log with the
 * calls it expected. As several fakes can write to one log, the order of calls across devices can
 * be checked too. Many reads leave no entry, so a test can compare the whole log without counting
 * them. The fakes hold the log by reference, so it has to outlive them.
 */
#pragma once
// Scripted devices for the periphery pages: lamp and shutter module, lamp,
// DC motors, steady-state cell, stirrer, pump and the KVR module. Each
// records its calls in a CallLog and answers from its fields.

#include "PageFakes.h"

#include "service/KVRPage.h"

#include "devices/DCMotor.h"
#include "devices/Lamp.h"
#include "devices/LampShutter.h"
#include "devices/Pump.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"

#include <cstdio>

namespace service::test {

// Takes the numbers as double, so the pattern must use floating conversions such as %g; %d would
// be undefined behaviour even for an int. Unused trailing arguments are ignored by snprintf. %g
// keeps six significant digits and drops trailing zeros: 100.0 becomes 100 and 6553.5 stays
// 6553.5. Text beyond 159 characters is cut off.
inline std::string Fmt(const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

class FakeLamp : public Lamp {
public:
    explicit FakeLamp(CallLog& log) : log(log) {}
    CallLog& log;
    bool connected = true;
    int state = 0;
    ResultCode getState = 0;
    bool IsConnected() override { return connected; }
    bool Initialise() override { log.Note("Lamp Initialise"); return true; }
    // Fills in the state even when the scripted result is a failure, so a caller has to go by the
    // result and not by the value.
    ResultCode GetLampState(int* s) override {
        *s = state;
        return getState;
    }
    // The new state is stored before the base method runs, so code it may call back into already
    // reads 1. The result is the base's own, not a scripted one.
    ResultCode TurnOn() override {
        log.Note("TurnOn");
        state = 1;
        return Lamp::TurnOn();
    }
};

class FakeLampShutter : public LampShutter {
public:
    explicit FakeLampShutter(CallLog& log) : log(log) {}
    CallLog& log;
    int shutter = kUnknown;
    // A non-zero open or close is returned with the shutter left where it was, though the call is
    // still logged.
    ResultCode open = 0, close = 0, write = 0;
    int busyAnswers = 0; // -1: always busy
    int32_t supply = 30, duty1 = 40, duty2 = 60, onTime1 = 100, onTime2 = 200;
    // Timed 1 and PWM 2 off: set bits mark the modes that are off, as the lamp supply test shows.
    uint32_t flags = 0x21;

    bool IsConnected() override { return true; }
    bool Initialise() override { log.Note("Module Initialise"); return true; }
    ResultCode OpenShutter() override {
        log.Note("OpenShutter");
        if (open == 0)
            shutter = kOpen;
        return open;
    }
    ResultCode CloseShutter() override {
        log.Note("CloseShutter");
        if (close == 0)
            shutter = kClosed;
        return close;
    }
    int GetShutterState() override { return shutter; }
    // Counts down on each call: with busyAnswers 2 the replies are true, true, false. A negative
    // count is never changed, so the answer stays true. Polls are logged here, so an exact log
    // comparison would depend on how many were made.
    bool IsBusy() override {
        log.Note("IsBusy");
        if (busyAnswers == 0)
            return false;
        if (busyAnswers > 0)
            --busyAnswers;
        return true;
    }
    ResultCode ReadStatus() override { log.Note("ReadStatus"); return 0; }
    int GetModuleId() override { return 3; }
    const char* GetModuleTypeName() override { return "Control Module 2"; }
    int32_t GetSupplyVoltage() override { return supply; }
    void SetSupplyVoltage(int32_t s) override { log.Note("SetSupplyVoltage " + std::to_string(s)); supply = s; }
    uint32_t GetModeFlags() override { return flags; }
    // The number is logged in decimal, so flags 0x22 appear as 34.
    void SetModeFlags(uint32_t f) override { log.Note("SetModeFlags " + std::to_string(f)); flags = f; }
    int32_t GetDutyCycle1() override { return duty1; }
    void SetDutyCycle1(int32_t v) override { log.Note("SetDutyCycle1 " + std::to_string(v)); duty1 = v; }
    int32_t GetOnTime1() override { return onTime1; }
    void SetOnTime1(int32_t v) override { log.Note("SetOnTime1 " + std::to_string(v)); onTime1 = v; }
    int32_t GetDutyCycle2() override { return duty2; }
    void SetDutyCycle2(int32_t v) override { log.Note("SetDutyCycle2 " + std::to_string(v)); duty2 = v; }
    int32_t GetOnTime2() override { return onTime2; }
    void SetOnTime2(int32_t v) override { log.Note("SetOnTime2 " + std::to_string(v)); onTime2 = v; }
    // The setters above have already changed the fields, so a failing write does not restore the
    // earlier values.
    ResultCode WriteSettings() override { log.Note("WriteSettings"); return write; }
    // Hands the state to the first inherited callback slot. The shutter field is not touched, so a
    // later GetShutterState can differ from what was announced.
    void FireShutter(int state) { m_callbacks[0].Fire(static_cast<uintptr_t>(state), 0); }
};

class FakeDCMotor : public DCMotor {
public:
    explicit FakeDCMotor(CallLog& log) : log(log) {}
    CallLog& log;
    int supply = 0, mode1 = 1, mode2 = 0;
    // Fractions on either side of a half let the page tests see rounding: 249.6 is shown as 250,
    // 500.4 as 500 and 1499.5 as 1500.
    float stall1 = 249.6f, stall2 = 500.4f, on1 = 1499.5f, on2 = 300.2f;
    ResultCode readSupply = 0, readModes = 0, writeModes = 0, startStop = 0;
    int busyAnswers = 0; // -1: always busy
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    ResultCode ReadSupplyAndStallCurrents(int* s, float* c1, float* c2) override {
        *s = supply;
        *c1 = stall1;
        *c2 = stall2;
        return readSupply;
    }
    // Logs the values without storing them and has no scripted failure, so a later read still
    // returns the fields set by the test.
    ResultCode WriteSupplyAndStallCurrents(int s, float c1, float c2) override {
        log.Note(Fmt("WriteSupply %g %g %g", s, c1, c2));
        return 0;
    }
    ResultCode ReadModesAndOnTimes(int* m1, int* m2, float* t1, float* t2) override {
        *m1 = mode1;
        *m2 = mode2;
        *t1 = on1;
        *t2 = on2;
        return readModes;
    }
    ResultCode WriteModesAndOnTimes(int m1, int m2, float t1, float t2) override {
        log.Note(Fmt("WriteModes %g %g %g %g", m1, m2, t1, t2));
        return writeModes;
    }
    ResultCode StartStop(int r1, int r2, int d1, int d2) override {
        log.Note(Fmt("StartStop %g %g %g %g", r1, r2, d1, d2));
        return startStop;
    }
    // Counts down like the shutter module's version but writes no log entry, so a test can compare
    // the whole log however many polls were made.
    bool IsBusy() override {
        if (busyAnswers == 0)
            return false;
        if (busyAnswers > 0)
            --busyAnswers;
        return true;
    }
};

class FakeSSC : public SSC {
public:
    explicit FakeSSC(CallLog& log) : log(log) {}
    CallLog& log;
    bool connected = true;
    int32_t input = 2;
    ResultCode getInput = 0, setInput = 0;
    bool IsConnected() override { return connected; }
    bool Initialise() override { log.Note("SSC Initialise"); return connected; }
    ResultCode ReadSwitch(int32_t* s) override { *s = 0; return 0; }
    bool IsBusy() override { return false; }
    ResultCode GetTemperatureInput(int32_t* i) override {
        *i = input;
        return getInput;
    }
    // On success the input is stored first and the base method's result is returned. On failure
    // the old input stays and the base method is not reached.
    ResultCode SetTemperatureInput(int i) override {
        log.Note("SetTemperatureInput " + std::to_string(i));
        if (setInput == 0)
            input = i;
        return setInput == 0 ? SSC::SetTemperatureInput(i) : setInput;
    }
};

class FakeStirrer : public Stirrer {
public:
    explicit FakeStirrer(CallLog& log) : log(log) {}
    CallLog& log;
    bool connected = true;
    uint32_t speed = 120;
    ResultCode setSpeed = 0;
    bool IsConnected() override { return connected; }
    bool Initialise() override { return connected; }
    ResultCode GetSpeed(uint32_t* s) override {
        *s = speed;
        return 0;
    }
    // A refused speed leaves the old one in place and skips the base method. An accepted one is
    // stored as unsigned, where a negative number would wrap to a large value.
    ResultCode SetSpeed(int s) override {
        log.Note("SetSpeed " + std::to_string(s));
        if (setSpeed != 0)
            return setSpeed;
        speed = static_cast<uint32_t>(s);
        return Stirrer::SetSpeed(s);
    }
};

class FakePump : public Pump {
public:
    explicit FakePump(CallLog& log) : log(log) {}
    CallLog& log;
    bool connected = true;
    int state = 0;
    ResultCode getState = 0;
    bool IsConnected() override { return connected; }
    bool Initialise() override { log.Note("Pump Initialise"); return true; }
    // Neither switch command can be scripted to fail; getState affects the reading alone.
    ResultCode SwitchOn() override { log.Note("SwitchOn"); state = 1; return 0; }
    ResultCode SwitchOff() override { log.Note("SwitchOff"); state = 0; return 0; }
    ResultCode GetState(int* s) override {
        *s = state;
        return getState;
    }
    // Passes both raw values to the first callback slot and leaves state alone, so what is
    // announced need not match what GetState answers.
    void Fire(uintptr_t a, uintptr_t b) { m_callbacks[0].Fire(a, b); }
};

class FakeKVR : public ServiceKVR {
public:
    explicit FakeKVR(CallLog& log) : log(log) {}
    CallLog& log;
    // Starts as all zeros, so a test sets just the words it cares about.
    std::array<uint32_t, kKVRStatusWords> status{};
    ResultCode readStatus = 0;
    size_t adcBuffer = 0;
    ResultCode RestoreDefaults() override { log.Note("RestoreDefaults"); return 0; }
    ResultCode SetPMTHV(double v) override { log.Note(Fmt("SetPMTHV %g", v)); return 0; }
    ResultCode SetTriggerSyncLevels(double a, double b) override { log.Note(Fmt("SetTriggerSyncLevels %g %g", a, b)); return 0; }
    ResultCode SetLaserTriggerTiming(double a, double b, double c, double d) override {
        log.Note(Fmt("SetLaserTriggerTiming %g %g %g %g", a, b, c, d));
        return 0;
    }
    ResultCode SetLampTriggerTiming(double a, double b, double c, double d) override {
        log.Note(Fmt("SetLampTriggerTiming %g %g %g %g", a, b, c, d));
        return 0;
    }
    ResultCode SetLaser2TriggerTiming(double a, double b, double c, double d) override {
        log.Note(Fmt("SetLaser2TriggerTiming %g %g %g %g", a, b, c, d));
        return 0;
    }
    ResultCode SetFlowFlashDelay(double a, double b) override { log.Note(Fmt("SetFlowFlashDelay %g %g", a, b)); return 0; }
    ResultCode SetOperationMode(int a, int b) override { log.Note(Fmt("SetOperationMode %g %g", a, b)); return 0; }
    ResultCode SetShutters(int lamp, int laser) override { log.Note(Fmt("SetShutters %g %g", lamp, laser)); return 0; }
    ResultCode EnableADC(int a, int b, int c, int d) override { log.Note(Fmt("EnableADC %g %g %g %g", a, b, c, d)); return 0; }
    ResultCode SetADCSampling(double a, int b, int c) override { log.Note(Fmt("SetADCSampling %g %g %g", a, b, c)); return 0; }
    ResultCode ReadADCData(int block, std::span<uint32_t, kKVRADCWords> reply) override {
        log.Note(Fmt("ReadADCData %g", block));
        adcBuffer = reply.size();
        // Numbers the words from 1, so the last one equals the buffer's length and shows that the
        // whole buffer was filled.
        for (size_t i = 0; i < reply.size(); ++i)
            reply[i] = static_cast<uint32_t>(i + 1);
        return 0;
    }
    ResultCode StartPulseSequence() override { log.Note("StartPulseSequence"); return 0; }
    ResultCode EmulateRemoteControl(int a, int b) override { log.Note(Fmt("EmulateRemoteControl %g %g", a, b)); return 0; }
    ResultCode SetTriggerSyncCalibration(double a, double b) override { log.Note(Fmt("SetTriggerSyncCalibration %g %g", a, b)); return 0; }
    ResultCode SetSlowFlashSource(int a, int b) override { log.Note(Fmt("SetSlowFlashSource %g %g", a, b)); return 0; }
    ResultCode SetLaserSyncExtendedDelay(double a) override { log.Note(Fmt("SetLaserSyncExtendedDelay %g", a)); return 0; }
    ResultCode SetTriggerSyncInverted(int a) override { log.Note(Fmt("SetTriggerSyncInverted %g", a)); return 0; }
    ResultCode SetPulseGenerator(double a, double b, int c, int d) override {
        log.Note(Fmt("SetPulseGenerator %g %g %g %g", a, b, c, d));
        return 0;
    }
    ResultCode MarkStale() override { log.Note("MarkStale"); return 0; }
    ResultCode ReadStatus(std::array<uint32_t, kKVRStatusWords>* words) override {
        log.Note("ReadStatus");
        // On failure the caller's words are left as they were.
        if (readStatus == 0)
            *words = status;
        return readStatus;
    }
};

} // namespace service::test
