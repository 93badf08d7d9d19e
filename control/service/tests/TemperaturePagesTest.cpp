// The temperature control unit page and the QNW cell-holder page, on
// scripted circulators, cell changer and stirrer.

#include "PeripheryFakes.h"

#include "../../../devices/tests/TempConfigDir.h"

#include "service/TemperaturePages.h"

#include "devices/AutoCellchanger.h"
#include "devices/Circulator.h"
#include "devices/Config.h"
#include "devices/vCirculator.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace service::test {
namespace {

// A unit that answers on one port number only; counts live units and
// records what was done to each.
struct UnitWorld {
    // A port number as SetPort takes it, whereas the page's entries and state hold an index one
    // lower: 5 here is index 4 there.
    int answeringPort = 5;
    // FakeUnit objects in existence, the proxy's driver included. Together with openPorts it
    // exposes units that were leaked or left open.
    int live = 0;
    int openPorts = 0;
    int proxyInitialise = 0;
    std::vector<std::string> made;
};

// Opening succeeds on any port; whether something answers shows only in IsConnected. The unit
// keeps a reference to its world, so the world has to outlive it.
class FakeUnit : public Circulator {
public:
    FakeUnit(UnitWorld& world, std::string name) : m_world(world), m_name(std::move(name)) { ++m_world.live; }
    ~FakeUnit() override {
        // Closing here keeps openPorts right even for a unit that is deleted while still open. In
        // a destructor the call reaches this class's own Close.
        Close();
        --m_world.live;
    }
    bool IsConnected() override { return m_open && m_port == m_world.answeringPort; }
    bool Initialise() override {
        // Repeated calls on an open unit do not raise the port count again, and Close guards its
        // decrement the same way.
        if (!m_open) {
            m_open = true;
            ++m_world.openPorts;
        }
        return true;
    }
    const char* GetName() override { return m_name.c_str(); }
    bool IsInitialised() override { return true; }
    ResultCode Close() override {
        if (m_open) {
            m_open = false;
            --m_world.openPorts;
        }
        return 0;
    }
    ResultCode SetPort(int port) override {
        m_port = port;
        return port;
    }
    int GetPort() override { return m_port; }
    ResultCode GetSetpoint(float* d) override {
        *d = 20.0f;
        return 0;
    }
    ResultCode StartRamp(float, float, float) override { return 0; }
    ResultCode StopRamp() override { return 0; }
    ResultCode GetProbe(int* p) override {
        *p = 1;
        return 0;
    }

private:
    UnitWorld& m_world;
    std::string m_name;
    bool m_open = false;
    int m_port = -1;
};

// The proxy's driver: counts its Initialise calls.
class ProxyDriver : public FakeUnit {
public:
    ProxyDriver(UnitWorld& world, std::string name) : FakeUnit(world, std::move(name)), m_w(world) {
        FakeUnit::SetPort(world.answeringPort);
        // Called with the class name so that this first opening is not counted in proxyInitialise.
        // The driver starts out open on the port that answers at this moment.
        FakeUnit::Initialise();
    }
    bool Initialise() override {
        ++m_w.proxyInitialise;
        return FakeUnit::Initialise();
    }

private:
    UnitWorld& m_w;
};

class CirculatorPageTest : public ::testing::Test {
protected:
    CirculatorPageTest() : proxy("None") {
        // The remembered probe lives outside the page model, so a choice made in one test would
        // otherwise carry over into the next.
        ResetRememberedProbe();
        proxy.SetDevice(std::make_unique<ProxyDriver>(world, "RTE111"));
        // Cleared after SetDevice, so that the tests count only what happens from here on. The
        // driver itself leaves live and openPorts at 1.
        world.proxyInitialise = 0;
    }
    std::unique_ptr<CirculatorPageModel> Make() {
        auto model = std::make_unique<CirculatorPageModel>(
            "Temperature Control Unit - Peltier Control or Circulator", &proxy,
            [this](std::string_view name) {
                // Records each unit the model asks for, in order; the number of names is the
                // number of ports tried in a probe.
                world.made.emplace_back(name);
                return std::make_unique<FakeUnit>(world, std::string(name));
            });
        model->SetRelayHook([this] { ++relays; });
        return model;
    }
    CirculatorEntry Entry(int unit, int port, float low = 4.0f, float high = 95.0f) {
        return {unit, port, low, high};
    }

