/*
 * Keeps the simulated state of the card's modules, channels and motors and renders it as status
 * words. Commands change settings in the channel and motor objects or directly in a module's
 * image; a FillStatus call then brings the image up to date and copies it into the register file.
 * Voltage ramps and motor moves have no thread of their own: they are worked out from NowMs when a
 * command or status call needs them, so methods that depend on them refresh them first. Protected
 * settings need a flash key command beforehand, which arms them for one use.
 */
#include "Modules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "Unit.h"
#include "koral/CardInterface.h"

namespace koralsim {

namespace {

// Both ends are included: from and to name the first and the last word written.
void Fill(uint16_t* image, int from, int to, uint16_t value) {
    for (int i = from; i <= to; ++i)
        image[i] = value;
}

// A status image into the register file: the command word kept, the
// length word 256.
void CopyStatus(const uint16_t* image, uint16_t* reg) {
    for (int i = 0; i < RegWord::Command; ++i)
        reg[i] = image[i];
    // Written after the loop, as a module's defaults need not put a length into its image.
    reg[ImageWord::Length] = kWords;
}

// Identity words 1..5 of an image.
void SetIdentity(uint16_t* image, const uint16_t (&words)[5]) {
    for (int i = 0; i < 5; ++i)
        image[ImageWord::IdentityFirst + i] = words[i];
}

// The low half goes to the lower index: 100000 becomes 0x86A0 at low and 1 at low + 1.
void Put32(uint16_t* image, int low, uint32_t value) {
    image[low] = static_cast<uint16_t>(value & 0xFFFF);
    image[low + 1] = static_cast<uint16_t>(value >> 16);
}

// Temperature in degrees Celsius as a status word.
uint16_t TemperatureWord(double t) {
    // The scale is 20.48 counts per degree, with 2048 standing for 0 degrees: 18 degrees gives
    // 368.64, rounded to 369, and so the word 2417.
    return static_cast<uint16_t>(2048 + static_cast<int>(std::trunc(t * 4096.0 / 200.0 + 0.5)));
}

// A small random excursion of about +-0.2 degrees.
double SmallNoise(Random15& random) {
    return (2.0 * random.Next() / 32767.0 - 1.0) / 5.0;
}

// The flash key command: arms key, or answers refusal for a wrong key.
int AcceptFlashKey(uint32_t value, bool& key, int refusal) {
    // A wrong value leaves a key armed earlier as it is. The refusal code depends on the caller: 4
    // for the DC channel, 2 for the AC channel and the motor.
    if (value != ZIRVAN_FLASH_KEY)
        return refusal;
    key = true;
    return 0;
}

// A setting that needs the flash key: refused without it, and using it up.
int SetWithKey(bool& key, uint16_t& setting, uint32_t value) {
    if (!key)
        return 4;
    // The key is spent here, so the next protected setting needs a new flash key command. Of the
    // value, the low 16 bits are kept.
    key = false;
    setting = static_cast<uint16_t>(value);
    return 0;
}

// The status words of a DC channel in its module's image; the three AutoPM
// parameters stand at autoPM (p5), autoPM + 1 (p4) and autoPM + 2 (p3).
void WriteDCStatus(uint16_t* image, DEUDCPMU& c, const DCChannelWords& at) {
    // Brings a running ramp to the present moment before hvWord is read below; otherwise the
    // status would show the voltage of an earlier call.
    c.UpdateRamp();
    image[at.trim] = c.trim;
    image[at.agc] = c.agc;
    image[at.filter] = c.filter;
    image[at.offset] = c.offset;
    image[at.hv] = c.hvWord;
    image[at.hvEcho] = c.hvWord;
    image[at.resultsRead] = c.resultsRead;
    image[at.autoPM] = static_cast<uint16_t>(c.autoPMp5);
    image[at.autoPM + 1] = static_cast<uint16_t>(c.autoPMp4);
    image[at.autoPM + 2] = static_cast<uint16_t>(c.autoPMp3);
    image[at.dio] = c.dio;
    image[at.autoPMComplete] = 0;
}

// The common words of module channel 1 and 2 once a detector channel of the
// given kind is attached there.
void WriteChannel1Words(uint16_t* image, int kind) {
    Fill(image, ModuleWord::Channel1ClearedFirst, ModuleWord::Channel1ClearedLast, 0);
    Fill(image, ModuleWord::Channel1MoreClearedFirst, ModuleWord::Channel1MoreClearedLast, 0);
    image[ModuleWord::Channel1Filter] = 0;
    image[ModuleWord::Channel1Presence] = kNone;
    image[ModuleWord::Channel1Kind] = static_cast<uint16_t>(kind);
}

void WriteChannel2Words(uint16_t* image, int kind) {
    Fill(image, ModuleWord::Channel2ClearedFirst, ModuleWord::Channel2ClearedLast, 0);
    image[ModuleWord::Channel2Filter] = 0;
    image[ModuleWord::Channel2Presence] = kNone;
    image[ModuleWord::Channel2Kind] = static_cast<uint16_t>(kind);
}

} // namespace

// ---- DC channel ------------------------------------------------------------

DEUDCPMU::DEUDCPMU(DEUModule* module, int number, DEUDevice3* unit)
    : DEUPMU(module, number), unit_(unit) {}

// Keeps the module's image in step with hvWord; the module finds the right word by the channel
// number. A channel without a module skips this.
void DEUDCPMU::PushChannelValue() {
    if (module_)
        module_->SetChannelValue(number_, hvWord);
}

// Moves the voltage to where the ramp should be by now. Nothing advances a ramp between calls, so
// the methods here that test ramping or start from hvWord call this first.
void DEUDCPMU::UpdateRamp() {
    if (!ramping)
        return;
    const int64_t now = NowMs();
    // 2.0 stands for a finished ramp and is replaced by the elapsed fraction while time is left:
    // 25 ms into a ramp of 100 ms from 200 V to 600 V, f is 0.25 and the voltage 300 V.
    double f = 2.0;
    if (now < rampEndMs && rampDuration > 0.0)
        f = static_cast<double>(now - rampStartMs) / rampDuration;
    if (f <= 1.0) {
        const double volts = rampStartVolts + f * (rampEndVolts - rampStartVolts);
        hvWord = static_cast<uint16_t>(std::lround(volts / kVoltsPerHVCount));
    } else {
        // The end takes the target word itself, not a value rounded from volts, so the ramp lands
        // on it exactly, however late this call comes.
        hvWord = targetHVWord;
        ramping = false;
    }
    hvVolts = hvWord * kVoltsPerHVCount;
    PushChannelValue();
}

int DEUDCPMU::FlashKey(uint32_t value) {
    return AcceptFlashKey(value, key, 4);
}

int DEUDCPMU::SetHV(uint32_t word) {
    // Settles a ramp whose time is over, so that it no longer blocks the command; one still
    // running refuses it with 3.
    UpdateRamp();
    if (ramping)
        return 3;
    hvWord = static_cast<uint16_t>(word);
    hvVolts = hvWord * kVoltsPerHVCount;
    PushChannelValue();
    return 0;
}

int DEUDCPMU::SetOffset(uint32_t value) {
    UpdateRamp();
    if (ramping)
        return 3;
    offset = static_cast<uint16_t>(value);
    return 0;
}

int DEUDCPMU::SetFilter(uint32_t value) {
    // The range is tested before the ramp, so 8 answers 2 even while a ramp runs.
    if (value > 7)
        return 2;
    UpdateRamp();
    if (ramping)
        return 3;
    filter = static_cast<uint16_t>(value);
    return 0;
}

// Accepted during a ramp as well, unlike voltage, offset and filter.
int DEUDCPMU::SetAgc(uint32_t value) {
    agc = static_cast<uint16_t>(value);
    return 0;
}

int DEUDCPMU::SetDIO(uint32_t value) {
    dio = static_cast<uint16_t>(value);
    return 0;
}

int DEUDCPMU::SetTrim(uint32_t value) {
    return SetWithKey(key, trim, value);
}

int DEUDCPMU::StartAutoPM1(const Params& p) {
    if (p[2] < 9800 || p[2] > 55700 || p[3] < 1 || p[3] > 200 || p[4] < 4 || p[4] > 10000 ||
        p[5] < 10 || p[5] > 60000)
        return 2;
    targetHVWord = static_cast<uint16_t>(unit_ ? unit_->ReferenceValue(20000) : 20000);
    return 4;
}

// Starts a voltage ramp that UpdateRamp then follows by the clock. The end comes from the unit's
// reference value, or is 40000 without a unit, and is held to at least 6000; p[2] is stored as
// autoPMTarget and does not enter the ramp.
int DEUDCPMU::StartAutoPM2(const Params& p) {
    if (p[2] < 9800 || p[2] > 55700 || p[3] < 1 || p[3] > 200 || p[4] < 1 || p[4] > 10000 ||
        p[5] < 10 || p[5] > 60000)
        return 2;
    // Brings an earlier ramp up to now, as the present hvWord becomes the start of the new one.
    UpdateRamp();
    const int reference = unit_ ? unit_->ReferenceValue(40000) : 40000;
    targetHVWord = static_cast<uint16_t>(std::max(reference, 6000));
    autoPMTarget = p[2];
    autoPMp3 = p[3];
    autoPMp4 = p[4];
    autoPMp5 = p[5];
    rampMinDuration = p[4] / 100.0 + 0.5;
    rampMaxDuration = p[5] / 10.0 + 0.5;
    rampStartVolts = hvWord * kVoltsPerHVCount;
    rampEndVolts = targetHVWord * kVoltsPerHVCount;
    // The ramp runs at 10 V per millisecond, within the two limits. A change of 500 V asks for 50
    // ms; p[4] = 1000 sets a minimum of 10.5 ms and p[5] = 300 a maximum of 30.5 ms, so it takes
    // 30.5 ms. The maximum is applied last and wins if the limits cross.
    double duration = std::fabs(rampEndVolts - rampStartVolts) / 10.0;
    duration = std::max(duration, rampMinDuration);
    duration = std::min(duration, rampMaxDuration);
    rampDuration = duration;
    rampStartMs = NowMs();
    // Rounded up to whole milliseconds: a ramp of 30.5 ms ends at 31, and the fraction in
    // UpdateRamp stays below 1 until then.
    rampEndMs = rampStartMs + static_cast<int64_t>(std::ceil(duration));
    ramping = true;
    return 0;
}

int DEUDCPMU::AutoPMResults(uint16_t* reg) {
    // The result words are written and marked as read before the answer is chosen, so they are
    // filled in with the answers 3 and 5 too.
    UpdateRamp();
    reg[RegWord::AutoPMSignal] = 1;
    reg[RegWord::AutoPMHV] = static_cast<uint16_t>(hvWord + 1);
    resultsRead = true;
    if (ramping)
        return 3;
    // Reached once the ramp is over: an end voltage of 999.98 V or more answers 5.
    if (rampEndVolts >= 999.98)
        return 5;
    return 0;
}

// ---- AC channel ------------------------------------------------------------

int DEUACPMU::FlashKey(uint32_t value) {
    return AcceptFlashKey(value, key, 2);
}

int DEUACPMU::SetGainCode(uint32_t value) {
    if (value > 7)
        return 2;
    gainCode = static_cast<uint16_t>(value);
    return 0;
}

int DEUACPMU::SetGainTrim(uint32_t value) {
    // The control program packs both trims into the word: gain in the high
    // byte, offset in the low byte; the module keeps them as sent.
    return SetWithKey(key, gainTrim, value);
}

int DEUACPMU::SetFrequency(uint32_t value) {
    // The two bits are kept apart here and joined again as freqBit0 + 2 * freqBit1 in the PEM
    // module's status; higher bits are dropped.
    freqBit0 = value & 1;
    freqBit1 = (value >> 1) & 1;
    return 0;
}

int DEUACPMU::SetOffsetTrims(uint32_t value) {
    return SetWithKey(key, offsetTrims, value);
}

int DEUACPMU::SetTestMode(uint32_t value) {
    testMode = static_cast<uint16_t>(value);
    return 0;
}

int DEUACPMU::Set50kHzPhase(uint32_t value) {
    // Without the key this test is passed over and SetWithKey answers 4, so a missing key takes
    // precedence over a bad value.
    if (key && value > 3598)
        return 2; // out of range: the key stays armed
    return SetWithKey(key, phase50, value);
}

int DEUACPMU::Set100kHzPhase(uint32_t value) {
    return SetWithKey(key, phase100, value);
}

int DEUACPMU::SetAmplitude(uint32_t value) {
    // While amplitudeAllowed is false the value is dropped, and the answer is still 0.
    if (amplitudeAllowed)
        amplitude = static_cast<uint16_t>(value);
    return 0;
}

// ---- Motor -------------------------------------------------------------------

DEUMotor::DEUMotor(int n, int32_t position)
    : number(n), target(position), start(position), current(position) {}

int DEUMotor::Speed() const {
    const int s = profiling ? profiledSpeed : unprofiledSpeed;
    if (s < 1 || s > 50)
        return 10000;
    const double steps = std::pow(2.0, 3 - (mode & 3)) * 100000.0 / (51 - s);
    return static_cast<int>(std::lround(steps));
}

// Works the position out from the time since the move began. From 1000 to 5000 at 10000 steps a
// second, 100 ms gives 2000. Once the duration has passed, the motor stands on its target and bit
// 0 of flags is set.
int32_t DEUMotor::CurrentPosition() {
    const int64_t elapsed = NowMs() - moveStartMs;
    if (elapsed < moveDurationMs) {
        const int64_t moved = std::llround(static_cast<double>(Speed()) * elapsed / 1000.0);
        // Widened to 64 bits first, as the difference of two 32-bit positions can overflow.
        const int64_t distance = std::llabs(static_cast<int64_t>(target) - start);
        // Speed follows the present settings, so the steps are capped at the distance; the
        // position cannot run past the target.
        const int64_t step = std::min(moved, distance);
        current = static_cast<int32_t>(target >= start ? start + step : start - step);
    } else {
        current = target;
        flags |= 1;
    }
    return current;
}

bool DEUMotor::Moving() {
    // Refreshes current first; with an old value, a finished move would still count as running.
    CurrentPosition();
    return current != target;
}

int DEUMotor::FlashKey(uint32_t value) {
    return AcceptFlashKey(value, key, 2);
}

// Resets the drive settings and spends the key. Position, target and calibration are kept.
int DEUMotor::RestoreDefaults() {
    if (!key)
        return 4;
    key = false;
    mode = 219;
    profiledSpeed = 41;
    unprofiledSpeed = 1;
    profiling = true;
    acceleration = 3;
    backlashCount = 100;
    backlashTimeout = 30000;
    runningCurrent = 48;
    idleCurrent = 20;
    currentOption = 100;
    limitCount = 3000;
    flags |= 1;
    return 0;
}

// A nonzero p6 lets a command through without the key. The key is spent either way, even by a
// command that did not need it.
bool DEUMotor::TakeKeyUnlessDeferred(uint32_t p6) {
    const bool allowed = key || p6 != 0;
    key = false;
    return allowed;
}

int DEUMotor::SetModeAndSpeeds(const Params& p) {
    // Has to come before the new settings are stored: Speed reads them, and the steps made so far
    // belong to the old speed.
    CurrentPosition();
    if (!TakeKeyUnlessDeferred(p[6]))
        return 4;
    // A move in progress keeps its pace: settle it at its present position.
    if (current != target) {
        start = current;
        moveStartMs = NowMs();
    }
    mode = static_cast<uint16_t>(p[2]);
    profiledSpeed = static_cast<uint16_t>(p[3]);
    unprofiledSpeed = static_cast<uint16_t>(p[4]);
    acceleration = static_cast<uint16_t>(p[5]);
    profiling = (mode & 0x08) != 0;
    // The rest of the move is timed at the new speed: 3000 steps left at 2000 a second take 1500
    // ms from now.
    if (current != target)
        moveDurationMs = std::llabs(static_cast<int64_t>(target) - start) * 1000 / Speed();
    return 0;
}

int DEUMotor::SetBacklash(const Params& p) {
    if (!TakeKeyUnlessDeferred(p[6]))
        return 4;
    // 32-bit values arrive low half first here: p[2] = 34464 and p[3] = 1 make 100000.
    backlashCount = p[2] + 65536u * p[3];
    backlashTimeout = p[4] + 65536u * p[5];
    return 0;
}

int DEUMotor::SetCurrents(const Params& p) {
    if (!TakeKeyUnlessDeferred(p[6]))
        return 4;
    runningCurrent = static_cast<uint16_t>(p[2]);
    idleCurrent = static_cast<uint16_t>(p[3]);
    currentOption = static_cast<uint16_t>(p[4]);
    return 0;
}

int DEUMotor::Move(int32_t newTarget) {
    // Taken before target is replaced, so a move ordered while another is under way starts from
    // where the motor is now.
    start = CurrentPosition();
    // Bit 0 reports arrival. It is cleared when there is a way to go, and CurrentPosition sets it
    // again at the end.
    if (newTarget != start)
        flags &= static_cast<uint16_t>(~1u);
    target = newTarget;
    const int speed = Speed();
    const int64_t distance = std::llabs(static_cast<int64_t>(start) - newTarget);
    // 4000 steps at 10000 a second take 400 ms. A distance of 0 gives a duration of 0, so the next
    // position request finds the move finished.
    moveDurationMs = speed > 0 ? distance * 1000 / speed : 1000;
    moveStartMs = NowMs();
    return 0;
}

int DEUMotor::SetCalValue(const Params& p) {
    if (!key)
        return 4;
    // Tested before the key is spent, so a command refused for a moving motor can be repeated
    // without arming it again.
    if (Moving())
        return 3;
    key = false;
    calibration = static_cast<int32_t>(p[2] + 65536u * p[3]);
    return 0;
}

// Needs ChangeCurrentPosition beforehand and then a fresh key, as that command spends its own.
// positionChanged is cleared, so one change of position allows one calibration by this way.
int DEUMotor::SetCalToCurrent() {
    if (!key || !positionChanged)
        return 4;
    key = false;
    positionChanged = false;
    calibration = CurrentPosition();
    calibrationSet = true;
    return 0;
}

int DEUMotor::ChangeCurrentPosition(const Params& p) {
    if (!key)
        return 4;
    key = false;
    const int32_t position = static_cast<int32_t>(p[2] + 65536u * p[3]);
    // Gives the present place a new number without moving. With the three values equal and a
    // duration of 0, a move under way ends here too.
    current = target = start = position;
    moveDurationMs = 0;
    flags |= 1;
    positionChanged = true;
    calibrationSet = true;
    return 0;
}

int DEUMotor::SetDIO(uint32_t value) {
    // Bit 15 acts as a write enable: 0x8001 is stored as it is, while 0x0001 changes nothing and
    // still answers 0. Of the remaining bits, bit 0 is kept.
    if (value & 0x8000)
        dio = static_cast<uint16_t>(value & 0x8001);
    return 0;
}

int DEUMotor::SetLimitCount(const Params& p) {
    return SetWithKey(key, limitCount, p[2]);
}

// Writes the motor's settings and position into its block of the image, which starts at index b.
// The refresh comes first, so flags, position and steps to go belong to the same moment.
void DEUMotor::FillStatus(uint16_t* image, int b) {
    CurrentPosition();
    image[b + MotorWord::LimitCount] = limitCount;
    image[b + MotorWord::Flags] = flags;
    Put32(image, b + MotorWord::Calibration, static_cast<uint32_t>(calibration));
    // Negative when the target lies below the position, and stored in two's complement: -300
    // becomes the words 0xFED4 and 0xFFFF.
    Put32(image, b + MotorWord::ToGo, static_cast<uint32_t>(target - current));
    Put32(image, b + MotorWord::Target, static_cast<uint32_t>(target));
    Put32(image, b + MotorWord::Position, static_cast<uint32_t>(current));
    image[b + MotorWord::CurrentOption] = currentOption;
    image[b + MotorWord::IdleCurrent] = idleCurrent;
    image[b + MotorWord::RunningCurrent] = runningCurrent;
    Put32(image, b + MotorWord::BacklashTimeout, backlashTimeout);
    Put32(image, b + MotorWord::BacklashCount, backlashCount);
    image[b + MotorWord::Acceleration] = acceleration;
    image[b + MotorWord::UnprofiledSpeed] = unprofiledSpeed;
    image[b + MotorWord::ProfiledSpeed] = profiledSpeed;
    image[b + MotorWord::Mode] = mode;
}

// ---- Module base -------------------------------------------------------------

void DEUModule::CopyImage(uint16_t* reg) const {
    CopyStatus(image, reg);
}

void DEUModule::FillStatus(uint16_t* reg) {
    CopyImage(reg);
}

// A value of 1 for which selects the first channel, other values the second. The number is kept in
// the object as well as in the image, so defaults that clear the image can write it back.
void DEUModule::AttachChannel(int which, int n) {
    (which == 1 ? channel1_ : channel2_) = n;
    WriteChannelNumbers();
}

void DEUModule::WriteChannelNumbers() {
    // 0 means that no channel is attached; the image word is then left as it is.
    if (channel1_)
        image[ModuleWord::Channel1Number] = static_cast<uint16_t>(channel1_);
    if (channel2_)
        image[ModuleWord::Channel2Number] = static_cast<uint16_t>(channel2_);
}

// Stores one block of a program download. Blocks count up from 1, and number 0 marks the last one,
// whatever its place. After blocks 1 and 2 the counter is 2, so 3 or 0 is accepted next, while 5
// ends the download with 9.
int DEUModule::DownloadBlock(uint16_t* reg, DownloadState& state) {
    // The data words run downward from BlockDataFirst to BlockDataLast, hence this order of the
    // difference and the descending loop below.
    constexpr int kDataWords = RegWord::BlockDataFirst - RegWord::BlockDataLast + 1;
    constexpr size_t kBlockBytes = 2 * kDataWords;
    uint16_t sum = 0;
    for (int i = RegWord::BlockCheckedFirst; i <= RegWord::BlockCheckedLast; ++i)
        sum ^= reg[i];
    // The counter is not yet touched, so a block with a wrong check word can be sent again. The
    // later refusals set it to 0, and the download starts over with block 1.
    if (sum != reg[RegWord::BlockCheck])
        return 9;
    const uint32_t block = reg[RegWord::BlockNumber];
    ++state.counter;
    if (block != 0 && block != static_cast<uint32_t>(state.counter)) {
        state.counter = 0;
        return 9;
    }
    if (reg[RegWord::BlockLength] < 1 || reg[RegWord::BlockLength] > kDataWords) {
        state.counter = 0;
        return 2;
    }
    // The place follows from the counter and not from the block number, which is 0 for the last
    // block. The counter was raised above, so it is at least 1 here.
    const size_t offset = static_cast<size_t>(state.counter - 1) * kBlockBytes;
    // Tests for the room of a full block, as the loop below writes the full number of data words
    // whatever the value of BlockLength.
    if (offset + kBlockBytes > state.store.size()) {
        // The program store is full.
        state.counter = 0;
        return 9;
    }
    size_t at = offset;
    for (int i = RegWord::BlockDataFirst; i >= RegWord::BlockDataLast; --i) {
        // The high byte goes first: 0x1234 is stored as 0x12, 0x34.
        state.store[at++] = static_cast<uint8_t>(reg[i] >> 8);
        state.store[at++] = static_cast<uint8_t>(reg[i] & 0xFF);
    }
    if (block == 0) {
        // Makes block 1 the next one expected, ready for another download.
        state.counter = 0;
        DownloadDone();
    }
    return 0;
}

// ---- PMU module --------------------------------------------------------------

DEUPMUModule::DEUPMUModule(int slot) : DEUModule(slot) {
    RestoreDefaults();
}

// Resets the image but not the attached channel objects, whose settings return with the next
// FillStatus. The channel numbers are written again because the first fill wipes them.
void DEUPMUModule::RestoreDefaults() {
    std::fill(std::begin(image), std::end(image), 0);
    SetIdentity(image, {3, 0x020C, 0x020B, 0x020A, 0xA5A5});
    Fill(image, PmuWord::OutputsFirst, PmuWord::OutputsLast, kNone);
    Fill(image, PmuWord::TrimsFirst, PmuWord::TrimsLast, 2048);
    WriteChannelNumbers();
}

void DEUPMUModule::ResetOutputs() {
    Fill(image, PmuWord::OutputsFirst, PmuWord::OutputsLast, kNone);
}

int DEUPMUModule::SetChannelValue(int number, uint16_t value) {
    // An empty place has the number 0, so 0 is ruled out; otherwise it would match a channel that
    // is not attached.
    if (number != 0 && number == channel1_) {
        image[PmuWord::Channel1.hv] = value;
        return 0;
    }
    if (number != 0 && number == channel2_) {
        image[PmuWord::Channel2.hv] = value;
        return 0;
    }
    return 2;
}

// Renews the words of the attached channels in the image before copying it. Words that belong to
// no attached channel keep what the defaults or an earlier call left there.
void DEUPMUModule::FillStatus(uint16_t* reg) {
    if (dc1) {
        WriteDCStatus(image, *dc1, PmuWord::Channel1);
        WriteChannel1Words(image, ChannelKind::DC);
    }
    if (dc2) {
        WriteDCStatus(image, *dc2, PmuWord::Channel2);
        Fill(image, PmuWord::Channel2MoreClearedFirst, PmuWord::Channel2MoreClearedLast, 0);
        WriteChannel2Words(image, ChannelKind::DC);
    }
    WriteChannelNumbers();
    CopyImage(reg);
}

// ---- Analogue PEM module -----------------------------------------------------

DEUAnaloguePEMModule::DEUAnaloguePEMModule(int slot) : DEUPEMModule(slot) {
    RestoreDefaults();
}

void DEUAnaloguePEMModule::RestoreDefaults() {
    std::fill(std::begin(image), std::end(image), 0);
    SetIdentity(image, {3, 0x030A, 0x030C, 0x030B, 0xA5A5});
    // These phases show until an AC channel is attached; from then on FillStatus writes the
    // channel's own.
    image[PemWord::Phase100kHz] = image[PemWord::Phase50kHz] = 2000;
    Fill(image, PemWord::OutputsFirst, PemWord::OutputsLast, kNone);
    const uint16_t trims[] = {2045, 2052, 2048, 2048, 2048, 2048};
    // Ties the table to the word range, so a changed range stops the build instead of leaving
    // trims unset.
    static_assert(std::size(trims) == PemWord::TrimsLast - PemWord::TrimsFirst + 1);
    for (int i = 0; i < 6; ++i)
        image[PemWord::TrimsFirst + i] = trims[i];
    WriteChannelNumbers();
}

void DEUAnaloguePEMModule::ResetOutputs() {
    Fill(image, PemWord::OutputsFirst, PemWord::OutputsLast, kNone);
}

int DEUAnaloguePEMModule::SetChannelValue(int number, uint16_t value) {
    if (number != 0 && number == channel1_) {
        image[PemWord::DCChannel.hv] = value;
        return 0;
    }
    return 2;
}

int DEUAnaloguePEMModule::SetAmplitude(uint32_t value) {
    // Renewed here as well as in FillStatus, so the word follows pemFitted_ between status calls.
    // Without a modulator the answer is 4 and the amplitude word stays as it was.
    image[PemWord::ModulatorStatus] = pemFitted_ ? 2 : 0;
    if (image[PemWord::ModulatorStatus] != 2)
        return 4;
    image[PemWord::Amplitude] = static_cast<uint16_t>(value);
    return 0;
}

void DEUAnaloguePEMModule::FillStatus(uint16_t* reg) {
    if (dc) {
        WriteDCStatus(image, *dc, PemWord::DCChannel);
        image[PemWord::APDMode] = dc->apdMode;
        WriteChannel1Words(image, ChannelKind::DC);
    }
    if (ac) {
        DEUACPMU& c = *ac;
        image[PemWord::TestMode] = c.testMode;
        image[PemWord::OffsetTrims] = c.offsetTrims;
        image[PemWord::Phase100kHz] = c.phase100;
        image[PemWord::Phase50kHz] = c.phase50;
        image[PemWord::Frequency] = static_cast<uint16_t>(c.freqBit0 + 2 * c.freqBit1);
        image[PemWord::GainTrim] = c.gainTrim;
        image[PemWord::GainCode] = c.gainCode;
        WriteChannel2Words(image, ChannelKind::AC);
    }
    image[PemWord::ModulatorStatus] = pemFitted_ ? 2 : 0;
    WriteChannelNumbers();
    CopyImage(reg);
}

// ---- Control module 1 --------------------------------------------------------

DEUCM1::DEUCM1(int slot) : DEUModule(slot) {
    RestoreDefaults();
}

void DEUCM1::RestoreDefaults() {
    std::fill(std::begin(image), std::end(image), 0);
    image[Cm1Word::Length] = kWords;
    SetIdentity(image, {3, 0x0400, 0x0400, 0x0400, 0});
    // The settings blocks of both channels.
    for (const int b : {Cm1Word::Motor2Block, Cm1Word::Motor1Block}) {
        // Defaults of the image alone: for an attached motor, FillStatus replaces them with the
        // motor's own settings.
        image[b + MotorWord::LimitCount] = 3000;
        Put32(image, b + MotorWord::Calibration, 1000);
        image[b + MotorWord::CurrentOption] = 100;
        image[b + MotorWord::IdleCurrent] = 31;
        image[b + MotorWord::RunningCurrent] = 41;
        Put32(image, b + MotorWord::BacklashTimeout, 100000);
        Put32(image, b + MotorWord::BacklashCount, 300);
        image[b + MotorWord::Acceleration] = 3;
        image[b + MotorWord::UnprofiledSpeed] = 10;
        image[b + MotorWord::ProfiledSpeed] = 40;
        image[b + MotorWord::Mode] = 219;
    }
    for (const int w : Cm1Word::Outputs)
        image[w] = kNone;
    image[Cm1Word::Channel2Kind] = image[Cm1Word::Channel1Kind] = 1;
    Fill(image, Cm1Word::TrimsFirst, Cm1Word::TrimsLast, 2048);
    WriteChannelNumbers();
}

void DEUCM1::ResetOutputs() {
    for (const int w : Cm1Word::Outputs)
        image[w] = kNone;
    // A presence word reads kNone with a channel attached and 0 without one.
    image[Cm1Word::Channel2Presence] = channel2_ ? kNone : 0;
    image[Cm1Word::Channel1Presence] = channel1_ ? kNone : 0;
}

void DEUCM1::FillStatus(uint16_t* reg) {
    if (motor1) {
        motor1->FillStatus(image, Cm1Word::Motor1Block);
        // The motor's own FillStatus does not write its DIO word, so it is added here.
        image[Cm1Word::Motor1DIO] = motor1->dio;
    }
    if (motor2) {
        motor2->FillStatus(image, Cm1Word::Motor2Block);
        image[Cm1Word::Motor2DIO] = motor2->dio;
    }
    WriteChannelNumbers();
    CopyImage(reg);
}

// ---- K module ----------------------------------------------------------------

DEUKModule::DEUKModule(int slot, Random15* random) : DEUModule(slot), random_(random) {
    RestoreDefaults();
}

void DEUKModule::RestoreDefaults() {
    std::fill(std::begin(image), std::end(image), 0);
    SetIdentity(image, {3, 0x0601, 0x0601, 0x0601, 940});
    image[KWord::Status] = 13;
    // A healthy unit: supplies of 10 V, 28 V, -15 V, +15 V, 3.3 V and 2.5 V
    // in 12-bit counts of 12, 60, 30, 30, 6.6 and 5 V full scale; every
    // test passed.
    image[KWord::SelfTestModuleId] = 6;
    // The counts are the share of full scale times 4096: 10 V of 12 V gives 3413, 28 V of 60 V
    // gives 1911.
    const uint16_t supplies[] = {3413, 1911, 2048, 2048, 2048, 2048};
    for (int i = 0; i < 6; ++i)
        image[KWord::SelfTestSupplies + i] = supplies[i];
    // Fill includes its last index, hence the - 1.
    Fill(image, KWord::SelfTestResults, KWord::SelfTestResults + KWord::SelfTestResultCount - 1, 0xFFFF);
    image[KWord::DelayEnables] = 7;
    Put32(image, KWord::DelaysOffTime, 3500);
    Put32(image, KWord::Delay3 + KWord::OffTime, 1500);
    Put32(image, KWord::Delay3 + KWord::OnTime, 1000);
    Put32(image, KWord::Delay2 + KWord::OffTime, 800);
    Put32(image, KWord::Delay2 + KWord::OnTime, 600);
    Put32(image, KWord::Delay1 + KWord::OffTime, 500);
    image[KWord::TimerEnables] = 2;
    Put32(image, KWord::TimersOffTime, 1000);
    Put32(image, KWord::Timer2 + KWord::OffTime, 700);
    Put32(image, KWord::Timer2 + KWord::OnTime, 500);
    Put32(image, KWord::Timer1 + KWord::OffTime, 200);
    image[KWord::PWMDutyCycle2] = 300;
    image[KWord::PWMTime2] = 500;
    image[KWord::PWMDutyCycle1] = 300;
    image[KWord::PWMTime1] = 500;
    image[KWord::PWMSupplyVoltage] = 28;
    Fill(image, KWord::OutputsFirst, KWord::OutputsLast, kNone);
    image[KWord::Channel2Kind] = image[KWord::Channel1Kind] = ChannelKind::KSHUTransducer;
    image[KWord::Channel2Number] = 2;
    image[KWord::Channel1Number] = 1;
    Fill(image, KWord::TrimsFirst, KWord::TrimsLast, 2048);
    image[KWord::Identity] = 0;
    image[KWord::Temperature] = 2048;
    key_ = false;
}

void DEUKModule::ResetOutputs() {
    Fill(image, KWord::OutputsFirst, KWord::OutputsLast, kNone);
}

void DEUKModule::FillStatus(uint16_t* reg) {
    // random_ must point to a live generator. With the noise added, 18 degrees gives words from
    // 2413 to 2421.
    image[KWord::Temperature] = TemperatureWord(SmallNoise(*random_) + 18.0);
    image[KWord::Identity] = 4;
    CopyImage(reg);
}

bool DEUKModule::TakeKey() {
    // Reads and clears the key in one step, so it serves one command.
    const bool had = key_;
    key_ = false;
    return had;
}

int DEUKModule::Command(uint32_t code, const Params& p) {
    // Writes parameters into image words under one key. Each pair names a word and the index in p
    // of its value. Without the key nothing is written and the answer is 4.
    auto gated = [&](std::initializer_list<std::pair<int, int>> writes) {
        if (!TakeKey())
            return 4;
        for (const auto& [word, param] : writes)
            image[word] = static_cast<uint16_t>(p[param]);
        return 0;
    };
    // A 32-bit time travels high half first (p2 high, p3 low); the status
    // words hold it low word first.
    auto time = [&](int word) { return gated({{word + 1, 2}, {word, 3}}); };
    // A timer or delay: on high, on low, off high, off low.
    auto onOffTimes = [&](int block) {
        // One key covers the four words, so the times of a block change together or not at all. An
        // on time of 100000 is sent as p[2] = 1 and p[3] = 34464.
        return gated({{block + KWord::OnTime + 1, 2},
                      {block + KWord::OnTime, 3},
                      {block + KWord::OffTime + 1, 4},
                      {block + KWord::OffTime, 5}});
    };
    switch (code) {
    case Cmd::KFlashKey:
        // A wrong value answers 2 and leaves a key armed earlier in place.
        if (p[2] != ZIRVAN_FLASH_KEY)
            return 2;
        key_ = true;
        return 0;
    case Cmd::KRestoreDefaults:
        if (!TakeKey())
            return 4;
        RestoreDefaults();
        return 0;
    case Cmd::KSetPWMSupply:
        return gated(
            {{KWord::PWMSupplyVoltage, 2}, {KWord::PWMDutyCycle1, 3}, {KWord::PWMDutyCycle2, 4}});
    case Cmd::KSetPWMModes:
        return gated({{KWord::PWMModes, 2}, {KWord::PWMTime1, 3}, {KWord::PWMTime2, 4}});
    case Cmd::KSetPWMEnables:
        return 0;
    case Cmd::KSetDIO:
        // p[1] has to name this module's slot, or the answer is 4. The command needs no key.
        if (p[1] != static_cast<uint32_t>(slot_))
            return 4;
        image[KWord::DIO] = static_cast<uint16_t>(p[2] & 0xF);
        // Keeps the bits that are also set in p[3]: p[2] = 13 and p[3] = 6 give a DIO word of 13
        // and a masked word of 4.
        image[KWord::DIOMasked] = static_cast<uint16_t>(p[2] & p[3] & 0xF);
        return 0;
    case Cmd::KSwitchLamp:
        // Refused before the lamp word changes; 1 stores 17 and 0 stores 2.
        if (p[2] > 1)
            return 2;
        image[KWord::Lamp] = p[2] == 1 ? 17 : 2;
        return 0;
    case Cmd::KTransducerTestMode:
        // Answered like an unknown code.
        return 1;
    case Cmd::KSetTimer1:
        return onOffTimes(KWord::Timer1);
    case Cmd::KSetTimer2:
        return onOffTimes(KWord::Timer2);
    case Cmd::KSetTimersOffTime:
        return time(KWord::TimersOffTime);
    case Cmd::KSetPostTriggerDelay:
        return time(KWord::PostTriggerDelay);
    case Cmd::KEnableTimers:
        return gated({{KWord::TimerEnables, 2}});
    case Cmd::KStartTimers:
        // The wait runs in the calling thread, so the answer comes after at least 100 ms.
        PauseMs(100);
        return 0;
    case Cmd::KSetDelay1:
        return onOffTimes(KWord::Delay1);
    case Cmd::KSetDelay2:
        return onOffTimes(KWord::Delay2);
    case Cmd::KSetDelay3:
        return onOffTimes(KWord::Delay3);
    case Cmd::KSetDelay4:
        return onOffTimes(KWord::Delay4);
    case Cmd::KSetDelaysOffTime:
        return time(KWord::DelaysOffTime);
    case Cmd::KEnableDelays:
        return gated({{KWord::DelayEnables, 2}});
    case Cmd::KStartDelays:
        PauseMs(250);
        return 0;
    default:
        return 1;
    }
}

// ---- Comms block -------------------------------------------------------------

DEUComms::DEUComms(Random15* random) : random_(random) {
    using W = CommsWord;
    image[W::Length] = kWords;
    SetIdentity(image, {3, 0x0103, 0x0102, 0x0101, 165});
    image[W::Unread167] = 1;
    image[W::TriggerMode] = 1;
    image[W::SamplePeriod] = 250;
    image[W::AccessoryFlags] = 1;
    Fill(image, W::SelfTestFirst, W::SelfTestLast, kNone);
    Fill(image, W::UnreadFirst179, W::UnreadLast182, 2048);
    image[W::RackTemperature] = 2805;
    image[W::Unread187] = 1638;
    image[W::Unread188] = 2048;
    // Temperature inputs 5 down to 1, then input 0.
    const uint16_t temps[] = {21, 20, 19, 18, 17};
    // i = 0 sets input 5 to 21 and i = 4 sets input 1 to 17. FillStatus recomputes inputs 0 to 3,
    // while 4 and 5 keep the values given here.
    for (int i = 0; i < 5; ++i)
        image[W::TemperatureInput(5 - i)] = temps[i];
    image[W::TemperatureInput(0)] = 9568;
    // 47 is 101111 in binary: bits 0 to 3 and 5, the same slots as in the table of fitted modules
    // below.
    image[W::BootedModules] = 47;
    image[W::InstalledModules] = 47;
    // Slot records of the fitted modules (type words, channel numbers and
    // kinds), and empty slots that read -1 throughout.
    struct SlotRecord {
        int slot;
        uint16_t type, type2, numbers, kinds;
    };
    const SlotRecord fitted[] = {
        {0, 0x0301, 0x0303, 0x54, 0x21}, {1, 0x040A, 0x040C, 0x21, 0},
        {2, 0x040A, 0x040C, 0x43, 0},    {3, 0x0203, 0x0205, 3, 0x11},
        {5, 0x0601, 0x0603, 0x21, 0x33},
    };
    for (const SlotRecord& r : fitted) {
        image[W::SlotRecord(r.slot)] = 0;
        image[W::SlotChannelKinds(r.slot)] = r.kinds;
        image[W::SlotChannelNumbers(r.slot)] = r.numbers;
        image[W::SlotType2(r.slot)] = r.type2;
        image[W::SlotType(r.slot)] = r.type;
    }
    for (const int slot : {4, 6, 7, 8, 9})
        Fill(image, W::SlotRecord(slot), W::SlotType(slot), kNone);
    // Copied from the image because FillStatus writes these members back into it; without this,
    // the first status call could replace the defaults set above.
    samplePeriod = image[W::SamplePeriod];
    triggerMode = image[W::TriggerMode];
}

void DEUComms::SelfTestReset() {
    Fill(image, CommsWord::SelfTestFirst, CommsWord::SelfTestLast, kNone);
}

void DEUComms::FillStatus(uint16_t* reg) {
    using W = CommsWord;
    image[W::ACEnables] = acEnables;
    image[W::TriggerMode] = triggerMode;
    image[W::SamplePeriod] = samplePeriod;
    // One draw is shared by the temperatures below, so they vary together within a call. The
    // factor 8 lets input 0 swing by up to 1.6 degrees.
    const double n = SmallNoise(*random_);
    // A slow drift of up to 1.2 degrees that starts at 0, changes once a second and repeats after
    // 2 * pi * 200 seconds, about 21 minutes. Input 0 takes it doubled and reversed, input 3
    // reversed.
    const double d = 1.2 * std::sin(static_cast<double>(NowMs() / 1000) / 200.0);
    image[W::TemperatureInput(0)] = TemperatureWord(25 + 8 * n - 2 * d);
    image[W::TemperatureInput(1)] = TemperatureWord(19 + n + d);
    image[W::TemperatureInput(2)] = TemperatureWord(20 + n + d);
    image[W::TemperatureInput(3)] = TemperatureWord(21 + n - d);
    image[W::SystemTemperature1] = TemperatureWord(27 - 2 * n);
    image[W::SystemTemperature2] = TemperatureWord(28 + n);
    image[W::RackTemperature] = TemperatureWord(37 + n + d);
    CopyStatus(image, reg);
}

} // namespace koralsim
