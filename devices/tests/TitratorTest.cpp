#include "SyringeFakes.h"
#include "SyringeSimulators.h"
#include "TempConfigDir.h"

#include "devices/HamChain.h"
#include "devices/ML600Syringe.h"
#include "devices/MLSyringe.h"
#include "devices/Titrators.h"
#include "support/Diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Polls the titrator until it answers non-zero; that answer, or 0 past the limit.
int RunStep(Titrator& t, int limit = 200) {
    for (int i = 0; i < limit; ++i)
        if (int state = t.GetState())
            return state;
    return 0;
}

float Held(Syringe* s) {
    float v = -1.0f;
    s->GetPosition(&v);
    return v;
}

// The shared step logic on recording syringes.
class TestTitrator : public SyringeTitrator {
public:
    explicit TestTitrator(size_t count = 2) : m_count(count) {}
    bool Initialise() override {
        return StartSyringes(m_count, [](size_t) { return std::make_unique<RecordingSyringe>(); });
    }
    ResultCode Close() override {
        DeleteSyringes();
        m_connected = false;
        return 0;
    }
    int GetSyringeCount() override { return static_cast<int>(m_syringes.size()); }
    ResultCode FlushSyringe(int v) override { return FlushTitrant(float(v), 1); }
    RecordingSyringe& At(size_t i) { return *static_cast<RecordingSyringe*>(SyringeAt(i)); }

private:
    size_t m_count;
};

} // namespace

TEST(EmuTitrator, ConcentrationStepWithdrawsThenDelivers) {
    EmuTitrator t;
    EXPECT_EQ(std::string(t.GetName()), "Device");
    EXPECT_EQ(t.GetState(), 1); // nothing started
    ASSERT_TRUE(t.Initialise());
    EXPECT_TRUE(t.IsConnected());
    EXPECT_EQ(t.GetSyringeCount(), 2);
    EXPECT_TRUE(t.IsSyringeReady());
    EXPECT_TRUE(t.InitialiseSyringes());
    EXPECT_EQ(t.ResetSyringes(), 0u);
    EXPECT_EQ(t.TitrantSyringe(), t.SyringeAt(0));
    EXPECT_EQ(t.WithdrawingSyringe(), t.SyringeAt(1));
    EXPECT_EQ(std::string(t.SyringeAt(1)->GetName()), "Emu500aC");

    t.SetCellVolume(2.0f);
    t.SetTitrantConcentration(10.0f);
    EXPECT_EQ(t.SetConcentration(1.0f), 0u);
    EXPECT_FLOAT_EQ(t.GetStepVolume(), 0.2f);
    EXPECT_FLOAT_EQ(t.GetLastStepVolume(), 0.2f);
    EXPECT_EQ(t.GetStepState(), SyringeTitrator::kWithdrawing);
    EXPECT_EQ(RunStep(t), 1);
    EXPECT_FLOAT_EQ(Held(t.WithdrawingSyringe()), 0.2f); // drawn out of the cell
    EXPECT_FLOAT_EQ(Held(t.TitrantSyringe()), 0.8f);     // filled, then 0.2 pushed in
    EXPECT_FLOAT_EQ(t.GetConcentration(), 1.0f);
    // It keeps answering 1 until the next step.
    EXPECT_EQ(t.GetState(), 1);
    EXPECT_TRUE(t.IsTitrating());

    // 0 goes back to the initial concentration and moves nothing.
    t.SetInitialConcentration(0.5f);
    EXPECT_EQ(t.SetConcentration(0.0f), 0u);
    EXPECT_FLOAT_EQ(t.GetConcentration(), 0.5f);
    EXPECT_FALSE(t.IsTitrating());
    EXPECT_FLOAT_EQ(Held(t.WithdrawingSyringe()), 0.2f);
}

TEST(EmuTitrator, ConcentrationsNoStepCanReach) {
    EmuTitrator t;
    ASSERT_TRUE(t.Initialise());
    t.SetTitrantConcentration(2.0f);
    t.SetInitialConcentration(2.0f);
    EXPECT_EQ(t.SetConcentration(0.0f), 0u); // current = initial = 2.0
    struct Case {
        float cell, target;
    };
    // No cell volume; a titrant as concentrated as the sample (the step
    // would not be finite); a step that would be negative.
    for (const Case& c : {Case{0.0f, 1.0f}, Case{-1.0f, 1.0f}, Case{5.0f, 3.0f}}) {
        t.SetCellVolume(c.cell);
        EXPECT_EQ(t.SetConcentration(c.target), rc::kTitratorConcentration);
        EXPECT_FLOAT_EQ(t.GetConcentration(), 2.0f);
        EXPECT_FALSE(t.IsTitrating());
    }
    t.SetTitrantConcentration(10.0f);
    t.SetCellVolume(5.0f);
    EXPECT_EQ(t.SetConcentration(1.0f), rc::kTitratorConcentration); // below the sample's
    EXPECT_FALSE(std::isnan(t.GetStepVolume()));
}

