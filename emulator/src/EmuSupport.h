// Small helpers of the card emulator: its clock, its pause and its private
// random generator.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace koralsim {

// Milliseconds of the emulator's process clock (steady, counted from the
// first call in this process).
inline int64_t NowMs() {
    using namespace std::chrono;
    static const steady_clock::time_point epoch = steady_clock::now();
    return duration_cast<milliseconds>(steady_clock::now() - epoch).count();
}

// Blocks the calling thread for ms milliseconds; 0 gives up the time slice.
inline void PauseMs(int ms) {
    if (ms <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Linear congruential generator with the 0..32767 range that the signal and
// temperature formulas assume.
class Random15 {
public:
    explicit Random15(uint32_t seed = 1) : state_(seed) {}
    void Seed(uint32_t seed) { state_ = seed; }
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }

private:
    uint32_t state_;
};

// Seed taken from the clock, so that every emulated unit has its own noise.
inline uint32_t ClockSeed() {
    return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace koralsim
