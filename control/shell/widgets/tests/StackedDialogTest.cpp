// The stacked-dialog framework: what the container tells its pages and
// itself, in which order, and where the pages go.

#include "shell/qt/StackedDialog.h"

#include "shell/PreferenceRecord.h"
#include "support/Diagnostics.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A page that notes every notification in the shared log, with its id.
class LoggingPage : public CStackedPageEx {
public:
    // The page keeps a reference to the log and writes to it even from its destructor, so the log
    // must outlive every page.
    LoggingPage(unsigned id, Log& log, QColor colour)
        : CStackedPageEx(id), m_log(log), m_colour(colour) {}
    // The base part is still intact while this body runs, so TemplateId() can still be called.
    ~LoggingPage() override { Note("gone"); }

    void OnPageShow() override { Note("show"); }
    void OnPageHide() override { Note("hide"); }
    void OnPageCreate() override { Note("create"); }
    void OnPageDestroy() override { Note("destroy"); }

    QLineEdit* edit = nullptr;
    int oks = 0;
    int cancels = 0;

protected:
    bool OnInitDialog() override {
        // A child widget does not paint its own background by default. Without this the page
        // colour would be missing from the grabbed picture.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, m_colour);
        setPalette(p);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Page %1").arg(TemplateId()), this));
        edit = new QLineEdit(QStringLiteral("263.5"), this);
        layout->addWidget(edit);
        auto* apply = new QPushButton(QStringLiteral("Apply"), this);
        // In a QDialog, Enter presses the default button, so the Enter test has one to run into.
        apply->setDefault(true);
        layout->addWidget(apply);
        // Deliberately smaller than the 236 by 136 placeholder, so that a page stretched to fit
        // would be noticed.
        resize(220, 120);
        return true;
    }
    // OnOK and OnCancel only count and do not call the base class, so a test can see that a
    // request arrived.
    void OnOK() override { ++oks; }
    void OnCancel() override { ++cancels; }

private:
    void Note(const char* what) {
        m_log.push_back(std::string(what) + " " + std::to_string(TemplateId()));
    }
    Log& m_log;
    QColor m_colour;
};

// A container with a placeholder frame below a heading; it makes pages 1,
// 2 and 3 and notes every page change.
class LoggingContainer : public CStackedDialog {
public:
    explicit LoggingContainer(Log& log) : CStackedDialog(1001, 500), m_log(log) {
        resize(260, 190);
        auto* heading = new QLabel(QStringLiteral("Signal mode"), this);
        heading->move(10, 8);
        placeholder = new QFrame(this);
        placeholder->setFrameShape(QFrame::StyledPanel);
        placeholder->setGeometry(12, 40, 236, 136);
        SetPlaceholder(placeholder);
    }

    // Ids 1 to 3 index the colour table as 0 to 2. Any other id gives null, which AddPage answers
    // by adding nothing. The new page has no parent here; after AddPage its parent is the
    // container.
    CStackedPageEx* CreatePage(unsigned pageId) override {
        static const QColor colours[] = {QColor(0xE8, 0xF0, 0xFF), QColor(0xFF, 0xF4, 0xD8),
                                         QColor(0xE4, 0xF8, 0xE4)};
        if (pageId < 1 || pageId > 3)
            return nullptr;
        return new LoggingPage(pageId, m_log, colours[pageId - 1]);
    }
    // Writes to the same log as the pages, so one comparison covers the order of page and
    // container notifications together.
    void OnPageChanged(unsigned pageId, bool shown) override {
        m_log.push_back("changed " + std::to_string(pageId) + (shown ? " shown" : " hidden"));
    }

    // For ids already added only: the result of FindPage is used without a null check. The cast
    // holds because CreatePage makes nothing but LoggingPage objects.
    LoggingPage* Page(unsigned id) { return static_cast<LoggingPage*>(FindPage(id)->page); }

    QFrame* placeholder = nullptr;

private:
    Log& m_log;
};

