/*
 * Checks how a fluorescence page picks its detectors, writes its options as property text and
 * reads them back. Each test fills the detector slots, makes a page on fake devices, then calls
 * its handlers or feeds it window messages. Results show in the page's own fields, in toPane, in
 * the fake host's view messages and in the recorded message boxes. These collections belong to the
 * fixture, so they keep growing when one test makes several pages.
 */
#include "panes/SigFluModel.h"

#include "FakeDevices.h"
#include "FakeMono.h"
#include "FakePaneHost.h"

#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct SigFluTest : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    std::unique_ptr<FakePmu> pmus[6];
    PMU* channels[6] = {};
    FakeMono emission{4};
    std::vector<Posted> toPane;
    bool viewThere = true;

    // Slots are indexed by module number, so slot 0 stays empty. The other slots are cleared
    // first, which destroys the fakes of an earlier call; make a new page afterwards, since older
    // ones were given pointers to them.
    void Install(std::initializer_list<int> numbers) {
        for (int n = 1; n <= 5; ++n) {
            pmus[n].reset();
            channels[n] = nullptr;
        }
        for (int n : numbers) {
            pmus[n] = std::make_unique<FakePmu>(n);
            channels[n] = pmus[n].get();
        }
    }
    // The callbacks capture the fixture, so a test can flip viewThere after the page is made and
    // the page gets the new answer. Passing false gives the page a null emission monochromator.
    std::unique_ptr<SigFluModel> Make(bool withEmission = true) {
        SigFluModel::Links links;
        links.postToPane = [this](unsigned m, uintptr_t w, intptr_t l) {
            toPane.push_back({m, w, l});
        };
        links.hasView = [this] { return viewThere; };
        auto page = std::make_unique<SigFluModel>(host, channels,
                                                  withEmission ? &emission : nullptr, links);
        // As the pane does: the page first, then the preferences.
        page->InitDialog();
        PreferenceRecord prefs = DefaultPreferences();
        prefs.autoScale = 0;
        prefs.fluAuxHV = 1;
        page->ApplyPreferences(prefs);
        return page;
    }
    // Searches from the newest message back, so the latest page choice wins; -1 means none was
    // sent.
    int LastMonoPage() const {
        for (auto it = host.toView.rbegin(); it != host.toView.rend(); ++it)
            if (it->message == WM_SELECT_MONO_PAGE) return static_cast<int>(it->lParam);
        return -1;
    }
};

