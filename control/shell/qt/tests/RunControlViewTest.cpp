// Run control of the main form view, end to end: stand-in panes build a
// minimal CD scan template, the view runs it on the emulated instrument
// (KORALSIM) through the task worker and stores it in the data folder;
// repeats, stops, taken names, baselines, the template exchange with the
// document's commands and a scripted file dialog, and the viewer start.

#include "shell/qt/ZirvanXPView.h"

#include "ScanHarness.h"

#include "../../testing/RunFakes.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/CDAcquire.h"
#include "acquisition/ClientFactory.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "shell/TaskWorker.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ProgressWin.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "livelink/LiveDataClient.h"

#include <vector>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <pthread.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runfakes::MemoryProfile;
using runfakes::StuckClient;

namespace {

// The signal-mode stand-in: the CD property leads the template.
class SignalStandIn : public SignalTemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int part, int direction) override {
        calls.push_back(std::to_string(part) + (direction == TemplateStore ? "" : "<"));
        if (direction == TemplateStore && part != SignalTrailing) {
            store.AddProperty("CircularDichroism -mdeg");
            // As the CD page names its channel's high voltage.
            if (hvRemark)
                store.SetRemarkFloatWithText("HV (CDDC channel)", 0.0f, "v");
        }
        if (direction == TemplateLoad)
            loadedProperty = store.GetPropertyCount() > 0 ? store.properties[0] : "";
        return true;
    }
    std::vector<std::string> calls;
    std::string loadedProperty;
    bool hvRemark = false;
};

// The monochromator stand-in: the wavelength axis of the scan.
class MonoStandIn : public TemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int direction) override {
        if (direction == TemplateStore) {
            store.AddDimension(Dimension("Wavelength -iter", first, last, count));
        } else {
            const int d = store.GetDimensionIndex("Wavelength");
            loadedCount = d >= 0 ? store.dimensions[d].GetCount() : -1;
        }
        return true;
    }
    double first = 400.0, last = 300.0;
    int count = 3;
    int loadedCount = -1;
};

std::vector<float> Values(DataStore& store, const std::string& property) {
    std::vector<float> out;
    const int p = store.GetPropertyIndex(property);
    for (int k = 0; p >= 0 && k < store.dimensions[0].GetCount(); ++k) {
        store.SetDimensionPosition(0, k);
        store.SetCurrentProperty(p);
        out.push_back(store.CurrentValue());
    }
    return out;
}

bool HasRemark(const DataStore& store, const std::string& text) {
    for (uint32_t i = 0; i < store.remarks.GetCount(); ++i) {
        if (store.remarks[i] == text)
            return true;
    }
    return false;
}

class RunControlView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(instrument.Ok()) << instrument.Error();
        ResetAcquireEvents();
        ResetProcessValues();
        CDCalibrationFactor = 10000.0;
        ASSERT_NE(g_DetectorChannel[4], nullptr);
        ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
        ASSERT_TRUE(worker.Start());
        dataFolder = instrument.Root() + "/My Data";
        tempFolder = instrument.Root() + "/tmpfolder";
        fs::create_directories(tempFolder);
        view = std::make_unique<CZirvanXPView>();
        RunContext context;
        context.worker = &worker;
        context.document = &doc;
        context.profile = &profile;
        context.dataFolder = dataFolder;
        context.tempFolder = tempFolder;
        context.userName = "anna";
        context.startViewerOnRun = false;
        view->SetRunContext(context);
        TemplatePanes panes;
        panes.signal = &signal;
        panes.mono = &mono;
        view->SetTemplatePanes(panes);
        view->SetRepeatPause(50ms);
        SendPrivateMessage(view.get(), WM_SEQUENCING_MODE, 0, 0);
    }
    void TearDown() override {
        view.reset();
        worker.Quit();
        ResetAcquireEvents();
        ResetProcessValues();
    }

    // Acquire and wait for the series to end.
    void Acquire(int mode, int runs, int expectEnded) {
        PostPrivateMessage(view.get(), WM_ACQUIRE_REQUEST, static_cast<uintptr_t>(mode), runs);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view->RunsEnded() >= expectEnded && !view->IsRunActive(); }, 90000));
    }
    std::string DataFile(const std::string& name) { return dataFolder + "/" + name; }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    scanharness::EmulatedInstrument instrument;
    TaskWorker worker;
    CZirvanXPDoc doc;
    MemoryProfile profile;
    SignalStandIn signal;
    MonoStandIn mono;
    std::unique_ptr<CZirvanXPView> view;
    std::string dataFolder, tempFolder;
};

} // namespace

