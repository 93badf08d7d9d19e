/*
 * Checks the one link to the card library that the device objects share: the first object loads
 * and initialises the library, later ones reuse it, and the last one stops a running acquisition,
 * finalises and unloads. A failed construction throws and must leave nothing counted or bound, so
 * that a later one can try again. Two stub libraries, one for the real card and one for the
 * emulator, count their calls and answer scripted results. Emulation mode and library paths belong
 * to the process and are read when the first object is made, so they are set before it and put
 * back afterwards.
 */
#include "eu/CardLibrary.h"
#include "eu/EUDevice3.h"
#include "eu/OCDevice.h"

#include "StubCardFixture.h"

#include <memory>
#include <thread>
#include <vector>

using namespace eutest;

namespace {

class LinkTest : public StubCardFixture {
protected:
    void SetUp() override {
        UseFreshStubs();
        EUDevice3::SetEmulationMode(false);
    }
    void TearDown() override {
        // The objects made in a test body are destroyed before this runs, so a count other than 0
        // means a leaked object that would keep the library bound into the next test.
        ASSERT_EQ(EUDevice3::InstanceCount(), 0);
        ASSERT_EQ(OCDevice::InstanceCount(), 0);
        EXPECT_FALSE(IsCardLibraryBound());
        SetCardLibraryPaths("", "");
        EUDevice3::SetEmulationMode(false);
    }
};

TEST_F(LinkTest, AllObjectsShareOneLinkThatLivesAsLongAsTheyDo) {
    // Has to precede the first construction, which picks the library; the second object below
    // simply joins the link already made.
    EUDevice3::SetEmulationMode(true);
    auto first = std::make_unique<EUDevice3>();
    EXPECT_TRUE(EUDevice3::IsEmulator());
    OCDevice* link = EUDevice3::Link();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetUnit(), 3);

    auto second = std::make_unique<EUDevice3>();
    EXPECT_EQ(EUDevice3::Link(), link);
    EXPECT_EQ(EUDevice3::InstanceCount(), 2);
    EXPECT_EQ(OCDevice::InstanceCount(), 1);
    EXPECT_EQ(sim().initialise.calls, 1);

    first.reset();
    // The second object still holds the link, so dropping the first must neither finalise nor
    // unload.
    EXPECT_TRUE(IsCardLibraryBound());
    EXPECT_EQ(sim().finaliseCalls, 0);
    second.reset();
    EXPECT_FALSE(IsCardLibraryBound());
    EXPECT_EQ(EUDevice3::Link(), nullptr);
    EXPECT_EQ(sim().finaliseCalls, 1);
}

TEST_F(LinkTest, RealLibraryIsNotTheEmulator) {
    EUDevice3 device;
    EXPECT_FALSE(EUDevice3::IsEmulator());
    EXPECT_EQ(usb().initialise.calls, 1);
    EXPECT_EQ(sim().initialise.calls, 0);
    EXPECT_TRUE(device.Initialise());
    EXPECT_EQ(device.Reset(), 0u);
    EXPECT_EQ(device.LinkReserved1(), 0u);
    EXPECT_EQ(device.LinkReserved3(), 0u);
    EXPECT_EQ(EUDevice3::Link()->GetDriverVersion(), -1);
}

TEST_F(LinkTest, FailedLoadThrowsAndALaterConstructionTriesAgain) {
    SetCardLibraryPaths(kMissingLibrary, kStubSim);
    // A library that cannot be loaded puts up a message box, so its answer is queued before the
    // construction that will ask.
    boxes.QueueAnswer(IDNO);
    try {
        EUDevice3 device;
        FAIL() << "constructed without a library";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error creating communications device.\n");
    }
    // A constructor that throws gets no destructor call, so it has to undo its own count and link;
    // a count left at 1 would spoil the next construction.
    EXPECT_EQ(EUDevice3::InstanceCount(), 0);
    EXPECT_EQ(EUDevice3::Link(), nullptr);

    SetCardLibraryPaths(kStubUsb, kStubSim);
    EUDevice3 device;
    EXPECT_EQ(EUDevice3::InstanceCount(), 1);
}

// The library loads but its initialise call reports an error. It must still be finalised once, and
// EUDevice3 and OCDevice each throw a runtime_error, OCDevice with its own text.
TEST_F(LinkTest, FailedInitialiseUnloadsAgain) {
    usb().initialise.fallback = 0x10000004;
    EXPECT_THROW(EUDevice3(), std::runtime_error);
    EXPECT_EQ(usb().finaliseCalls, 1);
    try {
        OCDevice link(3, false);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "OCDevice::OCDevice failed to connect to KORAL device.");
    }
    EXPECT_EQ(OCDevice::InstanceCount(), 0);
}

