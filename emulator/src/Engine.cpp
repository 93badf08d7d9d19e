/*
 * Turns a loaded frame program into simulated detector frames. LoadProgram checks and copies the
 * program, Restart arms the countdown from its first step word, and repeated calls of Tick run
 * that countdown down and then add frames through MakePointFrame or MakeSpectrumFrame, as the
 * program's flags decide. Point frames come from ComputeSignals, which combines band curves, lamp
 * and noise at the present wavelength. Both kinds of frame share store_, and frameIndex_ tells the
 * copy methods how far it is filled.
 */
#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Unit.h"

namespace koralsim {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kSpectrumFlag = 0x200;
constexpr uint32_t kKineticFlag = 0x20;
} // namespace

// The extra step word holds the 0 that LoadProgram writes after the last step of a full program.
Engine::Engine() : store_(new int32_t[kStoreWords]()), steps_(new uint32_t[kMaxSteps + 1]()) {
    SeedRandom();
}

int Engine::SeedRandom() {
    random_.Seed(ClockSeed());
    return 0;
}

int Engine::LoadProgram(int n, const uint32_t* header) {
    using W = ProgramWord;
    // The length must match the count exactly: with 2 steps, n has to be 10. The checks stand
    // before the first assignment, so a refusal leaves the loaded program whole.
    if (!header || n < W::FirstStep || static_cast<uint32_t>(n) != header[W::Count] + W::FirstStep)
        return 1;
    const uint32_t count = header[W::Count];
    if (header[W::TotalChannels] >= 8 || count > static_cast<uint32_t>(kMaxSteps))
        return 1;
    stepCount_ = static_cast<int32_t>(count);
    flags_ = header[W::Flags];
    if (flags_ & kSpectrumFlag)
        spectrumFlag_ = true;
    std::memcpy(steps_.get(), header + W::FirstStep, count * sizeof(uint32_t));
    steps_[count] = 0;
    return 0;
}

void Engine::SetPointColumns(const int* detectors, int count) {
    columnCount_ = std::clamp(count, 0, kPointColumns);
    for (int j = 0; j < kPointColumns; ++j)
        columns_[j] = j < columnCount_ ? detectors[j] : 0;
}

void Engine::Restart() {
    elapsed_ = 0;
    frameIndex_ = 0;
    startMs_ = NowMs();
    countdown_ = static_cast<int32_t>(steps_[0]);
    lastTick_ = std::chrono::steady_clock::now();
}

int Engine::Tick() {
    const int32_t countdown = countdown_.load();
    if (countdown > 0) {
        const auto now = std::chrono::steady_clock::now();
        // Counts at least one tick even when two calls fall within 1.5 microseconds, so the
        // countdown cannot stall.
        const int64_t passed = std::max<int64_t>(1, (now - lastTick_) / kTickTime);
        lastTick_ = now;
        const int64_t left = std::max<int64_t>(0, countdown - passed);
        countdown_ = static_cast<int32_t>(left);
        // Slept in pauses of at most a frame's (the loop looks for a stop
        // between them) to about a millisecond before the end; the rest is
        // yielded.
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(left * kTickTime).count();
        // With 10000 ticks left, rest is 15 ms and the answer 10; with 5 ms left it is 4, and
        // below 3 ms it is 0.
        return rest >= 3 ? static_cast<int>(std::min<int64_t>(rest - 1, kFramePauseMs)) : 0;
    }
    const int32_t index = frameIndex_.load();
    if (index < 0)
        return 0;
    if (flags_ & kSpectrumFlag)
        MakeSpectrumFrame(index);
    else
        MakePointFrame(index);
    // Raised after the frame is written, so the copy methods, which refuse an index at or above
    // it, do not reach a half-made frame.
    frameIndex_ = index + 1;
    return kFramePauseMs;
}

int Engine::CopyPointFrame(int index, int32_t* destination, int words) const {
    if (!destination || index < 0 || index >= frameIndex_.load())
        return 1;
    const int64_t at = static_cast<int64_t>(index) * kPointColumns;
    if (at + kPointColumns > kStoreWords)
        return 0;
    for (int j = 0; j < words; ++j)
        destination[j] = j < kPointColumns ? store_[at + j] : 0;
    return 0;
}

int Engine::CopySpectrumFrame(int index, int32_t* destination) const {
    if (!destination || index < 0 || index >= frameIndex_.load() || index >= kMaxSpectrumFrames)
        return 1;
    std::memcpy(destination, store_.get() + static_cast<int64_t>(index) * kSpectrumWords,
                kSpectrumWords * sizeof(int32_t));
    return 0;
}

int Engine::GetWavelength() {
    if (!unit_)
        return 2000;
    return unit_->Wavelength();
}

int Engine::LampIntensity() {
    const int w = GetWavelength();
    wavelength_ = w;
    // At w = 2000 the exponential is 0.670 and the result 49028; at 1600 the sum is 66312 and is
    // held to 65535.
    double x = std::exp(-((w / 10.0) - 160.0) / 100.0) * 52428.0 + 16384.0 - 2500.0;
    x = std::clamp(x, 90.0, 65535.0);
    lastLamp_ = static_cast<int>(x + 0.5);
    return lastLamp_;
}

int32_t Engine::ElapsedTicks() {
    elapsed_ = static_cast<int32_t>(NowMs() - startMs_);
    return elapsed_;
}

double Engine::Band1(int w) {
    const double dw = w - 4680.0;
    double g = 0.75 * std::exp(-(dw * dw) / 2000000.0);
    if (rippleDepth != 0.0) {
        const double t = ElapsedTicks();
        // t is in milliseconds, so rippleFrequency counts cycles per second. A depth of 0.2 swings
        // the peak of 0.75 between 0.6 and 0.9.
        g *= 1.0 + rippleDepth * std::sin(2.0 * kPi * rippleFrequency * t / 1000.0);
    }
    return g;
}

