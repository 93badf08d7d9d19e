/*
 * Runs a KSHU in one slot by turning calls into unit commands and answering queries from a decoded
 * copy of the status block. A getter goes through Read and ReadStatus, where Copy refills m_status
 * before the wanted field is picked out, so the fields are as new as the last successful read.
 * Settings go through Setting, which sends the flash key, then the command, then waits for the
 * unit to go idle; the two start commands go out without the key. Drive profiles take another
 * path: they come from DriveProfiles and are scaled with the sample period from g_Acquire.
 */
#include "eu/EUKSHU.h"

#include "eu/EUProtocol.h"

#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "support/Clock.h"

#include <new>

namespace {

// The status block holds a 32-bit value low word first, the reverse of the order used for command
// parameters. Words 0x86A0, 0x0001 give 0x000186A0, which is 100000.
uint32_t Word32(const uint16_t* block, int word) {
    return static_cast<uint32_t>(block[word]) | static_cast<uint32_t>(block[word + 1]) << 16;
}

// A 32-bit time goes out high half first.
int32_t High(uint32_t value) {
    return static_cast<int32_t>(value >> 16);
}
int32_t Low(uint32_t value) {
    return static_cast<int32_t>(value & 0xFFFFu);
}

// Timers are numbered from 1 while the arrays in m_status start at 0, so this check must come
// before any timer - 1 index or command code built from the number.
bool ValidTimer(int timer) {
    return timer == 1 || timer == 2;
}
bool ValidDelay(int delay) {
    return delay >= 1 && delay <= 4;
}

// Callers may pass null for a value they do not want. A value above 0x7FFFFFFF comes out negative,
// as the bits are kept.
void Put(int32_t* out, uint32_t value) {
    if (out)
        *out = static_cast<int32_t>(value);
}

} // namespace

EUKSHU::EUKSHU(int slot) : EUModule(slot) {}

EUKSHU::~EUKSHU() = default;

// ---------------------------------------------------------------------------
// Status

void EUKSHU::Copy(const uint16_t* w) {
    // Runs as the CaptureStatus callback, so the link lock is held and the block cannot change
    // between the two halves of a 32-bit value. In each timer and delay group the off time comes
    // first and the on time follows at a fixed distance.
    Status& s = m_status;
    s.temperature = w[EUKSHUWordTemperature];
    for (int timer = 1; timer <= 2; ++timer) {
        const int off = EUKSHUTimerOffWord(timer);
        s.timerOff[timer - 1] = Word32(w, off);
        s.timerOn[timer - 1] = Word32(w, off + EUKSHUOnTimeAfterOff);
    }
    s.timersAllOff = Word32(w, EUKSHUWordTimersAllOff);
    s.postTrigger = Word32(w, EUKSHUWordPostTrigger);
    s.timerEnables = w[EUKSHUWordTimerEnables];
    s.trigger = w[EUKSHUWordTrigger];
    for (int delay = 1; delay <= 4; ++delay) {
        const int off = EUKSHUDelayOffWord(delay);
        s.delayOff[delay - 1] = Word32(w, off);
        s.delayOn[delay - 1] = Word32(w, off + EUKSHUOnTimeAfterOff);
    }
    s.delaysAllOff = Word32(w, EUKSHUWordDelaysAllOff);
    s.delayEnables = w[EUKSHUWordDelayEnables];
    s.status166 = w[EUKSHUWordStatus];
    s.selfTest.moduleId = w[EUKSHUWordSelfTestModuleId];
    for (int i = 0; i < KshuSelfTest::kSupplyCount; ++i)
        s.selfTest.supplies[i] = w[EUKSHUWordSelfTestSupplies + i];
    for (int i = 0; i < KshuSelfTest::kTestCount; ++i)
        s.selfTest.tests[i] = w[EUKSHUWordSelfTestResults + i];
    m_transducer = s.status166 & EUKSHUStatusTransducer;
}

// Within the age limit of the status block this decodes the block already held, without asking the
// unit. When the read fails Copy does not run and m_status keeps its former values.
ResultCode EUKSHU::ReadStatus() {
    return CaptureStatus([this](const uint16_t* block) { Copy(block); });
}

// Swaps whatever went wrong in the read for the code of the calling getter, so the caller learns
// which query failed but not the underlying cause.
ResultCode EUKSHU::Read(ResultCode failure) {
    return ReadStatus() == rc::kOk ? rc::kOk : failure;
}

// ---------------------------------------------------------------------------
// Device and link views

bool EUKSHU::IsConnected() {
    return ReadStatus() == rc::kOk && (m_status.status166 & EUKSHUStatusPresent);
}

