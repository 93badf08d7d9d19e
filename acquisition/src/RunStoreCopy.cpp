#include "acquisition/RunStoreCopy.h"

#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Values copied under one hold of the engines' lock (64 kB).
constexpr int32_t kSliceValues = 1 << 14;
// The pause after each slice, in which a waiting engine takes the lock.
constexpr std::chrono::microseconds kPauseBetweenSlices{50};
// Copies started again when an array changes its size meanwhile.
constexpr int kCopyAttempts = 3;

// Every field of the store but its arrays of numbers: the dimensions come
// with their names and positions but without values (their counts are in
// counts). Every field the store's copy constructor copies belongs here
// (a field added to the store belongs here too).
std::unique_ptr<DataStore> CopyFrame(const DataStore& store, std::vector<int>& counts) {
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
    const uint32_t dimensions = store.dimensions.GetCount();
    copy->dimensions = QLIB::Array<Dimension>(dimensions);
    counts.assign(dimensions, 0);
    for (uint32_t d = 0; d < dimensions; ++d) {
        const Dimension& source = store.dimensions[d];
        copy->dimensions[d].SetName(source.GetName());
        copy->dimensions[d].SetPosition(source.GetPosition());
        counts[d] = source.GetCount();
    }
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

class Holder {
public:
    explicit Holder(const RunCopyControl& control) : m_control(control) {}
    // Takes the lock into hold; false: give up.
    bool Take(std::unique_lock<std::recursive_mutex>& hold) const {
        if (m_control.stop && m_control.stop()) {
            return false;
        }
        if (m_control.lock) {
            return m_control.lock(hold);
        }
        hold.lock();
        return true;
    }

private:
    const RunCopyControl& m_control;
};

// A lock is not fair: taken again at once, it would go to this thread slice
// after slice while an engine that waits for it is still being woken. A
// pause lets the engine have it.
void LetTheEngineIn() { std::this_thread::sleep_for(kPauseBetweenSlices); }

enum class Sliced { Copied, Resized, GaveUp };

// Copies count elements a slice at a time through copySlice(at, n), each
// slice under its own hold, while same() (asked under the hold) says the
// source still has the size the copy was made for.
template <class Same, class CopySlice>
Sliced CopyInSlices(const Holder& holder, int64_t count, Same same, CopySlice copySlice) {
    for (int64_t at = 0; at < count; at += kSliceValues) {
        {
            std::unique_lock<std::recursive_mutex> hold(AcquireCriticalSection(), std::defer_lock);
            if (!holder.Take(hold)) {
                return Sliced::GaveUp;
            }
            if (!same()) {
                return Sliced::Resized;
            }
            copySlice(at, std::min<int64_t>(kSliceValues, count - at));
        }
        LetTheEngineIn();
    }
    return Sliced::Copied;
}

} // namespace

std::unique_ptr<DataStore> CopyRunStore(const DataStore& run, RunCopyParts parts, const RunCopyControl& control) {
    const Holder holder(control);
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        std::unique_ptr<DataStore> copy;
        std::vector<int> counts;
        int32_t valueCount = 0;
        {
            std::unique_lock<std::recursive_mutex> hold(AcquireCriticalSection(), std::defer_lock);
            if (!holder.Take(hold)) {
                return nullptr;
            }
            copy = CopyFrame(run, counts);
            valueCount = parts == RunCopyParts::All ? run.values.GetCount() : 0;
        }
        LetTheEngineIn();
        // The copy's memory is had, and its pages touched, with the lock free.
        for (size_t d = 0; d < counts.size(); ++d) {
            Dimension& target = copy->dimensions[static_cast<int64_t>(d)];
            const int position = target.GetPosition();
            target.Set(target.GetName(), counts[d]);
            target.SetPosition(position);
        }
        float* values = valueCount > 0 ? copy->values.AllocateForOverwrite(valueCount) : nullptr;
        if (values) {
            std::memset(values, 0, sizeof(float) * static_cast<size_t>(valueCount));
        }
        Sliced sliced = Sliced::Copied;
        for (size_t d = 0; d < counts.size() && sliced == Sliced::Copied; ++d) {
            const int64_t index = static_cast<int64_t>(d);
            const int count = counts[d];
            QLIB::Array<float>& target = copy->dimensions[index].GetValues();
            sliced = CopyInSlices(
                holder, count,
                [&] {
                    return run.dimensions.GetCount() == counts.size() &&
                           run.dimensions[index].GetCount() == count;
                },
                [&](int64_t at, int64_t n) {
                    const QLIB::Array<float>& source = run.dimensions[index].GetValues();
                    for (int64_t k = at; k < at + n; ++k) {
                        target[k] = source[k];
                    }
                });
        }
        if (sliced == Sliced::Copied && values) {
            sliced = CopyInSlices(
                holder, valueCount, [&] { return run.values.GetCount() == valueCount; },
                [&](int64_t at, int64_t n) {
                    std::memcpy(values + at, run.values.GetData() + at, sizeof(float) * static_cast<size_t>(n));
                });
        }
        if (sliced == Sliced::GaveUp) {
            return nullptr;
        }
        if (sliced == Sliced::Copied) {
            return copy;
        }
    }
    return nullptr;
}
