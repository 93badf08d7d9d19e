/*
 * Exercises the proxy that stands between callers and a circulator driver, from creating a driver
 * by name to binding the one set in the configuration. A spy driver records which calls reach it
 * and whether the calling thread held the proxy's lock, which separates forwarded calls from those
 * the proxy answers itself. Other tests exchange drivers, hold a driver call open on a second
 * thread and compare the proxy's limits with the driver's. Where a binding test needs a
 * configuration, it writes the file before it binds. A driver that does not come up gives way to a
 * placeholder, so the caller still has an object to use.
 */
#include "CirculatorSimulators.h"
#include "TempConfigDir.h"

#include "devices/EmuCirculators.h"
#include "devices/Mtca.h"
#include "devices/QnwDevice.h"
#include "devices/vCirculator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A driver that notes every call it receives and whether the proxy's lock
// was held by the calling thread at the time.
class SpyDriver : public Circulator {
public:
    struct Call {
        std::string name;
        bool locked;
    };

    // Both arguments are kept as references, so the pointer and the list must outlive the driver.
    // The pointer is read anew at each call, not copied here.
    SpyDriver(vCirculator*& proxy, std::vector<Call>& calls) : m_proxy(proxy), m_calls(calls) {}

    // The comma operator runs Note first and returns the last operand, so a call is on record
    // before its answer is given. The getters below also fill their output between the two.
    bool IsConnected() override { return Note("IsConnected"), true; }
    bool Initialise() override { return Note("Initialise"), true; }
    const char* GetName() override { return Note("GetName"), "Spy"; }
    bool IsInitialised() override { return Note("IsInitialised"), true; }
    ResultCode Close() override { return Note("Close"), 0; }
    // Hands the port back as the result, so a test can see that the argument arrived: SetPort(3)
    // must answer 3.
    ResultCode SetPort(int port) override { return Note("SetPort"), ResultCode(port); }
    int GetPort() override { return Note("GetPort"), 7; }
    ResultCode GetSetpoint(float* d) override { return Note("GetSetpoint"), *d = 12.0f, 0; }
    ResultCode SetSetpoint(float d) override {
        Note("SetSetpoint");
        return Circulator::SetSetpoint(d);
    }
    // A driver that fails to store its limits.
    ResultCode SetHighLimit(float) override { return Note("SetHighLimit"), rc::kFailed; }
    // Does not go on to the base class, so m_lowLimit keeps its starting value while the proxy's
    // own copy changes.
    ResultCode SetLowLimit(float) override { return Note("SetLowLimit"), rc::kFailed; }
    ResultCode GetHighLimit(float* d) override { return Note("GetHighLimit"), *d = 1.0f, 0; }
    ResultCode GetLowLimit(float* d) override { return Note("GetLowLimit"), *d = 2.0f, 0; }
    float GetHighLimitValue() override { return Note("GetHighLimitValue"), m_highLimit; }
    float GetLowLimitValue() override { return Note("GetLowLimitValue"), m_lowLimit; }
    ResultCode StartRamp(float, float, float) override { return Note("StartRamp"), 0; }
    ResultCode StopRamp() override { return Note("StopRamp"), 0; }
    ResultCode GetTemperature(float* d) override {
        Note("GetTemperature");
        *d = 33.0f;
        return Circulator::GetTemperature(d);
    }
    ResultCode GetProbe(int* p) override { return Note("GetProbe"), *p = 1, 0; }
    ResultCode SetProbe(int) override { return Note("SetProbe"), 0; }
    ResultCode Reset() override { return Note("Reset"), 0; }
    // Passes the registration on after noting it, so the base class still handles the listener as
    // it would for another driver.
    int RegisterCallback(int channel, CBRegister::Callback cb, uintptr_t context) override {
        Note("RegisterCallback");
        return Circulator::RegisterCallback(channel, cb, context);
    }
    int UnregisterCallback(int channel, CBRegister::Callback cb, uintptr_t context) override {
        Note("UnregisterCallback");
        return Circulator::UnregisterCallback(channel, cb, context);
    }

private:
    void Note(const char* name) {
        // Comparing the owner with the current thread matters: a lock held by some other thread
        // must not count. Without a proxy the call is noted as not locked.
        const bool locked =
            m_proxy && m_proxy->Lock().Owner() == RecursiveSpinLock::CurrentThreadId();
        m_calls.push_back({name, locked});
    }

