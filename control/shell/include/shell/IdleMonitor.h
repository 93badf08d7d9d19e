#pragma once
// The idle live-signal monitor's rules, apart from any window: between runs
// the main form view keeps measuring in idle mode (client mode 4) on the
// task worker and shows the readings in the signal pane. Runs, busy periods
// and the live display pause it; the unlock restarts it kRestartDelay later.
//
// The view keeps one IdleMonitor and asks it what to do; the panes that
// build the idle template are reached through the small interfaces below,
// so the rules are tested with stand-ins.

#include <chrono>
#include <vector>

class DataStore;

// The signal pane's part: the channels of the idle template, and the
// display of a reading.
class IdleSignalPane {
public:
    virtual ~IdleSignalPane() = default;
    virtual bool GetChannelSpec(DataStore& templ, int withExtras) = 0;
    virtual void ShowSignalValue(float value) = 0;
};
class IdleMonoPane {
public:
    virtual ~IdleMonoPane() = default;
    virtual bool AddToTemplate(DataStore& templ) = 0;
};
class IdleSamplingPane {
public:
    virtual ~IdleSamplingPane() = default;
    virtual bool ResetSampleCount() = 0;
};
// Not owned; null where the view has no such pane.
struct IdlePanes {
    IdleSignalPane* signal = nullptr;
    IdleMonoPane* mono = nullptr;
    IdleSamplingPane* sampling = nullptr;
};

// Builds the idle template: the signal pane's channels, the monochromator's
// position, the sampling pane's sample count, each only where the pane
// exists. False when one of them answers false or throws.
bool BuildIdleTemplate(const IdlePanes& panes, DataStore& templ, int withExtras);

// The readings of a finished idle run: every dimension at position 0 and
// property 0 selected; with a "Time" dimension each value along it in time
// order, otherwise the one value at the current position.
std::vector<float> IdleReadings(DataStore& templ);

// Idle speeds, which are also the refresh lists the view joins.
enum IdleSpeed : int { IdleSlow = 0, IdleMedium = 1, IdleFast = 2 };

// Menu commands of idle updating.
inline constexpr int kCmdIdleFast = 32804;
inline constexpr int kCmdIdleMedium = 32805;
inline constexpr int kCmdIdleSlow = 32806;
inline constexpr int kCmdIdleStartStop = 32807;

inline constexpr char kIdleClientFailedText[] =
    "The idle live-signal monitor could not start its reading; it tries again at the next "
    "unlock or speed change.";
inline constexpr char kSingleReadingTimeoutText[] =
    "Error! The signal reading did not end in time and was stopped.\n";

class IdleMonitor {
public:
    // The pause before an idle run starts after updating is switched on or
    // the controls are unlocked.
    static constexpr std::chrono::milliseconds kRestartDelay{250};
    // How long a single reading may take before it is stopped.
    static constexpr std::chrono::milliseconds kSingleReadingBound{30000};
    // Always passed to the signal pane when the idle template is built.
    static constexpr int kWithExtras = 1;

    bool updatesOn = false;     // idle updating is switched on
    bool running = false;       // an idle client is on the worker
    bool controlsLocked = false;
    int speed = IdleMedium;

    // An idle run may start: nothing locked, none running, no run active.
    bool MayStart(bool runActive) const { return !controlsLocked && !running && !runActive; }
    // A main-frame timer tick goes on to the application only while
    // neither an idle run nor a run is active.
    bool PassesTimerTick(bool runActive) const { return !running && !runActive; }
    // A new speed: false (nothing to do) when it is the present one.
    bool ChooseSpeed(int s) {
        if (s == speed)
            return false;
        speed = s;
        return true;
    }
    // The idle client could not be made or handed over: no idle run is
    // on the worker, so timer ticks reach the application again. True the
    // first time since the last good start (the failure is logged once).
    bool ClientFailed() {
        running = false;
        const bool first = !m_failureLogged;
        m_failureLogged = true;
        return first;
    }
    void ClientStarted() { m_failureLogged = false; }

    // The text of the start/stop command.
    const char* StartStopText() const { return updatesOn ? "Stop" : "Start"; }
    // The speed command that shows a check.
    int CheckedSpeedCommand() const {
        return speed == IdleSlow ? kCmdIdleSlow : speed == IdleFast ? kCmdIdleFast : kCmdIdleMedium;
    }

private:
    bool m_failureLogged = false;
};
