/*
 * Checks the binding to the communications library against stub libraries, one in the USB role and
 * one in the simulator role. A test scripts the answers a stub gives, calls the binding, and then
 * compares the result code, the number of calls that reached the stub and the message boxes that
 * were recorded. Commands and status requests need a successful LoadCardLibrary first. Waiting
 * runs on the fake clock, so the five-second busy wait can be counted exactly. The bound library,
 * its paths and the abort handler outlive a single test, which is why the fixture puts them back
 * afterwards.
 */
#include "eu/CardLibrary.h"

#include "StubCardFixture.h"

#include <thread>

using namespace eutest;

namespace {

// Style bits expected on the binding's boxes whatever their buttons are. MB_OK is zero, so a box
// with only an OK button has exactly this value.
constexpr unsigned kBoxFlags = 0x43030;
const std::string kCommsRetry =
    "A communications error occurred.  Check cables and electronics.\n\nRetry?";
// The statement without a question belongs to the packet box and to the Abort, Retry, Ignore box;
// the Yes/No box uses the text ending in "Retry?".
const std::string kCommsError = "A communications error occurred.  Check cables and electronics.\n";
const std::string kLibraryFault =
    "A fatal error occurred in the Fibre-optic communications library.\n\nTry replacing "
    "KORALEU.DLL, KORALUSB.DLL or KORALSIM.DLL.";
const std::string kVirtualFailed =
    "A fatal error occurred connecting to the virtual instrument.\n(Failed to load KORALSIM.dll)\n";
const std::string kEmulationQuestion =
    "Communications failure with instrument.\n\nContinue in emulation mode?";

class CardLibraryTest : public StubCardFixture {
protected:
    void SetUp() override {
        // LibraryLackingAnEntryPointIsRefused expects no initialise call on these two stubs, so
        // their earlier records have to go.
        ResetStub(kStubNoVersion);
        ResetStub(kStubNoFinalise);
        UseFreshStubs();
    }
    void TearDown() override {
        // Unloading succeeds also when nothing is bound, so it can run here whatever state the
        // test ended in.
        UnloadCardLibrary();
        SetCardLibraryPaths("", "");
        // The context may point at a local of the finished test, so the handler must not stay
        // registered.
        SetCardAbortHandler(nullptr, 0);
        ResetCardBindingState();
    }
};

// ---------------------------------------------------------------------------
// Loading and unloading

TEST_F(CardLibraryTest, LoadsTheChosenLibraryAndReadsTheEmulatorFlagFromTheLowByte) {
    // True selects the simulator library and false the USB one; the two initialise counts show
    // that only the chosen one was started.
    ASSERT_EQ(LoadCardLibrary(true), 0u);
    EXPECT_TRUE(IsCardLibraryBound());
    EXPECT_TRUE(CardEmulator());
    EXPECT_EQ(sim().initialise.calls, 1);
    EXPECT_EQ(usb().initialise.calls, 0);
    EXPECT_EQ(UnloadCardLibrary(), 0u);
    EXPECT_FALSE(IsCardLibraryBound());
    EXPECT_EQ(sim().finaliseCalls, 1);

    ASSERT_EQ(LoadCardLibrary(false), 0u);
    EXPECT_FALSE(CardEmulator()); // 0x7F00: only the low byte counts
    EXPECT_EQ(usb().initialise.calls, 1);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(CardLibraryTest, LoadingAgainFinalisesTheLibraryStillLoaded) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    ASSERT_EQ(LoadCardLibrary(true), 0u);
    // No unload was called in between, so this finalise comes from the second load itself.
    EXPECT_EQ(usb().finaliseCalls, 1);
    EXPECT_TRUE(CardEmulator());
}

TEST_F(CardLibraryTest, MissingUsbLibraryOffersEmulation) {
    // Only the USB library is missing. The simulator can be loaded, so a Yes has something to fall
    // back on.
    SetCardLibraryPaths(kMissingLibrary, kStubSim);
    // -1 is what CardMessageBox returns when it could not show a box. It counts as a refusal, just
    // like No.
    struct Case {
        int answer;
        ResultCode result;
        bool bound;
    } cases[] = {{IDYES, 0, true}, {IDNO, rc::kKoralInit, false}, {-1, rc::kKoralInit, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        boxes.Clear();
        boxes.QueueAnswer(c.answer);
        EXPECT_EQ(LoadCardLibrary(false), c.result);
        EXPECT_EQ(IsCardLibraryBound(), c.bound);
        auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, kEmulationQuestion);
        EXPECT_EQ(shown[0].title, "Qel-Data");
        EXPECT_EQ(shown[0].style, unsigned(MB_YESNO) | kBoxFlags);
        // After Yes the simulator is bound, and the next case must start with nothing loaded.
        UnloadCardLibrary();
    }
}

TEST_F(CardLibraryTest, MissingEmulatorIsReported) {
    SetCardLibraryPaths(kMissingLibrary, kMissingLibrary);
    EXPECT_EQ(LoadCardLibrary(true), rc::kKoralInit);
    boxes.QueueAnswer(IDYES);
    EXPECT_EQ(LoadCardLibrary(false), rc::kKoralInit);

    auto shown = boxes.Boxes();
    // The direct simulator load shows one box. The USB load shows two: the emulation question,
    // then after Yes the failure of the simulator as well.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, kVirtualFailed);
    EXPECT_EQ(shown[0].style, kBoxFlags);
    EXPECT_EQ(shown[1].text, kEmulationQuestion);
    EXPECT_EQ(shown[2].text, kVirtualFailed);
    EXPECT_FALSE(IsCardLibraryBound());
}

TEST_F(CardLibraryTest, LibraryLackingAnEntryPointIsRefused) {
    for (const char* path : {kStubNoVersion, kStubNoFinalise}) {
        SCOPED_TRACE(path);
        boxes.Clear();
        SetCardLibraryPaths(path, kStubSim);
        EXPECT_EQ(LoadCardLibrary(false), rc::kKoralInit);
        EXPECT_FALSE(IsCardLibraryBound());
        // The missing entry point is noticed before any code of the library is asked to
        // initialise.
        EXPECT_EQ(Stub(path).initialise.calls, 0);
        ASSERT_EQ(boxes.Count(), 1u);
        // The simulator stub is available here, but a library that is present and incomplete gets
        // the fault message, not the offer of emulation.
        EXPECT_EQ(boxes.Boxes()[0].text, kLibraryFault);
        // Calls into an unbound library fail instead of jumping nowhere.
        EXPECT_EQ(CardCommand(3, 0x3000, 0, 0, 0, 0, 0, 0), rc::kKoralInit);
        // This function has no result code to fail with, so without a library it answers that
        // nothing is running.
        EXPECT_EQ(CardAcqInProgress(), 0);
        EXPECT_EQ(UnloadCardLibrary(), 0u);
    }
}

TEST_F(CardLibraryTest, FailedInitialiseIsPassedOn) {
    // The fallback is what the stub answers once its scripted answers are used up, here from the
    // first call on.
    usb().initialise.fallback = 0x10000004;
    EXPECT_EQ(LoadCardLibrary(false), 0x10000004u);
    EXPECT_EQ(UnloadCardLibrary(), 0u);
    // A library whose initialise failed is still finalised, and only once.
    EXPECT_EQ(usb().finaliseCalls, 1);
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(CardLibraryTest, CommandWaitsOutBusyForFiveSecondsWithoutMessage) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    // Scripted answers are given one per call, then the last argument for all further calls. Two
    // busy answers and one success make the three calls below.
    Script(usb().command, {rc::kEUBusy, rc::kEUBusy}, 0);
    EXPECT_EQ(CardCommand(3, 0x3005, 1, 2, 3, 4, 5, 6), 0u);
    EXPECT_EQ(usb().command.calls, 3);
    EXPECT_EQ(usb().lastCode, 0x3005u);
    // The sixth parameter arrives in the sixth place, so none was dropped or shifted on the way.
    EXPECT_EQ(usb().lastParams[5], 6);

    usb().command.calls = 0;
    Script(usb().command, {}, rc::kEUBusy);
    auto before = clock.Ticks();
    EXPECT_EQ(CardCommand(3, 0x3005, 0, 0, 0, 0, 0, 0), rc::kEUBusy);
    // One first attempt and 500 repeats, 10 ms apart: 500 x 10 ms is the 5000 ms measured below.
    EXPECT_EQ(usb().command.calls, 501);
    EXPECT_EQ(clock.Ticks() - before, 5000);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(CardLibraryTest, CommandResultsGetTheirMessagesAndRetries) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    // Each case scripts one first answer, and a repeat would get 0x42. A result of 0x42 with two
    // calls therefore proves that the command was sent again, while the first code with one call
    // proves that it was not. Answer 0 means that no box answer is queued.
    struct Case {
        int32_t first;
        int answer;
        ResultCode result;
        int calls;
        const char* text; // null: no box
    } cases[] = {
        {1, 0, 1, 1, kLibraryFault.c_str()},
        {0x10000001, 0, 0x10000001, 1, nullptr /* checked below */},
        {0x10000005, 0, 0x42, 2, nullptr},
        {0x10000006, 0, 0x42, 2, nullptr},
        {0x10000008, 0, 0x42, 2, nullptr},
        {0x10000011, IDYES, 0x42, 2, kCommsRetry.c_str()},
        {0x10000011, IDNO, 0x10000011, 1, kCommsRetry.c_str()},
        {0x10000004, 0, 0x10000004, 1, nullptr},
        {0x10000009, 0, 0x10000009, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " answer " << c.answer);
        boxes.Clear();
        if (c.answer)
            boxes.QueueAnswer(c.answer);
        usb().command.calls = 0;
        Script(usb().command, {c.first}, 0x42);
        EXPECT_EQ(CardCommand(3, 0x3010, 0, 0, 0, 0, 0, 0), c.result);
        EXPECT_EQ(usb().command.calls, c.calls);
        auto shown = boxes.Boxes();
        if (c.first == 0x10000001) {
            ASSERT_EQ(shown.size(), 1u);
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the prefix. Together with the ending below it leaves the contact address in the
            // middle unchecked.
            EXPECT_EQ(shown[0].text.rfind("An illegal command was sent to the electronics.\n\n"
                                          "Contact ORV Technical Support at <",
                                          0),
                      0u);
            EXPECT_EQ(shown[0].text.substr(shown[0].text.size() - 3), ">.\n");
        } else if (c.text) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.text);
            EXPECT_EQ(shown[0].title, "Qel-Data");
        } else {
            EXPECT_TRUE(shown.empty());
        }
    }
}

