/*
 * Runs the shared code of the device families through minimal fakes: how values are packed into
 * the two listener words, which channels can be registered, which calls tell whom, and which
 * inputs are refused. Later tests cover ownership in the instrument's device table and the
 * process-wide device pointers, which persist between tests and therefore have to be reset. The
 * last test lets listeners come and go while a second thread tells them. Wherever a call is
 * refused, the tests look for silence on the channel as well as for the code.
 */
#include "FakeComms.h"
#include "Fakes.h"

#include "devices/NullDevices.h"
#include "devices/OceanOpticsCCD.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The comms module of this test program: only what device-model code uses.
class EUComms : public FakeCommsServices {};

namespace {

// Listeners receive a float as its raw bits, so the expected word is built the same way:
// Bits(650.0f) is 0x44228000.
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Each value goes through packing, a check of the raw words, and unpacking. The raw check matters
// because listeners take the words apart themselves.
TEST(ListenerWords, PackIntegersFloatsAndDoubles) {
    auto i = devices::PackInt(-3);
    // Only the 32 bits of -3 are kept. A word sign-extended to 64 bits would not match.
    EXPECT_EQ(i.a, 0xFFFFFFFDu);
    EXPECT_EQ(i.b, 0u);
    EXPECT_EQ(devices::UnpackInt(i.a), -3);

    auto f = devices::PackFloat(650.0f, 3);
    EXPECT_EQ(f.a, 0x44228000u);
    EXPECT_EQ(f.b, 3u);
    EXPECT_EQ(devices::UnpackFloat(f.a), 650.0f);

    auto d = devices::PackDouble(250.0); // 0x406F400000000000
    EXPECT_EQ(d.a, 0x00000000u);
    // The high half of a double travels in b and the low half in a.
    EXPECT_EQ(d.b, 0x406F4000u);
    // 250.0 has an all-zero low half; 0.1 has bits in both, so it also shows that the low half
    // survives. The bits come back unchanged, which is why exact equality holds below.
    auto e = devices::PackDouble(0.1); // 0x3FB999999999999A
    EXPECT_EQ(e.a, 0x9999999Au);
    EXPECT_EQ(e.b, 0x3FB99999u);
    EXPECT_EQ(devices::UnpackDouble(e.a, e.b), 0.1);
}

TEST(DeviceRoot, DefaultsAndNames) {
    FakeTitrator titrator;
    Device& root = titrator;
    EXPECT_EQ(root.QueryReserved(), 0u);
    // Null outputs are accepted. With real ones, each 7 has to be overwritten by 0 for the sum to
    // vanish.
    EXPECT_EQ(root.GetFlags(nullptr, nullptr, nullptr), 0u);
    uint32_t a = 7, b = 7, c = 7;
    EXPECT_EQ(root.GetFlags(&a, &b, &c), 0u);
    EXPECT_EQ(a + b + c, 0u);

    // Some families answer a placeholder name of their own; the others fall back to the one from
    // Device. Calling through Device* checks that the override is reached virtually.
    struct NameCase {
        Device* device;
        const char* name;
    };
    FakePmu pmu(1);
    FakeMotor motor;
    FakeAttenuator attenuator;
    FakeLamp lamp;
    FakeStirrer stirrer;
    FakeApd apd;
    FakePem pem;
    FakeAcquire acquire;
    FakePda pda;
    FakeCirculator circulator;
    FakeCellchanger cellchanger;
    FakeKvr kvr;
    OceanOpticsCCD ccd;
    const NameCase names[] = {
        {&pmu, "NoPMU"},         {&motor, "NoMotor"},      {&attenuator, "NoAttenuator"},
        {&lamp, "NoLamp"},       {&stirrer, "NoStirrer"},  {&apd, "Device"},
        {&pem, "Device"},        {&acquire, "Device"},     {&pda, "Device"},
        {&circulator, "Device"}, {&cellchanger, "Device"}, {&titrator, "Device"},
        {&kvr, "Device"},        {&ccd, "Device"}};
    for (const auto& n : names)
        EXPECT_STREQ(n.device->GetName(), n.name);
    EXPECT_FALSE(stirrer.IsConnected());
    EXPECT_EQ(pmu.GetModuleWord1(), 1);
}

// A channel past the last one answers channel minus last. The PMU's last is 5, so 6 gives 1 and 9
// gives 4. Success is non-zero too, so the answer alone does not prove that a registration took
// place: the channel must also be in range.
TEST(Registration, ChannelsPastTheLastAnswerTheirDistance) {
    Listener l;
    FakePmu pmu(3);
    FakeAcquire acquire;
    FakeApd apd;
    FakePda pda;
    FakeCirculator circulator;
    FakeAttenuator attenuator;
    EXPECT_EQ(pmu.RegisterCallback(6, Listener::Callback, l.Context()), 1);
    EXPECT_EQ(pmu.RegisterCallback(9, Listener::Callback, l.Context()), 4);
    // Unregistering follows the same distance rule.
    EXPECT_EQ(pmu.UnregisterCallback(6, Listener::Callback, l.Context()), 1);
    EXPECT_EQ(acquire.RegisterCallback(2, Listener::Callback, l.Context()), 1);
    EXPECT_EQ(apd.RegisterCallback(5, Listener::Callback, l.Context()), 1);
    EXPECT_EQ(pda.RegisterCallback(5, Listener::Callback, l.Context()), 1);
    EXPECT_EQ(circulator.RegisterCallback(3, Listener::Callback, l.Context()), 1);
    EXPECT_EQ(attenuator.RegisterCallback(3, Listener::Callback, l.Context()), 1);
    // A negative channel is refused without touching any register.
    EXPECT_NE(pmu.RegisterCallback(-1, Listener::Callback, l.Context()), 0);

    // A pair registers once per channel.
    EXPECT_NE(pmu.RegisterCallback(0, Listener::Callback, l.Context()), 0);
    // 0 means the pair was already there. The single entry after SetHV confirms that it was not
    // added twice.
    EXPECT_EQ(pmu.RegisterCallback(0, Listener::Callback, l.Context()), 0);
    pmu.SetHV(100.0);
    EXPECT_EQ(l.heard.size(), 1u);
    EXPECT_NE(pmu.UnregisterCallback(0, Listener::Callback, l.Context()), 0);
    // Still one entry: the unregistered listener did not hear this second call.
    pmu.SetHV(100.0);
    EXPECT_EQ(l.heard.size(), 1u);

    // Motor and cell changer take channel 0 only and ignore the others.
    FakeMotor motor;
    FakeCellchanger cellchanger;
    // Here an unknown channel answers 0 rather than a distance.
    EXPECT_EQ(motor.RegisterCallback(1, Listener::Callback, l.Context()), 0);
    EXPECT_EQ(cellchanger.RegisterCallback(1, Listener::Callback, l.Context()), 0);
    EXPECT_NE(motor.RegisterCallback(0, Listener::Callback, l.Context()), 0);
    // The list already holds the PMU's entry, so the move is the second one. Only one is added,
    // since the attempt on channel 1 registered nothing.
    motor.MoveTo(1234);
    ASSERT_EQ(l.heard.size(), 2u);
    EXPECT_EQ(l.heard[1].a, 1234u);
}

TEST(Notifications, PmuChannels) {
    FakePmu pmu(3);
    // One listener per channel, so that a value told on the wrong channel shows up.
    Listener ch[6];
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(pmu.RegisterCallback(i, Listener::Callback, ch[i].Context()), 0);

    EXPECT_EQ(pmu.SetHV(650.0), 0u);
    ASSERT_EQ(ch[0].heard.size(), 1u);
    // The double is narrowed to a float before it is packed. The second word is the number given
    // to the constructor, here 3; the offset below carries 0 there instead.
    EXPECT_EQ(ch[0].heard[0].a, Bits(650.0f));
    EXPECT_EQ(ch[0].heard[0].b, 3u);

    pmu.SetOffset(1.25);
    ASSERT_EQ(ch[1].heard.size(), 1u);
    EXPECT_EQ(ch[1].heard[0].a, Bits(1.25f));
    EXPECT_EQ(ch[1].heard[0].b, 0u);

    pmu.SetFilter(5);
    pmu.SetTarget(8.499f);
    pmu.SetAgcEnables(0x17);
    EXPECT_EQ(ch[2].heard.at(0).a, 5u);
    // The target arrives as a whole number, 8 for 8.499, and not as float bits like the voltage.
    EXPECT_EQ(ch[3].heard.at(0).a, 8u);
    EXPECT_EQ(ch[4].heard.at(0).a, 0x17u);
    // Channel 5 can be registered, but none of the calls above tells it.
    EXPECT_TRUE(ch[5].heard.empty());
    EXPECT_EQ(pmu.SetTestDac(3), 0u);
}

// The count fits in one word, while the period is a double and needs both.
TEST(Notifications, AcquireSampleCountAndPeriod) {
    FakeAcquire acquire;
    Listener count, period;
    acquire.RegisterCallback(0, Listener::Callback, count.Context());
    acquire.RegisterCallback(1, Listener::Callback, period.Context());
    acquire.SetSampleCount(4000);
    acquire.SetSamplePeriod(250.0);
    ASSERT_EQ(count.heard.size(), 1u);
    EXPECT_EQ(count.heard[0].a, 4000u);
    ASSERT_EQ(period.heard.size(), 1u);
    EXPECT_EQ(devices::UnpackDouble(period.heard[0].a, period.heard[0].b), 250.0);
    EXPECT_EQ(period.heard[0].a, 0u);
    EXPECT_EQ(period.heard[0].b, 0x406F4000u);
}

TEST(Notifications, ApdBiasDarkCurrentTemperatureStatus) {
    FakeApd apd;
    Listener ch[5];
    for (int i = 0; i < 5; ++i)
        apd.RegisterCallback(i, Listener::Callback, ch[i].Context());

    // Channel 0 hears every bias that is set, with the index in the first word. Channel 1 hears
    // index 2 only: after setting 1 and then 2, channel 0 has two entries and channel 1 has one.
    apd.SetBias(1, 350.0);
    EXPECT_EQ(ch[0].heard.size(), 1u);
    EXPECT_TRUE(ch[1].heard.empty());
    apd.SetBias(2, 350.0);
    ASSERT_EQ(ch[0].heard.size(), 2u);
    EXPECT_EQ(ch[0].heard[1].a, 2u);
    EXPECT_EQ(ch[0].heard[1].b, Bits(350.0f));
    ASSERT_EQ(ch[1].heard.size(), 1u);
    EXPECT_EQ(ch[1].heard[0].a, 2u);
    EXPECT_EQ(ch[1].heard[0].b, Bits(350.0f));

    apd.SetDarkCurrent(12.5);
    // Reading tells channel 2 as well. The value told is 0, neither the 12.5 set before nor the 99
    // already in the variable.
    double out = 99.0;
    apd.GetDarkCurrent(&out);
    ASSERT_EQ(ch[2].heard.size(), 2u);
    EXPECT_EQ(ch[2].heard[0].a, Bits(12.5f));
    EXPECT_EQ(ch[2].heard[1].a, 0u);

    // The base tells whatever value the caller's variable already holds, so a concrete device has
    // to fill it in before calling the base. The null call tells nobody, which leaves a single
    // entry on channel 3.
    double t = 21.5;
    int word = 1;
    apd.GetTemperature(&t);
    apd.GetStatusWord(&word);
    apd.GetTemperature(nullptr);
    EXPECT_EQ(ch[3].heard.size(), 1u);
    EXPECT_EQ(ch[3].heard[0].a, Bits(21.5f));
    EXPECT_EQ(ch[4].heard.at(0).a, 1u);
}

TEST(Notifications, PdaSettingsAndPresets) {
    FakePda pda;
    Listener ch[5];
    for (int i = 0; i < 5; ++i)
        pda.RegisterCallback(i, Listener::Callback, ch[i].Context());
    pda.SetIntegrationPeriod(1000);
    pda.SetScanPeriod(921);
    pda.SetOffset(-0.5);
    pda.SetGain(40);
    EXPECT_EQ(ch[0].heard.at(0).a, 1000u);
    EXPECT_EQ(ch[1].heard.at(0).a, 921u);
    // Unlike the other settings, the offset is sent as a full double over both words.
    EXPECT_EQ(devices::UnpackDouble(ch[2].heard.at(0).a, ch[2].heard.at(0).b), -0.5);
    EXPECT_EQ(ch[3].heard.at(0).a, 40u);

    // Presets 3 and -1 are out of range: they answer 1 and stay silent although telling was asked
    // for.
    EXPECT_EQ(pda.SelectPreset(3, true), 1u);
    EXPECT_EQ(pda.SelectPreset(-1, true), 1u);
    EXPECT_TRUE(ch[4].heard.empty());
    // A valid preset with false is accepted without telling; with true, channel 4 hears its
    // number.
    EXPECT_EQ(pda.SelectPreset(1, false), 0u);
    EXPECT_TRUE(ch[4].heard.empty());
    EXPECT_EQ(pda.SelectPreset(2, true), 0u);
    EXPECT_EQ(ch[4].heard.at(0).a, 2u);
    EXPECT_EQ(pda.GetCurrentPreset(), 2);

    EXPECT_EQ(pda.GetFastSetting(), 0x10241200u);
    EXPECT_EQ(pda.GetNormalSetting(), 0x10241300u);
}

TEST(Notifications, MotionLightAndAccessories) {
    FakeAttenuator attenuator;
    Listener position, open;
    attenuator.RegisterCallback(1, Listener::Callback, position.Context());
    attenuator.RegisterCallback(2, Listener::Callback, open.Context());
    // 11 is just past the highest position. It is refused before anyone is told, while 10 still
    // passes.
    EXPECT_EQ(attenuator.MoveToPosition(11), 1u);
    EXPECT_TRUE(position.heard.empty());
    EXPECT_EQ(attenuator.MoveToPosition(10), 0u);
    EXPECT_EQ(position.heard.at(0).a, 10u);
    // The open position has the same upper limit. Only the accepted 7 is told, hence the single
    // entry.
    EXPECT_EQ(attenuator.SetOpenPosition(11), 1u);
    EXPECT_EQ(attenuator.SetOpenPosition(7), 0u);
    EXPECT_EQ(open.heard.size(), 1u);
    EXPECT_FALSE(attenuator.IsBusy());

    FakeCellchanger changer;
    Listener cell;
    changer.RegisterCallback(0, Listener::Callback, cell.Context());
    EXPECT_EQ(changer.GetMaxPosition(), 4);
    // With the default maximum of 4, both 5 and 0 are outside the range, so position 0 is no valid
    // cell here.
    EXPECT_EQ(changer.MoveToPosition(5), 0x10220900u);
    EXPECT_EQ(changer.MoveToPosition(0), 0x10220900u);
    EXPECT_TRUE(cell.heard.empty());
    // The setter answers the new maximum, not a result code. Position 5, refused a moment ago, is
    // now accepted.
    EXPECT_EQ(changer.SetMaxPosition(6), 6);
    EXPECT_EQ(changer.MoveToPosition(5), 0u);
    EXPECT_EQ(cell.heard.at(0).a, 5u);

    FakeLamp lamp;
    Listener state;
    lamp.RegisterCallback(0, Listener::Callback, state.Context());
    lamp.TurnOn();
    lamp.TurnOff();
    ASSERT_EQ(state.heard.size(), 2u);
    EXPECT_EQ(state.heard[0].a, 1u);
    EXPECT_EQ(state.heard[1].a, 0u);

    FakeStirrer stirrer;
    Listener speed;
    stirrer.RegisterCallback(0, Listener::Callback, speed.Context());
    EXPECT_EQ(stirrer.SetSpeed(120), 0u);
    EXPECT_EQ(speed.heard.at(0).a, 120u);
    EXPECT_EQ(stirrer.Stop(), 0u);

    FakeMotor motor;
    MotorPosition p{3, 1};
    // All four calls answer the same non-zero code, whether they read or move.
    EXPECT_EQ(motor.ReadPosition3(&p), 0x10203600u);
    EXPECT_EQ(motor.ReadPosition2(&p), 0x10203600u);
    EXPECT_EQ(motor.MovePosition3(p), 0x10203600u);
    EXPECT_EQ(motor.MovePosition2(p), 0x10203600u);

    FakeKvr kvr;
    Listener stale;
    kvr.RegisterCallback(0, Listener::Callback, stale.Context());
    // Going stale tells channel 0 and leaves the flag false. SetInitialised is called directly
    // here; FakeKvr::Initialise would do the same through its first operand.
    EXPECT_EQ(kvr.MarkStale(), 0u);
    EXPECT_EQ(stale.heard.size(), 1u);
    EXPECT_FALSE(kvr.IsInitialisedFlag());
    EXPECT_TRUE(kvr.SetInitialised());
    EXPECT_TRUE(kvr.IsInitialisedFlag());
}

TEST(Notifications, Circulator) {
    FakeCirculator circulator;
    // 4 and 95 are the family's defaults. They can be read as values or through the output
    // pointers, and SetHighLimit replaces the upper one.
    EXPECT_EQ(circulator.GetLowLimitValue(), 4.0f);
    EXPECT_EQ(circulator.GetHighLimitValue(), 95.0f);
    float low = 0, high = 0;
    circulator.GetLowLimit(&low);
    circulator.GetHighLimit(&high);
    EXPECT_EQ(low, 4.0f);
    EXPECT_EQ(high, 95.0f);
    circulator.SetHighLimit(80.0f);
    EXPECT_EQ(circulator.GetHighLimitValue(), 80.0f);
    EXPECT_FALSE(circulator.IsInitialised());

    Listener ch[3];
    for (int i = 0; i < 3; ++i)
        circulator.RegisterCallback(i, Listener::Callback, ch[i].Context());
    circulator.SetSetpoint(25.0f);
    // As with the APD, the temperature told is the one already in the caller's variable, and a
    // null pointer tells nobody.
    float t = 24.5f;
    circulator.GetTemperature(&t);
    circulator.GetTemperature(nullptr);
    circulator.SetProbe(1);
    EXPECT_EQ(circulator.Reset(), 0u);
    EXPECT_EQ(ch[0].heard.at(0).a, Bits(25.0f));
    EXPECT_EQ(ch[1].heard.size(), 1u);
    EXPECT_EQ(ch[1].heard[0].a, Bits(24.5f));
    EXPECT_EQ(ch[2].heard.at(0).a, 1u);
    // Reset's register cannot be subscribed, so nobody else heard anything.
    EXPECT_EQ(ch[0].heard.size() + ch[1].heard.size() + ch[2].heard.size(), 3u);
}

// The instrument builder as the device model sees it: it owns a device
// table and fills the process-wide pointers.
class FakeInstrument : public InstrumentBase {
public:
    const char* GetName() override { return "FakeInstrument"; }
    bool InitialiseDevices() override {
        // Empty slots are skipped and each device's own answer is ignored, so the result is true
        // whatever the devices report.
        for (Device* d : m_table)
            if (d)
                d->Initialise();
        return true;
    }
    Device** GetDeviceTable() override { return m_table; }
    int GetDeviceCount() override { return 48; }
    void ShutdownDevices() override {
        // Iterating by reference clears the slot itself. A second call then finds only null
        // pointers, and deleting those does nothing.
        for (Device*& d : m_table) {
            delete d;
            d = nullptr;
        }
        // The process-wide pointers may refer to the devices just deleted, so they are cleared
        // along with the table.
        ResetDevicePointers();
    }
    void SwitchOffDetectorHV() override {}
    // A virtual call from a destructor runs this class's version, which is the one intended. The
    // members are still alive at this point.
    ~FakeInstrument() override { ShutdownDevices(); }

