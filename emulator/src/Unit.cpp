/*
 * Turns request packets into replies for the emulated unit. ProcessPacket() lays the request over
 * the register file reg_, Execute() takes the command code and six parameters out of it, and a
 * table built while compiling supplies the handler that acts on a channel, motor, module or the
 * comms block. Handlers with data to return write it into the same register file, which goes back
 * whole with the result in its command word. The constructor decides which hardware is fitted; the
 * small query methods read positions, phases and detector columns from the resulting state.
 */
#include "Unit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "Engine.h"

namespace koralsim {

// The comms block and the K module both get the address of random_, so they draw from one shared
// sequence. Slots 0 to 3 and 5 are filled here; handlers meet a null module in the others and must
// test for it.
DEUDevice3::DEUDevice3() : random_(ClockSeed()) {
    comms_ = std::make_unique<DEUComms>(&random_);

    auto pem = std::make_unique<DEUAnaloguePEMModule>(0);
    auto cm1a = std::make_unique<DEUCM1>(1);
    auto cm1b = std::make_unique<DEUCM1>(2);
    auto pmu = std::make_unique<DEUPMUModule>(3);
    auto kmod = std::make_unique<DEUKModule>(5, &random_);

    // Motors are numbered from 1, so entry 0 is only padding that lets starts[n] line up with
    // motors_[n]. Motor 1, for example, begins at 80000 and motor 3 at 0.
    const int32_t starts[5] = {0, 80000, 8000, 0, 20000};
    for (int n = 1; n <= 4; ++n)
        motors_[n] = std::make_unique<DEUMotor>(n, starts[n]);
    // The modules borrow raw pointers while the unit owns the motors through motors_. The motor
    // pointer and the attached number must name the same motor, since commands look motors up by
    // number and the module reaches them by pointer.
    cm1a->motor1 = motors_[1].get();
    cm1a->motor2 = motors_[2].get();
    cm1a->AttachChannel(1, 1);
    cm1a->AttachChannel(2, 2);
    cm1b->motor1 = motors_[3].get();
    cm1b->motor2 = motors_[4].get();
    cm1b->AttachChannel(1, 3);
    cm1b->AttachChannel(2, 4);

    // The array index, the number given to the constructor and the number attached to the module
    // have to agree: requests find a channel by its index. Number 4 is the DC side and number 5
    // the AC side of the one modulator module, so a DC command to 5 finds nothing and answers 2.
    dc_[3] = std::make_unique<DEUAnalDCPMU>(pmu.get(), 3, this);
    dc_[4] = std::make_unique<DEUAnalDCPMU>(pem.get(), 4, this);
    ac_[5] = std::make_unique<DEUAnalACPMU>(pem.get(), 5);
    pmu->dc1 = dc_[3].get();
    pmu->AttachChannel(1, 3);
    pem->dc = dc_[4].get();
    pem->ac = ac_[5].get();
    // The control program finds the modulator module's detectors (and the
    // detector that the modulator amplitude command addresses) in its
    // channel-number words.
    pem->AttachChannel(1, 4);
    pem->AttachChannel(2, 5);
    pem->SetPemFitted(true);

    // These shortcuts must be taken before the moves below, which leave the local pointers null.
    // Moving a unique_ptr does not move the module itself, so the addresses stored here and in the
    // channels stay valid.
    pemModule_ = pem.get();
    pmuModule_ = pmu.get();
    kModule_ = kmod.get();
    modules_[0] = std::move(pem);
    modules_[1] = std::move(cm1a);
    modules_[2] = std::move(cm1b);
    modules_[3] = std::move(pmu);
    // The index repeats the slot number passed to the module's constructor. KModule() compares p1
    // with Slot(), while ModuleAt() is asked by slot, so a mismatch would make the two kinds of
    // command disagree about where the module sits.
    modules_[5] = std::move(kmod);
}

DEUDevice3::~DEUDevice3() = default;

// Derived from motor 1's position, so the value follows a move while it is still running;
// CurrentPosition() updates the motor, which is why this method is not const.
int DEUDevice3::Wavelength() {
    DEUMotor* m = motors_[1].get();
    if (!m)
        return 0;
    const int32_t p = m->CurrentPosition();
    // The value falls as the position rises, by one for about 8.667 steps, and is rounded to the
    // nearest integer. At the starting position 80000 it is 37866 / 8.667, which gives 4369.
    return static_cast<int>(std::lround((117866.0 - p) / 8.667));
}

// The selector is bit 0 of the last demodulator frequency command that named an existing AC
// channel. It chooses between the two phases the unit keeps for itself, apart from the copies in
// the channels.
int DEUDevice3::DemodulatorPhase() const {
    if (demodulatorSelector_ == 0)
        return phase50_;
    if (demodulatorSelector_ == 1)
        return phase100_;
    return 0;
}

int DEUDevice3::ReferenceValue(int fallback) {
    // Without an engine attached the caller's fallback is returned unchanged.
    return engine_ ? engine_->LampIntensity() : fallback;
}

// Lists the detector numbers in column order and returns how many there are. The array needs room
// for five entries. It works from the comms status image, not from the channel objects, so the
// columns follow what the image words say.
int DEUDevice3::PointColumns(int* detectors) const {
    const uint16_t* s = comms_->image;
    int count = 0;
    auto typeOf = [&](int slot) { return s[CommsWord::SlotType2(slot)] >> 8; };
    // One pass collects the channels of one kind from the slots whose module type is accepted.
    // With channelA false the loop starts at the second channel, so the first is never considered.
    auto pass = [&](auto acceptsType, bool channelA, int kind) {
        const int first = count;
        for (int slot = 0; slot < kSlots && count < 5; ++slot) {
            if (!acceptsType(typeOf(slot)))
                continue;
            // Both words hold four bits per channel, the first channel lowest. A number word
            // ending in 0x54 means detector 4 on the first channel and 5 on the second; number 0
            // marks a channel that is not there.
            const int numbers = s[CommsWord::SlotChannelNumbers(slot)];
            const int kinds = s[CommsWord::SlotChannelKinds(slot)];
            for (int ch = channelA ? 0 : 1; ch < 2 && count < 5; ++ch) {
                const int number = (numbers >> (4 * ch)) & 0xF;
                if (number != 0 && ((kinds >> (4 * ch)) & 0xF) == kind)
                    detectors[count++] = number;
            }
        }
        // Sorts just this pass's entries, so the groups keep their order and numbers rise within
        // each group. The limit of five applies during collection in slot order, before sorting.
        std::sort(detectors + first, detectors + count);
    };
    using T = ModuleType;
    // The order of the passes is the order of the columns: DC sides, digital PMT channels,
    // analogue AC sides, then digital AC sides.
    pass(
        [](int t) {
            return t == T::PMT || t == T::AnaloguePEM || t == T::LAAPD || t == T::DigitalPEM ||
                   t == T::DigitalAPD;
        },
        true, ChannelKind::DC);
    pass([](int t) { return t == T::DigitalPMT; }, true, ChannelKind::DigitalPMT);
    pass([](int t) { return t == T::AnaloguePEM || t == T::LAAPD; }, false, ChannelKind::AC);
    // Digital AC columns appear when exactly one of the three enable bits is set. SetACEnables
    // builds its word as p2 + 2*p3 + 4*p4, so p2 = 1 with p4 = 1 gives 5, a value that adds none.
    const int enables = s[CommsWord::ACEnables] & 7;
    if (enables == 1 || enables == 2 || enables == 4)
        pass([](int t) { return t == T::DigitalPEM || t == T::DigitalAPD; }, false,
             ChannelKind::DigitalAC);
    return count;
}

// The return value concerns the packet alone: 1 for an oversized count, with the reply left
// untouched, otherwise 0 even if the command was refused. The command's own result travels in the
// reply. Reply must have room for the whole register file.
int DEUDevice3::ProcessPacket(const uint16_t* request, uint16_t* reply, uint32_t count) {
    if (count > static_cast<uint32_t>(kWords))
        return 1;
    // A short request carries the tail of the register file. Count is in words and the source is
    // offset too, so request must point to a full-size buffer: with 256 words and count 7, words
    // 249 to 255 are copied. Earlier words keep what the previous command left.
    std::memmove(reg_ + (kWords - count), request + (kWords - count), count * sizeof(uint16_t));
    const int result = Execute() & 0xF;
    // The result is merged after the handler has run because status handlers overwrite the
    // register file. Masking first clears any old result bits, so results of successive commands
    // do not mix.
    uint16_t& command = reg_[RegWord::Command];
    command = static_cast<uint16_t>((command & kCommandMask) | (result << kResultShift));
    reg_[RegWord::Length] = kWords;
    std::memcpy(reply, reg_, sizeof(reg_));
    return 0;
}

// ---- Command handlers ------------------------------------------------------

struct DEUDevice3::Handlers {
    // One handler: the unit, the command code and the request's parameters;
    // answers the unit result.
    using Handler = int (*)(DEUDevice3& unit, uint32_t code, const Params& p);
    using Table = std::array<Handler, Cmd::Last - Cmd::First + 1>;