TEST_F(RunControlView, AcquireStoresTheCDScanUnderItsNameAndItReadsBackEqual) {
    // What the progress pane shows along the way.
    CProgressWin* progress = view->ProgressPane();
    ASSERT_NE(progress, nullptr);
    std::vector<QString> statusTexts;
    int mostProgress = 0;
    QObject::connect(progress->StatusText(), &QLineEdit::textChanged,
                     [&](const QString& text) { statusTexts.push_back(text); });
    QObject::connect(progress->OverallBar(), &QProgressBar::valueChanged,
                     [&](int value) { mostProgress = std::max(mostProgress, value); });
    Acquire(0, 1, 1);
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    const std::string path = DataFile("Spec00000.dsx");
    ASSERT_EQ(view->LastStoredRun(), path);
    EXPECT_EQ(view->GetDataFileName(), "Spec00000.dsx");
    EXPECT_EQ(doc.PathName(), QStringLiteral("Spec00000.dsx"));

    DataStore back;
    ASSERT_TRUE(back.Load(path));
    std::shared_ptr<DataStore> run = doc.GetDataStore();
    ASSERT_NE(run, nullptr);
    const std::vector<float> cd = Values(*run, "CircularDichroism");
    ASSERT_EQ(cd.size(), 3u);
    EXPECT_EQ(Values(back, "CircularDichroism"), cd);
    EXPECT_TRUE(HasRemark(back, "User: anna"));
    EXPECT_FALSE(HasRemark(back, "#Warning: Not completed."));
    // The emulated CD band: strongest at its centre (300 nm), faint 100 nm off.
    EXPECT_GT(std::fabs(cd[2]), 5.0f * std::fabs(cd[0]));

    // The backup is in the temporary folder; the index advanced in the profile.
    EXPECT_EQ(view->LastBackup().rfind(tempFolder + "/tmp", 0), 0u);
    EXPECT_TRUE(fs::exists(view->LastBackup()));
    EXPECT_EQ(profile.Index(SeedSpectrum), 1);
    EXPECT_EQ(view->Seeds().Index(SeedSpectrum), 1);
    EXPECT_TRUE(view->Remote().IsSet(2));
    EXPECT_FALSE(view->Remote().IsSet(0));
    EXPECT_FALSE(view->HasClient());

    // The progress pane in its place followed the scan's progress and
    // engine states to its end.
    EXPECT_EQ(progress->parentWidget(), view->PanePlace(CZirvanXPView::kProgressPlace));
    QTest::qWait(20);
    EXPECT_GT(mostProgress, 0);
    const auto shown = [&](int state) {
        return std::find(statusTexts.begin(), statusTexts.end(),
                         QString::fromLatin1(AcquireStateName(state))) != statusTexts.end();
    };
    EXPECT_TRUE(shown(StateAcquiringData));
    EXPECT_TRUE(shown(StateGoingToWavelength));
    EXPECT_EQ(progress->StatusText()->text(), QStringLiteral("Ready."));
    EXPECT_EQ(progress->OverallBar()->value(), 0);
    EXPECT_EQ(progress->InnerBar()->value(), 0);
}

TEST_F(RunControlView, ThreeRepeatsStoreThreeFilesAndSkipATakenName) {
    fs::create_directories(dataFolder);
    std::ofstream(DataFile("Spec00001.dsx")) << "theirs";
    mono.count = 2;
    Acquire(0, 3, 3);
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    for (const char* name : {"Spec00000.dsx", "Spec00002.dsx", "Spec00003.dsx"}) {
        DataStore back;
        EXPECT_TRUE(back.Load(DataFile(name))) << name;
    }
    std::ifstream theirs(DataFile("Spec00001.dsx"));
    std::string text;
    std::getline(theirs, text);
    EXPECT_EQ(text, "theirs");
    EXPECT_EQ(profile.Index(SeedSpectrum), 4);
    EXPECT_EQ(view->RunsRemaining(), 0);
    EXPECT_FALSE(fs::exists(DataFile("Spec00004.dsx")));
}

TEST_F(RunControlView, StopMidRunStoresThePartialRun) {
    mono.first = 320;
    mono.last = 280;
    mono.count = 6;
    PostPrivateMessage(view.get(), WM_ACQUIRE_REQUEST, 0, 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return LivePointCount() >= 2; }, 60000));
    SendPrivateMessage(view.get(), WM_STOP_REQUEST, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsRunActive(); }, 30000));
    EXPECT_EQ(view->RunsEnded(), 1);
    const std::string path = DataFile("Spec00000.dsx");
    ASSERT_EQ(view->LastStoredRun(), path);
    DataStore back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_TRUE(HasRemark(back, "#Warning: Not completed."));
    const std::vector<float> cd = Values(back, "CircularDichroism");
    EXPECT_NE(cd[0], 0.0f);
    EXPECT_TRUE(view->Remote().IsSet(2));
    EXPECT_TRUE(view->Remote().IsSet(3));
    EXPECT_EQ(profile.Index(SeedSpectrum), 1);
}

TEST_F(RunControlView, BaselineTakesTheBaselineSeed) {
    mono.first = 310;
    mono.last = 290;
    Acquire(1, 1, 1);
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    EXPECT_EQ(view->LastStoredRun(), DataFile("Base00000.dsx"));
    EXPECT_EQ(profile.Index(SeedBaseline), 1);
    EXPECT_EQ(profile.Index(SeedSpectrum), 0);
}

TEST_F(RunControlView, StopInThePauseBetweenRepeatsEndsTheSeries) {
    mono.count = 2;
    view->SetRepeatPause(20s);
    PostPrivateMessage(view.get(), WM_ACQUIRE_REQUEST, 0, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsRepeatPending(); }, 60000));
    EXPECT_EQ(view->RunsEnded(), 1);
    EXPECT_TRUE(view->IsRunActive());
    SendPrivateMessage(view.get(), WM_STOP_REQUEST, 0, 0);
    EXPECT_FALSE(view->IsRunActive());
    EXPECT_FALSE(view->IsRepeatPending());
    EXPECT_EQ(view->RunsRemaining(), 0);
    QTest::qWait(200);
    EXPECT_FALSE(view->HasClient());
    EXPECT_EQ(view->RunsEnded(), 1);
    EXPECT_FALSE(fs::exists(DataFile("Spec00001.dsx")));
}

