// File > Exit while a run goes on or after one found no place on the disk:
// a No lets the run go on as it was, and a run that is stored nowhere is
// offered a Save As before anything ends.

#include "shell/qt/MainFrame.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"

#include "../../testing/RunFakes.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class CloseSignalStandIn : public SignalTemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int part, int direction) override {
        if (direction == TemplateStore && part != SignalTrailing)
            store.AddProperty("CircularDichroism -mdeg");
        return true;
    }
};

class CloseMonoStandIn : public TemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int direction) override {
        if (direction == TemplateStore)
            store.AddDimension(Dimension("Wavelength -iter", 400.0, 300.0, 3));
        return true;
    }
};

// Measures its three points (1, 2, 3) and then goes on until it is aborted;
// paused it measures nothing.
class HeldClient : public AcquireClient {
public:
    explicit HeldClient(DataStore* store) : AcquireClient(0), m_store(store) {}
    void Abort() override { aborted = true; }
    void Pause() override {
        ++pauses;
        paused = true;
    }
    void Resume() override {
        ++resumes;
        paused = false;
    }
    int Step() override {
        if (aborted)
            return 1;
        if (!paused && measured < 3) {
            m_store->SetDimensionPosition(0, measured);
            m_store->SetCurrentProperty(0);
            m_store->CurrentValue() = 1.0f + static_cast<float>(measured);
            ++measured;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    int GetState() override { return aborted ? StateEnd : paused ? StatePaused : StateAcquiringData; }
    ResultCode PrepareApd() override { return 0; }

    std::atomic<bool> aborted{false}, paused{false};
    std::atomic<int> pauses{0}, resumes{0}, measured{0};

private:
    DataStore* m_store;
};

class MainFrameClose : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ResetAcquireEvents();
        ASSERT_TRUE(worker.Start());
        RunContext context;
        context.worker = &worker;
        context.document = &doc;
        context.profile = &profile;
        context.dataFolder = Path("My Data");
        context.tempFolder = Path("temp");
        fs::create_directories(context.tempFolder);
        context.userName = "anna";
        context.startViewerOnRun = false;
        view().SetRunContext(context);
        TemplatePanes panes;
        panes.signal = &signal;
        panes.mono = &mono;
        view().SetTemplatePanes(panes);
        view().SetClientFactory([this](DataStore* templ, int) -> AcquireClient* {
            return client = new HeldClient(templ);
        });
        SendPrivateMessage(&view(), WM_SEQUENCING_MODE, 0, 0);
        frame.SetDocument(&doc);
        frame.show();
        ConfirmExit() = true;
    }
    void TearDown() override {
        if (view().IsRunActive()) {
            ConfirmExit() = false;
            view().StopRunThen([] {});
            EXPECT_TRUE(QTest::qWaitFor([&] { return !view().IsRunActive(); }, 10000));
        }
        ConfirmExit() = true;
        view().ReleaseForShutdown();
        worker.Quit();
        ResetAcquireEvents();
    }
    CZirvanXPView& view() { return *frame.View(); }
    std::string Path(const char* name) const { return dir.path().toStdString() + "/" + name; }
    // A run that has measured its points and goes on.
    void StartRun() {
        PostPrivateMessage(&view(), WM_ACQUIRE_REQUEST, 0, 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client && client->measured == 3; }, 10000));
        ASSERT_TRUE(view().IsRunActive());
    }
    // Every message posted to the view so far has been handled.
    void Settle() {
        bool reached = false;
        QMetaObject::invokeMethod(&view(), [&] { reached = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, 10000));
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    support::qt::ScriptedFileDialogs dialogs;
    QTemporaryDir dir;
    TaskWorker worker;
    runfakes::MemoryProfile profile;
    CloseSignalStandIn signal;
    CloseMonoStandIn mono;
    CZirvanXPDoc doc;
    CMainFrame frame;
    HeldClient* client = nullptr;
};

} // namespace

