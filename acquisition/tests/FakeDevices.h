/*
 * An engine's call on a device interface lands in a fake, which records it as text, tells the
 * watcher, and then asks the shared script for the answer. On an answer of 0 most setters store
 * the new value in the fake's public fields and many also pass it to the family's base class; a
 * non-zero answer usually leaves the state as it was. Tests steer the fakes through the script or
 * by writing the fields directly, which are plain members without a lock. The fixture at the end
 * owns the script and the fakes, so it must be built before an engine looks up its devices and
 * must outlive the engine's use of them.
 */
#pragma once
// Scripted stand-ins for every device family an engine drives, and a fixture
// that puts them into the process-wide device pointers for its lifetime.
//
// All fakes share one DeviceScript:
// - every operation that acts on a device (setters, moves, starts, stops,
//   waits, polls of a device state) is recorded as text, for example
//   "Mono::MoveTo(5000,10)" or "PMU4::SetHV(600)"; plain getters of stored
//   settings are not;
// - an operation answers the next value queued for its name
//   (Queue("Mono::MoveTo", {rc::kMonoDrive1Failed})), and once the queue is
//   used up its default (SetDefault), else 0 / the fake's own state.
// Queued values are doubles: result codes, flags (0 / 1) and readings alike.
// The script is thread-safe, so an engine may run on a worker while the test
// thread queues answers or reads the calls.
//
// A fake keeps the state its setters establish (the wavelength moved to, the
// HV set, the shutter opened), so that the engine reads back what it set
// unless the script says otherwise.

#include "devices/Acquire.h"
#include "devices/Apd.h"
#include "devices/Attenuator.h"
#include "devices/AutoCellchanger.h"
#include "devices/Circulator.h"
#include "devices/DevicePointers.h"
#include "devices/Kshu.h"
#include "devices/Kvr.h"
#include "devices/Lamp.h"
#include "devices/Mono.h"
#include "devices/Motor.h"
#include "devices/NullDevices.h"
#include "devices/Pda.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"
#include "devices/Titrator.h"

#include "CallLog.h"

#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// The calls (CallLog) and the scripted answers.
class DeviceScript : public CallLog {
public:
    // The next answers of op, used once each in order.
    void Queue(const std::string& op, std::initializer_list<double> answers) {
        std::lock_guard<std::mutex> hold(m_lock);
        // Appends, so repeated calls add up: {1} and then {2} answers 1, then 2.
        m_queues[op].insert(m_queues[op].end(), answers);
    }
    // What op answers once its queue is empty.
    void SetDefault(const std::string& op, double answer) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_defaults[op] = answer;
    }
    // The next call of op throws std::runtime_error(what) in place of
    // answering (a device call that fails by throwing).
    void QueueThrow(const std::string& op, std::string what) {
        std::lock_guard<std::mutex> hold(m_lock);
        // One pending throw is kept per name; a second one set before the first is taken replaces
        // its text.
        m_throws[op] = std::move(what);
    }
    // Picks the answer in a fixed order: pending throw, queue, default, fallback. With {3, 4}
    // queued and a default of 7, the calls answer 3, 4, 7, 7. A throw uses up no queued value, so
    // the 3 would still be there for the call after it.
    double Next(const std::string& op, double fallback) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (auto pending = m_throws.find(op); pending != m_throws.end()) {
            // Copied first, because the erase destroys the stored string.
            const std::string what = pending->second;
            m_throws.erase(pending);
            throw std::runtime_error(what);
        }
        auto queued = m_queues.find(op);
        // A used-up queue stays in the map as an empty deque, so finding the name is not enough.
        if (queued != m_queues.end() && !queued->second.empty()) {
            const double answer = queued->second.front();
            queued->second.pop_front();
            return answer;
        }
        auto preset = m_defaults.find(op);
        return preset != m_defaults.end() ? preset->second : fallback;
    }
    // watcher(op) at every operation of every fake from now on, on the
    // calling thread before it answers (no lock of the script's held); an
    // empty one ends the watch.
    void Watch(std::function<void(const std::string& op)> watcher) {
        std::lock_guard<std::mutex> hold(m_lock);
        // Shared ownership keeps the old watcher alive for a Notify that is running it on another
        // thread while it is replaced here. An empty function becomes null, which Notify skips.
        m_watcher = watcher ? std::make_shared<const std::function<void(const std::string&)>>(std::move(watcher))
                            : nullptr;
    }
    // Takes its own reference under the lock and calls the watcher after letting go. The mutex is
    // not recursive, so a watcher that calls Queue, SetDefault or Watch would otherwise block on
    // itself.
    void Notify(const std::string& op) {
        std::shared_ptr<const std::function<void(const std::string&)>> watcher;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            watcher = m_watcher;
        }
        if (watcher) {
            (*watcher)(op);
        }
    }
    // A double holds whole numbers up to 2^53 exactly, so a 32-bit code comes through unchanged.
    // Like the other typed readers below, this goes through Next and can therefore throw.
    ResultCode Code(const std::string& op) { return static_cast<ResultCode>(Next(op, 0.0)); }
    // Any non-zero answer counts as true.
    bool Flag(const std::string& op, bool fallback) { return Next(op, fallback ? 1.0 : 0.0) != 0.0; }
    // A fraction is cut off towards zero: a queued 2.9 answers 2.
    int Int(const std::string& op, int fallback) {
        return static_cast<int>(Next(op, static_cast<double>(fallback)));
    }

private:
    std::mutex m_lock;
    std::map<std::string, std::deque<double>> m_queues;
    std::map<std::string, double> m_defaults;
    std::map<std::string, std::string> m_throws;
    std::shared_ptr<const std::function<void(const std::string&)>> m_watcher;
};