class StackedDialogTest : public ::testing::Test {
protected:
    // Must stay declared before the pane. Members are destroyed in reverse order, so the pane and
    // its pages still have a log to write to while they go.
    Log log;
    std::unique_ptr<LoggingContainer> pane = std::make_unique<LoggingContainer>(log);
};

TEST_F(StackedDialogTest, AddPagePlacesThePageOnThePlaceholderWithoutShowingIt) {
    pane->show();
    StackedPageRecord* r = pane->AddPage(2, 7, 8, 9);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->created, 1);
    EXPECT_EQ(r->active, 0);
    EXPECT_EQ(r->pageId, 2u);
    EXPECT_EQ(r->owner, pane.get());
    EXPECT_EQ(r->user1, 7);
    EXPECT_EQ(r->user3, 9);
    ASSERT_NE(r->page, nullptr);
    EXPECT_EQ(r->page->parentWidget(), pane.get());
    EXPECT_FALSE(r->page->isWindow());
    EXPECT_EQ(r->page->pos(), QPoint(12, 40));
    EXPECT_EQ(r->page->size(), QSize(220, 120)); // its own size, not the placeholder's
    EXPECT_TRUE(r->page->isEnabled());
    EXPECT_FALSE(r->page->isVisible());
    // Adding a page creates it but sends neither a show nor a changed notification, even though
    // the container is already visible.
    EXPECT_EQ(log, (Log{"create 2"}));
    EXPECT_EQ(r->page->TemplateId(), 2u);

    // No page for the id: nothing is added.
    support::ScopedDiagnosticCapture capture;
    EXPECT_EQ(pane->AddPage(99), nullptr);
    EXPECT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(pane->Pages().size(), 1u);
}

TEST_F(StackedDialogTest, ActivatePageNotifiesInOrder) {
    pane->show();
    pane->AddPage(1);
    pane->AddPage(2);
    // Drops the two create lines, so that the comparisons below hold only what activation causes.
    log.clear();

    pane->ActivatePage(1);
    EXPECT_EQ(log, (Log{"show 1", "changed 1 shown"}));
    EXPECT_TRUE(pane->Page(1)->isVisible());

    log.clear();
    pane->ActivatePage(2);
    // The old page is finished completely, container notice included, before the new one is shown.
    // Within each half the page hears first and the container second.
    EXPECT_EQ(log, (Log{"hide 1", "changed 1 hidden", "show 2", "changed 2 shown"}));
    EXPECT_FALSE(pane->Page(1)->isVisible());
    EXPECT_TRUE(pane->Page(2)->isVisible());
    EXPECT_EQ(pane->FindPage(1)->active, 0);
    EXPECT_EQ(pane->FindPage(2)->active, 1);

    // The page shown, again: hidden and shown, with both notifications.
    log.clear();
    pane->ActivatePage(2);
    EXPECT_EQ(log, (Log{"hide 2", "changed 2 hidden", "show 2", "changed 2 shown"}));

    // An id no page has only hides the page shown.
    log.clear();
    pane->ActivatePage(42);
    EXPECT_EQ(log, (Log{"hide 2", "changed 2 hidden"}));
    EXPECT_FALSE(pane->Page(2)->isVisible());

    // Nothing shown, nothing found: nothing at all.
    log.clear();
    pane->ActivatePage(42);
    EXPECT_TRUE(log.empty());
}

TEST_F(StackedDialogTest, OnlyTheFirstOfTwoPagesWithOneIdIsSeen) {
    // Both records are added, told apart by the user value 1 or 2. Lookup by id stops at the
    // first, so ActivatePage cannot reach the second.
    StackedPageRecord* first = pane->AddPage(3, 1);
    StackedPageRecord* second = pane->AddPage(3, 2);
    EXPECT_EQ(pane->FindPage(3), first);
    pane->show();
    pane->ActivatePage(3);
    EXPECT_EQ(first->active, 1);
    EXPECT_EQ(second->active, 0);
    EXPECT_TRUE(first->page->isVisible());
    EXPECT_FALSE(second->page->isVisible());
}

