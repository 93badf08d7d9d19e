// The emission and excitation monochromator pages, each beside the
// standard page whose rules they share.

#include "panes/EmMonoPageModel.h"
#include "panes/ExMonoPageModel.h"
#include "panes/MonoPageModel.h"

#include "FakeDevices.h"
#include "FakeMono.h"
#include "FakePaneHost.h"
#include "ScratchRoot.h"

#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Both monochromators, the host and the profile live in the fixture, so several pages made in one
// test share them and a later page sees what an earlier one left behind. The devices count in
// tenths of a nanometre, while the pages' texts are in nanometres.
struct FluorescenceMonoTest : ::testing::Test, ScratchRoot {
    FluorescenceMonoTest() : ScratchRoot("flumono", {"user"}) {}
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    FakeMono exMono{5};
    FakeMono emMono{4};
    MemoryProfile profile;
    // Calls made through the page's links, in order: list and lock calls as words, and each passed
    // wavelength with a flag that is true for emission.
    std::vector<std::string> links;
    std::vector<std::pair<double, bool>> passed;

    void SetUp() override {
        host.userFolder = (folder / "user").string();
        // In tenths, so the emission device runs from 200 to 900 nm. The range cuts and the
        // out-of-range messages below depend on these two limits.
        emMono.lower = 2000;
        emMono.upper = 9000;
        emMono.busyAfterMove = exMono.busyAfterMove = false;
    }
    // One device fills all three roles, so every excitation command lands in the same command
    // list.
    MonoPageModel::Devices Excitation() {
        MonoPageModel::Devices d;
        d.active = d.electronics = d.standard = &exMono;
        return d;
    }
    // The callbacks capture the fixture, so a page holding them must not outlive it.
    MonoPageModel::Links Links() {
        MonoPageModel::Links l;
        l.refreshList = [this](bool join) { links.push_back(join ? "join" : "leave"); };
        l.lockView = [this](bool lock) { links.push_back(lock ? "lock" : "unlock"); };
        l.passWavelength = [this](double nm, bool em) { passed.emplace_back(nm, em); };
        return l;
    }
    // Makes an emission page that is shown, in mode 0 and initialised, in that order. With
    // withEmission false the page gets a null emission device.
    std::unique_ptr<EmMonoPageModel> MakeEm(bool withEmission = true) {
        EmMonoPageModel::Devices d{Excitation(), withEmission ? &emMono : nullptr};
        auto p = std::make_unique<EmMonoPageModel>(host, d, &profile, Links());
        p->OnPageActivated(true);
        p->OnSequencingMode(0);
        p->InitPage();
        return p;
    }
    // The excitation counterpart of MakeEm, with the same order of calls. It takes no profile, so
    // its starting range does not depend on what an emission page saved.
    std::unique_ptr<ExMonoPageModel> MakeEx(bool withEmission = true) {
        ExMonoPageModel::FluorescenceDevices d{Excitation(), withEmission ? &emMono : nullptr};
        auto p = std::make_unique<ExMonoPageModel>(host, d, Links());
        p->OnPageActivated(true);
        p->OnSequencingMode(0);
        p->InitPage();
        return p;
    }
    // Plays the message loop until nothing is waiting. Posted messages go first, and timers get
    // one round only when no message is left. The limit of 1000 rounds keeps a page that posts to
    // itself forever from hanging the test; Pump then simply returns.
    template <class Page> void Pump(Page& page) {
        for (int guard = 0; guard < 1000; ++guard) {
            if (!host.toSelf.empty()) {
                // Copied and removed before the call, because the handler may post again and
                // change the list while it runs.
                const Posted m = host.toSelf.front();
                host.toSelf.erase(host.toSelf.begin());
                page.OnMessage(m.message, m.wParam, m.lParam);
            } else if (!host.timers.empty()) {
                host.RunTimers(1);
            } else {
                return;
            }
        }
    }
    // Searches everything relayed since the list was last cleared, not just the latest entry, so
    // it shows that a count was sent at some time.
    bool RelayedCount(int n) const {
        for (const Posted& p : host.toView)
            if (p == Posted{WM_RELAY_TO_PANES, WM_SAMPLING_NOTIFY_531, n}) return true;
        return false;
    }
};