TEST_F(CardLibraryTest, PacketReportsOnlyLinkFailures) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    uint16_t buffer[256] = {};
    // CardPacket takes no command argument; the code travels in the last word of the 256-word
    // buffer, and the stub reports it as lastCode.
    buffer[255] = 0x3003;
    int32_t count = 256;
    // Both failures come back at once, so three requests make three calls. Only the first code
    // brings up a box, and that box offers no retry.
    Script(usb().packet, {0x10000011, 0x10000002}, 0);
    EXPECT_EQ(CardPacket(3, buffer, &count), 0x10000011u);
    EXPECT_EQ(CardPacket(3, buffer, &count), 0x10000002u);
    EXPECT_EQ(CardPacket(3, buffer, &count), 0u);
    EXPECT_EQ(usb().lastCode, 0x3003u);
    EXPECT_EQ(usb().packet.calls, 3);
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, kCommsError);
    EXPECT_EQ(shown[0].style, kBoxFlags);
}

// ---------------------------------------------------------------------------
// Status requests

TEST_F(CardLibraryTest, StatusStillBusyAsksWithTheCommandAndParameters) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    uint16_t block[256];
    Script(usb().status, {}, rc::kEUBusy);
    boxes.QueueAnswer(IDCANCEL);
    EXPECT_EQ(CardStatus(3, 0x3002, 2, 4, block, nullptr), rc::kEUBusy);
    // The wait is the same as for commands, one attempt and 500 repeats, but a status request then
    // asks the user where a command stays silent.
    EXPECT_EQ(usb().status.calls, 501);

    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    // The command code is written in hexadecimal without a prefix.
    EXPECT_EQ(shown[0].text, "The electronics are busy performing a previous command.\n\n\n"
                             "This command: 3002 (2).\nParameter 1: 2\nParameter 2: 4\n");
    EXPECT_EQ(shown[0].style, unsigned(MB_RETRYCANCEL) | kBoxFlags);

    // Retry sends once more and returns what that answers.
    usb().status.calls = 0;
    Script(usb().status, {}, rc::kEUBusy);
    boxes.QueueAnswer(IDRETRY);
    EXPECT_EQ(CardStatus(3, 0x3002, 1, 0, block, nullptr), rc::kEUBusy);
    // 501 calls for the wait and one for Retry: the retry does not start a second five-second
    // wait.
    EXPECT_EQ(usb().status.calls, 502);
}

