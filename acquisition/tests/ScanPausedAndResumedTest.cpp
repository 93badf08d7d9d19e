// A CD scan paused and resumed in each state it passes through (as the
// program's Exit question pauses a run and "No" resumes it) finishes with
// every value of every point measured: no value of a finished run is left
// unwritten and stored as a number.

#include "acquisition/ClientFactory.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/UnmeasuredPoints.h"

#include "VoltFixture.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

class ScanPausedAndResumed : public ::testing::Test, protected FakeInstrument {
protected:
    ScanPausedAndResumed() { CDCalibrationFactor = 10000.0; }
    ~ScanPausedAndResumed() override { client.reset(); }

    // A five-wavelength CD scan whose every frame reads 100 mdeg.
    void Create() {
        templ = MakeStore({"CircularDichroism -mdeg", "HV", "Count", "Voltage"},
                          {MakeDimension("Wavelength -iter", {250, 249, 248, 247, 246})});
        fakes.acquire.ClearChannelData();
        for (int k = 0; k < 40; ++k) {
            fakes.acquire.QueueChannelData({10.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.02f});
        }
        client.reset(CreateAcquireClient(&templ, AcquireModeMeasurement));
        ASSERT_NE(client, nullptr);
    }

    EventRecorder events;
    DataStore templ;
    std::unique_ptr<AcquireClient> client;
};

} // namespace

TEST_F(ScanPausedAndResumed, EveryValueOfTheFinishedScanIsMeasured) {
    Create();
    ASSERT_TRUE(RunClientToEnd(*client));
    const std::vector<int> states = events.EngineStatesOnce();
    client.reset();
    ASSERT_FALSE(states.empty());

    for (const int state : states) {
        if (state == StateEnd) {
            continue;
        }
        SCOPED_TRACE(std::string("paused in ") + AcquireStateName(state));
        events.Clear();
        Create();
        const int pauses = RunPausingIn(*client, events, state);
        EXPECT_GE(pauses, 1);
        ASSERT_EQ(client->GetState(), StateEnd);
        EXPECT_FALSE(client->EndedByFailure());
        for (int k = 0; k < 5; ++k) {
            EXPECT_NEAR(ValueAt(templ, 0, {k}), 100.0f, 1e-3) << "CD at point " << k;
            EXPECT_EQ(ValueAt(templ, 2, {k}), 10.0f) << "count at point " << k;
            for (int p = 1; p < templ.GetPropertyCount(); ++p) {
                EXPECT_FALSE(std::isnan(ValueAt(templ, p, {k}))) << "property " << p << " at point " << k;
            }
        }
        client.reset();
    }
}

namespace {

bool HasRemarkText(const DataStore& store, const std::string& text) {
    for (uint32_t i = 0; i < store.remarks.GetCount(); ++i) {
        if (store.remarks[i] == text) {
            return true;
        }
    }
    return false;
}

} // namespace

// At a run's end a value still holding the marker was not measured: it is
// stored missing, never as a number, and a finished run says that values
// were lost. Only a property the run wrote at no point (one its client does
// not fill) keeps 0 at the measured points.
TEST(UnmeasuredValues, AreStoredMissingAndAFinishedRunSaysSo) {
    constexpr float M = std::bit_cast<float>(unmeasured::kMarkerBits);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        unmeasured::RunEnd end;
        // Three points of properties "CD", "HV" and "Extra", property after
        // property; Extra is never written.
        std::vector<float> before;
        std::vector<float> after;
        bool remark;
    } cases[] = {
        {"finished, every value measured", unmeasured::RunEnd::Finished,
         {1, 2, 3, 10, 20, 30, M, M, M}, {1, 2, 3, 10, 20, 30, 0, 0, 0}, false},
        {"finished, CD lost at a measured point", unmeasured::RunEnd::Finished,
         {1, M, 3, 10, 20, 30, M, M, M}, {1, nan, 3, 10, 20, 30, 0, 0, 0}, true},
        {"finished, a point never measured", unmeasured::RunEnd::Finished,
         {1, 2, M, 10, 20, M, M, M, M}, {1, 2, nan, 10, 20, nan, 0, 0, nan}, true},
        {"stopped, the last point never measured", unmeasured::RunEnd::Stopped,
         {1, 2, M, 10, 20, M, M, M, M}, {1, 2, nan, 10, 20, nan, 0, 0, nan}, false},
        {"stopped, CD lost at a measured point", unmeasured::RunEnd::Stopped,
         {1, M, M, 10, 20, M, M, M, M}, {1, nan, nan, 10, 20, nan, 0, 0, nan}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataStore store = MakeStore({"CD", "HV", "Extra"}, {MakeDimension("Wavelength", {250, 249, 248})});
        ASSERT_EQ(store.values.GetCount(), c.before.size());
        std::copy(c.before.begin(), c.before.end(), store.values.GetData());
        unmeasured::Settle(store, c.end);
        for (size_t i = 0; i < c.after.size(); ++i) {
            const float v = store.values.GetData()[i];
            EXPECT_FALSE(unmeasured::IsMarker(v)) << i;
            if (std::isnan(c.after[i])) {
                EXPECT_TRUE(std::isnan(v)) << i << ": " << v;
            } else {
                EXPECT_EQ(v, c.after[i]) << i;
            }
        }
        EXPECT_EQ(HasRemarkText(store, std::string("#Warning: ") + unmeasured::kNotMeasuredRemark), c.remark);
        EXPECT_FALSE(HasRemarkText(store, "#Warning: Not completed."));
    }
}
