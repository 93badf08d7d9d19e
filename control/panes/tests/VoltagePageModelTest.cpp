/*
 * Checks how the two voltage pages choose, store and reload the ticked detector channels. A page
 * is built on the fixture's channel array; InitDialog picks default ticks from what is installed,
 * and ExchangeChannelSpec then carries the ticks to a DataStore as a property and a "Channel"
 * dimension, or back again. Messages to the user, posts to the pane and engine events end in
 * recorders, so the tests can count them. Channels have to be installed before InitDialog, since
 * defaults and enabled states depend on them.
 */
#include "panes/VoltagePageModel.h"

#include "FakeDevices.h"
#include "FakePaneHost.h"

#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A missing dimension gives an empty vector, so a comparison with the expected channels fails
// cleanly instead of indexing with a negative position.
std::vector<float> ChannelValues(const DataStore& templ) {
    std::vector<float> v;
    const int d = templ.GetDimensionIndex("Channel");
    if (d < 0) return v;
    for (int k = 0; k < templ.dimensions[d].GetCount(); ++k) v.push_back(templ.dimensions[d][k]);
    return v;
}

// The channel number is the index into the array, so slot 0 stays unused and a null slot means not
// installed. The fakes belong to the owning vector; the array only points at them. The presenter
// is declared before the scope object that holds its address, so it is destroyed after it.
struct VoltagePageTest : ::testing::Test {
    // Installs the detector channels listed.
    void Install(std::initializer_list<int> numbers) {
        for (int n : numbers) {
            owned.push_back(std::make_unique<FakePmu>(n));
            channels[n] = owned.back().get();
        }
    }
    // Only valid for a number passed to Install before: the cast relies on the slot holding a
    // FakePmu, and an empty slot would be dereferenced as null.
    FakePmu& Channel(int n) { return *static_cast<FakePmu*>(channels[n]); }

    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    FakePaneHost host;
    std::vector<std::unique_ptr<FakePmu>> owned;
    PMU* channels[6] = {};
    std::vector<Posted> toPane;
};

TEST_F(VoltagePageTest, StartsOnTheCdDcChannelWithTheInstalledChannelsEnabled) {
    Install({1, 3, 4});
    Channel(4).moduleType = 1;
    Channel(3).moduleType = 6;
    Channel(1).moduleType = 10; // a photodiode channel: no HV buttons
    SigVoltWinModel page(host, channels);
    page.InitDialog();
    EXPECT_EQ(page.GetUnitsCode(), 4);
    EXPECT_EQ(page.SelectedCount(), 1);
    EXPECT_TRUE(page.channel[4]);
    EXPECT_TRUE(page.channelEnabled[1]);
    EXPECT_FALSE(page.channelEnabled[2]);
    EXPECT_FALSE(page.hvEnabled[1]);
    EXPECT_TRUE(page.hvEnabled[3]);
    EXPECT_TRUE(page.hvEnabled[4]);
    EXPECT_EQ(page.HvSetupDevice(4), channels[4]);
    EXPECT_EQ(page.HvSetupDevice(2), nullptr);

    // Without channel 4 the default falls to 1, then 3.
    struct Case { std::initializer_list<int> installed; int ticked; };
    // Clearing the slots does not destroy the earlier fakes, which stay in the owning vector, so
    // the first page, still in scope, is not left with dangling channels.
    for (const Case& c : {Case{{1, 3}, 1}, Case{{3, 5}, 3}}) {
        for (auto& ch : channels) ch = nullptr;
        Install(c.installed);
        SigVoltWinModel other(host, channels);
        other.InitDialog();
        EXPECT_EQ(other.SelectedCount(), 1);
        EXPECT_TRUE(other.channel[c.ticked]);
    }
}