// The first status is taken once: m_statusTaken stays false after a failed read, so a later call
// tries again, and once it is set the remembered post-trigger delay is no longer overwritten from
// here.
bool EUKSHU::Initialise() {
    const bool family = KSHU::Initialise();
    if (!m_statusTaken) {
        if (ReadStatus() != rc::kOk)
            return false;
        m_postTrigger = m_status.postTrigger;
        // A delay of 0 does not count as known, which makes GetPostTriggerDelay ask the unit
        // instead of returning the remembered value.
        m_postTriggerKnown = m_postTrigger > 0;
        m_statusTaken = true;
    }
    // The self-test record as the module last reported it.
    m_selfTest = m_status.selfTest;
    return family;
}

const char* EUKSHU::GetName() {
    return "KSHU";
}

bool EUKSHU::IsPresent() {
    return IsConnected();
}

bool EUKSHU::IsBusy() {
    return EUModule::IsBusy();
}

void EUKSHU::Invalidate() {
    m_configStale = true;
}

int EUKSHU::QueryCapability(int) {
    return 1;
}

bool EUKSHU::IsKinetic() {
    return true;
}

// The order matters: IsConnected reads the status and so renews m_transducer before it is tested.
bool EUKSHU::HasTransducer() {
    return IsConnected() && m_transducer;
}

void EUKSHU::Reserved42() {}

ResultCode EUKSHU::Reserved31() {
    return rc::kOk;
}

ResultCode EUKSHU::Reserved32() {
    return rc::kOk;
}

ResultCode EUKSHU::GetRamState(int, int32_t*) {
    return rc::kShuRamStateUnsupported;
}

ResultCode EUKSHU::SetRamState(int, int32_t) {
    return rc::kShuRamStateUnsupported;
}

// ---------------------------------------------------------------------------
// Read-outs

ResultCode EUKSHU::GetTemperature(float* degrees) {
    ResultCode result = Read(rc::kShuGetTemperature);
    if (result != rc::kOk)
        return result;
    // Written before the base call below, which receives the same pointer and whose result becomes
    // the result of this method.
    if (degrees)
        *degrees = static_cast<float>(EUCentredTemperatureFromWord(m_status.temperature));
    return KSHU::GetTemperature(degrees); // tells the temperature listeners
}

ResultCode EUKSHU::GetTriggerState(int32_t* state) {
    ResultCode result = Read(rc::kShuGetTrigger);
    if (result == rc::kOk)
        Put(state, m_status.trigger & 1u);
    return result;
}

