/*
 * Converts kinetics settings from physical values into the integer parameters of unit commands.
 * Each EUKVRSet-style function limits or masks its arguments and returns an EUKVRRequest with the
 * command code, five parameters and a flag for sending the flash key first. Building a request
 * touches no device and has no error result. The EUKVRSettings methods pair each builder with
 * Send, which the owning class provides, so conversion stays apart from transmission.
 */
#include "eu/EUKVRCodec.h"

#include "eu/EUProtocol.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// At this step the upper limit of 1200 V comes to 36490 counts, well inside 16 bits.
constexpr double kVoltsPerHVCount = 0.03288572211564812;
constexpr double kLevelZero = 1.77;
// 255 steps of this size span 14.23 V, so codes 0 to 255 cover 1.77 V to 16 V.
constexpr double kVoltsPerLevelCount = 0.05580392156862745;
constexpr double kPulseCountsPerUnit = 35.0;

// value + 0.5, truncated, saturated to the 64-bit range; NaN gives 0.
int64_t RoundHalfUp(double value) {
    if (std::isnan(value))
        return 0;
    const double r = std::trunc(value + 0.5);
    // 9.2e18 lies just below 2^63, so infinities and huge values are caught here; casting them to
    // int64_t would be undefined.
    if (r >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (r <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

// NaN clamps to the lower limit.
double Clamp(double value, double lo, double hi) {
    // std::clamp compares with <, which is false for NaN, and would hand the NaN straight back.
    if (std::isnan(value))
        return lo;
    return std::clamp(value, lo, hi);
}

// Clamping is done in 64 bits before the cast, so a saturated result of RoundHalfUp lands on a
// limit instead of being cut to its low bits. The limits themselves must fit in 32 bits.
int32_t Limit(int64_t value, int64_t lo, int64_t hi) {
    return static_cast<int32_t>(std::clamp(value, lo, hi));
}

// The low 16 bits, as the unit reads a parameter.
int32_t Word(int64_t value) {
    // Keeps the bit pattern, not the value: -1 becomes 65535 and 65537 becomes 1. Nothing is
    // limited or reported.
    return static_cast<int32_t>(static_cast<uint64_t>(value) & 0xFFFFu);
}

// Numbering starts at p2 because the first command parameter is the slot, which the sender adds.
// Parameters left out are sent as 0.
EUKVRRequest Request(uint16_t code, bool key, int32_t p2 = 0, int32_t p3 = 0, int32_t p4 = 0,
                     int32_t p5 = 0, int32_t p6 = 0) {
    return {code, {p2, p3, p4, p5, p6}, key};
}

// The level field is 8 bits from 1.77 V up: a lower level is sent as code 0
// (a negative code would reach the unit as 0xFFxx).
int32_t Level(double volts) {
    // 5 V gives (5 - 1.77) / 0.0558 = 57.88 and so code 58. 1 V gives a negative code, which the
    // limit turns into 0.
    int64_t code = RoundHalfUp((Clamp(volts, 0.0, 16.0) - kLevelZero) / kVoltsPerLevelCount);
    return Limit(code, 0, 255);
}

// Rounds to whole units and keeps 1 to 24999: 12.5 becomes 13, while 0 and NaN become 1.
int32_t Delay(double delay) {
    return Limit(RoundHalfUp(delay), 1, 24999);
}

EUKVRRequest Timing(uint16_t code, double triggerDelay, double syncDelay, double triggerWidth,
                    double syncWidth) {
    // Widths go out in tenths, so the limits 5 and 65535 stand for 0.5 and 6553.5. A width of 1.26
    // gives 12.6 and is sent as 13.
    auto width = [](double w) { return Limit(RoundHalfUp(w * 10.0), 5, 65535); };
    return Request(code, true, Delay(triggerDelay), Delay(syncDelay), width(triggerWidth),
                   width(syncWidth));
}

} // namespace

EUKVRRequest EUKVRSetPMTHV(double volts) {
    // 600 V gives 18245 counts. A NaN voltage is turned into 0 V by Clamp.
    int64_t counts = RoundHalfUp(Clamp(volts, 0.0, 1200.0) / kVoltsPerHVCount);
    return Request(EUCmdKVRSetPMTHV, false, Limit(counts, 0, 65535));
}

EUKVRRequest EUKVRSetTriggerSyncLevels(double trigger, double sync) {
    return Request(EUCmdKVRSetTriggerSyncLevels, true, Level(trigger), Level(sync));
}

EUKVRRequest EUKVRSetLaserTriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                        double syncWidth) {
    // Limits the values before rounding where Timing limits them afterwards; the bounds are the
    // same, delays of 1 to 24999 and widths of 5 to 65535 tenths.
    auto delay = [](double d) { return static_cast<int32_t>(RoundHalfUp(Clamp(d, 1.0, 24999.0))); };
    auto width = [](double w) {
        return static_cast<int32_t>(RoundHalfUp(Clamp(w, 0.5, 6553.5) * 10.0));
    };
    return Request(EUCmdKVRSetLaserTriggerTiming, true, delay(triggerDelay), delay(syncDelay),
                   width(triggerWidth), width(syncWidth));
}

EUKVRRequest EUKVRSetLampTriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                       double syncWidth) {
    return Timing(EUCmdKVRSetLampTriggerTiming, triggerDelay, syncDelay, triggerWidth, syncWidth);
}