TEST_F(RunControlView, StartDoesNotGoOnWhenTheOldClientCannotBeReleased) {
    std::atomic<bool> release{false};
    int made = 0;
    StuckClient* stuck = nullptr;
    view->SetClientFactory([&](DataStore*, int) -> AcquireClient* {
        ++made;
        return stuck = new StuckClient(release);
    });
    view->SetReleaseBounds(50ms, 20ms);
    PostPrivateMessage(view.get(), WM_ACQUIRE_REQUEST, 0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker.IsTaskRunning(); }, 5000));
    // The stop ends the run though its task never lets go; the next start
    // finds the old client still there.
    PostPrivateMessage(view.get(), WM_STOP_REQUEST, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck->stops.load() == 2; }, 5000));
    PostPrivateMessage(view.get(), WM_ACQUIRE_REQUEST, 0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() > 0; }, 5000));
    QTest::qWait(150);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(stuck->stops.load(), 4);
    EXPECT_TRUE(view->HasClient());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("could not be ended"), std::string::npos);
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !worker.IsTaskRunning(); }, 5000));
}

TEST_F(RunControlView, TemplatesTravelThroughTheDocumentAndDroppedFiles) {
    support::qt::ScriptedFileDialogs dialogs;
    // Save right after the start: no run yet, "No" saves nothing.
    boxes.QueueAnswer(IDNO);
    doc.OnFileSave();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kNoNewDataText);
    EXPECT_TRUE(dialogs.Requests().empty());

    // Save Template: the panes build it, the dialog names the file.
    view->Remarks() = {"buffer A"};
    signal.hvRemark = true;
    const std::string templ = instrument.Root() + "/settings.dsx";
    dialogs.QueueAccept({QString::fromStdString(templ)});
    doc.OnSaveTemplate();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_FALSE(dialogs.Requests()[0].open);
    EXPECT_TRUE(dialogs.Requests()[0].flags & OFN_OVERWRITEPROMPT);
    ASSERT_TRUE(fs::exists(templ));
    EXPECT_EQ(doc.Data().LastFolder(), instrument.Root());
    // No run: no high voltage the run would state.
    {
        DataStore saved;
        ASSERT_TRUE(saved.Load(templ, true));
        EXPECT_EQ(saved.GetRemarkValue("HV (CDDC channel)"), "");
    }

    // Open it: the panes are set up from it, "#" remarks stay out.
    signal.calls.clear();
    view->Remarks().clear();
    dialogs.QueueAccept({QString::fromStdString(templ)});
    doc.OnFileOpen();
    EXPECT_EQ(dialogs.Requests().back().initialFolder, QString::fromStdString(instrument.Root()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !signal.calls.empty(); }, 2000));
    EXPECT_EQ(signal.calls, std::vector<std::string>{"2<"});
    EXPECT_EQ(signal.loadedProperty, "CircularDichroism -mdeg");
    EXPECT_EQ(mono.loadedCount, 3);
    EXPECT_EQ(view->Remarks(), (std::vector<std::string>{"buffer A", "User: anna"}));

    // Drops: capitals are refused; a data store file is loaded.
    boxes.Clear();
    view->DropFiles({instrument.Root() + "/SETTINGS.DSX"});
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kIncompatibleFileText);
    mono.loadedCount = -1;
    view->DropFiles({"/nowhere/notes.txt", templ});
    ASSERT_TRUE(QTest::qWaitFor([&] { return mono.loadedCount == 3; }, 2000));

    // A corrupt file: the message, and the document has no store.
    const std::string bad = instrument.Root() + "/bad.dsx";
    std::ofstream(bad) << "rubbish";
    boxes.Clear();
    dialogs.QueueAccept({QString::fromStdString(bad)});
    doc.OnFileOpen();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("could not be opened"), std::string::npos);
    EXPECT_EQ(doc.GetDataStore(), nullptr);
}

namespace {

// Forks made on the window's thread while counting: a fork copies the whole
// program (its page tables, more still under the sanitizers), and the
// window's thread would wait for the copy and for the copy's end.
std::atomic<bool> g_countForks{false};
std::atomic<int> g_windowForks{0};
pthread_t g_windowThread;

void CountWindowFork() {
    if (g_countForks && pthread_equal(pthread_self(), g_windowThread))
        ++g_windowForks;
}

// The children of this program that have ended and are not yet reaped.
int UnreapedChildren() {
    int zombies = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (int pid = 0; children >> pid;) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
                ++zombies;
        }
    }
    return zombies;
}

} // namespace

