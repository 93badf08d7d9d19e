/*
 * Tests the calibration dialog for circular dichroism without a window. The dialog talks to its
 * page through a callback, which the fixture records, and shares the calibration factor and target
 * with the rest of the program through process-wide values. Opening it reads the factor, a
 * measured run changes the factor from outside, and Apply or OK writes it and asks the page to
 * store it. Answers to message boxes must be queued before the call that asks, and the shared
 * values are reset after each test.
 */
#include "panes/CDCalibModel.h"

#include "FakePaneHost.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>


namespace {

struct CDCalibTest : ::testing::Test {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    FakePaneHost host;
    // Each message is kept twice: in short form for simple comparison, and whole because the
    // calibration value travels in its payload.
    std::vector<Posted> toPage;
    std::vector<PrivateMessage> wholeToPage;
    // Administrator rights and the shared factor must be set before OnInitDialog, which reads
    // them. The callback holds the fixture's address, so the dialog must not outlive the test.
    std::unique_ptr<CDCalibModel> Dialog(bool admin) {
        host.administrator = admin;
        auto d = std::make_unique<CDCalibModel>(host, [this](PrivateMessage m) {
            // The short form is taken first, because the move below leaves the message emptied.
            toPage.push_back(Posted::Of(m));
            wholeToPage.push_back(std::move(m));
        });
        d->OnInitDialog();
        return d;
    }
    void TearDown() override {
        // The factor and target are process-wide; without this a value left by one test would be
        // what the next dialog opens with.
        ResetProcessValues();
        ResetAcquireEvents();
    }
};

TEST_F(CDCalibTest, MeasureAskedCancelledStartsNothing) {
    CDCalibrationFactor = 1200.0;
    auto d = Dialog(true);
    EXPECT_FLOAT_EQ(d->newValue, 1200.0f);
    EXPECT_FLOAT_EQ(d->desiredValue, 327.9f);
    // OnMeasure asks before it starts, and the answer has to be waiting by then.
    boxes.QueueAnswer(IDCANCEL);
    d->OnMeasure();
    EXPECT_TRUE(toPage.empty());
    EXPECT_FALSE(d->running);
}

TEST_F(CDCalibTest, MeasuredRunRescalesAndApplyAsksThePageToStore) {
    auto d = Dialog(true);
    d->desiredValue = 300.0f;
    boxes.QueueAnswer(IDOK);
    d->OnMeasure();
    EXPECT_DOUBLE_EQ(CDCalibrationTarget.load(), 300.0);
    ASSERT_EQ(toPage.size(), 1u);
    // 1 in wParam asks the page to start the run; a later test sees 2 for stopping it.
    EXPECT_EQ(toPage[0], (Posted{WM_CD_CALIBRATION_RUN, 1, 0}));
    EXPECT_EQ(d->measureText, "A&bort");
    EXPECT_FALSE(d->applyEnabled);
    d->OnAcquireEvent(0);
    // Set between the start and end events, because the dialog takes the factor over when event 2
    // arrives.
    CDCalibrationFactor = 1111.5; // what the client left
    d->OnAcquireEvent(2);
    EXPECT_FALSE(d->running);
    EXPECT_TRUE(d->applyEnabled);
    EXPECT_FLOAT_EQ(d->newValue, 1111.5f);
    // Apply goes grey once used and comes back only when the value is edited, so the same value is
    // not sent twice by accident.
    d->OnApply();
    EXPECT_FALSE(d->applyEnabled);
    ASSERT_EQ(toPage.size(), 2u);
    EXPECT_EQ(toPage[1].message, WM_CD_CALIBRATION_VALUE);
    const msg::CalibrationValue* v = wholeToPage[1].Value<WM_CD_CALIBRATION_VALUE>();
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->value, 1111.5);
    d->OnValueEdited();
    EXPECT_TRUE(d->applyEnabled);
}

