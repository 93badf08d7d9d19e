/*
 * Drives the titrator page model with emulated and scripted syringes and checks its state,
 * messages and jobs. A command takes a fixed path: TakeData sets the entry, StartCommand starts a
 * job on another thread, the done hook queues the job's id, and Finish passes that id to
 * JobFinished on the test's own thread. The fixture supplies a fake clock, a recording message
 * presenter and hooks that keep net counts. The scripted syringe notes its calling threads and can
 * fail, stay silent or block, which lets a test hold a job at a known point.
 */
#include "service/TitratorPage.h"

#include "devices/EmuSyringe.h"
#include "devices/Titrators.h"
#include "support/Clock.h"
#include "support/MessageBox.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using service::TitratorCommand;
using service::ValveChoice;

namespace {

// An emulated syringe that can be made to fail: Poll in the error state,
// a status that never answers, a status gate the test opens; it notes the
// threads that called it.
class ScriptedSyringe : public EmuSyringe {
public:
    // Brought up here because ScriptedTitrator::Initialise only returns true and touches no
    // syringe.
    explicit ScriptedSyringe(const std::string& address) : EmuSyringe(address) { Initialise(); }
    // Plain flags, read without the lock: set them before StartCommand or after Finish, not while
    // a job may be calling the syringe.
    bool pollError = false, silent = false, gated = false;
    std::mutex lock;
    std::condition_variable cv;
    // Guarded by lock and never set back to false: once opened, the gate lets every later status
    // call through.
    bool open = false;
    std::vector<std::thread::id> callers;

    // Lets go of the lock before it returns. GetStatus takes the same mutex again for its wait,
    // and std::mutex is not recursive.
    void Note() {
        std::lock_guard l(lock);
        callers.push_back(std::this_thread::get_id());
    }
    bool CalledFrom(std::thread::id id) {
        std::lock_guard l(lock);
        return std::find(callers.begin(), callers.end(), id) != callers.end();
    }
    // Works before or after the job reaches the gate, since the wait tests open itself and does
    // not rely on catching the notification.
    void Open() {
        std::lock_guard l(lock);
        open = true;
        cv.notify_all();
    }
    int Poll() override {
        Note();
        return pollError ? -1 : EmuSyringe::Poll();
    }
    ResultCode GetStatus(uint32_t* busy) override {
        Note();
        if (gated) {
            // The wait releases the lock while it blocks, so the test can still clear callers and
            // ask CalledFrom with the job held here.
            std::unique_lock l(lock);
            cv.wait(l, [this] { return open; });
        }
        // A non-zero result with *busy left unwritten, so a caller has to go by the result code.
        if (silent)
            return 1460;
        return EmuSyringe::GetStatus(busy);
    }
    ResultCode GetValvePosition(uint32_t* p) override {
        Note();
        return EmuSyringe::GetValvePosition(p);
    }
    ResultCode GetPosition(float* v) override {
        Note();
        return EmuSyringe::GetPosition(v);
    }
};

// A titrator of scripted syringes.
class ScriptedTitrator : public Titrator {
public:
    // The raw pointers in m_syringes and the owners in owned are added in step, so At(i) is the
    // titrator's syringe i. Growth of owned moves only the unique_ptrs; the syringes keep their
    // addresses.
    ScriptedTitrator() {
        for (const char* a : {"aB", "aC"}) {
            owned.push_back(std::make_unique<ScriptedSyringe>(a));
            m_syringes.push_back(owned.back().get());
        }
    }
    ScriptedSyringe& At(int i) { return *owned[static_cast<size_t>(i)]; }
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    const char* GetName() override { return "ML500Titrator"; }
    void Stop() override {}
    int GetState() override { return 1; }
    int GetSyringeCount() override { return static_cast<int>(m_syringes.size()); }
    ResultCode FlushSyringe(int) override { return 0; }
    ResultCode SetConcentration(float) override { return 0; }
    ResultCode SetVolume(float) override { return 0; }
    std::vector<std::unique_ptr<ScriptedSyringe>> owned;
};

// The hooks given to the model capture this fixture, so a model has to be destroyed before it; as
// a local of the test body it is.
class TitratorPage : public ::testing::Test {
protected:
    support::FakeClock clock;
    support::RecordingPresenter boxes;
    // Declared after boxes, so it is destroyed before the presenter it points to.
    support::ScopedMessagePresenter installed{&boxes};
    std::mutex doneLock;
    std::vector<unsigned> done;
    // Adds less removals: 2 once both syringes of a unit are listened to, 0 when each has been
    // released.
    int listeners = 0;
    int polls = 0;

