// The wizard's button rule, the multi-line edit's line reader and the
// remark lines.

#include "shell/EditLines.h"
#include "shell/WizardButtons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The index is that of the page being left, counted from 0. Next from page 1 of 3 reaches page 2,
// the last, so Finish takes the place of Next. Back needs no page count, because the page it
// reaches has another after it.
TEST(WizardButtons, ThreePagesForwardAndBack) {
    const int pages = 3;
    EXPECT_EQ(WizardButtonsOnOpen(pages), unsigned(PSWIZB_NEXT));
    EXPECT_EQ(WizardButtonsOnNext(0, pages), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    EXPECT_EQ(WizardButtonsOnNext(1, pages), unsigned(PSWIZB_BACK | PSWIZB_FINISH));
    EXPECT_EQ(WizardButtonsOnBack(2), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    EXPECT_EQ(WizardButtonsOnBack(1), unsigned(PSWIZB_NEXT));
}

TEST(WizardButtons, OneAndTwoPages) {
    EXPECT_EQ(WizardButtonsOnOpen(1), unsigned(PSWIZB_FINISH));
    // No pages at all is treated like a single page.
    EXPECT_EQ(WizardButtonsOnOpen(0), unsigned(PSWIZB_FINISH));
    EXPECT_EQ(WizardButtonsOnOpen(2), unsigned(PSWIZB_NEXT));
    EXPECT_EQ(WizardButtonsOnNext(0, 2), unsigned(PSWIZB_BACK | PSWIZB_FINISH));
    EXPECT_EQ(WizardButtonsOnBack(1), unsigned(PSWIZB_NEXT));
}

TEST(EditLines, ALongLineIsCutToItsFirst1024Characters) {
    const std::string line(2000, 'r');
    EXPECT_EQ(CutEditLine(line), std::string(1024, 'r'));
    EXPECT_EQ(CutEditLine("short"), "short");
    EXPECT_EQ(CutEditLine(std::string(1024, 'x')).size(), 1024u);

    // Characters, not bytes: a cut never splits a character.
    std::string wide;
    // 1100 characters of two bytes each make 2200 bytes; the cut keeps 1024 characters, so 2048
    // bytes.
    for (int i = 0; i < 1100; ++i)
        wide += "\xc3\xa9"; // é
    const std::string_view cut = CutEditLine(wide);
    EXPECT_EQ(cut.size(), 2048u);
    EXPECT_EQ(CountEditCharacters(cut), 1024u);
    // With a limit of 3 the cut keeps a, b and the three-byte euro sign, five bytes in all. The
    // literal is split because the c after \xac would be read as another hex digit.
    EXPECT_EQ(CutEditLine("ab\xe2\x82\xac"
                          "cd",
                          3),
              "ab\xe2\x82\xac");
}

TEST(RemarkLines, BlankLinesAreDroppedAndLongLinesCut) {
    const std::vector<std::string> edit = {
        "Sample A", "", "buffer pH 7.4", "", "", std::string(1500, 'n'), ""};
    const std::vector<std::string> lines = RemarkLines(edit);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Sample A");
    EXPECT_EQ(lines[1], "buffer pH 7.4");
    EXPECT_EQ(lines[2], std::string(1024, 'n'));

    // Every line gets its CR LF, the last one included, while no lines give empty text.
    EXPECT_EQ(RemarksEditText({"one", "two"}), "one\r\ntwo\r\n");
    EXPECT_EQ(RemarksEditText({}), "");
}

} // namespace
