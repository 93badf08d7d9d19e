/*
 * Checks how the monochromator page models turn user actions, poll ticks and announced wavelengths
 * into device calls, message boxes, posts to the main window and the state shown on the page. A
 * test scripts a FakeMono, calls the model as its window would, and reads the outcome from
 * State(), the call log, the recorded boxes and the hook log. No poll runs by itself: a test calls
 * OnRefresh() once for each tick, and waits are measured on the fake clock. Values reach the
 * device in whole tenths, so 500.0 on a page is 5000 in the log.
 */
#include "PageFakes.h"

#include "service/MonoPages.h"

#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace service;
using namespace service::test;
using namespace std::chrono_literals;

namespace {

const std::string kAddress = "help@orvane.example";

class EUMonoPage : public PageTest {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeMono>(log);
        // Taken before the move empties fake. From then on the model owns the device, and the test
        // scripts it through this pointer.
        mono = fake.get();
        model = std::make_unique<EUMonoPageModel>("Monochromator (Mono 1)", std::move(fake), clock,
                                                  kAddress, hooks.Hooks());
        busy.Attach(*model);
        // FinalRead() belongs to the class and not to one page, so its value outlives a test.
        // Without the reset a test could start with a flag that an earlier one left set.
        EUMonoPageModel::FinalRead() = false;
    }

    // Borrowed from model. Both are members of the derived fixture, so they are gone before the
    // log, clock and hooks of PageTest that the fake and the page refer to.
    FakeMono* mono = nullptr;
    std::unique_ptr<EUMonoPageModel> model;
};

} // namespace

// The expected values are the fake's defaults: 5000 reads as 500.0, 10 as 1.0 and 17500 as 1750.0.
// The temperature is measured during opening, without a box.
TEST_F(EUMonoPage, OpensWithTheDeviceInformationAndRecalibratesQuietly) {
    model->InitialiseDevices();
    const EUMonoPageState s = model->State();
    EXPECT_EQ(s.status, "Ready.");
    EXPECT_EQ(s.reached, "Yes");
    EXPECT_DOUBLE_EQ(s.wavelength, 500.0);
    EXPECT_DOUBLE_EQ(s.bandwidth, 1.0);
    EXPECT_DOUBLE_EQ(s.maxWavelength, 1750.0);
    EXPECT_TRUE(s.wavelengthGroup && s.bandwidthGroup);
    EXPECT_EQ(s.monoId, "EUMono2");
    EXPECT_EQ(s.calibrationFile, "Devices/Mono.cal");
    EXPECT_EQ(s.calibrationTemperature, "21.25 C");
    EXPECT_EQ(s.temperature, "24.5");
    EXPECT_TRUE(log.Has("MeasureTemperature"));
    EXPECT_EQ(boxes.Count(), 0u);
}

// Both failures show the same box text but leave different status texts, one for a null device and
// one for a device that is there but not connected.
TEST_F(EUMonoPage, AMissingOrOfflineMonochromatorDisablesThePage) {
    EUMonoPageModel missing("Monochromator (Mono 1)", nullptr, clock, kAddress);
    missing.InitialiseDevices();
    EXPECT_EQ(missing.State().status, "Initialisation Failure.");
    EXPECT_FALSE(missing.State().wavelengthGroup || missing.State().bandwidthGroup);
    missing.SetWavelength(400.0);
    missing.Park();
    missing.Reset();
    missing.OnRefresh();
    EXPECT_EQ(Texts(), std::vector<std::string>{MonoInitFailedText(kAddress)});

    mono->connected = false;
    // The first page's box has the same text. Left in the record, it would satisfy the back()
    // check below even if the offline page showed nothing.
    boxes.Clear();
    model->InitialiseDevices();
    EXPECT_EQ(model->State().status, "Offline.");
    EXPECT_FALSE(model->State().wavelengthGroup);
    EXPECT_EQ(Texts().back(), MonoInitFailedText(kAddress));
}