EUKVRRequest EUKVRSetLaser2TriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                         double syncWidth) {
    return Timing(EUCmdKVRSetLaser2TriggerTiming, triggerDelay, syncDelay, triggerWidth, syncWidth);
}

EUKVRRequest EUKVRSetFlowFlashDelay(double delay, double driveDelay) {
    // The first delay is sent in steps of two units: 101 gives 50.5 and goes out as 51, and the
    // largest code stands for 131070. The drive delay is sent in whole units up to 50.
    return Request(EUCmdKVRSetFlowFlashDelay, true, Limit(RoundHalfUp(delay * 0.5), 0, 65535),
                   Limit(RoundHalfUp(driveDelay), 0, 50));
}

EUKVRRequest EUKVRSetOperationMode(int mode, int timebase) {
    // Mode and timebase are not checked against a list of known values, just cut to 16 bits, so
    // callers must pass valid ones.
    return Request(EUCmdKVRSetOperationMode, true, Word(mode), Word(timebase));
}

EUKVRRequest EUKVRSetShutters(int laser, int lamp) {
    return Request(EUCmdKVRSetShutters, false, Word(laser), Word(lamp));
}

EUKVRRequest EUKVREnableADC(int a, int b, int c, int d) {
    // Only the lowest bit of each argument counts, so 2 switches a channel off just as 0 does.
    return Request(EUCmdKVREnableADC, false, a & 1, b & 1, c & 1, d & 1);
}

EUKVRRequest EUKVRSetADCSampling(double period, int samples, int gain) {
    // The period goes out in tenths with a floor of 40 and a ceiling of 2000, that is 4.0 to
    // 200.0. A period of 2.5 gives 25 and is raised to 40.
    return Request(EUCmdKVRSetADCSampling, false, Limit(RoundHalfUp(period * 10.0), 40, 2000),
                   std::clamp(samples, 1, 5000), std::clamp(gain, 0, 3));
}

EUKVRRequest EUKVRStartPulseSequence() {
    return Request(EUCmdKVRStartPulseSequence, false);
}

EUKVRRequest EUKVRRemoteControl(int key, int code) {
    // Bits beyond the 15 of the key and the 4 of the code are dropped, so larger numbers wrap
    // instead of being limited.
    return Request(EUCmdKVRRemoteControl, false, key & 0x7FFF, code & 0xF);
}

EUKVRRequest EUKVRSetTriggerSyncCalibration(double trigger, double sync) {
    // Calibration values are sent in hundredths, so 1.25 goes out as 125. They are cut to 16 bits,
    // not limited.
    return Request(EUCmdKVRSetTriggerSyncCalibration, true, Word(RoundHalfUp(trigger * 100.0)),
                   Word(RoundHalfUp(sync * 100.0)));
}

EUKVRRequest EUKVRSetSlowFlashSource(int source, int flag) {
    return Request(EUCmdKVRSetSlowFlashSource, true, Word(source), flag & 1);
}

EUKVRRequest EUKVRSetLaserSyncExtendedDelay(double delay) {
    return Request(EUCmdKVRSetLaserSyncExtendedDelay, true, Delay(delay));
}

EUKVRRequest EUKVRSetTriggerSyncInverted(int flags) {
    // Four independent flag bits share one parameter; higher bits are dropped.
    return Request(EUCmdKVRSetTriggerSyncInverted, true, flags & 0xF);
}