// Base of the fakes: the script and the name prefix of the calls.
class ScriptedPart {
public:
    // The script is held by reference and must outlive the part.
    ScriptedPart(DeviceScript& script, std::string prefix)
        : m_script(script), m_prefix(std::move(prefix)) {}
    DeviceScript& Script() { return m_script; }
    const std::string& Prefix() const { return m_prefix; }

protected:
    // Builds the key shared by the log and the script: prefix "PMU4" and name "SetHV" give
    // "PMU4::SetHV". A queued answer whose name differs in any letter is never used.
    std::string Op(const char* name) const { return m_prefix + "::" + name; }
    // Records the call and answers its scripted code (0 unless queued).
    template <class... Args> ResultCode Act(const char* name, const Args&... args) {
        // The order matters to tests: the call is in the log before the watcher runs, and the
        // answer is fetched after it. A watcher can thus queue the answer for the very call it is
        // told about.
        m_script.Record(DeviceScript::Text(Op(name), args...));
        m_script.Notify(Op(name));
        return m_script.Code(Op(name));
    }
    // For operations without a scripted code. Nothing is taken from the script, so neither a
    // queued value nor a queued throw has any effect on them.
    template <class... Args> void Note(const char* name, const Args&... args) {
        m_script.Record(DeviceScript::Text(Op(name), args...));
        m_script.Notify(Op(name));
    }
    // Act, and when the scripted code is 0, then() as well (keeping the
    // state, telling the family base): the code, or then()'s own answer
    // when it gives one.
    template <class Then, class... Args>
    ResultCode ActThen(const char* name, Then then, const Args&... args) {
        // With 5 queued the caller gets 5 and then() does not run, so a failed setter leaves the
        // fake's old value readable.
        const ResultCode code = Act(name, args...);
        if (code != 0) {
            return code;
        }
        // The return type of then() decides at compile time. A void one keeps the code 0, while
        // one with a result has the last word and can still turn the call into a failure.
        if constexpr (std::is_void_v<std::invoke_result_t<Then&>>) {
            then();
            return code;
        } else {
            return then();
        }
    }
    // Answers from the script without recording or notifying, so queries built on this stay out of
    // the log. Value below works the same way.
    bool Flag(const char* name, bool fallback) { return m_script.Flag(Op(name), fallback); }
    double Value(const char* name, double fallback) { return m_script.Next(Op(name), fallback); }
    // A getter's answer: the value into *out when out is given; 0.
    template <class T, class V> static ResultCode Give(T* out, const V& value) {
        if (out) {
            *out = static_cast<T>(value);
        }
        return 0;
    }

    DeviceScript& m_script;
    std::string m_prefix;
};

// ---- Acquisition electronics ------------------------------------------------
// Channel data: QueueChannelData / QueueChannelValues hand out their vectors
// in order; the last one stays and is handed out again.
class ScriptedAcquire : public Acquire, public ScriptedPart {
public:
    // The prefix keeps two instances apart: the same call is logged and scripted as "Acquire::..."
    // on one and "PdaAcquire::..." on the other.
    ScriptedAcquire(DeviceScript& script, std::string prefix = "Acquire")
        : ScriptedPart(script, std::move(prefix)) {}

    bool IsConnected() override { return connected; }
    // Succeeds unless a 0 is queued or set as default under "Initialise"; the attempt itself
    // leaves no entry in the log.
    bool Initialise() override { return Flag("Initialise", true); }
    const char* GetName() override { return "ScriptedAcquire"; }

    int GetChannelCount() override { return frames; }
    ResultCode SetChannelCount(int count) override {
        // Capturing by reference is fine in these lambdas, since ActThen runs them before it
        // returns and does not keep them.
        return ActThen("SetChannelCount", [&] { frames = count; }, count);
    }
    ResultCode SetSamplePeriod(double periodUs) override {
        return ActThen(
            "SetSamplePeriod",
            [&] {
                samplePeriod = periodUs;
                // The qualified name runs the family's own version directly. An unqualified call
                // would dispatch back to this override and recurse without end; the same holds for
                // the other base calls in these fakes.
                Acquire::SetSamplePeriod(periodUs);
            },
            periodUs);
    }
    ResultCode GetSamplePeriod(double* periodUs) override { return Give(periodUs, samplePeriod); }
    // The limit follows the period in use: after a period of 50 is set, the limit is 50 too.
    double GetSamplePeriodLimit() override { return samplePeriod; }
    ResultCode CancelPrepared() override { return Act("CancelPrepared"); }
    ResultCode GetPreparedState() override {
        // Logged and scripted as "StartAcquisition", so a test queues answers and looks for calls
        // under that name. A non-zero code also clears acquiring if it was set before.
        const ResultCode code = Act("StartAcquisition");
        acquiring = code == 0;
        return code;
    }
    ResultCode StopAcquisition() override {
        // Cleared before the script is asked, so a stop that is scripted to fail or throw still
        // leaves the fake not acquiring. The two methods below do the same.
        acquiring = false;
        return Act("StopAcquisition");
    }
    ResultCode ClearAcquisition() override {
        acquiring = false;
        // The name in the log and the script is "ForceStopAcquisition", not the method's own.
        return Act("ForceStopAcquisition");
    }
    ResultCode StopDataAcquisition() override {
        acquiring = false;
        return Act("StopDataAcquisition");
    }
    ResultCode ResetElectronics() override { return Act("ResetElectronics"); }
    bool IsBusy() override { return Flag("IsBusy", false); }
    ResultCode WriteConfig() override { return Act("WriteConfig"); }
    int GetMode() override { return mode; }
    ResultCode SetMode(int value) override {
        // Kept whatever code follows, unlike the setters built on ActThen.
        mode = value;
        return Act("SetMode", value);
    }
    ResultCode SetFrameCount(std::vector<float>& frameTimes) override {
        // Gives each frame the present sampleSize as its count: three frame times with a size of
        // 10000 give {10000, 10000, 10000}. A later SetSampleSize does not change counts already
        // assigned. The times themselves are not kept; the log shows how many there were, under
        // "SetFrameTimes".
        frameCounts.assign(frameTimes.size(), sampleSize);
        return Act("SetFrameTimes", frameTimes.size());
    }
    ResultCode ConfigureAcquisition(std::vector<float> frameTimes) override {
        return ActThen(
            "StartTimedAcquisition",
            [&] {
                frames = static_cast<int>(frameTimes.size());
                acquiring = true;
            },
            frameTimes.size());
    }
    ResultCode SetTriggerMode(int value) override {
        return ActThen("SetTriggerMode", [&] { triggerMode = value; }, value);
    }
    ResultCode GetTriggerMode(int* value) override { return Give(value, triggerMode); }
    // Appears in the script and the log as "StartSinglePoint". It does not touch acquiring.
    ResultCode ReadFrames() override { return Act("StartSinglePoint"); }
    std::vector<float> GetChannelData() override { return Take(m_data); }
    std::vector<float> GetChannelValues(int channel) override { return Take(m_values[channel]); }
    // Both Fill variants draw on the same queue as GetChannelValues, so a vector handed out by one
    // is not kept back for the others.
    std::vector<float> FillChannelValues(int channel) override { return Take(m_values[channel]); }
    std::vector<float> FillChannelValues2(int channel) override { return Take(m_values[channel]); }
    std::vector<double> GetZeroOffsets() override { return zeroOffsets; }
    void ConfigureAcquisitionEx(std::vector<double> offsets) override {
        // The size is logged before the move, which may leave offsets empty. The name used is
        // "SetZeroOffsets".
        Note("SetZeroOffsets", offsets.size());
        zeroOffsets = std::move(offsets);
    }
    // Logs the number of dark values as "SetDarkCurrent" and drops the values.
    void ReleaseBuffers(std::vector<float> dark) override { Note("SetDarkCurrent", dark.size()); }
    bool GetAutoRange() override { return autoRange; }
    void SetAutoRange(bool on) override {
        Note("SetAutoRange", on);
        autoRange = on;
    }
    int GetSampleSize() override { return sampleSize; }
    void SetSampleSize(int size) override {
        Note("SetSampleSize", size);
        sampleSize = size;
    }
    int GetMinSampleSize() override { return minSampleSize; }
    void SetMinSampleSize(int size) override {
        Note("SetMinSampleSize", size);
        minSampleSize = size;
    }
    int GetMaxSampleSize() override { return maxSampleSize; }
    void SetMaxSampleSize(int size) override {
        Note("SetMaxSampleSize", size);
        maxSampleSize = size;
    }
    int GetSampleCount() override { return sampleCount; }
    ResultCode SetSampleCount(int count) override {
        return ActThen(
            "SetSampleCount",
            [&] {
                sampleCount = count;
                Acquire::SetSampleCount(count);
            },
            count);
    }
    bool GetAdaptive() override { return adaptive; }
    void SetAdaptive(bool on) override {
        Note("SetAdaptive", on);
        adaptive = on;
    }
    double GetStdDev() override { return stdDev; }
    void SetStdDev(double value) override {
        Note("SetStdDev", value);
        stdDev = value;
    }
    bool GetMidPointCorrection() override { return midPointCorrection; }
    void SetMidPointCorrection(bool on) override {
        Note("SetMidPointCorrection", on);
        midPointCorrection = on;
    }
    double GetDetectorLowHVLimit() override { return detectorLowHVLimit; }
    std::vector<long> GetChannelList() override { return frameCounts; }
    // Scripted answers go before the field: queueing {1, 1, 0} lets an engine poll twice while
    // busy and then see the end, whatever acquiring says. Without a script the field set by the
    // starts and stops above is used.
    bool IsAcquiring() override { return Flag("IsAcquiring", acquiring); }
    // Defaults to the full sample count, so a wait for the samples is over at the first poll.
    // Queue smaller values to show progress.
    int GetCurrentCount() override { return m_script.Int(Op("GetCurrentCount"), sampleCount); }
    // Frames count from 0, so the default is the index of the last one: 5 frames answer 4, and the
    // acquisition looks complete unless scripted otherwise.
    int GetCurrentFrame() override { return m_script.Int(Op("GetCurrentFrame"), frames - 1); }
    int GetCurrentCopiedFrame() override {
        return m_script.Int(Op("GetCurrentCopiedFrame"), frames - 1);
    }
    int GetLinkReserved() override { return 0; }
    long GetChannel(int frame) override {
        // The sign is tested first, because a negative frame cast to size_t would become a huge
        // number. Frames outside the list answer 0.
        return frame >= 0 && static_cast<size_t>(frame) < frameCounts.size() ? frameCounts[frame]
                                                                              : 0;
    }
    ResultCode CalibrateZeroOffsets() override { return Act("CalibrateZeroOffsets"); }