TEST(EmuTitrator, VolumeSteps) {
    EmuTitrator t;
    ASSERT_TRUE(t.Initialise());
    EXPECT_EQ(t.SetVolume(0.0f), 0u); // accepted, nothing moves
    EXPECT_FALSE(t.IsTitrating());
    EXPECT_EQ(t.SetVolume(0.3f), 0u);
    EXPECT_EQ(t.GetStepState(), SyringeTitrator::kTitrantMoving);
    // A volume below the current one is refused and resets a running step.
    EXPECT_EQ(t.SetVolume(0.1f), rc::kTitratorVolume);
    EXPECT_FALSE(t.IsTitrating());
    EXPECT_EQ(t.SetVolume(std::nanf("")), rc::kTitratorVolume);
    EXPECT_EQ(t.SetVolume(INFINITY), rc::kTitratorVolume);
    EXPECT_EQ(t.SetVolume(0.5f), 0u);
    EXPECT_FLOAT_EQ(t.GetStepVolume(), 0.2f);
    EXPECT_EQ(RunStep(t), 1);
    EXPECT_FLOAT_EQ(t.GetAddedVolume(), 0.5f);
    // The first step was dropped before its first stroke: the new step took
    // the syringe over, and only its 0.2 went in (filled, then pushed out).
    EXPECT_FLOAT_EQ(Held(t.TitrantSyringe()), 0.8f);
}

TEST(EmuTitrator, CloseLeavesNoRolesBehind) {
    EmuTitrator t;
    ASSERT_TRUE(t.Initialise());
    ASSERT_EQ(t.SetVolume(0.3f), 0u);
    EXPECT_EQ(t.Close(), 0u);
    EXPECT_FALSE(t.IsConnected());
    EXPECT_EQ(t.TitrantSyringe(), nullptr);
    EXPECT_EQ(t.WithdrawingSyringe(), nullptr);
    EXPECT_EQ(t.GetState(), 1); // the step went with the syringes
    EXPECT_EQ(t.SetVolume(0.6f), rc::kSyringeNotInitialised);
    t.SetCellVolume(1.0f);
    EXPECT_EQ(t.SetConcentration(0.5f), rc::kSyringeNotInitialised);
    EXPECT_EQ(t.FlushSyringe(1), 0u);
    // Initialising again brings new syringes.
    EXPECT_EQ(t.GetSyringeCount(), 2);
    EXPECT_NE(t.TitrantSyringe(), nullptr);
}

TEST(SyringeTitrator, AWithdrawalThatDoesNotStartDeliversNothing) {
    TestTitrator t;
    ASSERT_TRUE(t.Initialise());
    t.SetCellVolume(2.0f);
    t.SetTitrantConcentration(10.0f);
    t.At(1).failNext["ValveIn"] = 1;
    EXPECT_EQ(t.SetConcentration(1.0f), 1u);
    EXPECT_FLOAT_EQ(t.GetConcentration(), 0.0f);
    EXPECT_EQ(RunStep(t), -1);
    EXPECT_EQ(t.GetStepError(), 1);
    EXPECT_TRUE(t.At(0).calls.empty()); // the titrant never moved
    EXPECT_FLOAT_EQ(t.At(0).deliveredToCell, 0.0f);
}

TEST(SyringeTitrator, ADeliveryThatDoesNotStartIsAnError) {
    TestTitrator t;
    ASSERT_TRUE(t.Initialise());
    t.SetCellVolume(2.0f);
    t.SetTitrantConcentration(10.0f);
    ASSERT_EQ(t.SetConcentration(1.0f), 0u);
    t.At(0).failNext["GetPosition"] = 1;
    EXPECT_EQ(RunStep(t), -1);
    EXPECT_FLOAT_EQ(t.At(1).withdrawnFromCell, 0.2f);
    EXPECT_FLOAT_EQ(t.At(0).deliveredToCell, 0.0f);

    // A delivery of a volume step that does not start.
    TestTitrator v;
    ASSERT_TRUE(v.Initialise());
    v.At(0).failNext["ValveOut"] = 1;
    EXPECT_EQ(v.SetVolume(0.5f), 1u);
    EXPECT_FLOAT_EQ(v.GetAddedVolume(), 0.0f);
    EXPECT_EQ(v.GetState(), -1);
}

