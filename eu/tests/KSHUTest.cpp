// The stopped-flow unit against the counting fake unit: its status words,
// the timer and delay settings behind the flash key, the shot count, the
// bounded waits and the drive profiles read through the card binding.
#include "eu/EUKSHU.h"

#include "devices/DevicePointers.h"

#include "../../devices/tests/Fakes.h"
#include "MotorFake.h"

#include <functional>
#include <vector>

using namespace eutest;
using namespace std::chrono_literals;

namespace {

// The slot picks the status block that the fixture fills and comes back as the first parameter of
// each command checked here.
constexpr int kShuSlot = 5;

// The point acquisition device, as far as the drive profiles need it.
class PeriodAcquire : public FakeAcquire {
public:
    // The period is written even when result is a failure, so the caller has to go by the answered
    // code and not by whether a value arrived.
    ResultCode GetSamplePeriod(double* periodUs) override {
        if (periodUs)
            *periodUs = period;
        return result;
    }
    // Microseconds per time count. Ten counts at 25.0 make 250 us, which gives the 0.00025 s steps
    // expected in the drive profile test.
    double period = 25.0;
    ResultCode result = 0;
};

// Drive profiles the card library hands out: (time count, position) pairs.
struct Profiles {
    // The card table holds plain function pointers without a context argument, so Call needs one
    // shared object to find its data. That object outlives a single test, which is why SetUp
    // overwrites it.
    static Profiles& Get() {
        static Profiles p;
        return p;
    }
    std::vector<int32_t> pairs; // flattened
    // When false, the count query succeeds but leaves the caller's variable alone, which shows
    // what the caller had set it to beforehand.
    bool writeCount = true;
    // Answered by the count query alone; copying the points answers 0 whatever is set here.
    int32_t countResult = 0;
    int calls = 0;

    // Serves both steps of a profile read: a non-null count asks how many points there are, a null
    // count copies them. Six flattened numbers are reported as 3 points.
    static int32_t Call(int32_t, int32_t* count, int32_t capacity, int32_t* points) {
        Profiles& p = Get();
        ++p.calls;
        if (count) {
            if (p.writeCount)
                *count = static_cast<int32_t>(p.pairs.size() / 2);
            return p.countResult;
        }
        // Stops at the caller's room or at the end of the data, whichever comes first. Each point
        // takes two numbers, so a capacity of 2 copies at most four even when six are held.
        for (int32_t i = 0; i < 2 * capacity && i < static_cast<int32_t>(p.pairs.size()); ++i)
            points[i] = p.pairs[static_cast<size_t>(i)];
        return 0;
    }
};

class KSHUTest : public FakeUnitFixture {
protected:
    void SetUp() override {
        FakeUnitFixture::SetUp();
        table = FakeUnit::Table();
        table.driveProfiles = Profiles::Call;
        SetCardFunctionsForTests(&table);
        // Clears pairs, results and the call counter left by the test before, since the object is
        // shared by the whole process.
        Profiles::Get() = Profiles{};
        uint16_t* w = block();
        w[0] = EUStatusWords;
        // The module type sits in the high byte of this word, hence the shift.
        w[EUModuleWordTypeVersion1] = EUModuleKSHU << 8;
        // 13 is 8 + 4 + 1. The status test later stores 8 alone and expects neither flag, so bit 3
        // by itself means neither present nor transducer.
        w[EUKSHUWordStatus] = 13; // present, transducer
        w[EUKSHUWordTemperature] = 2048;
    }
    void TearDown() override {
        // The profile test points g_Acquire at one of its own locals, which is gone by the time
        // this runs, so the device pointers are reset before the base fixture is taken down.
        ResetDevicePointers();
        FakeUnitFixture::TearDown();
    }

    uint16_t* block() { return unit().modules[kShuSlot]; }
    // Moves the fake clock past the 10 ms for which a module status block is cached, so the next
    // getter has to ask the unit again.
    void Expire() { clock.Advance(20ms); }
    // Gives the first five parameters of the latest call with this code. Element 0 is the slot, so
    // a setting's own first parameter is element 1.
    std::vector<int32_t> Params(uint32_t code) {
        const FakeCall c = unit().Last(code);
        return std::vector<int32_t>(c.p, c.p + 5);
    }