TEST_F(RunControlView, TheViewerIsStartedWithoutCopyingThisProgramAndReapedOnceEnded) {
    static const bool registered = [] {
        g_windowThread = pthread_self();
        return pthread_atfork(CountWindowFork, nullptr, nullptr) == 0;
    }();
    ASSERT_TRUE(registered);
    const std::string script = instrument.Root() + "/viewer.sh";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nexit 0\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    RunContext context = view->Context();
    context.viewerPath = QString::fromStdString(script);
    view->SetRunContext(context);
    const int before = UnreapedChildren();
    g_windowForks = 0;
    g_countForks = true;
    ASSERT_TRUE(view->LaunchViewer());
    g_countForks = false;
    EXPECT_EQ(g_windowForks, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsViewerRunning(); }, 10000));
    EXPECT_EQ(UnreapedChildren(), before);
    // Started again once it has ended, and a missing one still says so.
    ASSERT_TRUE(view->LaunchViewer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsViewerRunning(); }, 10000));
    EXPECT_EQ(UnreapedChildren(), before);
    context.viewerPath = QString::fromStdString(instrument.Root() + "/no viewer");
    view->SetRunContext(context);
    EXPECT_FALSE(view->LaunchViewer());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("could not be found"), std::string::npos);
}

TEST_F(RunControlView, OneViewerAtATimeWithItsArgumentsApart) {
    const std::string script = instrument.Root() + "/viewer.sh";
    const std::string args = instrument.Root() + "/viewer-args";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << args << "'; done\nsleep 1\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    RunContext context = view->Context();
    context.viewerPath = QString::fromStdString(script);
    view->SetRunContext(context);
    PreferenceRecord prefs = DefaultPreferences();
    prefs.suppressBlank = 1;
    view->ApplyPreferences(prefs);
    // Without a live link the viewer starts off-line.
    ASSERT_TRUE(view->LaunchViewer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsViewerRunning(); }, 10000));
    // With one, on-line, told where this program listens: on a port (with
    // the folder of its credential), or on the socket in its link folder,
    // whichever folder that is.
    auto take = [&] {
        std::ifstream in(args);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        fs::remove(args);
        return lines;
    };
    EXPECT_EQ(take(), (std::vector<std::string>{"/SuppressBlank"}));
    const std::string linkFolder = instrument.Root() + "/link";
    fs::create_directory(linkFolder);
    fs::permissions(linkFolder, fs::perms::owner_all);
    view->StartServer(LiveServerSettings::Tcp("0.0.0.0", 0, linkFolder));
    ASSERT_TRUE(view->AcceptConnections());
    const int port = view->LiveServer()->Port();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(view->LaunchViewer());
    EXPECT_TRUE(view->IsViewerRunning());
    EXPECT_FALSE(view->LaunchViewer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsViewerRunning(); }, 10000));
    EXPECT_EQ(take(), (std::vector<std::string>{"/OnLine", "/LinkFolder=" + linkFolder,
                                                "/LinkTcp=127.0.0.1:" + std::to_string(port),
                                                "/SuppressBlank"}));
    view->ShutdownConnections();
    view->StartServer(LiveServerSettings::Local(linkFolder));
    ASSERT_TRUE(view->AcceptConnections());
    ASSERT_TRUE(view->LaunchViewer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsViewerRunning(); }, 10000));
    EXPECT_EQ(take(), (std::vector<std::string>{"/OnLine", "/LinkFolder=" + linkFolder, "/SuppressBlank"}));
    view->ShutdownConnections();

    // A viewer that cannot be found says so.
    context.viewerPath = QString::fromStdString(instrument.Root() + "/no viewer");
    view->SetRunContext(context);
    EXPECT_FALSE(view->LaunchViewer());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("could not be found"), std::string::npos);
    // Resume while not paused, without a client: nothing.
    SendPrivateMessage(view.get(), WM_RESUME_REQUEST, 0, 0);
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(RunControlView, FailedStoreNamesTheBackupAndKeepsTheRunForSaveAs) {
    // The data folder goes once the run has started (a start checks it):
    // a plain file stands where it was.
    PostPrivateMessage(view.get(), WM_ACQUIRE_REQUEST, 0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsRunActive(); }, 20000));
    fs::remove_all(dataFolder);
    std::ofstream(dataFolder) << "in the way";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() >= 1 && !view->IsRunActive(); }, 90000));
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string text = boxes.Boxes()[0].text;
    EXPECT_NE(text.find(DataFile("Spec00000.dsx")), std::string::npos) << text;
    ASSERT_FALSE(view->LastBackup().empty());
    EXPECT_NE(text.find(view->LastBackup()), std::string::npos) << text;
    EXPECT_TRUE(view->LastStoredRun().empty());
    // The name was not taken: the index stays for the next run.
    EXPECT_EQ(view->Seeds().Index(SeedSpectrum), 0);
    // The run stays in the document, and Save As writes it.
    ASSERT_NE(doc.Data().LastRun(), nullptr);
    support::qt::ScriptedFileDialogs dialogs;
    const std::string elsewhere = instrument.Root() + "/saved.dsx";
    dialogs.QueueAccept({QString::fromStdString(elsewhere)});
    doc.OnFileSave();
    DataStore back;
    ASSERT_TRUE(back.Load(elsewhere));
    EXPECT_EQ(Values(back, "CircularDichroism"), Values(*doc.GetDataStore(), "CircularDichroism"));
}

TEST_F(RunControlView, NoCopyWrittenEitherSaysWhereItWasTried) {
    PostPrivateMessage(view.get(), WM_ACQUIRE_REQUEST, 0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsRunActive(); }, 20000));
    fs::remove_all(dataFolder);
    std::ofstream(dataFolder) << "in the way";
    // The temporary folder is gone too: no backup can be written.
    fs::remove_all(tempFolder);
    std::ofstream(tempFolder) << "in the way as well";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() >= 1 && !view->IsRunActive(); }, 90000));
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string text = boxes.Boxes()[0].text;
    EXPECT_NE(text.find("No copy of it could be written either (tried in " + tempFolder + ")"),
              std::string::npos)
        << text;
    EXPECT_TRUE(view->LastBackup().empty());
}

