/*
 * Stands in for the hardware and the settings store so that sequences and password rules can run
 * in a test. A test sets the public script fields, passes the object to the code under test, and
 * afterwards inspects the call log, the voltages or the stored hashes. The lock covers just the
 * log inside Note and CountOf, so script fields are to be set, and calls read directly, while no
 * sequence is running.
 */
#pragma once
// The service window's test kit: scripted devices that record every call,
// and a map store for the service-password hashes.

#include "service/ServicePasswordRules.h"
#include "service/ServiceSequences.h"

#include "support/Clock.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace service::test {

class FakeServiceDevices : public ServiceDevices {
public:
    explicit FakeServiceDevices(support::Clock* clock = nullptr) : m_clock(clock) {}

    // Script.
    bool comms = true;
    // Zero means ready at once. A positive value counts down with each question, and a negative
    // one is never changed and so never runs out.
    int commsBusyAnswers = 0; // CommsBusy answers true this many times (-1: always)
    ResultCode resetResult = 0;
    bool acquire = true;
    bool acquireInitialises = true;
    ResultCode zeroResult = 0;
    int acquireBusyAnswers = 0;
    bool channels[6] = {false, true, true, true, true, true};
    // Live state as well as script: SetHV overwrites these values and GetHV reads them back. The
    // index is the channel number.
    double hv[6] = {0, 500, 600, 700, 800, 900};
    ResultCode getHVResult[6] = {};
    // Any non-zero value gives exactly one refusal, because SetHV resets it to 0.
    int setHVBusyOnce[6] = {};     // answers rc::kEUBusy for the first SetHV
    int operatingAnswers[6] = {};  // GetOperatingState answers true this many times

    // Record.
    std::vector<std::string> calls;
    // Filled only when a clock was passed in; entry i then belongs to calls[i].
    std::vector<support::Clock::TimePoint> callTimes;

    bool HasComms() override { return comms; }
    bool CommsBusy() override {
        Note("CommsBusy");
        if (commsBusyAnswers == 0)
            return false;
        if (commsBusyAnswers > 0)
            --commsBusyAnswers;
        return true;
    }
    ResultCode SystemReset() override {
        Note("SystemReset");
        return resetResult;
    }
    bool HasAcquire() override { return acquire; }
    bool InitialiseAcquire() override {
        Note("InitialiseAcquire");
        return acquireInitialises;
    }
    ResultCode CalibrateZeroOffsets() override {
        Note("CalibrateZeroOffsets");
        return zeroResult;
    }
    bool AcquireBusy() override {
        Note("AcquireBusy");
        if (acquireBusyAnswers == 0)
            return false;
        if (acquireBusyAnswers > 0)
            --acquireBusyAnswers;
        return true;
    }
    bool HasChannel(int channel) override { return channel >= 1 && channel <= 5 && channels[channel]; }
    ResultCode GetHV(int channel, double* volts) override {
        Note("GetHV " + std::to_string(channel));
        // A scripted failure returns before the output is written, so the caller's variable keeps
        // its old value.
        if (getHVResult[channel])
            return getHVResult[channel];
        *volts = hv[channel];
        return 0;
    }
    ResultCode SetHV(int channel, double volts) override {
        // The volts are cut to a whole number in the log: 500.0 is recorded as "SetHV 1 500", and
        // 12.7 would appear as 12.
        Note("SetHV " + std::to_string(channel) + " " + std::to_string(static_cast<int>(volts)));
        if (setHVBusyOnce[channel]) {
            setHVBusyOnce[channel] = 0;
            return rc::kEUBusy;
        }
        hv[channel] = volts;
        return 0;
    }
    // Not recorded, like the three Has methods, so CountOf finds nothing for it.
    bool GetOperatingState(int channel) override {
        if (operatingAnswers[channel] == 0)
            return false;
        if (operatingAnswers[channel] > 0)
            --operatingAnswers[channel];
        return true;
    }

    // Compares the whole string, arguments included: "SetHV 3" does not match "SetHV 3 0".
    int CountOf(const std::string& call) const {
        std::lock_guard lock(m_lock);
        int n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }

private:
    void Note(std::string call) {
        std::lock_guard lock(m_lock);
        calls.push_back(std::move(call));
        // Stamped under the same lock as the entry, which keeps the two vectors in step.
        if (m_clock)
            callTimes.push_back(m_clock->Now());
    }
    support::Clock* m_clock;
    mutable std::mutex m_lock;
};

class MapPasswordStore : public ServicePasswordStore {
public:
    ServicePasswordHashes hashes;
    bool writable = true;
    // What a refused write answers (with writable false).
    PasswordWrite refusal{PasswordWrite::Outcome::AccessDenied, "settings: Permission denied"};
    int writes = 0;

    ServicePasswordHashes Read() override { return hashes; }
    PasswordWrite WritePassword(const std::string& hash) override {
        // A refused write leaves both the hashes and the write counter as they were.
        if (!writable)
            return refusal;
        ++writes;
        // The text is stored as given, so hashing is the caller's job. The code and the default
        // password stay untouched.
        hashes.password = hash;
        return {};
    }
};

} // namespace service::test