    // One row of the command table: the codes first..last run handler.
    struct Route {
        // Neither constructor is explicit, so the table rows can be written as bare braces with
        // one code or with an inclusive range.
        constexpr Route(uint16_t code, Handler h) : first(code), last(code), handler(h) {}
        constexpr Route(uint16_t from, uint16_t to, Handler h)
            : first(from), last(to), handler(h) {}
        uint16_t first;
        uint16_t last;
        Handler handler;
    };

    // The handler of a command code, or null when the unit has none.
    static Handler Find(uint32_t code);
    // The command table, checked while compiling: every code has at most one
    // handler.
    static constexpr Table Build();

    // Handlers that run op(target, p) on the DC side, the AC side or the
    // motor that p1 names, and answer 2 when the unit has none.
    template <auto Lookup, typename Op> static constexpr Handler On(Op) {
        // Lookup is a template argument and Op is rebuilt from its type, so the lambda captures
        // nothing and converts to a plain function pointer. An op passed in must therefore be
        // captureless; one with captures cannot be default-constructed.
        return [](DEUDevice3& u, uint32_t, const Params& p) -> int {
            auto* target = (u.*Lookup)(static_cast<int>(p[1])); // null beyond number 9
            return target ? Op{}(*target, p) : 2;
        };
    }
    template <typename Op> static constexpr Handler OnDC(Op op) {
        return On<&DEUDevice3::DCChannel>(op);
    }
    template <typename Op> static constexpr Handler OnAC(Op op) {
        return On<&DEUDevice3::ACChannel>(op);
    }
    template <typename Op> static constexpr Handler OnMotor(Op op) {
        return On<&DEUDevice3::Motor>(op);
    }
    // A unit setting kept in the comms block: op(comms, p), result 0.
    template <typename Op> static constexpr Handler OnComms(Op) {
        return [](DEUDevice3& u, uint32_t, const Params& p) -> int {
            Op{}(*u.comms_, p);
            return 0;
        };
    }
    // A fixed result.
    template <int Result> static int Answer(DEUDevice3&, uint32_t, const Params&) { return Result; }

