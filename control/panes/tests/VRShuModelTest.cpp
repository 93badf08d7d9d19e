/*
 * Presses the trigger test of a page model against a scripted device and compares the texts it
 * shows. The device's name alone decides whether the status reads "Online." or stays empty, and a
 * page without a device must survive both calls and show dashes.
 */
#include "panes/VRShuModel.h"

#include "devices/Shu.h"

#include <gtest/gtest.h>

namespace {

class FakeVr : public SSC {
public:
    explicit FakeVr(const char* n) : name(n) {}
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    const char* GetName() override { return name; }
    bool IsBusy() override { return false; }
    ResultCode GetTriggerState(int32_t* s) override {
        ++reads;
        *s = state;
        return code;
    }
    ResultCode ReadSwitch(int32_t* s) override { *s = 0; return 0; }
    ResultCode GetTemperatureInput(int32_t* i) override { *i = 0; return 0; }
    const char* name;
    int32_t state = 0;
    ResultCode code = 0;
    int reads = 0;
};

TEST(VRShuModel, StatusAndTriggerTexts) {
    FakeVr vr("VR5000 on comms");
    VRShuModel page(&vr);
    page.Init();
    EXPECT_EQ(page.statusText, "Online.");
    // The result code outranks the state: the third case still reports state 1, yet its nonzero
    // code turns the text into "Error!". The read count of 3 afterwards proves one device read per
    // press.
    const struct {
        int32_t state;
        ResultCode code;
        const char* text;
    } cases[] = {{0, 0, "NOT Triggered"}, {1, 0, "Triggered"}, {1, 0x10271300, "Error!"}};
    for (const auto& c : cases) {
        vr.state = c.state;
        vr.code = c.code;
        page.OnTestTrigger();
        EXPECT_EQ(page.triggerText, c.text);
    }
    EXPECT_EQ(vr.reads, 3);

    FakeVr other("NoSSC");
    VRShuModel plain(&other);
    plain.Init();
    EXPECT_EQ(plain.statusText, "");
    VRShuModel none(nullptr);
    none.Init();
    none.OnTestTrigger();
    EXPECT_EQ(none.triggerText, "----");
}

} // namespace