ResultCode EUKSHU::GetTimerState(int32_t* state) {
    ReadStatus();
    Put(state, (m_status.status166 & EUKSHUStatusTransducer) ? 1u : 0u);
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// Commands

ResultCode EUKSHU::SendFlashKey() {
    return SendCommand(EUCmdKSHUFlashKey, GetSlot(), EUFlashKey);
}

// Sleeps before the first query, so even an idle unit costs 10 ms. The time limit is looked at
// only after a busy answer, so a unit that turns idle during the last sleep still gives kOk.
ResultCode EUKSHU::WaitWhileBusy(float seconds) {
    const Timeout bound(seconds);
    for (;;) {
        SleepMs(10);
        if (!IsBusy())
            return rc::kOk;
        if (!bound.IsPending())
            return rc::kEUBusy;
    }
}

// A refused key ends the call with the command unsent. With waitAfterFailure set, a failed command
// still waits for the unit to go idle, but the caller gets the error of the command and not that
// of the wait. After an accepted command the result is that of the wait, so kEUBusy can mean that
// the setting was sent and the unit had not finished in time.
ResultCode EUKSHU::Setting(bool waitAfterFailure, int32_t code, int32_t p2, int32_t p3, int32_t p4,
                           int32_t p5) {
    const ResultCode key = SendFlashKey();
    if (key != rc::kOk)
        return key;
    const ResultCode result = SendCommand(code, GetSlot(), p2, p3, p4, p5);
    if (result != rc::kOk && !waitAfterFailure)
        return result;
    const ResultCode wait = WaitWhileBusy(kBusyWaitSeconds);
    return result != rc::kOk ? result : wait;
}

// The shot is taken off the count before the command goes out. At a count of 0 or less nothing is
// sent.
ResultCode EUKSHU::StartTimers() {
    if (GetShotCount() <= 0)
        return rc::kShuEmpty;
    SetShotCount(GetShotCount() - 1);
    const ResultCode result = SendCommand(EUCmdKSHUStartTimers, GetSlot());
    if (result != rc::kOk)
        return result;
    return KSHU::StartTimers(); // tells the shot-count listeners
}

ResultCode EUKSHU::StartDelays() {
    // Gives a busy unit a limited time to finish, polling every millisecond. The command is sent
    // even when the time runs out, and the answer to it then decides the result.
    const Timeout bound(kStartDelaysWaitSeconds);
    while (IsBusy() && bound.IsPending())
        SleepMs(1);
    return SendCommand(EUCmdKSHUStartDelays, GetSlot());
}

// ---------------------------------------------------------------------------
// Timers

ResultCode EUKSHU::GetTimer(int timer, int32_t* onTime, int32_t* offTime) {
    if (!ValidTimer(timer))
        return rc::kShuIllegalTimer;
    ResultCode result = Read(rc::kShuGetTimers);
    if (result != rc::kOk)
        return result;
    Put(onTime, m_status.timerOn[timer - 1]);
    Put(offTime, m_status.timerOff[timer - 1]);
    return rc::kOk;
}

ResultCode EUKSHU::SetTimer(int timer, int32_t onTime, int32_t offTime) {
    if (!ValidTimer(timer))
        return rc::kShuIllegalTimer;
    // A timer that already holds both times is left alone, with no key, command or wait. If the
    // current times cannot be read, the setting is sent anyway.
    int32_t on = 0, off = 0;
    if (GetTimer(timer, &on, &off) == rc::kOk && on == onTime && off == offTime)
        return rc::kOk;
    // The two times travel as four 16-bit parameters, on time first. An on time of 100000 goes out
    // as 1 and 34464, since 1 * 65536 + 34464 = 100000.
    const auto onWord = static_cast<uint32_t>(onTime);
    const auto offWord = static_cast<uint32_t>(offTime);
    return Setting(true, EUCmdKSHUSetTimerBase + timer, High(onWord), Low(onWord), High(offWord),
                   Low(offWord));
}

ResultCode EUKSHU::SetTimersAllOffTime(int32_t time) {
    // As unsigned, a negative time becomes 2147483648 or more, so the single comparison with
    // kMaxTime has to deal with that end as well. The same test guards the other all-off and
    // post-trigger times.
    const auto t = static_cast<uint32_t>(time);
    if (t > kMaxTime)
        return rc::kShuTimersAllOffRange;
    return Setting(true, EUCmdKSHUSetTimersAllOffTime, High(t), Low(t));
}

ResultCode EUKSHU::GetTimersAllOffTime(int32_t* time) {
    ResultCode result = Read(rc::kShuGetTimersAllOff);
    if (result == rc::kOk)
        Put(time, m_status.timersAllOff);
    return result;
}

ResultCode EUKSHU::SetPostTriggerDelay(int32_t delay) {
    const auto t = static_cast<uint32_t>(delay);
    if (t > kMaxTime)
        return rc::kShuPostTriggerRange;
    const ResultCode result = Setting(false, EUCmdKSHUSetPostTriggerDelay, High(t), Low(t));
    // A refused command has left the unit's value as it was.
    if (result == rc::kOk || result == rc::kEUBusy) {
        // Also reached on kEUBusy, as a wait that runs out follows a command the unit has
        // accepted. From here on GetPostTriggerDelay answers with this value.
        m_postTrigger = t;
        m_postTriggerKnown = true;
    }
    return result;
}

ResultCode EUKSHU::GetPostTriggerDelay(int32_t* delay) {
    // The remembered delay is returned without touching the unit, so it works while the link is
    // down too. A delay read below is not remembered, and the next call reads again.
    if (m_postTriggerKnown) {
        Put(delay, m_postTrigger);
        return rc::kOk;
    }
    ResultCode result = Read(rc::kShuGetPostTrigger);
    if (result == rc::kOk)
        Put(delay, m_status.postTrigger);
    return result;
}

ResultCode EUKSHU::EnableTimers(uint32_t enables) {
    const ResultCode result =
        Setting(true, EUCmdKSHUEnableTimers, static_cast<int32_t>(enables & EUKSHUTimerEnableMask));
    // Changed only when the command and the wait both succeeded; otherwise the flag keeps its old
    // state until GetTimerEnables renews it from the unit.
    if (result == rc::kOk)
        m_timer1Enabled = enables & 1u;
    return result;
}

ResultCode EUKSHU::GetTimerEnables(uint32_t* enables) {
    ResultCode result = Read(rc::kShuGetTimerEnables);
    if (result != rc::kOk)
        return result;
    m_timer1Enabled = m_status.timerEnables & 1u;
    if (enables)
        *enables = m_status.timerEnables & EUKSHUTimerEnableMask;
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// Delays

ResultCode EUKSHU::SetDelay(int delay, int32_t onTime, int32_t offTime) {
    if (!ValidDelay(delay))
        return rc::kShuIllegalDelay;
    // Unlike SetTimer, this does not compare with the current times, so each call with a valid
    // number sends the key and the command. The delay number is added to the base code, so the
    // check above also keeps the command code within its four values.
    const auto onWord = static_cast<uint32_t>(onTime);
    const auto offWord = static_cast<uint32_t>(offTime);
    return Setting(true, EUCmdKSHUSetDelayBase + delay, High(onWord), Low(onWord), High(offWord),
                   Low(offWord));
}

ResultCode EUKSHU::GetDelay(int delay, int32_t* onTime, int32_t* offTime) {
    if (!ValidDelay(delay))
        return rc::kShuIllegalDelay;
    ResultCode result = Read(rc::kShuGetDelay);
    if (result != rc::kOk)
        return result;
    Put(onTime, m_status.delayOn[delay - 1]);
    Put(offTime, m_status.delayOff[delay - 1]);
    return rc::kOk;
}

ResultCode EUKSHU::SetDelaysAllOffTime(int32_t time) {
    const auto t = static_cast<uint32_t>(time);
    if (t > kMaxTime)
        return rc::kShuDelaysAllOffRange;
    return Setting(true, EUCmdKSHUSetDelaysAllOffTime, High(t), Low(t));
}

ResultCode EUKSHU::GetDelaysAllOffTime(int32_t* time) {
    ResultCode result = Read(rc::kShuGetDelaysAllOff);
    if (result == rc::kOk)
        Put(time, m_status.delaysAllOff);
    return result;
}

ResultCode EUKSHU::EnableDelays(uint32_t enables) {
    return Setting(true, EUCmdKSHUEnableDelays,
                   static_cast<int32_t>(enables & EUKSHUDelayEnableMask));
}

ResultCode EUKSHU::GetDelayEnables(uint32_t* enables) {
    ResultCode result = Read(rc::kShuGetDelayEnables);
    if (result == rc::kOk && enables)
        *enables = m_status.delayEnables & EUKSHUDelayEnableMask;
    return result;
}

// ---------------------------------------------------------------------------
// Drive profiles

ResultCode EUKSHU::ReadDriveProfile(int drive, std::vector<double>* times,
                                    std::vector<double>* positions, int32_t scaled) {
    // Fetches the profile in two steps, the sample count and then the data, and converts it into
    // the vectors the caller wants; either may be null. Times come out in seconds, counted back
    // from the last sample.
    if (drive != 1 && drive != 2)
        return rc::kShuIllegalDrive;
    if (!g_Acquire)
        return kDriveProfileError;

    // The library writes the count only when it has one.
    int32_t n = 0;
    if (DriveProfiles(drive, &n, 0, nullptr) != rc::kOk)
        return kDriveProfileError;
    if (n < 2)
        return rc::kShuNoDriveProfile;
    if (n > kMaxProfileSamples)
        return rc::kShuDriveProfileMemory;

    // Each sample is a time followed by a position, hence two entries per sample.
    std::vector<int32_t> pairs;
    try {
        pairs.assign(2 * static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return rc::kShuDriveProfileMemory;
    }
    if (DriveProfiles(drive, nullptr, n, pairs.data()) != rc::kOk)
        return kDriveProfileError;

    double periodUs = 0.0;
    if (g_Acquire->GetSamplePeriod(&periodUs) != rc::kOk)
        return rc::kShuSamplePeriod;

    // The last time is the zero point, so earlier samples get negative times. With a 10 us period,
    // a sample 500 counts before the end lands at -500 * 10 * 1e-6 = -0.005 s.
    const double t0 = pairs[2 * static_cast<size_t>(n - 1)];
    double v0 = pairs[1];
    double k = 1.0;
    // Unscaled positions stay raw counts. Scaled ones start at 0 for the first sample and become
    // volumes: a stop transducer uses the stop syringe, otherwise the volumes of the two syringes
    // on the chosen drive are added, entries 0 and 1 for drive 1 and entries 2 and 3 for drive 2.
    if (!scaled) {
        v0 = 0.0;
    } else if (HasStopTransducer()) {
        k = m_stopSyringeVolume * m_ulsPerCountPerMl;
    } else if (drive == 1) {
        k = (m_syringeVolume[0] + m_syringeVolume[1]) * m_ulsPerCountPerMl;
    } else {
        k = (m_syringeVolume[2] + m_syringeVolume[3]) * m_ulsPerCountPerMl;
    }

    // Both vectors get their size before any value is written. If the second resize fails, the
    // first vector has already been resized.
    try {
        if (times)
            times->resize(static_cast<size_t>(n));
        if (positions)
            positions->resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return rc::kShuDriveProfileMemory;
    }
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        if (times)
            (*times)[i] = (pairs[2 * i] - t0) * periodUs * 1e-6;
        if (positions)
            (*positions)[i] = (pairs[2 * i + 1] - v0) * k;
    }
    return rc::kOk;
}
