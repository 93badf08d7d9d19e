/*
 * Supplies what the page model tests run on: a fake monochromator, motor, attenuator and filter
 * wheel, a call log, and a fixture that joins the log to a fake clock, window hooks, a busy
 * counter and recorded boxes. A test sets a fake's public fields and answer queues, lets the page
 * model call it, and then reads the log. Many commands take their result code from a queue through
 * Next(); those that store a value do so when the code is 0, so a refused command leaves the old
 * one to be read. A move that takes time is scripted through the busy fields.
 */
#pragma once
// Scripted devices for the page models: each records its calls (with the
// fake clock's time) and answers from its script.

#include "service/MonoPages.h"
#include "service/MotorPage.h"

#include "devices/Attenuator.h"
#include "devices/FilterWheel.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace service::test {

// Fakes note their calls on the service worker while a test may be asking
// from its own thread: both go through the lock.
struct CallLog {
    explicit CallLog(support::Clock* clock = nullptr) : clock(clock) {}
    support::Clock* clock;
    // calls[i] was noted at times[i]. Note() and Clear() keep the two in step; emptying calls
    // alone loses the pairing. A test that reads the vectors directly does so without the lock, so
    // the worker must be idle by then.
    std::vector<std::string> calls;
    std::vector<support::Clock::TimePoint> times;
    mutable std::mutex lock;
    void Note(const std::string& call) {
        std::lock_guard hold(lock);
        calls.push_back(call);
        times.push_back(clock ? clock->Now() : support::Clock::TimePoint{});
    }
    void Clear() {
        std::lock_guard hold(lock);
        calls.clear();
        times.clear();
    }
    // Compares whole strings: a logged "SetWavelength 5000" does not count for "SetWavelength
    // 500". The mutex is not recursive, so Has() must leave the locking to this method.
    int Count(const std::string& call) const {
        std::lock_guard hold(lock);
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    bool Has(const std::string& call) const { return Count(call) > 0; }
};

// Answers from the front of a queue, then the fallback.
inline ResultCode Next(std::deque<ResultCode>& queue, ResultCode fallback = 0) {
    // Each call uses up one code. With a single busy code queued, the first command is refused;
    // the next finds the queue empty, gets the fallback 0 and is accepted.
    if (queue.empty())
        return fallback;
    const ResultCode rc = queue.front();
    queue.pop_front();
    return rc;
}

// Whether a box with exactly this text was shown.
inline bool HasBox(const support::RecordingPresenter& boxes, const std::string& text) {
    for (const auto& b : boxes.Boxes())
        if (b.text == text)
            return true;
    return false;
}

class FakeMono : public ServiceMono {
public:
    explicit FakeMono(CallLog& log) : log(log) {}
    // A reference, so the log must outlive the fake. PageTest keeps it in the base fixture, which
    // is destroyed after the derived fixture's members.
    CallLog& log;
    bool initialises = true, connected = true, ready = true, slitAtTarget = true, parkFails = false;
    bool parked = false;
    int busyAnswers = 0; // IsBusy answers true this many times (-1: always)
    // In tenths, as the pages send and read them: 5000 is shown as 500.0, and the limits 1600 and
    // 17500 as 160.0 and 1750.0.
    int32_t wavelength = 5000, bandwidth = 10, minimum = 1600, maximum = 17500, slit1 = 10, slit2 = 10;
    float temperature = 24.5f, calTemp = 21.25f;
    // A queue holds one code for each call and then falls back to 0; getBandwidth below is a fixed
    // answer that stays until the test changes it.
    std::deque<ResultCode> setWavelength, setBandwidth, moveTo, measure, reload, getWavelength;
    ResultCode getBandwidth = 0;