    static int SystemReset(DEUDevice3& u, uint32_t, const Params&) {
        // Reset() is empty in the base class and none of the module classes overrides it, so
        // outputs and settings survive this command. SelfTest is the one that resets outputs.
        for (auto& m : u.modules_)
            if (m)
                m->Reset();
        return 0;
    }

    static int SelfTest(DEUDevice3& u, uint32_t, const Params& p) {
        // The slot in p2 matters in module mode alone and is ignored in the other modes. A valid
        // slot with no module in it passes this check and still answers 0.
        if (p[1] > StatusMode::Module || (p[1] == StatusMode::Module && p[2] >= kSlots))
            return 2;
        if (p[1] == StatusMode::All) {
            u.comms_->SelfTestReset();
            for (auto& m : u.modules_)
                if (m)
                    m->ResetOutputs();
        } else if (p[1] == StatusMode::Comms) {
            u.comms_->SelfTestReset();
        } else if (DEUModule* m = u.ModuleAt(static_cast<int>(p[2]))) {
            m->ResetOutputs();
        }
        return 0;
    }

    static int ReadStatus(DEUDevice3& u, uint32_t, const Params& p) {
        // The reply has room for one status image, so the caller must ask for the comms block or a
        // single module; the mode for all of them answers 2.
        if (p[1] == StatusMode::Comms) {
            u.comms_->FillStatus(u.reg_);
            return 0;
        }
        if (p[1] == StatusMode::Module) {
            DEUModule* m = u.ModuleAt(static_cast<int>(p[2])); // null beyond slot 9
            if (!m)
                return 2;
            m->FillStatus(u.reg_);
            return 0;
        }
        return 2;
    }