// Reads elapsed_ without refreshing it, so Band2, Band3 and Band4 call ElapsedTicks first;
// otherwise a kinetic decay would use an old time. One width from the centre the curve is down to
// 37 % of its height.
double Engine::BandShape(const Band& band, int w) const {
    double h = 0.2;
    if (flags_ & kKineticFlag)
        h = std::exp(-elapsed_ * band.decayRate / 1000.0) * band.decayAmplitude + 0.2;
    const double dw = w - static_cast<double>(band.centre);
    const double width = band.width;
    return std::exp(-((dw * dw) / (width * width))) * h;
}

double Engine::Band2(int w) {
    ElapsedTicks();
    return BandShape(band2, w) * 0.5;
}

double Engine::Band3(int w) {
    ElapsedTicks();
    return BandShape(band3, w);
}

double Engine::Band4(int w) {
    ElapsedTicks();
    return BandShape(band4, w);
}

// Sums 16 draws cut to noiseBits bits, which gives a roughly bell-shaped spread, and takes off
// about their mean. With 10 bits the result lies between -8192 and 8176. noiseBits must not exceed
// 15, or the shift count turns negative.
double Engine::Noise() {
    double sum = 0.0;
    for (int i = 0; i < 16; ++i)
        sum += random_.Next() >> (15 - noiseBits);
    return sum - std::ldexp(1.0, noiseBits + 3);
}

double Engine::Noise2(int w) {
    // The spread shrinks as the wavelength grows: with 10 noise bits, w = 2000 gives k = 8 and a
    // shift of 1, w = 6000 gives k = 5 and a shift of 3.
    const int k = static_cast<int>(10.2 - 0.00075 * w);
    const int m = noiseBits + k / 2;
    const int s = std::clamp(15 - m, 0, 15);
    double sum = 0.0;
    for (int i = 0; i < 16; ++i)
        sum += (random_.Next() - 16383) >> s;
    return sum - std::ldexp(1.0, noiseBits + 3);
}

double Engine::ClampSigned(double v) {
    return std::clamp(v, -kFullScale, kFullScale);
}

void Engine::ComputeSignals() {
    const int w = GetWavelength();
    wavelength_ = w;
    const double lamp = LampIntensity() * 0.0152587890625;

    const int angle = unit_ ? unit_->DemodulatorPhase() : 0;
    // The angle counts tenths of a degree, 3600 to the turn; 0.349066 is 20 degrees in radians.
    const double phase = angle * 6.283 / 3600.0;
    phaseSine = std::sin(phase + 0.349066);

    double t = Noise2(w) + Scale(Band1(w));
    double d = std::pow(10.0, -Band2(w)) * t * 0.5;
    double c;
    if (linearCD) {
        c = Band3(w) * phaseSine * d;
    } else {
        const double q = std::pow(10.0, Band3(w) * phaseSine);
        // The quotient (1 - q) / (1 + q) stays between -1 and 1, so before the factor 40 c cannot
        // exceed d in size, however large Band3 grows.
        c = (1.0 - q) * d / (1.0 + q);
    }
    c *= 40.0;
    double b = Band4(w) * t;
    double e = std::sin(phase - 0.349066) * b;

    if (lampLaw) {
        const double law = std::pow(lamp / 300.0, 5);
        d *= law;
        c *= law;
        d = ClampSigned(d);
        b = ClampSigned(b);
        c = ClampSigned(c);
        t = ClampSigned(t);
        e = ClampSigned(e);
    }
    d *= 0.5;
    if (noiseOn) {
        d += Noise();
        c += Noise2(w);
        e = 2.0 * e - Noise();
    }
    total = t;
    transmitted = d;
    cd = c;
    band4Signal = b;
    second = e;
}

void Engine::MakePointFrame(int index) {
    // Runs before the range check, so the public signal members stay current even when the store
    // is full.
    ComputeSignals();
    const int64_t at = static_cast<int64_t>(index) * kPointColumns;
    if (index < 0 || at + kPointColumns > kStoreWords)
        return;
    for (int j = 0; j < kPointColumns; ++j) {
        double value = 0.0;
        switch (j < columnCount_ ? columns_[j] : 0) {
        case 3: // fluorescence detector: the band-4 signal
            value = std::trunc(Noise() + band4Signal);
            break;
        case 4: // CD photomultiplier, DC side: the transmitted signal
            value = std::trunc(Noise() + transmitted);
            break;
        case 5: // CD photomultiplier, AC side: the CD signal
            value = std::trunc((Noise() + 2.0 * cd) / 200.0);
            break;
        default:
            break;
        }
        // Clamped before the cast, as converting a double outside the range of int32_t is
        // undefined.
        store_[at + j] = static_cast<int32_t>(ClampSigned(value));
    }
}

void Engine::MakeSpectrumFrame(int index) {
    if (index < 0 || index >= kMaxSpectrumFrames)
        return;
    int32_t* frame = store_.get() + static_cast<int64_t>(index) * kSpectrumWords;
    for (int j = 0; j < kSpectrumWords; ++j) {
        const double r = random_.Next();
        // Even words run from 131 to 5373; odd words, with the factor 2, reach 10616.
        const double v = std::trunc(
            (std::fabs(2.0 * r / 32767.0 - 1.0) / 5.0 * (1 + (j % 2)) + 0.005) * 65536.0 / 2.5);
        frame[j] = v > 0 ? static_cast<int32_t>(v) : 0;
    }
}

} // namespace koralsim