    void QueueChannelData(std::vector<float> data) {
        std::lock_guard<std::mutex> hold(m_dataLock);
        m_data.push_back(std::move(data));
    }
    // Forgets the channel data still queued (and the one kept for reuse).
    void ClearChannelData() {
        std::lock_guard<std::mutex> hold(m_dataLock);
        // Until new data is queued, GetChannelData answers an empty vector.
        m_data.clear();
    }
    // Forgets every channel's values still queued (and the ones kept).
    void ClearChannelValues() {
        std::lock_guard<std::mutex> hold(m_dataLock);
        m_values.clear();
    }
    void QueueChannelValues(int channel, std::vector<float> values) {
        std::lock_guard<std::mutex> hold(m_dataLock);
        m_values[channel].push_back(std::move(values));
    }

    bool connected = true;
    int frames = 1;
    double samplePeriod = 25.0;
    int mode = 0;
    int triggerMode = 0;
    bool acquiring = false;
    // From here on the fields are starting values; a test may overwrite them before the engine
    // reads them.
    bool autoRange = false;
    int sampleSize = 10000;
    int minSampleSize = 1;
    int maxSampleSize = 40000000;
    int sampleCount = 10000;
    bool adaptive = false;
    double stdDev = 0.1;
    bool midPointCorrection = false;
    double detectorLowHVLimit = 0.0;
    std::vector<double> zeroOffsets;
    // One count per frame, filled by SetFrameCount; empty until then, so GetChannel answers 0.
    std::vector<long> frameCounts;

private:
    // With A and B queued, three calls give A, B, B. An empty queue gives an empty vector, which
    // is how a test plays an acquisition without data.
    std::vector<float> Take(std::deque<std::vector<float>>& queue) {
        std::lock_guard<std::mutex> hold(m_dataLock);
        if (queue.empty()) {
            return {};
        }
        // Copied, not moved, since the last vector has to stay in the queue for the next call.
        std::vector<float> out = queue.front();
        if (queue.size() > 1) {
            queue.pop_front();
        }
        return out;
    }

    std::mutex m_dataLock;
    std::deque<std::vector<float>> m_data;
    std::map<int, std::deque<std::vector<float>>> m_values;
};

