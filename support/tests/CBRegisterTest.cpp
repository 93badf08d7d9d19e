/*
 * Checks the order, uniqueness and mid-broadcast changes of CBRegister through callbacks that
 * append short strings to a log. The callbacks are plain functions without state, so they reach
 * the log and the register they change through g_log and g_reg. The fixture sets g_log around each
 * test; the test that changes registers during a broadcast points g_reg at the one in hand before
 * firing.
 */
#include "support/CBRegister.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Log {
    std::vector<std::string> calls;
};

Log* g_log = nullptr;

void RecordA(uintptr_t ctx, uintptr_t a, uintptr_t b) {
    // Context 1 fired with (8, 0) is logged as "A1:8,0"; RecordB logs its context alone, as "B7".
    g_log->calls.push_back("A" + std::to_string(ctx) + ":" + std::to_string(a) + "," + std::to_string(b));
}
void RecordB(uintptr_t ctx, uintptr_t, uintptr_t) { g_log->calls.push_back("B" + std::to_string(ctx)); }

class CBRegisterTest : public ::testing::Test {
protected:
    void SetUp() override { g_log = &log; }
    void TearDown() override { g_log = nullptr; }
    Log log;
    CBRegister reg;
};

TEST_F(CBRegisterTest, FiresInRegistrationOrderOncePerPair) {
    reg.Fire(1, 2); // empty: nothing
    EXPECT_TRUE(log.calls.empty());

    EXPECT_NE(reg.Register(RecordA, 1), 0);
    EXPECT_EQ(reg.Register(RecordA, 1), 0); // same pair: not added again
    EXPECT_NE(reg.Register(RecordA, 2), 0); // other context: new entry
    EXPECT_NE(reg.Register(RecordB, 7), 0);
    reg.Fire(8, 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"A1:8,0", "A2:8,0", "B7"}));

    log.calls.clear();
    EXPECT_NE(reg.Unregister(RecordA, 1), 0);
    EXPECT_NE(reg.Unregister(RecordA, 99), 0); // never registered: no change
    reg.Fire(3, 4);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"A2:3,4", "B7"}));
}

TEST_F(CBRegisterTest, WordsArePointerSized) {
    const uintptr_t big = static_cast<uintptr_t>(~uintptr_t{0});
    static uintptr_t seen = 0;
    // The static lets the lambda do without a capture, so it still converts to a plain function
    // pointer. It outlives the test, hence the reset for a repeated run.
    seen = 0;
    reg.Register([](uintptr_t ctx, uintptr_t a, uintptr_t) { seen = ctx ^ a; }, big);
    reg.Fire(big, 0);
    EXPECT_EQ(seen, 0u);
}

CBRegister* g_reg = nullptr;

void AddsB(uintptr_t, uintptr_t, uintptr_t) {
    g_log->calls.push_back("add");
    g_reg->Register(RecordB, 5);
}
void RemovesB(uintptr_t, uintptr_t, uintptr_t) {
    g_log->calls.push_back("remove");
    g_reg->Unregister(RecordB, 5);
}
void RemovesItself(uintptr_t ctx, uintptr_t, uintptr_t) {
    g_log->calls.push_back("self");
    g_reg->Unregister(RemovesItself, ctx);
}

TEST_F(CBRegisterTest, ChangesDuringABroadcast) {
    g_reg = &reg;
    reg.Register(AddsB, 0);
    reg.Fire(0, 0); // entry appended during the broadcast is reached in it
    EXPECT_EQ(log.calls, (std::vector<std::string>{"add", "B5"}));

    CBRegister other;
    g_reg = &other;
    log.calls.clear();
    other.Register(RemovesB, 0);
    other.Register(RecordB, 5);
    other.Fire(0, 0); // a later entry removed during the broadcast is not called
    EXPECT_EQ(log.calls, (std::vector<std::string>{"remove"}));

    CBRegister self;
    g_reg = &self;
    log.calls.clear();
    self.Register(RemovesItself, 1);
    self.Register(RecordB, 2);
    // The first Fire logs "self" and "B2", the second just "B2", which leaves one entry.
    self.Fire(0, 0); // removing its own entry is safe and the walk goes on
    self.Fire(0, 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"self", "B2", "B2"}));
    EXPECT_EQ(self.Count(), 1);
    // The registers are locals of this test or its fixture, so the pointer must not outlast them.
    g_reg = nullptr;
}

// A null callback is accepted as an entry and stops the walk there: RecordB behind it is not
// reached, in the second Fire either.
TEST_F(CBRegisterTest, NullCallbackEndsEveryBroadcast) {
    reg.Register(RecordA, 1);
    reg.Register(nullptr, 0);
    reg.Register(RecordB, 2);
    reg.Fire(0, 0);
    reg.Fire(1, 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"A1:0,0", "A1:1,0"}));
}

} // namespace