// ---- Emission page ---------------------------------------------------------------------------

TEST_F(FluorescenceMonoTest, EmissionRangeComesFromTheProfileInTenths) {
    struct Case {
        int from, to, step; // -1: not in the profile
        int count;
        float first, last;
    };
    // From, To and Step are in tenths. The second row asks for 40 to 60 nm in steps of 1 nm, which
    // is (600 - 400) / 10 + 1 = 21 points, and the axis starts at the larger end whichever way
    // round the ends are stored.
    const Case cases[] = {
        {-1, -1, -1, 201, 600.0f, 400.0f}, // fresh profile
        {400, 600, 10, 21, 60.0f, 40.0f},  // swapped
        {6000, 5000, 0, 101, 600.0f, 500.0f}, // step 0 reads as 1 nm
        {5000, 5000, 5, 1, 500.0f, 500.0f},
    };
    for (const Case& c : cases) {
        // A -1 has to mean a missing key, so the values of the row before must go first.
        profile.values.clear();
        if (c.from >= 0) profile.WriteInt(EmMonoPageModel::kProfileSection, "From", c.from);
        if (c.to >= 0) profile.WriteInt(EmMonoPageModel::kProfileSection, "To", c.to);
        if (c.step >= 0) profile.WriteInt(EmMonoPageModel::kProfileSection, "Step", c.step);
        const Dimension d = EmMonoPageModel::ProfileAxis(&profile);
        ASSERT_EQ(d.GetCount(), c.count) << c.from;
        EXPECT_EQ(d.GetName(), "Wavelength -emmono -iter");
        EXPECT_FLOAT_EQ(d[0], c.first);
        EXPECT_FLOAT_EQ(d[c.count - 1], c.last);
    }
    // The page starts on it without moving either device.
    profile.values.clear();
    auto p = MakeEm();
    EXPECT_TRUE(p->initialised);
    EXPECT_EQ(p->emissionReady, 1);
    EXPECT_EQ(p->templateAxis.GetCount(), 201);
    EXPECT_EQ(p->highText, "600.0");
    EXPECT_EQ(p->lowText, "400.0");
    EXPECT_EQ(p->stepText, "1.0");
    EXPECT_EQ(p->emissionText, "600.0");
    // The device limits of 2000 and 9000 tenths, shown in nanometres.
    EXPECT_DOUBLE_EQ(p->limitLow, 200.0);
    EXPECT_DOUBLE_EQ(p->limitHigh, 900.0);
    EXPECT_DOUBLE_EQ(p->bandwidthRange.high, 12.0);
    EXPECT_TRUE(exMono.commands.empty());
    EXPECT_TRUE(emMono.commands.empty());
    EXPECT_TRUE(host.toSelf.empty());
}

// Typed ranges are put in order, held to the device's limits and saved in tenths, so that the next
// page can start from them.
TEST_F(FluorescenceMonoTest, ApplyingARangeRaisesATinyStepAndKeepsItInTheProfile) {
    auto p = MakeEm();
    p->highText = "450";
    p->lowText = "650";
    // Less than half a tenth, so plain rounding would give a step of zero. The smallest step is
    // one tenth, which is what the text and the profile show afterwards.
    p->stepText = "0.04";
    p->OnStepChanged();
    p->ApplyRange();
    EXPECT_EQ(p->stepText, "0.1");
    EXPECT_EQ(p->highText, "650.0");
    EXPECT_EQ(profile.GetInt(EmMonoPageModel::kProfileSection, "From", 0), 6500);
    EXPECT_EQ(profile.GetInt(EmMonoPageModel::kProfileSection, "To", 0), 4500);
    EXPECT_EQ(profile.GetInt(EmMonoPageModel::kProfileSection, "Step", 0), 1);
    // 650 down to 450 nm in tenths is (6500 - 4500) / 1 + 1 = 2001 points.
    EXPECT_EQ(p->scanAxis.GetCount(), 2001);
    EXPECT_EQ(p->scanAxis.GetName(), "Wavelength -emmono -iter");
    EXPECT_TRUE(RelayedCount(2001));
    // Beyond the emission device's limits the range is cut to them.
    p->highText = "100";
    p->lowText = "950";
    p->stepText = "10";
    p->ApplyRange();
    EXPECT_EQ(p->highText, "900.0");
    EXPECT_EQ(p->lowText, "200.0");
    // A fresh page reads the range back.
    auto q = MakeEm();
    // The second page reads the cut range, not the typed one: 900 to 200 nm in steps of 10 is 71
    // points. The typed 950 to 100 would have given 86.
    EXPECT_EQ(q->templateAxis.GetCount(), 71);
}