    bool Initialise() override { log.Note("Initialise"); return initialises; }
    bool IsConnected() override { return connected; }
    std::string GetName() override { return "EUMono2"; }
    // Busy is counted in questions and not in time: with busyAnswers at 2, the third question gets
    // false. A -1 is not counted down, so the fake stays busy until the test sets another value.
    bool IsBusy() override {
        if (busyAnswers == 0)
            return false;
        if (busyAnswers > 0)
            --busyAnswers;
        return true;
    }
    bool IsReady() override { return ready; }
    ResultCode GetWavelength(int32_t* t) override {
        *t = wavelength;
        // The value is written whatever the code, so a failed read also delivers a number and the
        // caller has to go by the code.
        return Next(getWavelength);
    }
    ResultCode SetWavelength(int32_t t) override {
        log.Note("SetWavelength " + std::to_string(t));
        const ResultCode rc = Next(setWavelength);
        if (rc == 0) {
            wavelength = t;
            parked = false;
        }
        return rc;
    }
    ResultCode GetBandwidth(int32_t* t) override {
        *t = bandwidth;
        return getBandwidth;
    }
    ResultCode SetBandwidth(int32_t t) override {
        log.Note("SetBandwidth " + std::to_string(t));
        const ResultCode rc = Next(setBandwidth);
        if (rc == 0) {
            bandwidth = t;
            parked = false;
        }
        return rc;
    }
    ResultCode MoveTo(int32_t w, int32_t b) override {
        log.Note("MoveTo " + std::to_string(w) + " " + std::to_string(b));
        // One code answers for both values. Accepting ends the parked state; the wavelength and
        // bandwidth fields are left to the test.
        const ResultCode rc = Next(moveTo);
        if (rc == 0)
            parked = false;
        return rc;
    }
    ResultCode GetSlit1(int32_t* t) override { *t = slit1; return 0; }
    ResultCode SetSlit1(int32_t t) override { log.Note("SetSlit1 " + std::to_string(t)); return 0; }
    ResultCode GetSlit2(int32_t* t) override { *t = slit2; return 0; }
    ResultCode SetSlit2(int32_t t) override { log.Note("SetSlit2 " + std::to_string(t)); return 0; }
    void GetMinWavelength(int32_t* t) override { *t = minimum; }
    void GetMaxWavelength(int32_t* t) override { *t = maximum; }
    ResultCode MeasureTemperature() override { log.Note("MeasureTemperature"); return Next(measure); }
    ResultCode GetTemperature(float* d) override { *d = temperature; return 0; }
    // Returns true on failure, the opposite of Initialise(). A refused park also clears parked,
    // even if the fake was parked before.
    bool Park() override {
        log.Note("Park");
        parked = !parkFails;
        return parkFails;
    }
    bool IsParked() override { return parked; }
    ResultCode HomeDrives() override {
        log.Note("HomeDrives");
        parked = false;
        return 0;
    }
    void MarkPositionUnknown() override { log.Note("MarkPositionUnknown"); }
    std::string GetCalibrationPath() override { return "Devices/Mono.cal"; }
    float GetCalTemp() override { return calTemp; }
    ResultCode ReloadCalibration() override { log.Note("ReloadCalibration"); return Next(reload); }
    bool SlitAtTarget() override { return slitAtTarget; }
};

class FakeMotor : public ServiceMotor {
public:
    explicit FakeMotor(CallLog& log) : log(log) {}
    CallLog& log;
    bool connected = true, atTarget = true;
    int busyAnswers = 0; // -1: always
    uint32_t target = 1000, cal = 500;
    std::deque<ResultCode> moveTo, home, setCal, apply, restore, backlashDirection, setCurrent;
    int stepMode = 3;