// The GUI thread marks itself: a unit still busy (an acquisition that runs
// for minutes) answers there at once, without the 5 s wait and without a box,
// for status requests and commands alike; other threads are not marked.
TEST_F(CardLibraryTest, AMarkedThreadNeverWaitsForABusyUnit) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    uint16_t block[256];
    Script(usb().status, {}, rc::kEUBusy);
    Script(usb().command, {}, rc::kEUBusy);
    SetCardShortBusyWaitOnThisThread(true);
    EXPECT_TRUE(CardShortBusyWaitOnThisThread());
    EXPECT_EQ(CardStatus(3, 0x3002, 2, 4, block, nullptr), rc::kEUBusy);
    EXPECT_EQ(CardCommand(3, 0x3000, 0, 0, 0, 0, 0, 0), rc::kEUBusy);
    // The mark belongs to the thread, and this thread goes on to run the later tests.
    SetCardShortBusyWaitOnThisThread(false);
    // Each was repeated for kShortBusyWaitMs at 10 ms a repeat at most.
    EXPECT_LE(usb().status.calls, 1 + kShortBusyWaitMs / 10 + 1);
    // Only an upper limit can be checked, as the command follows a status request that already met
    // a busy unit and may be asked just once.
    EXPECT_LE(usb().command.calls, 1 + kShortBusyWaitMs / 10 + 1);
    EXPECT_EQ(boxes.Count(), 0u);
    // Starting from true makes sure that the false below was really written by the other thread.
    bool otherMarked = true;
    std::thread([&] { otherMarked = CardShortBusyWaitOnThisThread(); }).join();
    EXPECT_FALSE(otherMarked);
}