TEST_F(FluorescenceMonoTest, EmissionTemplatesStoreTheAxisAndTheExcitationRemarks) {
    auto p = MakeEm();
    // In tenths: these become the remarks 350.5 and 2.0 further down.
    exMono.wavelength = 3505;
    exMono.bandwidth = 20;

    // Scanning: an edited range is applied before it is stored.
    p->highText = "500";
    p->lowText = "480";
    p->stepText = "2";
    // Marks the range as edited. ApplyRange is not called here, so the 11 points stored below,
    // (500 - 480) / 2 + 1, show that storing applies the edits itself.
    p->OnHighLowChanged();
    DataStore scan;
    // The second argument gives the direction: 0 stores the page into the data store, 1 loads the
    // page from it.
    EXPECT_EQ(p->ExchangeDataStore(scan, 0), 1);
    ASSERT_EQ(scan.GetDimensionCount(), 1);
    EXPECT_EQ(scan.dimensions[0].GetName(), "Wavelength -emmono -iter");
    EXPECT_EQ(scan.dimensions[0].GetCount(), 11);
    // std::stof skips leading blanks and stops at the first character that is not part of the
    // number, so the check does not depend on how the remark is padded or which unit follows.
    EXPECT_FLOAT_EQ(std::stof(scan.GetRemarkValue("Excitation wavelength")), 350.5f);
    EXPECT_FLOAT_EQ(std::stof(scan.GetRemarkValue("Excitation bandwidth")), 2.0f);

    // Kinetics: one point at the emission edit.
    p->OnSequencingMode(1);
    EXPECT_FALSE(p->highEnabled || p->lowEnabled || p->stepEnabled);
    p->emissionText = "520.5";
    DataStore kin;
    p->ExchangeDataStore(kin, 0);
    ASSERT_EQ(kin.GetDimensionCount(), 1);
    EXPECT_EQ(kin.dimensions[0].GetName(), "Wavelength -emmono");
    ASSERT_EQ(kin.dimensions[0].GetCount(), 1);
    EXPECT_FLOAT_EQ(kin.dimensions[0][0], 520.5f);
    EXPECT_FALSE(kin.GetRemarkValue("Excitation wavelength").empty());

    // Loading: only an "-emmono" axis is taken.
    p->OnSequencingMode(0);
    DataStore plain;
    plain.AddDimension(Dimension("Wavelength -iter", 300.0, 200.0, 101));
    // The call still answers 1 when it passes over the axis. That the axis was refused shows only
    // in the 11 points kept from before.
    EXPECT_EQ(p->ExchangeDataStore(plain, 1), 1);
    EXPECT_EQ(p->scanAxis.GetCount(), 11);
    DataStore em;
    em.AddDimension(Dimension("Wavelength -emmono -iter", 700.0, 500.0, 201));
    EXPECT_EQ(p->ExchangeDataStore(em, 1), 1);
    EXPECT_EQ(p->scanAxis.GetCount(), 201);
    EXPECT_EQ(p->highText, "700.0");
    EXPECT_EQ(p->scanMode, kScanRange);
    // Neither storing nor loading may move a device.
    EXPECT_TRUE(exMono.commands.empty() && emMono.commands.empty());

    // StoreProperties puts the profile's axis in place of any Wavelength axis.
    DataStore props;
    props.AddDimension(Dimension("Wavelength -iter", 300.0f));
    props.AddDimension(Dimension("Time", 0.0, 1.0, 3));
    p->StoreProperties(props);
    // Still two dimensions: the old wavelength axis was replaced rather than joined by a second
    // one, and Time was left in place.
    ASSERT_EQ(props.GetDimensionCount(), 2);
    const int w = props.GetDimensionIndex("Wavelength");
    ASSERT_GE(w, 0);
    EXPECT_EQ(props.dimensions[w].GetName(), "Wavelength -emmono -iter");

    // Without an emission monochromator nothing is exchanged.
    auto none = MakeEm(false);
    DataStore nothing;
    EXPECT_EQ(none->ExchangeDataStore(nothing, 0), 0);
    EXPECT_EQ(nothing.GetDimensionCount(), 0);
    none->emissionText = "500";
    none->OnSetEmission();
    EXPECT_TRUE(host.toSelf.empty());
}

