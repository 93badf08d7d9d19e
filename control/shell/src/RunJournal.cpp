/*
 * Saves a run's store to one file from a background thread while the run goes on. Keep asks Due
 * whether enough time has passed, then starts a thread on WriteCopy, which copies the store, marks
 * the copy as not completed and replaces the file. m_busy admits one writer at a time, and errors
 * pass back through m_lastError under its lock.
 */
#include "shell/RunJournal.h"

#include "acquisition/RunStoreCopy.h"
#include "acquisition/UnmeasuredPoints.h"
#include "datamodel/DataStore.h"
#include "support/Diagnostics.h"
#include "support/SafeFile.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <unistd.h>
#include <utility>

RunJournal::RunJournal(std::string path, std::chrono::milliseconds minInterval)
    : m_path(std::move(path)), m_minInterval(minInterval) {}

// While the folder is open, writing and removal go through its descriptor and m_name; m_path then
// only serves error text.
RunJournal::RunJournal(support::HeldFolder folder, const std::string& name,
                       std::chrono::milliseconds minInterval)
    : m_path(folder.path + "/" + name), m_folder(std::move(folder)), m_name(name),
      m_minInterval(minInterval) {}

// The thread works on this object's members, so it must end before they are destroyed.
RunJournal::~RunJournal() { Wait(); }

bool RunJournal::Due(std::chrono::steady_clock::time_point now) const {
    if (m_busy.load())
        return false;
    if (m_written.load() == 0 && m_lastStart == std::chrono::steady_clock::time_point{})
        return true;
    const auto cost = std::chrono::microseconds(m_lastCostUs.load());
    // A slow write spaces out the next ones: if kCostFactor were 10, a write of 2 s would hold off
    // the next start until 20 s after the last one, unless m_minInterval is longer.
    const auto wait = std::max<std::chrono::steady_clock::duration>(m_minInterval, cost * kCostFactor);
    return now - m_lastStart >= wait;
}

bool RunJournal::Keep(std::shared_ptr<DataStore> store) {
    const auto now = std::chrono::steady_clock::now();
    if (!store || !Due(now))
        return false;
    if (m_thread.joinable())
        m_thread.join(); // it has finished: m_busy is false
    m_lastStart = now;
    // Set before the thread exists, so that it cannot overwrite the false a quick writer stores at
    // its end.
    m_busy = true;
    try {
        m_thread = std::thread([this, store = std::move(store)]() mutable { WriteCopy(std::move(store)); });
    } catch (const std::exception& e) {
        // No writer will clear the flag now. m_lastStart stays set, so the next try waits its turn
        // too.
        m_busy = false;
        std::lock_guard<std::mutex> hold(m_errorLock);
        m_lastError = e.what();
        return false;
    }
    return true;
}

void RunJournal::WriteCopy(std::shared_ptr<DataStore> store) {
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    try {
        // The client writes its points under the engines' lock, which the
        // copy holds a slice at a time.
        std::unique_ptr<DataStore> copy = CopyRunStore(*store);
        // Drops this thread's hold on the live store; the slow file write needs only the copy.
        store.reset();
        if (!copy)
            throw std::runtime_error("the run's store kept changing its size while it was copied");
        // As a run stopped here would be stored.
        unmeasured::Settle(*copy, unmeasured::RunEnd::Stopped);
        copy->SetRemarkValue("Warning", "Not completed.");
        const auto write = [&](std::ostream& out) { copy->WriteQelBinaryX(out); };
        const bool written =
            m_folder.IsOpen()
                ? support::WriteFileSafelyIn(m_folder.Fd(), m_folder.path, m_name, write,
                                             support::IfExists::Replace, &why)
                : support::WriteFileSafely(m_path, write, support::IfExists::Replace, &why);
        if (!written && why.empty())
            why = m_path + ": the file could not be written";
    } catch (const std::exception& e) {
        why = e.what();
    }
    {
        std::lock_guard<std::mutex> hold(m_errorLock);
        // An error that repeats is logged once; a success clears it, so a later recurrence is
        // logged again.
        if (why.empty())
            m_lastError.clear();
        else if (why != m_lastError) {
            m_lastError = why;
            support::DiagnosticLine() << "run journal: " << why;
        }
    }
    if (why.empty())
        m_written.fetch_add(1);
    m_lastCostUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                       .count();
    // Comes last: from here Keep may join this thread, and Due reads the cost stored above.
    m_busy = false;
}

void RunJournal::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

void RunJournal::Remove() {
    // A writer still at work could put the file back after its removal.
    Wait();
    if (m_folder.IsOpen())
        ::unlinkat(m_folder.Fd(), m_name.c_str(), 0);
    else
        ::unlink(m_path.c_str());
}

std::string RunJournal::LastError() const {
    std::lock_guard<std::mutex> hold(m_errorLock);
    return m_lastError;
}