    std::unique_ptr<service::TitratorPageModel> Make(Titrator* titrator) {
        service::PageHooks hooks;
        hooks.joinPoll = [this](int) { ++polls; };
        hooks.leavePoll = [this] { --polls; };
        auto m = std::make_unique<service::TitratorPageModel>("Titration - Syringe Configuration", titrator,
                                                               clock, hooks);
        // Only queues the id. JobFinished refreshes the page, which calls the syringe, and that
        // has to happen on the test's thread.
        m->SetJobDoneHook([this](unsigned id) {
            std::lock_guard l(doneLock);
            done.push_back(id);
        });
        m->SetListenerHook([this](Syringe*, bool add) { listeners += add ? 1 : -1; });
        return m;
    }
    // Waits (bounded) for the job's finished message, then hands it over.
    void Finish(service::TitratorPageModel& m) {
        // A generous bound: the job runs on a worker that a busy machine
        // may hold back for seconds.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Measured on the real clock: the fixture's fake one could not bound a thread that really
        // hangs.
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard l(doneLock);
                if (!done.empty()) {
                    const unsigned id = done.front();
                    done.erase(done.begin());
                    // Called with doneLock held, so it must not reach the done hook on this same
                    // thread.
                    m.JobFinished(id);
                    return;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        // FAIL leaves only this function; the test body goes on with its later checks.
        FAIL() << "the job did not finish";
    }
    // Passes the page's present volume back unchanged, so only the entry and the valve choice are
    // new.
    void Run(service::TitratorPageModel& m, TitratorCommand c, double entry, ValveChoice valve = ValveChoice::Auto) {
        const service::TitratorPageState s = m.State();
        m.TakeData(s.record.volume, entry, valve);
        m.StartCommand(c);
        Finish(m);
    }
};

} // namespace

TEST(TitratorPageRules, LedsVolumesAndBounds) {
    struct Led {
        const char* model;
        int n, v;
        bool in, out;
    };
    // The same position can mean opposite things: on the ML600Titrator position 1 is input for
    // syringe 1 but output for syringe 2. A position that fits neither, such as 2 on syringe 1,
    // lights no LED.
    const Led leds[] = {
        {"ML600Titrator", 1, 1, true, false},  {"ML600Titrator", 1, 3, false, true},
        {"ML600Titrator", 2, 1, false, true},  {"ML600Titrator", 2, 2, true, false},
        {"ML600Titrator", 1, 2, false, false}, {"ML500Titrator", 3, 1, true, false},
        {"ML500Titrator", 1, 2, false, true},  {"EmuTitrator", 2, 4, false, true},
        {"EmuTitrator", 1, 3, false, false},
    };
    for (const Led& l : leds) {
        const service::ValveLeds got = service::TitratorValveLeds(l.model, l.n, l.v);
        EXPECT_EQ(got.input, l.in) << l.model << " " << l.n << " " << l.v;
        EXPECT_EQ(got.output, l.out) << l.model << " " << l.n << " " << l.v;
    }
    EXPECT_EQ(service::SyringeVolumeItem(0.025), 0);
    EXPECT_EQ(service::SyringeVolumeItem(2.5), 6);
    EXPECT_EQ(service::SyringeVolumeItem(0.3), -1); // shown as "%f" text
    // One stroke at S = 4 for a pick-up; 2 x (3 fills + 1) strokes for adding 2.5 ml to a 1 ml syringe.
    EXPECT_EQ(service::CommandBound(TitratorCommand::Pickup, 0.5, 1.0, 4), 5000ms + service::kJobMargin);
    EXPECT_EQ(service::CommandBound(TitratorCommand::Add, 2.5, 1.0, 4), 8 * 5000ms + service::kJobMargin);
    // A negative entry with no volume and S = 0 still gets a finite bound: 4 strokes, as 2 x (1
    // fill + 1), of 2000 ms each.
    EXPECT_EQ(service::CommandBound(TitratorCommand::Remove, -1.0, 0.0, 0), 4 * 2000ms + service::kJobMargin);
    EmuTitrator emu;
    EXPECT_EQ(service::TitratorTypeName(&emu), "EmuTitrator");
}

TEST_F(TitratorPage, AnAbsentUnitIsBroughtUpByInitialise) {
    EmuTitrator emu; // not yet initialised: not connected
    auto m = Make(&emu);
    m->InitialiseDevices();
    service::TitratorPageState s = m->State();
    EXPECT_TRUE(s.hasTitrator);
    EXPECT_FALSE(s.ready);
    // Not connected gives -1, which keeps it apart from a unit with no syringes.
    EXPECT_EQ(s.syringeCount, -1);
    EXPECT_EQ(s.connection, "COM-1");
    m->StartCommand(TitratorCommand::Pickup); // nothing: not ready
    EXPECT_EQ(m->JobCount(), 0);
    m->Save();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, service::kTitratorSaveOfflineText);

