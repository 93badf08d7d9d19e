/*
 * Checks the sampling pane, which shows one of two pages according to the sequencing mode and
 * passes messages and template stores to it, and then the time-base page itself. Fake hosts record
 * what each page sends or posts, so the tests can tell a direct call from a queued message. The
 * defaults tests add a scratch folder tree and an in-memory profile, and follow where the page
 * takes its first settings from: the profile, the user's file, the configuration file or built-in
 * values.
 */
#include "panes/SamplingModel.h"

#include "panes/AdaptiveSamplingModel.h"
#include "panes/TimeBaseModel.h"

#include "FakeAcquire.h"
#include "FakeDevices.h"
#include "FakePaneHost.h"
#include "ScratchRoot.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct SamplingTest : ::testing::Test {
    // One host per page, so a message that reaches the wrong page shows up in the wrong record.
    // The hosts and the acquire fake are declared before the models that refer to them and so
    // outlive them.
    FakePaneHost host, adaptiveHost, timeBaseHost;
    FakeAcquire acquire;
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    AdaptiveSamplingModel adaptive{adaptiveHost, &acquire};
    TimeBaseModel timeBase{timeBaseHost, &acquire, nullptr, nullptr};
    std::vector<int> shown;

    SamplingModel Make(bool withTimeBase = true) {
        SamplingModel::Pages pages{&adaptive, &adaptiveHost, withTimeBase ? &timeBase : nullptr,
                                   &timeBaseHost};
        SamplingModel model(pages);
        // Set before Init so that the first page shown is recorded too. The lambda captures the
        // fixture and not the local model, so it stays valid when the model is returned.
        model.SetPageShower([this](int id) { shown.push_back(id); });
        model.Init();
        return model;
    }
};

TEST_F(SamplingTest, TheModeChoosesThePage) {
    SamplingModel model = Make();
    EXPECT_EQ(model.ShownPage(), 124);
    // Set before the mode message, because the page takes the mode from its view as it comes up.
    timeBaseHost.viewMode = 1;
    EXPECT_EQ(model.OnMessage(WM_SEQUENCING_MODE, 0, 1), 0);
    EXPECT_EQ(model.ShownPage(), 126);
    // The page has the mode when the call returns, not by a post after it.
    EXPECT_EQ(timeBaseHost.sentToSelf, (std::vector<Posted>{{WM_SEQUENCING_MODE, 0, 1}}));
    // The time-base page came up with the view's mode and sent its points.
    EXPECT_EQ(timeBase.seqMode, 1);
    EXPECT_EQ(timeBaseHost.toView.back(), (Posted{WM_SAMPLING_NOTIFY_531, 0, 100}));
    model.OnMessage(WM_SEQUENCING_MODE, 0, 3); // same page: no change of page
    model.OnMessage(WM_SEQUENCING_MODE, 0, 4);
    // Init shows 124, mode 1 shows 126, mode 3 stays there, and mode 4 goes back to 124, so three
    // changes are recorded for four steps.
    EXPECT_EQ(shown, (std::vector<int>{124, 126, 124}));
    model.OnMessage(WM_SAMPLING_NOTIFY_531, 0, 55);
    EXPECT_EQ(adaptiveHost.toSelf.back(), (Posted{WM_SAMPLING_NOTIFY_531, 0, 55}));
    model.OnMessage(WM_SHU_CHANGED, 0, 1);
    EXPECT_EQ(adaptiveHost.toSelf.back(), (Posted{WM_SHU_CHANGED, 0, 1}));

    // An unknown mode returns -1 and leaves no current page, so the next notification must not
    // fall through to the page shown before.
    EXPECT_EQ(model.OnMessage(WM_SEQUENCING_MODE, 0, 7), -1);
    const size_t posted = adaptiveHost.toSelf.size();
    model.OnMessage(WM_SAMPLING_NOTIFY_531, 0, 56); // no page for mode 7
    EXPECT_EQ(adaptiveHost.toSelf.size(), posted);

    EXPECT_TRUE(SamplingModel::ResetSampleCount(&acquire));
    EXPECT_TRUE(SamplingModel::ResetSampleCount(nullptr));
}

TEST_F(SamplingTest, TheTemplateGoesToThePageOfTheMode) {
    SamplingModel model = Make();
    adaptive.Init();
    DataStore store;
    // The adaptive page writes a Count property and no dimension, while the time-base page below
    // writes a Time dimension; this shows which page handled the store.
    ASSERT_TRUE(model.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetPropertyName(0, true), "Count");
    EXPECT_EQ(store.GetDimensionCount(), 0);

    model.OnMessage(WM_SEQUENCING_MODE, 0, 1);
    DataStore kinetic;
    ASSERT_TRUE(model.ExchangeDataStore(kinetic, 0));
    EXPECT_EQ(kinetic.GetDimensionName(0, true), "Time");
    EXPECT_EQ(model.CurrentPage(), 126);

    // A page not built: its modes fail.
    SamplingModel without = Make(false);
    without.OnMessage(WM_SEQUENCING_MODE, 0, 2);
    DataStore none;
    EXPECT_FALSE(without.ExchangeDataStore(none, 0));
    without.OnMessage(WM_SEQUENCING_MODE, 0, 5);
    EXPECT_FALSE(without.ExchangeDataStore(none, 1));
}