TEST_F(VoltagePageTest, StoresTheMeasurementPropertyAndTheChannelDimension) {
    Install({1, 2, 3, 4, 5});
    SigVoltWinModel page(host, channels);
    page.channel[1] = page.channel[4] = true;
    page.noScan = true;
    DataStore templ;
    templ.AddProperty("Old");
    // The second argument selects the parts: 2 stores property and dimension, 0 the property
    // alone, 1 the dimension alone, and 3 is refused with 0. The last argument is 0 to store and 1
    // to load. Storing replaces what the template held, so "Old" is gone and the count is 2, not
    // 3.
    ASSERT_EQ(page.ExchangeChannelSpec(templ, 2, 0), 1);
    ASSERT_EQ(templ.GetPropertyCount(), 2);
    EXPECT_EQ(templ.GetPropertyName(0), "Voltage -noscan");
    EXPECT_EQ(templ.GetPropertyName(1), "HV");
    EXPECT_EQ(ChannelValues(templ), (std::vector<float>{1.0f, 4.0f}));

    page.autoPem = true;
    DataStore props;
    ASSERT_EQ(page.ExchangeChannelSpec(props, 0, 0), 1);
    EXPECT_EQ(props.GetPropertyName(0), "Voltage -noscan -autopem");
    EXPECT_EQ(props.GetDimensionCount(), 0);
    DataStore dims;
    ASSERT_EQ(page.ExchangeChannelSpec(dims, 1, 0), 1);
    EXPECT_EQ(dims.GetPropertyCount(), 0);
    EXPECT_EQ(ChannelValues(dims), (std::vector<float>{1.0f, 4.0f}));
    EXPECT_EQ(page.ExchangeChannelSpec(dims, 3, 0), 0);
    EXPECT_EQ(page.BuildDisplaySpec(dims, 1), 0);
    EXPECT_EQ(page.AddDimensions(dims, 1), 0);

    // The idle monitor's template: the single property and the channels.
    DataStore idle;
    // Both options are still set on the page here, yet the idle template gets the bare name
    // without their switches.
    ASSERT_EQ(page.AddToTemplate(idle), 1);
    ASSERT_EQ(idle.GetPropertyCount(), 1);
    EXPECT_EQ(idle.GetPropertyName(0), "Voltage");
    EXPECT_EQ(ChannelValues(idle), (std::vector<float>{1.0f, 4.0f}));
    EXPECT_TRUE((presenter.Count() == 0));
}

TEST_F(VoltagePageTest, NoTickedChannelIsRefused) {
    SigVoltWinModel page(host, channels);
    DataStore templ;
    EXPECT_EQ(page.ExchangeChannelSpec(templ, 2, 0), 0);
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, SigVoltModel::kNoChannelText);
    EXPECT_EQ(templ.GetDimensionCount(), 0);
    DataStore idle;
    EXPECT_EQ(page.AddToTemplate(idle), 0);
    // The property is already in the template when the call fails, so a caller has to go by the
    // return value and not by whether the template is empty.
    EXPECT_EQ(idle.GetPropertyName(0), "Voltage");
    EXPECT_EQ(presenter.Count(), 1u) << "the idle template fails without a message";
}