// ---- Detector channels ("PMU<n>::") -----------------------------------------
// AutoPM: WaitAutoPM and GetAutoPMResults answer the scripted "AutoPMSignal"
// (else the target) and "AutoPMHV" (else the present HV).
class ScriptedPmu : public PMU, public ScriptedPart {
public:
    ScriptedPmu(DeviceScript& script, int detector)
        : PMU(detector), ScriptedPart(script, "PMU" + std::to_string(detector)) {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return Flag("Initialise", true); }
    bool GetOperatingState() override { return Flag("GetOperatingState", false); }
    ResultCode WriteConfig() override { return Act("WriteConfig"); }
    int GetModuleWord2() override { return moduleType; }
    bool IsAcquiring() override { return Flag("IsAcquiring", false); }
    ResultCode SwitchOffHV() override {
        return ActThen("SwitchOffHV", [&] {
            // Saved before it is cleared: from 600 V this leaves savedHV = 600 and hv = 0, and
            // RestoreHV then brings the 600 back. A non-zero code changes neither.
            savedHV = hv;
            hv = 0.0;
        });
    }
    ResultCode RestoreHV() override { return ActThen("RestoreHV", [&] { hv = savedHV; }); }
    ResultCode SetHV(double volts) override {
        return ActThen(
            "SetHV",
            [&] {
                hv = volts;
                PMU::SetHV(volts);
            },
            volts);
    }
    // Uses two script names: "HV" for the reading and "GetHV" for the code. The reading is written
    // even if the code reports a failure, and a null volts uses up no "HV" value.
    ResultCode GetHV(double* volts) override {
        if (volts) {
            *volts = Value("HV", hv);
        }
        return m_script.Code(Op("GetHV"));
    }
    ResultCode SetOffset(double volts) override {
        return ActThen(
            "SetOffset",
            [&] {
                offset = volts;
                PMU::SetOffset(volts);
            },
            volts);
    }
    ResultCode GetOffset(double* volts) override { return Give(volts, offset); }
    ResultCode SetFilter(int value) override {
        return ActThen(
            "SetFilter",
            [&] {
                filter = value;
                PMU::SetFilter(value);
            },
            value);
    }
    ResultCode GetFilter(int* value) override { return Give(value, filter); }
    // Answers the stored value directly; readings queued as "HV" do not show up here.
    double GetHVValue() override { return hv; }
    ResultCode StartAutoPM() override { return Act("StartAutoPM"); }
    ResultCode WaitAutoPM(double* signal, double* volts) override {
        const ResultCode code = Act("WaitAutoPM");
        // The results are filled in even with a non-zero code, so a caller that ignores the code
        // still sees numbers.
        FillAutoPM(signal, volts);
        return code;
    }
    ResultCode RequestAutoPMResults() override { return Act("RequestAutoPMResults"); }
    ResultCode GetAutoPMResults(double* signal, double* volts, uint32_t* complete) override {
        const ResultCode code = Act("GetAutoPMResults");
        FillAutoPM(signal, volts);
        // Queueing {0, 0, 1} as "AutoPMComplete" makes a polling engine ask three times. The flag
        // is drawn only when the caller wants it.
        if (complete) {
            *complete = Flag("AutoPMComplete", true) ? 1u : 0u;
        }
        return code;
    }
    bool HasHV() override { return hasHV; }
    float GetTarget() override { return target; }
    ResultCode SetTarget(float volts) override {
        return ActThen(
            "SetTarget",
            [&] {
                target = volts;
                PMU::SetTarget(volts);
            },
            volts);
    }
    float GetFineWindow() override { return fineWindow; }
    uint32_t SetFineWindow(float value) override {
        // Kept even if a failure code is scripted. The settling time and the timeout below behave
        // alike, whereas SetTarget keeps its value on a code of 0.
        fineWindow = value;
        return Act("SetFineWindow", value);
    }
    double GetSettlingTime() override { return settlingTime; }
    uint32_t SetSettlingTime(float value) override {
        settlingTime = value;
        return Act("SetSettlingTime", value);
    }
    float GetTimeout() override { return timeout; }
    uint32_t SetTimeout(float value) override {
        timeout = value;
        return Act("SetTimeout", value);
    }
    // Answers the signal of the last AutoPM result, and 0 before there has been one.
    float GetGain() override { return lastSignal; }
    ResultCode SetAgcEnables(int mask) override {
        // No field here holds the mask; on a code of 0 it goes to the family's base.
        return ActThen("SetAgcEnables", [&] { PMU::SetAgcEnables(mask); }, mask);
    }
    ResultCode Reserved35(uint32_t* agc) override { return Give(agc, 0); }
    ResultCode Reserved36(uint32_t frequency, uint32_t selector) override {
        // Scripted and logged under this name, with both arguments. Reserved37 does not read the
        // frequency back but answers 0.
        return Act("SetDemodulationFrequency", frequency, selector);
    }
    ResultCode Reserved37(uint32_t* frequency) override { return Give(frequency, 0); }

    bool connected = true;
    int moduleType = 2;
    bool hasHV = false;
    double hv = 0.0;
    double savedHV = 0.0;
    double offset = 0.0;
    int filter = 0;
    float target = 8.0f;
    float fineWindow = 2.0f;
    double settlingTime = 200.0;
    float timeout = 200.0f;
    float lastSignal = 0.0f;

private:
    // Both values are drawn even when signal or volts is null, so each call uses up one queued
    // entry of each name. Waiting and then fetching the results therefore needs two entries, or a
    // default.
    void FillAutoPM(double* signal, double* volts) {
        const double s = Value("AutoPMSignal", target);
        const double v = Value("AutoPMHV", hv);
        lastSignal = static_cast<float>(s);
        // The found voltage becomes the channel's HV: with 550 queued as "AutoPMHV", GetHV
        // afterwards answers 550 unless "HV" is scripted.
        hv = v;
        if (signal) {
            *signal = s;
        }
        if (volts) {
            *volts = v;
        }
    }
};

// ---- Avalanche photodiode ------------------------------------------------------
class ScriptedApd : public APD, public ScriptedPart {
public:
    explicit ScriptedApd(DeviceScript& script) : ScriptedPart(script, "APD") {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return Flag("Initialise", true); }
    ResultCode WriteConfig() override { return Act("WriteConfig"); }
    bool IsOverloaded() override { return Flag("IsOverloaded", false); }
    ResultCode GetStatus(int* unipolar, int* locked) override {
        // Fixed answers: unipolar 0 and locked 1, with no way to script them.
        Give(unipolar, 0);
        return Give(locked, 1);
    }
    ResultCode GetBias(int* kind, double* volts) override {
        Give(kind, biasKind);
        return Give(volts, bias);
    }
    ResultCode SetBias(int kind, double volts) override {
        return ActThen(
            "SetBias",
            [&] {
                // Kind and voltage change together, so GetBias cannot report a half-applied
                // setting after a failure.
                biasKind = kind;
                bias = volts;
                APD::SetBias(kind, volts);
            },
            kind, volts);
    }
    ResultCode AutoZeroDarkCurrent() override { return Act("AutoZeroDarkCurrent"); }
    ResultCode SetAutoZeroParameters(double hvValue, double timeMs) override {
        return Act("SetAutoZeroParameters", hvValue, timeMs);
    }
    ResultCode GetTemperature(double* degrees) override {
        // The reading (25.0 unless scripted) is written first, so the family's version gets the
        // filled pointer. The code returned is the family's, not one from the script.
        Give(degrees, Value("Temperature", 25.0));
        return APD::GetTemperature(degrees);
    }
    ResultCode CheckTemperature(double degrees) override {
        return Act("CheckTemperature", degrees);
    }
    ResultCode CalibrateDarkCurrent() override { return Act("CalibrateDarkCurrent"); }
    double GetDarkCurrentCorrectionFactor() override { return correction; }
    void SetDarkCurrentCorrectionFactor(double factor) override {
        // The base class is not told; the getter above answers from this fake's field.
        Note("SetDarkCurrentCorrectionFactor", factor);
        correction = factor;
    }

    bool connected = true;
    int biasKind = 0;
    double bias = 0.0;
    double correction = 1.0;
};

