/*
 * Moves KVR settings between the page's fields and the unit. Send takes a snapshot of the fields,
 * checks the limits of one group and calls the matching ServiceKVR method. GetStatus goes the
 * other way: it reads the unit's status words, converts them to page units and overwrites the
 * fields in a single edit. ServiceKVR stands between the page model and the driver, and the model
 * works with a null device by refusing both calls. Flags packed into words on the way out are
 * unpacked from the same bit positions on the way back, so the two sides have to change together.
 */
#include "service/KVRPage.h"
#include "service/CommandLife.h"

#include "eu/EUKVR.h"
#include "support/MessageBox.h"

#include <algorithm>

namespace service {

ServiceKVR::~ServiceKVR() = default;

namespace {

// The page and the driver each have their own size constants. The status copy in ReadStatus has no
// bounds check of its own, so it relies on these sizes being equal.
static_assert(kKVRADCWords == EUKVRADCWords);
static_assert(kKVRStatusWords == EUKVRCopiedCount);

// Forwards each call to the EUKVR and passes its result code back. The pointer is not owned, so
// the unit must outlive this adapter.
class EUKVRPageDevice : public ServiceKVR {
public:
    explicit EUKVRPageDevice(EUKVR* kvr) : m_kvr(kvr) {}
    ResultCode RestoreDefaults() override { return m_kvr->RestoreDefaults(); }
    ResultCode SetPMTHV(double volts) override { return m_kvr->SetPMTHV(volts); }
    ResultCode SetTriggerSyncLevels(double trigger, double sync) override {
        return m_kvr->SetTriggerSyncLevels(trigger, sync);
    }
    ResultCode SetLaserTriggerTiming(double a, double b, double c, double d) override {
        return m_kvr->SetLaserTriggerTiming(a, b, c, d);
    }
    ResultCode SetLampTriggerTiming(double a, double b, double c, double d) override {
        return m_kvr->SetLampTriggerTiming(a, b, c, d);
    }
    ResultCode SetLaser2TriggerTiming(double a, double b, double c, double d) override {
        return m_kvr->SetLaser2TriggerTiming(a, b, c, d);
    }
    // The module takes the (halved) K-SHU drive delay first.
    ResultCode SetFlowFlashDelay(double kshu, double flowFlash) override {
        return m_kvr->SetFlowFlashDelay(kshu, flowFlash);
    }
    ResultCode SetOperationMode(int mode, int timebase) override {
        return m_kvr->SetOperationMode(mode, timebase);
    }
    // The module command takes the laser shutter first.
    ResultCode SetShutters(int lamp, int laser) override { return m_kvr->SetShutters(laser, lamp); }
    ResultCode EnableADC(int a, int b, int c, int d) override { return m_kvr->EnableADC(a, b, c, d); }
    ResultCode SetADCSampling(double period, int samples, int gain) override {
        return m_kvr->SetADCSampling(period, samples, gain);
    }
    ResultCode ReadADCData(int block, std::span<uint32_t, kKVRADCWords> reply) override {
        return m_kvr->ReadADCData(block, reply);
    }
    ResultCode StartPulseSequence() override { return m_kvr->StartPulseSequence(); }
    ResultCode EmulateRemoteControl(int word1, int word2) override {
        return m_kvr->EmulateRemoteControl(word1, word2);
    }
    ResultCode SetTriggerSyncCalibration(double trigger, double sync) override {
        return m_kvr->SetTriggerSyncCalibration(trigger, sync);
    }
    ResultCode SetSlowFlashSource(int source, int flag) override {
        return m_kvr->SetSlowFlashSource(source, flag);
    }
    ResultCode SetLaserSyncExtendedDelay(double delay) override {
        return m_kvr->SetLaserSyncExtendedDelay(delay);
    }
    ResultCode SetTriggerSyncInverted(int word) override { return m_kvr->SetTriggerSyncInverted(word); }
    ResultCode SetPulseGenerator(double delay, double width, int in, int out) override {
        return m_kvr->SetPulseGenerator(delay, width, in, out);
    }
    ResultCode MarkStale() override { return m_kvr->MarkStale(); }
    // Refreshes the driver's status first and copies it out only on success. After a failure the
    // caller's array is left as it was.
    ResultCode ReadStatus(std::array<uint32_t, kKVRStatusWords>* words) override {
        const ResultCode rc = m_kvr->ReadStatus();
        if (rc == rc::kOk) {
            const auto copy = m_kvr->GetStatusCopy();
            std::copy(copy.begin(), copy.end(), words->begin());
        }
        return rc;
    }

private:
    EUKVR* m_kvr;
};

// Both ends count as inside. A NaN fails both comparisons, so it is refused as out of range.
bool Within(double value, double low, double high) {
    return value >= low && value <= high;
}

// Takes both delays before both widths, the same order as the timing setters. The upper width of
// 6553.5 is 65535 tenths, and tenths are the scale in which GetStatus reads widths back.
bool TimingInRange(double d1, double d2, double w1, double w2) {
    return Within(d1, 1.0, 24999.0) && Within(d2, 1.0, 24999.0) && Within(w1, 0.5, 6553.5) &&
           Within(w2, 0.5, 6553.5);
}

int Bit(uint32_t word, int bit) {
    return static_cast<int>((word >> bit) & 1u);
}

} // namespace

// The cast yields null for any other kind of KVR and for a null pointer, so the result must be
// checked; KVRPageModel does this in Send and GetStatus.
std::unique_ptr<ServiceKVR> MakeServiceKVR(KVR* kvr) {
    if (auto* eu = dynamic_cast<EUKVR*>(kvr))
        return std::make_unique<EUKVRPageDevice>(eu);
    return nullptr;
}

// Flags use only their lowest bit, and the three choices are clamped to 0..2 so that they stay
// inside their two-bit places. With remoteStart 1, remoteLampShutter 2, remoteTiming 1 and the
// rest 0, the word is 1 + 64 + 8192 = 8257.
int KVRRemoteWord1(const KVRFields& f) {
    return (f.remoteStart & 1) | (f.remoteLampTrigger & 1) << 1 | (f.remoteLaserTrigger & 1) << 3 |
           (std::clamp(f.remoteLampShutter, 0, 2) << 5) | (std::clamp(f.remoteLaserShutter, 0, 2) << 8) |
           (f.remoteLampExternal & 1) << 11 | (std::clamp(f.remoteTiming, 0, 2) << 13);
}

// Bit 1 stays clear. alignExtended with alignDecrement gives 1 + 8 = 9, and GetStatus reads the
// same three positions from the alignment word.
int KVRRemoteWord2(const KVRFields& f) {
    return (f.alignExtended & 1) | (f.alignIncrement & 1) << 2 | (f.alignDecrement & 1) << 3;
}

// Undoes KVRRemoteWord1: 8257 gives back remoteStart 1, remoteLampShutter 2 and remoteTiming 1.
// The two-bit choices are not clamped here, so a 3 from the unit is kept in the field, though
// KVRRemoteWord1 would send it as 2.
void TakeKVRRemoteWord1(uint32_t word, KVRFields* f) {
    f->remoteStart = Bit(word, 0);
    f->remoteLampTrigger = Bit(word, 1);
    f->remoteLaserTrigger = Bit(word, 3);
    f->remoteLampShutter = static_cast<int>((word >> 5) & 3u);
    f->remoteLaserShutter = static_cast<int>((word >> 8) & 3u);
    f->remoteLampExternal = Bit(word, 11);
    f->remoteTiming = static_cast<int>((word >> 13) & 3u);
}

KVRPageModel::KVRPageModel(std::string title, std::unique_ptr<ServiceKVR> device, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_device(std::move(device)), m_hooks(std::move(hooks)) {}

// The limits are in page units, and one value outside them refuses the whole group.
bool KVRPageModel::InRange(KVRGroup group, const KVRFields& f) {
    switch (group) {
    case KVRGroup::DetectorHV:
        return Within(f.hv, 0.0, 1200.0);
    case KVRGroup::Levels:
        return Within(f.triggerLevel, 0.0, 16.0) && Within(f.syncLevel, 0.0, 16.0);
    case KVRGroup::LaserTiming:
        return TimingInRange(f.laserTriggerDelay, f.laserSyncDelay, f.laserTriggerWidth, f.laserSyncWidth);
    case KVRGroup::LampTiming:
        return TimingInRange(f.lampTriggerDelay, f.adcStartDelay, f.lampTriggerWidth, f.adcStartWidth);
    case KVRGroup::Laser2Timing:
        return TimingInRange(f.laser2TriggerDelay, f.laser2SyncDelay, f.laser2TriggerWidth,
                             f.laser2SyncWidth);
    case KVRGroup::FlowFlash:
        return Within(f.kshuDriveDelay, 2.0, 131070.0) && Within(f.flowFlashDelay, 0.0, 50.0);
    // Groups without a case have no limit here. A new group with limits needs its own case, or
    // Send passes its values on as typed.
    default:
        return true;
    }
}

// Works from one snapshot, so the values checked are the values sent even if the fields are edited
// meanwhile. True means that a device was present and the range check passed; the device's own
// result code is not part of the answer.
bool KVRPageModel::Send(KVRGroup group) {
    const KVRFields f = m_fields.Snapshot();
    if (!m_device || !InRange(group, f))
        return false;
    ServiceKVR& d = *m_device;
    switch (group) {
    case KVRGroup::RestoreDefaults:
        d.RestoreDefaults();
        break;
    case KVRGroup::DetectorHV:
        d.SetPMTHV(f.hv);
        break;
    case KVRGroup::Levels:
        // This only warns. A trigger level of 2.0 with a sync level of 5.0 shows the box, and both
        // levels are still sent afterwards.
        if (f.triggerLevel < 2.5 || f.syncLevel < 2.5)
            CommandBox(MB_OK | MB_ICONWARNING, "%s", kKVRLevelWarningText);
        d.SetTriggerSyncLevels(f.triggerLevel, f.syncLevel);
        break;
    case KVRGroup::LaserTiming:
        d.SetLaserTriggerTiming(f.laserTriggerDelay, f.laserSyncDelay, f.laserTriggerWidth, f.laserSyncWidth);
        break;
    case KVRGroup::LampTiming:
        d.SetLampTriggerTiming(f.lampTriggerDelay, f.adcStartDelay, f.lampTriggerWidth, f.adcStartWidth);
        break;
    case KVRGroup::Laser2Timing:
        d.SetLaser2TriggerTiming(f.laser2TriggerDelay, f.laser2SyncDelay, f.laser2TriggerWidth,
                                 f.laser2SyncWidth);
        break;
    case KVRGroup::FlowFlash:
        d.SetFlowFlashDelay(f.kshuDriveDelay, f.flowFlashDelay);
        // Only this group and ModeAndTimebase mark the status stale, in both cases after the
        // setter has been called.
        d.MarkStale();
        break;
    case KVRGroup::ModeAndTimebase:
        d.SetOperationMode(f.mode, f.timebase);
        d.MarkStale();
        break;
    case KVRGroup::Shutters:
        d.SetShutters(f.lampShutter, f.laserShutter);
        break;
    case KVRGroup::EnableADC:
        d.EnableADC(f.enableADCStart, f.enableLaserSync, f.enableLaser2Trigger, f.enableLaser2Sync);
        break;
    case KVRGroup::ADCSampling:
        d.SetADCSampling(f.adcSamplePeriod, f.samples, f.gainIndex);
        break;
    case KVRGroup::ReadADCData: {
        // The buffer holds the module's whole reply.
        std::array<uint32_t, kKVRADCWords> reply{};
        // The reply lands in a local buffer first, so a failed read leaves the previously shown
        // block in place.
        if (d.ReadADCData(f.dataBlock, reply) == rc::kOk)
            m_adc.Edit([&](std::array<uint32_t, kKVRADCWords>& a) { a = reply; });
        break;
    }
    case KVRGroup::StartPulseSequence:
        d.StartPulseSequence();
        break;
    case KVRGroup::RemoteControl:
        // Both words are built from the whole snapshot, so changing one remote flag sends all the
        // others again with it.
        d.EmulateRemoteControl(KVRRemoteWord1(f), KVRRemoteWord2(f));
        break;
    case KVRGroup::Calibration:
        d.SetTriggerSyncCalibration(f.triggerCalibration, f.syncCalibration);
        break;
    case KVRGroup::SlowFlashSource:
        d.SetSlowFlashSource(f.slowFlashSource, f.startLFAcq);
        break;
    case KVRGroup::ExtendedDelay:
        d.SetLaserSyncExtendedDelay(f.extendedDelay);
        break;
    case KVRGroup::Inverted:
        // One bit for each inverted line, in the order GetStatus unpacks them. Inverting laserSync
        // and laser2Sync gives 2 + 8 = 10.
        d.SetTriggerSyncInverted((f.laserTriggerInverted & 1) | (f.laserSyncInverted & 1) << 1 |
                                 (f.laser2TriggerInverted & 1) << 2 | (f.laser2SyncInverted & 1) << 3);
        break;
    case KVRGroup::PulseGenerator:
        d.SetPulseGenerator(f.pulseDelay, f.pulseWidth, f.pulseInputInverted, f.pulseOutputInverted);
        break;
    }
    return true;
}

// Without a device or after a failed read, the fields stay untouched and no change is announced.
// On success, typed values that were not yet sent are replaced by the unit's.
bool KVRPageModel::GetStatus() {
    if (!m_device)
        return false;
    std::array<uint32_t, kKVRStatusWords> w{};
    if (m_device->ReadStatus(&w) != rc::kOk)
        return false;
    using namespace kvrword;
    // Linear with an offset: a word of 0 reads as 1.77 and 255 as 14.23 + 1.77 = 16.0, the upper
    // limit InRange allows for levels.
    const auto level = [&](int i) { return w[i] * 0.05580392156862745 + 1.77; };
    // Dividing by a double keeps the fraction, so a word of 15 becomes 1.5.
    const auto tenths = [&](int i) { return w[i] / 10.0; };
    const auto word = [&](int i) { return static_cast<double>(w[i]); };
    const auto whole = [&](int i) { return static_cast<int>(w[i]); };
    m_fields.Edit([&](KVRFields& f) {
        // Full scale is 36490 counts for 1200, the highest value InRange accepts; 18245 counts
        // read as 600.
        f.hv = w[HV] * 1200.0 / 36490.0;
        f.triggerLevel = level(TriggerLevel);
        f.syncLevel = level(SyncLevel);
        f.laserTriggerDelay = word(LaserTriggerDelay);
        f.laserSyncDelay = word(LaserSyncDelay);
        f.laserTriggerWidth = tenths(LaserTriggerWidth);
        f.laserSyncWidth = tenths(LaserSyncWidth);
        f.lampTriggerDelay = word(LampTriggerDelay);
        f.adcStartDelay = word(ADCStartDelay);
        f.lampTriggerWidth = tenths(LampTriggerWidth);
        f.adcStartWidth = tenths(ADCStartWidth);
        f.laser2TriggerDelay = word(Laser2TriggerDelay);
        f.laser2SyncDelay = word(Laser2SyncDelay);
        f.laser2TriggerWidth = tenths(Laser2TriggerWidth);
        f.laser2SyncWidth = tenths(Laser2SyncWidth);
        f.kshuDriveDelay = word(KSHUDriveDelay);
        f.flowFlashDelay = word(FlowFlashDelay);
        f.extendedDelay = word(ExtendedDelay);
        f.pulseWidth = word(PulseGeneratorWidth);
        f.adcSamplePeriod = tenths(ADCSamplePeriod);
        f.triggerCalibration = w[TriggerCalibration] / 100.0;
        f.syncCalibration = w[SyncCalibration] / 100.0;
        // The delay is split over two words and counted in 1/35 units. High 1 and low 4464 make
        // 70000, which is 2000. The sum is done in double, so a large high word cannot wrap in 32
        // bits.
        f.pulseDelay = (static_cast<double>(w[PulseGeneratorDelayHigh]) * 65536.0 + w[PulseGeneratorDelayLow]) / 35.0;
        f.mode = whole(Mode);
        f.timebase = whole(Timebase);
        f.laserShutter = whole(LaserShutter);
        f.lampShutter = whole(LampShutter);
        f.enableADCStart = whole(EnableADCStart);
        f.enableLaserSync = whole(EnableLaserSync);
        f.enableLaser2Trigger = whole(EnableLaser2Trigger);
        f.enableLaser2Sync = whole(EnableLaser2Sync);
        f.samples = whole(Samples);
        f.gainIndex = whole(GainIndex);
        f.dataBlock = whole(DataBlock);
        // startLFAcq, which is sent together with this source, is not set from the status and
        // keeps its present value.
        f.slowFlashSource = whole(SlowFlashSource);
        // Bit 4 of the select word decides which of the two remote words is shown. The alignment
        // flags come from a word of their own.
        TakeKVRRemoteWord1((w[RemoteSelect] & 0x10u) ? w[RemoteWordB] : w[RemoteWordA], &f);
        f.alignExtended = Bit(w[AlignmentWord], 0);
        f.alignIncrement = Bit(w[AlignmentWord], 2);
        f.alignDecrement = Bit(w[AlignmentWord], 3);
        f.laserTriggerInverted = Bit(w[Inversions], 0);
        f.laserSyncInverted = Bit(w[Inversions], 1);
        f.laser2TriggerInverted = Bit(w[Inversions], 2);
        f.laser2SyncInverted = Bit(w[Inversions], 3);
        f.pulseInputInverted = Bit(w[PulseGeneratorFlags], 0);
        f.pulseOutputInverted = Bit(w[PulseGeneratorFlags], 1);
    });
    // Called after the edit has finished, so whoever reacts to the hook finds the new values.
    m_hooks.Changed();
    return true;
}

} // namespace service