TEST_F(LinkTest, LastObjectStopsTheRunningAcquisitionBeforeUnloading) {
    auto device = std::make_unique<EUDevice3>();
    OCDevice* link = EUDevice3::Link();
    ASSERT_EQ(link->StartAcquisition(), 0u);
    EXPECT_TRUE(OCDevice::AcquisitionStarted());
    EXPECT_TRUE(link->IsAcquiring());

    auto before = clock.Ticks();
    device.reset();
    EXPECT_EQ(usb().stop.calls, 1);
    // Closing down lets at least 100 ticks pass on the fake clock around the stop before the link
    // is gone.
    EXPECT_GE(clock.Ticks() - before, 100);
    EXPECT_FALSE(OCDevice::AcquisitionStarted());
    EXPECT_EQ(usb().finaliseCalls, 1);
}

TEST_F(LinkTest, AcquisitionControl) {
    EUDevice3 device;
    OCDevice* link = EUDevice3::Link();

    // Nothing started by this process: no call.
    EXPECT_EQ(link->StopIfRunning(), 0u);
    // StopIfRunning goes by the started mark of this process, so without a start the library is
    // not called.
    EXPECT_EQ(usb().stop.calls, 0);

    // A refused start drops the preparation.
    Script(usb().start, {0x10100100}, 0);
    EXPECT_EQ(link->StartAcquisition(), 0x10100100u);
    // A start first prepares the card, so when the start is refused the preparation has to be
    // cancelled, and the started mark stays off.
    EXPECT_EQ(usb().cancelPrepCalls, 1);
    EXPECT_FALSE(OCDevice::AcquisitionStarted());

    // A failed stop keeps the started mark and reads as an abort failure.
    ASSERT_EQ(link->StartAcquisition(), 0u);
    // The scripted results are used up one per call and then the last argument is answered: this
    // stop fails once and the next succeeds.
    Script(usb().stop, {1}, 0);
    EXPECT_EQ(link->StopIfRunning(), rc::kAcqAbort);
    // Keeping the mark lets StopIfRunning try again; were it cleared, the retry below would make
    // no call and the card would go on running.
    EXPECT_TRUE(OCDevice::AcquisitionStarted());
    EXPECT_EQ(link->StopIfRunning(), 0u);
    EXPECT_FALSE(OCDevice::AcquisitionStarted());
    Script(usb().stop, {1}, 0);
    // No acquisition is marked as started here, yet the scripted failure comes back: unlike
    // StopIfRunning, StopAcquisition calls the library regardless of the mark.
    EXPECT_EQ(link->StopAcquisition(), rc::kAcqAbort);
    EXPECT_EQ(link->StopAcquisition(), 0u);

    // Counters answer -1 when the call fails.
    usb().frame = 17;
    Script(usb().currentFrame, {1}, 0);
    EXPECT_EQ(link->GetCurrentFrame(), -1);
    EXPECT_EQ(link->GetCurrentFrame(), 17);
    EXPECT_EQ(link->GetCopiedFrame(), -1);
    EXPECT_EQ(link->GetCurrentCount(), 0);

    AcquisitionConfig config{};
    config.detectorChannels = 6;
    EXPECT_EQ(link->ConfigAcquisition(config), 1u);
    EXPECT_EQ(device.DriveProfiles(1, nullptr, 0, nullptr), 1u);
}