    vCirculator*& m_proxy;
    std::vector<Call>& m_calls;
};

// A proxy whose driver is a SpyDriver noting into `calls`.
struct SpiedProxy {
    // Runs after the members are built, so the proxy first holds the driver for "None" and then
    // exchanges it for the spy.
    SpiedProxy() { proxy.SetDevice(std::make_unique<SpyDriver>(self, calls)); }

    // Declared before the proxy on purpose: members are destroyed in reverse order, so the proxy
    // goes while the list and the pointer its driver refers to still exist.
    std::vector<SpyDriver::Call> calls;
    // Only the address is taken here; the proxy itself is constructed after this member.
    vCirculator* self = &proxy;
    vCirculator proxy{"None"};
};

} // namespace

using ptysim::Record;

// Several names are aliases of one driver, such as "Test" and "EmuCirculator". A different case,
// an extra space, a shortened name or an empty one yields the placeholder, not a null pointer.
TEST(CirculatorFactory, NamesAreMatchedExactly) {
    const struct {
        const char* name;
        const char* driver;
    } table[] = {
        {"None", "NullCirculator"},
        {"NullCirculator", "NullCirculator"},
        {"Test", "EmuCirculator"},
        {"EmuCirculator", "EmuCirculator"},
        {"EmuPeltier", "EmuPeltier"},
        {"SC150", "SC150"},
        {"RTE7", "RTE7"},
        {"RTE111", "RTE111"},
        {"RTE200", "RTE200"},
        {"MTCA", "MTCA"},
        {"QNW", "QNWPeltier"},
        {"QNWPeltier", "QNWPeltier"},
        {"QNW4Cell", "QNW4Cell"},
        {"QNW6Cell", "QNW6Cell"},
        {"TCM-Series", "TCM-Series"},
        {"test", "NullCirculator"},
        {"mtca", "NullCirculator"},
        {"RTE 200", "NullCirculator"},
        {"", "NullCirculator"},
        {"TCM", "NullCirculator"},
    };
    // Checks a name twice, through the factory itself and through the proxy's constructor, which
    // must agree.
    for (const auto& row : table) {
        std::unique_ptr<Circulator> driver = CreateCirculator(row.name);
        ASSERT_TRUE(driver) << row.name;
        EXPECT_STREQ(driver->GetName(), row.driver) << row.name;
        vCirculator proxy(row.name);
        EXPECT_STREQ(proxy.GetName(), row.driver) << row.name;
    }
}

