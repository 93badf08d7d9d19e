// Opens the built card emulator with dlopen and binds the card interface by
// name, as the control program does.
#pragma once

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "koral/CardInterface.h"

// Lets each test drive the card library through plain function pointers. SetUp opens the library,
// binds the pointers and initialises the card; the test then calls through the shared CardLibrary
// member, and TearDown finalises before it unloads. The pointers lead into the loaded library, so
// they may be called only between Open and Close. Command and Status wrap the calls for one fixed
// unit, and Eventually waits for state that changes with time, such as a motor move.
struct CardLibrary {
    void* handle = nullptr;
    Zirvan_initialise_t initialise = nullptr;
    Zirvan_finalise_t finalise = nullptr;
    Zirvan_packet_t packet = nullptr;
    Zirvan_command_t command = nullptr;
    Zirvan_status_t status = nullptr;
    Zirvan_get_data_buffers_t getDataBuffers = nullptr;
    Zirvan_config_acquisition_t configAcquisition = nullptr;
    Zirvan_prep_acquisition_t prepAcquisition = nullptr;
    Zirvan_cancel_prep_t cancelPrep = nullptr;
    Zirvan_start_acquisition_t startAcquisition = nullptr;
    Zirvan_wait_for_acquisition_t waitForAcquisition = nullptr;
    Zirvan_stop_acquisition_t stopAcquisition = nullptr;
    Zirvan_clear_acquisition_t clearAcquisition = nullptr;
    Zirvan_acq_in_progress_t acqInProgress = nullptr;
    Zirvan_current_frame_t currentFrame = nullptr;
    Zirvan_current_copied_frame_t currentCopiedFrame = nullptr;
    Zirvan_current_count_t currentCount = nullptr;
    Zirvan_driver_version_number_t driverVersionNumber = nullptr;
    Zirvan_drive_profiles_t driveProfiles = nullptr;
    Zirvan_emulator_t emulator = nullptr;
    Zirvan_version_t version = nullptr;
    Zirvan_get_last_error_t getLastError = nullptr;

    // T is deduced from the member, so the cast takes whatever type that member declares. The
    // compiler cannot check that the name belongs to it; each pair must be matched by hand.
    template <typename T> bool Bind(T& fn, const char* name) {
        fn = reinterpret_cast<T>(dlsym(handle, name));
        return fn != nullptr;
    }

    // Opens the library and binds all 22 functions; the text of a failure.
    std::string Open() {
        // RTLD_NOW resolves undefined functions here, so a missing dependency fails the open with
        // a message instead of a later call.
        handle = dlopen(KORALSIM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return dlerror();
        // The chain stops at the first missing name, which leaves the later pointers null and the
        // handle open.
        bool ok =
            Bind(initialise, "Zirvan_initialise") && Bind(finalise, "Zirvan_finalise") &&
            Bind(packet, "Zirvan_packet") && Bind(command, "Zirvan_command") &&
            Bind(status, "Zirvan_status") && Bind(getDataBuffers, "Zirvan_get_data_buffers") &&
            Bind(configAcquisition, "Zirvan_config_acquisition") &&
            Bind(prepAcquisition, "Zirvan_prep_acquisition") &&
            Bind(cancelPrep, "Zirvan_cancel_prep") &&
            Bind(startAcquisition, "Zirvan_start_acquisition") &&
            Bind(waitForAcquisition, "Zirvan_wait_for_acquisition") &&
            Bind(stopAcquisition, "Zirvan_stop_acquisition") &&
            Bind(clearAcquisition, "Zirvan_clear_acquisition") &&
            Bind(acqInProgress, "Zirvan_acq_in_progress") &&
            Bind(currentFrame, "Zirvan_current_frame") &&
            Bind(currentCopiedFrame, "Zirvan_current_copied_frame") &&
            Bind(currentCount, "Zirvan_current_count") &&
            Bind(driverVersionNumber, "Zirvan_driver_version_number") &&
            Bind(driveProfiles, "Zirvan_drive_profiles") && Bind(emulator, "Zirvan_emulator") &&
            Bind(version, "Zirvan_version") && Bind(getLastError, "Zirvan_get_last_error");
        return ok ? std::string() : std::string("missing entry point");
    }

    void Close() {
        if (handle)
            dlclose(handle);
        // A second Close then does nothing. The function pointers keep their old values.
        handle = nullptr;
    }
};

using Block = std::array<uint16_t, 256>;

// Polls cond every millisecond until it holds or the bound passes.
template <typename F> bool Eventually(F cond, int boundMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // The condition is tested before the time, so it runs at least once, and a slow condition can
    // overrun the bound.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

constexpr uint32_t kUnit = 3;

class CardTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string error = card.Open();
        // A failure returns from SetUp before the null initialise pointer is called, and
        // GoogleTest skips the test body.
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(card.initialise(), 0);
    }
    void TearDown() override {
        // TearDown runs even after a failed SetUp; without a handle, finalise is still null.
        if (card.handle)
            card.finalise();
        card.Close();
    }

    int32_t Command(uint32_t code, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0, int32_t p4 = 0,
                    int32_t p5 = 0, int32_t p6 = 0) {
        return card.command(kUnit, code, p1, p2, p3, p4, p5, p6);
    }

    // Status block of the comms module (slot -1) or of the module in a slot.
    Block Status(int slot, int32_t* result = nullptr) {
        Block block{};
        int32_t count = 0;
        const int32_t r = slot < 0 ? card.status(kUnit, 0x3002, 1, 0, block.data(), &count)
                                   : card.status(kUnit, 0x3002, 2, slot, block.data(), &count);
        // Passing result leaves the check to the caller, as for an empty slot that should be
        // refused.
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0) << "status of slot " << slot;
        // Count starts at 0, so the library must set it, for refused requests too.
        EXPECT_EQ(count, 256);
        return block;
    }

    static uint32_t Word32(const Block& b, int low) {
        // Low word first: 0x2345 then 0x0001 gives 0x00012345. The cast keeps a high word of
        // 0x8000 or more out of signed int.
        return b[low] | (static_cast<uint32_t>(b[low + 1]) << 16);
    }

    CardLibrary card;
};