    // The table owns its devices, so they must come from new. Its size has to match
    // GetDeviceCount.
    Device* m_table[48] = {};
};

TEST(InstrumentBaseTest, DefaultsAndOwnership) {
    FakeInstrument instrument;
    EXPECT_FALSE(instrument.IsConnected());
    EXPECT_TRUE(instrument.Initialise());
    // The table deletes this object. The entry in g_DetectorChannel is only a second reference to
    // it and owns nothing.
    auto* pmu = new FakePmu(4);
    instrument.m_table[17] = pmu;
    g_DetectorChannel[4] = pmu;
    // g_Channel4 is a separate copy of the array entry and follows it only when synchronised.
    SyncDevicePointerCopies();
    EXPECT_EQ(g_Channel4, pmu);
    EXPECT_TRUE(instrument.InitialiseDevices());
    // The destructor runs the same shutdown again when the test ends, this time on an empty table.
    instrument.ShutdownDevices();
    EXPECT_EQ(g_Channel4, nullptr);
    EXPECT_EQ(instrument.GetDeviceTable()[17], nullptr);
}

TEST(TitratorFamily, SettersKeepTheirValues) {
    FakeTitrator titrator;
    EXPECT_EQ(titrator.GetPort(), -1);
    // The mode is what GetPort answers: -1 before it is set, 4 afterwards.
    titrator.SetMode(4);
    EXPECT_EQ(titrator.GetPort(), 4);
    EXPECT_EQ(titrator.GetCellVolume(), 5.0f);
    EXPECT_EQ(titrator.GetTitrantConcentration(), 1.0f);
    // The initial volume is also where the added volume starts, so both read 0.25.
    titrator.SetInitialVolume(0.25f);
    EXPECT_EQ(titrator.GetInitialVolume(), 0.25f);
    EXPECT_EQ(titrator.GetAddedVolume(), 0.25f);
    titrator.SetDescription("two syringes");
    EXPECT_EQ(titrator.GetDescription(), "two syringes");
    EXPECT_FALSE(titrator.IsTitrating());
    // Initialising the syringes succeeds here, yet no syringe counts as ready.
    EXPECT_TRUE(titrator.InitialiseSyringes());
    EXPECT_FALSE(titrator.IsSyringeReady());
}

TEST(DevicePointersTest, ResetCopiesAndComms) {
    // Pointers left over from an earlier test would spoil the checks, so the test starts from a
    // cleared state.
    ResetDevicePointers();
    EXPECT_EQ(g_StdMono, nullptr);
    EXPECT_EQ(g_Channel6, nullptr);
    EXPECT_EQ(g_EUComms, nullptr);

    FakePmu channel(3);
    FakeMotor motor;
    g_DetectorChannel[3] = &channel;
    g_MotorByNumber[4] = &motor;
    SyncDevicePointerCopies();
    EXPECT_EQ(g_Channel3, &channel);
    // Only index 3 was filled in, so the neighbouring copy stays null.
    EXPECT_EQ(g_Channel4, nullptr);
    EXPECT_EQ(g_Motor4, &motor);
    EXPECT_EQ(g_DetectorChannel[0], nullptr);

    EUComms comms;
    // One call sets both pointers: the full module, and the narrower services interface that
    // device-model code uses.
    SetEUComms(&comms);
    EXPECT_EQ(g_EUComms, &comms);
    ASSERT_EQ(g_EUCommsServices, &comms);
    g_EUCommsServices->SetHVShutdown(1);
    EXPECT_EQ(comms.hvShutdown, std::vector<uint8_t>{1});

    // Reset clears pointers without deleting anything; channel, motor and comms are locals. It
    // runs before they go out of scope, so no global is left pointing at them.
    ResetDevicePointers();
    EXPECT_EQ(g_Channel3, nullptr);
    EXPECT_EQ(g_DetectorChannel[3], nullptr);
    EXPECT_EQ(g_MotorByNumber[4], nullptr);
    EXPECT_EQ(g_EUCommsServices, nullptr);
}

} // namespace