TEST_F(LinkTest, RequestsGoToUnitThree) {
    EUDevice3 device;
    EXPECT_EQ(device.SendCommand(0x3015, 1), 0u);
    EXPECT_EQ(usb().lastUnit, 3u);
    EXPECT_EQ(usb().lastCode, 0x3015u);
    EXPECT_EQ(usb().lastParams[0], 1);
    EXPECT_EQ(usb().lastParams[1], 0);

    Script(usb().command, {}, 0x10000003);
    EXPECT_EQ(device.SendCommandNoRetry(0x30FD), 0x10000003u);
    // One call for the command above and one for this, although the unit keeps answering the
    // error: nothing was sent again.
    EXPECT_EQ(usb().command.calls, 2);

    uint16_t block[256] = {};
    int32_t count = 3;
    EXPECT_EQ(device.StatusRequest(0x3002, 2, 5, block, &count), 0u);
    EXPECT_EQ(usb().lastParams[0], 2);
    EXPECT_EQ(usb().lastParams[1], 5);
    EXPECT_EQ(block[255], 0x3002);

    {
        // The packet buffer is shared by the device objects, so the lock is held from filling it
        // to reading the reply. The mutex is recursive, so the same thread may lock it again
        // inside Packet.
        std::lock_guard<std::recursive_mutex> hold(EUDevice3::LinkLock());
        uint16_t* packet = EUDevice3::PacketBuffer();
        // The command code goes in word 255, the last of the block. The reply comes back in the
        // same buffer, so word 0 turns from 0 into 256.
        packet[255] = 0x3003;
        packet[0] = 0;
        int32_t n = 256;
        EXPECT_EQ(device.Packet(&n), 0u);
        EXPECT_EQ(usb().lastCode, 0x3003u);
        EXPECT_EQ(packet[0], 256);
    }
}

// Eight threads race to be first and later to be last; either way the library must be initialised
// once and finalised once.
TEST_F(LinkTest, ConcurrentFirstObjectsMakeOneLink) {
    // Sized in advance so that no element moves: each thread holds a reference to its own element
    // and writes nothing else in the vector.
    std::vector<std::unique_ptr<EUDevice3>> devices(8);
    std::vector<std::thread> threads;
    for (auto& d : devices)
        threads.emplace_back([&d] { d = std::make_unique<EUDevice3>(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(usb().initialise.calls, 1);
    EXPECT_EQ(EUDevice3::InstanceCount(), 8);

    // The finished threads are joined before this point; destroying one that is still joinable
    // would end the program.
    threads.clear();
    for (auto& d : devices)
        threads.emplace_back([&d] { d.reset(); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(usb().finaliseCalls, 1);
}

} // namespace

namespace {

// A global because the table's plain function pointers have nowhere to carry a counter.
int g_fakeCommands = 0;

int32_t FakeOk() {
    return 0;
}
int32_t FakeCommand(uint32_t, uint32_t code, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    ++g_fakeCommands;
    return code == 0x3017 ? 0x10000001 : 0;
}
int32_t FakeEmulator() {
    return 1;
}

// A function of any card signature that answers 0.
template <class R, class... A> R AnswerZero(A...) {
    return R{};
}
// Works out the signature from the table member itself and leaves members already set alone, so
// the four fakes above survive while the rest answer 0.
template <class R, class... A> void fill(R (*&f)(A...)) {
    if (!f)
        f = &AnswerZero<R, A...>;
}

TEST(CardFunctionsForTests, BindInPlaceOfALibraryFile) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter(&boxes);
    g_fakeCommands = 0;
    CardFunctionTable table{};
    table.initialise = FakeOk;
    table.finalise = FakeOk;
    table.command = FakeCommand;
    table.emulator = FakeEmulator;
    SetCardFunctionsForTests(&table);
    // Neither path leads to a library, so the successful construction further down can only have
    // used the table.
    SetCardLibraryPaths(kMissingLibrary, kMissingLibrary);

    // Incomplete: refused like a library lacking an entry point.
    EXPECT_THROW(EUDevice3(), std::runtime_error);
    // The refusal is shown to the user once and also thrown.
    EXPECT_EQ(boxes.Count(), 1u);

    // Complete: every missing member filled in.
    fill(table.packet);
    fill(table.status);
    fill(table.getDataBuffers);
    fill(table.configAcquisition);
    fill(table.prepAcquisition);
    fill(table.cancelPrep);
    fill(table.startAcquisition);
    fill(table.waitForAcquisition);
    fill(table.stopAcquisition);
    fill(table.clearAcquisition);
    fill(table.acqInProgress);
    fill(table.currentFrame);
    fill(table.currentCopiedFrame);
    fill(table.currentCount);
    fill(table.driverVersionNumber);
    fill(table.driveProfiles);
    fill(table.version);
    {
        EUDevice3 device;
        // Emulation mode was not asked for in this test; the answer comes from the table's
        // emulator function, which gives 1.
        EXPECT_TRUE(EUDevice3::IsEmulator());
        EXPECT_EQ(device.SendCommand(0x3000), 0u);
        EXPECT_EQ(g_fakeCommands, 1);
    }
    EXPECT_FALSE(IsCardLibraryBound());
    // The table is a local of this test, so it is unbound before it goes out of scope.
    SetCardFunctionsForTests(nullptr);
    SetCardLibraryPaths("", "");
}

} // namespace