    // Bound by address in SetUp, so it must live through the test body; a local of SetUp would
    // leave the binding dangling.
    CardFunctionTable table{};
};

TEST_F(KSHUTest, StatusWordsGiveTimesEnablesTriggerAndTemperature) {
    uint16_t* w = block();
    // Within a timer's or delay's words the off time comes first and the on time two words later,
    // while the getters hand out on before off. Different values in each place would show up a
    // swap.
    Put32(w, EUKSHUWordTimer1Off, 200);
    Put32(w, EUKSHUWordTimer1Off + 2, 0x12345);
    Put32(w, EUKSHUWordTimer2Off, 700);
    Put32(w, EUKSHUWordTimer2Off + 2, 500);
    // Each delay gets its own pair, for example 30 off and 300 on for delay 3, so reading a
    // neighbour's words would fail.
    for (int d = 1; d <= 4; ++d) {
        Put32(w, EUKSHUDelayOffWord(d), 10 * d);
        Put32(w, EUKSHUDelayOffWord(d) + 2, 100 * d);
    }
    Put32(w, EUKSHUWordTimersAllOff, 1000);
    Put32(w, EUKSHUWordDelaysAllOff, 3500);
    Put32(w, EUKSHUWordPostTrigger, 77);
    // All eight bits are set to show the masking: the timer enables read back as 0x13 (bits 0, 1
    // and 4), the delay enables as 7 (bits 0 to 2). The trigger word 3 likewise reads back as 1.
    w[EUKSHUWordTimerEnables] = 0xFF;
    w[EUKSHUWordDelayEnables] = 0xFF;
    w[EUKSHUWordTrigger] = 3;
    w[EUKSHUWordTemperature] = 2560;

    EUKSHU kshu(kShuSlot);
    ASSERT_TRUE(kshu.Initialise());
    EXPECT_TRUE(kshu.IsConnected());
    EXPECT_TRUE(kshu.HasTransducer());
    EXPECT_STREQ(kshu.GetName(), "KSHU");

    int32_t on = 0, off = 0;
    ASSERT_EQ(kshu.GetTimer(1, &on, &off), 0u);
    EXPECT_EQ(on, 0x12345);
    EXPECT_EQ(off, 200);
    // Either half can be left out: a null off pointer is accepted and the on time is still
    // delivered.
    ASSERT_EQ(kshu.GetTimer(2, &on, nullptr), 0u);
    EXPECT_EQ(on, 500);
    for (int d = 1; d <= 4; ++d) {
        ASSERT_EQ(kshu.GetDelay(d, &on, &off), 0u);
        EXPECT_EQ(on, 100 * d);
        EXPECT_EQ(off, 10 * d);
    }
    int32_t t = 0;
    EXPECT_EQ(kshu.GetTimersAllOffTime(&t), 0u);
    EXPECT_EQ(t, 1000);
    EXPECT_EQ(kshu.GetDelaysAllOffTime(&t), 0u);
    EXPECT_EQ(t, 3500);
    EXPECT_EQ(kshu.GetPostTriggerDelay(&t), 0u);
    EXPECT_EQ(t, 77);
    uint32_t enables = 0;
    EXPECT_EQ(kshu.GetTimerEnables(&enables), 0u);
    EXPECT_EQ(enables, 0x13u);
    EXPECT_TRUE(kshu.IsTimer1Enabled());
    EXPECT_EQ(kshu.GetDelayEnables(&enables), 0u);
    EXPECT_EQ(enables, 7u);
    int32_t trigger = 0;
    EXPECT_EQ(kshu.GetTriggerState(&trigger), 0u);
    EXPECT_EQ(trigger, 1);
    float degrees = 0;
    EXPECT_EQ(kshu.GetTemperature(&degrees), 0u);
    EXPECT_FLOAT_EQ(degrees, 25.0f);

    // Timers are numbered 1 and 2, delays 1 to 4; numbers just outside get their own error codes,
    // not a neighbour's words.
    EXPECT_EQ(kshu.GetTimer(3, &on, &off), rc::kShuIllegalTimer);
    EXPECT_EQ(kshu.GetDelay(0, &on, &off), rc::kShuIllegalDelay);
    EXPECT_EQ(kshu.GetDelay(5, &on, &off), rc::kShuIllegalDelay);

    // A unit that is not present.
    w[EUKSHUWordStatus] = 8;
    // Without this the cached block, still holding status 13, could answer the two checks below.
    Expire();
    EXPECT_FALSE(kshu.IsConnected());
    EXPECT_FALSE(kshu.HasTransducer());
}

// The unit fails each read with the same general code, and each getter must replace it with one
// that names what could not be read.
TEST_F(KSHUTest, FailedReadsAnswerEachGettersOwnCode) {
    EUKSHU kshu(kShuSlot);
    const auto fail = static_cast<int32_t>(rc::kEUFailed);
    struct Case {
        ResultCode expected;
        std::function<ResultCode()> call;
    } cases[] = {
        {rc::kShuGetTemperature,
         [&] {
             float f = 0;
             return kshu.GetTemperature(&f);
         }},
        {rc::kShuGetTrigger,
         [&] {
             int32_t v = 0;
             return kshu.GetTriggerState(&v);
         }},
        {rc::kShuGetTimers,
         [&] {
             int32_t v = 0;
             return kshu.GetTimer(1, &v, &v);
         }},
        {rc::kShuGetTimersAllOff,
         [&] {
             int32_t v = 0;
             return kshu.GetTimersAllOffTime(&v);
         }},
        {rc::kShuGetPostTrigger,
         [&] {
             int32_t v = 0;
             return kshu.GetPostTriggerDelay(&v);
         }},
        {rc::kShuGetTimerEnables,
         [&] {
             uint32_t v = 0;
             return kshu.GetTimerEnables(&v);
         }},
        {rc::kShuGetDelay,
         [&] {
             int32_t v = 0;
             return kshu.GetDelay(2, &v, &v);
         }},
        {rc::kShuGetDelaysAllOff,
         [&] {
             int32_t v = 0;
             return kshu.GetDelaysAllOffTime(&v);
         }},
        {rc::kShuGetDelayEnables,
         [&] {
             uint32_t v = 0;
             return kshu.GetDelayEnables(&v);
         }},
    };
    for (const Case& c : cases) {
        // A block still in the cache would let the getter succeed without meeting the scripted
        // failure, so it is aged before each case.
        Expire();
        unit().statusResults = {fail};
        EXPECT_EQ(c.call(), c.expected) << std::hex << c.expected;
    }
    EXPECT_EQ(kshu.GetRamState(1, nullptr), rc::kShuRamStateUnsupported);
}

// The command parameters are 16-bit halves of 32-bit times. 1000000 is 15 * 65536 + 16960, so it
// goes out as 15, 16960; 70000 goes out as 1, 4464. For timers and delays the on time precedes the
// off time, the reverse of the status block.
TEST_F(KSHUTest, SettingsGoBehindTheFlashKeyWithTimesHighHalfFirst) {
    EUKSHU kshu(kShuSlot);
    ASSERT_TRUE(kshu.Initialise());
    unit().calls.clear();

    ASSERT_EQ(kshu.SetTimersAllOffTime(1000000), 0u);
    EXPECT_EQ(Params(EUCmdKSHUSetTimersAllOffTime), (std::vector<int32_t>{kShuSlot, 15, 16960, 0, 0}));
    EXPECT_EQ(Params(EUCmdKSHUFlashKey), (std::vector<int32_t>{kShuSlot, EUFlashKey, 0, 0, 0}));
    ASSERT_EQ(kshu.SetDelay(3, 0x10001, 70000), 0u);
    EXPECT_EQ(Params(EUCmdKSHUSetDelay3), (std::vector<int32_t>{kShuSlot, 1, 1, 1, 4464}));
    ASSERT_EQ(kshu.SetTimer(2, 5, 6), 0u);
    EXPECT_EQ(Params(EUCmdKSHUSetTimer2), (std::vector<int32_t>{kShuSlot, 0, 5, 0, 6}));
    // The enable bits are masked on the way out just as they are on the way in: 0xFF is sent as
    // 0x13.
    ASSERT_EQ(kshu.EnableTimers(0xFF), 0u);
    EXPECT_EQ(Params(EUCmdKSHUEnableTimers)[1], 0x13);
    EXPECT_TRUE(kshu.IsTimer1Enabled());
    ASSERT_EQ(kshu.EnableDelays(0xFF), 0u);
    EXPECT_EQ(Params(EUCmdKSHUEnableDelays)[1], 7);
    ASSERT_EQ(kshu.SetPostTriggerDelay(300), 0u);
    // Emptied here so that the two emptiness checks below cover the getter as well as the refused
    // settings.
    unit().calls.clear();
    int32_t delay = 0;
    EXPECT_EQ(kshu.GetPostTriggerDelay(&delay), 0u); // known: no status read
    EXPECT_EQ(delay, 300);
    EXPECT_TRUE(unit().calls.empty());

    // Range errors send nothing.
    EXPECT_EQ(kshu.SetTimersAllOffTime(1000001), rc::kShuTimersAllOffRange);
    // The limits are tried from both sides: 1000000 was accepted above, while 1000001 and -1 are
    // refused before the flash key is sent.
    EXPECT_EQ(kshu.SetDelaysAllOffTime(-1), rc::kShuDelaysAllOffRange);
    EXPECT_EQ(kshu.SetPostTriggerDelay(1000001), rc::kShuPostTriggerRange);
    EXPECT_EQ(kshu.SetTimer(0, 1, 2), rc::kShuIllegalTimer);
    EXPECT_EQ(kshu.SetDelay(5, 1, 2), rc::kShuIllegalDelay);
    EXPECT_TRUE(unit().calls.empty());

    // A refused key is answered and the setting not sent.
    unit().commandResults[EUCmdKSHUFlashKey] = {static_cast<int32_t>(rc::kEUBadParameters)};
    EXPECT_EQ(kshu.SetDelaysAllOffTime(10), rc::kEUBadParameters);
    // The key goes first, so its refusal has to end the call before the setting itself is sent.
    EXPECT_EQ(unit().Commands(EUCmdKSHUSetDelaysAllOffTime), 0);
}

// The wanted times are compared with those in the unit's status block, here on 1000 and off 2000.
// Equal times answer success without a command; a difference of one count in either is enough to
// send both.
TEST_F(KSHUTest, ATimerAlreadySetSendsNothing) {
    Put32(block(), EUKSHUWordTimer1Off, 2000);
    Put32(block(), EUKSHUWordTimer1Off + 2, 1000);
    EUKSHU kshu(kShuSlot);
    unit().calls.clear();
    EXPECT_EQ(kshu.SetTimer(1, 1000, 2000), 0u);
    // Counts commands rather than recorded calls, because the comparison may itself need a status
    // read.
    EXPECT_EQ(unit().CommandsSent().size(), 0u);
    EXPECT_EQ(kshu.SetTimer(1, 1000, 2001), 0u);
    EXPECT_EQ(Params(EUCmdKSHUSetTimer1), (std::vector<int32_t>{kShuSlot, 0, 1000, 0, 2001}));
}

// A start takes one shot from the count and tells the listeners the new count. With no shots left
// it is refused and the unit hears nothing.
TEST_F(KSHUTest, StartTimersUsesAShotAndRefusesWhenEmpty) {
    EUKSHU kshu(kShuSlot);
    ASSERT_TRUE(kshu.Initialise());
    Listener heard;
    kshu.RegisterCallback(0, Listener::Callback, heard.Context());
    kshu.SetShotCount(0);
    EXPECT_EQ(kshu.StartTimers(), rc::kShuEmpty);
    EXPECT_EQ(unit().Commands(EUCmdKSHUStartTimers), 0);

    kshu.SetShotCount(5);
    EXPECT_EQ(kshu.StartTimers(), 0u);
    EXPECT_EQ(kshu.GetShotCount(), 4);
    EXPECT_EQ(unit().Last(EUCmdKSHUStartTimers).p[0], kShuSlot);
    // The listener was registered before both SetShotCount calls and the refused start, so a
    // single event shows that none of those notify.
    ASSERT_EQ(heard.heard.size(), 1u);
    EXPECT_EQ(heard.heard[0].a, 4u);
}

TEST_F(KSHUTest, WaitsForABusyModuleAreBounded) {
    EUKSHU kshu(kShuSlot);
    ASSERT_TRUE(kshu.Initialise());
    // A lone entry keeps being answered on each poll, so the module never becomes free and the
    // waits have to end by their own limit.
    unit().commandResults[EUCmdGetBusyStatus] = {static_cast<int32_t>(rc::kEUBusy)};

    auto start = clock.Now();
    // A setting gives up after about 5 s and answers busy, although its command went out once. A
    // start below waits about 2 s and then still answers success.
    EXPECT_EQ(kshu.EnableDelays(1), rc::kEUBusy);
    EXPECT_GE(clock.Now() - start, 5s);
    EXPECT_LT(clock.Now() - start, 6s);
    EXPECT_EQ(unit().Commands(EUCmdKSHUEnableDelays), 1);

    start = clock.Now();
    EXPECT_EQ(kshu.StartDelays(), 0u);
    EXPECT_GE(clock.Now() - start, 2s);
    EXPECT_LT(clock.Now() - start, 3s);
    EXPECT_EQ(unit().Commands(EUCmdKSHUStartDelays), 1);
}

TEST_F(KSHUTest, DriveProfilesAreTimedBackFromTheLastSample) {
    EUKSHU kshu(kShuSlot);
    std::vector<double> times, volumes;
    EXPECT_EQ(kshu.ReadDriveProfile(1, &times, &volumes, 0),
              KSHU::kDriveProfileError); // no g_Acquire
    PeriodAcquire acquire;
    g_Acquire = &acquire;
    // The drives are numbered 1 and 2.
    EXPECT_EQ(kshu.ReadDriveProfile(3, &times, &volumes, 0), rc::kShuIllegalDrive);

    // A library that writes no count leaves it at 0: no data.
    Profiles::Get().pairs = {10, 100, 20, 150};
    Profiles::Get().writeCount = false;
    EXPECT_EQ(kshu.ReadDriveProfile(1, &times, &volumes, 0), rc::kShuNoDriveProfile);

    Profiles::Get().writeCount = true;
    Profiles::Get().pairs = {10, 100, 20, 150, 30, 400};
    ASSERT_EQ(kshu.ReadDriveProfile(1, &times, &volumes, 0), 0u);
    ASSERT_EQ(times.size(), 3u);
    // Times count back from the last sample in seconds: (10 - 30) * 25 us = -0.0005 s, and the
    // last point is 0. With the last argument 0 the positions come back as they are.
    EXPECT_DOUBLE_EQ(times[0], -0.0005);
    EXPECT_DOUBLE_EQ(times[1], -0.00025);
    EXPECT_DOUBLE_EQ(times[2], 0.0);
    EXPECT_EQ(volumes, (std::vector<double>{100, 150, 400}));

    // Scaled: volumes pushed from the first sample, by the drive's syringes.
    kshu.SetSyringeVolume(2, 1.0);
    kshu.SetSyringeVolume(3, 3.0);
    kshu.SetUlsPerCountPerMl(0.5);
    ASSERT_EQ(kshu.ReadDriveProfile(2, &times, &volumes, 1), 0u);
    // Counts from the first sample times 0.5 times the summed syringes, 1.0 + 3.0: (150 - 100) *
    // 0.5 * 4 = 100 and (400 - 100) * 0.5 * 4 = 600.
    EXPECT_EQ(volumes, (std::vector<double>{0, 100, 600}));
    kshu.SetHasStopTransducer(true);
    kshu.SetStopSyringeVolume(2.0);
    ASSERT_EQ(kshu.ReadDriveProfile(2, &times, &volumes, 1), 0u);
    // With a stop transducer the stop syringe's 2.0 takes the place of that sum of 4, so the
    // volumes halve: 300 * 0.5 * 2 = 300.
    EXPECT_EQ(volumes, (std::vector<double>{0, 50, 300}));

    Profiles::Get().pairs = {1, 2};
    // One point is too few for a profile; two are enough to get as far as asking for the sample
    // period below.
    EXPECT_EQ(kshu.ReadDriveProfile(1, &times, &volumes, 0), rc::kShuNoDriveProfile);
    Profiles::Get().pairs = {1, 2, 3, 4};
    acquire.result = rc::kFailed;
    EXPECT_EQ(kshu.ReadDriveProfile(1, &times, &volumes, 0), rc::kShuSamplePeriod);
    Profiles::Get().countResult = 1;
    // The sample period still fails here, yet the count query's error is the one answered, so the
    // card is asked first.
    EXPECT_EQ(kshu.ReadDriveProfile(1, &times, &volumes, 0), KSHU::kDriveProfileError);
}

} // namespace