// A value the program would refuse at its next start (or no number at all)
// is refused when typed, with the reason; a negative one is asked about.
TEST_F(CDCalibTest, ATypedValueTheProgramWouldRefuseIsNotApplied) {
    // A null box means that only the number of boxes is checked, not their wording.
    struct Case {
        const char* name;
        std::optional<double> typed;
        int answer; // to the question about a negative value; 0: none asked
        bool applied;
        const char* box;
        size_t boxCount;
    };
    const Case cases[] = {
        {"empty", std::nullopt, 0, false, CDCalibModel::kNoNumberText, 1},
        {"zero", 0.0, 0, false, nullptr, 1},
        {"too large", 5000.0, 0, false, nullptr, 1},
        {"far too large", 1e30, 0, false, nullptr, 1},
        {"negative, kept", -1.05, IDYES, true, nullptr, 1},
        {"negative, refused", -1.05, IDNO, false, nullptr, 1},
        {"usual", 1210.5, 0, true, nullptr, 0},
    };
    for (const Case& c : cases) {
        // Both ways of accepting a value have to follow the same rules, so each case runs once
        // with Apply and once with OK on a fresh dialog.
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ok ? ", OK" : ", Apply"));
            // Put back before the dialog opens, since an earlier case may have changed it and a
            // refused value must leave exactly 1200.
            CDCalibrationFactor = 1200.0;
            toPage.clear();
            wholeToPage.clear();
            boxes.Clear();
            auto d = Dialog(true);
            // With an empty field newValue still holds the 1200 it opened with, so only this flag
            // tells the dialog that there is no number.
            d->valueIsNumber = c.typed.has_value();
            if (c.typed)
                d->newValue = static_cast<float>(*c.typed); // as the dialog takes the field
            if (c.answer)
                boxes.QueueAnswer(c.answer);
            bool closed = false;
            if (ok)
                closed = d->OnOK();
            else
                d->OnApply();
            const auto shown = boxes.Boxes();
            if (c.applied) {
                if (ok) {
                    EXPECT_TRUE(closed);
                    EXPECT_TRUE(d->accepted);
                    EXPECT_FLOAT_EQ(d->newValue, static_cast<float>(*c.typed));
                }
                // OK keeps the value beyond this start: the page stores it as for Apply.
                ASSERT_EQ(toPage.size(), 1u);
                // The field is a float, so the value sent is the double nearest to nothing but
                // that float: -1.05 passes through float first and no longer equals the double
                // -1.05.
                EXPECT_DOUBLE_EQ(wholeToPage[0].Value<WM_CD_CALIBRATION_VALUE>()->value,
                                 static_cast<double>(static_cast<float>(*c.typed)));
                EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(),
                                 static_cast<double>(static_cast<float>(*c.typed)));
            } else {
                // After a refusal OnOK returns false, which keeps the dialog open for another try.
                EXPECT_FALSE(closed);
                EXPECT_TRUE(toPage.empty());
                EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 1200.0);
                ASSERT_FALSE(shown.empty()) << "nothing says why";
                if (c.box) {
                    EXPECT_EQ(shown.back().text, c.box);
                }
            }
            EXPECT_EQ(shown.size(), c.boxCount);
        }
    }
}

TEST_F(CDCalibTest, ClosingDuringARunAsksAndStops) {
    auto d = Dialog(true);
    boxes.QueueAnswer(IDOK);
    d->OnMeasure();
    // Answering no keeps both the dialog and the run, and nothing more is posted to the page.
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(d->OnCancel());
    EXPECT_TRUE(d->running);
    EXPECT_EQ(toPage.size(), 1u);
    boxes.QueueAnswer(IDYES);
    d->newValue = 1500.0f;
    EXPECT_TRUE(d->OnOK());
    EXPECT_TRUE(d->accepted);
    // The run is stopped, then the value kept is stored.
    ASSERT_EQ(toPage.size(), 3u);
    // Stopping has to come before storing, so the run's message stands ahead of the value.
    EXPECT_EQ(toPage[1], (Posted{WM_CD_CALIBRATION_RUN, 2, 0}));
    EXPECT_DOUBLE_EQ(wholeToPage[2].Value<WM_CD_CALIBRATION_VALUE>()->value, 1500.0);
    EXPECT_EQ(d->measureText, "Aborting...");
    EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 1500.0);
}

// OK stores only what is new: a value applied already, or the one the
// dialog opened with, is not written again.
TEST_F(CDCalibTest, OkStoresOnlyAValueNotStoredYet) {
    CDCalibrationFactor = 1200.0;
    auto d = Dialog(true);
    EXPECT_TRUE(d->OnOK());
    EXPECT_TRUE(d->accepted);
    EXPECT_TRUE(toPage.empty());

    // Apply has already stored 1300, so the OK after it closes the dialog without a second
    // message.
    auto e = Dialog(true);
    e->newValue = 1300.0f;
    e->OnValueEdited();
    e->OnApply();
    ASSERT_EQ(toPage.size(), 1u);
    EXPECT_TRUE(e->OnOK());
    EXPECT_EQ(toPage.size(), 1u);
    EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 1300.0);
}

// Without administrator rights the dialog can be closed but changes nothing: OnOK returns true
// while accepted stays false, and the typed 5 is dropped. The factor stays at the 1.0 it has after
// a reset.
TEST_F(CDCalibTest, NonAdministratorsChangeNothing) {
    auto d = Dialog(false);
    EXPECT_FALSE(d->editable);
    d->OnMeasure();
    d->OnApply();
    d->newValue = 5.0f;
    EXPECT_TRUE(d->OnOK());
    EXPECT_FALSE(d->accepted);
    EXPECT_TRUE(toPage.empty());
    EXPECT_DOUBLE_EQ(CDCalibrationFactor.load(), 1.0);
}

} // namespace
