/*
 * Tests the high-voltage dialog and its simple and advanced pages against a fake channel, a fake
 * photodiode and a fake host. The page models are built on one dialog model and share its
 * instant-effect setting; their edits reach the channel as counted sets, and their notices end up
 * in the host's message lists. The automatic setting runs as a chain of host timers, so a test
 * requests it, runs the timers and then checks that the busy and cursor counts are back to zero.
 */
#include "panes/HvSetupModel.h"

#include "CDPagesFakes.h"
#include "FakePaneHost.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

namespace {

struct HvSetupTest : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    // The number 3 comes back in the dialog caption and in the result message.
    HvPmu channel{3};
    FakeApd apd;
};

TEST_F(HvSetupTest, PageChoiceAndCaption) {
    struct Case {
        float target;
        int page;
    };
    // Page 242 is for the default target of 8, with a small tolerance: 8.005 still counts as 8,
    // while 8.02 opens page 249.
    for (const Case& c : {Case{8.0f, 242}, Case{8.005f, 242}, Case{8.02f, 249}, Case{2.0f, 249}}) {
        channel.target = c.target;
        SetHvDialogModel dialog(host, &channel, nullptr);
        EXPECT_EQ(dialog.InitialPage(), c.page) << c.target;
    }
    SetHvDialogModel dialog(host, &channel, nullptr);
    EXPECT_EQ(dialog.Caption(), "Set HV - Channel 3 (Fluorescence)");
    EXPECT_EQ(SetHvDialogModel::Caption(9), "Set HV");
    // The first toggle goes to 249 although the loop left the target at 2.0: this dialog was not
    // asked for its InitialPage, and toggling then starts from 242.
    EXPECT_EQ(dialog.ToggledPage(), 249);
    EXPECT_EQ(dialog.ToggledPage(), 242);
}

TEST_F(HvSetupTest, ApplyThresholdAndOkResult) {
    struct Case {
        double typed;
        bool applied;
    };
    // A difference of 0.05 V from the 500 V on the channel counts as no change, whereas 0.2 V does
    // not. Zero is a voltage like any other and is applied.
    for (const Case& c : {Case{500.05, false}, Case{499.95, false}, Case{500.2, true}, Case{0.0, true}}) {
        channel.hv = 500.0;
        channel.sets = 0;
        host.toView.clear();
        SetHvDialogModel dialog(host, &channel, nullptr);
        SetHvPageModel page(dialog, false);
        page.OnPageActivated();
        EXPECT_EQ(page.OnOK(c.typed, 0.0), c.applied ? IDOK : IDCANCEL) << c.typed;
        EXPECT_EQ(channel.sets, c.applied ? 1 : 0);
        if (c.applied) {
            EXPECT_DOUBLE_EQ(page.hv, c.typed);
            EXPECT_EQ(host.toView.back(), (Posted{WM_RELAY_TO_PANES, WM_HV_SETUP_RESULT, 3}));
        }
    }
    // A refused SetHV keeps the shown voltage but is still told.
    channel.hv = 100.0;
    channel.setCode = 7;
    host.toView.clear();
    SetHvDialogModel dialog(host, &channel, nullptr);
    SetHvPageModel page(dialog, false);
    page.OnPageActivated();
    // True means that the set was tried, not that it worked: the channel answers 7 here.
    EXPECT_TRUE(page.ApplyHV(300.0));
    EXPECT_DOUBLE_EQ(page.hv, 100.0);
    EXPECT_EQ(host.toView.size(), 1u);
    // Above 1000 V the value is turned down with false, unlike the refusal by the channel above.
    EXPECT_FALSE(page.ApplyHV(1000.5));
}

TEST_F(HvSetupTest, InstantEffectCarriesOverAndDefaultTarget) {
    channel.hv = 400.0;
    channel.target = 5.0f;
    SetHvDialogModel dialog(host, &channel, nullptr);
    SetHvPageModel simple(dialog, false), advanced(dialog, true);
    simple.OnPageActivated();
    simple.OnHvEdited(450.0);
    // Without instant effect an edit stays on the page. Ticking the box then applies the current
    // value at once, which makes the first set.
    EXPECT_EQ(channel.sets, 0);
    simple.OnInstantEffect(true, 450.0);
    EXPECT_EQ(channel.sets, 1);
    advanced.OnPageActivated();
    // The advanced page was not told directly; it picks the setting up from the dialog when it is
    // activated.
    EXPECT_TRUE(advanced.instantEffect);
    EXPECT_FALSE(advanced.useDefaultTarget);
    EXPECT_TRUE(advanced.targetEnabled);
    advanced.OnHvEdited(460.0);
    EXPECT_EQ(channel.sets, 2);
    // Choosing the default writes 8 to the channel at once and locks the target edit.
    advanced.OnDefault(true);
    EXPECT_DOUBLE_EQ(advanced.target, 8.0);
    EXPECT_FLOAT_EQ(channel.target, 8.0f);
    EXPECT_FALSE(advanced.targetEnabled);
    // AutoPM from the advanced page sets the typed target first.
    advanced.OnAutoPM(3.5, false);
    EXPECT_FLOAT_EQ(channel.target, 3.5f);
    EXPECT_EQ(host.toSelf.back(), (Posted{WM_HV_SETUP_CLOSED, 0, 0}));
}