// ---- The time-base page's defaults --------------------------------------------

struct TimeBaseDefaultsTest : SamplingTest, ScratchRoot {
    TimeBaseDefaultsTest()
        : ScratchRoot("timebase", {"root/Config/Dimensions", "user/Orvane/Quellmark/Dimensions"}) {}
    // The scratch tree stands in for both places a defaults file can be: the configuration folder
    // under root and the user's folder under user.
    void SetUp() override {
        timeBaseHost.userFolder = (folder / "user").string();
    }
    // Binary mode keeps the line ends exactly as given, so a test can use both kinds. The
    // temporary stream is closed at the end of the statement, so the file is complete before the
    // model reads it.
    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
};

TEST_F(TimeBaseDefaultsTest, FirstStartTakesTheDefaultsFileAndWritesTheProfile) {
    // The file holds the dimension name with its options, the number of points, then the values.
    // The last value, 2, becomes the page's time.
    Write(folder / "root/Config/Dimensions/Time.conf", "Time -ovs -log \r\n3\r\n0.1,0.2,2\r\n");
    MemoryProfile profile;
    timeBase.Init(&profile, -1);
    EXPECT_TRUE(timeBase.log);
    EXPECT_EQ(timeBase.points, 3);
    EXPECT_DOUBLE_EQ(timeBase.time, 2.0);
    EXPECT_EQ(profile.GetInt("Preferences\\Timebase", "DefaultsRead", 0), 1);
    // The profile stores whole numbers, so the time of 2.0 is kept as 2000.
    EXPECT_EQ(profile.GetInt("Preferences\\Timebase", "Time", 0), 2000);
    EXPECT_EQ(profile.GetInt("Preferences\\Timebase", "Log", 0), 1);

    // The user's file wins over the configuration folder's.
    Write(folder / "user/Orvane/Quellmark/Dimensions/Time.conf", "Time -ovs\n2\n0.5,1\n");
    Dimension d;
    // The count tells which file was read: 2 for the user's, 3 for the configuration folder's.
    ASSERT_TRUE(timeBase.LoadDefaultDimension(d));
    EXPECT_EQ(d.GetCount(), 2);
    // A corrupt or empty file is passed over silently.
    Write(folder / "user/Orvane/Quellmark/Dimensions/Time.conf", "Time\n-4\n");
    ASSERT_TRUE(timeBase.LoadDefaultDimension(d));
    EXPECT_EQ(d.GetCount(), 3);
    Write(folder / "root/Config/Dimensions/Time.conf", "Time\n0\n");
    // Now neither file gives a usable dimension, so the load fails, still without a message box.
    EXPECT_FALSE(timeBase.LoadDefaultDimension(d));
    EXPECT_EQ(presenter.Count(), 0u);
}

// A user's defaults file that another account holds - here a link it made
// to a file of its own - is not taken for the user's: the configuration
// folder's defaults are read, and the other account's file stays as it was.
TEST_F(TimeBaseDefaultsTest, AUserFileOfAnotherAccountIsNotRead) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    Write(folder / "root/Config/Dimensions/Time.conf", "Time -ovs\n3\n0.1,0.2,2\n");
    const fs::path planted = folder / "planted.conf";
    Write(planted, "Time -ovs\n2\n0.5,1\n");
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    const fs::path user = folder / "user/Orvane/Quellmark/Dimensions/Time.conf";
    ASSERT_EQ(::symlink(planted.c_str(), user.c_str()), 0);
    // chown above followed the path to the target file; lchown changes the owner of the link
    // itself, so both now belong to the other account.
    ASSERT_EQ(::lchown(user.c_str(), 65534, 65534), 0);
    Dimension d;
    ASSERT_TRUE(timeBase.LoadDefaultDimension(d));
    // Three points come from the configuration file; two would mean that the linked file had been
    // read.
    EXPECT_EQ(d.GetCount(), 3);
}