TEST(vCirculatorTest, EveryForwardedCallHoldsTheLock) {
    SpiedProxy spied;
    vCirculator& proxy = spied.proxy;
    std::vector<SpyDriver::Call>& calls = spied.calls;
    // Taking the driver, the proxy asked its name and registered its relays
    // under the lock.
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& call : calls)
        EXPECT_TRUE(call.locked) << call.name;
    calls.clear();

    float f = 0;
    int p = 0;
    EXPECT_TRUE(proxy.IsConnected());
    EXPECT_TRUE(proxy.Initialise());
    EXPECT_TRUE(proxy.IsInitialised());
    EXPECT_EQ(proxy.SetPort(3), 3u);
    EXPECT_EQ(proxy.GetPort(), 7);
    EXPECT_EQ(proxy.GetSetpoint(&f), 0u);
    EXPECT_FLOAT_EQ(f, 12.0f);
    EXPECT_EQ(proxy.SetSetpoint(20.0f), 0u);
    EXPECT_EQ(proxy.GetHighLimit(&f), 0u);
    EXPECT_EQ(proxy.GetLowLimit(&f), 0u);
    EXPECT_EQ(proxy.StartRamp(1, 2, 3), 0u);
    EXPECT_EQ(proxy.StopRamp(), 0u);
    EXPECT_EQ(proxy.GetTemperature(&f), 0u);
    EXPECT_EQ(proxy.GetProbe(&p), 0u);
    EXPECT_EQ(proxy.SetProbe(1), 0u);
    EXPECT_EQ(proxy.Reset(), 0u);
    // The Peek calls ask the driver for its limit values, so they add two entries to the list;
    // GetHighLimitValue further down answers from the proxy's copy and adds none.
    EXPECT_FLOAT_EQ(proxy.PeekHighLimit(), 95.0f);
    EXPECT_FLOAT_EQ(proxy.PeekLowLimit(), 4.0f);
    // Fifteen forwarded calls and the two Peek calls make 17, so one call on the proxy is exactly
    // one noted call on the driver.
    EXPECT_EQ(calls.size(), 17u);
    for (const auto& call : calls)
        EXPECT_TRUE(call.locked) << call.name;

    // Not forwarded: closing, the family's reserved answers, and the
    // proxy's own limit copies.
    calls.clear();
    EXPECT_EQ(proxy.Close(), 0u);
    EXPECT_EQ(proxy.QueryReserved(), 0u);
    // Starting at 9 shows that GetFlags really writes its three outputs; untouched variables would
    // leave a sum of 27.
    uint32_t a = 9, b = 9, c = 9;
    EXPECT_EQ(proxy.GetFlags(&a, &b, &c), 0u);
    EXPECT_EQ(a + b + c, 0u);
    EXPECT_FLOAT_EQ(proxy.GetHighLimitValue(), 95.0f);
    // The name and the listeners are the proxy's own.
    EXPECT_STREQ(proxy.GetName(), "Spy");
    EXPECT_EQ(proxy.RegisterCallback(0, Record, 0), 1);
    EXPECT_NE(proxy.UnregisterCallback(0, Record, 0), 0);
    EXPECT_TRUE(calls.empty());
}

// A driver call that waits (a controller that has stopped answering) holds
// the proxy's lock: the name and the listeners are answered all the same,
// and a listener that goes is not told afterwards.
TEST(vCirculatorTest, TheNameAndTheListenersDoNotWaitForADriverCallInProgress) {
    // Two flags under one mutex steer the threads: the driver sets inside when its call has begun,
    // and the test sets open to let it finish.
    class WaitingDriver : public EmuCirculator {
    public:
        ResultCode GetTemperature(float* d) override {
            std::unique_lock<std::mutex> hold(lock);
            inside = true;
            changed.notify_all();
            // Waiting releases only this driver's mutex. The proxy's lock stays with the reading
            // thread, which is the state the test needs.
            changed.wait(hold, [this] { return open; });
            return EmuCirculator::GetTemperature(d);
        }
        std::mutex lock;
        std::condition_variable changed;
        bool inside = false;
        bool open = false;
    };
    vCirculator proxy("None");
    auto owned = std::make_unique<WaitingDriver>();
    // The proxy owns the driver after the move, so this reference is good only until the driver is
    // exchanged or the proxy is destroyed.
    WaitingDriver& driver = *owned;
    proxy.SetDevice(std::move(owned));
    std::vector<ptysim::Heard> heard;
    const auto context = reinterpret_cast<uintptr_t>(&heard);
    ASSERT_EQ(proxy.RegisterCallback(1, Record, context), 1);

    std::thread reading([&] {
        float t = 0;
        proxy.GetTemperature(&t);
    });
    {
        std::unique_lock<std::mutex> hold(driver.lock);
        // The predicate also covers a reading thread that got there first, when its notification
        // came before this wait.
        driver.changed.wait(hold, [&] { return driver.inside; });
    }
    // The driver holds the proxy's lock now, and would until it answers.
    EXPECT_STREQ(proxy.GetName(), "EmuCirculator");
    std::vector<ptysim::Heard> other;
    EXPECT_EQ(proxy.RegisterCallback(1, Record, reinterpret_cast<uintptr_t>(&other)), 1);
    // Removed while the reading is still under way, so the value delivered later must reach only
    // the second listener.
    EXPECT_NE(proxy.UnregisterCallback(1, Record, context), 0);
    {
        // The flag changes under the mutex, so the driver cannot miss the change between testing
        // it and going to sleep.
        std::lock_guard<std::mutex> hold(driver.lock);
        driver.open = true;
    }
    driver.changed.notify_all();
    // The join must come before the lists are looked at, because the reading thread is the one
    // that delivers to them.
    reading.join();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(other.size(), 1u);
}

