/*
 * Drives the advanced syringe settings model on an emulated syringe whose parameter access and
 * config write can be made to fail. The model is initialised from the syringe, takes the edited
 * values through Take, and sends them on with Apply. Errors are shown as message boxes, which a
 * recording presenter collects for the checks.
 */
#include "service/SyringeAdvanced.h"
#include "service/TitratorPage.h"

#include "devices/EmuSyringe.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

namespace {

class FlakySyringe : public EmuSyringe {
public:
    // Member initialisers run before this body, so the failure flags are already false and the
    // name is set when Initialise runs.
    FlakySyringe() : EmuSyringe("aB") { Initialise(); }
    bool failN = false, failWrite = false;
    const char* name = "Emu500aB";
    ResultCode GetParameterN(uint32_t* v) override { return failN ? 1 : EmuSyringe::GetParameterN(v); }
    ResultCode SetParameterN(uint32_t v) override { return failN ? 1 : EmuSyringe::SetParameterN(v); }
    // Overridden in both outcomes, so saving in a test does not reach the emulator's own config
    // writing.
    ResultCode WriteConfig() override { return failWrite ? 1 : 0; }
    const char* GetName() override { return name; }
};

} // namespace

TEST(SyringeAdvanced, StrokeTextAndSpeedFromS) {
    EXPECT_EQ(service::SyringeAdvModel::StrokeText(1), "10 seconds per full stroke.");
    EXPECT_EQ(service::SyringeAdvModel::StrokeText(10), "1 seconds per full stroke.");
    EXPECT_EQ(service::SyringeAdvModel::StrokeText(0), "");

    FlakySyringe syringe;
    struct Case {
        uint32_t s;
        int speed;
    };
    // Speed is 11 minus S, held within 1 to 10: S 4 gives 7, S 0 would give 11 and becomes 10, and
    // S 25 would give -14 and becomes 1.
    for (const Case c : {Case{0, 10}, Case{1, 10}, Case{4, 7}, Case{10, 1}, Case{25, 1}}) {
        syringe.SetParameterS(c.s);
        service::SyringeAdvModel model(&syringe);
        model.Initialise();
        EXPECT_EQ(model.State().speed, c.speed) << c.s;
    }
}

TEST(SyringeAdvanced, ReadsAppliesAndSavesTheFourParameters) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    FlakySyringe syringe; // S 4, N 3, B 15, half steps
    service::SyringeAdvModel model(&syringe);
    model.Initialise();
    service::SyringeAdvState s = model.State();
    EXPECT_EQ(s.speed, 7);
    EXPECT_EQ(s.returnSteps, 3);
    EXPECT_EQ(s.backoffSteps, 15);
    EXPECT_EQ(s.resolution, 0);
    EXPECT_FALSE(s.halfStepHidden);
    EXPECT_EQ(s.strokeText, "4 seconds per full stroke.");

    // Speed 1 goes to the syringe as S 10. Resolution runs opposite to M: index 1 is written as M
    // 0.
    model.Take(0, 5, 42, 1); // speed 0 is applied as 1
    EXPECT_TRUE(model.Apply());
    EXPECT_EQ(model.State().speed, 1);
    EXPECT_EQ(model.State().strokeText, "10 seconds per full stroke.");
    uint32_t v = 0;
    syringe.GetParameterS(&v);
    EXPECT_EQ(v, 10u);
    syringe.GetParameterN(&v);
    EXPECT_EQ(v, 5u);
    syringe.GetParameterB(&v);
    EXPECT_EQ(v, 42u);
    syringe.GetParameterM(&v);
    EXPECT_EQ(v, 0u); // full step
    model.Save();
    EXPECT_EQ(boxes.Count(), 0u);

    // Only N fails, and it must not overwrite the 5 already held. The failed read shows the first
    // box, the failed write the second.
    syringe.failN = true;
    EXPECT_FALSE(model.Read());
    EXPECT_EQ(model.State().returnSteps, 5); // left as it was
    syringe.failN = false;
    syringe.failWrite = true;
    model.Save();
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, service::kSyringeAdvErrorText);
    EXPECT_EQ(boxes.Boxes()[1].text,
              "An error occurred.\n\nUnable to save Syringe Configuration File (Emu500aB.conf).");

    syringe.name = "ML600Left"; // compares above "ML600": no half steps
    service::SyringeAdvModel ml600(&syringe);
    ml600.Initialise();
    EXPECT_TRUE(ml600.State().halfStepHidden);
    // Without a syringe, Save must report the offline text instead of using the null pointer.
    service::SyringeAdvModel none(nullptr);
    none.Save();
    EXPECT_EQ(boxes.Boxes().back().text, service::kTitratorSaveOfflineText);
}