    static int Echo(DEUDevice3& u, uint32_t, const Params&) {
        u.reg_[RegWord::Length] = kWords;
        return 0;
    }

    static int CalibrateZeroOffsets(DEUDevice3&, uint32_t, const Params&) {
        // Holds the caller for 250 ms and changes nothing in the unit.
        PauseMs(250);
        return 0;
    }

    static int ModuleEchoTest(DEUDevice3& u, uint32_t, const Params& p) {
        if (p[1] >= kSlots)
            return 2;
        DEUModule* m = u.ModuleAt(static_cast<int>(p[1]));
        return m ? m->EchoTest(u.reg_) : 1;
    }

    static int StoreSerialNumber(DEUDevice3& u, uint32_t, const Params& p) {
        // Slot range is checked for both modes, so p1 = 0 with p2 = 10 is refused although the
        // unit's own echo does not use the slot. No serial number is kept here: both modes end in
        // an echo.
        if (p[1] > 1 || p[2] >= kSlots)
            return 2;
        if (p[1] == 0)
            return Echo(u, 0, p);
        DEUModule* m = u.ModuleAt(static_cast<int>(p[2]));
        return m ? m->EchoTest(u.reg_) : 1;
    }

    // p2 = 1: the DC side's trim; p2 = 2: the AC side's gain trim.
    static int SetTrims(DEUDevice3& u, uint32_t, const Params& p) {
        const int channel = static_cast<int>(p[1]); // no channel beyond number 9
        if (p[2] == 1) {
            DEUDCPMU* c = u.DCChannel(channel);
            return c ? c->SetTrim(p[3]) : 2;
        }
        if (p[2] == 2) {
            DEUACPMU* c = u.ACChannel(channel);
            return c ? c->SetGainTrim(p[3]) : 2;
        }
        return 2;
    }

    // p2 = channel kind (DC side 1 or 6, AC side 2 or 4), p3 = key.
    static int ChannelFlashKey(DEUDevice3& u, uint32_t, const Params& p) {
        const int channel = static_cast<int>(p[1]); // no channel beyond number 9
        if (p[2] == ChannelKind::DC || p[2] == ChannelKind::DigitalPMT) {
            DEUDCPMU* c = u.DCChannel(channel);
            return c ? c->FlashKey(p[3]) : 2;
        }
        if (p[2] == ChannelKind::AC || p[2] == ChannelKind::DigitalAC) {
            DEUACPMU* c = u.ACChannel(channel);
            return c ? c->FlashKey(p[3]) : 2;
        }
        return 2;
    }

    static int AutoPMResults(DEUDevice3& u, uint32_t, const Params& p) {
        DEUDCPMU* c = u.DCChannel(static_cast<int>(p[1]));
        return c ? c->AutoPMResults(u.reg_) : 2;
    }

    // The modulator amplitude goes to the PEM module when one is fitted,
    // else to the channel.
    static int SetPEMAmplitude(DEUDevice3& u, uint32_t, const Params& p) {
        // The channel must exist even when the PEM module takes the value. As the unit is built,
        // channel 5 reaches the module and channel 4, a DC side, answers 2.
        DEUACPMU* c = u.ACChannel(static_cast<int>(p[1]));
        if (!c)
            return 2;
        if (u.pemModule_ && u.pemModule_->PemFitted())
            return u.pemModule_->SetAmplitude(p[2]);
        return c->SetAmplitude(p[2]);
    }