// A window's handler may ask the unit several times in a row: once a marked
// thread has met a unit that stays busy, its next requests are asked once
// without waiting, until the unit answers anything else (or a while has
// passed), so that a handler never adds up the short waits.
TEST_F(CardLibraryTest, AMarkedThreadThatHasJustMetBusyAsksOnceUntilTheUnitAnswers) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    uint16_t block[256];
    Script(usb().status, {}, rc::kEUBusy);
    Script(usb().command, {}, rc::kEUBusy);
    SetCardShortBusyWaitOnThisThread(true);
    EXPECT_EQ(CardStatus(3, 0x3002, 2, 4, block, nullptr), rc::kEUBusy);
    // One call would mean that the request gave up without its short wait.
    EXPECT_GE(usb().status.calls, 2); // the first one waited
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Counting afresh in each round shows exactly one call per request. The command had met no
        // busy unit before the first round, so what the status request found holds for commands
        // too.
        const int status = usb().status.calls, command = usb().command.calls;
        EXPECT_EQ(CardStatus(3, 0x3002, 2, 4, block, nullptr), rc::kEUBusy);
        EXPECT_EQ(CardCommand(3, 0x3000, 0, 0, 0, 0, 0, 0), rc::kEUBusy);
        EXPECT_EQ(usb().status.calls, status + 1);
        EXPECT_EQ(usb().command.calls, command + 1);
    }
    // The unit answers: a busy answer after it is waited for again.
    Script(usb().status, {}, 0);
    EXPECT_EQ(CardStatus(3, 0x3002, 2, 4, block, nullptr), 0u);
    Script(usb().command, {rc::kEUBusy, rc::kEUBusy}, 0);
    usb().command.calls = 0;
    // The success was answered to a status request, yet it is the command that waits again: two
    // busy answers and then 0 make three calls.
    EXPECT_EQ(CardCommand(3, 0x3000, 0, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(usb().command.calls, 3);
    SetCardShortBusyWaitOnThisThread(false);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(CardLibraryTest, StatusRepeatsUnitCommsErrorsOnceSilently) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    uint16_t block[256];
    // The 3 must not survive: the count comes back as 256, the length of the whole block. Other
    // tests pass null when they don't need it.
    int32_t count = 3;
    Script(usb().status, {0x10000007}, 0);
    EXPECT_EQ(CardStatus(3, 0x3002, 1, 0, block, &count), 0u);
    EXPECT_EQ(usb().status.calls, 2);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(usb().lastUnit, 3u);
    EXPECT_EQ(usb().lastParams[0], 1);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(CardLibraryTest, RepeatedLinkFailuresEscalate) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    uint16_t block[256];
    auto request = [&] { return CardStatus(3, 0x3002, 1, 0, block, nullptr); };
    // With a failing fallback no repeat can succeed, so the run of failures grows with every
    // request until new answers are scripted.
    Script(usb().status, {}, rc::kLinkFailed);

    // The first two are repeated silently.
    EXPECT_EQ(request(), rc::kLinkFailed);
    EXPECT_EQ(request(), rc::kLinkFailed);
    // Two requests, each sent once and repeated once.
    EXPECT_EQ(usb().status.calls, 4);
    EXPECT_EQ(boxes.Count(), 0u);

    // The third asks; Yes repeats it once.
    boxes.QueueAnswer(IDYES);
    EXPECT_EQ(request(), rc::kLinkFailed);
    // Four calls so far, the first attempt of the third request, and the repeat the user agreed
    // to.
    EXPECT_EQ(usb().status.calls, 6);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kCommsRetry);
    EXPECT_EQ(boxes.Boxes()[0].style, unsigned(MB_YESNO) | kBoxFlags);

    // From the fourth on: Abort, Retry, Ignore.
    boxes.Clear();
    boxes.QueueAnswer(IDIGNORE);
    EXPECT_EQ(request(), rc::kLinkFailed);
    // Ignore gives up after the first attempt: there is no silent repeat any more at this stage.
    EXPECT_EQ(usb().status.calls, 7);
    boxes.QueueAnswer(IDRETRY);
    Script(usb().status, {rc::kLinkFailed, 0}, rc::kLinkFailed);
    EXPECT_EQ(request(), 0u);
    auto shown = boxes.Boxes();
    // The boxes were not cleared after Ignore, so the first is from that request and the second
    // from the one answered with Retry.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, kCommsError);
    EXPECT_EQ(shown[1].style, unsigned(MB_ABORTRETRYIGNORE) | kBoxFlags);

    // A success, also a repeated one, ends the run: the next failures are
    // repeated silently again.
    EXPECT_EQ(CardLinkFailureCount(), 0);
    boxes.Clear();
    // The first request uses up two failures, attempt and repeat. The second fails once and its
    // repeat succeeds, which sets the count to zero again.
    Script(usb().status, {rc::kLinkFailed, rc::kLinkFailed, rc::kLinkFailed, 0}, 0);
    EXPECT_EQ(request(), rc::kLinkFailed);
    EXPECT_EQ(request(), 0u);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(CardLinkFailureCount(), 0);
}

