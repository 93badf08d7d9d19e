// A display's device reader: it answers at once whatever the device does,
// says when the device does not answer, and a reader that goes with its
// reading still out leaves it to the program's end.

#include "acquisition/DisplayReader.h"
#include "acquisition/LateControllerReadings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A device whose readings wait while it is silent (at most a bound, so that
// no test hangs) and then answer what it was told.
struct SilentDevice {
    std::mutex lock;
    std::condition_variable changed;
    bool silent = false;
    std::optional<float> answer = 20.0f;
    int entered = 0;

    std::optional<float> Read() {
        std::unique_lock<std::mutex> hold(lock);
        ++entered;
        changed.notify_all();
        changed.wait_for(hold, 20s, [this] { return !silent; });
        return answer;
    }
    void Silence(bool on) {
        {
            std::lock_guard<std::mutex> hold(lock);
            silent = on;
        }
        changed.notify_all();
    }
    bool WaitEntered(int count) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, 20s, [&] { return entered >= count; });
    }
};

// Told after each reading: waits for the next.
struct Told {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    void operator()() {
        std::lock_guard<std::mutex> hold(lock);
        ++count;
        changed.notify_all();
    }
    bool Wait(int n) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, 20s, [&] { return count >= n; });
    }
};

// True once the reader has nothing out, its told and its round's telling
// done (at most 20 s).
bool WaitIdle(const DisplayReader& reader) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (reader.Busy() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    return !reader.Busy();
}

TEST(DisplayReader, AnswersAtOnceAndSaysWhenTheDeviceDoesNotAnswer) {
    auto device = std::make_shared<SilentDevice>();
    Told told;
    // A reader of its own is no display's reading on the displays' worker.
    std::atomic<bool> displays{true};
    // No-answer bound 0: a reading out counts as overdue at once.
    DisplayReader reader(
        [device, &displays] {
            displays = DisplayReader::InDisplaysReading();
            return device->Read();
        },
        0ms);
    reader.SetTold([&told] { told(); });

    EXPECT_NE(reader.Ask().kind, DisplayReader::Kind::Value); // nothing back yet
    ASSERT_TRUE(told.Wait(1));
    DisplayReader::Reading r = reader.Last();
    EXPECT_EQ(r.kind, DisplayReader::Kind::Value);
    EXPECT_EQ(r.value, 20.0f);
    EXPECT_FALSE(displays.load());

    // Silent: each ask answers at once, one reading is out at a time, and it
    // is reported as no answer.
    device->Silence(true);
    reader.Ask();
    ASSERT_TRUE(device->WaitEntered(2));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reader.Ask().kind, DisplayReader::Kind::NoAnswer);
    EXPECT_EQ(reader.Made(), 1);
    EXPECT_TRUE(reader.Busy());

    // Its driver gives up: no answer still; then it answers again.
    device->answer.reset();
    device->Silence(false);
    ASSERT_TRUE(told.Wait(2));
    EXPECT_EQ(reader.Last().kind, DisplayReader::Kind::NoAnswer);
    device->answer = 22.5f;
    reader.Ask();
    ASSERT_TRUE(told.Wait(3));
    r = reader.Last();
    EXPECT_EQ(r.kind, DisplayReader::Kind::Value);
    EXPECT_EQ(r.value, 22.5f);
    EXPECT_EQ(reader.Made(), 3);
}

// A reader that goes while its device is silent waits for nothing; its
// reading is kept until it is back, and the program's end waits for it.
TEST(DisplayReader, AReaderThatGoesLeavesItsReadingToTheProgramsEnd) {
    auto device = std::make_shared<SilentDevice>();
    device->Silence(true);
    std::atomic<int> toldAfterGoing{0};
    {
        DisplayReader reader([device] { return device->Read(); });
        reader.SetTold([&toldAfterGoing] { ++toldAfterGoing; });
        reader.Ask();
        ASSERT_TRUE(device->WaitEntered(1));
    }
    EXPECT_EQ(LateControllerReadings(), 1);
    EXPECT_FALSE(EndLateControllerReadings(0ms));
    device->Silence(false);
    EXPECT_TRUE(EndLateControllerReadings(20s));
    EXPECT_EQ(LateControllerReadings(), 0);
    // Nobody is told once the reader has gone.
    EXPECT_EQ(toldAfterGoing.load(), 0);
}