TEST_F(EUMonoPage, SetWavelengthRoundsRetriesOnceAndReports) {
    struct Case {
        double nm;
        std::deque<ResultCode> answers;
        std::vector<std::string> calls;
        std::string box;
    } cases[] = {
        {500.04, {}, {"SetWavelength 5000"}, ""},
        {500.05, {}, {"SetWavelength 5001"}, ""},
        {400.0, {rc::kEUBusy}, {"SetWavelength 4000", "SetWavelength 4000"}, ""},
        {400.0, {rc::kEUBusy, rc::kEUBusy}, {"SetWavelength 4000", "SetWavelength 4000"}, kMonoBusyText},
        {9999.0, {rc::kMonoIllegalWavelength}, {"SetWavelength 99990"}, kWavelengthRangeText},
        {400.0, {0x10210200}, {"SetWavelength 4000"}, MonoErrorText(kAddress)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nm);
        log.Clear();
        boxes.Clear();
        hooks.posts.clear();
        mono->setWavelength = c.answers;
        model->SetWavelength(c.nm);
        EXPECT_EQ(log.calls, c.calls);
        // The mark is already back when SetWavelength() returns, accepted or not. The emission
        // page further down differs: it holds the mark until its full read.
        EXPECT_EQ(busy.count, 0);
        if (c.calls.size() == 2) {
            EXPECT_GE(log.times[1] - log.times[0], 2ms);
        }
        if (c.box.empty()) {
            EXPECT_EQ(boxes.Count(), 0u);
            ASSERT_EQ(hooks.posts.size(), 1u);
            EXPECT_EQ(hooks.posts[0].first, kMainMonoWavelength);
            EXPECT_EQ(hooks.joined.back(), 2);
        } else {
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.box);
            // A refused wavelength must not be posted, or the main window would show a value the
            // monochromator did not take.
            EXPECT_TRUE(hooks.posts.empty());
            // The page read its monochromator again and is usable.
            EXPECT_EQ(model->State().status, "Ready.");
            EXPECT_TRUE(model->State().wavelengthGroup);
        }
    }
}

TEST_F(EUMonoPage, BandwidthAndBothUseTheirOwnRetries) {
    mono->setBandwidth = {rc::kEUBusy};
    model->SetBandwidth(2.0);
    ASSERT_EQ(log.calls, (std::vector<std::string>{"SetBandwidth 20", "SetBandwidth 20"}));
    EXPECT_GE(log.times[1] - log.times[0], 25ms);
    EXPECT_EQ(hooks.joined, std::vector<int>{2});
    // The main window's pane shows the bandwidth the next run stores.
    EXPECT_EQ(hooks.posts, (std::vector<std::pair<unsigned, double>>{{kMainMonoBandwidth, 2.0}}));

    log.calls.clear();
    mono->setBandwidth = {rc::kNoSlitDrive};
    model->SetBandwidth(3.0);
    EXPECT_EQ(boxes.Count(), 0u); // the slit-drive code ends silently
    EXPECT_EQ(busy.count, 0);

    log.calls.clear();
    // Calls and times are paired by index. With the old times left in front, times[1] and times[2]
    // below would belong to earlier calls.
    log.times.clear();
    mono->moveTo = {rc::kEUBusy};
    // The one busy code refuses MoveTo 4500 15, and the retry sends the wavelength alone. The
    // bandwidth 1.5 is given up, so the last post must be the wavelength.
    EXPECT_FALSE(model->SetBoth(450.0, 1.5));
    ASSERT_EQ(log.calls, (std::vector<std::string>{"Initialise", "MoveTo 4500 15", "SetWavelength 4500"}));
    EXPECT_GE(log.times[2] - log.times[1], 20ms);
    EXPECT_EQ(hooks.posts.back(), std::make_pair(kMainMonoWavelength, 450.0)) << "the bandwidth was not sent";
    hooks.posts.clear();
    // The script is used up, so this MoveTo() is accepted and both values are posted, wavelength
    // first. The result is false here too; SetBoth() returns true for the parked page in the next
    // test.
    EXPECT_FALSE(model->SetBoth(460.0, 1.6));
    EXPECT_EQ(hooks.posts, (std::vector<std::pair<unsigned, double>>{{kMainMonoWavelength, 460.0},
                                                                     {kMainMonoBandwidth, 1.6}}));
    EXPECT_EQ(model->State().status, "Setting mono.");
}