TEST_F(RunControlView, AnUnusableTemplateNeverStartsARun) {
    // The monochromator pane gives an axis without a point.
    class EmptyAxis : public TemplatePane {
    public:
        bool ExchangeDataStore(DataStore& store, int direction) override {
            if (direction == TemplateStore)
                store.AddDimension(Dimension("Wavelength -iter", 0));
            return true;
        }
    } empty;
    TemplatePanes panes;
    panes.signal = &signal;
    panes.mono = &empty;
    view->SetTemplatePanes(panes);
    int made = 0;
    view->SetClientFactory([&](DataStore* templ, int mode) {
        ++made;
        return CreateAcquireClient(templ, mode);
    });
    PostPrivateMessage(view.get(), WM_ACQUIRE_REQUEST, 0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() > 0; }, 10000));
    QTest::qWait(50);
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string text = boxes.Boxes()[0].text;
    EXPECT_NE(text.find("\"Wavelength\" axis has no points"), std::string::npos) << text;
    EXPECT_NE(text.find("Monochromator pane"), std::string::npos) << text;
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(view->IsRunActive());
    EXPECT_FALSE(view->HasClient());
    EXPECT_FALSE(view->ControlsLocked());
    EXPECT_EQ(view->RunsEnded(), 0);
    EXPECT_EQ(view->Seeds().Index(SeedSpectrum), 0);
    EXPECT_EQ(profile.Index(SeedSpectrum), -1);
    EXPECT_FALSE(fs::exists(DataFile("Spec00000.dsx")));

    // With a usable axis the next start runs under the same name.
    view->SetTemplatePanes({&signal, nullptr, nullptr, nullptr, &mono});
    Acquire(0, 1, 1);
    EXPECT_EQ(view->LastStoredRun(), DataFile("Spec00000.dsx"));
}

namespace {

// What a live-data client saw while it followed a run as the viewer does.
struct FollowedRun {
    std::string error;
    std::string fileName;
    std::vector<int32_t> textStatuses;
    std::string text;
    std::string parentFileId; // of the header's store: the run's own file ID
    std::vector<int32_t> indices;              // one per point (a 1-D scan)
    std::vector<std::vector<float>> values;    // per point, one per property
    int blocks = 0;
};

// Wait for the start, open, name, header text, then points until the last.
// A client's options with the server's credential.
livelink::LiveClientOptions WithCredential(const std::string& credential) {
    livelink::LiveClientOptions options;
    options.credential = credential;
    return options;
}

void FollowRun(const std::string& target, const std::string& credential, int dimensions, FollowedRun& out) {
    try {
        livelink::LiveDataClient client(target, WithCredential(credential));
        if (!client.WaitForEvent(livelink::RemoteEventStarted, 60000)) {
            out.error = "no start event";
            return;
        }
        livelink::SessionId session = 0;
        if (!client.OpenSession(session)) {
            out.error = "no session";
            return;
        }
        out.fileName = client.GetFileName(session);
        std::string piece;
        int32_t status = livelink::LiveTextPrepared;
        do {
            status = client.GetDataStoreText(session, piece, true);
            out.textStatuses.push_back(status);
            out.text += piece;
        } while ((status == livelink::LiveTextPrepared || status == livelink::LiveTextMore) &&
                 out.textStatuses.size() < 1000);
        std::istringstream in(out.text);
        DataStore header;
        header.ReadQelBinaryX(in, true);
        if (!in || header.GetDimensionCount() != dimensions) {
            out.error = "the header text is not a store of the scan";
            return;
        }
        out.parentFileId = header.parentAttributes.GetFileID();
        const int properties = header.GetPropertyCount();
        const size_t pointBytes = static_cast<size_t>(dimensions + properties) * 4;
        const auto until = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < until) {
            std::string block;
            int32_t count = 0;
            status = client.ReadPoints(session, block, count);
            if (status == livelink::LiveNothingNew) {
                client.WaitForEvent(livelink::RemoteEventNewData, 200);
                continue;
            }
            if (status != livelink::LivePointsMore && status != livelink::LivePointsLast) {
                out.error = "ReadPoints answered " + std::to_string(status);
                return;
            }
            ++out.blocks;
            if (block.size() != pointBytes * static_cast<size_t>(count)) {
                out.error = "a block of the wrong size";
                return;
            }
            for (int i = 0; i < count; ++i) {
                const char* at = block.data() + pointBytes * static_cast<size_t>(i);
                int32_t index = 0;
                std::memcpy(&index, at, 4);
                std::vector<float> v(static_cast<size_t>(properties));
                std::memcpy(v.data(), at + 4 * dimensions, v.size() * 4);
                out.indices.push_back(index);
                out.values.push_back(std::move(v));
            }
            if (status == livelink::LivePointsLast)
                break;
        }
        client.CloseSession(session);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
}

std::vector<float> PointValues(DataStore& store, int index) {
    std::vector<float> out;
    store.SetDimensionPosition(0, index);
    for (int p = 0; p < store.GetPropertyCount(); ++p) {
        store.SetCurrentProperty(p);
        out.push_back(store.CurrentValue());
    }
    return out;
}

} // namespace

