#include "Unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine.h"

namespace koralsim {

DEUDevice3::DEUDevice3() : random_(ClockSeed()) {
    comms_ = std::make_unique<DEUComms>(&random_);

    auto pem = std::make_unique<DEUAnaloguePEMModule>(0);
    auto cm1a = std::make_unique<DEUCM1>(1);
    auto cm1b = std::make_unique<DEUCM1>(2);
    auto pmu = std::make_unique<DEUPMUModule>(3);
    auto kmod = std::make_unique<DEUKModule>(5, &random_);

    const int32_t starts[5] = {0, 80000, 8000, 0, 20000};
    for (int n = 1; n <= 4; ++n)
        motors_[n] = std::make_unique<DEUMotor>(n, starts[n]);
    cm1a->motor1 = motors_[1].get();
    cm1a->motor2 = motors_[2].get();
    cm1a->AttachChannel(1, 1);
    cm1a->AttachChannel(2, 2);
    cm1b->motor1 = motors_[3].get();
    cm1b->motor2 = motors_[4].get();
    cm1b->AttachChannel(1, 3);
    cm1b->AttachChannel(2, 4);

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

    pemModule_ = pem.get();
    pmuModule_ = pmu.get();
    kModule_ = kmod.get();
    modules_[0] = std::move(pem);
    modules_[1] = std::move(cm1a);
    modules_[2] = std::move(cm1b);
    modules_[3] = std::move(pmu);
    modules_[5] = std::move(kmod);
}

DEUDevice3::~DEUDevice3() = default;

int DEUDevice3::Wavelength() {
    DEUMotor* m = motors_[1].get();
    if (!m)
        return 0;
    const int32_t p = m->CurrentPosition();
    return static_cast<int>(std::lround((117866.0 - p) / 8.667));
}

int DEUDevice3::DemodulatorPhase() const {
    if (demodulatorSelector_ == 0)
        return phase50_;
    if (demodulatorSelector_ == 1)
        return phase100_;
    return 0;
}

int DEUDevice3::ReferenceValue(int fallback) {
    return engine_ ? engine_->LampIntensity() : fallback;
}

int DEUDevice3::PointColumns(int* detectors) const {
    const uint16_t* s = comms_->image;
    int count = 0;
    auto typeOf = [&](int slot) { return s[251 - 5 * slot] >> 8; };
    auto pass = [&](auto acceptsType, bool channelA, int kind) {
        const int first = count;
        for (int slot = 0; slot < 10 && count < 5; ++slot) {
            if (!acceptsType(typeOf(slot)))
                continue;
            const int numbers = s[250 - 5 * slot];
            const int kinds = s[249 - 5 * slot];
            for (int ch = channelA ? 0 : 1; ch < 2 && count < 5; ++ch) {
                const int number = (numbers >> (4 * ch)) & 0xF;
                if (number != 0 && ((kinds >> (4 * ch)) & 0xF) == kind)
                    detectors[count++] = number;
            }
        }
        std::sort(detectors + first, detectors + count);
    };
    pass([](int t) { return t == 2 || t == 3 || t == 10 || t == 13 || t == 14; }, true, 1);
    pass([](int t) { return t == 15; }, true, 6);
    pass([](int t) { return t == 3 || t == 10; }, false, 2);
    const int enables = s[121] & 7;
    if (enables == 1 || enables == 2 || enables == 4)
        pass([](int t) { return t == 13 || t == 14; }, false, 4);
    return count;
}

int DEUDevice3::ProcessPacket(const uint16_t* request, uint16_t* reply, uint32_t count) {
    if (count > static_cast<uint32_t>(kWords))
        return 1;
    std::memmove(reg_ + (kWords - count), request + (kWords - count), count * sizeof(uint16_t));
    const int result = Execute() & 0xF;
    reg_[255] = static_cast<uint16_t>((reg_[255] & 0xF0FF) | (result << 8));
    reg_[0] = kWords;
    std::memcpy(reply, reg_, sizeof(reg_));
    return 0;
}

int DEUDevice3::CommandDC(uint32_t code, const Params& p) {
    DEUDCPMU* c = DCChannel(static_cast<int>(p[1])); // null beyond number 9
    if (!c)
        return 2;
    switch (code) {
    case 0x3005:
        return c->SetHV(p[2]);
    case 0x3006:
        return c->SetOffset(p[2]);
    case 0x3007:
        return c->SetFilter(p[2]);
    case 0x3008:
        return c->StartAutoPM1(p);
    case 0x3009:
        return c->StartAutoPM2(p);
    case 0x300A:
    case 0x30A6:
        return c->AutoPMResults(reg_);
    case 0x300C:
        return c->SetAgc(p[2]);
    case 0x3012:
        return c->SetDIO(p[2]);
    case 0x30A7:
        return c->PhotodiodeControl();
    default:
        return 1;
    }
}

int DEUDevice3::CommandAC(uint32_t code, const Params& p) {
    DEUACPMU* c = ACChannel(static_cast<int>(p[1])); // null beyond number 9
    if (!c)
        return 2;
    switch (code) {
    case 0x3028:
        return c->SetGainCode(p[2]);
    case 0x3029:
        if (pemModule_ && pemModule_->PemFitted())
            return pemModule_->SetAmplitude(p[2]);
        return c->SetAmplitude(p[2]);
    case 0x302A:
        demodulatorSelector_ = static_cast<int32_t>(p[2] & 1);
        return c->SetFrequency(p[2]);
    case 0x302C:
        return c->SetOffsetTrims(p[2]);
    case 0x302D:
        phase50_ = static_cast<int32_t>(p[2]);
        return c->Set50kHzPhase(p[2]);
    case 0x302E:
        phase100_ = static_cast<int32_t>(p[2]);
        return c->Set100kHzPhase(p[2]);
    case 0x302F:
        return c->SetTestMode(p[2]);
    case 0x3030:
        return c->SetLPFilter(p[2]);
    case 0x3031:
        return c->SetTestDAC(p[2]);
    default:
        return 1;
    }
}

int DEUDevice3::CommandMotor(uint32_t code, const Params& p) {
    DEUMotor* m = Motor(static_cast<int>(p[1])); // null beyond number 9
    if (!m)
        return 2;
    switch (code) {
    case 0x301A:
        return m->FlashKey(p[2]);
    case 0x301B:
        return m->RestoreDefaults();
    case 0x301C:
        return m->SetModeAndSpeeds(p);
    case 0x301D:
        return m->SetBacklash(p);
    case 0x301E:
        return m->SetCurrents(p);
    case 0x301F:
        return m->Move(static_cast<int32_t>(p[2] + 65536u * p[3]));
    case 0x3020:
        return m->Move(0);
    case 0x3021:
        return m->SetCalValue(p);
    case 0x3022:
        return m->SetCalToCurrent();
    case 0x3023:
        return m->ChangeCurrentPosition(p);
    case 0x3024:
        return m->SetDIO(p[2]);
    case 0x3025:
        return m->SetLimitCount(p);
    default:
        return 1;
    }
}

int DEUDevice3::Execute() {
    Params p;
    for (int i = 1; i <= 6; ++i)
        p.p[i] = reg_[255 - i];
    const uint32_t code = reg_[255] & 0xF0FFu;

    switch (code) {
    case 0x3000:
        for (auto& m : modules_)
            if (m)
                m->Reset();
        return 0;
    case 0x3001:
        if (p[1] > 2 || (p[1] == 2 && p[2] > 9))
            return 2;
        if (p[1] == 0) {
            comms_->SelfTestReset();
            for (auto& m : modules_)
                if (m)
                    m->ResetOutputs();
        } else if (p[1] == 1) {
            comms_->SelfTestReset();
        } else if (modules_[p[2]]) {
            modules_[p[2]]->ResetOutputs();
        }
        return 0;
    case 0x3002:
        if (p[1] == 1) {
            comms_->FillStatus(reg_);
            return 0;
        }
        if (p[1] == 2) {
            if (p[2] > 9 || !modules_[p[2]])
                return 2;
            modules_[p[2]]->FillStatus(reg_);
            return 0;
        }
        return 2;
    case 0x3003:
        reg_[0] = kWords;
        return 0;
    case 0x3004:
        comms_->digitalOutputs = static_cast<uint16_t>(p[1]);
        return 0;
    case 0x300D:
        comms_->triggerMode = static_cast<uint16_t>(p[1]);
        return 0;
    case 0x300F:
        comms_->samplePeriod = static_cast<uint16_t>(p[1]);
        return 0;
    case 0x3015:
        comms_->hvShutdown = static_cast<uint16_t>(p[1]);
        return 0;
    case 0x300E:
        comms_->acEnables = static_cast<uint16_t>(p[2] + 4 * p[4] + 2 * p[3]);
        return 0;
    case 0x300B:
        PauseMs(250);
        return 0;
    case 0x3010:
    case 0x3017:
        return 1;
    case 0x3011:
        return 0;
    case 0x3014:
        if (p[1] > 9)
            return 2;
        if (!modules_[p[1]])
            return 1;
        return modules_[p[1]]->EchoTest(reg_);
    case 0x3016:
        if (p[1] > 1 || p[2] > 9)
            return 2;
        if (p[1] == 0) {
            reg_[0] = kWords;
            return 0;
        }
        if (!modules_[p[2]])
            return 1;
        return modules_[p[2]]->EchoTest(reg_);
    case 0x3005:
    case 0x3006:
    case 0x3007:
    case 0x3008:
    case 0x3009:
    case 0x300A:
    case 0x300C:
    case 0x3012:
    case 0x30A6:
    case 0x30A7:
        return CommandDC(code, p);
    case 0x3013: {
        if (p[1] > 9)
            return 2;
        if (p[2] == 1) {
            DEUDCPMU* c = dc_[p[1]].get();
            return c ? c->SetTrim(p[3]) : 2;
        }
        if (p[2] == 2) {
            DEUACPMU* c = ac_[p[1]].get();
            return c ? c->SetGainTrim(p[3]) : 2;
        }
        return 2;
    }
    case 0x302B: {
        if (p[1] > 9)
            return 2;
        if (p[2] == 1 || p[2] == 6) {
            DEUDCPMU* c = dc_[p[1]].get();
            return c ? c->FlashKey(p[3]) : 2;
        }
        if (p[2] == 2 || p[2] == 4) {
            DEUACPMU* c = ac_[p[1]].get();
            return c ? c->FlashKey(p[3]) : 2;
        }
        return 2;
    }
    case 0x3028:
    case 0x3029:
    case 0x302A:
    case 0x302C:
    case 0x302D:
    case 0x302E:
    case 0x302F:
    case 0x3030:
    case 0x3031:
        return CommandAC(code, p);
    case 0x30B0:
        return 4;
    case 0x30FD:
        reg_[0] = kWords;
        reg_[1] = 3;
        reg_[2] = reg_[3] = reg_[4] = 266;
        reg_[255] = 0x30FD;
        return 0;
    case 0x30FF: {
        DEUModule* target = nullptr;
        for (auto& m : modules_)
            if (m && static_cast<uint32_t>(m->GetModuleType()) == p[1])
                target = m.get();
        if (!target)
            return 1;
        return target->DownloadBlock(reg_, download_);
    }
    default:
        break;
    }

    if (code >= 0x301A && code <= 0x3025)
        return CommandMotor(code, p);
    if (code >= 0x304B && code <= 0x3060) {
        if (!kModule_ || p[1] != static_cast<uint32_t>(kModule_->Slot()))
            return 1;
        return kModule_->Command(code, p);
    }
    if (code == 0x3039 || code == 0x303A || code == 0x303B || code == 0x3066)
        return 1;
    if ((code >= 0x3037 && code <= 0x3046) || (code >= 0x3064 && code <= 0x306C) ||
        (code >= 0x308E && code <= 0x30A1))
        return p[1] > 9 ? 2 : 1;
    if (code == 0x3088 || code == 0x3089)
        return (p[1] < 1 || p[1] > 9) ? 2 : 1;
    return 1;
}

} // namespace koralsim
