#pragma once
// The control program's shutdown order:
//  1. audit "<program> shutting down.";
//  2. abort the task and wait for the worker to be done with it (bounded);
//  3. tell the worker to quit and wait at most TaskWorker::kQuitBound for
//     its thread to end, then at most lateReadingsBound for the controller
//     readings a run's end left behind (they still read the controller);
//  4. the windows closed (the main frame and its panes, which write their
//     settings as they go), once no task can use them any more, then the
//     same wait for the readings their displays left behind;
//  5. the detector high voltages off, then the instrument deleted;
//  6. stale temporary data store files deleted and the temperature log
//     rotated;
//  7. audit "<program> shut down.".
//
// A worker that has not ended within its bound (or a controller reading
// still out past its own) is never killed on its own,
// and the instrument it may still be using is not deleted under it: the
// step is logged, the high voltages are switched off and the process must
// end at once with kWorkerStuckExitCode (the caller does so with
// std::_Exit, after the last audit record).

#include "acquisition/LateControllerReadings.h"

#include <chrono>
#include <functional>
#include <string>

class TaskWorker;

inline constexpr int kWorkerStuckExitCode = 4;

struct ShutdownParts {
    std::string programName = "Quellmark";
    std::string tempFolder; // "" skips the file steps
    TaskWorker* worker = nullptr;
    // How long a running task may take to finish after its abort.
    std::chrono::milliseconds doneBound{10000};
    // Waits at most the bound for the controller readings a run's end left
    // behind; true when none is out (EndLateControllerReadings).
    std::function<bool(std::chrono::milliseconds)> endLateReadings = EndLateControllerReadings;
    std::chrono::milliseconds lateReadingsBound{5000};
    // The instrument's part: high voltages (and the APD bias) off, attenuator
    // home; then the facade deleted. Either may be empty (no instrument).
    std::function<void()> switchOffHV;
    std::function<void()> deleteInstrument;
    // Destroys the program's windows while the devices they use still exist;
    // skipped when the worker did not end (a task of theirs may still run).
    std::function<void()> closeWindows;
    // One audit record; empty without an audit writer.
    std::function<void(const std::string&)> audit;
    // A user message (the presenter); empty shows nothing.
    std::function<void(const std::string&)> message;
    std::function<std::chrono::system_clock::time_point()> now =
        [] { return std::chrono::system_clock::now(); };
};

// Runs the steps above; answers 0, or kWorkerStuckExitCode when the worker
// thread did not end in time (the caller then ends the process).
int RunShutdownSteps(const ShutdownParts& parts);