// The record is zero until Initialise copies it from the status block. A result word of 0xFFFF
// means passed; other values, such as the 7 below, are kept as they were read.
TEST_F(KSHUTest, InitialiseFillsTheSelfTestRecord) {
    EUKSHU kshu(kShuSlot);
    EXPECT_EQ(kshu.GetSelfTestRecord().moduleId, 0); // nothing read yet
    uint16_t* w = block();
    w[EUKSHUWordSelfTestModuleId] = 6;
    for (int i = 0; i < KshuSelfTest::kSupplyCount; ++i)
        w[EUKSHUWordSelfTestSupplies + i] = static_cast<uint16_t>(2000 + i);
    for (int i = 0; i < KshuSelfTest::kTestCount; ++i)
        w[EUKSHUWordSelfTestResults + i] = 0xFFFF;
    w[EUKSHUWordSelfTestResults + 10] = 7; // transducer B failed at step 7
    ASSERT_TRUE(kshu.Initialise());
    const KshuSelfTest& r = kshu.GetSelfTestRecord();
    EXPECT_EQ(r.moduleId, 6);
    EXPECT_EQ(r.supplies[0], 2000u);
    EXPECT_EQ(r.supplies[5], 2005u);
    EXPECT_EQ(r.tests[0], KshuSelfTest::kPassed);
    EXPECT_EQ(r.tests[10], 7u);
}