// ---- Photoelastic modulator (the coefficients keep the family's defaults) -----
class ScriptedPem : public PEM, public ScriptedPart {
public:
    explicit ScriptedPem(DeviceScript& script) : ScriptedPart(script, "PEM") {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return Flag("Initialise", true); }
    int GetModuleSlot() override { return 2; }
    int GetModuleWord() override { return 3; }
    std::string GetModeName() override { return "PEM"; }
    ResultCode SetAmplitude(float volts) override {
        return ActThen(
            "SetAmplitude",
            [&] {
                // Stored here for GetAmplitude and passed to the family as well, both on a code of
                // 0 only.
                amplitude = volts;
                PEM::SetAmplitude(volts);
            },
            volts);
    }
    ResultCode GetAmplitude(float* volts) override { return Give(volts, amplitude); }

    bool connected = true;
    float amplitude = 0.0f;
};

// ---- Monochromator (wavelengths in tenths of a nanometre) ------------------------
class ScriptedMono : public Mono, public ScriptedPart {
public:
    // The type is only reported by GetMonoType; it changes nothing in how this fake moves.
    ScriptedMono(DeviceScript& script, std::string prefix = "Mono", int type = 5)
        : ScriptedPart(script, std::move(prefix)), monoType(type) {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return Flag("Initialise", true); }
    const char* GetName() override { return "ScriptedMono"; }
    bool IsBusy() override { return Flag("IsBusy", false); }
    bool IsReady() override { return Flag("IsReady", true); }
    int GetMonoType() override { return monoType; }
    ResultCode MoveTo(int32_t w, int32_t bw) override {
        // MoveTo(5000, 10) sets 500.0 nm with a bandwidth of 1.0 nm in one step. The base class is
        // not called here, whereas SetWavelength and SetBandwidth do call it.
        return ActThen(
            "MoveTo",
            [&] {
                wavelength = w;
                bandwidth = bw;
            },
            w, bw);
    }
    ResultCode GetWavelength(int32_t* w) override {
        // The position is written even when a failure code is scripted under "GetWavelength".
        Give(w, wavelength);
        return m_script.Code(Op("GetWavelength"));
    }
    ResultCode SetWavelength(int32_t w) override {
        return ActThen(
            "SetWavelength",
            [&] {
                wavelength = w;
                Mono::SetWavelength(w);
            },
            w);
    }
    ResultCode GetBandwidth(int32_t* bw) override { return Give(bw, bandwidth); }
    ResultCode SetBandwidth(int32_t bw) override {
        return ActThen(
            "SetBandwidth",
            [&] {
                bandwidth = bw;
                Mono::SetBandwidth(bw);
            },
            bw);
    }
    // Dividing by 10.0 keeps the tenths: 5005 answers 500.5, where an integer division would give
    // 500.
    double GetWavelengthNm() override { return wavelength / 10.0; }
    double GetBandwidthNm() override { return bandwidth / 10.0; }
    void GetMinWavelength(int32_t* w) override { Give(w, minWavelength); }
    void GetMaxWavelength(int32_t* w) override { Give(w, maxWavelength); }
    ResultCode MeasureTemperature() override { return Act("MeasureTemperature"); }
    ResultCode GetTemperature(float* degrees) override {
        if (degrees) {
            *degrees = static_cast<float>(Value("Temperature", 25.0));
        }
        // The code is fixed at 0, so a scripted number can change the reading but not make the
        // call fail.
        return 0;
    }
    ResultCode ReturnToZero() override { return Act("ReturnToZero"); }
    // Turns a result code into success or failure: queue any non-zero code under "Park" to make
    // parking fail.
    bool Park() override { return Act("Park") == 0; }
    ResultCode SetTemperature(float degrees) override { return Act("SetTemperature", degrees); }

    bool connected = true;
    int monoType;
    int32_t wavelength = 5000;
    int32_t bandwidth = 10;
    // The range is 163.0 nm to 900.0 nm. It is reported to the engine but not enforced by the
    // moves above.
    int32_t minWavelength = 1630;
    int32_t maxWavelength = 9000;
};

// ---- Stepper motors ("Motor<n>::", raw positions) ----------------------------------
class ScriptedMotor : public Motor, public ScriptedPart {
public:
    ScriptedMotor(DeviceScript& script, int number)
        : ScriptedPart(script, "Motor" + std::to_string(number)), motorNumber(number) {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return Flag("Initialise", true); }
    bool IsBusy() override { return Flag("IsBusy", false); }
    int GetMotorNumber() override { return motorNumber; }
    // Both reads give the same raw position; they differ only in the scale written beside it.
    ResultCode ReadPosition1(MotorPosition* out) override { return Read(out, 1); }
    ResultCode ReadPosition0(MotorPosition* out) override { return Read(out, 0); }
    ResultCode GetTargetPosition(uint32_t* raw) override { return Give(raw, target); }
    ResultCode GetCurrentPosition(uint32_t* raw) override { return Give(raw, position); }
    // The scale in p is ignored and its value is taken as a raw position, so the fake does no unit
    // conversion.
    ResultCode MovePosition1(MotorPosition p) override { return Move(static_cast<uint32_t>(p.value)); }
    ResultCode MovePosition0(MotorPosition p) override { return Move(static_cast<uint32_t>(p.value)); }
    ResultCode MoveTo(uint32_t raw) override { return Move(raw); }
    ResultCode MoveToCalSwitch() override { return Act("MoveToCalSwitch"); }
    // Sets both positions to 0 without the position notification that Move sends.
    ResultCode Home() override { return ActThen("Home", [&] { position = target = 0; }); }
    uint32_t GetMaxPosition() override { return kMaxRawPosition; }
    // Moves arrive at once, so this is true unless the script answers 0 or a test sets position
    // and target apart.
    bool IsAtTarget() override { return Flag("IsAtTarget", position == target); }
    bool IsAtCalSwitch() override { return Flag("IsAtCalSwitch", false); }
    bool IsAtLimit() override { return Flag("IsAtLimit", false); }
    bool HasError() override { return Flag("HasError", false); }
    bool GetStatusBit16() override { return false; }
    ResultCode SetCalToCurrent() override { return Act("SetCalToCurrent"); }
    // Recorded only: position and target stay as they were, as they do for the other calibration
    // calls.
    ResultCode MoveAndSetCal(uint32_t raw) override { return Act("MoveAndSetCal", raw); }
    ResultCode SetCalValue(uint32_t value) override { return Act("SetCalValue", value); }
    ResultCode GetCalValue(uint32_t* value) override { return Give(value, 0); }
    ResultCode ChangeCurrentPosition(uint32_t raw) override {
        // Renames the present position without a move, so target follows and IsAtTarget stays
        // true.
        return ActThen("ChangeCurrentPosition", [&] { position = target = raw; }, raw);
    }

