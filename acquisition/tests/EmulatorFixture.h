#pragma once
// What the runs on the card emulator stand on: the process-wide values and
// events put back once the instrument is built and again when the test is
// over, a recording presenter for the boxes a run shows, and the emulated
// instrument itself, without which a test does not start.

#include "ScanHarness.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class EmulatorFixture : public ::testing::Test {
protected:
    EmulatorFixture() { Reset(); }
    ~EmulatorFixture() override { Reset(); }
    void SetUp() override { ASSERT_TRUE(instrument.Ok()) << instrument.Error(); }

    static void Reset() {
        ResetAcquireEvents();
        ResetProcessValues();
    }
    // The values of a property along dimension 0.
    static std::vector<float> Values(DataStore& store, const std::string& property) {
        std::vector<float> out;
        const int p = store.GetPropertyIndex(property);
        for (int k = 0; k < store.dimensions[0].GetCount(); ++k) {
            store.SetDimensionPosition(0, k);
            store.SetCurrentProperty(p);
            out.push_back(store.CurrentValue());
        }
        return out;
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    scanharness::EmulatedInstrument instrument;
};