TEST_F(TimeBaseDefaultsTest, TheProfileRoundTripsAndWinsOnceRead) {
    MemoryProfile profile;
    timeBase.Init(&profile, 1); // nothing anywhere: built-in defaults
    EXPECT_EQ(timeBase.points, 100);
    EXPECT_DOUBLE_EQ(timeBase.time, 1.0);
    EXPECT_FALSE(timeBase.log);
    EXPECT_EQ(timeBase.shuType, 1);

    timeBase.split = true;
    timeBase.points = 40;
    timeBase.time = 2.5;
    timeBase.points2 = 60;
    timeBase.time2 = 30.0;
    timeBase.WriteProfile(profile);
    // A defaults file no longer matters once the profile has been written.
    Write(folder / "root/Config/Dimensions/Time.conf", "Time -ovs\n1\n7\n");
    TimeBaseModel again(timeBaseHost, &acquire, nullptr, nullptr);
    again.Init(&profile, -1);
    EXPECT_TRUE(again.split);
    EXPECT_FALSE(again.log);
    EXPECT_EQ(again.points, 40);
    EXPECT_DOUBLE_EQ(again.time, 2.5);
    EXPECT_EQ(again.points2, 60);
    EXPECT_DOUBLE_EQ(again.time2, 30.0);
    EXPECT_EQ(again.time2Text, "30");
    EXPECT_DOUBLE_EQ(again.samplePeriod, 250.0);
    // The second model shares the host, so the last posted message is the recalculation its Init
    // asks for.
    EXPECT_EQ(timeBaseHost.toSelf.back(), (Posted{WM_TIMEBASE_RECALC, 0, 0}));

    // Missing devices are reported, the page stays usable.
    TimeBaseModel bare(timeBaseHost, nullptr, nullptr, nullptr);
    bare.Init(nullptr, -1);
    // The count covers the whole test, so the two models that did have an acquire object reported
    // nothing, although their last two pointers are null as well.
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_NE(presenter.Boxes()[0].text.find("acquisition object"), std::string::npos);
}

TEST_F(TimeBaseDefaultsTest, StorePropertiesPutsTheDefaultTimeDimension) {
    DataStore store;
    store.AddDimension(Dimension("Wavelength", 1));
    store.AddDimension(Dimension("Time -log", 5));
    // The old Time dimension with 5 points is replaced and not joined by a second one, so the
    // count stays 2 and Wavelength keeps its place.
    ASSERT_TRUE(timeBase.StoreProperties(store));
    ASSERT_EQ(store.GetDimensionCount(), 2);
    // The trailing space belongs to the name built with a sample period; the fallback at the end
    // of this test has none.
    EXPECT_EQ(store.GetDimensionName(1), "Time -ovs ");
    EXPECT_EQ(store.dimensions[1].GetCount(), 100);
    // The built-in default of 100 points over a time of 1.0 puts the last point, index 99, at 1.0.
    EXPECT_NEAR(store.dimensions[1][99], 1.0, 1e-6);

    Write(folder / "root/Config/Dimensions/Time.conf", "Time -noovs\n2\n1,2\n");
    DataStore other;
    ASSERT_TRUE(timeBase.StoreProperties(other));
    EXPECT_EQ(other.GetDimensionName(0), "Time -noovs");

    // No period to quantise with: the fallback.
    fs::remove(folder / "root/Config/Dimensions/Time.conf");
    TimeBaseModel bare(timeBaseHost, nullptr, nullptr, nullptr);
    DataStore fallback;
    ASSERT_TRUE(bare.StoreProperties(fallback));
    EXPECT_EQ(fallback.GetDimensionName(0), "Time -ovs");
}

TEST_F(SamplingTest, TimeBaseMessages) {
    timeBase.seqMode = 1;
    timeBase.OnMessageValue(PrivateMessage::Make<WM_SAMPLE_PERIOD_CHANGED>({125.5}));
    EXPECT_DOUBLE_EQ(timeBase.samplePeriod, 125.5);
    timeBase.OnMessage(WM_PDA_NOTIFY, 40, 0); // not in photodiode-array mode
    EXPECT_DOUBLE_EQ(timeBase.samplePeriod, 125.5);
    timeBase.trigger = 1;
    timeBase.OnMessage(WM_SHU_CHANGED, 0, 3);
    // A change of the SHU type also clears the trigger setting.
    EXPECT_EQ(timeBase.trigger, 0);
    EXPECT_EQ(timeBase.shuType, 3);
    timeBase.OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    EXPECT_FALSE(timeBase.controlsEnabled);
    timeBase.OnMessage(WM_ACQUIRE_EVENT, 1, 0);
    EXPECT_TRUE(timeBase.controlsEnabled);

    // The device's period change reaches the page as a posted message.
    timeBase.RegisterNotifications(true);
    acquire.SetSamplePeriod(300.0);
    // The notification must arrive as a recorded message and not change the model directly; the
    // new period takes effect when the page handles that message below.
    ASSERT_FALSE(timeBaseHost.valuesToSelf.empty());
    const PrivateMessage& p = timeBaseHost.valuesToSelf.back();
    EXPECT_EQ(p.message, WM_SAMPLE_PERIOD_CHANGED);
    timeBase.OnMessageValue(p);
    EXPECT_DOUBLE_EQ(timeBase.samplePeriod, 300.0);
    // Ends the registration while both the page and the acquire fake still exist.
    timeBase.RegisterNotifications(false);
}

} // namespace