TEST_F(MainFrameClose, NoToExitLetsTheRunGoOnAsItWas) {
    struct Case {
        const char* name;
        bool pausedByUser;
    } cases[] = {{"a running run runs on", false}, {"a run the user paused stays paused", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client = nullptr;
        boxes.Clear();
        StartRun();
        if (c.pausedByUser) {
            SendPrivateMessage(&view(), WM_PAUSE_REQUEST, 0, 0);
            ASSERT_TRUE(client->paused);
        }
        boxes.QueueAnswer(IDNO);
        EXPECT_FALSE(frame.close());
        Settle();
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("A measurement is running"), std::string::npos);
        EXPECT_TRUE(frame.isVisible());
        EXPECT_TRUE(view().IsRunActive());
        EXPECT_EQ(client->paused.load(), c.pausedByUser);
        EXPECT_EQ(client->resumes.load(), c.pausedByUser ? 0 : 1);
        EXPECT_EQ(boxes.Count(), 1u); // nothing else said (no "not paused")

        ConfirmExit() = false;
        bool ended = false;
        view().StopRunThen([&] { ended = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
        ConfirmExit() = true;
    }
}

TEST_F(MainFrameClose, ARunStoredNowhereIsOfferedSaveAsBeforeTheProgramEnds) {
    StartRun();
    // The disk fills during the run: neither the data file nor the backup
    // can be written at its end.
    fs::remove_all(Path("My Data"));
    std::ofstream(Path("My Data")) << "full";
    fs::remove_all(Path("temp"));
    std::ofstream(Path("temp")) << "full";

    // Exit during the run: Yes stops it; its store fails; the close comes
    // back and asks about the run before anything ends. Cancel stays.
    boxes.QueueAnswer(IDYES);
    boxes.QueueAnswer(IDOK);
    boxes.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(frame.close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() >= 3 && !view().IsRunActive(); }, 10000));
    Settle();
    std::vector<support::RecordingPresenter::Box> said = boxes.Boxes();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[1].text.find("No copy of it could be written either"), std::string::npos);
    EXPECT_NE(said[2].text.find("Spec00000.dsx was measured, but it is stored nowhere"),
              std::string::npos)
        << said[2].text;
    EXPECT_EQ(said[2].style & MB_TYPEMASK, unsigned(MB_YESNOCANCEL));
    EXPECT_TRUE(frame.isVisible());

    // Yes, then the Save As dialog cancelled, or a place that takes no file:
    // the program stays, with the run.
    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    dialogs.QueueCancel();
    EXPECT_FALSE(frame.close());
    const std::string nowhere = Path("missing/run.dsx");
    boxes.QueueAnswer(IDYES);
    dialogs.QueueAccept({QString::fromStdString(nowhere)});
    EXPECT_FALSE(frame.close());
    said = boxes.Boxes();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[2].text.find("could not be saved as\n" + nowhere), std::string::npos)
        << said[2].text;
    EXPECT_TRUE(frame.isVisible());
    ASSERT_EQ(view().Run().UnstoredRuns().size(), 1u);

    // Saved where the user says: the program ends, no further question, and
    // the file holds what was measured.
    boxes.Clear();
    const std::string elsewhere = Path("saved.dsx");
    boxes.QueueAnswer(IDYES);
    dialogs.QueueAccept({QString::fromStdString(elsewhere)});
    EXPECT_TRUE(frame.close());
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_TRUE(view().Run().UnstoredRuns().empty());
    DataStore back;
    ASSERT_TRUE(back.Load(elsewhere));
    for (int k = 0; k < 3; ++k) {
        back.SetDimensionPosition(0, k);
        back.SetCurrentProperty(0);
        EXPECT_EQ(back.CurrentValue(), 1.0f + static_cast<float>(k));
    }
}