// On the displays' worker: a round's asks are read in turn on one thread
// and told together; a reader that goes while its device is silent leaves
// its reading to the program's end, and the worker goes on for the others.
TEST(DisplayReader, TheDisplaysWorkerReadsARoundOnOneThreadAndGoesOnWhenAReaderGoes) {
    using Worker = DisplayReader::Worker;
    std::mutex lock;
    std::condition_variable noted;
    std::vector<std::string> told; // "(", the readers told, ")"
    std::vector<std::thread::id> threads;
    const auto note = [&](std::string what) {
        std::lock_guard<std::mutex> hold(lock);
        told.push_back(std::move(what));
        if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
            threads.push_back(std::this_thread::get_id());
        noted.notify_all();
    };
    DisplayReader::SetRoundTelling([&](bool begins) { note(begins ? "(" : ")"); });
    auto silent = std::make_shared<SilentDevice>();
    auto other = std::make_shared<SilentDevice>();
    Told otherTold;
    // Inside its readings the worker says that it reads for a display (a
    // device listener called there is the display's own), and only there.
    std::atomic<bool> displays{false};
    DisplayReader stays(
        [other, &displays] {
            displays = DisplayReader::InDisplaysReading();
            return other->Read();
        },
        DisplayReader::kNoAnswerAfter, Worker::Displays);
    std::atomic<bool> toldInside{true};
    stays.SetTold([&] {
        toldInside = DisplayReader::InDisplaysReading();
        note("stays");
        otherTold();
    });
    {
        DisplayReader goes([silent] { return silent->Read(); }, DisplayReader::kNoAnswerAfter,
                           Worker::Displays);
        goes.SetTold([&] { note("goes"); });
        {
            const DisplayReader::Round round;
            goes.Ask();
            stays.Ask();
            std::lock_guard<std::mutex> hold(silent->lock);
            EXPECT_EQ(silent->entered, 0); // nothing read before the round ends
        }
        ASSERT_TRUE(otherTold.Wait(1));
        ASSERT_TRUE(WaitIdle(stays));
        EXPECT_TRUE(displays.load());
        EXPECT_FALSE(toldInside.load());
        EXPECT_FALSE(DisplayReader::InDisplaysReading());
        {
            // The round's end is told after its last reader's.
            std::unique_lock<std::mutex> hold(lock);
            noted.wait_for(hold, 10s, [&] { return told.size() >= 4; });
            EXPECT_EQ(told, (std::vector<std::string>{"(", "goes", "stays", ")"}));
            EXPECT_EQ(threads.size(), 1u);
        }
        silent->Silence(true);
        goes.Ask();
        ASSERT_TRUE(silent->WaitEntered(2));
    }
    EXPECT_EQ(LateControllerReadings(), 1);
    EXPECT_FALSE(EndLateControllerReadings(0ms));
    silent->Silence(false);
    EXPECT_TRUE(EndLateControllerReadings(20s));
    // The worker goes on for the reader that stays.
    other->answer = 23.0f;
    stays.Ask();
    ASSERT_TRUE(otherTold.Wait(2));
    // The round's telling ends before its locals go.
    ASSERT_TRUE(WaitIdle(stays));
    EXPECT_EQ(stays.Last().value, 23.0f);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(std::count(told.begin(), told.end(), "goes"), 1);
    EXPECT_EQ(threads.size(), 1u);
    DisplayReader::SetRoundTelling({});
}

// The rounds of a poll that comes each period: once the worker has taken
// one, it wakes by itself for the next, a little after it is due, and is
// not woken for the asks of a round that comes before then.
TEST(DisplayReader, APollsNextRoundIsTakenWhenDueWithoutWakingTheWorker) {
    constexpr std::chrono::milliseconds period{200};
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> readAt;
    Told told;
    DisplayReader reader(
        [&] {
            std::lock_guard<std::mutex> hold(lock);
            readAt.push_back(std::chrono::steady_clock::now());
            return std::optional<float>(20.0f);
        },
        DisplayReader::kNoAnswerAfter, DisplayReader::Worker::Displays);
    reader.SetTold([&told] { told(); });
    const auto waitIdle = [&reader] { return WaitIdle(reader); };
    const auto start = std::chrono::steady_clock::now();
    {
        const DisplayReader::Round round(period);
        reader.Ask();
    }
    ASSERT_TRUE(told.Wait(1));
    ASSERT_TRUE(waitIdle());
    {
        const DisplayReader::Round round(period);
        reader.Ask();
    }
    ASSERT_TRUE(told.Wait(2));
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(readAt.size(), 2u);
    EXPECT_GE(readAt[1] - start, period + DisplayReader::kRoundLate);
    ASSERT_TRUE(waitIdle());
}

} // namespace
