#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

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

// A presenter that, while its box is up, asks for another one from inside
// the modal loop and from another thread.
class NestingPresenter : public support::MessagePresenter {
public:
    int nested = 0;
    int fromThread = 0;
    bool openSeen = false;
    int Show(unsigned, const std::string&, const std::string&) override {
        openSeen = AppMessageBoxIsOpen();
        nested = AppMessageBox(MB_OK, "second");
        std::thread t([this] { fromThread = AppMessageBox(MB_OK, "third"); });
        t.join();
        return IDOK;
    }
};

TEST(AppMessageBox, SecondBoxWhileOneIsOpenIsDropped) {
    NestingPresenter nesting;
    {
        support::ScopedMessagePresenter scoped(&nesting);
        EXPECT_EQ(AppMessageBox(MB_OK, "first"), IDOK);
    }
    EXPECT_TRUE(nesting.openSeen);
    EXPECT_EQ(nesting.nested, -1);
    EXPECT_EQ(nesting.fromThread, -1);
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