    static int SetDemodulatorFrequency(DEUDevice3& u, uint32_t, const Params& p) {
        DEUACPMU* c = u.ACChannel(static_cast<int>(p[1]));
        if (!c)
            return 2;
        // Kept once for the whole unit, so the last AC channel addressed decides. An even p2 makes
        // DemodulatorPhase() return phase50_, an odd one phase100_.
        u.demodulatorSelector_ = static_cast<int32_t>(p[2] & 1);
        return c->SetFrequency(p[2]);
    }

    static int Set50kHzPhase(DEUDevice3& u, uint32_t, const Params& p) {
        DEUACPMU* c = u.ACChannel(static_cast<int>(p[1]));
        if (!c)
            return 2;
        // A unit-wide copy for DemodulatorPhase(), which does not ask the channels.
        u.phase50_ = static_cast<int32_t>(p[2]);
        return c->Set50kHzPhase(p[2]);
    }

    static int Set100kHzPhase(DEUDevice3& u, uint32_t, const Params& p) {
        DEUACPMU* c = u.ACChannel(static_cast<int>(p[1]));
        if (!c)
            return 2;
        u.phase100_ = static_cast<int32_t>(p[2]);
        return c->Set100kHzPhase(p[2]);
    }

    // Commands addressed to the K module's slot.
    static int KModule(DEUDevice3& u, uint32_t code, const Params& p) {
        // A wrong slot answers 1 whatever its number, with no separate result for a slot out of
        // range.
        if (!u.kModule_ || p[1] != static_cast<uint32_t>(u.kModule_->Slot()))
            return 1;
        return u.kModule_->Command(code, p);
    }

    // Commands addressed to a module the unit does not have.
    static int AbsentModule(DEUDevice3&, uint32_t, const Params& p) {
        // The slot's contents are not looked at: an occupied slot also answers 1, since its module
        // is not of the kind these commands need.
        return p[1] >= kSlots ? 2 : 1;
    }

    // Commands addressed to an avalanche photodiode channel (1..9); the unit
    // has none.
    static int AbsentAPDChannel(DEUDevice3&, uint32_t, const Params& p) {
        return (p[1] < 1 || p[1] >= kSlots) ? 2 : 1;
    }

    static int BusyStatus(DEUDevice3& u, uint32_t, const Params&) {
        uint16_t* reg = u.reg_;
        reg[RegWord::Length] = kWords;
        // The count covers both end words of the range, and the loop below fills the same words,
        // so the two must change together.
        reg[RegWord::BusyCount] = RegWord::BusyStateLast - RegWord::BusyStateFirst + 1;
        for (int i = RegWord::BusyStateFirst; i <= RegWord::BusyStateLast; ++i)
            reg[i] = 266; // not busy
        reg[RegWord::Command] = Cmd::GetBusyStatus;
        return 0;
    }