// Follows the moves of both devices from the page, including which controls are locked, when they
// come back and which failures show a box.
TEST_F(FluorescenceMonoTest, EmissionPageMovesAndFailuresGiveTheirControlsBack) {
    auto p = MakeEm();
    // Excitation: bandwidth unchanged -> wavelength only; changed -> both.
    p->excitationBandwidth = 1.0;
    p->excitationText = "350";
    p->bandwidthText = "1.0";
    p->OnSetExcitation();
    Pump(*p);
    // Compares the whole list, so an extra bandwidth command would fail here too.
    EXPECT_EQ(exMono.commands, std::vector<std::string>{"SetWavelength 3500"});
    p->bandwidthText = "2.0";
    p->OnSetExcitation();
    Pump(*p);
    // 350 nm and 2.0 nm in tenths, sent as one combined move.
    EXPECT_EQ(exMono.commands.back(), "MoveTo 3500 20");
    EXPECT_EQ(links, (std::vector<std::string>{"join", "join"}));
    EXPECT_EQ(passed.back(), std::make_pair(350.0, false));
    // A successful move leaves the controls locked. They come back with the refresh that follows,
    // not with the end of the move itself.
    EXPECT_FALSE(p->setExEnabled);
    p->OnRefresh();
    EXPECT_TRUE(p->setExEnabled && p->excitationEnabled && p->bandwidthEnabled);
    EXPECT_EQ(links.back(), "leave");

    // Failures: the excitation side gets its three controls back.
    exMono.codes = {rc::kMonoIllegalBandwidth};
    // Each queued code answers one command. Once the list is used up, commands succeed again,
    // which the last move of this test relies on.
    p->bandwidthText = "9.0";
    p->OnSetExcitation();
    Pump(*p);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, MonoPageModel::kBandwidthRangeText);
    EXPECT_TRUE(p->setExEnabled && p->excitationEnabled && p->bandwidthEnabled);
    EXPECT_FALSE(p->bandwidthBusy || p->ignoreExUpdates);

    // Emission: out of the device's range is refused, a busy device retried once.
    boxes.Clear();
    p->emissionText = "950";
    p->OnSetEmission();
    ASSERT_EQ(boxes.Count(), 1u);
    // Refused before the device is asked: the command list checked further down holds only the two
    // attempts at 500 nm.
    EXPECT_NE(boxes.Boxes()[0].text.find("(950.000000) is out-of-range"), std::string::npos);
    boxes.Clear();
    // The busy answer leads to a second attempt and the illegal wavelength ends it, which gives
    // exactly two commands and one box.
    emMono.codes = {rc::kEUBusy, rc::kMonoIllegalWavelength};
    p->emissionText = "500";
    p->OnSetEmission();
    Pump(*p);
    EXPECT_EQ(emMono.commands,
              (std::vector<std::string>{"SetWavelength 5000", "SetWavelength 5000"}));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, MonoPageModel::kWavelengthRangeText);
    EXPECT_TRUE(p->highEnabled && p->emissionEnabled && p->setEmEnabled);
    EXPECT_FALSE(p->ignoreEmUpdates);
    // A missing slit drive says nothing.
    boxes.Clear();
    emMono.codes = {rc::kNoSlitDrive};
    p->OnSetEmission();
    Pump(*p);
    EXPECT_EQ(boxes.Count(), 0u);

    // The queue is empty now, so the same 500 nm goes through. The page tells the other panes and
    // ignores emission updates until WM_REFRESH arrives.
    p->OnSetEmission();
    Pump(*p);
    EXPECT_EQ(passed.back(), std::make_pair(500.0, true));
    EXPECT_EQ(host.toView.back(), (Posted{WM_RELAY_TO_PANES, WM_MONO_NOTIFY_4CE, 0}));
    EXPECT_TRUE(p->ignoreEmUpdates);
    p->OnMessage(WM_REFRESH, 0, 0);
    EXPECT_FALSE(p->ignoreEmUpdates);
    EXPECT_EQ(p->emissionText, "500.0");
}