TEST(vCirculatorTest, LimitsAreKeptByTheProxyEvenWhenTheDriverRefusesThem) {
    SpiedProxy spied;
    vCirculator& proxy = spied.proxy;
    // The driver's failure is passed back to the caller, yet the proxy's copy has changed: 80 and
    // 10 in the proxy against 95 and 4 in the driver.
    EXPECT_EQ(proxy.SetHighLimit(80.0f), rc::kFailed);
    EXPECT_EQ(proxy.SetLowLimit(10.0f), rc::kFailed);
    EXPECT_FLOAT_EQ(proxy.GetHighLimitValue(), 80.0f);
    EXPECT_FLOAT_EQ(proxy.GetLowLimitValue(), 10.0f);
    EXPECT_FLOAT_EQ(proxy.PeekHighLimit(), 95.0f);
    EXPECT_FLOAT_EQ(proxy.PeekLowLimit(), 4.0f);
}

TEST(vCirculatorTest, ListenersStayWhenTheDriverIsExchanged) {
    support::FakeClock clock;
    support::ScopedClock useClock(&clock);
    vCirculator proxy("EmuPeltier");
    std::vector<ptysim::Heard> heard;
    const auto context = reinterpret_cast<uintptr_t>(&heard);
    EXPECT_EQ(proxy.RegisterCallback(1, Record, context), 1);
    EXPECT_EQ(proxy.RegisterCallback(1, Record, context), 0); // already there
    EXPECT_EQ(proxy.RegisterCallback(3, Record, context), 1); // no such channel
    float t = 0;
    proxy.GetTemperature(&t);
    // One reading gives one entry, so the refused second registration did not double the listener.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FLOAT_EQ(heard[0].value, 0.0f);

    proxy.SetDevice(std::make_unique<EmuCirculator>());
    proxy.GetTemperature(&t);
    ASSERT_EQ(heard.size(), 2u);
    // The emulated Peltier reported 0 and this driver reports 20, so the value shows that the new
    // driver reached the old listener.
    EXPECT_FLOAT_EQ(heard[1].value, 20.0f);

    // Gone from the new driver, and not brought back by the next exchange.
    proxy.UnregisterCallback(1, Record, context);
    proxy.GetTemperature(&t);
    proxy.SetDevice(std::make_unique<EmuCirculator>());
    proxy.GetTemperature(&t);
    EXPECT_EQ(heard.size(), 2u);

    // A null driver puts the placeholder in.
    proxy.SetDevice(nullptr);
    EXPECT_STREQ(proxy.GetName(), "NullCirculator");
}

TEST(vCirculatorTest, ExchangingTheDriverWhileOthersUseItIsSafe) {
    vCirculator proxy("Test");
    std::atomic<bool> stop{false};
    std::vector<ptysim::Heard> heard;
    std::thread user([&] {
        while (!stop) {
            float t = 0;
            proxy.PeekHighLimit();
            proxy.PeekLowLimit();
            proxy.GetTemperature(&t);
            proxy.SetHighLimit(90.0f);
            proxy.RegisterCallback(0, Record, reinterpret_cast<uintptr_t>(&heard));
            proxy.UnregisterCallback(0, Record, reinterpret_cast<uintptr_t>(&heard));
        }
    });
    // The last round has i = 1999, which is odd, so the loop ends with an EmuCirculator in place;
    // the name check after the join relies on that.
    for (int i = 0; i < 2000; ++i) {
        if (i % 2)
            proxy.SetDevice(std::make_unique<EmuCirculator>());
        else
            proxy.ResetToNull();
    }
    stop = true;
    user.join();
    EXPECT_STREQ(proxy.GetName(), "EmuCirculator");
}

// ---- Start-up binding

namespace {

class CirculatorBindingTest : public ::testing::Test {
protected:
    // The port number is set on the class, not on an object, so it would carry over into the next
    // test unless put back to -1.
    ~CirculatorBindingTest() override { QNWDevice::SetPortNumber(-1); }

    ptysim::FastClock fast{5};
    support::ScopedClock useFast{&fast};
    TempConfigDir config;
};

} // namespace

