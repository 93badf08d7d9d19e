// The texts of the remarks, history and information dialogs, and the rules
// of the trace range dialog.

#include "viewer/dataset/TextDialogs.h"
#include "viewer/dataset/TraceDialogs.h"

#include "datamodel/DataSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TextDialogsTest, RemarksSplitAtCommasAndComeBackLineByLine) {
    const std::vector<std::string> remarks = {"pH 7.4, 25 C,", "", "plain ,, "};
    const std::string text = textdlg::RemarksText(remarks);
    EXPECT_EQ(text, "pH 7.4\r\n 25 C\r\nplain\r\n");
    EXPECT_EQ(textdlg::RemarksFromText(text), (std::vector<std::string>{"pH 7.4", " 25 C", "plain"}));
    // Lines of any length come back whole; LF alone ends a line as well.
    const std::string longLine(300, 'x');
    EXPECT_EQ(textdlg::RemarksFromText(longLine + "\n\nb"), (std::vector<std::string>{longLine, "b"}));
    EXPECT_TRUE(textdlg::RemarksFromText("").empty());
}

TEST(TextDialogsTest, HistoryLosesTheMarker) {
    EXPECT_EQ(textdlg::HistoryText({"Traces Removed :\r\n\\..a\r\n\\..b\r\n", "", "x"}, ""),
              "Traces Removed :\r\na\r\nb\r\nx");
    EXPECT_EQ(textdlg::HistoryText({"\\..t"}, "src::"), "src::t");
}

TEST(TraceSelectRangeTest, DefaultsAndEditRules) {
    TraceSelectRangeModel five(5);
    EXPECT_EQ(five.Start(), 1u);
    EXPECT_EQ(five.End(), 5u);
    EXPECT_EQ(five.Step(), 1u);
    TraceSelectRangeModel range(25);
    EXPECT_EQ(range.Step(), 10u);
    EXPECT_FALSE(range.EditStart(0));
    EXPECT_FALSE(range.EditStart(26));
    EXPECT_FALSE(range.EditStart(25)); // not below end
    EXPECT_EQ(range.Start(), 1u);
    EXPECT_TRUE(range.EditEnd(20));
    EXPECT_FALSE(range.EditEnd(26));
    EXPECT_FALSE(range.EditEnd(1));
    EXPECT_FALSE(range.EditStep(0));
    EXPECT_FALSE(range.EditStep(21)); // more than end - start + 1
    EXPECT_TRUE(range.EditStep(10));
    EXPECT_TRUE(range.EditStart(15));
    EXPECT_EQ(range.Step(), 6u); // shortened to end - start + 1
    EXPECT_TRUE(range.EditEnd(17));
    EXPECT_EQ(range.Step(), 2u);
}

TEST(TraceSelectRangeTest, ThinKeepsEveryStepFromStart) {
    TraceSelectRangeModel range(25);
    ASSERT_TRUE(range.EditEnd(20));
    std::vector<int> states(25, 1);
    states[3] = 0;
    std::vector<std::string> names;
    for (int i = 1; i <= 25; ++i)
        names.push_back("t" + std::to_string(i));
    std::vector<std::string> removed;
    const std::vector<int> result = range.Thin(states, names, removed);
    for (int k = 1; k <= 25; ++k)
        EXPECT_EQ(result[std::size_t(k - 1)], (k == 1 || k == 11) ? 1 : 0) << k;
    EXPECT_EQ(removed.size(), 22u); // the trace removed before is not counted
    EXPECT_EQ(removed.front(), "t2");
}