    // Declared before the proxy and therefore destroyed after it, because the proxy's driver still
    // updates these counters in its destructor.
    UnitWorld world;
    vCirculator proxy;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    int relays = 0;
};

TEST_F(CirculatorPageTest, ReadsTheProxyAndAppliesTheProbeRule) {
    auto model = Make();
    model->InitialiseDevices();
    CirculatorPageState s = model->State();
    EXPECT_EQ(s.deviceName, "RTE111");
    EXPECT_EQ(s.selectedUnit, 4);
    EXPECT_EQ(s.connectedPort, world.answeringPort - 1);
    EXPECT_FLOAT_EQ(s.lowLimit, 4.0f);
    EXPECT_FLOAT_EQ(s.highLimit, 95.0f);
    EXPECT_TRUE(s.probeEnabled);
    EXPECT_EQ(s.probe, 1);
    EXPECT_EQ(boxes.Count(), 0u);

    model->SelectUnit(6); // MTCA: no probe choice, the selection is remembered
    EXPECT_FALSE(model->State().probeEnabled);
    // -1 stands for no probe selected. The real choice survives in RememberedProbe and returns
    // with a unit that has probes.
    EXPECT_EQ(model->State().probe, -1);
    EXPECT_EQ(RememberedProbe(), 1);
    model->SelectUnit(4); // RTE-111 again: restored
    EXPECT_TRUE(model->State().probeEnabled);
    EXPECT_EQ(model->State().probe, 1);
}

TEST_F(CirculatorPageTest, LimitsAreSwappedAndWarnedOnce) {
    struct Case {
        float low, high;
        float wantLow, wantHigh;
        const char* warning; // null: none
    };
    // Reversed limits are swapped silently, and -100 and 100 are still accepted without a warning.
    // Beyond them a single box appears, but the values are applied all the same. The last row
    // swaps first and then warns about the 150 that has become the high limit.
    const Case cases[] = {
        {95.0f, 4.0f, 4.0f, 95.0f, nullptr},
        {-100.0f, 100.0f, -100.0f, 100.0f, nullptr},
        {-120.0f, 130.0f, -120.0f, 130.0f, kLimitsBothWarning},
        {-101.0f, 50.0f, -101.0f, 50.0f, kLowLimitWarning},
        {150.0f, 0.0f, 0.0f, 150.0f, kHighLimitWarning},
    };
    auto model = Make();
    model->InitialiseDevices();
    for (const Case& c : cases) {
        // Emptied for each case, so that the count below belongs to this pair of limits alone.
        boxes.Clear();
        model->SetLimits(Entry(4, 4, c.low, c.high));
        EXPECT_FLOAT_EQ(model->State().lowLimit, c.wantLow);
        EXPECT_FLOAT_EQ(proxy.GetLowLimitValue(), c.wantLow);
        EXPECT_FLOAT_EQ(proxy.GetHighLimitValue(), c.wantHigh);
        ASSERT_EQ(boxes.Count(), c.warning ? 1u : 0u) << c.low << " " << c.high;
        if (c.warning) {
            EXPECT_EQ(boxes.Boxes()[0].text, c.warning);
        }
    }
}

TEST_F(CirculatorPageTest, ProbeFindsThePortAndAssignHandsTheUnitOver) {
    // The proxy's driver was put on port 5 by the fixture and stays there, so a unit tried on port
    // 7 is the only one that can answer.
    world.answeringPort = 7;
    auto model = Make();
    model->InitialiseDevices();
    model->Probe(Entry(8, 0)); // QNW4Cell
    CirculatorPageState s = model->State();
    // Index 6 is port 7, the COM7 named in the message.
    EXPECT_EQ(s.selectedPort, 6);
    EXPECT_EQ(s.connectedUnit, 8);
    EXPECT_TRUE(s.holdsNewUnit);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Successfully connected to the selected temperature controller on COM7.");
    // The earlier attempts were each closed and deleted: one unit left open.
    EXPECT_EQ(world.openPorts, 2); // the proxy's driver and the found unit
    EXPECT_EQ(world.live, 2);

    // Assign passes the found unit to the proxy, which deletes its former driver; live therefore
    // falls from 2 to 1 and the relay hook runs once.
    EXPECT_TRUE(model->Assign(Entry(8, 6)));
    EXPECT_EQ(std::string(proxy.GetName()), "QNW4Cell");
    EXPECT_EQ(relays, 1);
    EXPECT_EQ(world.live, 1); // the old driver went with SetDevice
    model.reset();            // assigned: the proxy is left alone
    EXPECT_EQ(world.proxyInitialise, 0);
    // The remaining unit now belongs to the proxy, so the end of the model must not delete it.
    EXPECT_EQ(world.live, 1);
}

TEST_F(CirculatorPageTest, EndingWithoutAssignClosesTheUnitAndRestartsTheProxy) {
    auto model = Make();
    model->InitialiseDevices();
    model->Test(Entry(2, world.answeringPort - 1)); // SC150 on the answering port
    EXPECT_EQ(world.live, 2);
    EXPECT_EQ(world.openPorts, 2);
    // The clean-up is handed out as a function for the caller to run. Until end() is called, the
    // tested unit stays open beside the proxy's driver.
    std::function<void()> end = model->TakeEndWork();
    ASSERT_TRUE(end);
    EXPECT_FALSE(model->TakeEndWork()); // taken once
    end();
    // The tested unit is closed and deleted, while the proxy's driver stays open and is
    // initialised once more.
    EXPECT_EQ(world.live, 1);
    EXPECT_EQ(world.openPorts, 1);
    EXPECT_EQ(world.proxyInitialise, 1);
    model.reset();
    // Still 1: the destructor must not repeat the end work that was already taken.
    EXPECT_EQ(world.proxyInitialise, 1);
}

TEST_F(CirculatorPageTest, ProbeWithoutAnswerAndStoppedProbe) {
    // No port the probe tries has this number, so it goes through all 256 of them and then puts
    // the selection back to where it began.
    world.answeringPort = 999;
    auto model = Make();
    model->InitialiseDevices();
    model->Probe(Entry(3, 2));
    EXPECT_EQ(world.made.size(), 256u);
    EXPECT_EQ(model->State().selectedPort, 2);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kConnectFailedText);
    // The other one is the proxy's driver, so the 255 earlier attempts have been deleted.
    EXPECT_EQ(world.live, 2); // only the last attempt is held

