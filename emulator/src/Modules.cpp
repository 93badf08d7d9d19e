#include "Modules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Unit.h"
#include "koral/CardInterface.h"

namespace koralsim {

namespace {

constexpr uint16_t kNone = 0xFFFF;

void Fill(uint16_t* image, int from, int to, uint16_t value) {
    for (int i = from; i <= to; ++i)
        image[i] = value;
}

// A status image into the register file: word 255 kept, word 0 = 256.
void CopyStatus(const uint16_t* image, uint16_t* reg) {
    for (int i = 0; i < kWords - 1; ++i)
        reg[i] = image[i];
    reg[0] = kWords;
}

void Put32(uint16_t* image, int low, uint32_t value) {
    image[low] = static_cast<uint16_t>(value & 0xFFFF);
    image[low + 1] = static_cast<uint16_t>(value >> 16);
}

// Temperature in degrees Celsius as a status word.
uint16_t TemperatureWord(double t) {
    return static_cast<uint16_t>(2048 + static_cast<int>(std::trunc(t * 4096.0 / 200.0 + 0.5)));
}

// A small random excursion of about +-0.2 degrees.
double SmallNoise(Random15& random) {
    return (2.0 * random.Next() / 32767.0 - 1.0) / 5.0;
}

// The flash key command: arms key, or answers refusal for a wrong key.
int AcceptFlashKey(uint32_t value, bool& key, int refusal) {
    if (value != ZIRVAN_FLASH_KEY)
        return refusal;
    key = true;
    return 0;
}

// A setting that needs the flash key: refused without it, and using it up.
int SetWithKey(bool& key, uint16_t& setting, uint32_t value) {
    if (!key)
        return 4;
    key = false;
    setting = static_cast<uint16_t>(value);
    return 0;
}

// The status words a DC channel reports in its module's image; the three
// auto-PM parameters stand at autoPM (p5), autoPM + 1 (p4) and autoPM + 2 (p3).
struct DCStatusWords {
    int trim, agc, filter, offset, hv, hvEcho, resultsRead, autoPM, dio, cleared;
};

void WriteDCStatus(uint16_t* image, DEUDCPMU& c, const DCStatusWords& at) {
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
    image[at.cleared] = 0;
}

// The common words of module channel 1 and 2 once a channel of the given kind
// (1 DC, 2 AC) is attached there.
void WriteChannel1Words(uint16_t* image, uint16_t kind) {
    Fill(image, 196, 202, 0);
    Fill(image, 211, 218, 0);
    image[236] = 0;
    image[229] = kNone;
    image[240] = kind;
}

void WriteChannel2Words(uint16_t* image, uint16_t kind) {
    Fill(image, 203, 210, 0);
    image[235] = 0;
    image[228] = kNone;
    image[239] = kind;
}

} // namespace

// ---- DC channel ------------------------------------------------------------

DEUDCPMU::DEUDCPMU(DEUModule* module, int number, DEUDevice3* unit)
    : DEUPMU(module, number), unit_(unit) {}

void DEUDCPMU::PushChannelValue() {
    if (module_)
        module_->SetChannelValue(number_, hvWord);
}

void DEUDCPMU::UpdateRamp() {
    if (!ramping)
        return;
    const int64_t now = NowMs();
    double f = 2.0;
    if (now < rampEndMs && rampDuration > 0.0)
        f = static_cast<double>(now - rampStartMs) / rampDuration;
    if (f <= 1.0) {
        const double volts = rampStartVolts + f * (rampEndVolts - rampStartVolts);
        hvWord = static_cast<uint16_t>(std::lround(volts / kVoltsPerHVCount));
    } else {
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
    if (value > 7)
        return 2;
    UpdateRamp();
    if (ramping)
        return 3;
    filter = static_cast<uint16_t>(value);
    return 0;
}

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

int DEUDCPMU::StartAutoPM2(const Params& p) {
    if (p[2] < 9800 || p[2] > 55700 || p[3] < 1 || p[3] > 200 || p[4] < 1 || p[4] > 10000 ||
        p[5] < 10 || p[5] > 60000)
        return 2;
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
    double duration = std::fabs(rampEndVolts - rampStartVolts) / 10.0;
    duration = std::max(duration, rampMinDuration);
    duration = std::min(duration, rampMaxDuration);
    rampDuration = duration;
    rampStartMs = NowMs();
    rampEndMs = rampStartMs + static_cast<int64_t>(std::ceil(duration));
    ramping = true;
    return 0;
}

int DEUDCPMU::AutoPMResults(uint16_t* reg) {
    UpdateRamp();
    reg[253] = 1;
    reg[252] = static_cast<uint16_t>(hvWord + 1);
    resultsRead = true;
    if (ramping)
        return 3;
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
    if (key && value >= 256)
        return 2; // out of range: the key stays armed
    return SetWithKey(key, gainTrim, value);
}

int DEUACPMU::SetFrequency(uint32_t value) {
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
    if (key && value > 3598)
        return 2; // out of range: the key stays armed
    return SetWithKey(key, phase50, value);
}

int DEUACPMU::Set100kHzPhase(uint32_t value) {
    return SetWithKey(key, phase100, value);
}

int DEUACPMU::SetAmplitude(uint32_t value) {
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

int32_t DEUMotor::CurrentPosition() {
    const int64_t elapsed = NowMs() - moveStartMs;
    if (elapsed < moveDurationMs) {
        const int64_t moved = std::llround(static_cast<double>(Speed()) * elapsed / 1000.0);
        const int64_t distance = std::llabs(static_cast<int64_t>(target) - start);
        const int64_t step = std::min(moved, distance);
        current = static_cast<int32_t>(target >= start ? start + step : start - step);
    } else {
        current = target;
        flags |= 1;
    }
    return current;
}

bool DEUMotor::Moving() {
    CurrentPosition();
    return current != target;
}

int DEUMotor::FlashKey(uint32_t value) {
    return AcceptFlashKey(value, key, 2);
}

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

bool DEUMotor::TakeKeyUnlessDeferred(uint32_t p6) {
    const bool allowed = key || p6 != 0;
    key = false;
    return allowed;
}

int DEUMotor::SetModeAndSpeeds(const Params& p) {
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
    if (current != target)
        moveDurationMs = std::llabs(static_cast<int64_t>(target) - start) * 1000 / Speed();
    return 0;
}

int DEUMotor::SetBacklash(const Params& p) {
    if (!TakeKeyUnlessDeferred(p[6]))
        return 4;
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
    start = CurrentPosition();
    if (newTarget != start)
        flags &= static_cast<uint16_t>(~1u);
    target = newTarget;
    const int speed = Speed();
    const int64_t distance = std::llabs(static_cast<int64_t>(start) - newTarget);
    moveDurationMs = speed > 0 ? distance * 1000 / speed : 1000;
    moveStartMs = NowMs();
    return 0;
}

int DEUMotor::SetCalValue(const Params& p) {
    if (!key)
        return 4;
    if (Moving())
        return 3;
    key = false;
    calibration = static_cast<int32_t>(p[2] + 65536u * p[3]);
    return 0;
}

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
    current = target = start = position;
    moveDurationMs = 0;
    flags |= 1;
    positionChanged = true;
    calibrationSet = true;
    return 0;
}

int DEUMotor::SetDIO(uint32_t value) {
    if (value & 0x8000)
        dio = static_cast<uint16_t>(value & 0x8001);
    return 0;
}

int DEUMotor::SetLimitCount(const Params& p) {
    return SetWithKey(key, limitCount, p[2]);
}

void DEUMotor::FillStatus(uint16_t* image, int b) {
    CurrentPosition();
    image[b] = limitCount;
    image[b + 1] = flags;
    Put32(image, b + 2, static_cast<uint32_t>(calibration));
    Put32(image, b + 4, static_cast<uint32_t>(target - current));
    Put32(image, b + 6, static_cast<uint32_t>(target));
    Put32(image, b + 8, static_cast<uint32_t>(current));
    image[b + 10] = currentOption;
    image[b + 11] = idleCurrent;
    image[b + 12] = runningCurrent;
    Put32(image, b + 13, backlashTimeout);
    Put32(image, b + 15, backlashCount);
    image[b + 17] = acceleration;
    image[b + 18] = unprofiledSpeed;
    image[b + 19] = profiledSpeed;
    image[b + 20] = mode;
}

// ---- Module base -------------------------------------------------------------

void DEUModule::CopyImage(uint16_t* reg) const {
    CopyStatus(image, reg);
}

void DEUModule::FillStatus(uint16_t* reg) {
    CopyImage(reg);
}

void DEUModule::AttachChannel(int which, int n) {
    (which == 1 ? channel1_ : channel2_) = n;
    WriteChannelNumbers();
}

void DEUModule::WriteChannelNumbers() {
    if (channel1_)
        image[244] = static_cast<uint16_t>(channel1_);
    if (channel2_)
        image[243] = static_cast<uint16_t>(channel2_);
}

int DEUModule::DownloadBlock(uint16_t* reg, DownloadState& state) {
    uint16_t sum = 0;
    for (int i = 1; i <= 254; ++i)
        sum ^= reg[i];
    if (sum != reg[0])
        return 9;
    const uint32_t block = reg[253];
    ++state.counter;
    if (block != 0 && block != static_cast<uint32_t>(state.counter)) {
        state.counter = 0;
        return 9;
    }
    if (reg[1] < 1 || reg[1] > 251) {
        state.counter = 0;
        return 2;
    }
    const size_t offset = static_cast<size_t>(state.counter - 1) * 502;
    if (offset + 502 > state.store.size()) {
        // The program store is full.
        state.counter = 0;
        return 9;
    }
    size_t at = offset;
    for (int i = 252; i >= 2; --i) {
        state.store[at++] = static_cast<uint8_t>(reg[i] >> 8);
        state.store[at++] = static_cast<uint8_t>(reg[i] & 0xFF);
    }
    if (block == 0) {
        state.counter = 0;
        DownloadDone();
    }
    return 0;
}

// ---- PMU module --------------------------------------------------------------

DEUPMUModule::DEUPMUModule(int slot) : DEUModule(slot) {
    RestoreDefaults();
}

void DEUPMUModule::RestoreDefaults() {
    std::fill(std::begin(image), std::end(image), 0);
    image[1] = 3;
    image[2] = 0x020C;
    image[3] = 0x020B;
    image[4] = 0x020A;
    image[5] = 0xA5A5;
    Fill(image, 226, 232, kNone);
    Fill(image, 245, 248, 2048);
    WriteChannelNumbers();
}

void DEUPMUModule::ResetOutputs() {
    Fill(image, 226, 232, kNone);
}

int DEUPMUModule::SetChannelValue(int number, uint16_t value) {
    if (number != 0 && number == channel1_) {
        image[174] = value;
        return 0;
    }
    if (number != 0 && number == channel2_) {
        image[173] = value;
        return 0;
    }
    return 2;
}

void DEUPMUModule::FillStatus(uint16_t* reg) {
    if (dc1) {
        WriteDCStatus(image, *dc1, {166, 168, 170, 172, 174, 183, 184, 185, 220, 182});
        WriteChannel1Words(image, 1);
    }
    if (dc2) {
        WriteDCStatus(image, *dc2, {165, 167, 169, 171, 173, 176, 177, 178, 219, 175});
        Fill(image, 189, 195, 0);
        WriteChannel2Words(image, 1);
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
    image[1] = 3;
    image[2] = 0x030A;
    image[3] = 0x030C;
    image[4] = 0x030B;
    image[5] = 0xA5A5;
    image[176] = image[177] = 2000;
    image[178] = 0;
    image[180] = 0;
    image[181] = 0;
    image[232] = kNone;
    Fill(image, 225, 231, kNone);
    const uint16_t trims[] = {2045, 2052, 2048, 2048, 2048, 2048};
    for (int i = 0; i < 6; ++i)
        image[245 + i] = trims[i];
    WriteChannelNumbers();
}

void DEUAnaloguePEMModule::ResetOutputs() {
    Fill(image, 225, 232, kNone);
}

int DEUAnaloguePEMModule::SetChannelValue(int number, uint16_t value) {
    if (number != 0 && number == channel1_) {
        image[188] = value;
        return 0;
    }
    return 2;
}

int DEUAnaloguePEMModule::SetAmplitude(uint32_t value) {
    image[180] = pemFitted_ ? 2 : 0;
    if (image[180] != 2)
        return 4;
    image[179] = static_cast<uint16_t>(value);
    return 0;
}

void DEUAnaloguePEMModule::FillStatus(uint16_t* reg) {
    if (dc) {
        WriteDCStatus(image, *dc, {183, 184, 186, 187, 188, 190, 191, 192, 220, 189});
        image[170] = dc->apdMode;
        WriteChannel1Words(image, 1);
    }
    if (ac) {
        DEUACPMU& c = *ac;
        image[173] = c.testMode;
        image[174] = c.offsetTrims;
        image[176] = c.phase100;
        image[177] = c.phase50;
        image[178] = static_cast<uint16_t>(c.freqBit0 + 2 * c.freqBit1);
        image[182] = c.gainTrim;
        image[185] = c.gainCode;
        WriteChannel2Words(image, 2);
    }
    image[180] = pemFitted_ ? 2 : 0;
    WriteChannelNumbers();
    CopyImage(reg);
}

// ---- Control module 1 --------------------------------------------------------

DEUCM1::DEUCM1(int slot) : DEUModule(slot) {
    RestoreDefaults();
}

void DEUCM1::RestoreDefaults() {
    std::fill(std::begin(image), std::end(image), 0);
    image[0] = 256;
    image[1] = 3;
    Fill(image, 2, 4, 0x0400);
    // Channel 2 settings block.
    image[169] = 3000;
    image[171] = 1000;
    image[179] = 100;
    image[180] = 31;
    image[181] = 41;
    image[182] = 34464;
    image[183] = 1;
    image[184] = 300;
    image[186] = 3;
    image[187] = 10;
    image[188] = 40;
    image[189] = 219;
    // Channel 1 settings block.
    image[198] = 3000;
    image[200] = 1000;
    image[208] = 100;
    image[209] = 31;
    image[210] = 41;
    image[211] = 34464;
    image[212] = 1;
    image[213] = 300;
    image[215] = 3;
    image[216] = 10;
    image[217] = 40;
    image[218] = 219;
    image[226] = image[227] = image[230] = image[231] = image[232] = kNone;
    image[239] = image[240] = 1;
    Fill(image, 245, 248, 2048);
    WriteChannelNumbers();
}

void DEUCM1::ResetOutputs() {
    image[226] = image[227] = image[230] = image[231] = image[232] = kNone;
    image[228] = channel2_ ? kNone : 0;
    image[229] = channel1_ ? kNone : 0;
}

void DEUCM1::FillStatus(uint16_t* reg) {
    if (motor1) {
        motor1->FillStatus(image, 198);
        image[220] = motor1->dio;
    }
    if (motor2) {
        motor2->FillStatus(image, 169);
        image[219] = motor2->dio;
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
    image[1] = 3;
    image[2] = image[3] = image[4] = 0x0601;
    image[5] = 940;
    image[166] = 13;
    image[171] = 7;
    Put32(image, 174, 3500);
    Put32(image, 180, 1500);
    Put32(image, 182, 1000);
    Put32(image, 184, 800);
    Put32(image, 186, 600);
    Put32(image, 188, 500);
    image[194] = 2;
    Put32(image, 201, 1000);
    Put32(image, 203, 700);
    Put32(image, 205, 500);
    Put32(image, 207, 200);
    image[211] = 300;
    image[213] = 500;
    image[214] = 300;
    image[216] = 500;
    image[220] = 28;
    Fill(image, 222, 232, kNone);
    image[239] = image[240] = 3;
    image[243] = 2;
    image[244] = 1;
    Fill(image, 245, 250, 2048);
    image[251] = 0;
    image[252] = 2048;
    key_ = false;
}

void DEUKModule::ResetOutputs() {
    Fill(image, 222, 232, kNone);
}

void DEUKModule::FillStatus(uint16_t* reg) {
    image[252] = TemperatureWord(SmallNoise(*random_) + 18.0);
    image[251] = 4;
    CopyImage(reg);
}

bool DEUKModule::TakeKey() {
    const bool had = key_;
    key_ = false;
    return had;
}

int DEUKModule::Command(uint32_t code, const Params& p) {
    auto gated = [&](std::initializer_list<std::pair<int, int>> writes) {
        if (!TakeKey())
            return 4;
        for (const auto& [word, param] : writes)
            image[word] = static_cast<uint16_t>(p[param]);
        return 0;
    };
    switch (code) {
    case 0x304B:
        if (p[2] != ZIRVAN_FLASH_KEY)
            return 2;
        key_ = true;
        return 0;
    case 0x304C:
        if (!TakeKey())
            return 4;
        RestoreDefaults();
        return 0;
    case 0x304D:
        return gated({{220, 2}, {214, 3}, {211, 4}});
    case 0x304E:
        return gated({{219, 2}, {216, 3}, {213, 4}});
    case 0x304F:
        return 0;
    case 0x3050:
        if (p[1] != static_cast<uint32_t>(slot_))
            return 4;
        image[169] = static_cast<uint16_t>(p[2] & 0xF);
        image[168] = static_cast<uint16_t>(p[2] & p[3] & 0xF);
        return 0;
    case 0x3051:
        if (p[2] > 1)
            return 2;
        image[167] = p[2] == 1 ? 17 : 2;
        return 0;
    case 0x3052:
        return 1;
    // Times travel high half first: on high, on low, off high, off low. The
    // status words hold each time low word first.
    case 0x3053:
        return gated({{210, 2}, {209, 3}, {208, 4}, {207, 5}});
    case 0x3054:
        return gated({{206, 2}, {205, 3}, {204, 4}, {203, 5}});
    case 0x3056:
        return gated({{202, 2}, {201, 3}});
    case 0x3057:
        return gated({{198, 2}, {197, 3}});
    case 0x3058:
        return gated({{194, 2}});
    case 0x3059:
        PauseMs(100);
        return 0;
    case 0x305A:
        return gated({{191, 2}, {190, 3}, {189, 4}, {188, 5}});
    case 0x305B:
        return gated({{187, 2}, {186, 3}, {185, 4}, {184, 5}});
    case 0x305C:
        return gated({{183, 2}, {182, 3}, {181, 4}, {180, 5}});
    case 0x305D:
        return gated({{179, 2}, {178, 3}, {177, 4}, {176, 5}});
    case 0x305E:
        return gated({{175, 2}, {174, 3}});
    case 0x305F:
        return gated({{171, 2}});
    case 0x3060:
        PauseMs(250);
        return 0;
    default:
        return 1;
    }
}

// ---- Comms block -------------------------------------------------------------

DEUComms::DEUComms(Random15* random) : random_(random) {
    image[0] = 256;
    image[1] = 3;
    image[2] = 0x0103;
    image[3] = 0x0102;
    image[4] = 0x0101;
    image[5] = 165;
    image[167] = 1;
    image[170] = 1;
    image[171] = 250;
    image[172] = 1;
    Fill(image, 173, 178, kNone);
    Fill(image, 179, 182, 2048);
    image[183] = 2805;
    image[187] = 1638;
    image[188] = 2048;
    const uint16_t temps[] = {21, 20, 19, 18, 17};
    for (int i = 0; i < 5; ++i)
        image[189 + i] = temps[i];
    image[194] = 9568;
    image[201] = 47;
    image[202] = 47;
    // Slot records: word 252 - 5i down to 248 - 5i for slot i.
    const uint16_t slot0[] = {0, 0x21, 0x54, 0x0303, 0x0301};
    const uint16_t slot1[] = {0, 0, 0x21, 0x040C, 0x040A};
    const uint16_t slot2[] = {0, 0, 0x43, 0x040C, 0x040A};
    const uint16_t slot3[] = {0, 0x11, 3, 0x0205, 0x0203};
    const uint16_t slot5[] = {0, 0x33, 0x21, 0x0603, 0x0601};
    for (int i = 0; i < 5; ++i) {
        image[248 + i] = slot0[i];
        image[243 + i] = slot1[i];
        image[238 + i] = slot2[i];
        image[233 + i] = slot3[i];
        image[223 + i] = slot5[i];
    }
    Fill(image, 228, 232, kNone);
    Fill(image, 203, 222, kNone);
    samplePeriod = image[171];
    triggerMode = image[170];
}

void DEUComms::SelfTestReset() {
    Fill(image, 173, 178, kNone);
}

void DEUComms::FillStatus(uint16_t* reg) {
    image[121] = acEnables;
    image[170] = triggerMode;
    image[171] = samplePeriod;
    const double n = SmallNoise(*random_);
    const double d = 1.2 * std::sin(static_cast<double>(NowMs() / 1000) / 200.0);
    image[194] = TemperatureWord(25 + 8 * n - 2 * d);
    image[193] = TemperatureWord(19 + n + d);
    image[192] = TemperatureWord(20 + n + d);
    image[191] = TemperatureWord(21 + n - d);
    image[190] = TemperatureWord(27 - 2 * n);
    image[189] = TemperatureWord(28 + n);
    image[183] = TemperatureWord(37 + n + d);
    CopyStatus(image, reg);
}

} // namespace koralsim