TEST_F(EUMonoPage, ParkShowsParkedAndOkThenCloses) {
    model->InitialiseDevices();
    // The fake stops being busy after five questions, however much time passes, so Park() has to
    // keep asking within this one call.
    mono->busyAnswers = 5;
    model->Park();
    const EUMonoPageState s = model->State();
    EXPECT_EQ(s.status, "Parked.");
    EXPECT_EQ(s.reached, "Yes");
    EXPECT_TRUE(s.dashes);
    EXPECT_TRUE(s.parked);
    EXPECT_FALSE(s.wavelengthGroup || s.bandwidthGroup);
    EXPECT_TRUE(log.Has("MarkPositionUnknown"));
    EXPECT_EQ(busy.count, 0);
    // A count of 0 would also hold if the mark had not been taken at all; this shows it was taken
    // once and given back.
    EXPECT_EQ(busy.taken, 1);
    // The main window is told that the monochromator is at no wavelength it knows.
    ASSERT_FALSE(hooks.posts.empty());
    EXPECT_EQ(hooks.posts.back().first, kMainMonoWavelength);
    // NaN compares unequal even to itself, so this post cannot be compared as a whole pair like
    // the others.
    EXPECT_TRUE(std::isnan(hooks.posts.back().second));
    model->OnRefresh(); // a late poll tick leaves it parked
    EXPECT_EQ(model->State().status, "Parked.");
    log.calls.clear();
    EXPECT_TRUE(model->SetBoth(500.0, 1.0)); // OK closes, nothing moves
    EXPECT_TRUE(log.calls.empty());
}

// A page opened after the monochromator was parked (by a page closed at once)
// or that cannot read a value shows that, never a value it did not read
// beside "Yes".
TEST_F(EUMonoPage, AnOpenedPageShowsWhereTheMonochromatorIsOrThatItDoesNotKnow) {
    struct Case {
        const char* name;
        bool parked;
        // Codes for the page's wavelength reads. The fake fills in 5000 even when it returns a
        // failure, so a page that ignored the code would show 500.0 and fail the row.
        std::deque<ResultCode> wavelengthReads;
        ResultCode bandwidthRead;
        std::string status, reached;
        bool dashes, wavelengthUnknown, bandwidthUnknown;
    } cases[] = {
        {"parked", true, {}, 0, "Parked.", "Yes", true, false, false},
        {"no wavelength", false, {rc::kMonoCalibrationData}, 0, "Ready.", "Unknown", false, true, false},
        {"no bandwidth", false, {}, 1, "Ready.", "Yes", false, false, true},
        {"both read", false, {}, 0, "Ready.", "Yes", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakeMono>(log);
        fake->parked = c.parked;
        fake->getWavelength = c.wavelengthReads;
        fake->getBandwidth = c.bandwidthRead;
        FakeMono* device = fake.get();
        EUMonoPageModel page("Monochromator (Mono 1)", std::move(fake), clock, kAddress, hooks.Hooks());
        page.InitialiseDevices();
        const EUMonoPageState s = page.State();
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.reached, c.reached);
        EXPECT_EQ(s.dashes, c.dashes);
        EXPECT_EQ(s.parked, c.parked);
        EXPECT_EQ(s.wavelengthUnknown, c.wavelengthUnknown);
        EXPECT_EQ(s.bandwidthUnknown, c.bandwidthUnknown);
        // A failed read leaves the wavelength group enabled, so a new wavelength can still be set;
        // of the four rows only the parked one disables it.
        EXPECT_EQ(s.wavelengthGroup, !c.parked);
        EXPECT_FALSE(s.moving);

        // The thermal recalibration moves back only to a wavelength it read.
        log.Clear();
        page.ThermalRecalibration();
        // Expected in the last two rows only: the parked page must stay where it is, and the page
        // without a wavelength has nothing to move back to.
        EXPECT_EQ(log.Has("SetWavelength 5000"), !c.parked && c.wavelengthReads.empty());
        EXPECT_EQ(log.Count("SetWavelength 0"), 0);
        (void)device;
    }
}

