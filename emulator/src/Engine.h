// The signal engine: simulated detector signals of a circular-dichroism
// spectrometer (lamp, absorbance, CD and a fourth band, with noise and lamp
// ripple) at the wavelength of the emulated monochromator motor, and
// simulated photodiode-array spectra. The acquisition worker drives it tick
// by tick; frames are kept in its frame store until copied.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "EmuSupport.h"

namespace koralsim {

class DEUDevice3;

// Words of the program header that Zirvan_prep_acquisition builds: the
// acquisition configuration, then one step word per frame and a closing 0.
struct ProgramWord {
    static constexpr int Count = 0; // frames (step words)
    static constexpr int TotalChannels = 1;
    static constexpr int PdaSlot = 2;
    static constexpr int SpectrumSizeCode = 3;
    static constexpr int StartPointCommand = 4;
    static constexpr int StartSpectrumCommand = 5;
    static constexpr int StopCommand = 6;
    static constexpr int Flags = 7;
    static constexpr int FirstStep = 8;
};

class Engine {
public:
    static constexpr int kStoreWords = 458752;
    static constexpr int kMaxSteps = 16384;
    static constexpr int kPointColumns = 5; // words per point frame in the store
    static constexpr int kSpectrumWords = 256;
    static constexpr int kMaxSpectrumFrames = 1791;
    static constexpr int kFramePauseMs = 10;
    // The time one tick of the first step's countdown stands for (about
    // one pass of the worker's loop on an idle machine).
    static constexpr std::chrono::nanoseconds kTickTime{1500};
    static constexpr double kFullScale = 4194176.0;

    Engine();

    void AttachDevice(DEUDevice3* unit) { unit_ = unit; }
    void DetachDevice() { unit_ = nullptr; }

    // Seeds the random generator from the clock.
    int SeedRandom();
    // Loads a program header of n words (count + FirstStep); 1 when refused,
    // and then nothing changes.
    int LoadProgram(int n, const uint32_t* header);
    // Detector numbers of the point-frame columns, in frame order.
    void SetPointColumns(const int* detectors, int count);
    // Starts the clock and the frame count anew.
    void Restart();
    // One generator tick: counts down or makes the next frame. Answers the
    // pause (ms) to take before the next tick; the caller pauses without
    // holding the API lock. The countdown follows the clock: a tick lowers
    // it by the ticks' worth of time since the previous one (at least one),
    // so a worker held back on a busy machine does not stretch it, and a
    // count more than a few milliseconds from its end is slept, not spun.
    int Tick();

    int CopyPointFrame(int index, int32_t* destination, int words) const;
    int CopySpectrumFrame(int index, int32_t* destination) const;

    int32_t FrameIndex() const { return frameIndex_.load(); }
    int32_t Countdown() const { return countdown_.load(); }

    int GetWavelength();
    int LampIntensity();
    double Band1(int w);
    double Band2(int w);
    double Band3(int w);
    double Band4(int w);
    void ComputeSignals();
    double Noise();
    double Noise2(int w);
    static double ClampSigned(double v);
    static double Scale(double v) { return v * kFullScale; }
    int32_t ElapsedTicks();

    void MakePointFrame(int index);
    void MakeSpectrumFrame(int index);

    // Signals of the last ComputeSignals.
    double total = 0, transmitted = 0, phaseSine = 0, cd = 0, band4Signal = 0, second = 0;
    bool noiseOn = true;
    int noiseBits = 10;
    double rippleDepth = 0.2, rippleFrequency = 53.0;
    bool linearCD = false;
    bool lampLaw = false;

    struct Band {
        int centre, width;
        double decayRate, decayAmplitude;
    };
    Band band2{4000, 200, 0, 0};
    Band band4{4680, 300, 0, 0};
    Band band3{3000, 500, 0, 0};

private:
    double BandShape(const Band& band, int w) const;

    DEUDevice3* unit_ = nullptr;
    int32_t stepCount_ = 0;
    std::unique_ptr<int32_t[]> store_;
    std::unique_ptr<uint32_t[]> steps_;
    int32_t elapsed_ = 0;
    int64_t startMs_ = 0;
    uint32_t flags_ = 0;
    bool spectrumFlag_ = false;
    std::atomic<int32_t> frameIndex_{-1};
    std::atomic<int32_t> countdown_{-1};
    std::chrono::steady_clock::time_point lastTick_{};
    int wavelength_ = 2500;
    int lastLamp_ = 0;
    int columns_[kPointColumns] = {3, 4, 5, 0, 0};
    int columnCount_ = 3;
    Random15 random_;
};

} // namespace koralsim
