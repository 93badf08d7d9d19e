/*
 * Shows and edits the switching times of a KSHU unit. InitialiseDevices has to run first: it
 * decides whether m_device is set, and the read and write methods return at once while it is null.
 * Reading merges what the unit answers into the page state. Writing merges the typed half into
 * that state, sends enables, channels and the all-off time with a busy wait after each command,
 * then publishes the result. Failures are counted along the way and reported in one box at the
 * end.
 */
#include "service/KshuPage.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "devices/Kshu.h"
#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"

using namespace std::chrono_literals;

namespace service {

// On at 100 and off at 350 gives 250. An off time at or before the on time gives 0, not a negative
// length.
int32_t KshuDuration(int32_t on, int32_t off) {
    return off > on ? off - on : 0;
}

KshuStatusTexts KshuStatus(const KshuSelfTest& record, int32_t timerState) {
    // Full-scale volts of the six 12-bit supply readings.
    static constexpr double kScale[KshuSelfTest::kSupplyCount] = {12.0, 60.0, 30.0, 30.0, 6.6, 5.0};
    KshuStatusTexts t;
    t.moduleId = support::Format("%d", record.moduleId);
    for (int i = 0; i < KshuSelfTest::kSupplyCount; ++i) {
        // 4096 counts stand for full scale, so 2048 counts on the first supply are 2048 * 12.0 /
        // 4096 = 6 volts.
        const double volts = record.supplies[i] * kScale[i] / 4096.0;
        // The scales are all positive, so the minus sign of the third supply comes from the format
        // alone: 2048 counts there show as -15.000.
        t.supplies[i] = support::Format(i == 2 ? "-%6.3f" : "%6.3f", volts);
    }
    bool failed = false;
    for (int i = 0; i < KshuSelfTest::kTestCount; ++i) {
        const uint32_t word = record.tests[i];
        // Any word other than kPassed is a failure and is printed as the place where the test
        // failed. One such word turns the overall result to Failed.
        if (word == KshuSelfTest::kPassed) {
            t.tests[i] = "Passed";
        } else {
            t.tests[i] = support::Format("Fail at %d.\n", static_cast<int>(word));
            failed = true;
        }
    }
    t.sqLink = timerState == 1 ? "Sequential" : "Single";
    t.testStatus = failed ? "Failed." : "Passed";
    return t;
}

KshuPageModel::KshuPageModel(std::string title, KSHU* kshu, support::Clock& clock, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_kshu(kshu), m_clock(clock), m_hooks(std::move(hooks)) {}

// A missing unit throws, while a unit that does not initialise or connect gives an offline page.
// The state is published before the early return, so the offline page still gets its status and
// button text.
void KshuPageModel::InitialiseDevices() {
    if (!m_kshu)
        throw PageError(kKshuMissingText);
    // Construction: the unit is the page's device only when it initialises.
    m_device = m_kshu->Initialise() ? m_kshu : nullptr;
    // The page's initialisation asks again.
    bool connected = false;
    if (m_device) {
        m_device->Initialise();
        connected = m_device->IsConnected();
    }
    Edit([&](KshuPageState& s) {
        s.hasDevice = m_device != nullptr;
        s.connected = connected;
        s.status = connected ? "Online" : "Offline";
        s.okText = connected ? "OK" : "Close";
    });
    if (!connected)
        return;
    ReadTimes();
    // Starts at 0 because the call's result is not checked. Any state other than 1 is shown as
    // Single.
    int32_t timerState = 0;
    m_device->GetTimerState(&timerState);
    const KshuStatusTexts texts = KshuStatus(m_device->GetSelfTestRecord(), timerState);
    Edit([&](KshuPageState& s) { s.texts = texts; });
}

// Begins with the times already in the state, so a query that fails keeps the old value for its
// row. The device calls return 0 for success.
void KshuPageModel::ReadTimes() {
    if (!m_device)
        return;
    KshuTimes t = m_state.Read([](const KshuPageState& s) { return s.times; });
    uint32_t enables = 0;
    if (m_device->GetTimerEnables(&enables) == 0) {
        t.timers[0].enabled = enables & 1u;
        t.timers[1].enabled = enables & 2u;
    }
    // The third timer is not queried, so its row is cleared on every read.
    t.timers[2] = KshuRow{};
    bool lastRead = false;
    for (int k = 1; k <= 2; ++k) {
        int32_t on = 0, off = 0;
        // The unit counts channels from 1 and the arrays count from 0.
        lastRead = m_device->GetTimer(k, &on, &off) == 0;
        if (lastRead)
            t.timers[k - 1] = {t.timers[k - 1].enabled, on, off, KshuDuration(on, off)};
    }
    int32_t allOff = 0;
    // The all-off time is accepted only if the last timer read worked as well; the delays below
    // follow the same rule.
    if (m_device->GetTimersAllOffTime(&allOff) == 0 && lastRead)
        t.timersAllOff = allOff;

    // Bit k belongs to delay k + 1, so a mask of 5 enables delays 1 and 3.
    if (m_device->GetDelayEnables(&enables) == 0)
        for (int k = 0; k < 4; ++k)
            t.delays[k].enabled = enables & (1u << k);
    for (int k = 1; k <= 4; ++k) {
        int32_t on = 0, off = 0;
        lastRead = m_device->GetDelay(k, &on, &off) == 0;
        if (lastRead)
            t.delays[k - 1] = {t.delays[k - 1].enabled, on, off, KshuDuration(on, off)};
    }
    if (m_device->GetDelaysAllOffTime(&allOff) == 0 && lastRead)
        t.delaysAllOff = allOff;
    Edit([&](KshuPageState& s) { s.times = t; });
}

// Polls every 10 ms for at most 500 ms, and the stop token can end the wait sooner. It uses
// m_device unchecked, so callers test it first.
void KshuPageModel::WaitWhileUnitBusy() {
    WaitWhileBusy(m_clock, StopToken(), [this] { return m_device->IsBusy(); }, 10ms, 500ms);
}

// Leaves the page busy after the pause. The caller must finish with EndBusy.
void KshuPageModel::MarkBusy() {
    BeginBusy();
    StopWait(m_clock, 250ms, StopToken());
}

// Only the timer half of the typed times is used; the delays stay as the state has them.
void KshuPageModel::WriteTimers(const KshuTimes& typed) {
    if (!m_device)
        return;
    KshuTimes t = m_state.Read([](const KshuPageState& s) { return s.times; });
    t.timers = typed.timers;
    t.timersAllOff = typed.timersAllOff;
    MarkBusy();
    int failures = 0;
    // The third timer's enable bit is sent although its times are not. Timers 1 and 3 enabled give
    // 1 + 4 = 5.
    const uint32_t enables = (t.timers[0].enabled ? 1u : 0u) | (t.timers[1].enabled ? 2u : 0u) |
                             (t.timers[2].enabled ? 4u : 0u);
    if (m_device->EnableTimers(enables) != 0)
        ++failures;
    WaitWhileUnitBusy();
    for (int k = 0; k < 3; ++k) {
        KshuRow& row = t.timers[k];
        row.duration = KshuDuration(row.on, row.off);
        // Leaves after the duration is worked out, so the third row still shows a correct length.
        if (k == 2)
            break; // the third timer is not sent
        if (m_device->SetTimer(k + 1, row.on, row.off) != 0)
            ++failures;
        WaitWhileUnitBusy();
    }
    if (m_device->SetTimersAllOffTime(t.timersAllOff) != 0)
        ++failures;
    WaitWhileUnitBusy();
    // The typed times are published even when some commands failed; the box is then the only sign
    // of it.
    Edit([&](KshuPageState& s) { s.times = t; });
    if (failures)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kKshuTimerErrorText);
    EndBusy();
}

// Follows the same order as WriteTimers, but all four channels are sent. The timers in the state
// are left alone.
void KshuPageModel::WriteDelays(const KshuTimes& typed) {
    if (!m_device)
        return;
    KshuTimes t = m_state.Read([](const KshuPageState& s) { return s.times; });
    t.delays = typed.delays;
    t.delaysAllOff = typed.delaysAllOff;
    MarkBusy();
    int failures = 0;
    uint32_t enables = 0;
    for (int k = 0; k < 4; ++k)
        if (t.delays[k].enabled)
            enables |= 1u << k;
    if (m_device->EnableDelays(enables) != 0)
        ++failures;
    WaitWhileUnitBusy();
    for (int k = 0; k < 4; ++k) {
        KshuRow& row = t.delays[k];
        row.duration = KshuDuration(row.on, row.off);
        if (m_device->SetDelay(k + 1, row.on, row.off) != 0)
            ++failures;
        WaitWhileUnitBusy();
    }
    if (m_device->SetDelaysAllOffTime(t.delaysAllOff) != 0)
        ++failures;
    WaitWhileUnitBusy();
    Edit([&](KshuPageState& s) { s.times = t; });
    if (failures)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kKshuDelayErrorText);
    EndBusy();
}

// Answers with the connection found by InitialiseDevices and does not ask the unit again.
bool KshuPageModel::Ok() {
    EndBusy();
    return m_state.Read([](const KshuPageState& s) { return s.connected; });
}

} // namespace service