// The Save As offered at the end for a run stored nowhere writes a data
// file, and its name says so: "saved.csv" is saved as "saved.csv.dsx" (a box
// tells the name), and nothing is written under the name as typed.
TEST_F(MainFrameClose, ARunStoredNowhereIsSavedUnderTheDataFilesSuffix) {
    StartRun();
    // Neither the data file nor the backup can be written at the run's end.
    fs::remove_all(Path("My Data"));
    std::ofstream(Path("My Data")) << "full";
    fs::remove_all(Path("temp"));
    std::ofstream(Path("temp")) << "full";
    boxes.QueueAnswer(IDYES);
    boxes.QueueAnswer(IDOK);
    boxes.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(frame.close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() >= 3 && !view().IsRunActive(); }, 10000));
    Settle();
    ASSERT_EQ(view().Run().UnstoredRuns().size(), 1u);

    boxes.Clear();
    boxes.QueueAnswer(IDYES);
    dialogs.QueueAccept({QString::fromStdString(Path("saved.csv"))});
    EXPECT_TRUE(frame.close());
    EXPECT_FALSE(fs::exists(Path("saved.csv")));
    DataStore back;
    ASSERT_TRUE(back.Load(Path("saved.csv.dsx")));
    EXPECT_EQ(back.GetFormatName(), "QelBinaryX");
    const std::vector<support::RecordingPresenter::Box> said = boxes.Boxes();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1].text, "The name \"saved.csv\" does not end in the extension of the type chosen, "
                            "DataStore Files (*.dsx).\n\nThe file is saved as \"saved.csv.dsx\".");
}

TEST_F(MainFrameClose, NoForARunStoredNowhereEndsWithoutIt) {
    StartRun();
    fs::remove_all(Path("My Data"));
    std::ofstream(Path("My Data")) << "full";
    fs::remove_all(Path("temp"));
    std::ofstream(Path("temp")) << "full";
    PostPrivateMessage(&view(), WM_STOP_REQUEST, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view().IsRunActive(); }, 10000));
    boxes.Clear();
    // Said even when the usual question is off; No is the user's word.
    ConfirmExit() = false;
    boxes.QueueAnswer(IDNO);
    EXPECT_TRUE(frame.close());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("stored nowhere"), std::string::npos);
}

namespace {
// A device window whose reset still runs after the window closed.
class BusyDeviceWindow : public DeviceWindowHost {
public:
    void Open() override {}
    bool IsRunning() const override { return false; }
    void RequestClose() override {}
    std::string Activity() const override { return activity; }
    std::string activity = "System reset running...";
};
} // namespace

// Exit while the device window's reset or calibration still runs: the user
// is told that exiting cuts it short; No keeps the program (and the
// sequence) going, Yes ends it without a second question.
TEST_F(MainFrameClose, ExitWhileTheDeviceWindowsSequenceRunsAsksFirst) {
    auto host = std::make_unique<BusyDeviceWindow>();
    BusyDeviceWindow* device = host.get();
    frame.SetDeviceWindow(std::move(host));
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(frame.close());
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string asked = boxes.Boxes()[0].text;
    EXPECT_EQ(asked.rfind("System reset running...", 0), 0u) << asked;
    EXPECT_NE(asked.find("cuts it short"), std::string::npos) << asked;
    EXPECT_TRUE(frame.isVisible());

    boxes.Clear();
    bool ended = false;
    frame.SetEndHandler([&] { ended = true; });
    boxes.QueueAnswer(IDYES);
    EXPECT_TRUE(frame.close());
    EXPECT_TRUE(ended);
    EXPECT_EQ(boxes.Count(), 1u) << "no second question";
    device->activity.clear();
}

// Acquire while the device window's reset or calibration runs (its window
// closed or not): no run starts under it, the user is told why and the
// sequencer is ready again; once it has ended, Acquire starts the run.
TEST_F(MainFrameClose, AcquireWaitsForTheDeviceWindowsSequence) {
    auto host = std::make_unique<BusyDeviceWindow>();
    BusyDeviceWindow* device = host.get();
    frame.SetDeviceWindow(std::move(host));
    PostPrivateMessage(&view(), WM_ACQUIRE_REQUEST, 0, 1);
    Settle();
    Settle();
    EXPECT_FALSE(view().IsRunActive());
    EXPECT_EQ(client, nullptr);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.rfind("System reset running...", 0), 0u) << boxes.Boxes()[0].text;

    device->activity.clear();
    StartRun();
}
