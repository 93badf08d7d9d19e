// A copy of a running store taken a slice at a time under the engines'
// lock: it holds every field the store's own copy holds (for a header, all
// but the values), a store that changes its size meanwhile is copied again,
// and one that keeps changing, or a copy told to stop, gives no copy.

#include "acquisition/AcquireEvents.h"
#include "acquisition/RunStoreCopy.h"
#include "datamodel/DataStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// A run's store of two properties over a long "Time" dimension (more values
// than one slice holds) and a short "Wavelength" one, with texts of every
// kind and a value of its own at every point.
DataStore LongRun(int times) {
    DataStore run("Kinetics", 0, 0);
    run.AddProperty("CircularDichroism -mdeg");
    run.AddProperty("HV");
    Dimension time("Time -sec", times);
    for (int k = 0; k < times; ++k) {
        time[k] = 0.001f * static_cast<float>(k);
    }
    run.AddDimension(time);
    Dimension wavelength("Wavelength", 2);
    wavelength[0] = 250.0f;
    wavelength[1] = 220.0f;
    run.AddDimension(wavelength);
    run.AddRemark("Operator:someone");
    run.SetRemarkValue("Warning", "Not completed.");
    run.settings = QLIB::Array<std::string>(1);
    run.settings[0] = "Misc_AutoShutter:1";
    HistoryEntry entry;
    entry.SetAction("Acquired");
    run.AddHistoryEntry(entry);
    float* values = run.values.GetData();
    for (int32_t i = 0; i < run.values.GetCount(); ++i) {
        values[i] = static_cast<float>(i % 977) - 400.0f;
    }
    run.SetDimensionPosition(0, times / 3);
    run.SetDimensionPosition(1, 1);
    return run;
}

std::string Text(DataStore& store, bool headerOnly) {
    std::ostringstream out(std::ios::binary);
    store.WriteQelBinaryX(out, headerOnly);
    return out.str();
}

} // namespace

TEST(RunStoreCopy, TheCopyHoldsWhatTheStoresOwnCopyHolds) {
    DataStore run = LongRun(40000);
    DataStore whole(run);
    for (const RunCopyParts parts : {RunCopyParts::All, RunCopyParts::AllButValues}) {
        const bool header = parts == RunCopyParts::AllButValues;
        SCOPED_TRACE(header ? "all but the values" : "all");
        std::unique_ptr<DataStore> copy = CopyRunStore(run, parts);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Text(*copy, header), Text(whole, header));
        EXPECT_EQ(copy->values.GetCount(), header ? 0 : run.values.GetCount());
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(copy->GetDimensionPosition(d), run.GetDimensionPosition(d)) << d;
        }
    }
}

// The control's look at the lock stands for an engine that changes the
// store between two slices (the look comes before each hold).
TEST(RunStoreCopy, AStoreThatChangesItsSizeIsCopiedAgainAndOneThatKeepsChangingIsNot) {
    struct Case {
        const char* what;
        int resizes;   // how many holds find a longer "Time" dimension
        bool stopped;  // the caller has gone
        bool copied;
    } cases[] = {
        {"no change", 0, false, true},
        {"one change", 1, false, true},
        {"changes at every start", 100, false, false},
        {"the caller has gone", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataStore run = LongRun(40000);
        int holds = 0;
        int resized = 0;
        RunCopyControl control;
        control.lock = [&](std::unique_lock<std::recursive_mutex>& hold) {
            hold.lock();
            // Past the first hold, the engine lengthens the run once per
            // copy it starts, as often as the case says.
            if (++holds > 1 && resized < c.resizes) {
                ++resized;
                Dimension& time = run.dimensions[0];
                time.Set(time.GetName(), time.GetCount() + 1);
                run.InitialiseStorage();
                holds = 0;
            }
            return true;
        };
        control.stop = [&] { return c.stopped; };
        std::unique_ptr<DataStore> copy = CopyRunStore(run, RunCopyParts::All, control);
        ASSERT_EQ(copy != nullptr, c.copied);
        if (copy) {
            EXPECT_EQ(Text(*copy, false), Text(run, false));
        }
    }
}
