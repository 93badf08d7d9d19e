/*
 * Each setter logs its command, stores the values and arms the busy counter through Settle; the
 * getters hand the stored values back. A test can therefore check a model's commands by their
 * order in the log and by the state they leave. IsBusy uses up the armed polls one by one. Start
 * and configuration commands are logged too, but they do not make the unit busy.
 */
#pragma once
// A stopped-flow unit that keeps its timers and delays, stays busy for a
// set number of polls after each setting, and logs every command with the
// time of the clock it is given.

#include "FakeDevices.h"

#include "devices/Kshu.h"
#include "support/Clock.h"
#include "support/Format.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeKshu : public KSHU, public BusyPolls {
public:
    // The clock is not owned and must outlive this object. Without one, each log entry gets time
    // 0.
    explicit FakeKshu(support::Clock* clock = nullptr) : m_clock(clock) {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return true; }
    void Invalidate() override {}
    bool IsBusy() override { return Poll(); }
    ResultCode GetTemperature(float* degrees) override {
        // Runs before the fields are looked at, so the callback can still change the temperature
        // or its result code for this reading.
        if (beforeRead) beforeRead();
        if (degrees) *degrees = temperature;
        // The unit tells its temperature listeners of each value read.
        if (tellsListeners && temperatureCode == 0) return KSHU::GetTemperature(degrees);
        // A failing reading has already stored its temperature in degrees; only the code tells the
        // caller to ignore it.
        return temperatureCode;
    }
    ResultCode GetTriggerState(int32_t* state) override {
        if (state) *state = 0;
        return 0;
    }
    ResultCode StartTimers() override {
        // Logged even when startTimersCode refuses the start. timerState does not change by
        // itself; the test sets it.
        Log("StartTimers");
        return startTimersCode;
    }
    ResultCode StartDelays() override {
        Log("StartDelays");
        return 0;
    }
    ResultCode GetTimerState(int32_t* state) override {
        *state = timerState;
        return 0;
    }
    ResultCode SetTimer(int timer, int32_t on, int32_t off) override {
        Log(support::Format("SetTimer %d %d %d", timer, on, off));
        timers[timer] = {on, off};
        Settle();
        return 0;
    }
    // A timer that was not set reads as 0 and 0, because the map lookup creates the entry.
    ResultCode GetTimer(int timer, int32_t* on, int32_t* off) override {
        *on = timers[timer].first;
        *off = timers[timer].second;
        return 0;
    }
    ResultCode SetTimersAllOffTime(int32_t t) override {
        Log(support::Format("SetTimersAllOffTime %d", t));
        timersAllOff = t;
        Settle();
        return 0;
    }
    ResultCode GetTimersAllOffTime(int32_t* t) override {
        *t = timersAllOff;
        return 0;
    }
    ResultCode SetPostTriggerDelay(int32_t d) override {
        Log(support::Format("SetPostTriggerDelay %d", d));
        postTrigger = d;
        Settle();
        return 0;
    }
    ResultCode GetPostTriggerDelay(int32_t* d) override {
        *d = postTrigger;
        return 0;
    }
    ResultCode EnableTimers(uint32_t e) override {
        Log(support::Format("EnableTimers %u", e));
        timerEnables = e;
        Settle();
        return 0;
    }
    ResultCode GetTimerEnables(uint32_t* e) override {
        *e = timerEnables;
        return 0;
    }
    ResultCode SetDelay(int n, int32_t on, int32_t off) override {
        Log(support::Format("SetDelay %d %d %d", n, on, off));
        delays[n] = {on, off};
        Settle();
        return 0;
    }
    ResultCode GetDelay(int n, int32_t* on, int32_t* off) override {
        *on = delays[n].first;
        *off = delays[n].second;
        return 0;
    }
    ResultCode SetDelaysAllOffTime(int32_t t) override {
        Log(support::Format("SetDelaysAllOffTime %d", t));
        delaysAllOff = t;
        Settle();
        return 0;
    }
    ResultCode GetDelaysAllOffTime(int32_t* t) override {
        *t = delaysAllOff;
        return 0;
    }
    ResultCode EnableDelays(uint32_t e) override {
        Log(support::Format("EnableDelays %u", e));
        delayEnables = e;
        Settle();
        return 0;
    }
    ResultCode GetDelayEnables(uint32_t* e) override {
        *e = delayEnables;
        return 0;
    }
    ResultCode Reserved31() override { return 0; }
    ResultCode Reserved32() override { return 0; }
    ResultCode GetRamState(int, int32_t* s) override {
        *s = 0;
        return 0;
    }
    ResultCode SetRamState(int, int32_t) override { return 0; }
    ResultCode ReadStopTransducer(KshuTransducerRecord* r) override {
        // The caller's twoDrive is an input, and copying the whole record would overwrite it. It
        // is saved first and put back afterwards: a caller that passes 1 gets 1 back even if
        // transducer holds 0, and the test finds 1 in seenTwoDrive.
        seenTwoDrive = r->twoDrive;
        *r = transducer;
        r->twoDrive = seenTwoDrive;
        return transducerCode;
    }
    ResultCode ReadDriveProfile(int drive, std::vector<double>* times, std::vector<double>* values,
                                int32_t) override {
        // On failure the caller's vectors are left untouched.
        if (profileCode != 0) return profileCode;
        *times = profileTimes;
        *values = profileValues;
        // Scales the caller's copy, so the profiles of the drives can be told apart: stored values
        // {1, 2} read as {2, 4} for drive 2, and profileValues itself stays unchanged.
        for (double& v : *values) v *= drive;
        return 0;
    }
    ResultCode WriteConfig() override {
        Log("WriteConfig");
        return writeConfigCode;
    }
    ResultCode ReadConfig() override {
        Log("ReadConfig");
        // Changes a visible setting, so that a test can tell a reload from a configuration that
        // was merely kept.
        m_cellType = "Reloaded";
        return 0;
    }

    // Commands may come from a worker while the test looks.
    void Log(const std::string& what) {
        const long long t = m_clock ? m_clock->Ticks() : 0;
        std::lock_guard<std::mutex> hold(m_logLock);
        // Both vectors grow under the same lock, so the time of log[i] is times[i].
        log.push_back(what);
        times.push_back(t);
    }
    // Sets the count and does not add to it: two settings in a row with busyAfterSetting 3 leave 3
    // busy polls, not 6.
    void Settle() { busyLeft = busyAfterSetting; }
    // The index of the first log entry that starts with prefix, or -1.
    int Find(const std::string& prefix) const {
        std::lock_guard<std::mutex> hold(m_logLock);
        for (size_t i = 0; i < log.size(); ++i) {
            // Matches bare text, so "SetTimer" also finds "SetTimersAllOffTime 5". End the prefix
            // with a space to find the single timer command.
            if (log[i].rfind(prefix, 0) == 0) return int(i);
        }
        return -1;
    }
    void SetUnits(int syringe, const std::string& text) { m_concentrationUnits[syringe] = text; }

    bool connected = true;
    int busyAfterSetting = 0;
    float temperature = 21.5f;
    ResultCode temperatureCode = 0;
    bool tellsListeners = false; // as the unit does
    // Made before each temperature reading (a unit that takes its time).
    std::function<void()> beforeRead;
    ResultCode startTimersCode = 0;
    ResultCode writeConfigCode = 0;
    int32_t timerState = 1;
    uint32_t timerEnables = 2;
    uint32_t delayEnables = 7;
    std::map<int, std::pair<int32_t, int32_t>> timers, delays;
    int32_t timersAllOff = 0, delaysAllOff = 0, postTrigger = 0;
    KshuTransducerRecord transducer;
    ResultCode transducerCode = 0;
    uint8_t seenTwoDrive = 0;
    std::vector<double> profileTimes, profileValues;
    ResultCode profileCode = 0;
    std::vector<std::string> log;
    std::vector<long long> times;

private:
    support::Clock* m_clock;
    // Guards log and times only, and is mutable so that the const Find can take it. Reading the
    // vectors directly or changing other fields is for moments when no worker is sending commands.
    mutable std::mutex m_logLock;
};