    bool Initialise() override { log.Note("Initialise"); return true; }
    bool IsConnected() override { return connected; }
    bool IsBusy() override {
        if (busyAnswers == 0)
            return false;
        if (busyAnswers > 0)
            --busyAnswers;
        return true;
    }
    ResultCode GetTargetPosition(uint32_t* raw) override { *raw = target; return 0; }
    ResultCode MoveTo(uint32_t raw) override {
        log.Note("MoveTo " + std::to_string(raw));
        const ResultCode rc = Next(moveTo);
        // An accepted move sets the target at once. Whether it seems to take time is up to
        // busyAnswers, and whether it arrived is up to atTarget.
        if (rc == 0)
            target = raw;
        return rc;
    }
    ResultCode Home() override { log.Note("Home"); return Next(home); }
    bool IsAtTarget() override { return atTarget; }
    bool IsAtCalSwitch() override { return false; }
    bool IsAtLimit() override { return false; }
    bool HasError() override { return false; }
    bool GetStatusBit16() override { return false; }
    ResultCode MoveAndSetCal(uint32_t raw) override { log.Note("MoveAndSetCal " + std::to_string(raw)); return 0; }
    ResultCode SetCalValue(uint32_t v) override { log.Note("SetCalValue " + std::to_string(v)); return Next(setCal); }
    ResultCode GetCalValue(uint32_t* v) override { *v = cal; return 0; }
    ResultCode ReadMotorStatus(bool) override { return 0; }
    ResultCode ApplySettings() override { log.Note("ApplySettings"); return Next(apply); }
    ResultCode RestoreDefaults() override { log.Note("RestoreDefaults"); return Next(restore); }
    ResultCode SetStepMode(int m) override { log.Note("SetStepMode " + std::to_string(m)); stepMode = m; return 0; }
    ResultCode SetSpeedProfiling(int) override { return 0; }
    ResultCode SetBacklashCompensation(int) override { return 0; }
    ResultCode GetBacklashCompensation(int* on) override { *on = 1; return 0; }
    ResultCode SetBacklashDirection(int d) override {
        log.Note("SetBacklashDirection " + std::to_string(d));
        return Next(backlashDirection);
    }
    ResultCode SetCalibrationEnabled(int) override { return 0; }
    ResultCode SetMotorEnabled(int) override { return 0; }
    ResultCode SetProfiledSpeed(int s) override { log.Note("SetProfiledSpeed " + std::to_string(s)); return 0; }
    ResultCode GetProfiledSpeed(int* s) override { *s = 10; return 0; }
    ResultCode SetUnprofiledSpeed(int s) override { log.Note("SetUnprofiledSpeed " + std::to_string(s)); return 0; }
    ResultCode GetUnprofiledSpeed(int* s) override { *s = 1; return 0; }
    ResultCode SetAcceleration(int a) override { log.Note("SetAcceleration " + std::to_string(a)); return 0; }
    ResultCode SetRunningCurrent(float& c) override {
        const ResultCode rc = Next(setCurrent);
        // An accepted current is rounded to the nearest multiple of 4.88 and handed back through
        // the reference: 100 / 4.88 is about 20.49, which rounds to 20, so c becomes 97.6. A
        // refused one leaves c as the caller gave it.
        if (rc == 0)
            c = 4.88f * std::round(c / 4.88f);
        return rc;
    }
    ResultCode GetRunningCurrent(float* c) override { *c = 97.6f; return 0; }
    // Shares the setCurrent queue with the running current, so a script for both must list the
    // codes in the order of the calls.
    ResultCode SetIdleCurrent(float& c) override { return SetRunningCurrent(c); }
    ResultCode GetIdleCurrent(float* c) override { *c = 48.8f; return 0; }
    ResultCode SetCurrentOption(int) override { return 0; }
    ResultCode GetCurrentOption(int* o) override { *o = 50; return 0; }
    ResultCode SetBacklashCount(uint32_t n) override { log.Note("SetBacklashCount " + std::to_string(n)); return 0; }
    ResultCode SetBacklashTimeout(uint32_t) override { return 0; }
    ResultCode SetLimitCount(uint32_t) override { return 0; }
    ResultCode GetLimitCount(uint32_t* n) override { *n = 7; return 0; }
    // Reports what SetStepMode() stored last; the other Local getters return constants whatever
    // was set.
    int GetStepModeLocal() override { return stepMode; }
    int GetSpeedProfilingLocal() override { return 0; }
    int GetBacklashDirectionLocal() override { return 1; }
    int GetAccelerationLocal() override { return 4; }
    uint32_t GetBacklashCountLocal() override { return 20; }
    uint32_t GetBacklashTimeoutLocal() override { return 300; }
    uint32_t GetStatusCode() override { return 0; }
    bool IsCalibrationEnabledNow() override { return true; }
    bool IsMotorEnabledNow() override { return true; }
};

class FakeAttenuator : public Attenuator {
public:
    explicit FakeAttenuator(CallLog& log) : log(log) {}
    CallLog& log;
    bool initialises = true;
    int position = 0, open = 5;
    std::deque<ResultCode> setOpen, move;