EUKVRRequest EUKVRSetPulseGenerator(double period, double width, int flagA, int flagB) {
    // The period becomes a 32-bit count split high half first. A period of 2000 gives 70000
    // counts, sent as 1 and 4464. The clamp works in int64_t so that 0xFFFFFFFF stays a positive
    // limit.
    const auto counts = static_cast<uint32_t>(
        std::clamp<int64_t>(RoundHalfUp(period * kPulseCountsPerUnit), 0, 0xFFFFFFFF));
    return Request(EUCmdKVRSetPulseGenerator, true, static_cast<int32_t>(counts >> 16),
                   static_cast<int32_t>(counts & 0xFFFFu), Word(RoundHalfUp(width)),
                   ((flagB << 1) | flagA) & 3);
}

// ---------------------------------------------------------------------------
// Settings sent through the owner's Send

EUKVRSettings::~EUKVRSettings() = default;

// As in the methods below, the result is that of Send alone. A value that had to be limited is
// sent in its limited form, and the caller is not told.
ResultCode EUKVRSettings::SetPMTHV(double volts) {
    return Send(EUKVRSetPMTHV(volts));
}
ResultCode EUKVRSettings::SetTriggerSyncLevels(double trigger, double sync) {
    return Send(EUKVRSetTriggerSyncLevels(trigger, sync));
}
ResultCode EUKVRSettings::SetLaserTriggerTiming(double triggerDelay, double syncDelay,
                                                double triggerWidth, double syncWidth) {
    return Send(EUKVRSetLaserTriggerTiming(triggerDelay, syncDelay, triggerWidth, syncWidth));
}
ResultCode EUKVRSettings::SetLampTriggerTiming(double triggerDelay, double syncDelay,
                                               double triggerWidth, double syncWidth) {
    return Send(EUKVRSetLampTriggerTiming(triggerDelay, syncDelay, triggerWidth, syncWidth));
}
ResultCode EUKVRSettings::SetLaser2TriggerTiming(double triggerDelay, double syncDelay,
                                                 double triggerWidth, double syncWidth) {
    return Send(EUKVRSetLaser2TriggerTiming(triggerDelay, syncDelay, triggerWidth, syncWidth));
}
ResultCode EUKVRSettings::SetFlowFlashDelay(double delay, double driveDelay) {
    return Send(EUKVRSetFlowFlashDelay(delay, driveDelay));
}
ResultCode EUKVRSettings::SetOperationMode(int mode, int timebase) {
    return Send(EUKVRSetOperationMode(mode, timebase));
}
ResultCode EUKVRSettings::SetShutters(int laser, int lamp) {
    return Send(EUKVRSetShutters(laser, lamp));
}
ResultCode EUKVRSettings::EnableADC(int a, int b, int c, int d) {
    return Send(EUKVREnableADC(a, b, c, d));
}
// A caller that needs the timing really in use must apply the builder's limits itself, since the
// adjusted period, sample count and gain are not handed back.
ResultCode EUKVRSettings::SetADCSampling(double period, int samples, int gain) {
    return Send(EUKVRSetADCSampling(period, samples, gain));
}
ResultCode EUKVRSettings::StartPulseSequence() {
    return Send(EUKVRStartPulseSequence());
}
ResultCode EUKVRSettings::EmulateRemoteControl(int key, int code) {
    return Send(EUKVRRemoteControl(key, code));
}
ResultCode EUKVRSettings::SetTriggerSyncCalibration(double trigger, double sync) {
    return Send(EUKVRSetTriggerSyncCalibration(trigger, sync));
}
ResultCode EUKVRSettings::SetSlowFlashSource(int source, int flag) {
    return Send(EUKVRSetSlowFlashSource(source, flag));
}
ResultCode EUKVRSettings::SetLaserSyncExtendedDelay(double delay) {
    return Send(EUKVRSetLaserSyncExtendedDelay(delay));
}
ResultCode EUKVRSettings::SetTriggerSyncInverted(int flags) {
    return Send(EUKVRSetTriggerSyncInverted(flags));
}
ResultCode EUKVRSettings::SetPulseGenerator(double period, double width, int flagA, int flagB) {
    return Send(EUKVRSetPulseGenerator(period, width, flagA, flagB));
}
