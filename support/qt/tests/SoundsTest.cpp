// The desktop's sound player: sounds reach the sound system on the player's
// own thread, and a sound system that never answers does not hold the end
// of the program.

#include "support/qt/Sounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::qt::DesktopSoundPlayer;
using namespace std::chrono_literals;

// A sound system whose play call waits until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    std::vector<std::string> played;
};

TEST(DesktopSounds, SoundsReachTheSoundSystemInTurn) {
    auto gate = std::make_shared<Gate>();
    gate->open = true;
    {
        DesktopSoundPlayer player([gate](const std::string& id) {
            std::lock_guard<std::mutex> hold(gate->lock);
            gate->played.push_back(id);
        });
        player.Play("bell");
        player.Play("");
        player.Play("message");
        EXPECT_TRUE(player.Flush(30000));
    }
    std::lock_guard<std::mutex> hold(gate->lock);
    EXPECT_EQ(gate->played, (std::vector<std::string>{"bell", "message"}));
}

TEST(DesktopSounds, ASoundThatNeverEndsDoesNotHoldTheEnd) {
    auto gate = std::make_shared<Gate>();
    const std::weak_ptr<Gate> watch = gate;
    auto player = std::make_unique<DesktopSoundPlayer>([gate](const std::string&) {
        std::unique_lock<std::mutex> hold(gate->lock);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait(hold, [&] { return gate->open; });
    });
    player->Play("bell");
    {
        std::unique_lock<std::mutex> hold(gate->lock);
        ASSERT_TRUE(gate->changed.wait_for(hold, 30s, [&] { return gate->entered; }));
    }

    // The player goes while its sound still plays.
    auto destroyed = std::async(std::launch::async, [&player] { player.reset(); });
    const bool ended = destroyed.wait_for(30s) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> hold(gate->lock);
        gate->open = true;
    }
    gate->changed.notify_all();
    destroyed.wait();
    EXPECT_TRUE(ended) << "the player's end waited for the sound";

    // The thread ends on its own once the sound does, and lets go of what it
    // used (the sanitizer sees any use of the player that went).
    gate.reset();
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!watch.expired() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(watch.expired());
}

} // namespace