// Filled in by the abort handler, which gets the record's address as its context.
struct AbortRecord {
    int calls = 0;
    int exitCode = 0;
};

TEST_F(CardLibraryTest, AbortRequestsAnOrderlyEndInsteadOfExiting) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    AbortRecord record;
    // The lambda captures nothing, so everything it touches has to come through the context
    // argument.
    SetCardAbortHandler(
        [](uintptr_t ctx, int code) {
            auto* r = reinterpret_cast<AbortRecord*>(ctx);
            r->calls++;
            r->exitCode = code;
        },
        reinterpret_cast<uintptr_t>(&record));
    uint16_t block[256];
    Script(usb().status, {}, rc::kLinkFailed);
    // Three failed requests bring the run to the point where the next failure offers Abort. The
    // third shows a box of its own, which is why the boxes are cleared afterwards.
    for (int i = 0; i < 3; ++i)
        CardStatus(3, 0x3002, 1, 0, block, nullptr);
    boxes.Clear();
    boxes.QueueAnswer(IDABORT);

    // Abort does not end the process inside the call; the request returns its failure and the
    // caller carries on to an orderly end.
    EXPECT_EQ(CardStatus(3, 0x3002, 1, 0, block, nullptr), rc::kLinkFailed);
    EXPECT_TRUE(CardAbortRequested());
    EXPECT_NE(CardAbortExitCode(), 0);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.exitCode, CardAbortExitCode());
    // The library stays loaded until the program's own shutdown unloads it.
    EXPECT_TRUE(IsCardLibraryBound());

    // No further boxes once the end is requested.
    boxes.Clear();
    EXPECT_EQ(CardStatus(3, 0x3002, 1, 0, block, nullptr), rc::kLinkFailed);
    // -1 tells the caller that no box was shown, so it cannot be mistaken for a button.
    EXPECT_EQ(CardMessageBox(nullptr, "x", "Qel-Data", MB_OK), -1);
    EXPECT_EQ(boxes.Count(), 0u);
    // The handler runs once for the whole shutdown, also when further requests fail.
    EXPECT_EQ(record.calls, 1);
}