// The viewer's side, end to end: a live-data client follows the CD scan
// through the view's server and receives exactly the run that is stored; a
// session kept across the next run ends its points and still serves its own
// run's text.
TEST_F(RunControlView, LiveDataClientFollowsTheScanAndReceivesTheStoredRun) {
    RunContext context = view->Context();
    context.startViewerOnRun = true;
    context.viewerPath = QStringLiteral("/bin/true");
    view->SetRunContext(context);
    mono.first = 320.0;
    mono.last = 300.0;
    mono.count = 12;
    view->StartServer(LiveServerSettings::Tcp("127.0.0.1", 0));
    ASSERT_TRUE(view->AcceptConnections());
    ASSERT_EQ(view->LiveServer()->State(),
              LiveDataServer::StateStarted | LiveDataServer::StateAccepting);
    const std::string target = livelink::ComposeAddress("127.0.0.1", view->LiveServer()->Port());

    FollowedRun followed;
    const std::string credential = view->LiveServer()->Credential();
    std::thread follower([&] { FollowRun(target, credential, 1, followed); });
    Acquire(0, 1, 1);
    follower.join();
    ASSERT_EQ(followed.error, "");
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    EXPECT_EQ(followed.fileName, "Spec00000.dsx");
    ASSERT_GE(followed.textStatuses.size(), 3u);
    EXPECT_EQ(followed.textStatuses.front(), livelink::LiveTextPrepared);
    EXPECT_EQ(followed.textStatuses.back(), livelink::LiveTextEnd);
    for (size_t i = 1; i + 1 < followed.textStatuses.size(); ++i)
        EXPECT_EQ(followed.textStatuses[i], livelink::LiveTextMore);

    DataStore stored;
    ASSERT_TRUE(stored.Load(DataFile("Spec00000.dsx")));
    // The run got its file ID at its start: the stored file keeps it and the
    // header sent while the run went on names it as its parent's, which is
    // how the viewer knows the stored file for the run it followed.
    const std::string firstId = stored.attributes.GetFileID();
    EXPECT_EQ(firstId.size(), 38u) << firstId;
    EXPECT_EQ(followed.parentFileId, firstId);
    ASSERT_EQ(followed.indices.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(followed.indices[static_cast<size_t>(i)], i);
        EXPECT_EQ(followed.values[static_cast<size_t>(i)], PointValues(stored, i)) << "point " << i;
    }

    // A session on the finished run, then the next run: its points are over,
    // its text is still the first run's.
    livelink::LiveDataClient client(target, WithCredential(credential));
    livelink::SessionId session = 0;
    ASSERT_TRUE(client.OpenSession(session));
    std::shared_ptr<DataStore> first = doc.GetDataStore();
    Acquire(0, 1, 2);
    ASSERT_NE(doc.GetDataStore(), first);
    std::string bytes;
    int32_t count = -1;
    EXPECT_EQ(client.ReadPoints(session, bytes, count), livelink::LivePointsLast);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(client.GetFileName(session), "Spec00000.dsx");
    std::string text;
    int32_t status = client.GetDataStoreText(session, bytes, false);
    while (status == livelink::LiveTextPrepared || status == livelink::LiveTextMore) {
        text += bytes;
        status = client.GetDataStoreText(session, bytes, false);
    }
    ASSERT_EQ(status, livelink::LiveTextEnd);
    std::istringstream in(text);
    DataStore served;
    served.ReadQelBinaryX(in);
    ASSERT_TRUE(in);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(PointValues(served, i), PointValues(stored, i)) << "point " << i;
    EXPECT_EQ(served.parentAttributes.GetFileID(), firstId);
    EXPECT_EQ(served.parentAttributes.GetParentFileName(), "Spec00000.dsx");
    EXPECT_TRUE(client.CloseSession(session));
    // The next run is another file with another ID.
    DataStore second;
    ASSERT_TRUE(second.Load(DataFile("Spec00001.dsx")));
    EXPECT_EQ(second.attributes.GetFileID().size(), 38u);
    EXPECT_NE(second.attributes.GetFileID(), firstId);
}

// A viewer's shutdown notice is shown and shuts the connections down on the
// view's thread; a second server on a taken port shows why and the program
// goes on without it.
TEST_F(RunControlView, LiveDataServerShutsDownOnNoticeAndReportsATakenPort) {
    view->StartServer(LiveServerSettings::Tcp("127.0.0.1", 0));
    ASSERT_TRUE(view->AcceptConnections());
    const int port = view->LiveServer()->Port();

    CZirvanXPView second;
    second.StartServer(LiveServerSettings::Tcp("127.0.0.1", port));
    EXPECT_FALSE(second.AcceptConnections());
    EXPECT_EQ(second.LiveServer()->State(), LiveDataServer::StateStopped);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("failed to setup the server"), std::string::npos);

    livelink::LiveDataClient client(livelink::ComposeAddress("127.0.0.1", port),
                                    WithCredential(view->LiveServer()->Credential()));
    client.ShutdownNotice();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->LiveServer()->State() == LiveDataServer::StateStopped; }, 10000));
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, kShutdownNoticeText);
    EXPECT_EQ(view->LiveServer()->Port(), 0);
}