TEST(SyringeTitrator, SyringeErrorsAndRetries) {
    TestTitrator t;
    ASSERT_TRUE(t.Initialise());
    // Failed calls inside a poll are retried by the syringe.
    ASSERT_EQ(t.SetVolume(0.5f), 0u);
    t.At(0).failNext["GetStatus"] = 2;
    t.At(0).failNext["MoveToVolume"] = 1;
    EXPECT_EQ(RunStep(t), 1);
    EXPECT_FLOAT_EQ(t.At(0).deliveredToCell, 0.5f);
    // A poll answering -1 is the step's error.
    ASSERT_EQ(t.SetVolume(0.7f), 0u);
    t.At(0).pollAnswers = {0, -1};
    EXPECT_EQ(t.GetState(), 0);
    EXPECT_EQ(t.GetState(), 0);
    EXPECT_EQ(t.GetStepState(), SyringeTitrator::kStepError);
    EXPECT_EQ(t.GetState(), -1);
}

TEST(SyringeTitrator, FourSyringesDeliverWithTwo) {
    TestTitrator t(4);
    ASSERT_TRUE(t.Initialise());
    auto* pair = dynamic_cast<DoubleSyringe*>(t.TitrantSyringe());
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->First(), t.SyringeAt(0));
    EXPECT_EQ(pair->Second(), t.SyringeAt(1));
    EXPECT_EQ(t.WithdrawingSyringe(), t.SyringeAt(2));
    ASSERT_EQ(t.SetVolume(0.4f), 0u);
    EXPECT_EQ(RunStep(t), 1);
    EXPECT_FLOAT_EQ(t.At(0).deliveredToCell, 0.2f);
    EXPECT_FLOAT_EQ(t.At(1).deliveredToCell, 0.2f);
    EXPECT_TRUE(t.At(3).calls.empty()); // takes no part
    EXPECT_EQ(t.FlushSyringe(1), 0u);

    TestTitrator three(3);
    EXPECT_FALSE(three.Initialise());
}

// ---- ML500 titrator on a simulated chain of two units

namespace {

class ML500TitratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* address : {"aB", "aC", "bB", "bC"})
            config.Write(std::string("Devices/ML500") + address + ".conf",
                         "maxVolume:1.0\r\ndriveSpeed:5\r\nreturnSteps:0\r\nbackoffSteps:0\r\n"
                         "halfStep:1\r\n");
    }

    ptysim::JumpClock clock{5};
    support::ScopedClock useClock{&clock};
    TempConfigDir config;
    ptysim::HamChainSimulator sim{2};
    ptysim::ScopedPortMap ports{{{"\\\\.\\COM12", sim.Path()}}};
};

} // namespace

TEST_F(ML500TitratorTest, TwoUnitsGiveFourSyringes) {
    config.Write("ML500.conf", "port:COM12\r\n"); // read as 12, not as 2
    ML500Titrator t;
    ASSERT_TRUE(t.Initialise());
    EXPECT_EQ(t.GetTitratorName(), "ML500Titrator");
    EXPECT_EQ(t.GetChain()->GetPortNumber(), 12);
    EXPECT_EQ(t.GetSyringeCount(), 4);
    auto* pair = dynamic_cast<DoubleSyringe*>(t.TitrantSyringe());
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->First()->GetAddress(), "aB");
    EXPECT_EQ(pair->Second()->GetAddress(), "aC");
    EXPECT_EQ(t.WithdrawingSyringe()->GetAddress(), "bB");
    EXPECT_EQ(t.SyringeAt(3)->GetAddress(), "bC");

    EXPECT_FALSE(t.InitialiseSyringes()); // the units are still resetting
    clock.Jump(std::chrono::seconds(5));
    EXPECT_TRUE(t.InitialiseSyringes());
    EXPECT_EQ(sim.At("bC").s, 5);

    sim.SetBusyPolls(1);
    ASSERT_EQ(t.SetVolume(0.2f), 0u);
    EXPECT_EQ(RunStep(t), 1);
    // Half the volume from each syringe of the pair: 0.1 of a 2000-step stroke.
    EXPECT_EQ(sim.At("aB").steps, 1800);
    EXPECT_EQ(sim.At("aC").steps, 1800);
    EXPECT_EQ(sim.At("bB").steps, 0);

    sim.ClearLog();
    EXPECT_EQ(t.ResetSyringes(), 0u);
    const std::vector<std::string> commands = sim.Commands();
    EXPECT_EQ(std::vector<std::string>(commands.end() - 4, commands.end()),
              (std::vector<std::string>{"aBXR\r", "aCXR\r", "bBXR\r", "bCXR\r"}));

    EXPECT_EQ(t.Close(), 0u);
    EXPECT_FALSE(t.GetChain()->IsConnected());
    EXPECT_EQ(t.TitrantSyringe(), nullptr);
    EXPECT_EQ(t.FlushSyringe(1), 1u); // no titrant syringe
}

