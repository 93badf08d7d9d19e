#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(AppMessageBox, FormatsAndAddsTopmost) {
    support::RecordingPresenter rec;
    support::ScopedMessagePresenter scoped(&rec);
    rec.QueueAnswer(IDYES);
    EXPECT_EQ(AppMessageBox(MB_YESNO | MB_ICONQUESTION, "Error!\n\n%s %d", "code", 42), IDYES);
    auto boxes = rec.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Quellmark");
    EXPECT_EQ(boxes[0].text, "Error!\n\ncode 42");
    EXPECT_EQ(boxes[0].style, unsigned(MB_YESNO | MB_ICONQUESTION | MB_TOPMOST));
    // No scripted answer: the cautious button.
    EXPECT_EQ(AppMessageBox(MB_YESNO, "again"), IDNO);
}

TEST(AppMessageBox, LongTextIsNotCut) {
    support::RecordingPresenter rec;
    support::ScopedMessagePresenter scoped(&rec);
    std::string longText(3000, 'x');
    AppMessageBox(MB_OK, "%s", longText.c_str());
    EXPECT_EQ(rec.Boxes().at(0).text, longText);
}

// A presenter that, while its first box is up, is asked for another one
// from inside the modal loop and one from another thread.
class NestingPresenter : public support::MessagePresenter {
public:
    int nested = 0;
    int fromThread = 0;
    bool openSeen = false;
    std::vector<std::string> shown;
    int Show(unsigned, const std::string&, const std::string& text) override {
        shown.push_back(text);
        if (text != "first")
            return IDYES;
        openSeen = AppMessageBoxIsOpen();
        nested = AppMessageBox(MB_YESNO, "second");
        std::thread t([this] { fromThread = AppMessageBox(MB_YESNO, "third"); });
        t.join();
        return IDOK;
    }
};

// A box asked for while another is open says something nobody else will
// (the copies of runs found at start-up, an error from a timer): it is
// shown and answered, never dropped.
TEST(AppMessageBox, ABoxAskedForWhileOneIsOpenIsShownToo) {
    NestingPresenter nesting;
    {
        support::ScopedMessagePresenter scoped(&nesting);
        EXPECT_EQ(AppMessageBox(MB_OK, "first"), IDOK);
    }
    EXPECT_TRUE(nesting.openSeen);
    EXPECT_EQ(nesting.nested, IDYES);
    EXPECT_EQ(nesting.fromThread, IDYES);
    EXPECT_EQ(nesting.shown, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(AppMessageBoxIsOpen());

    support::RecordingPresenter rec;
    support::ScopedMessagePresenter scoped(&rec);
    EXPECT_EQ(AppMessageBox(MB_OK, "after"), IDOK); // shows normally again
    EXPECT_EQ(rec.Count(), 1u);
}

TEST(AppMessageBox, APresenterThatThrowsLeavesLaterBoxesShown) {
    struct ThrowingPresenter : support::MessagePresenter {
        int Show(unsigned, const std::string&, const std::string&) override {
            throw std::runtime_error("no display");
        }
    } throwing;
    {
        support::ScopedMessagePresenter scoped(&throwing);
        EXPECT_THROW(AppMessageBox(MB_OK, "first"), std::runtime_error);
    }
    EXPECT_FALSE(AppMessageBoxIsOpen());
    support::RecordingPresenter rec;
    support::ScopedMessagePresenter scoped(&rec);
    EXPECT_EQ(AppMessageBox(MB_OK, "after"), IDOK);
    EXPECT_EQ(rec.Count(), 1u);
}

TEST(AppMessageBox, DefaultAnswers) {
    struct Case {
        unsigned style;
        int answer;
    } cases[] = {{MB_OK, IDOK},         {MB_OKCANCEL, IDCANCEL},    {MB_ABORTRETRYIGNORE, IDABORT},
                 {MB_YESNO, IDNO},      {MB_YESNOCANCEL, IDCANCEL}, {MB_RETRYCANCEL, IDCANCEL}};
    for (const auto& c : cases)
        EXPECT_EQ(support::DefaultAnswer(c.style | MB_ICONHAND), c.answer) << c.style;
}

} // namespace
