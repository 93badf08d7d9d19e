/*
 * Ends the program in a fixed order, through the callbacks in ShutdownParts, most of which may be
 * unset. The task worker is stopped first, late readings are waited for, windows close, and only
 * then do the high voltages go off and the instrument get deleted. A worker that does not end, or
 * a reading that stays out, cuts the sequence short with kWorkerStuckExitCode. Those early exits
 * still switch off the high voltages but leave the instrument undeleted.
 */
#include "shell/AppShutdown.h"

#include "shell/AppFiles.h"
#include "shell/TaskWorker.h"

#include "support/Diagnostics.h"

int RunShutdownSteps(const ShutdownParts& parts) {
    auto audit = [&](const std::string& text) {
        if (parts.audit)
            parts.audit(text);
    };
    auto message = [&](const std::string& text) {
        if (parts.message)
            parts.message(text);
    };
    audit(parts.programName + " shutting down.");

    if (parts.worker && parts.worker->IsStarted()) {
        TaskWorker& worker = *parts.worker;
        worker.AbortTask();
        if (worker.IsTaskRunning() && !worker.WaitDone(parts.doneBound)) {
            message("Warning! Data Acquisition still in Progress.\n\nPlease wait.....\n\n");
            // IsTaskRunning is asked again after the wait, so a task that finishes just as the
            // wait expires is not reported. The message itself stops nothing; the Quit below
            // decides whether shutdown goes on.
            if (!worker.WaitDone(std::chrono::milliseconds(500)) && worker.IsTaskRunning())
                message("Quellmark: Serious internal thread failure.");
        }
        if (!worker.Quit(TaskWorker::kQuitBound)) {
            support::DiagnosticLine()
                << parts.programName << ": the task worker has not ended "
                << TaskWorker::kQuitBound.count()
                << " ms after it was told to quit; the detector high voltages are switched off "
                   "and the program ends";
            if (parts.switchOffHV)
                parts.switchOffHV();
            audit(parts.programName + ": the task worker did not end; shut down without it.");
            return kWorkerStuckExitCode;
        }
    }

    // Readings still out read their devices: the devices stay until they are back.
    const auto lateReadingsBack = [&] {
        // Without an endLateReadings callback there is nothing to wait for, which counts as all
        // readings being back.
        if (!parts.endLateReadings || parts.endLateReadings(parts.lateReadingsBound))
            return true;
        support::DiagnosticLine() << parts.programName
                                  << ": a temperature controller reading is still out "
                                  << parts.lateReadingsBound.count()
                                  << " ms after the end waited for it; the detector high voltages are "
                                     "switched off and the program ends";
        if (parts.switchOffHV)
            parts.switchOffHV();
        audit(parts.programName + ": the temperature controller did not answer; shut down without it.");
        return false;
    };
    if (!lateReadingsBack())
        return kWorkerStuckExitCode;

    if (parts.closeWindows)
        parts.closeWindows();
    // A display's reading that its window's close left behind.
    if (parts.closeWindows && !lateReadingsBack())
        return kWorkerStuckExitCode;
    if (parts.switchOffHV)
        parts.switchOffHV();
    if (parts.deleteInstrument)
        parts.deleteInstrument();

    if (!parts.tempFolder.empty()) {
        // A non-empty tempFolder requires parts.now to be set. One time is taken for all patterns
        // and the log, so they are judged against the same moment.
        const auto now = parts.now();
        for (const char* pattern : kStaleTempPatterns)
            DeleteStaleFiles(parts.tempFolder, pattern, now);
        RotateTemperatureLog(parts.tempFolder, now);
    }
    audit(parts.programName + " shut down.");
    return 0;
}