// ---- Excitation page, beside the standard page --------------------------------------------

// Each device's own wavelength notice reaches a shown fluorescence page as
// the message of its monochromator, and none once the page is hidden.
TEST_F(FluorescenceMonoTest, DeviceNoticesReachTheShownPageAsItsMessages) {
    // Generic, because the two pages are separate types and both must pass the same checks.
    auto check = [&](auto& page, const char* name) {
        page.OnPageActivated(false);
        page.OnPageActivated(true); // shown after it was initialised
        // Showing the page may itself have posted something, and the checks below count from zero.
        host.toSelf.clear();
        host.valuesToSelf.clear();
        // The qualified call bypasses the fake's override and runs the base class code, which is
        // what sends the notice to listeners.
        exMono.Mono::SetWavelength(2500);
        emMono.Mono::SetWavelength(5000);
        ASSERT_EQ(host.toSelf.size(), 2u) << name;
        EXPECT_EQ(host.toSelf[0].message, WM_MONO_WAVELENGTH) << name;
        EXPECT_EQ(host.toSelf[1].message, WM_EMMONO_WAVELENGTH) << name;
        ASSERT_EQ(host.valuesToSelf.size(), 2u) << name;
        // Value answers null when the stored value belongs to another message, hence the check
        // before use.
        const msg::Nanometres* ex = host.valuesToSelf[0].Value<WM_MONO_WAVELENGTH>();
        const msg::Nanometres* em = host.valuesToSelf[1].Value<WM_EMMONO_WAVELENGTH>();
        ASSERT_TRUE(ex && em) << name;
        EXPECT_DOUBLE_EQ(ex->nm, 250.0) << name;
        EXPECT_DOUBLE_EQ(em->nm, 500.0) << name;
        page.OnPageActivated(false);
        exMono.Mono::SetWavelength(2400);
        emMono.Mono::SetWavelength(5100);
        // Still the two messages from before, so a hidden page has stopped listening to both
        // devices.
        EXPECT_EQ(host.toSelf.size(), 2u) << name;
    };
    auto em = MakeEm();
    check(*em, "emission page");
    // The emission page is still alive here but hidden. If it were still listening, its messages
    // would add to the two expected ones.
    auto ex = MakeEx();
    check(*ex, "excitation page");
}

// Checks the starting state of the excitation page and sets it against the standard page, which
// differs in its bandwidth limit and in moving at once.
TEST_F(FluorescenceMonoTest, ExcitationPageStartsLabelledWithoutMoving) {
    auto p = MakeEx();
    EXPECT_TRUE(p->initialised);
    EXPECT_EQ(p->emissionReady, 1);
    ASSERT_EQ(p->wavelength.GetCount(), 121);
    // The built-in axis carries the standard label and the emission tokens.
    EXPECT_EQ(p->wavelength.GetName(),
              "Wavelength -en 1.000000 -ex 1.000000 -iter -range -exmono -emission 0.000000");
    EXPECT_TRUE(host.toSelf.empty());
    EXPECT_TRUE(exMono.commands.empty() && emMono.commands.empty());
    EXPECT_DOUBLE_EQ(p->editRanges.bandwidth.high, 12.0);
    EXPECT_DOUBLE_EQ(p->emissionRange.low, 200.0);
    EXPECT_DOUBLE_EQ(p->emissionRange.high, 900.0);

    MonoPageModel standard(host, Excitation(), Links());
    standard.InitPage();
    // The standard page allows 16 nm where the fluorescence page stops at 12 on the same device.
    EXPECT_DOUBLE_EQ(standard.editRanges.bandwidth.high, 16.0);
    EXPECT_EQ(host.toSelf.size(), 1u); // the standard page moves at once
}