    m->InitialiseUnit();
    s = m->State();
    EXPECT_TRUE(s.ready);
    EXPECT_EQ(s.syringeCount, 2);
    EXPECT_EQ(s.current, 0);
    EXPECT_EQ(s.syringeName, "Emu500aB");
    EXPECT_EQ(s.record.number, 1);
    EXPECT_EQ(s.record.s, 4u);
    EXPECT_DOUBLE_EQ(s.record.volume, 1.0);
    EXPECT_EQ(listeners, 2);
    m->Save();
    EXPECT_EQ(boxes.Count(), 1u); // saved
    m->ReleaseListeners();
    EXPECT_EQ(listeners, 0);

    // A page without any titrator must get through InitialiseDevices too.
    auto none = Make(nullptr);
    none->InitialiseDevices();
    EXPECT_FALSE(none->State().hasTitrator);
}

TEST_F(TitratorPage, CommandsRunAsJobsOnTheEmulatedTitrator) {
    EmuTitrator emu;
    ASSERT_TRUE(emu.Initialise());
    auto m = Make(&emu);
    m->InitialiseDevices();
    ASSERT_TRUE(m->State().ready);
    // Each command starts from the content the last one left: 0.3 picked up, less 0.1 is 0.2, plus
    // 0.5 is 0.7, less 0.4 is 0.3.
    Run(*m, TitratorCommand::Pickup, 0.3);
    EXPECT_NEAR(m->State().record.current, 0.3, 1e-3);
    EXPECT_EQ(polls, 0); // joined and left poll list 1
    Run(*m, TitratorCommand::Dispense, 0.1);
    EXPECT_NEAR(m->State().record.current, 0.2, 1e-3);
    Run(*m, TitratorCommand::Add, 0.5);
    EXPECT_NEAR(m->State().record.current, 0.7, 1e-3);
    Run(*m, TitratorCommand::Remove, 0.4);
    EXPECT_NEAR(m->State().record.current, 0.3, 1e-3);
    EXPECT_EQ(m->JobCount(), 0);
    EXPECT_FALSE(m->State().jobRunning);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().front().text;

    // The second syringe, then the valve out: position 4 lights Output.
    m->SelectSyringe(1);
    EXPECT_EQ(m->State().syringeName, "Emu500aC");
    EXPECT_EQ(m->State().valve, ValveChoice::Auto);
    m->ChangeValve(ValveChoice::Out);
    EXPECT_EQ(m->State().record.valve, 4);
    EXPECT_TRUE(m->State().leds.output);
    EXPECT_GE(m->State().valvePings, 2u);
    // Goes to the selected syringe, index 1 since SelectSyringe(1), as the next check reads from
    // the device itself.
    m->ChangeSyringeVolume(2.5);
    EXPECT_FLOAT_EQ(emu.SyringeAt(1)->GetMaxVolume(), 2.5f);
    m->Reset();
    EXPECT_DOUBLE_EQ(m->State().record.current, 0.0);
}

