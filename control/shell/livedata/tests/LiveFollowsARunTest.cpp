// A client following a real run over the live link: the voltage client on
// the scripted fakes takes a kinetic trace, is paused while it acquires and
// resumed, and so measures the trace again. What the client holds at the
// end is what the stored file holds.

#include "LiveServerFixture.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/VAcquire.h"

#include "VoltFixture.h"

#include <bit>
#include <map>
#include <sstream>

namespace {

using livelink::SessionId;

class LiveFollowsARun : public LiveServerTest, protected FakeInstrument {
protected:
    ~LiveFollowsARun() override { run.reset(); }

    // Reads every block there is; the status of the last call.
    int32_t ReadAll(SessionId session) {
        std::string bytes;
        for (int call = 0; call < 10000; ++call) {
            int32_t count = -1;
            const int32_t status = m_client->ReadPoints(session, bytes, count);
            for (const DecodedPoint& point :
                 DecodePoints(bytes, store->GetDimensionCount(), store->GetPropertyCount())) {
                held[point.indices] = point.values;
            }
            if (status != livelink::LivePointsMore) {
                lastSeen = lastSeen || status == livelink::LivePointsLast;
                return status;
            }
        }
        return livelink::LiveFailed;
    }

    std::shared_ptr<DataStore> store = std::make_shared<DataStore>();
    std::unique_ptr<AcquireClient> run;
    std::map<std::vector<int32_t>, std::vector<float>> held;
    bool lastSeen = false; // the run's last points came
};

} // namespace

TEST_F(LiveFollowsARun, AKineticTracePausedAndResumedWhileAcquiringEndsAsTheStoredFile) {
    LiveKineticSetting = true;
    {
        DataStore templ;
        for (const char* property : {"Voltage", "Count", "HV"}) {
            templ.AddProperty(property);
        }
        Dimension channel("Channel", 2);
        channel[0] = 4;
        channel[1] = 5;
        Dimension time("Time", 3);
        time[0] = 0.1f;
        time[1] = 0.2f;
        time[2] = 2.5f;
        templ.AddDimension(channel);
        templ.AddDimension(time);
        templ.InitialiseStorage();
        *store = templ;
    }
    // The first trace delivers one frame before the pause; the trace taken
    // again delivers all three, of other values.
    fakes.acquire.QueueChannelValues(4, {1, 2, 3});
    fakes.acquire.QueueChannelValues(5, {4, 5, 6});
    fakes.acquire.QueueChannelValues(4, {7, 8, 9});
    fakes.acquire.QueueChannelValues(5, {10, 11, 12});
    fakes.script.Queue("Acquire::GetCurrentCopiedFrame", {0});
    fakes.script.Queue("Acquire::IsAcquiring", {1});
    run = std::make_unique<VAcquire>(store.get(), AcquireModeMeasurement);
    m_view.Show(store, "Kin00000.dsx");
    const SessionId session = Open();

    for (int i = 0; i < 1000 && LivePointCount() == 0; ++i) {
        ASSERT_EQ(run->Step(), 0);
    }
    ASSERT_EQ(run->GetState(), StateAcquiringData);
    // The client has the first trace's time point 0 of both channels.
    ASSERT_EQ(ReadAll(session), livelink::LiveNothingNew);
    ASSERT_EQ(held.size(), 2u);

    run->Pause();
    run->Resume();
    bool over = false;
    for (int i = 0; i < 100000 && !over; ++i) {
        over = run->Step() == 1;
        ASSERT_NE(ReadAll(session), livelink::LiveFailed);
    }
    ASSERT_TRUE(over);
    ReadAll(session);
    EXPECT_TRUE(lastSeen);

    // The stored file's values, point by point.
    std::stringstream file;
    store->WriteQelBinaryX(file, false);
    DataStore stored;
    stored.ReadQelBinaryX(file, false);
    const int64_t n = stored.GetPointCount();
    ASSERT_EQ(n, 6);
    ASSERT_EQ(held.size(), 6u);
    int equal = 0;
    for (int64_t i = 0; i < n; ++i) {
        const auto at = held.find(IndicesOf(stored, i));
        ASSERT_NE(at, held.end()) << "point " << i;
        bool same = true;
        for (int p = 0; p < stored.GetPropertyCount(); ++p) {
            const float value = stored.values.GetData()[p * n + i];
            same = same && std::bit_cast<uint32_t>(at->second[static_cast<size_t>(p)]) ==
                               std::bit_cast<uint32_t>(value);
            EXPECT_EQ(at->second[static_cast<size_t>(p)], value) << "point " << i << ", property " << p;
        }
        equal += same ? 1 : 0;
    }
    EXPECT_EQ(equal, 6);
}
