/*
 * Both units answer device calls from public fields or fixed values, so a test sets the fields,
 * makes its calls through the selector or the unit, and then reads the fields back. Timer enables
 * and the post-trigger delay are simply stored. StartTimers, SetTwoDrive and SetTemperatureInput
 * instead go on to the KSHU and SSC code, so that code runs in the tests.
 */
#pragma once
// Sample handling units for the selector and analysis tests: a K-SHU that
// answers with scripted drive profiles and a steady-state unit with a switch.

#include "devices/NullDevices.h"

#include <vector>

class ScriptedKshu : public NullSHU {
public:
    bool IsConnected() override { return connected; }
    const char* GetName() override { return "ScriptedKshu"; }
    bool HasTransducer() override { return transducer; }
    ResultCode EnableTimers(uint32_t enables) override {
        timerEnables = enables;
        return 0;
    }
    ResultCode GetTimerEnables(uint32_t* enables) override {
        if (enables)
            *enables = timerEnables;
        return 0;
    }
    ResultCode GetDelaysAllOffTime(int32_t* time) override {
        if (time)
            *time = 77;
        return 0;
    }
    ResultCode SetPostTriggerDelay(int32_t delay) override {
        postTriggerDelay = delay;
        return 0;
    }
    ResultCode StartTimers() override { return KSHU::StartTimers(); }
    ResultCode ReadDriveProfile(int drive, std::vector<double>* times,
                                std::vector<double>* positions, int32_t) override {
        // The drive is logged before the scripted failure is checked, so refused reads show up in
        // drivesRead too. With a nonzero profileResult both vectors stay as the caller passed
        // them.
        drivesRead.push_back(drive);
        if (profileResult != 0)
            return profileResult;
        // Drive 1 gets drive1; another number, not just 2, gets drive2.
        const Profile& profile = drive == 1 ? drive1 : drive2;
        *times = profile.t;
        *positions = profile.p;
        return 0;
    }
    void SetTwoDrive(bool value) { KSHU::SetTwoDrive(value); }

    struct Profile {
        std::vector<double> t;
        std::vector<double> p;
    };
    Profile drive1;
    Profile drive2;
    std::vector<int> drivesRead;
    ResultCode profileResult = 0;
    uint32_t timerEnables = 0;
    int32_t postTriggerDelay = 0;
    bool connected = true;
    bool transducer = true;
};

class ScriptedSsc : public NullSSC {
public:
    explicit ScriptedSsc(const char* name = "ScriptedSsc") : name(name) {}
    bool IsConnected() override { return connected; }
    bool Initialise() override {
        ++initialisations;
        return true;
    }
    const char* GetName() override { return name; }
    int QueryCapability(int) override { return 5; }
    ResultCode ReadSwitch(int32_t* state) override {
        if (state)
            *state = 7;
        return 0;
    }
    ResultCode SetTemperatureInput(int input) override { return SSC::SetTemperatureInput(input); }

    // The pointer is stored without copying the text, so the text must outlive the unit, as a
    // string literal does.
    const char* name;
    bool connected = true;
    int initialisations = 0;
};