TEST_F(TitratorPage, OnlyTheJobTouchesTheSyringeWhileItRuns) {
    ScriptedTitrator titrator;
    auto m = Make(&titrator);
    m->InitialiseDevices();
    ScriptedSyringe& syringe = titrator.At(0);
    // Holds the job inside its first status call, so that the checks below surely run while it is
    // busy.
    syringe.gated = true;
    m->TakeData(1.0, 0.2, ValveChoice::In);
    m->StartCommand(TitratorCommand::Pickup);
    EXPECT_EQ(m->JobCount(), 1);
    EXPECT_TRUE(m->State().jobRunning);
    {
        std::lock_guard l(syringe.lock);
        // This may drop a call of the job as well, which does no harm: only this thread's id is
        // looked for later.
        syringe.callers.clear(); // the page's calls before the job began
    }
    const std::string question = m->CloseQuestion();
    EXPECT_NE(question.find("Warning: 1 background jobs are running"), std::string::npos);
    // Refreshes and commands meanwhile leave the syringe alone.
    m->OnRefresh();
    m->ChangeValve(ValveChoice::Out);
    m->StartCommand(TitratorCommand::Dispense);
    // Still 1: the second command was refused, not queued.
    EXPECT_EQ(m->JobCount(), 1);
    // Has to be asked before the gate opens, since the refresh in Finish calls the syringe from
    // this thread.
    EXPECT_FALSE(syringe.CalledFrom(std::this_thread::get_id()));
    syringe.Open();
    Finish(*m);
    EXPECT_EQ(m->JobCount(), 0);
    EXPECT_TRUE(syringe.CalledFrom(std::this_thread::get_id())); // the refresh after the job
}

TEST_F(TitratorPage, AnErroringOrSilentSyringeEndsItsJobWithAMessage) {
    ScriptedTitrator titrator;
    auto m = Make(&titrator);
    m->InitialiseDevices();
    titrator.At(0).pollError = true;
    Run(*m, TitratorCommand::Add, 0.2, ValveChoice::In);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Please check titrator RS232 connection.");

    // Cleared so that silence alone ends the next job.
    titrator.At(0).pollError = false;
    titrator.At(0).silent = true;
    // Read from the fake clock that the job waits on, so the seconds of the bound need not really
    // pass.
    const auto start = clock.Now();
    Run(*m, TitratorCommand::Dispense, 0.1, ValveChoice::In);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "Please check titrator RS232 connection.");
    // Given up at the bound: one stroke at S = 4 plus the margin.
    const auto waited = clock.Now() - start;
    EXPECT_GE(waited, 5000ms + service::kJobMargin);
    // The 200 ms above the bound leave room for the job's last wait to overshoot.
    EXPECT_LE(waited, 5200ms + service::kJobMargin);
}

TEST_F(TitratorPage, ClosingStopsARunningJobWithoutAMessage) {
    ScriptedTitrator titrator;
    auto m = Make(&titrator);
    m->InitialiseDevices();
    titrator.At(0).silent = true;
    m->TakeData(1.0, 0.2, ValveChoice::In);
    m->StartCommand(TitratorCommand::Pickup);
    m->TerminateJobs();
    // Finish is not called here: the count must be 0 from TerminateJobs alone, with no JobFinished
    // to help.
    EXPECT_EQ(m->JobCount(), 0);
    EXPECT_EQ(boxes.Count(), 0u);
}