    bool connected = true;
    int motorNumber;
    uint32_t position = 0;
    uint32_t target = 0;

private:
    // Scripted codes play no part in reading a position; the answer is 0 even for a null out.
    ResultCode Read(MotorPosition* out, int scale) {
        if (out) {
            out->scale = scale;
            out->value = static_cast<int32_t>(position);
        }
        return 0;
    }
    // All the move variants end here and are logged as "MoveTo", so a test cannot tell from the
    // log which one was called.
    ResultCode Move(uint32_t raw) {
        return ActThen(
            "MoveTo",
            [&] {
                // The position is stored before the notification, so a listener that reads it back
                // sees the new value. A failing code skips both, as if the motor had not moved.
                position = target = raw;
                NotifyPosition(static_cast<int32_t>(raw));
            },
            raw);
    }
};

// ---- Attenuator and shutter (0 closed .. 10 open) ------------------------------------
class ScriptedAttenuator : public Attenuator, public ScriptedPart {
public:
    explicit ScriptedAttenuator(DeviceScript& script) : ScriptedPart(script, "Attenuator") {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return Flag("Initialise", true); }
    ResultCode RefreshPosition() override { return 0; }
    int GetOpenPosition() override { return openPosition; }
    ResultCode SetOpenPosition(int value) override {
        return ActThen(
            "SetOpenPosition",
            [&]() -> ResultCode {
                // A value above the maximum is answered with 0 but changes nothing, so
                // GetOpenPosition keeps the old value.
                if (value > kMaxPosition) {
                    return 0;
                }
                openPosition = value;
                return Attenuator::SetOpenPosition(value);
            },
            value);
    }
    // Both log the position they go to, so closing reads as "Attenuator::Close(0)" and opening
    // with the default setting as "Attenuator::Open(10)".
    ResultCode Close() override { return Go("Close", 0); }
    ResultCode Open() override { return Go("Open", openPosition); }
    // 0 is closed, 1 open and 2 in between: with openPosition 10, a position of 4 gives 2. Closed
    // is tested first, so position 0 counts as closed even if openPosition is 0.
    int GetShutterState() override { return position == 0 ? 0 : position == openPosition ? 1 : 2; }
    // A scripted "IsOpen" wins over the position, so a test can show a shutter that reports open
    // late or not at all. IsClosed works the same way.
    bool IsOpen() override { return Flag("IsOpen", GetShutterState() == 1); }
    bool IsClosed() override { return Flag("IsClosed", position == 0); }
    bool IsBusy() override { return Flag("IsBusy", false); }
    ResultCode MoveToPosition(int value) override { return Go("MoveToPosition", value); }
    ResultCode ReadPosition(int* value) override { return Give(value, position); }

    bool connected = true;
    int position = 0;
    int openPosition = 10;

private:
    ResultCode Go(const char* name, int value) {
        return ActThen(
            name,
            [&]() -> ResultCode {
                // The call is already recorded by now, so a refused position still shows in the
                // log. It answers 1 and leaves the shutter where it was.
                if (value < 0 || value > kMaxPosition) {
                    return 1;
                }
                position = value;
                // The family's answer becomes the result of the whole call. The position above has
                // been stored by then and is kept whatever that answer is.
                return Attenuator::MoveToPosition(value);
            },
            value);
    }
};

// ---- Lamp --------------------------------------------------------------------------------
class ScriptedLamp : public Lamp, public ScriptedPart {
public:
    explicit ScriptedLamp(DeviceScript& script) : ScriptedPart(script, "Lamp") {}

    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    ResultCode TurnOn() override {
        return ActThen("TurnOn", [&] {
            on = true;
            // The base's return value is dropped; the engine sees the scripted 0.
            Lamp::TurnOn();
        });
    }
    ResultCode TurnOff() override {
        return ActThen("TurnOff", [&] {
            on = false;
            Lamp::TurnOff();
        });
    }
    ResultCode GetLampState(int* state) override { return Give(state, on ? 1 : 0); }

    // Lit from the start, so a test that does not care about the lamp has nothing to set up.
    bool on = true;
};

// ---- Stirrer -------------------------------------------------------------------------------
class ScriptedStirrer : public Stirrer, public ScriptedPart {
public:
    explicit ScriptedStirrer(DeviceScript& script) : ScriptedPart(script, "Stirrer") {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return true; }
    ResultCode Stop() override {
        // Goes to 0 even if the stop is scripted to fail, while SetSpeed changes the speed on a
        // code of 0 only.
        speed = 0;
        return Act("Stop");
    }
    ResultCode SetSpeed(int value) override {
        return ActThen(
            "SetSpeed",
            [&] {
                speed = value;
                Stirrer::SetSpeed(value);
            },
            value);
    }
    ResultCode GetSpeed(uint32_t* value) override { return Give(value, speed); }

    bool connected = true;
    int speed = 0;
};

// ---- Cell changer ----------------------------------------------------------------------------
class ScriptedCellchanger : public AutoCellchanger, public ScriptedPart {
public:
    explicit ScriptedCellchanger(DeviceScript& script) : ScriptedPart(script, "CellChanger") {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return true; }
    ResultCode Home() override { return ActThen("Home", [&] { position = 1; }); }
    ResultCode MoveToPosition(int value) override {
        return ActThen(
            "MoveToPosition",
            [&] {
                // The family's version decides whether the move is accepted. Its code is returned
                // from the lambda, so a refusal reaches the engine and the stored position stays
                // as it was.
                const ResultCode moved = AutoCellchanger::MoveToPosition(value);
                if (moved == 0) {
                    position = value;
                }
                return moved;
            },
            value);
    }
    ResultCode GetPosition(int* value) override { return Give(value, position); }
    // Follows connected, so one field makes the changer both absent and not initialised.
    bool IsInitialised() override { return connected; }

    bool connected = true;
    int position = 1;
};

// ---- Temperature controller ---------------------------------------------------------------------
// GetTemperature answers the scripted "Temperature" readings, else the
// set-point (the bath is there at once).
class ScriptedCirculator : public Circulator, public ScriptedPart {
public:
    explicit ScriptedCirculator(DeviceScript& script) : ScriptedPart(script, "Circulator") {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return true; }
    bool IsInitialised() override { return connected; }
    ResultCode SetPort(int value) override {
        // A stored setting rather than a device operation, hence no entry in the log and no
        // scripted code.
        port = value;
        return 0;
    }
    int GetPort() override { return port; }
    ResultCode GetSetpoint(float* degrees) override { return Give(degrees, setpoint); }
    ResultCode SetSetpoint(float degrees) override {
        return ActThen(
            "SetSetpoint",
            [&] {
                setpoint = degrees;
                Circulator::SetSetpoint(degrees);
            },
            degrees);
    }
    ResultCode StartRamp(float start, float end, float rate) override {
        // The set-point is not changed by a ramp. Without scripted "Temperature" readings the bath
        // stays at the old set-point, so a test of a ramp has to queue the course of the
        // temperatures.
        return Act("StartRamp", start, end, rate);
    }
    ResultCode StopRamp() override { return Act("StopRamp"); }
    // A reading is watched (it talks to the bath), not recorded.
    ResultCode GetTemperature(float* degrees) override {
        // The watcher runs before the code and the reading are fetched, so it can queue the
        // temperature for this very call.
        m_script.Notify(Op("GetTemperature"));
        const ResultCode code = m_script.Code(Op("GetTemperature"));
        // Drawn and written even when the code is a failure, so a failed call uses up a queued
        // reading too.
        Give(degrees, Value("Temperature", setpoint));
        // The family is told of successful readings only. It gets the pointer after it has been
        // filled.
        if (code == 0) {
            Circulator::GetTemperature(degrees);
        }
        return code;
    }
    ResultCode GetProbe(int* value) override { return Give(value, probe); }