    // p1 = the type code of the module to program (the last one of that type).
    static int DownloadProgram(DEUDevice3& u, uint32_t, const Params& p) {
        DEUModule* target = nullptr;
        // The loop runs on after a match, which is what makes the last module win. For the CM1
        // type, found in slots 1 and 2, the block goes to slot 2. The download state belongs to
        // the unit, so its counter carries over from one block to the next.
        for (auto& m : u.modules_)
            if (m && static_cast<uint32_t>(m->GetModuleType()) == p[1])
                target = m.get();
        if (!target)
            return 1;
        return target->DownloadBlock(u.reg_, u.download_);
    }
};

constexpr DEUDevice3::Handlers::Table DEUDevice3::Handlers::Build() {
    using C = Cmd;
    // Row order has no effect, because a code claimed twice is rejected below. A range must leave
    // out any code that has its own row, which is why the PDA commands are split around
    // PDAStartAcquisition.
    const Route routes[] = {
        // Unit-wide commands.
        {C::SystemReset, SystemReset},
        {C::SelfTest, SelfTest},
        {C::ReadStatus, ReadStatus},
        {C::EchoTest, Echo},
        {C::CommsSetDIO, OnComms([](auto& c, auto& p) { c.digitalOutputs = uint16_t(p[1]); })},
        {C::SetTriggerMode, OnComms([](auto& c, auto& p) { c.triggerMode = uint16_t(p[1]); })},
        {C::SetSamplePeriod, OnComms([](auto& c, auto& p) { c.samplePeriod = uint16_t(p[1]); })},
        {C::HVShutdown, OnComms([](auto& c, auto& p) { c.hvShutdown = uint16_t(p[1]); })},
        {C::SetACEnables,
         OnComms([](auto& c, auto& p) { c.acEnables = uint16_t(p[2] + 4 * p[4] + 2 * p[3]); })},
        {C::CalibrateZeroOffsets, CalibrateZeroOffsets},
        {C::StartPMTAcquisition, Answer<1>},
        {C::StopAcquisition, Answer<0>},
        {C::ModuleEchoTest, ModuleEchoTest},
        {C::StoreSerialNumber, StoreSerialNumber},
        {C::Unnamed3017, Answer<1>},
        {C::Unnamed30B0, Answer<4>},
        {C::GetBusyStatus, BusyStatus},
        {C::DownloadMainProgram, DownloadProgram},

        // Detector channels, DC side.
        {C::SetPMTHV, OnDC([](auto& c, auto& p) { return c.SetHV(p[2]); })},
        {C::SetPMTOffset, OnDC([](auto& c, auto& p) { return c.SetOffset(p[2]); })},
        {C::SetPMTFilter, OnDC([](auto& c, auto& p) { return c.SetFilter(p[2]); })},
        {C::StartAutoPM1, OnDC([](auto& c, auto& p) { return c.StartAutoPM1(p); })},
        {C::StartAutoPM2, OnDC([](auto& c, auto& p) { return c.StartAutoPM2(p); })},
        {C::AutoPMResults, AutoPMResults},
        {C::AutoPMResults3, AutoPMResults},
        {C::SetAGC, OnDC([](auto& c, auto& p) { return c.SetAgc(p[2]); })},
        {C::SetPMTModuleDIO, OnDC([](auto& c, auto& p) { return c.SetDIO(p[2]); })},
        {C::PhotodiodeControl, OnDC([](auto& c, auto&) { return c.PhotodiodeControl(); })},
        {C::SetTrims, SetTrims},
        {C::ChannelFlashKey, ChannelFlashKey},

        // Detector channels, AC side.
        {C::SetACGain, OnAC([](auto& c, auto& p) { return c.SetGainCode(p[2]); })},
        {C::SetPEMAmplitude, SetPEMAmplitude},
        {C::SetDemodulatorFrequency, SetDemodulatorFrequency},
        {C::SetDemodulatorOffsetTrims,
         OnAC([](auto& c, auto& p) { return c.SetOffsetTrims(p[2]); })},
        {C::Set50kHzPhase, Set50kHzPhase},
        {C::Set100kHzPhase, Set100kHzPhase},
        {C::SetDemodulatorTestMode, OnAC([](auto& c, auto& p) { return c.SetTestMode(p[2]); })},
        {C::SetACLPFilter, OnAC([](auto& c, auto& p) { return c.SetLPFilter(p[2]); })},
        {C::SetACTestDAC, OnAC([](auto& c, auto& p) { return c.SetTestDAC(p[2]); })},

        // Stepper motors.
        {C::MotorFlashKey, OnMotor([](auto& m, auto& p) { return m.FlashKey(p[2]); })},
        {C::MotorRestoreDefaults, OnMotor([](auto& m, auto&) { return m.RestoreDefaults(); })},
        {C::MotorSetModeAndSpeeds, OnMotor([](auto& m, auto& p) { return m.SetModeAndSpeeds(p); })},
        {C::MotorSetBacklash, OnMotor([](auto& m, auto& p) { return m.SetBacklash(p); })},
        {C::MotorSetCurrents, OnMotor([](auto& m, auto& p) { return m.SetCurrents(p); })},
        {C::MotorMove, OnMotor([](auto& m, auto& p) {
             // The target arrives as two 16-bit halves, low word first: p2 = 14464 and p3 = 1 give
             // 80000. The sum is unsigned, so both halves at 65535 become -1 after the cast.
             return m.Move(static_cast<int32_t>(p[2] + 65536u * p[3]));
         })},
        {C::MotorMoveToCalSwitch, OnMotor([](auto& m, auto&) { return m.Move(0); })},
        {C::MotorSetCalValue, OnMotor([](auto& m, auto& p) { return m.SetCalValue(p); })},
        {C::MotorSetCalToCurrent, OnMotor([](auto& m, auto&) { return m.SetCalToCurrent(); })},
        {C::MotorChangeCurrentPosition,
         OnMotor([](auto& m, auto& p) { return m.ChangeCurrentPosition(p); })},
        {C::MotorSetDIO, OnMotor([](auto& m, auto& p) { return m.SetDIO(p[2]); })},
        {C::MotorSetLimitCount, OnMotor([](auto& m, auto& p) { return m.SetLimitCount(p); })},

        // The K module.
        {C::KFlashKey, C::KStartDelays, KModule},

        // Modules and channels the unit does not have. The DC motor commands
        // and the PDA acquisition start are refused whatever they address.
        {C::CM2FlashKey, C::CM2RestoreDefaults, AbsentModule},
        {C::SetDCMotorSupply, C::SetDCMotorDirection, Answer<1>},
        {C::SetPWMSolenoidSupply, C::SetStirrerSpeed, AbsentModule},
        {C::PDAFlashKey, C::PDARestoreDefaults, AbsentModule},
        {C::PDAStartAcquisition, Answer<1>},
        {C::PDAStartAcquisition + 1, C::SetPDAModuleDIO, AbsentModule},
        {C::KVRFlashKey, C::KVRSetPulseGenerator, AbsentModule},
        {C::SetAPDBiasMode, Answer<1>},
        {C::SetAPDDarkCurrent, C::AutoZeroDarkCurrent, AbsentAPDChannel},
    };
    // Entries start out null, and codes that no row covers stay so; Execute() answers those with
    // 1.
    Table table{};
    bool routed[std::tuple_size_v<Table>] = {};
    for (const Route& r : routes) {
        // The counter is wider than the 16-bit codes, so the loop also ends for a range whose last
        // code is 65535.
        for (uint32_t code = r.first; code <= r.last; ++code) {
            // Reaching the throw during constant evaluation is a compile error, so a code outside
            // First..Last or a duplicate row stops the build instead of surfacing at run time.
            if (code < Cmd::First || code > Cmd::Last || routed[code - Cmd::First])
                throw "a command code outside the table or with two handlers";
            routed[code - Cmd::First] = true;
            table[code - Cmd::First] = r.handler;
        }
    }
    return table;
}

DEUDevice3::Handlers::Handler DEUDevice3::Handlers::Find(uint32_t code) {
    // Declaring the table constexpr forces Build() to run in the compiler, which is what turns its
    // throw into a build failure.
    static constexpr Table table = Build();
    // This range check has to come before the subtraction: a code below First would wrap to a huge
    // index.
    if (code < Cmd::First || code > Cmd::Last)
        return nullptr;
    return table[code - Cmd::First];
}

int DEUDevice3::Execute() {
    Params p;
    // Parameters are copied out before the handler runs, since a handler such as ReadStatus fills
    // the register file they came from.
    for (int i = 1; i <= 6; ++i)
        p.p[i] = reg_[RegWord::Param(i)];
    // The upper bits of the command word may still hold a result, for instance when a caller sends
    // a reply buffer back as the next request. The mask removes them before the lookup.
    const uint32_t code = reg_[RegWord::Command] & kCommandMask;
    const Handlers::Handler handler = Handlers::Find(code);
    return handler ? handler(*this, code, p) : 1; // no handler: illegal command
}

} // namespace koralsim