TEST_F(HvSetupTest, AutoPMRunsAsTimedStepsToTheDeadline) {
    struct Case {
        // Answers to the first waits, in order; after them the channel keeps answering with the
        // final code.
        std::deque<ResultCode> waits;
        ResultCode final;
        const char* box; // null: none
    };
    // 0x10000003 means still settling, so the first row waits twice more before it succeeds. The
    // other two codes end the run with a box each.
    const Case cases[] = {
        {{0x10000003, 0x10000003}, 0, nullptr},
        {{}, 0x10000005, SetHvDialogModel::kTargetNotReachedText},
        {{}, 0x10000009, SetHvDialogModel::kUnknownText},
    };
    for (const Case& c : cases) {
        boxes.Clear();
        host.toSelf.clear();
        channel.waitCodes = c.waits;
        channel.finalWaitCode = c.final;
        channel.waits = 0;
        channel.starts = 0;
        SetHvDialogModel dialog(host, &channel, nullptr);
        ASSERT_EQ(dialog.OnAutoPMRequest(), 0);
        EXPECT_EQ(host.busy, 1);
        EXPECT_TRUE(dialog.AutoPMActive());
        EXPECT_EQ(channel.starts, 0); // after the first 10 ms
        // Runs the whole chain: start, waits and the closing step, since the run is over when this
        // returns.
        host.RunTimers();
        EXPECT_FALSE(dialog.AutoPMActive());
        EXPECT_EQ(host.busy, 0);
        EXPECT_EQ(host.cursor, 0);
        EXPECT_EQ(dialog.LastAutoPMCode(), c.final);
        EXPECT_EQ(host.toSelf.back(), (Posted{WM_HV_AUTOPM_DONE, 0, 0}));
        EXPECT_EQ(boxes.Count(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes.Boxes()[0].text, c.box);
        }
    }
}

TEST_F(HvSetupTest, AutoPMWaitEndsAtTheChannelsTimeout) {
    channel.timeoutSeconds = 1.0f;
    channel.finalWaitCode = 0x10000003; // never settles
    SetHvDialogModel dialog(host, &channel, nullptr);
    const int64_t start = host.clock.Ticks();
    ASSERT_EQ(dialog.OnAutoPMRequest(), 0);
    host.RunTimers();
    EXPECT_FALSE(dialog.AutoPMActive());
    const int64_t spent = host.clock.Ticks() - start;
    // The host's clock counts milliseconds and moves with its timers, so no real second passes.
    // The upper bound leaves 300 ms for the steps around the wait.
    EXPECT_GE(spent, 1000);
    EXPECT_LT(spent, 1300);
    // More than 50 waits within 1300 ms puts them less than 26 ms apart on average.
    EXPECT_GT(channel.waits, 50);
}

TEST_F(HvSetupTest, AutoPMStartAndBiasFailures) {
    // A start failing twice ends quietly.
    channel.startCodes = {5, 5};
    SetHvDialogModel dialog(host, &channel, nullptr);
    ASSERT_EQ(dialog.OnAutoPMRequest(), 0);
    host.RunTimers();
    EXPECT_EQ(channel.starts, 2);
    EXPECT_EQ(host.busy, 0);
    EXPECT_EQ(boxes.Count(), 0u);
    // An avalanche-photodiode channel needs the bias, with its message.
    HvPmu apdChannel{3, 10};
    apd.biasCode = 9;
    SetHvDialogModel withApd(host, &apdChannel, &apd);
    ASSERT_EQ(withApd.OnAutoPMRequest(), 0);
    host.RunTimers();
    EXPECT_EQ(apd.lastKind, 1);
    // The bias comes first, and when it fails the channel is not started at all.
    EXPECT_EQ(apdChannel.starts, 0);
    EXPECT_EQ(boxes.Boxes().back().text, SetHvDialogModel::kBiasText);
    EXPECT_EQ(host.busy, 0);
}

} // namespace