TEST_F(CirculatorBindingTest, WithoutAFileThePlaceholderIsBound) {
    CirculatorBinding binding = BindConfiguredCirculator();
    EXPECT_EQ(binding.name, "None");
    EXPECT_EQ(binding.port, -1);
    ASSERT_TRUE(binding.circulator);
    EXPECT_STREQ(binding.circulator->GetName(), "NullCirculator");
    EXPECT_FLOAT_EQ(binding.circulator->GetLowLimitValue(), 4.0f);
    EXPECT_FLOAT_EQ(binding.circulator->GetHighLimitValue(), 95.0f);
}

TEST_F(CirculatorBindingTest, TheConfiguredDriverGetsItsPortAndLimits) {
    // Device names a known driver here and wins over the Circulator line. The last case of the
    // next test has a description under Device, and there the Circulator line supplies the name.
    config.Write("Devices/Circulator.conf",
                 "# circulator\r\nDevice:Test\r\nport:1\r\nLowTemperature:10\r\n"
                 "HighTemperature:80\r\nCirculator:ignored\r\n");
    CirculatorBinding binding = BindConfiguredCirculator();
    EXPECT_EQ(binding.name, "Test");
    EXPECT_EQ(binding.port, 1);
    EXPECT_STREQ(binding.circulator->GetName(), "EmuCirculator");
    EXPECT_FLOAT_EQ(binding.circulator->GetLowLimitValue(), 10.0f);
    // Peek asks the driver, so 80 here shows that the limit went beyond the proxy's own copy.
    EXPECT_FLOAT_EQ(binding.circulator->PeekHighLimit(), 80.0f);
}

TEST_F(CirculatorBindingTest, ADriverThatDoesNotComeUpIsReplacedByThePlaceholder) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"Device:Test\r\nport:2\r\n", "Test"},          // the emulation answers on port 1 only
        {"Device:MTCA\r\nport:12\r\n", "MTCA"},         // no such port
        {"Device:RTE7\r\nport:12\r\n", "RTE7"},         // no such port
        {"Device:QNW6Cell\r\nport:12\r\n", "QNW6Cell"}, // holder switched off
        {"port:3\r\n", "Device"},                       // no driver named
        // as the service page saves it: the description under "Device"
        {"Circulator:MTCA\r\nDevice:Melcor MTCA Peltier\r\nport:12\r\n", "MTCA"},
    };
    for (const auto& c : cases) {
        config.Write("Devices/Circulator.conf", c.file);
        CirculatorBinding binding = BindConfiguredCirculator();
        // The binding keeps the configured name although the placeholder is bound, so the name
        // alone does not tell whether the driver came up.
        EXPECT_EQ(binding.name, c.name);
        EXPECT_STREQ(binding.circulator->GetName(), "NullCirculator") << c.file;
        EXPECT_FLOAT_EQ(binding.circulator->GetHighLimitValue(), 95.0f);
        EXPECT_TRUE(binding.circulator->IsInitialised());
    }
}

TEST_F(CirculatorBindingTest, AnAnsweringControllerIsBoundWithItsLimitsWritten) {
    ptysim::ModbusSimulator sim;
    ptysim::ScopedPortMap ports{{{"\\\\.\\COM4", sim.Path()}}};
    config.Write("Devices/Circulator.conf",
                 "Device:MTCA\r\nport:4\r\nLowTemperature:-5\r\nHighTemperature:80\r\n");
    CirculatorBinding binding = BindConfiguredCirculator();
    EXPECT_STREQ(binding.circulator->GetName(), "MTCA");
    // The registers hold tenths of a degree in 16 bits: -5 becomes -50, stored as 65536 - 50 =
    // 65486 = 0xFFCE, and 80 becomes 800.
    EXPECT_EQ(sim.Register(mtca::kLowLimit), 0xFFCE);
    EXPECT_EQ(sim.Register(mtca::kHighLimit), 800);
    // Closing through the proxy leaves the controller's bus open.
    EXPECT_EQ(binding.circulator->Close(), 0u);
    float t = 0;
    // The same scale applies on the way back: 301 is read as 30.1.
    sim.SetRegister(mtca::kTemperature, 301);
    EXPECT_EQ(binding.circulator->GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 30.1f);
}