TEST_F(VoltagePageTest, LoadsTheTickedChannelsOfAVoltageTemplateOnly) {
    Install({1, 2, 3, 4, 5});
    for (int pageId : {SigVoltWinModel::kPageId, SigVoltQZWinModel::kPageId}) {
        std::unique_ptr<SigVoltModel> page;
        if (pageId == SigVoltWinModel::kPageId)
            page = std::make_unique<SigVoltWinModel>(host, channels);
        else
            page = std::make_unique<SigVoltQZWinModel>(host, channels);
        page->channel[1] = page->channel[4] = true;

        // A template of another measurement is accepted with 1 but leaves the ticks alone. Its
        // channel 3 is one the page has not ticked, so a load that ignored the property name would
        // show up.
        DataStore cd;
        cd.AddProperty("CircularDichroism -mdeg");
        Dimension other("Channel", 1);
        other[0] = 3.0f;
        cd.AddDimension(other);
        EXPECT_EQ(page->ExchangeChannelSpec(cd, 2, 1), 1);
        EXPECT_TRUE(page->channel[1] && page->channel[4] && !page->channel[3]) << pageId;

        DataStore volts;
        volts.AddProperty("Voltage -noscan");
        Dimension ch("Channel", 2);
        ch[0] = 2.0f;
        ch[1] = 5.0f;
        volts.AddDimension(ch);
        EXPECT_EQ(page->ExchangeChannelSpec(volts, 2, 1), 1);
        // Loading replaces the ticks and does not add to them: 1 and 4 from before are cleared, 2
        // and 5 are set.
        for (int n = 1; n <= 5; ++n) EXPECT_EQ(page->channel[n], n == 2 || n == 5) << pageId << n;

        // Without a "Channel" dimension the ticks stay.
        DataStore bare;
        bare.AddProperty("Voltage");
        EXPECT_EQ(page->ExchangeChannelSpec(bare, 2, 1), 1);
        EXPECT_EQ(page->SelectedCount(), 2);
    }
}

TEST_F(VoltagePageTest, AutoPMButtonAsksThePane) {
    Install({4});
    SigVoltWinModel page(host, channels,
                         [this](unsigned m, uintptr_t w, intptr_t l) { toPane.push_back({m, w, l}); });
    page.OnAutoPM(4);
    EXPECT_EQ(toPane, (std::vector<Posted>{{WM_AUTOPM_START, 4, 0}}));
}

TEST_F(VoltagePageTest, StoppedFlowPageDefaultsAndFollowsTheEngine) {
    Install({1, 3, 4});
    {
        // The inner scope ends this page before the slots are cleared and refilled for the second
        // one.
        SigVoltQZWinModel page(host, channels);
        page.InitDialog();
        EXPECT_TRUE(page.channel[1]);
        EXPECT_TRUE(page.channel[3]);
        EXPECT_EQ(page.SelectedCount(), 2);
        DataStore templ;
        ASSERT_EQ(page.ExchangeChannelSpec(templ, 2, 0), 1);
        ASSERT_EQ(templ.GetPropertyCount(), 1);
        EXPECT_EQ(templ.GetPropertyName(0), "Voltage");
        EXPECT_EQ(ChannelValues(templ), (std::vector<float>{1.0f, 3.0f}));

        // Engine events are not handled on the spot but posted to the pane's own queue, in firing
        // order. The fake host only records them, so the test calls OnAcquireEvent itself.
        FireEngineEvent(EngineEventPaused, EngineEventPaused, 0);
        FireEngineEvent(EngineEventReady, EngineEventReady, 0);
        ASSERT_EQ(host.toSelf.size(), 2u);
        EXPECT_EQ(host.toSelf[0], (Posted{WM_ACQUIRE_EVENT, EngineEventPaused, 0}));
        // A ready engine locks the channel boxes; the finished event unlocks the installed ones
        // only, so channel 2 stays disabled.
        page.OnAcquireEvent(EngineEventReady);
        EXPECT_FALSE(page.channelEnabled[1]);
        page.OnAcquireEvent(EngineEventFinished);
        EXPECT_TRUE(page.channelEnabled[1]);
        EXPECT_FALSE(page.channelEnabled[2]);
        // A second Destroy must do no harm, and after it the page no longer listens: the next
        // event leaves the count of posts at 2.
        page.Destroy();
        page.Destroy();
        FireEngineEvent(EngineEventReady, EngineEventReady, 0);
        EXPECT_EQ(host.toSelf.size(), 2u);
    }
    // Only channels 4 and 5: channel 4 alone.
    for (auto& ch : channels) ch = nullptr;
    Install({4, 5});
    SigVoltQZWinModel page(host, channels);
    page.InitDialog();
    EXPECT_EQ(page.SelectedCount(), 1);
    EXPECT_TRUE(page.channel[4]);
}

} // namespace
