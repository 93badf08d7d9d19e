#pragma once
// A fixture for tests against the card emulator of this build, through the
// real binding: emulation mode on, an empty configuration root of the test's
// own (the devices take their defaults) and a recording presenter. At the
// end no box may have been shown and the card library must be unbound.

#include "eu/CardLibrary.h"
#include "eu/EUComms.h"
#include "eu/EUDevice3.h"

#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef QM_KORALSIM_PATH

namespace eutest {

// QM_TIMING_SLACK, at least 1: script/test sets it where the tests share a
// busy machine. The emulator runs in real time, so a wait for what it does
// is a bound times this.
inline int TimingSlack() {
    const char* slack = std::getenv("QM_TIMING_SLACK");
    return slack ? std::max(1, std::atoi(slack)) : 1;
}

class EmulatorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCardBindingState();
        EUComms::ResetProcessState();
        SetCardLibraryPaths("/nonexistent/folder/KORALUSB.so", QM_KORALSIM_PATH);
        EUDevice3::SetEmulationMode(true);
        char pattern[] = "/tmp/qm-eu-emu-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        setenv("QuellDir", m_root.c_str(), 1);
    }

    void TearDown() override {
        EXPECT_EQ(boxes.Count(), 0u);
        EXPECT_FALSE(IsCardLibraryBound());
        EUDevice3::SetEmulationMode(false);
        SetCardLibraryPaths("", "");
        EUComms::ResetProcessState();
        unsetenv("QuellDir");
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    std::string m_root;
};

} // namespace eutest

#endif
