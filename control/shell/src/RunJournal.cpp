#include "shell/RunJournal.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/UnmeasuredPoints.h"
#include "datamodel/DataStore.h"
#include "support/Diagnostics.h"
#include "support/SafeFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>
#include <utility>

namespace {

// Values copied under one hold of the engines' lock (64 kB).
constexpr int32_t kSliceValues = 1 << 14;
// The pause after each slice, in which a waiting engine takes the lock.
constexpr std::chrono::microseconds kPauseBetweenSlices{50};
// Copies started again when the value block changes its size meanwhile.
constexpr int kCopyAttempts = 3;

// A copy of the run's store taken under the engines' lock a slice of values
// at a time, so that the lock is held only briefly: the client goes on
// writing its points between the slices, and a point written meanwhile is
// in the copy or not, as it would be in a run stopped a moment earlier or
// later. A value block that changes its size meanwhile starts the copy
// again; after a few such starts the copy is taken whole under the lock.
// Every field of the store but its value block, as its copy constructor
// copies them (a field added to the store belongs here too).
std::unique_ptr<DataStore> CopyAllButValues(const DataStore& store) {
    auto copy = std::make_unique<DataStore>();
    copy->placeholder = store.placeholder;
    copy->parentAttributes = store.parentAttributes;
    copy->attributes = store.attributes;
    copy->selection = store.selection;
    copy->saved = store.saved;
    copy->history = store.history;
    copy->title = store.title;
    copy->remarks = store.remarks;
    copy->properties = store.properties;
    copy->dimensions = store.dimensions;
    copy->optionLines = store.optionLines;
    copy->dataMin = store.dataMin;
    copy->dataMax = store.dataMax;
    copy->currentProperty = store.currentProperty;
    copy->settings = store.settings;
    copy->formatName = store.formatName;
    copy->filePath = store.filePath;
    copy->lastModified = store.lastModified;
    copy->allowCary = store.allowCary;
    copy->headerLines = store.headerLines;
    return copy;
}

std::unique_ptr<DataStore> CopyOfRun(const DataStore& store) {
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        std::unique_ptr<DataStore> copy;
        int32_t count = 0;
        {
            AcquireLock hold(AcquireCriticalSection());
            copy = CopyAllButValues(store);
            count = store.values.GetCount();
        }
        float* target = count > 0 ? copy->values.AllocateForOverwrite(count) : nullptr;
        // The new block's pages are had before the lock is, not under it.
        if (target)
            std::memset(target, 0, sizeof(float) * static_cast<size_t>(count));
        bool same = true;
        for (int32_t at = 0; at < count && same; at += kSliceValues) {
            {
                AcquireLock hold(AcquireCriticalSection());
                same = store.values.GetCount() == count;
                if (same)
                    std::memcpy(target + at, store.values.GetData() + at,
                                sizeof(float) * static_cast<size_t>(std::min(kSliceValues, count - at)));
            }
            // A lock is not fair: taken again at once, it would go to this
            // thread slice after slice while an engine that waits for it is
            // still being woken. A pause lets the engine have it.
            std::this_thread::sleep_for(kPauseBetweenSlices);
        }
        if (same)
            return copy;
    }
    AcquireLock hold(AcquireCriticalSection());
    return std::make_unique<DataStore>(store);
}

} // namespace

RunJournal::RunJournal(std::string path, std::chrono::milliseconds minInterval)
    : m_path(std::move(path)), m_minInterval(minInterval) {}

RunJournal::RunJournal(support::HeldFolder folder, const std::string& name,
                       std::chrono::milliseconds minInterval)
    : m_path(folder.path + "/" + name), m_folder(std::move(folder)), m_name(name),
      m_minInterval(minInterval) {}

RunJournal::~RunJournal() { Wait(); }

bool RunJournal::Due(std::chrono::steady_clock::time_point now) const {
    if (m_busy.load())
        return false;
    if (m_written.load() == 0 && m_lastStart == std::chrono::steady_clock::time_point{})
        return true;
    const auto cost = std::chrono::microseconds(m_lastCostUs.load());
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
    m_busy = true;
    try {
        m_thread = std::thread([this, store = std::move(store)]() mutable { WriteCopy(std::move(store)); });
    } catch (const std::exception& e) {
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
        // The client writes its points under the engines' lock.
        std::unique_ptr<DataStore> copy = CopyOfRun(*store);
        store.reset();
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
    m_busy = false;
}

void RunJournal::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

void RunJournal::Remove() {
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