// Gives both pages the same input and compares names, so a change to the standard label must show
// up in the excitation label too.
TEST_F(FluorescenceMonoTest, ExcitationLabelsAreTheStandardOnesWithTheEmissionTokens) {
    auto ex = MakeEx();
    MonoPageModel std_(host, Excitation(), Links());
    std_.OnPageActivated(true);
    std_.OnSequencingMode(0);
    std_.InitPage();
    struct Case {
        const char *high, *low, *step, *bw;
    };
    // The rows cover an ordinary range, a single point with both ends equal, and ends typed the
    // wrong way round with a half step.
    const Case cases[] = {{"300", "200", "1", "1.0"}, {"250", "250", "1", "2.5"},
                          {"200", "400", "0.5", "0.5"}};
    ex->emissionText = "450";
    for (const Case& c : cases) {
        // The cast gives both list entries the same pointer type, without which the braced list
        // could not be deduced.
        for (MonoPageModel* p : {static_cast<MonoPageModel*>(ex.get()), &std_}) {
            p->highText = c.high;
            p->lowText = c.low;
            p->stepText = c.step;
            p->bandwidthText = c.bw;
            p->OnSetRange();
        }
        EXPECT_EQ(ex->wavelength.GetName(),
                  std_.wavelength.GetName() + " -exmono -emission 450.000000");
        EXPECT_EQ(ex->wavelength.GetCount(), std_.wavelength.GetCount());
    }
    // The emission wavelength set since the axis was named is the one stored.
    ex->emissionText = "500";
    DataStore scan;
    ex->ExchangeDataStore(scan, 0);
    ASSERT_EQ(scan.GetDimensionCount(), 1);
    EXPECT_EQ(scan.dimensions[0].GetName(),
              std_.wavelength.GetName() + " -exmono -emission 500.000000");
    ex->emissionText = "450";

    // Stored in kinetics: one point with the bandwidth and emission tokens.
    ex->OnSequencingMode(1);
    ex->SetWavelengthText("280");
    ex->bandwidthText = "1.5";
    DataStore out;
    EXPECT_EQ(ex->ExchangeDataStore(out, 0), 1);
    ASSERT_EQ(out.GetDimensionCount(), 1);
    EXPECT_EQ(out.dimensions[0].GetCount(), 1);
    EXPECT_FLOAT_EQ(out.dimensions[0][0], 280.0f);
    const std::string name = out.dimensions[0].GetName();
    // rfind with position 0 tests only the start of the name, so it works as a "begins with".
    EXPECT_EQ(name.rfind("Wavelength -en 1.500000 -ex 1.500000 -iter", 0), 0u) << name;
    EXPECT_NE(name.find(" -exmono -emission 450.000000"), std::string::npos) << name;

    // Without an emission monochromator nothing is exchanged.
    auto none = MakeEx(false);
    DataStore nothing;
    EXPECT_EQ(none->ExchangeDataStore(nothing, 0), 0);
    EXPECT_EQ(nothing.GetDimensionCount(), 0);
}

TEST_F(FluorescenceMonoTest, ExcitationSetRebuildsTheRangeFirstAndKnowsNoCcdRule) {
    auto p = MakeEx();
    p->highText = "400";
    p->lowText = "300";
    p->stepText = "2";
    p->SetWavelengthText("350");
    p->OnSet();
    // Checked before Pump, so the 51 points, (400 - 300) / 2 + 1, are in place before the move has
    // run.
    EXPECT_EQ(p->wavelength.GetCount(), 51);
    EXPECT_TRUE(RelayedCount(51));
    Pump(*p);
    // 350 nm and the bandwidth of 1.0 nm, both in tenths.
    EXPECT_EQ(exMono.commands.back(), "MoveTo 3500 10");
    // 250 ms, no first-move wait, and the view is not locked.
    EXPECT_EQ(std::count(links.begin(), links.end(), "lock"), 0);
    EXPECT_EQ(passed.back(), std::make_pair(350.0, false));

    // The CCD page's notice leaves the scan controls alone.
    p->OnMessage(WM_REFRESH, 0, 0);
    p->OnMessage(WM_MONO_NOTIFY_4D0, 0, 0);
    p->EnableControls(true);
    EXPECT_TRUE(p->advEnabled && p->highEnabled);
    EXPECT_FALSE(p->setRangeEnabled);
    p->OnSequencingMode(4);
    EXPECT_TRUE(p->highEnabled);
    EXPECT_TRUE(RelayedCount(1)); // points posted only in mode 0

    p->OnMessage(WM_SIGNAL_PAGE_CHANGED, 0, MonoPageModel::kFluorescencePage);
    EXPECT_EQ(p->groupCaption, ExMonoPageModel::kExcitationGroup);
    // With another page number in the last argument, the group goes back to the general caption.
    p->OnMessage(WM_SIGNAL_PAGE_CHANGED, 0, 116);
    EXPECT_EQ(p->groupCaption, MonoPageModel::kMonoCaption);
}