    // A stop request ends the probe at the next port.
    world.made.clear();
    // Declared before it is filled, because the factory captures this pointer by reference in
    // order to call RequestStop on the model that is using it.
    std::unique_ptr<CirculatorPageModel> stopping;
    stopping = std::make_unique<CirculatorPageModel>("t", &proxy, [&](std::string_view name) {
        // Three names are recorded when the fourth unit is requested. The stop arrives during that
        // request, which still delivers its unit, so the count ends at 4 and no fifth port is
        // tried.
        if (world.made.size() == 3)
            stopping->RequestStop();
        world.made.emplace_back(name);
        return std::make_unique<FakeUnit>(world, std::string(name));
    });
    stopping->Probe(Entry(3, 2));
    EXPECT_EQ(world.made.size(), 4u);
}

TEST_F(CirculatorPageTest, SetAsDefaultWritesTheFileForAdministratorsOnly) {
    TempConfigDir dir;
    auto model = Make();
    model->InitialiseDevices();
    const std::string path = ConfigPath(kCirculatorConfigName);

    // The limits are reversed but otherwise valid, and the same entry is written further down, so
    // the missing administrator right is the sole reason for this refusal.
    model->SetAsDefault(Entry(4, 4, 95.5f, 4.25f), false);
    EXPECT_EQ(boxes.Boxes().back().text, kAdministratorsOnlyText);
    EXPECT_FALSE(std::ifstream(path).good());

    // Equal limits cannot be put in order by swapping, so they are refused and no file appears.
    model->SetAsDefault(Entry(4, 4, 20.0f, 20.0f), true);
    EXPECT_EQ(boxes.Boxes().back().text, kLimitOrderText);
    EXPECT_FALSE(std::ifstream(path).good());

    model->SetAsDefault(Entry(4, 4, 95.5f, 4.25f), true);
    // Binary mode keeps the "\r\n" line ends unchanged on platforms that translate them, as the
    // comparison below needs. The file holds the swapped limits and port 5 for index 4.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "# Circulator / Temperature Control Unit Configuration\r\n"
                          "Circulator:RTE111\r\nDevice:Neslabs RTE-111\r\nport:5\r\n"
                          "LowTemperature:4.25\r\nHighTemperature:95.5\r\n");
}

// ---- QNW cell holder ---------------------------------------------------------------------------