// A parked page whose monochromator has moved since (a run, another window)
// shows it moved at its next refresh instead of "Parked.".
TEST_F(EUMonoPage, AParkedPageFollowsAMonochromatorMovedSince) {
    model->InitialiseDevices();
    model->Park();
    ASSERT_EQ(model->State().status, "Parked.");
    // It keeps looking while parked (a drive may move from its motor's
    // page), at its slowest list.
    ASSERT_FALSE(hooks.joined.empty());
    EXPECT_EQ(hooks.joined.back(), 0);
    // Shows that a tick on a parked page does not take it off the poll list; if it did, the move
    // made next would go unseen.
    const int left = hooks.left;
    model->OnRefresh();
    EXPECT_EQ(hooks.left, left);
    EXPECT_EQ(model->State().status, "Parked.");
    // Goes straight to the device, past the page. The accepted move clears the fake's parked flag,
    // which the page can notice at its next ticks.
    ASSERT_EQ(mono->SetWavelength(4200), 0u);
    model->OnRefresh();
    model->OnRefresh();
    const EUMonoPageState s = model->State();
    EXPECT_FALSE(s.parked);
    EXPECT_FALSE(s.dashes);
    EXPECT_EQ(s.status, "Ready.");
    EXPECT_DOUBLE_EQ(s.wavelength, 420.0);
    EXPECT_TRUE(s.wavelengthGroup);
}

// A page opened while its monochromator still moves (a page closed during
// its move, a run) says so and follows the move to its end.
TEST_F(EUMonoPage, APageOpenedDuringAMoveFollowsItToItsEnd) {
    mono->busyAnswers = 2;
    model->InitialiseDevices();
    EUMonoPageState s = model->State();
    EXPECT_EQ(s.status, "Updating.");
    EXPECT_EQ(s.reached, "No");
    EXPECT_TRUE(s.moving);
    EXPECT_FALSE(s.wavelengthGroup);
    ASSERT_FALSE(hooks.joined.empty());
    EXPECT_EQ(hooks.joined.back(), 2);
    mono->wavelength = 6000; // where it stops
    // The fake has two busy answers at most to hold up these four ticks, which leaves the page
    // ticks to see the stop and read 6000 as 600.0.
    for (int tick = 0; tick < 4; ++tick)
        model->OnRefresh();
    s = model->State();
    EXPECT_EQ(s.status, "Ready.");
    EXPECT_EQ(s.reached, "Yes");
    EXPECT_DOUBLE_EQ(s.wavelength, 600.0);
    EXPECT_FALSE(s.moving);
    EXPECT_TRUE(s.wavelengthGroup);
}

TEST_F(EUMonoPage, AMonochromatorThatStaysBusyIsGivenUpOnAfterTheBound) {
    model->InitialiseDevices();
    // Busy for good, so Park() must end by its own bound, kMonoIdleBound on the fake clock. The
    // check below allows it to overrun by less than 2 s.
    mono->busyAnswers = -1;
    const auto start = clock.Now();
    model->Park();
    EXPECT_GE(clock.Now() - start, kMonoIdleBound);
    EXPECT_LT(clock.Now() - start, kMonoIdleBound + 2s);
    EXPECT_FALSE(model->State().parked);
    EXPECT_NE(model->State().status, "Parked.");
    EXPECT_EQ(Texts().back(), MonoErrorText(kAddress));
    EXPECT_EQ(busy.count, 0);

    // A park the monochromator refuses is not reported as parked either.
    mono->busyAnswers = 0;
    // Now the device is idle and its own Park() reports the failure, so the error does not come
    // from the bound.
    mono->parkFails = true;
    boxes.Clear();
    model->Park();
    EXPECT_FALSE(model->State().parked);
    EXPECT_EQ(Texts(), std::vector<std::string>{MonoErrorText(kAddress)});
    EXPECT_EQ(busy.count, 0);
}

TEST_F(EUMonoPage, ResetHomesTheDrivesAndReadsTheMonochromatorAgain) {
    model->InitialiseDevices();
    model->Park();
    mono->busyAnswers = 3;
    // The fake's HomeDrives() leaves the wavelength alone, so the test sets by hand where the
    // drives end: 17500, read as 1750.0.
    mono->wavelength = 17500;
    model->Reset();
    EXPECT_TRUE(log.Has("HomeDrives"));
    EXPECT_FALSE(model->State().parked);
    EXPECT_EQ(model->State().status, "Ready.");
    EXPECT_EQ(model->State().reached, "Yes");
    EXPECT_DOUBLE_EQ(model->State().wavelength, 1750.0);
    EXPECT_FALSE(model->State().dashes);
    EXPECT_EQ(busy.count, 0);
}