namespace {

// The sample units' probes tell their temperature listeners when read.
class TellingSsc : public NullSSC {
public:
    // The qualified call goes straight to SSC, which tells the value already in *degrees.
    ResultCode GetTemperature(float* degrees) override { return SSC::GetTemperature(degrees); }
};
class TellingKshu : public NullSHU {
public:
    ResultCode GetTemperature(float* degrees) override { return KSHU::GetTemperature(degrees); }
};

// A device whose listeners a reader or a worker tells while a window comes
// and goes: the stirrer's speed set, the E-SHU's and the K-SHU's probe read.
struct Told {
    const char* name;
    // The channel that tell reports on; listen and leave must be given the same one.
    int channel;
    std::function<std::unique_ptr<Device>()> make;
    // The integer is just a running number that each entry turns into a value within its device's
    // range.
    std::function<void(Device&, int)> tell;
    std::function<int(Device&, int, CBRegister::Callback, uintptr_t)> listen, leave;
};

// Wraps one device type behind functions that take Device&. The casts are unchecked, so an entry's
// functions may only be used on a device from the same entry's make. tell is captured by value
// because the returned Told outlives this call.
template <class D> Told ToldBy(const char* name, int channel, std::function<void(D&, int)> tell) {
    return {name,
            channel,
            [] { return std::make_unique<D>(); },
            [tell](Device& d, int v) { tell(static_cast<D&>(d), v); },
            [](Device& d, int c, CBRegister::Callback cb, uintptr_t x) {
                return static_cast<D&>(d).RegisterCallback(c, cb, x);
            },
            [](Device& d, int c, CBRegister::Callback cb, uintptr_t x) {
                return static_cast<D&>(d).UnregisterCallback(c, cb, x);
            }};
}

std::vector<Told> ToldDevices() {
    // The running number is folded into range: 0 to 255 for the speed, 0 to 99 for the
    // temperatures below.
    return {ToldBy<FakeStirrer>("stirrer", 0, [](FakeStirrer& s, int v) { s.SetSpeed(v % 256); }),
            ToldBy<TellingSsc>("E-SHU probe", 1,
                               [](TellingSsc& s, int v) {
                                   float t = static_cast<float>(v % 100);
                                   s.GetTemperature(&t);
                               }),
            ToldBy<TellingKshu>("K-SHU probe", 1, [](TellingKshu& k, int v) {
                float t = static_cast<float>(v % 100);
                k.GetTemperature(&t);
            })};
}

} // namespace