namespace {

// The signal pane's idle part: a "Time" axis of 50 readings and the values shown.
class IdleSignalStandIn : public IdleSignalPane {
public:
    bool GetChannelSpec(DataStore& templ, int withExtras) override {
        extras = withExtras;
        templ.AddProperty("HT -V");
        templ.AddDimension(Dimension("Time -s", 0.0, 49.0, 50));
        return true;
    }
    void ShowSignalValue(float value) override { shown.push_back(value); }
    int extras = -1;
    std::vector<float> shown;
};

// An idle-mode client: reads on (Step 0) while held, then writes run*100 + k
// at time point k into its template and ends as the idle engine does.
class FakeIdleClient : public AcquireClient {
public:
    FakeIdleClient(DataStore* templ, std::atomic<bool>& hold, int run)
        : AcquireClient(0), m_templ(templ), m_hold(hold), m_run(run) {}
    void Abort() override { m_aborted = true; }
    void Pause() override {}
    void Resume() override {}
    int Step() override {
        if (m_hold && !m_aborted) {
            std::this_thread::sleep_for(1ms);
            return 0; // still reading
        }
        if (m_aborted)
            return 1;
        const int time = m_templ->GetDimensionIndex("Time");
        m_templ->SetCurrentProperty(0);
        for (int k = 0; k < m_templ->dimensions[time].GetCount(); ++k) {
            m_templ->SetDimensionPosition(time, k);
            m_templ->CurrentValue() = static_cast<float>(m_run * 100 + k);
        }
        FireEngineEvent(EngineEventIdleFinished, EngineEventIdleFinished, 0);
        return 1;
    }
    int GetState() override { return StateEnd; }
    ResultCode PrepareApd() override { return 0; }

private:
    DataStore* m_templ;
    std::atomic<bool>& m_hold;
    int m_run;
    std::atomic<bool> m_aborted{false};
};

class IdleView : public RunControlView {
protected:
    void SetUp() override {
        RunControlView::SetUp();
        IdlePanes panes;
        panes.signal = &idleSignal;
        view->SetIdlePanes(panes);
        view->SetClientFactory([this](DataStore* templ, int mode) -> AcquireClient* {
            if (mode != 4)
                return CreateAcquireClient(templ, mode);
            if (failIdle)
                return nullptr;
            return new FakeIdleClient(templ, hold, idleRuns++);
        });
    }
    void TearDown() override {
        hold = false; // a held client lets go before the view is gone
        RunControlView::TearDown();
    }
    bool WaitIdleRunning(bool running) {
        return QTest::qWaitFor([&] { return view->Idle().running == running; }, 5000);
    }
    IdleSignalStandIn idleSignal;
    std::atomic<bool> hold{true};
    bool failIdle = false;
    int idleRuns = 0;
};

} // namespace

TEST_F(IdleView, ReadingsInTimeOrderTicksHeldBackAndARunPausesIdleUpdating) {
    const auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(view->OnIdleCommand(kCmdIdleStartStop));
    EXPECT_STREQ(view->Idle().StartStopText(), "Stop");
    ASSERT_TRUE(WaitIdleRunning(true));
    EXPECT_GE(std::chrono::steady_clock::now() - since, IdleMonitor::kRestartDelay);
    EXPECT_EQ(idleSignal.extras, IdleMonitor::kWithExtras);

    // An idle run on the worker keeps the timer ticks from the application.
    SendPrivateMessage(view.get(), WM_IDLE_TIMER, 17, 0);
    EXPECT_EQ(view->TimerTicks(), 1);
    EXPECT_EQ(view->TimerTicksPassed(), 0);

    // Successive readings, each run's along its time axis in order.
    hold = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleSignal.shown.size() >= 100; }, 10000));
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ(idleSignal.shown[k], static_cast<float>((k / 50) * 100 + k % 50)) << k;

    // A start request aborts the idle run; the run's end restarts it.
    hold = true;
    ASSERT_TRUE(WaitIdleRunning(true));
    Acquire(0, 1, 1);
    EXPECT_TRUE(fs::exists(DataFile("Spec00000.dsx")));
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    ASSERT_TRUE(WaitIdleRunning(true));
    EXPECT_EQ(view->ClientMode(), 4);

    // Switched off: the idle client goes and the ticks pass again.
    EXPECT_TRUE(view->OnIdleCommand(kCmdIdleStartStop));
    EXPECT_STREQ(view->Idle().StartStopText(), "Start");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->HasClient(); }, 5000));
    SendPrivateMessage(view.get(), WM_IDLE_TIMER, 17, 0);
    EXPECT_EQ(view->TimerTicksPassed(), 1);
}

TEST_F(IdleView, SpeedsMoveTheViewBetweenRefreshListsAndRetryAFailedIdleClient) {
    AppServices services;
    support::ScopedDiagnosticCapture log;
    failIdle = true;
    view->StartIdleUpdates();
    QTest::qWait(400);
    // Logged once, however often it fails.
    PostPrivateMessage(view.get(), WM_START_IDLE_MONITOR, 0, 0);
    QTest::qWait(20);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{kIdleClientFailedText});
    // The failed client leaves no idle run behind: ticks reach the application.
    EXPECT_FALSE(view->Idle().running);
    EXPECT_FALSE(view->HasClient());
    SendPrivateMessage(view.get(), WM_IDLE_TIMER, 17, 0);
    EXPECT_EQ(view->TimerTicksPassed(), 1);

    failIdle = false;
    EXPECT_TRUE(view->OnIdleCommand(kCmdIdleFast));
    EXPECT_EQ(view->Idle().CheckedSpeedCommand(), kCmdIdleFast);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshFast), 1);
    ASSERT_TRUE(WaitIdleRunning(true)); // the speed change tried again
    view->SetIdleSpeed(IdleFast);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshFast), 1);
    EXPECT_TRUE(view->OnIdleCommand(kCmdIdleSlow));
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshFast), 0);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshSlow), 1);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshMedium), 0);
    EXPECT_FALSE(view->OnIdleCommand(12345));

    view->StopIdleUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->HasClient(); }, 5000));
    services.RemoveNotifyWindow(view.get());
}