    bool connected = true;
    int port = -1;
    int probe = 0;
    float setpoint = 20.0f;
};

// ---- Titrator (GetState: 1 ready, 0 busy, -1 error) -------------------------------------------
class ScriptedTitrator : public Titrator, public ScriptedPart {
public:
    explicit ScriptedTitrator(DeviceScript& script) : ScriptedPart(script, "Titrator") {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return true; }
    void Stop() override { Note("Stop"); }
    // Asked of the titrator: watched, not recorded.
    int GetState() override {
        m_script.Notify(Op("GetState"));
        // Ready unless scripted: queueing {0, 0, 1} keeps the titrator busy for two polls, and -1
        // plays an error.
        return m_script.Int(Op("GetState"), 1);
    }
    int GetSyringeCount() override { return 2; }
    ResultCode FlushSyringe(int syringe) override { return Act("FlushSyringe", syringe); }
    ResultCode SetConcentration(float value) override {
        // Stores straight into the member inherited from the family, so the family's getters, if
        // they read it, see the new value.
        return ActThen("SetConcentration", [&] { m_concentration = value; }, value);
    }
    ResultCode SetVolume(float value) override {
        return ActThen("SetVolume", [&] { m_addedVolume = value; }, value);
    }

    bool connected = true;
};

// ---- Sample handling: stopped-flow unit and steady-state cell ------------------------------
// Neither reads nor writes a configuration file.
class ScriptedKshu : public NullSHU, public ScriptedPart {
public:
    explicit ScriptedKshu(DeviceScript& script) : ScriptedPart(script, "KSHU") {}

    bool IsConnected() override { return connected; }
    const char* GetName() override { return "ScriptedKshu"; }
    ResultCode ReadConfig() override { return 0; }
    ResultCode WriteConfig() override { return Act("WriteConfig"); }
    bool IsBusy() override { return Flag("IsBusy", false); }
    ResultCode GetTemperature(float* degrees) override {
        // Filled before the base is called, whose code is the answer. The reading is drawn even
        // for a null pointer, so it counts against the queue.
        Give(degrees, Value("Temperature", 25.0));
        return KSHU::GetTemperature(degrees);
    }
    ResultCode GetTriggerState(int32_t* state) override {
        if (state) {
            *state = m_script.Int(Op("TriggerState"), 0);
        }
        return 0;
    }
    ResultCode StartTimers() override {
        // After a scripted 0 the base starts its timers too, and its code is what the engine sees.
        return ActThen("StartTimers", [&] { return KSHU::StartTimers(); });
    }
    ResultCode StartDelays() override { return Act("StartDelays"); }
    ResultCode SetPostTriggerDelay(int32_t delay) override {
        // Stored before the script is asked, so the value is there even after a scripted failure;
        // the same goes for the enables below.
        postTriggerDelay = delay;
        return Act("SetPostTriggerDelay", delay);
    }
    ResultCode EnableTimers(uint32_t enables) override {
        timerEnables = enables;
        return Act("EnableTimers", enables);
    }
    ResultCode GetTimerEnables(uint32_t* enables) override { return Give(enables, timerEnables); }
    ResultCode ReadStopTransducer(KshuTransducerRecord* record) override {
        const ResultCode code = Act("ReadStopTransducer");
        if (record) {
            *record = transducer;
        }
        return code;
    }
    ResultCode ReadDriveProfile(int drive, std::vector<double>* times,
                                std::vector<double>* positions, int32_t) override {
        return ActThen(
            "ReadDriveProfile",
            [&] {
                // Drive 1 has its own curves and any other number gets those of drive 2. The
                // vectors are copied whole: the last parameter, unnamed here, does not limit their
                // length. On a failure code the caller's vectors are left untouched.
                Give(times, drive == 1 ? drive1Times : drive2Times);
                Give(positions, drive == 1 ? drive1Positions : drive2Positions);
            },
            drive);
    }

    bool connected = true;
    int32_t postTriggerDelay = 0;
    uint32_t timerEnables = 0;
    KshuTransducerRecord transducer;
    std::vector<double> drive1Times, drive1Positions, drive2Times, drive2Positions;
};

// Also plays the unit under the prefix "VR5K", so that unit's answers are queued as "VR5K::Switch"
// and this one's as "SSC::Switch".
class ScriptedSsc : public NullSSC, public ScriptedPart {
public:
    ScriptedSsc(DeviceScript& script, std::string prefix = "SSC")
        : ScriptedPart(script, std::move(prefix)) {}

    bool IsConnected() override { return connected; }
    const char* GetName() override { return "ScriptedSsc"; }
    bool IsBusy() override { return Flag("IsBusy", false); }
    ResultCode GetTemperature(float* degrees) override {
        Give(degrees, Value("Temperature", 25.0));
        return SSC::GetTemperature(degrees);
    }
    ResultCode GetTriggerState(int32_t* state) override {
        if (state) {
            *state = m_script.Int(Op("TriggerState"), 0);
        }
        return 0;
    }
    ResultCode ReadSwitch(int32_t* state) override {
        if (state) {
            *state = m_script.Int(Op("Switch"), 0);
        }
        return m_script.Code(Op("ReadSwitch"));
    }
    ResultCode SetTemperatureInput(int input) override {
        return ActThen(
            "SetTemperatureInput",
            [&] {
                // Kept here so that the getter below answers what was set, and passed on to the
                // family as well.
                temperatureInput = input;
                SSC::SetTemperatureInput(input);
            },
            input);
    }
    ResultCode GetTemperatureInput(int32_t* input) override {
        return Give(input, temperatureInput);
    }

    bool connected = true;
    int temperatureInput = 0;
};

// ---- Photodiode array (the placeholder's 256-pixel table) ------------------------------------
class ScriptedPda : public NullPDA, public ScriptedPart {
public:
    explicit ScriptedPda(DeviceScript& script) : ScriptedPart(script, "PDA") {}