// ---------------------------------------------------------------------------
// Message boxes

// Asks for another binding box from inside its own box and from another
// thread while its box is up.
class NestingPresenter : public support::MessagePresenter {
public:
    int nested = 0;
    int fromThread = 0;
    int Show(unsigned, const std::string&, const std::string&) override {
        // This runs while the first box is still up, so the request comes from the thread that is
        // showing it.
        nested = CardMessageBox(nullptr, "second", "Qel-Data", MB_OK);
        // Would block forever if the binding lock were held while a box is up.
        std::thread other([this] {
            fromThread = CardMessageBox(nullptr, "third", "Qel-Data", MB_OK);
            IsCardLibraryBound();
            CardLibrarySimPath();
        });
        // Joining inside the box makes the other thread finish while the box is up, and makes its
        // result ready to read.
        other.join();
        return IDOK;
    }
};

TEST_F(CardLibraryTest, OnlyOneBindingBoxAtATime) {
    NestingPresenter nesting;
    support::ScopedMessagePresenter scoped(&nesting);
    EXPECT_EQ(CardMessageBox(nullptr, "first", "Qel-Data", MB_OK), IDOK);
    // Both the same thread and another one are turned away at once instead of queueing behind the
    // open box.
    EXPECT_EQ(nesting.nested, -1);
    EXPECT_EQ(nesting.fromThread, -1);
    // The flag is cleared again afterwards.
    support::ScopedMessagePresenter recording(&boxes);
    // The recorder takes over from the nesting presenter here. No answer is queued, so its own
    // default for a Yes/No box comes back.
    EXPECT_EQ(CardMessageBox(nullptr, "again", "Caption", MB_YESNO), IDNO);
    EXPECT_EQ(boxes.Boxes().at(0).title, "Caption");
    EXPECT_EQ(boxes.Boxes().at(0).style, unsigned(MB_YESNO) | kBoxFlags);
}

TEST_F(CardLibraryTest, DirectCallsForwardWithoutRetry) {
    ASSERT_EQ(LoadCardLibrary(false), 0u);
    Script(usb().command, {}, rc::kEUBusy);
    EXPECT_EQ(CardCommandNoRetry(3, 0x30FD, 0, 0, 0, 0, 0, 0), rc::kEUBusy);
    // CardCommand would have repeated this busy answer for five seconds; here it comes straight
    // back.
    EXPECT_EQ(usb().command.calls, 1);
    int32_t* b1 = nullptr;
    int32_t* b2 = nullptr;
    EXPECT_EQ(CardGetDataBuffers(&b1, &b2), 0u);
    EXPECT_NE(b1, nullptr);
    EXPECT_NE(b2, nullptr);
    // As the answer to CardCommand, 1 brings up the library fault box. Here it is handed on with
    // no box.
    EXPECT_EQ(CardDriveProfiles(1, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace

namespace {

// This test has no fixture, so it clears the paths itself at both ends; they would otherwise carry
// over from or into other tests.
TEST(CardLibraryFiles, DefaultToTheProgramsFolder) {
    SetCardLibraryPaths("", "");
    std::string sim = CardLibrarySimPath();
    std::string usb = CardLibraryUsbPath();
    ASSERT_FALSE(sim.empty());
    // The default is an absolute path and so does not depend on the current directory.
    EXPECT_EQ(sim.front(), '/');
    EXPECT_EQ(sim.substr(sim.rfind('/') + 1), CardLibrarySimFileName());
    EXPECT_EQ(usb.substr(0, usb.rfind('/')), sim.substr(0, sim.rfind('/')));
    // The USB path comes first and the simulator path second.
    SetCardLibraryPaths("/opt/a.so", "/opt/b.so");
    EXPECT_EQ(CardLibraryUsbPath(), "/opt/a.so");
    EXPECT_EQ(CardLibrarySimPath(), "/opt/b.so");
    SetCardLibraryPaths("", "");
}

} // namespace