TEST_F(EUMonoPage, ReloadAndThermalRecalibration) {
    model->InitialiseDevices();
    model->ReloadCalibration();
    EXPECT_EQ(Texts().back(), kMonoCalibrationLoadedText);
    mono->reload = {1};
    model->ReloadCalibration();
    EXPECT_EQ(Texts().back(), MonoCalibrationLoadText(kAddress));

    log.calls.clear();
    mono->temperature = 26.0f;
    model->ThermalRecalibration();
    // The order is part of the check: measure first, then move back to the 500.0 read before.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"MeasureTemperature", "SetWavelength 5000"}));
    EXPECT_EQ(model->State().temperature, "26.0");
    EXPECT_EQ(busy.count, 0);

    mono->measure = {1};
    model->ThermalRecalibration();
    EXPECT_EQ(Texts().back(), kThermalRecalibrationText);
    EXPECT_EQ(busy.count, 0);
}

TEST_F(EUMonoPage, ListenersAndRefreshFollowTheMove) {
    model->InitialiseDevices();
    model->HeardWavelength(612.3);
    EXPECT_EQ(model->State().status, "Updating.");
    EXPECT_DOUBLE_EQ(model->State().wavelength, 612.3);
    EXPECT_TRUE(model->State().wavelengthPending);

    // One busy answer makes the three ticks below differ: the first finds the move under way, the
    // second finds it ended, the third makes the final read.
    mono->busyAnswers = 1;
    model->SetWavelength(650.0);
    EXPECT_EQ(model->State().status, "Setting wavelength.");
    model->OnRefresh(); // still busy
    EXPECT_TRUE(model->State().moving);
    model->OnRefresh(); // arrived
    EXPECT_FALSE(model->State().moving);
    EXPECT_EQ(model->State().status, "Ready.");
    EXPECT_EQ(model->State().reached, "Yes");
    model->OnRefresh(); // the final read, and the page leaves the poll list
    EXPECT_FALSE(EUMonoPageModel::FinalRead().load());
    EXPECT_GE(hooks.left, 1);
}

// ---- Emission, QZ and slit pages -------------------------------------------------------------

namespace {

class WavelengthPage : public PageTest {
protected:
    // The caller owns the model, and mono is good until that model is destroyed. Without a device
    // mono is null, because the unused fake dies at the end of this function.
    std::unique_ptr<WavelengthMonoPageModel> Make(WavelengthMonoPageModel::Kind kind, bool present = true) {
        auto fake = std::make_unique<FakeMono>(log);
        mono = fake.get();
        auto model = std::make_unique<WavelengthMonoPageModel>(kind, "Emission Monochromator",
                                                               present ? std::move(fake) : nullptr,
                                                               clock, kAddress, hooks.Hooks());
        if (!present)
            mono = nullptr;
        // Pages made in one test share this counter, so a mark that one page kept would show up in
        // the checks of the next.
        busy.Attach(*model);
        return model;
    }
    FakeMono* mono = nullptr;
};

} // namespace

TEST_F(WavelengthPage, EmissionPageOpensSetsAndIgnoresItsOwnAnnouncement) {
    auto model = Make(WavelengthMonoPageModel::Kind::Emission);
    model->InitialiseDevices();
    WavelengthPageState s = model->State();
    EXPECT_EQ(s.status, "Ready.");
    EXPECT_EQ(s.reached, "Yes");
    EXPECT_DOUBLE_EQ(s.wavelength, 500.0);
    EXPECT_DOUBLE_EQ(s.minWavelength, 160.0);
    EXPECT_DOUBLE_EQ(s.maxWavelength, 1750.0);

    model->Set(520.0);
    EXPECT_TRUE(log.Has("SetWavelength 5200"));
    ASSERT_EQ(hooks.posts.size(), 1u);
    EXPECT_EQ(hooks.posts[0], std::make_pair(kMainEmMonoWavelength, 520.0));
    // Must leave the status alone, whereas 612.3, heard by the EU page above, turned its status to
    // Updating.
    model->HeardWavelength(520.0); // its own announcement
    EXPECT_EQ(model->State().status, "Setting wavelength.");
    EXPECT_EQ(busy.count, 1);
    model->OnRefresh();
    model->OnRefresh();
    EXPECT_EQ(model->State().status, "Ready.");
    EXPECT_EQ(busy.count, 0); // the full read gives the mark back
}