// No Set button is pressed here: the edits alone must decide what is stored, (300 - 260) / 2 + 1 =
// 21 points.
TEST_F(FluorescenceMonoTest, ExcitationPageStoresTheRangeItsEditsShow) {
    auto p = MakeEx();
    p->highText = "300";
    p->OnHighLowChanged();
    p->lowText = "260";
    p->OnHighLowChanged();
    p->stepText = "2";
    p->OnStepChanged();
    DataStore typed;
    ASSERT_EQ(p->ExchangeDataStore(typed, 0), 1);
    ASSERT_EQ(typed.GetDimensionCount(), 1);
    ASSERT_EQ(typed.dimensions[0].GetCount(), 21);
    EXPECT_FLOAT_EQ(typed.dimensions[0][0], 300.0f);
    EXPECT_FLOAT_EQ(typed.dimensions[0][20], 260.0f);
    EXPECT_NE(typed.dimensions[0].GetName().find("-range"), std::string::npos);
}

TEST_F(FluorescenceMonoTest, ExcitationPageEmissionMoves) {
    auto p = MakeEx();
    // One value above and one below the device's range of 200 to 900 nm. Neither may post a move.
    for (const char* bad : {"1200", "-1"}) {
        boxes.Clear();
        p->emissionText = bad;
        p->OnSetEmission();
        ASSERT_EQ(boxes.Count(), 1u) << bad;
        EXPECT_NE(boxes.Boxes()[0].text.find("out-of-range"), std::string::npos);
    }
    EXPECT_TRUE(host.toSelf.empty());

    boxes.Clear();
    emMono.codes = {rc::kMotorError};
    p->emissionText = "480";
    p->OnSetEmission();
    // The controls lock as soon as the move is asked for, before any message has been handled.
    EXPECT_FALSE(p->setEmissionEnabled || p->wavelengthEnabled);
    Pump(*p);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text.rfind(MonoPageModel::kMonoErrorText, 0), 0u);
    EXPECT_TRUE(p->setEmissionEnabled && p->wavelengthEnabled && p->setEnabled);

    // The text is still 480 and the error code is used up, so this second attempt succeeds.
    p->OnSetEmission();
    Pump(*p);
    EXPECT_EQ(emMono.commands.back(), "SetWavelength 4800");
    EXPECT_EQ(passed.back(), std::make_pair(480.0, true));
    // As on the emission page, the move counts as running until the refresh message, which also
    // rewrites the text from the device.
    EXPECT_TRUE(p->moving);
    p->OnMessage(WM_REFRESH, 0, 0);
    EXPECT_FALSE(p->moving);
    EXPECT_EQ(p->emissionText, "480.0");
    EXPECT_TRUE(p->setEmissionEnabled);

    // The excitation move's 0x10203200 is the generic send error here.
    boxes.Clear();
    exMono.codes = {rc::kMotorError};
    p->SetWavelengthText("300");
    p->OnSet();
    Pump(*p);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Error code = 0 (0x10203200)"), std::string::npos);
    // A failed excitation move must give back the emission controls as well, since a move locks
    // both sides.
    EXPECT_TRUE(p->setEmissionEnabled && p->emissionEnabled);
    EXPECT_FALSE(p->ignoreExUpdates);
}

} // namespace