TEST_F(StackedDialogTest, DestroyingTheContainerTellsEveryPageInTheOrderAdded) {
    pane->AddPage(2);
    pane->AddPage(1);
    pane->show();
    pane->ActivatePage(1);
    log.clear();
    pane.reset();
    // Each page is hidden, destroyed and deleted before the next one's turn, in the order 2, 1 in
    // which they were added. Page 2 gets its hide although it was never shown. The container logs
    // no change: once its base destructor runs, C++ no longer calls the OnPageChanged override.
    EXPECT_EQ(log, (Log{"hide 2", "destroy 2", "gone 2", "hide 1", "destroy 1", "gone 1"}));
}

TEST_F(StackedDialogTest, EnterAndEscapeInAPageNeverHideIt) {
    pane->AddPage(1);
    pane->show();
    pane->ActivatePage(1);
    LoggingPage* page = pane->Page(1);
    // Focus and key events are reliable only once the window is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    page->edit->setFocus();
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(page->edit, static_cast<Qt::Key>(key));
    // Calls both directly, besides the keys, so closing from code is covered too.
    page->reject();
    page->accept();
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->FindPage(1)->active, 1);
    EXPECT_GE(page->cancels, 2); // Escape and reject() reached the page's OnCancel
    // The accept() call alone can satisfy this, so the check does not depend on what the two Enter
    // keys trigger.
    EXPECT_GE(page->oks, 1);
    EXPECT_EQ(page->edit->text(), "263.5");
}

TEST_F(StackedDialogTest, PageHooksDoNothingByDefault) {
    // This page stands alone, with no container and no record, so the hooks must cope with that
    // and with the null arguments below.
    CStackedPageEx page(77);
    PreferenceRecord prefs{};
    EXPECT_EQ(page.AddToTemplate(nullptr), 0);
    EXPECT_EQ(page.ExchangeChannelSpec(1, 2, 3), 0);
    EXPECT_EQ(page.ExchangeDataStore(1, 2), 0);
    EXPECT_EQ(page.StoreProperties(nullptr), 0);
    EXPECT_TRUE(page.ApplyPreferences(&prefs));
    page.OnPageActivated(5);
    EXPECT_EQ(page.GetApp(), nullptr); // no services in this test
    EXPECT_EQ(page.GetActiveView(), nullptr);
}

// A picture of a pane showing its second page, written beside the test for
// a person to look at; the page covers the placeholder from its top-left.
TEST_F(StackedDialogTest, AGrabbedPaneShowsThePageOnThePlaceholder) {
    pane->AddPage(1);
    pane->AddPage(2);
    pane->show();
    pane->ActivatePage(2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    const QImage shot = pane->grab().toImage();
    // The relative name puts the picture in the directory the test is run from.
    ASSERT_TRUE(shot.save(QStringLiteral("stacked-pane.png")));

    const qreal dpr = shot.devicePixelRatio();
    // Takes widget coordinates and scales them, because the image is stored in device pixels: at a
    // ratio of 2, x = 228 is read at 456.
    auto pixel = [&](int x, int y) { return QColor(shot.pixel(int(x * dpr), int(y * dpr))); };
    // The page covers x 12 to 231 and y 40 to 159. The point (228, 156) lies just inside its lower
    // right corner, clear of the child widgets.
    EXPECT_EQ(pixel(12 + 216, 40 + 116), QColor(0xFF, 0xF4, 0xD8)); // page 2, in its margin
    EXPECT_NE(pixel(200, 20), QColor(0xFF, 0xF4, 0xD8));            // the heading row
    EXPECT_NE(pixel(12 + 216, 40 + 116), QColor(0xE8, 0xF0, 0xFF)); // page 1 is hidden
}

} // namespace