TEST_F(WavelengthPage, AnEmissionPageOpenedDuringAMoveFollowsItToItsEnd) {
    auto model = Make(WavelengthMonoPageModel::Kind::Emission);
    mono->busyAnswers = 2;
    model->InitialiseDevices();
    EXPECT_EQ(model->State().status, "Updating.");
    EXPECT_EQ(model->State().reached, "No");
    EXPECT_FALSE(model->State().wavelengthGroup);
    ASSERT_FALSE(hooks.joined.empty());
    EXPECT_EQ(hooks.joined.back(), 2);
    mono->wavelength = 4500;
    for (int tick = 0; tick < 4; ++tick)
        model->OnRefresh();
    const WavelengthPageState s = model->State();
    EXPECT_EQ(s.status, "Ready.");
    EXPECT_EQ(s.reached, "Yes");
    EXPECT_DOUBLE_EQ(s.wavelength, 450.0);
    EXPECT_TRUE(s.wavelengthGroup);
    EXPECT_FALSE(s.moving);
    EXPECT_GE(hooks.left, 1);
}

TEST_F(WavelengthPage, FailuresReleaseTheBusyMarkOnEveryPath) {
    for (auto kind : {WavelengthMonoPageModel::Kind::Emission, WavelengthMonoPageModel::Kind::Qz}) {
        auto model = Make(kind);
        model->InitialiseDevices();
        boxes.Clear();
        // The slit-drive code is where the two kinds differ: the QZ page ends silently, the
        // emission page shows a box. Both must give the mark back and stay usable.
        mono->setWavelength = {rc::kNoSlitDrive};
        model->Set(400.0);
        EXPECT_EQ(busy.count, 0);
        EXPECT_EQ(boxes.Count(), kind == WavelengthMonoPageModel::Kind::Qz ? 0u : 1u);
        EXPECT_TRUE(model->State().wavelengthGroup);
        mono->setWavelength = {rc::kEUBusy, rc::kEUBusy};
        model->Set(400.0);
        EXPECT_EQ(busy.count, 0);
        EXPECT_EQ(boxes.Boxes().back().text, kMonoBusyText);
    }
}

TEST_F(WavelengthPage, AbsentAndOfflineMonochromators) {
    for (auto kind : {WavelengthMonoPageModel::Kind::Emission, WavelengthMonoPageModel::Kind::Qz}) {
        auto model = Make(kind, false);
        model->InitialiseDevices();
        model->Set(400.0);
        model->OnRefresh();
        EXPECT_EQ(model->State().status, "Not installed.");
        EXPECT_FALSE(model->State().wavelengthGroup);
    }
    // Unlike the EU page, these pages report a missing device by their status alone, without a
    // box.
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(boxes.Count(), 0u);

    auto model = Make(WavelengthMonoPageModel::Kind::Emission);
    mono->connected = false;
    model->InitialiseDevices();
    EXPECT_EQ(model->State().status, "Offline.");
    EXPECT_EQ(boxes.Boxes().back().text, MonoInitFailedText(kAddress));
}

TEST_F(WavelengthPage, SlitPageSendsOneBandwidthOrTwoSlits) {
    auto fake = std::make_unique<FakeMono>(log);
    SlitMonoPageModel model("Monochromator", std::move(fake), clock, kAddress, hooks.Hooks());
    busy.Attach(model);
    // 2.0 and 2.0005 count as one width and go out as a single SetBandwidth 20. Further down, 2.0
    // and 2.1 are a tenth apart and go out as 20 and 21, one to each slit.
    model.SetSlits(2.0, 2.0005);
    EXPECT_EQ(log.calls, std::vector<std::string>{"SetBandwidth 20"});
    log.calls.clear();
    log.times.clear();
    model.SetSlits(2.0, 2.1);
    ASSERT_EQ(log.calls, (std::vector<std::string>{"SetSlit1 20", "SetSlit2 21"}));
    EXPECT_GE(log.times[1] - log.times[0], 2ms);
    // One bandwidth is posted for two slits. Here it is the second and also the wider; these
    // numbers do not tell which of the two decides.
    EXPECT_EQ(hooks.posts.back(), std::make_pair(kMainMonoBandwidth, 2.1));

    SlitMonoPageModel missing("Monochromator", nullptr, clock, kAddress);
    missing.InitialiseDevices();
    missing.SetAll(500.0, 1.0, 1.0);
    missing.Reset();
    EXPECT_EQ(missing.State().status, "Not installed.");
    EXPECT_FALSE(missing.State().wavelengthGroup || missing.State().entranceGroup);
}
