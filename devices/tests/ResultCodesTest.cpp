/*
 * Checks the table of result codes and the message box built on it. The table tests pin size,
 * order, duplicates and exact wording, because a lookup returns the first entry for a code and the
 * texts reach the user as they are. The ReportError tests swap in a presenter that records or
 * scripts the box, so no real window opens, and they cover style, answer and the rule that one box
 * is up at a time.
 */
#include "devices/ResultCodes.h"

#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

namespace {

TEST(ResultTable, HoldsEveryEntryInOrderWithItsDuplicates) {
    auto table = ResultTable();
    ASSERT_EQ(table.size(), 254u);
    EXPECT_EQ(table.front().code, 0x10000001u);
    EXPECT_EQ(table.back().code, 0x10600000u);

    // Eight codes are expected twice and the others once, so the 254 entries hold 246 distinct
    // codes. An accidental new duplicate fails here, and so does the removal of a known one.
    std::map<ResultCode, int> seen;
    for (const ResultEntry& e : table) {
        ASSERT_NE(e.text, nullptr);
        // The end marker must not be among the entries, or a lookup of it would find a text.
        EXPECT_NE(e.code, rc::kTableEnd);
        ++seen[e.code];
    }
    std::map<ResultCode, int> twice;
    for (auto [code, n] : seen)
        if (n > 1)
            twice[code] = n;
    std::map<ResultCode, int> expected = {{0x10000400, 2}, {0x10000500, 2}, {0x10000600, 2},
                                          {0x10210E00, 2}, {0x10211400, 2}, {0x10250200, 2},
                                          {0x10250900, 2}, {0x10271900, 2}};
    EXPECT_EQ(twice, expected);
}

TEST(ResultTable, LookUpFindsTheFirstOfTwoTexts) {
    struct Case {
        ResultCode code;
        const char* text;
    };
    // These are the eight codes with two entries. Reordering the table could bring the other text
    // forward, and this list would notice.
    const Case cases[] = {
        {0x10250200, "An error occurred seting the PEM amplitude."},
        {0x10000400, "The serial comminications to the QNW device reported an error."},
        {0x10000500, "There was an error initialising the serial link to the QNW device."},
        {0x10000600, "There was an error closing the serial link to the QNW device."},
        {0x10210E00, "The Monochromator reported that slits drive motor has failed."},
        {0x10211400, "The Attenuator/Shutter motor has reported an error."},
        {0x10250900, "PEM: Callbacks are already set for PEM device"},
        {0x10271900, "The K-SHU is not configured to return transducer data."},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(FindResultMessage(c.code), c.text) << std::hex << c.code;
}

TEST(ResultTable, KeepsTheTextsExactly) {
    struct Case {
        ResultCode code;
        const char* text;
    };
    // Misspellings, double blanks and stray brackets are part of the expected texts: a change of
    // wording in the table has to be made here as well.
    const Case cases[] = {
        {0x10000001, "An illegal command was sent to the electronics.\n"},
        {0x1000000D, "The electronics reported a RX communications error.)\n"},
        {0x10110200, "MODBUS crc error (the data were corrupted somewhere) }"},
        {0x10240B00, "An error  occurred setting the integration period for noraml PDA scanning."},
        {0x10250300, "An erro occurred getting the PEM mode."},
        {0x10260200, "There is no automatic gain control (AGC) } on the CD-AC channel."},
        {0x10272300, "The sample housing lid is open.\n\nPlease close the sample housing lid and "
                     "press Resume to continue."},
        {0x10280800, "There was a problem setting the appropriate number of \"junkFrames\"."},
        {0x10263000,
         "Warning!\n\nThe HV on the active PMT detector has dropped below the linear "
         "threshold.\nThe quality of the data will be compromised.  Please reduce the\nbandwidth "
         "setting or adjust the shutter/attenuator controls to achieve a\nhigher HV at the "
         "detector.\n"},
        {0x10600000, "Failed to load the CCD fonfiguration file."},
        {0x10F00100, "Error initialising the KORAL link."},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(FindResultMessage(c.code), c.text) << std::hex << c.code;

    // Texts that name the support address keep the words around it.
    std::string legacy = FindResultMessage(0x00000001);
    // rfind with position 0 matches at the start only, so this is a test for a prefix.
    EXPECT_EQ(
        legacy.rfind("An unknown error occurred.\n\nPlease report the error code to ORV at ", 0),
        0u);
    EXPECT_EQ(legacy.back(), '.');
    std::string apd = FindResultMessage(0x10264100);
    EXPECT_NE(apd.find("Technical Support at <"), std::string::npos);
    // 28 is the length of the expected ending, its newline included.
    EXPECT_EQ(apd.substr(apd.size() - 28), "> for help with this issue.\n");
}

TEST(ResultTable, CodesWithoutEntryGetTheBuiltText) {
    EXPECT_EQ(FindResultMessage(0x10262900), nullptr);
    EXPECT_EQ(FindResultMessage(rc::kTableEnd), nullptr);
    std::string text = ResultMessage(0x10262900, 255);
    EXPECT_EQ(text.rfind("Sorry.  An unknown error occurred. Contact Technical Support at <", 0),
              0u);
    // The decimal number is the low 16 bits of the code: 0x10262900 gives 0x2900, which is 10496.
    // The full code follows in hex.
    EXPECT_NE(text.find(">\nError code: 10496 (0x10262900).\nCommand code: 255"), std::string::npos)
        << text;
    EXPECT_NE(ResultMessage(0x10203600, 7).find("Error code: 13824 (0x10203600).\nCommand code: 7"),
              std::string::npos);
}

class ReportErrorTest : public ::testing::Test {
protected:
    support::RecordingPresenter presenter;
    // Holds the address of presenter, so it has to be declared after it.
    support::ScopedMessagePresenter scope{&presenter};
};

TEST_F(ReportErrorTest, CodeZeroShowsNothing) {
    EXPECT_EQ(ReportError(0), 0);
    // The longer form takes the style first, then the code, then the command. The code is still 0
    // here, so neither style nor command brings up a box.
    EXPECT_EQ(ReportError(0x40, 0, 3), 0);
    EXPECT_EQ(presenter.Count(), 0u);
}

TEST_F(ReportErrorTest, ShowsTheMessageTopmostAndAnswersTheBox) {
    // Serves the first box only; the second one below finds no queued answer and returns IDOK.
    presenter.QueueAnswer(IDRETRY);
    EXPECT_EQ(ReportError(0x10000003), IDRETRY);
    ASSERT_EQ(presenter.Count(), 1u);
    auto box = presenter.Boxes()[0];
    // 0x43030 already contains MB_TOPMOST, which is 0x40000, so the OR changes nothing and merely
    // states the requirement.
    EXPECT_EQ(box.style, 0x43030u | MB_TOPMOST);
    EXPECT_EQ(box.title, "Quellmark");
    EXPECT_EQ(box.text, "The electronics are busy performing a previous command.\n");

    EXPECT_EQ(ReportError(MB_ICONINFORMATION, 0x10262A00, 12), IDOK);
    box = presenter.Boxes()[1];
    // The caller passed the icon alone, so the topmost flag was added by ReportError.
    EXPECT_EQ(box.style, MB_ICONINFORMATION | MB_TOPMOST);
    EXPECT_NE(box.text.find("Error code: 10752 (0x10262A00).\nCommand code: 12"),
              std::string::npos);
}

// Reports a second failure from inside the box of the first one, on the
// box's own thread and on another thread, while the box is up.
class NestingPresenter : public support::MessagePresenter {
public:
    int Show(unsigned, const std::string&, const std::string&) override {
        ++shown;
        sameThread = ReportError(0x10000004);
        // get() holds the box open until the other thread has its answer. If ReportError waited
        // there for the open box instead of returning at once, the two would block each other and
        // the test would hang.
        otherThread = std::async(std::launch::async, [] { return ReportError(0x10000005); }).get();
        return IDOK;
    }
    // Atomic because a nested report that did get through would call Show from the other thread.
    std::atomic<int> shown{0};
    int sameThread = 0;
    int otherThread = 0;
};

TEST(ReportErrorNesting, StaysQuietWhileItsBoxIsOpen) {
    NestingPresenter presenter;
    support::ScopedMessagePresenter scope(&presenter);
    EXPECT_EQ(ReportError(0x10000003), IDOK);
    EXPECT_EQ(presenter.shown.load(), 1);
    // -1 stands for a report that was dropped, which keeps it apart from 0 for no error and from
    // the button answers.
    EXPECT_EQ(presenter.sameThread, -1);
    EXPECT_EQ(presenter.otherThread, -1);
    EXPECT_FALSE(ReportErrorIsOpen());
    // Once closed, the next failure shows again.
    EXPECT_EQ(ReportError(0x10000003), IDOK);
    EXPECT_EQ(presenter.shown.load(), 2);
}

} // namespace