class FakeChanger : public AutoCellchanger {
public:
    explicit FakeChanger(CallLog& log) : log(log) {}
    CallLog& log;
    // The answer GetPosition gives. Moves do not update it, so a test that wants another reported
    // position must set it.
    int position = 2;
    int homeFailures = 0;
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    const char* GetName() override { return "QnwCellchanger"; }
    ResultCode Home() override {
        log.Note("Home");
        // Counts the failures down: with 1 the first Home fails and the next succeeds. Below zero
        // it goes on succeeding.
        return homeFailures-- > 0 ? 1 : 0;
    }
    ResultCode MoveToPosition(int p) override {
        log.Note("Move " + std::to_string(p));
        return AutoCellchanger::MoveToPosition(p);
    }
    ResultCode GetPosition(int* p) override {
        *p = position;
        return 0;
    }
    bool IsInitialised() override { return true; }
};

class QnwPageTest : public ::testing::Test {
protected:
    QnwPageTest() : log(&clock), changer(log), stirrer(log) {
        // Set before the driver is made, because the driver copies the answering port in its
        // constructor.
        proxyWorld.answeringPort = 3;
        proxy.SetDevice(std::make_unique<ProxyDriver>(proxyWorld, "QNW4Cell"));
    }
    QnwPageModel Make() { return QnwPageModel("QNW", &proxy, &changer, &stirrer, clock); }

    support::FakeClock clock;
    // Must stay above changer and stirrer: members are built in the order of declaration, and both
    // are given this log.
    CallLog log;
    UnitWorld proxyWorld;
    vCirculator proxy{"None"};
    FakeChanger changer;
    FakeStirrer stirrer;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
};

TEST_F(QnwPageTest, RefusesAnythingButAQnwUnit) {
    proxy.SetDevice(std::make_unique<ProxyDriver>(proxyWorld, "RTE7"));
    QnwPageModel model = Make();
    // Caught by hand because the text matters as well as the type. FAIL leaves the test at once if
    // no error is thrown.
    try {
        model.InitialiseDevices();
        FAIL() << "opened";
    } catch (const PageError& e) {
        EXPECT_STREQ(e.what(), kQnwNotInstalledText);
    }
}

TEST_F(QnwPageTest, TurretStirrerAndTexts) {
    QnwPageModel model = Make();
    model.InitialiseDevices();
    QnwPageState s = model.State();
    // Cells are counted from 0 in the state and from 1 in the changer, so the reported position 2
    // becomes 1.
    EXPECT_EQ(s.cellPosition, 1);
    EXPECT_TRUE(s.turretEnabled);
    EXPECT_FALSE(s.upperCellsEnabled); // a 4-cell changer
    EXPECT_TRUE(s.stirring);
    EXPECT_EQ(s.setpointText, "20.00");

    // Index 5 would be position 6, which a 4-cell changer lacks; the model must ignore the choice
    // even if it is called directly.
    model.ChooseCell(5); // disabled button
    EXPECT_EQ(log.Count("Move 6"), 0);
    model.ChooseCell(0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"Move 1"}));
    // "1" again while at cell 1: home first, then move.
    log.Clear();
    changer.homeFailures = 1;
    model.ChooseCell(0);
    // The failed Home is repeated once and succeeds, and after that the move to position 1 is sent
    // twice.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"Home", "Home", "Move 1", "Move 1"}));

    model.ToggleStirrer();
    EXPECT_FALSE(model.State().stirring);
    EXPECT_EQ(log.calls.back(), "SetSpeed 0");
    // Speeds heard from the stirrer also set the state, without a toggle. 9 is not zero and yet
    // counts as not stirring.
    model.HeardSpeed(255);
    EXPECT_TRUE(model.State().stirring);
    model.HeardSpeed(9);
    EXPECT_FALSE(model.State().stirring);

    model.HeardCellPosition(3);
    EXPECT_EQ(model.State().cellPosition, 2);
}

TEST(QnwTemperatureText, ZeroBandAndDecimals) {
    // Plain rounding to two decimals would give "-0.05" and "0.01" for the first two values. They
    // are shown as zero, while -0.1 is already outside the band and keeps its sign.
    EXPECT_EQ(QnwTemperatureText(-0.05f), "0.00");
    EXPECT_EQ(QnwTemperatureText(0.01f), "0.00");
    EXPECT_EQ(QnwTemperatureText(-0.1f), "-0.10");
    EXPECT_EQ(QnwTemperatureText(37.456f), "37.46");
}

} // namespace
} // namespace service::test