    bool IsConnected() override { return true; }
    bool Initialise() override { return initialises; }
    ResultCode RefreshPosition() override { return 0; }
    ResultCode SetOpenPosition(int p) override {
        log.Note("SetOpenPosition " + std::to_string(p));
        const ResultCode rc = Next(setOpen);
        if (rc == 0) {
            open = p;
            // The qualified name runs the base class's version, which is told of accepted
            // positions only. Unqualified, the call would come back to this override.
            Attenuator::SetOpenPosition(p);
        }
        return rc;
    }
    int GetOpenPosition() override { return open; }
    // Leaves two log entries, "Close" and "MoveToPosition 0", and takes its code from the move
    // queue, as Open() and a direct move do.
    ResultCode Close() override { log.Note("Close"); return MoveToPosition(0); }
    ResultCode Open() override { log.Note("Open"); return MoveToPosition(open); }
    int GetShutterState() override { return 0; }
    bool IsOpen() override { return position > 0; }
    bool IsClosed() override { return position == 0; }
    ResultCode MoveToPosition(int p) override {
        log.Note("MoveToPosition " + std::to_string(p));
        const ResultCode rc = Next(move);
        if (rc == 0) {
            position = p;
            Attenuator::MoveToPosition(p);
        }
        return rc;
    }
    ResultCode ReadPosition(int* p) override { *p = position; return 0; }
};

class FakeFilterWheel : public FilterWheel {
public:
    explicit FakeFilterWheel(CallLog& log) : log(log) {}
    CallLog& log;
    bool connected = true;
    int position = 3;
    // A fixed flag and not a countdown like busyAnswers, so a page that waits for the wheel must
    // end by its own bound.
    bool alwaysBusy = false;
    ResultCode save = 0;
    std::array<std::string, 8> names{"Open", "UG1", "BG3", "", "", "", "", "Dark"};

    bool IsConnected() override { return connected; }
    bool Initialise() override { return true; }
    ResultCode ReadPosition(int* p) override { *p = position; return 0; }
    ResultCode MoveToPosition(int p) override { log.Note("Move " + std::to_string(p)); position = p; return 0; }
    // Here and in SetFilterName() p indexes the eight names directly, so it must be 0 to 7.
    ResultCode GetFilterName(int p, std::string* n) override { *n = names[p]; return 0; }
    ResultCode SetFilterName(int p, const std::string& n) override { names[p] = n; return 0; }
    ResultCode ReloadConfig() override { log.Note("Reload"); return 0; }
    ResultCode SaveConfig() override { log.Note("Save"); return save; }
    ResultCode Home() override { log.Note("Home"); return 0; }
    bool IsBusy() override { return alwaysBusy; }
};

// The application's busy mark as a counter.
struct BusyCounter {
    int count = 0;
    int taken = 0;
    template <class Model> void Attach(Model& model) {
        // Both hooks point to this counter, so it must stay in place and live as long as the model
        // may call them.
        model.SetBusyHooks([this] { ++count; ++taken; }, [this] { --count; });
    }
};

// What a page asked of its window.
struct HookLog {
    std::vector<int> joined;
    int left = 0;
    std::vector<std::pair<unsigned, double>> posts;
    // The hooks write into this object through its address, so it must outlive the page and must
    // not be moved while the page uses them.
    PageHooks Hooks() {
        PageHooks hooks;
        hooks.joinPoll = [this](int list) { joined.push_back(list); };
        hooks.leavePoll = [this] { ++left; };
        hooks.postMain = [this](unsigned message, double value) { posts.emplace_back(message, value); };
        return hooks;
    }
};

// What a page model's test starts from: a fake clock with a call log on it,
// the window's hooks, the busy mark and a presenter that records the boxes.
struct PageTest : ::testing::Test {
    // The texts of the boxes shown so far.
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& box : boxes.Boxes())
            texts.push_back(box.text);
        return texts;
    }
    support::FakeClock clock;
    // The order of the members matters. The clock must exist when the log takes its address, and
    // boxes must come before installed, which points to it; destruction runs in reverse, so
    // installed goes first.
    CallLog log{&clock};
    HookLog hooks;
    BusyCounter busy;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed{&boxes};
};

} // namespace service::test