    bool IsConnected() override { return connected; }
    const char* GetName() override { return "ScriptedPda"; }
    bool IsBusy() override { return Flag("IsBusy", false); }
    bool IsAcquiring() override { return Flag("IsAcquiring", false); }
    ResultCode SetIntegrationPeriod(int us) override {
        return ActThen(
            "SetIntegrationPeriod", [&] { return NullPDA::SetIntegrationPeriod(us); }, us);
    }
    ResultCode SetScanPeriod(int us) override {
        return ActThen("SetScanPeriod", [&] { return NullPDA::SetScanPeriod(us); }, us);
    }
    ResultCode SetOffset(double volts) override {
        return ActThen("SetOffset", [&] { return NullPDA::SetOffset(volts); }, volts);
    }
    ResultCode SetGain(int gain) override {
        return ActThen("SetGain", [&] { return NullPDA::SetGain(gain); }, gain);
    }

    bool connected = true;
};

// ---- Laser-kinetics module -------------------------------------------------------------------------
class ScriptedKvr : public KVR, public ScriptedPart {
public:
    explicit ScriptedKvr(DeviceScript& script) : ScriptedPart(script, "KVR") {}

    bool IsConnected() override { return connected; }
    bool Initialise() override { return SetInitialised(); }
    ResultCode WriteConfig() override { return Act("WriteConfig"); }
    ResultCode MarkStale() override {
        // Logged for the test, while the result is the family's; a code queued for "MarkStale" is
        // not used.
        Note("MarkStale");
        return KVR::MarkStale();
    }

    bool connected = true;
};

// ---- Comms module services (HV shutdown, system temperature) -------------------------------
class ScriptedComms : public EUCommsServices, public ScriptedPart {
public:
    explicit ScriptedComms(DeviceScript& script) : ScriptedPart(script, "Comms") {}

    ResultCode SetHVShutdown(uint8_t on) override {
        // Set whatever the scripted code is, so a test can check what was asked for. Any non-zero
        // argument counts as on.
        hvShutdown = on != 0;
        // uint8_t is usually a character type, so it is passed as an int to be logged as a number.
        return Act("SetHVShutdown", static_cast<int>(on));
    }
    ResultCode GetSystemTemperature1(float* degrees) override {
        if (degrees) {
            *degrees = static_cast<float>(Value("SystemTemperature1", 30.0));
        }
        return m_script.Code(Op("GetSystemTemperature1"));
    }

    bool hvShutdown = false;
};

// Every fake, put into the device pointers for the fixture's lifetime:
// detector channels 1..5, motors 1..9, the monochromator (also the
// electronics-unit one), the emission monochromator on motor 4, both
// acquisition paths, APD, PEM, attenuator, lamp, photodiode array, stirrer,
// laser-kinetics module, the stopped-flow unit (also the active unit), the
// steady-state cell, the VR5000 unit, the unit selector (nothing selected),
// temperature controller, cell changer, titrator and the comms services. A
// test that wants a device absent sets its pointer to null; the destructor
// clears every pointer.
class ScopedFakeDevices {
public:
    ScopedFakeDevices()
        : acquire(script), pdaAcquire(script, "PdaAcquire"), apd(script), pem(script),
          mono(script), emMono(script, "EmMono", 4), attenuator(script), lamp(script),
          pda(script), stirrer(script), kvr(script), kshu(script), ssc(script),
          vr5k(script, "VR5K"), circulator(script), cellChanger(script), titrator(script),
          comms(script) {
        // Cleared first, so that a pointer not assigned below is null rather than left over from
        // earlier use.
        ResetDevicePointers();
        for (int n = 1; n <= 5; ++n) {
            channels[n] = std::make_unique<ScriptedPmu>(script, n);
            // The index is the detector number itself, so slot 0 of the array is not filled.
            g_DetectorChannel[n] = channels[n].get();
        }
        for (int n = 1; n <= 9; ++n) {
            motors[n] = std::make_unique<ScriptedMotor>(script, n);
            g_MotorByNumber[n] = motors[n].get();
        }
        SyncDevicePointerCopies();
        // One object behind both pointers: a move through either is seen through the other, and
        // both are logged under "Mono".
        g_Mono = g_EUMono = &mono;
        g_EmMono = &emMono;
        g_Acquire = &acquire;
        g_PdaAcquire = &pdaAcquire;
        g_APD = &apd;
        g_PEM = &pem;
        g_Attenuator = &attenuator;
        g_Lamp = &lamp;
        g_PDA = &pda;
        g_Stirrer = &stirrer;
        g_KVR = &kvr;
        g_KSHU = &kshu;
        g_SSC = &ssc;
        g_VR5K = &vr5k;
        // The same object as g_KSHU, so a test that sets one of the two to null still leaves the
        // unit reachable through the other.
        g_ActiveSHU = &kshu;
        g_Circulator = &circulator;
        g_CellChanger = &cellChanger;
        g_Titrator = &titrator;
        g_EUCommsServices = &comms;
        g_vSHU = &shu; // takes the units above on its first use
    }
    // The body runs before the members are destroyed, so the process-wide pointers are cleared
    // while the fakes they point to still exist.
    ~ScopedFakeDevices() { ResetDevicePointers(); }
    // The device pointers refer to members of this object, which a copy would not take over.
    ScopedFakeDevices(const ScopedFakeDevices&) = delete;
    ScopedFakeDevices& operator=(const ScopedFakeDevices&) = delete;

    // detector must be 1 to 5; slot 0 holds no fake, so dereferencing it would be undefined.
    // MotorNumber takes 1 to 9 in the same way.
    ScriptedPmu& Channel(int detector) { return *channels[detector]; }
    ScriptedMotor& MotorNumber(int number) { return *motors[number]; }

    DeviceScript script; // first: every fake below refers to it
    ScriptedAcquire acquire;
    ScriptedAcquire pdaAcquire;
    ScriptedApd apd;
    ScriptedPem pem;
    ScriptedMono mono;
    ScriptedMono emMono;
    ScriptedAttenuator attenuator;
    ScriptedLamp lamp;
    ScriptedPda pda;
    ScriptedStirrer stirrer;
    ScriptedKvr kvr;
    ScriptedKshu kshu;
    ScriptedSsc ssc;
    ScriptedSsc vr5k;
    ScriptedCirculator circulator;
    ScriptedCellchanger cellChanger;
    ScriptedTitrator titrator;
    ScriptedComms comms;
    vSHU shu;
    // One slot more than there are detectors, so that the number can be the index; motors is sized
    // the same way.
    std::unique_ptr<ScriptedPmu> channels[6];
    std::unique_ptr<ScriptedMotor> motors[10];
};