// A window registers and unregisters while a worker or a reader tells the
// listeners: the listeners are never changed and told at once; once the
// window has unregistered, it is told nothing more (it may go); and a
// listener that registers another from its callback is heard in the same
// broadcast.
TEST(DeviceListeners, ComeAndGoWhileAWorkerTellsThem) {
    for (const Told& c : ToldDevices()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Device> device = c.make();
        std::atomic<bool> done{false};
        // The worker uses device, done and c by reference, so it has to be joined before they go
        // away at the end of the pass.
        std::thread worker([&] {
            for (int i = 0; !done; ++i) c.tell(*device, i);
        });
        Listener window;
        // Many quick rounds give the two threads a good chance of meeting in the middle of a
        // broadcast.
        for (int i = 0; i < 2000; ++i) {
            c.listen(*device, c.channel, Listener::Callback, window.Context());
            c.leave(*device, c.channel, Listener::Callback, window.Context());
        }

        // A window that goes while its callback runs on the worker.
        struct Slow {
            // inside reports that the callback has begun, gone that unregistering has returned.
            // The pause keeps the callback running while the main thread unregisters. If
            // unregistering did not wait for the callback, gone would be true by the end of the
            // pause and toldAfterGoing would be set.
            std::atomic<bool> inside{false}, gone{false}, toldAfterGoing{false};
            static void Callback(uintptr_t context, uintptr_t, uintptr_t) {
                auto* slow = reinterpret_cast<Slow*>(context);
                slow->inside = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (slow->gone) slow->toldAfterGoing = true;
            }
        } slow;
        const auto context = reinterpret_cast<uintptr_t>(&slow);
        c.listen(*device, c.channel, &Slow::Callback, context);
        // Waits for at least five seconds before giving up, so that the unregistering below really
        // meets a running callback.
        for (int i = 0; i < 5000 && !slow.inside; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(slow.inside);
        c.leave(*device, c.channel, &Slow::Callback, context);
        // Set only once leave has returned; from then on, no callback may still be running.
        slow.gone = true;
        // The worker loops until done is set, so this has to come before join. After the join,
        // toldAfterGoing can no longer change.
        done = true;
        worker.join();
        EXPECT_FALSE(slow.toldAfterGoing) << "told after it had unregistered";

        // First registers second from inside the broadcast, on the thread that is doing the
        // telling. Registration must therefore not block on a lock that the broadcast already
        // holds.
        struct Chain {
            const Told* c;
            Device* device;
            Listener second;
            static void First(uintptr_t context, uintptr_t, uintptr_t) {
                auto* chain = reinterpret_cast<Chain*>(context);
                chain->c->listen(*chain->device, chain->c->channel, Listener::Callback,
                                 chain->second.Context());
            }
        } chain{&c, device.get(), {}};
        c.listen(*device, c.channel, &Chain::First, reinterpret_cast<uintptr_t>(&chain));
        // The worker has finished, so this is the only broadcast that chain hears. One entry in
        // second means that it was reached in the same pass that added it.
        c.tell(*device, 7);
        EXPECT_EQ(chain.second.heard.size(), 1u);
    }
}
