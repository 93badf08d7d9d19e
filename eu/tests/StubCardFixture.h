#pragma once
// The common ground of the tests that bind the card library to the stubs:
// message boxes recorded, a fake clock, and the stubs' states at hand.

#include "eu/CardLibrary.h"

#include "StubCardAccess.h"

#include "support/Clock.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

namespace eutest {

class StubCardFixture : public ::testing::Test {
protected:
    // Clears the USB and emulator stubs and the binding, and names those two
    // stubs as the libraries to load.
    void UseFreshStubs() {
        ResetStub(kStubUsb);
        ResetStub(kStubSim);
        ResetCardBindingState();
        SetCardLibraryPaths(kStubUsb, kStubSim);
    }

    StubCardState& usb() { return Stub(kStubUsb); }
    StubCardState& sim() { return Stub(kStubSim); }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    support::FakeClock clock;
    support::ScopedClock scopedClock{&clock};
};

} // namespace eutest