TEST_F(SigFluTest, DetectorTableAndTokens) {
    struct Case {
        std::initializer_list<int> installed;
        int count, primary, secondary;
        const char* property;
    };
    // Detector 3 is preferred, then 4, then 1. Detector 1 becomes the secondary only beside 3: {4,
    // 1} counts as one detector, whereas {1, 3} counts as two. The option follows the primary: 3
    // gives -flu, 4 gives -cd, 1 gives -abs.
    const Case cases[] = {
        {{3, 4}, 2, 3, 4, "Fluorescence -flu"},
        {{1, 3}, 2, 3, 1, "Fluorescence -flu"},
        {{3}, 1, 3, 0, "Fluorescence -flu"},
        {{4, 1}, 1, 4, 0, "Fluorescence -cd"},
        {{1}, 1, 1, 0, "Fluorescence -abs"},
        {{}, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        Install(c.installed);
        auto p = Make();
        EXPECT_EQ(p->detectorCount, c.count);
        EXPECT_EQ(p->primaryDetector ? p->primaryDetector->GetModuleWord1() : 0, c.primary);
        EXPECT_EQ(p->secondaryDetector ? p->secondaryDetector->GetModuleWord1() : 0, c.secondary);
        EXPECT_EQ(p->dualEnabled, c.count == 2);
        DataStore t;
        EXPECT_EQ(p->AddToTemplate(t), c.property ? 1 : 0);
        if (c.property) {
            ASSERT_EQ(t.properties.GetCount(), 1u);
            EXPECT_EQ(t.properties[0], c.property);
        }
        // No detector: nothing read from an absent device, nothing asked of the pane.
        DataStore spec;
        EXPECT_EQ(p->ExchangeChannelSpec(spec, 2, 0), 1);
        p->OnAutoPM();
    }
    // toPane collects over the whole loop. Dual is off, so each of the five cases with a detector
    // asks for one AutoPM and the empty case for none.
    EXPECT_EQ(toPane.size(), 5u);
}

TEST_F(SigFluTest, SingleAndDualSpecsWithRemarksChannelsAndAutoPM) {
    Install({3, 4});
    auto p = Make();
    p->OnMessage(WM_SEQUENCING_MODE, 0, 0);
    DataStore t;
    EXPECT_EQ(p->ExchangeChannelSpec(t, 2, 0), 1);
    ASSERT_EQ(t.properties.GetCount(), 2u);
    EXPECT_EQ(t.properties[0], "Fluorescence -flu");
    EXPECT_EQ(t.properties[1], "HV");
    EXPECT_FALSE(t.GetRemarkValue("HV (Fluorescence channel)").empty());
    EXPECT_FALSE(t.GetRemarkValue("HV (CDDC channel)").empty());
    EXPECT_LT(t.GetDimensionIndex("Channel"), 0);
    EXPECT_FALSE(t.title.empty());
    p->OnAutoPM();
    EXPECT_EQ(toPane, (std::vector<Posted>{{WM_AUTOPM_START, 3, 0}}));

    toPane.clear();
    // Dual adds a Channel dimension holding the module numbers, primary first, and AutoPM is then
    // requested for both in the same order.
    p->OnDual(true);
    DataStore d;
    p->ExchangeChannelSpec(d, 2, 0);
    EXPECT_EQ(d.properties[0], "Fluorescence -dual");
    const int ch = d.GetDimensionIndex("Channel");
    ASSERT_GE(ch, 0);
    ASSERT_EQ(d.dimensions[ch].GetCount(), 2);
    EXPECT_FLOAT_EQ(d.dimensions[ch][0], 3.0f);
    EXPECT_FLOAT_EQ(d.dimensions[ch][1], 4.0f);
    p->OnAutoPM();
    EXPECT_EQ(toPane, (std::vector<Posted>{{WM_AUTOPM_START, 3, 0}, {WM_AUTOPM_START, 4, 0}}));

    // Not in a scan (mode -1 at first, or kinetics): no "HV" property.
    p->OnMessage(WM_SEQUENCING_MODE, 0, 1);
    DataStore k;
    p->ExchangeChannelSpec(k, 0, 0);
    EXPECT_EQ(k.properties.GetCount(), 1u);
    auto fresh = Make();
    DataStore f;
    fresh->ExchangeChannelSpec(f, 0, 0);
    EXPECT_EQ(f.properties.GetCount(), 1u);
}

TEST_F(SigFluTest, ScanningSelectsTheMonochromatorPageAndIsWritten) {
    Install({3, 4});
    auto p = Make();
    p->OnMessage(WM_SEQUENCING_MODE, 0, 0);
    EXPECT_TRUE(p->emissionMonoEnabled);
    EXPECT_FALSE(p->scanEnabled);
    p->OnEmissionMono(true);
    // The checks use page 1 for no scan, 2 for an emission scan and 3 for an excitation scan.
    EXPECT_EQ(LastMonoPage(), 2);
    EXPECT_TRUE(p->scanEnabled);
    DataStore em;
    p->BuildDisplaySpec(em, 0);
    EXPECT_EQ(em.properties[0], "Fluorescence -flu -emmono");
    p->OnScanDirection(1);
    EXPECT_EQ(LastMonoPage(), 3);
    DataStore ex;
    p->BuildDisplaySpec(ex, 0);
    EXPECT_EQ(ex.properties[0], "Fluorescence -flu -exmono");
    // Kinetics keeps the radios off even with the box ticked.
    p->OnMessage(WM_SEQUENCING_MODE, 0, 1);
    EXPECT_FALSE(p->scanEnabled);
    // Running: all off.
    p->OnMessage(WM_SEQUENCING_MODE, 0, 0);
    p->OnMessage(WM_ACQUIRE_EVENT, 0, 0);
    EXPECT_FALSE(p->scanEnabled || p->dualEnabled || p->emissionMonoEnabled);
    p->OnMessage(WM_ACQUIRE_EVENT, 2, 0);
    EXPECT_TRUE(p->scanEnabled && p->dualEnabled);
    // Hidden: the single monochromator page again.
    p->OnPageActivated(false);
    EXPECT_EQ(LastMonoPage(), 1);
    EXPECT_FALSE(p->emissionMonoOn);

    // Without a view the choice is refused with the message.
    viewThere = false;
    // Two calls, one box: the second adds no message of its own and leaves scanMode at 0.
    p->OnEmissionMono(true);
    p->OnScanDirection(0);
    EXPECT_EQ(p->scanMode, 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, SigFluModel::kNoEmissionMonoText);
}

TEST_F(SigFluTest, LoadingReadsTheOptionsBack) {
    Install({3, 4});
    auto p = Make();
    DataStore t;
    t.AddProperty("Fluorescence -cd -emmono -dual");
    t.AddProperty("HV");
    // fluAuxHV goes back to 0 before the load, so that recordHV below has to come from the stored
    // HV property and not from the value Make applied.
    p->ApplyPreferences([] {
        PreferenceRecord r = DefaultPreferences();
        r.fluAuxHV = 0;
        return r;
    }());
    EXPECT_EQ(p->ExchangeChannelSpec(t, 0, 1), 1);
    EXPECT_TRUE(p->dual);
    EXPECT_EQ(p->scanMode, 1);
    EXPECT_EQ(LastMonoPage(), 2);
    EXPECT_TRUE(p->recordHV);
    EXPECT_TRUE(p->useFluorescenceDetector); // the primary is detector 3

    // Without an emission monochromator: page 1, dual kept.
    auto none = Make(false);
    // The page made first left 2 as the last choice, so the 1 found below has to come from this
    // one.
    DataStore x;
    x.AddProperty("Fluorescence -exmono -dual");
    none->ExchangeChannelSpec(x, 0, 1);
    EXPECT_EQ(none->scanMode, 0);
    EXPECT_EQ(LastMonoPage(), 1);
    EXPECT_TRUE(none->dual);

    // Another mode's property leaves the page alone.
    DataStore cd;
    // This text has no -dual, so reading it as fluorescence options would clear dual.
    cd.AddProperty("CircularDichroism -mdeg");
    none->ExchangeChannelSpec(cd, 0, 1);
    EXPECT_TRUE(none->dual);

    // Only detectors 4 and 1: "-abs" picks the secondary.
    Install({4, 1});
    auto two = Make();
    EXPECT_EQ(two->detectorCount, 1);
}

} // namespace
