// The link against the card emulator of this build: the same calls the
// control program makes at start-up.
#include "eu/CardLibrary.h"
#include "eu/EUDevice3.h"
#include "eu/EUProtocol.h"
#include "eu/OCDevice.h"

#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#ifdef QM_KORALSIM_PATH

namespace {

TEST(EmulatorLink, StartUpExchangesWithTheEmulatedUnit) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter(&boxes);
    ResetCardBindingState();
    // The first path names no file, so the exchanges below can succeed only through the second
    // path, the emulator's, once emulation mode is on.
    SetCardLibraryPaths("/nonexistent/folder/KORALUSB.so", QM_KORALSIM_PATH);
    EUDevice3::SetEmulationMode(true);

    auto device = std::make_unique<EUDevice3>();
    EXPECT_TRUE(EUDevice3::IsEmulator());

    uint16_t block[EUStatusWords] = {};
    int32_t count = EUStatusRequestLength;
    EXPECT_EQ(device->StatusRequest(EUCmdReadStatus, EUStatusModeComms, 0, block, &count), 0u);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(block[EUCommsWordLength], 256);
    // The mask 0xF0FF drops bits 8..11, where a reply carries its result nibble, and leaves the
    // unit number and command code to compare.
    EXPECT_EQ(block[EUWordCommand] & 0xF0FF, EUCmdReadStatus);

    EXPECT_EQ(device->SendCommandNoRetry(EUCmdGetBusyStatus), 0u);

    {
        // The packet buffer is static, so the link lock is held from filling it until the reply
        // has been read from it. The mutex is recursive, so this thread may lock it again further
        // down.
        std::lock_guard<std::recursive_mutex> hold(EUDevice3::LinkLock());
        uint16_t* packet = EUDevice3::PacketBuffer();
        std::fill(packet, packet + EUStatusWords, 0);
        packet[EUWordCommand] = EUCmdEchoTest;
        packet[0] = 256;
        int32_t n = 256;
        EXPECT_EQ(device->Packet(&n), 0u);
        EXPECT_EQ(packet[0], 256);
    }
    EXPECT_FALSE(EUDevice3::Link()->IsAcquiring());
    EXPECT_EQ(boxes.Count(), 0u);

    device.reset();
    // Checked before the paths are cleared, so it is the device's destruction that must have
    // released the library.
    EXPECT_FALSE(IsCardLibraryBound());
    EUDevice3::SetEmulationMode(false);
    SetCardLibraryPaths("", "");
}

} // namespace

#endif