TEST_F(IdleView, InItsListTheViewNeedsTicksOnlyWhileSomethingHappens) {
    AppServices services;
    const auto needed = [&] { return services.NeedsTicks(AppServices::RefreshFast); };
    // Fast: the view is in the 25 ms list, and at rest it needs nothing.
    EXPECT_TRUE(view->OnIdleCommand(kCmdIdleFast));
    ASSERT_EQ(services.NotifyCount(AppServices::RefreshFast), 1);
    EXPECT_FALSE(needed());
    EXPECT_TRUE(view->RefreshesPass());

    // Idle updating: from the moment it is switched on until it is off.
    view->StartIdleUpdates();
    EXPECT_TRUE(needed());
    ASSERT_TRUE(WaitIdleRunning(true));
    // The idle run holds the devices: the panes' refreshes and polls wait.
    EXPECT_FALSE(view->RefreshesPass());
    view->StopIdleUpdates();
    EXPECT_TRUE(view->RefreshesPass());
    EXPECT_FALSE(needed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->HasClient(); }, 5000));

    // A single reading, while it runs.
    hold = true;
    PostPrivateMessage(view.get(), WM_REQUEST_SIGNAL_READ, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsReadingOnce(); }, 5000));
    EXPECT_TRUE(needed());
    hold = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsReadingOnce(); }, 10000));
    EXPECT_FALSE(needed());

    // A run, from its start to its end.
    PostPrivateMessage(view.get(), WM_ACQUIRE_REQUEST, 0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsRunActive(); }, 10000));
    EXPECT_TRUE(needed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->RunsEnded() >= 1 && !view->IsRunActive(); }, 90000));
    EXPECT_FALSE(needed());
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    services.RemoveNotifyWindow(view.get());
}

namespace {

// A single-reading client: Step answers from a script (0 and 2 go on, 1
// ends), holding on a 0 while told to; at its end it writes its value.
class ScriptedReadingClient : public AcquireClient {
public:
    ScriptedReadingClient(DataStore* templ, std::vector<int> script, std::atomic<bool>& hold,
                          std::atomic<int>& steps)
        : AcquireClient(0), m_templ(templ), m_script(std::move(script)), m_hold(hold), steps(steps) {}
    void Abort() override { aborted = true; }
    void Pause() override {}
    void Resume() override {}
    int Step() override {
        if (m_hold || aborted) {
            std::this_thread::sleep_for(1ms);
            return aborted ? 1 : 0;
        }
        const int r = steps < static_cast<int>(m_script.size()) ? m_script[steps] : 0;
        ++steps;
        if (r == 1)
            m_templ->CurrentValue() = 7.5f;
        return r;
    }
    int GetState() override { return StateEnd; }
    ResultCode PrepareApd() override { return 0; }
    std::atomic<bool> aborted{false};

private:
    DataStore* m_templ;
    std::vector<int> m_script;
    std::atomic<bool>& m_hold;
    std::atomic<int>& steps;
};

} // namespace

TEST_F(IdleView, SingleReadingRunsOnTheWorkerUntilItEndsWithinItsBound) {
    struct Case {
        std::vector<int> script;
        bool ends;
        std::chrono::milliseconds bound;
    };
    const Case cases[] = {
        {{2, 0, 1}, true, 5000ms},  // a 2 is no end: the reading goes on to its 1
        {{0, 0, 0}, false, 300ms},  // never ends: stopped at the bound with a message
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ends);
        idleSignal.shown.clear();
        boxes.Clear();
        std::atomic<int> steps{0};
        int madeMode = -1;
        hold = true;
        view->SetSingleReadingBound(c.bound);
        view->SetClientFactory([&](DataStore* templ, int mode) -> AcquireClient* {
            madeMode = mode;
            return new ScriptedReadingClient(templ, c.script, hold, steps);
        });
        // Asked for, it runs while the window answers: nothing waits on it.
        PostPrivateMessage(view.get(), WM_REQUEST_SIGNAL_READ, 0, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsReadingOnce(); }, 2000));
        EXPECT_EQ(madeMode, 4);
        EXPECT_EQ(SendPrivateMessage(view.get(), WM_READ_SIGNAL_ONCE, 4, 0), 0) << "refused while busy";
        EXPECT_TRUE(idleSignal.shown.empty());
        hold = false;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->HasClient(); }, 10000));
        if (c.ends) {
            EXPECT_EQ(steps.load(), 3);
            EXPECT_EQ(idleSignal.shown, std::vector<float>{7.5f});
            EXPECT_EQ(boxes.Count(), 0u);
        } else {
            EXPECT_TRUE(idleSignal.shown.empty());
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, kSingleReadingTimeoutText);
        }
    }
}