TEST_F(ML500TitratorTest, ThePortSetOnTheTitratorComesFirst) {
    config.Write("ML500.conf", "port:COM3\r\n");
    ML500Titrator t;
    t.SetPort(12);
    EXPECT_TRUE(t.Initialise());
    EXPECT_EQ(t.GetChain()->GetPortNumber(), 12);

    // A chain that does not answer fails the start.
    ML500Titrator absent;
    absent.SetPort(4);
    EXPECT_FALSE(absent.Initialise());
    EXPECT_FALSE(absent.IsSyringeReady());
    EXPECT_EQ(absent.GetSyringeCount(), 0);
}

// ---- ML600 titrator on the emulated automation server

TEST(ML600Titrator, BuildsTheTwoSyringesOnTheServer) {
    TempConfigDir config;
    ScopedFakePumpServer server;
    ML600Titrator t;
    ASSERT_TRUE(t.Initialise());
    EXPECT_EQ(t.GetTitratorName(), "ML600Titrator");
    EXPECT_EQ(t.GetDescription(), "192.168.1.100");
    EXPECT_EQ(server.State().address, "192.168.1.100");
    EXPECT_EQ(t.GetSyringeCount(), 2);
    EXPECT_TRUE(t.IsSyringeReady());
    EXPECT_EQ(t.TitrantSyringe()->GetAddress(), "Left");
    EXPECT_EQ(t.WithdrawingSyringe()->GetAddress(), "Right");

    t.SyringeAt(0)->SetMaxVolume(1.0f);
    t.SyringeAt(1)->SetMaxVolume(1.0f);
    t.SetCellVolume(2.0f);
    t.SetTitrantConcentration(10.0f);
    ASSERT_EQ(t.SetConcentration(1.0f), 0u);
    EXPECT_EQ(RunStep(t), 1);
    EXPECT_EQ(server.State().steps[2], 9600); // 0.2 drawn out of the cell
    EXPECT_EQ(server.State().steps[1], 48000 - 9600);

    server.State().calls.clear();
    EXPECT_EQ(t.FlushSyringe(1), 0u);
    EXPECT_EQ(t.ResetSyringes(), 0u);
    EXPECT_EQ(server.State().calls, (std::vector<std::string>{"16()", "42(1)", "42(2)"}));

    server.State().calls.clear();
    EXPECT_EQ(t.Close(), 0u);
    EXPECT_EQ(server.State().calls, (std::vector<std::string>{"11()", "12()"}));
    EXPECT_EQ(t.TitrantSyringe(), nullptr);
    EXPECT_EQ(t.GetSyringeCount(), 0);
    EXPECT_FALSE(t.IsSyringeReady());
}

TEST(ML600Titrator, ControllerAddressAndFailures) {
    TempConfigDir config;
    config.Write("Devices/ML600.conf", "address:10.1.2.3\r\n");
    ScopedFakePumpServer server;
    server.State().flags[22] = 0; // the pump does not take its valve types
    ML600Titrator t;
    EXPECT_FALSE(t.Initialise());
    EXPECT_FALSE(t.IsConnected());
    EXPECT_EQ(server.State().address, "10.1.2.3");
    EXPECT_EQ(t.FlushSyringe(1), 0u);
    EXPECT_EQ(t.Close(), 0u);

    ml600::SetServerFactory({});
    support::ScopedDiagnosticCapture quiet;
    ML600Titrator none;
    EXPECT_FALSE(none.Initialise());
    EXPECT_EQ(none.GetSyringeCount(), 0);
}

TEST(Titrator, IdleSyringesListAndRelease) {
    EmuTitrator t;
    EXPECT_TRUE(t.IsIdle()); // no syringes yet
    EXPECT_EQ(t.GetSyringe(0), nullptr);
    ASSERT_TRUE(t.Initialise());
    ASSERT_NE(t.GetSyringe(1), nullptr);
    EXPECT_EQ(t.GetSyringe(1), t.SyringeAt(1));
    EXPECT_EQ(t.GetSyringe(2), nullptr);
    EXPECT_EQ(t.GetSyringe(-1), nullptr);
    EXPECT_TRUE(t.IsIdle());
    // A delivery under way keeps its syringe busy until polled through.
    ASSERT_TRUE(syringe::MoveStarted(t.GetSyringe(0)->DeliverVolume(0.2f)));
    EXPECT_FALSE(t.IsIdle());
    for (int i = 0; i < 20 && t.GetSyringe(0)->Poll() == 0; ++i) {
    }
    EXPECT_TRUE(t.IsIdle());
    EXPECT_EQ(t.ReleaseSyringes(), 0u);
    EXPECT_FALSE(t.IsConnected());
    EXPECT_EQ(t.GetSyringe(0), nullptr);
}
