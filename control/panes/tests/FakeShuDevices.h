/*
 * The fakes answer from public fields, and their failures are scripted in different ways: a
 * callback for a controller that does not answer, a countdown for calls that fail a few times and
 * then work, and a fixed result code. Successful stirrer and probe calls go on to the base class,
 * as do the circulator's when it is to tell its listeners. The titrator is built from real
 * EmuSyringe objects, which it owns.
 */
#pragma once
// A temperature controller, an E-SHU, a stirrer, a cell changer and a
// titrator of emulated syringes with scripted answers, for the temperature
// and sample-handling models.

#include "devices/AutoCellchanger.h"
#include "devices/Circulator.h"
#include "devices/EmuSyringe.h"
#include "devices/NullDevices.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"
#include "devices/Titrator.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FakeCirculator : public Circulator {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    const char* GetName() override { return name.c_str(); }
    ResultCode GetSetpoint(float* d) override {
        if (!Answers()) return rc::kBathGetSetpoint;
        // Counts only answered exchanges, so a read stopped by answers does not show up here.
        ++setpointReads;
        // With setpointFailures 2, two reads return 1 and leave the caller's value alone, and the
        // third gives the set point; setpointReads is then 3.
        if (setpointFailures > 0) {
            --setpointFailures;
            return 1;
        }
        *d = setpoint;
        return 0;
    }
    ResultCode SetSetpoint(float d) override {
        if (!Answers()) return rc::kBathSetSetpoint;
        // Recorded before the code is considered: a refused 30 appears in sent while setpoint
        // stays at 25.
        sent.push_back(d);
        if (setCode == 0) setpoint = d;
        return setCode;
    }
    ResultCode StartRamp(float, float, float) override { return 0; }
    ResultCode StopRamp() override { return 0; }
    ResultCode GetTemperature(float* d) override {
        // Comes before the question whether the controller answers, so a callback that waits also
        // delays a reading that then fails.
        if (beforeRead) beforeRead();
        if (!Answers()) return rc::kBathGetTemperature;
        if (readCode) return readCode;
        *d = temperature;
        // The controller tells its temperature listeners of each value read.
        if (tellsListeners) return Circulator::GetTemperature(d);
        return 0;
    }
    ResultCode GetLowLimit(float* d) override {
        if (!Answers()) return rc::kBathGetLowLimit;
        // The base class keeps the limits; a test sets them with SetLimits, which does not check
        // that low is below high.
        return Circulator::GetLowLimit(d);
    }
    ResultCode GetHighLimit(float* d) override {
        if (!Answers()) return rc::kBathGetHighLimit;
        return Circulator::GetHighLimit(d);
    }
    ResultCode GetProbe(int* p) override {
        *p = 0;
        return 0;
    }
    void SetLimits(float low, float high) {
        m_lowLimit = low;
        m_highLimit = high;
    }

    std::string name = "EmuCirculator";
    float setpoint = 25.0f;
    // Atomic, so a test can set or read the two counters while another thread is reading the set
    // point. The plain fields have no such protection.
    std::atomic<int> setpointFailures{0};
    std::atomic<int> setpointReads{0};
    ResultCode setCode = 0;
    ResultCode readCode = 0;
    float temperature = 21.5f;
    bool tellsListeners = false; // as the controllers do
    std::vector<float> sent;
    // Made before each temperature reading (a controller that takes its time).
    std::function<void()> beforeRead;
    // Asked before each exchange with the controller (set point, limits,
    // temperature): false is a controller that did not answer, after its
    // driver's wait.
    std::function<bool()> answers;

private:
    // With no callback set, the controller counts as answering.
    bool Answers() { return !answers || answers(); }
};

class FakeSsc : public NullSSC {
public:
    bool IsConnected() override { return connected; }
    const char* GetName() override { return "EUSSC"; }
    ResultCode GetTemperature(float* d) override {
        if (beforeRead) beforeRead();
        if (readCode) return readCode;
        *d = temperature;
        // Names SSC and not the direct base NullSSC, so an override in NullSSC would be passed
        // over.
        return SSC::GetTemperature(d);
    }
    ResultCode GetTemperatureInput(int32_t* input) override {
        *input = this->input;
        return 0;
    }
    ResultCode SetTemperatureInput(int input) override {
        // The parameter hides the field of the same name; without this-> the line would assign the
        // parameter to itself.
        this->input = input;
        return SSC::SetTemperatureInput(input);
    }
    bool connected = true;
    ResultCode readCode = 0;
    float temperature = 24.25f;
    int32_t input = 2;
    // Made before each temperature reading (a probe that takes its time).
    std::function<void()> beforeRead;
};

class FakeStirrer : public Stirrer {
public:
    bool IsConnected() override { return connected; }
    bool Initialise() override {
        ++initialised;
        return true;
    }
    const char* GetName() override { return "EUStirrer"; }
    ResultCode SetSpeed(int s) override {
        // Counts refused calls as well. With failures 2, the first two calls return 1 and leave
        // speed at 40; the third sets it and reaches the base class, with attempts at 3.
        ++attempts;
        if (failures > 0) {
            --failures;
            return 1;
        }
        speed = s;
        return Stirrer::SetSpeed(s);
    }
    ResultCode GetSpeed(uint32_t* s) override {
        *s = static_cast<uint32_t>(speed);
        return 0;
    }
    bool connected = true;
    int initialised = 0;
    int attempts = 0;
    int failures = 0;
    int speed = 40;
};

// Reports a changer that is present and starts up; everything else is left to NullCellchanger.
class FakeChanger : public NullCellchanger {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
};

// A titrator whose syringes are emulated pumps (full stroke 1.0 ml).
class FakeTitrator : public Titrator {
public:
    explicit FakeTitrator(int syringes, bool halfSteps = false) {
        for (int i = 0; i < syringes; ++i) {
            // The syringes are named by index, so two of them are "a0" and "a1".
            auto s = std::make_unique<EmuSyringe>("a" + std::to_string(i));
            s->Initialise();
            s->SetParameterM(halfSteps ? 1 : 0);
            // The plain pointer has to be taken before the move on the next line, which leaves s
            // empty.
            m_syringes.push_back(s.get());
            m_owned.push_back(std::move(s));
        }
    }
    bool IsConnected() override { return connected; }
    bool Initialise() override { return initialiseOk; }
    void Stop() override {}
    int GetState() override { return 1; }
    int GetSyringeCount() override { return static_cast<int>(m_syringes.size()); }
    ResultCode FlushSyringe(int) override { return 0; }
    ResultCode SetConcentration(float) override { return 0; }
    ResultCode SetVolume(float) override { return 0; }
    bool connected = true;
    bool initialiseOk = true;

private:
    // Keeps the syringes alive; m_syringes only points at them. A change to one list has to be
    // made in the other as well.
    std::vector<std::unique_ptr<EmuSyringe>> m_owned;
};
