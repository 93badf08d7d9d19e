/*
 * Answers come from public fields that a test fills beforehand, and counters show afterwards which
 * calls were made. FakePmu plays out queued result codes, TargetPmu adds a stored target to it,
 * and BusyPolls is a base for fakes that must look busy for a while. MemoryProfile keeps numbers
 * and strings in one map as text, so a value written as one kind can be read as the other.
 */
#pragma once
// Detector channel, photodiode bias and lid switch with scripted answers,
// a profile kept in memory, for the signal-mode and sampling models, and a
// busy counter for the sample-handling units.

#include "devices/Apd.h"
#include "devices/NullDevices.h"
#include "devices/Pmu.h"
#include "shell/PreferenceRecord.h"

#include <deque>
#include <map>
#include <string>

class FakePmu : public PMU {
public:
    explicit FakePmu(int detector) : PMU(detector) {}
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    bool GetOperatingState() override { return false; }
    ResultCode WriteConfig() override { return 0; }
    int GetModuleWord2() override { return moduleType; }
    ResultCode SwitchOffHV() override {
        // Counted even when switchOffCode reports a failure, so the counter gives attempts, not
        // successes.
        ++switchOffs;
        return switchOffCode;
    }
    ResultCode RestoreHV() override { return 0; }
    ResultCode GetHV(double* v) override { *v = 0; return 0; }
    ResultCode GetOffset(double* v) override { *v = 0; return 0; }
    ResultCode GetFilter(int* f) override { *f = 0; return 0; }
    double GetHVValue() override { return 0; }
    ResultCode StartAutoPM() override {
        ++starts;
        // Each call uses up one queued code; an empty queue means success.
        if (startCodes.empty()) return 0;
        const ResultCode c = startCodes.front();
        startCodes.pop_front();
        return c;
    }
    ResultCode WaitAutoPM(double*, double*) override {
        ++waits;
        // Once the queue is used up, finalWaitCode is repeated for good. With waitCodes {1, 1} and
        // finalWaitCode 0 the calls answer 1, 1, 0, 0 and so on. The two result pointers are not
        // written.
        if (waitCodes.empty()) return finalWaitCode;
        const ResultCode c = waitCodes.front();
        waitCodes.pop_front();
        return c;
    }
    ResultCode RequestAutoPMResults() override { return 0; }
    ResultCode GetAutoPMResults(double*, double*, uint32_t*) override { return 0; }
    bool HasHV() override { return true; }
    float GetTarget() override { return 0; }
    float GetFineWindow() override { return 0; }
    uint32_t SetFineWindow(float) override { return 0; }
    double GetSettlingTime() override { return 0; }
    uint32_t SetSettlingTime(float) override { return 0; }
    float GetTimeout() override { return timeoutSeconds; }
    // The value is dropped; a test that needs another timeout writes timeoutSeconds itself.
    uint32_t SetTimeout(float) override { return 0; }
    float GetGain() override { return 0; }
    ResultCode Reserved35(uint32_t*) override { return 0; }
    ResultCode Reserved36(uint32_t, uint32_t) override { return 0; }
    ResultCode Reserved37(uint32_t*) override { return 0; }

    int moduleType = 0;
    int switchOffs = 0;
    ResultCode switchOffCode = 0;
    int starts = 0, waits = 0;
    std::deque<ResultCode> startCodes, waitCodes;
    ResultCode finalWaitCode = 0;
    float timeoutSeconds = 1.0f;
};

// A detector channel that keeps the target voltage it is given.
class TargetPmu : public FakePmu {
public:
    explicit TargetPmu(int detector, float initialTarget = 0.0f)
        : FakePmu(detector), target(initialTarget) {}
    float GetTarget() override { return target; }
    ResultCode SetTarget(float v) override {
        target = v;
        return 0;
    }
    float target;
};

// A unit that stays busy for busyLeft polls (always, with alwaysBusy) and
// counts the polls.
struct BusyPolls {
    // Asking changes the state: with busyLeft 2 the answers are true, true, false, and busyPolls
    // ends at 3.
    bool Poll() {
        ++busyPolls;
        // Tested first, so busyLeft is not used up while alwaysBusy is set.
        if (alwaysBusy) return true;
        if (busyLeft > 0) {
            --busyLeft;
            return true;
        }
        return false;
    }
    bool alwaysBusy = false;
    int busyLeft = 0;
    int busyPolls = 0;
};

class FakeApd : public APD {
public:
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    ResultCode GetStatus(int*, int*) override { return 0; }
    ResultCode GetBias(int*, double*) override { return 0; }
    // Records the kind and counts the call even if biasCode is a failure; the voltage is not kept.
    ResultCode SetBias(int kind, double) override {
        lastKind = kind;
        ++biasCalls;
        return biasCode;
    }
    ResultCode AutoZeroDarkCurrent() override { return 0; }
    ResultCode SetAutoZeroParameters(double, double) override { return 0; }
    ResultCode CheckTemperature(double) override { return 0; }
    ResultCode CalibrateDarkCurrent() override { return 0; }
    double GetDarkCurrentCorrectionFactor() override { return 1; }
    void SetDarkCurrentCorrectionFactor(double) override {}
    // A lastKind of -1 means that SetBias has not been called yet.
    int lastKind = -1, biasCalls = 0;
    ResultCode biasCode = 0;
};

class LidSwitch : public NullSSC {
public:
    // Looks at open on each call, so a test can move the lid between two reads; 1 is open and 0 is
    // closed.
    ResultCode ReadSwitch(int32_t* state) override {
        *state = open ? 1 : 0;
        return 0;
    }
    bool open = false;
};

class MemoryProfile : public PreferenceProfile {
public:
    int GetInt(const std::string& s, const std::string& k, int d) override {
        const auto it = values.find(s + "\\" + k);
        // Only a missing key gives the default here; text that is present goes on to be parsed.
        if (it == values.end()) return d;
        try {
            // Text with no leading number, or one too large for an int, throws and ends in the
            // default. Trailing text is ignored, so "12ab" reads as 12.
            return std::stoi(it->second);
        } catch (...) {
            return d;
        }
    }
    void WriteInt(const std::string& s, const std::string& k, int v) override {
        values[s + "\\" + k] = std::to_string(v);
    }
    std::string GetString(const std::string& s, const std::string& k,
                          const std::string& d) override {
        const auto it = values.find(s + "\\" + k);
        // A stored empty string is returned as it is; the default is for a missing key only.
        return it == values.end() ? d : it->second;
    }
    void WriteString(const std::string& s, const std::string& k, const std::string& v) override {
        values[s + "\\" + k] = v;
    }
    std::map<std::string, std::string> values;
};
