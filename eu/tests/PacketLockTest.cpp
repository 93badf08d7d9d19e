// The link's packet exchange tells the user about a link failure with its
// own lock released. It used to hold the lock while the box was up, so a
// packet from another thread (the GUI thread, say, while a worker's box
// waits for it) could not get through until the box was answered.
#include "eu/OCDevice.h"

#include "FakeUnit.h"

#include <chrono>
#include <future>
#include <thread>

using namespace eutest;

namespace {

class PacketLockTest : public FakeUnitFixture {};

// While the box is up, another thread exchanges a packet of its own.
class PacketProbe : public support::MessagePresenter {
public:
    ~PacketProbe() override { Join(); }

    int Show(unsigned, const std::string&, const std::string& text) override {
        texts.push_back(text);
        std::future<ResultCode> result = m_done.get_future();
        m_other = std::thread([this] {
            uint16_t words[EUStatusWords] = {};
            words[EUWordCommand] = EUCmdEchoTest;
            int32_t count = EUStatusWords;
            m_done.set_value(EUDevice3::Link()->Packet(words, EUStatusWords, &count));
        });
        // A real wait: the other thread either gets through at once or is
        // stuck behind this thread's lock until the box is answered (it is
        // joined after that).
        if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
            passed = true;
            otherResult = result.get();
        }
        return IDOK;
    }
    // The other thread, once the exchange that showed the box has ended.
    void Join() {
        if (m_other.joinable())
            m_other.join();
    }

    std::vector<std::string> texts;
    bool passed = false;
    ResultCode otherResult = 1;

private:
    std::promise<ResultCode> m_done;
    std::thread m_other;
};

TEST_F(PacketLockTest, AnotherThreadExchangesPacketsWhileTheFailureIsShown) {
    PacketProbe probe;
    support::ScopedMessagePresenter usingProbe(&probe);
    EUComms comms;
    int exchanges = 0;
    unit().packetReply = [&](uint16_t* words, int32_t) {
        // The first exchange fails; the others echo.
        if (exchanges++ == 0) {
            std::fill(words, words + EUStatusWords, 0xDEAD);
            return int32_t(rc::kLinkFailed);
        }
        words[0] = EUStatusWords;
        return int32_t(0);
    };

    // The failure is shown once, then the same words are exchanged again.
    EXPECT_EQ(comms.EchoTest(), 0u);
    probe.Join();
    ASSERT_EQ(probe.texts.size(), 1u);
    EXPECT_EQ(probe.texts[0], "A communications error occurred.  Check cables and electronics.\n");
    EXPECT_TRUE(probe.passed);
    EXPECT_EQ(probe.otherResult, 0u);

    std::vector<FakeCall> packets;
    for (const FakeCall& c : unit().calls)
        if (c.kind == FakeCall::Packet)
            packets.push_back(c);
    ASSERT_EQ(packets.size(), 3u); // the failed one, the other thread's, the repeat
    EXPECT_EQ(packets[2].count, packets[0].count);
    EXPECT_TRUE(std::equal(std::begin(packets[0].words), std::end(packets[0].words),
                           std::begin(packets[2].words)));
}

TEST_F(PacketLockTest, TheRepeatsAnswerIsReturnedAsItComes) {
    EUComms comms;
    unit().packetReply = [](uint16_t*, int32_t) { return int32_t(rc::kLinkFailed); };
    EXPECT_EQ(comms.EchoTest(), rc::kLinkFailed);
    EXPECT_EQ(boxes.Count(), 1u); // one box for the exchange, none for its repeat
    EXPECT_EQ(unit().Count(FakeCall::Packet, EUCmdEchoTest), 2);

    // Other failures are answered at once, without a box or a repeat.
    unit().calls.clear();
    unit().packetReply = [](uint16_t*, int32_t) { return int32_t(rc::kEUTimedOut); };
    EXPECT_EQ(comms.EchoTest(), rc::kEUTimedOut);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(unit().Count(FakeCall::Packet, EUCmdEchoTest), 1);
}

} // namespace
