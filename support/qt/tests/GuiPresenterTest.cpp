// The GUI presenter: how a style becomes a box, and how a caller on another
// thread gets the GUI thread's answer. No test opens a real box: a runner
// stands in for the QMessageBox.

#include "support/qt/GuiPresenter.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using support::qt::GuiMessagePresenter;
using SB = QMessageBox::StandardButton;

TEST(GuiPresenterTest, AStyleChoosesButtonsDefaultEscapeAndIcon) {
    struct Case {
        unsigned style;
        QMessageBox::StandardButtons buttons;
        SB defaultButton;
        SB escape; // NoButton: Escape presses nothing
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {MB_OK, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::NoIcon},
        {MB_OKCANCEL | MB_ICONQUESTION, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok,
         QMessageBox::Cancel, QMessageBox::Question},
        {MB_ABORTRETRYIGNORE | MB_ICONHAND,
         QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort,
         QMessageBox::NoButton, QMessageBox::Critical},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::No, QMessageBox::Cancel, QMessageBox::NoIcon},
        {MB_YESNO | MB_ICONEXCLAMATION, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
         QMessageBox::NoButton, QMessageBox::Warning},
        {MB_RETRYCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2,
         QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel, QMessageBox::Cancel,
         QMessageBox::Information},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto box = GuiMessagePresenter::BuildBox(c.style, "Quellmark", "Lamp off?");
        EXPECT_EQ(box->standardButtons(), c.buttons);
        EXPECT_EQ(box->standardButton(box->defaultButton()), c.defaultButton);
        EXPECT_EQ(box->escapeButton() ? box->standardButton(box->escapeButton())
                                      : QMessageBox::NoButton,
                  c.escape);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle(), "Quellmark");
        EXPECT_EQ(box->text(), "Lamp off?");
        EXPECT_FALSE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    }
    auto top = GuiMessagePresenter::BuildBox(MB_OK | MB_TOPMOST, "t", "x");
    EXPECT_TRUE(top->windowFlags() & Qt::WindowStaysOnTopHint);

    EXPECT_EQ(GuiMessagePresenter::AnswerFor(MB_YESNO, QMessageBox::No), IDNO);
    EXPECT_EQ(GuiMessagePresenter::AnswerFor(MB_ABORTRETRYIGNORE, QMessageBox::Retry), IDRETRY);
    // Closed without a button: the answer that does not go ahead.
    EXPECT_EQ(GuiMessagePresenter::AnswerFor(MB_OKCANCEL, QMessageBox::NoButton), IDCANCEL);
}

TEST(GuiPresenterTest, OnTheGuiThreadTheBoxIsShownAtOnce) {
    GuiMessagePresenter presenter;
    QString shownText;
    presenter.SetBoxRunner([&](unsigned, const QString&, const QString& text) {
        shownText = text;
        return IDRETRY;
    });
    EXPECT_EQ(presenter.Show(MB_RETRYCANCEL, "Quellmark", "Cell at 25 \xC2\xB5m"), IDRETRY);
    EXPECT_EQ(shownText, QString::fromUtf8("Cell at 25 \xC2\xB5m"));
    // Bytes that are no UTF-8 are shown one character per byte.
    presenter.Show(MB_OK, "Quellmark", "25 \xB5m");
    EXPECT_EQ(shownText, QString::fromLatin1("25 \xB5m"));
}

// A presenter named for its program captions every box with that name: a
// box given the common title (or none) carries the name of the program that
// shows it, the viewer's too; a box with a caption of its own keeps it.
TEST(GuiPresenterTest, EveryBoxCarriesTheNameOfTheProgramThatShowsIt) {
    struct Case {
        const char* program; // null: not named (the control program's)
        std::string title;
        const char* shown;
    } cases[] = {
        {"Qel-Data", support::kMessageBoxTitle, "Qel-Data"},
        {"Qel-Data", "", "Qel-Data"},
        {"Qel-Data", "Access refused", "Access refused"},
        {nullptr, support::kMessageBoxTitle, "Quellmark"},
        {nullptr, "", "Quellmark"},
        {nullptr, "Access refused", "Access refused"},
    };
    struct PutBack {
        ~PutBack() { support::SetMessageBoxTitle(nullptr); }
    } putBack;
    for (const Case& c : cases) {
        support::SetMessageBoxTitle(c.program);
        GuiMessagePresenter presenter;
        QString caption;
        presenter.SetBoxRunner([&](unsigned, const QString& title, const QString&) {
            caption = title;
            return IDOK;
        });
        presenter.Show(MB_OK, c.title, "No printer is installed.");
        EXPECT_EQ(caption, QString::fromLatin1(c.shown))
            << (c.program ? c.program : "-") << " / " << c.title;
    }
    // The boxes of the common call go through it as well.
    support::SetMessageBoxTitle("Qel-Data");
    GuiMessagePresenter presenter;
    QString caption;
    presenter.SetBoxRunner([&](unsigned, const QString& title, const QString&) {
        caption = title;
        return IDOK;
    });
    support::ScopedMessagePresenter installed(&presenter);
    AppMessageBox(MB_OK, "No printer is installed.");
    EXPECT_EQ(caption, "Qel-Data");
}

TEST(GuiPresenterTest, ACallerOnAnotherThreadWaitsForTheGuiThreadsAnswer) {
    GuiMessagePresenter presenter;
    std::atomic<bool> onGuiThread{false};
    presenter.SetBoxRunner([&](unsigned style, const QString& title, const QString& text) {
        onGuiThread = QThread::currentThread() == qApp->thread();
        EXPECT_EQ(style, unsigned(MB_YESNO));
        EXPECT_EQ(title, "Quellmark");
        EXPECT_EQ(text, "Save the run?");
        return IDYES;
    });
    std::atomic<int> answer{0};
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        answer = presenter.Show(MB_YESNO, "Quellmark", "Save the run?");
        finished = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 5000));
    caller.join();
    EXPECT_EQ(answer.load(), IDYES);
    EXPECT_TRUE(onGuiThread.load());
    EXPECT_EQ(presenter.Waiting(), 0);
}

// A box a worker asks for while one is up on the GUI thread is neither
// dropped nor put over the open one: it comes up once that one is answered.
TEST(GuiPresenterTest, ABoxAskedForWhileOneIsUpComesUpAfterIt) {
    GuiMessagePresenter presenter;
    support::ScopedMessagePresenter installed(&presenter);
    QStringList shown;
    std::atomic<int> workerAnswer{0};
    std::atomic<bool> workerDone{false};
    std::thread worker;
    bool waitedWhileUp = false;
    QStringList shownWhileUp;
    presenter.SetBoxRunner([&](unsigned, const QString&, const QString& text) {
        shown << text;
        if (text != "Copies of 2 runs from earlier sessions are in")
            return IDYES;
        worker = std::thread([&] {
            workerAnswer = AppMessageBox(MB_YESNO, "The lamp is off.");
            workerDone = true;
        });
        // The worker's box reaches the GUI thread while this one is up.
        waitedWhileUp = QTest::qWaitFor([&] { return presenter.Waiting() == 1; }, 5000);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        shownWhileUp = shown;
        return IDOK;
    });
    EXPECT_EQ(AppMessageBox(MB_OK, "Copies of 2 runs from earlier sessions are in"), IDOK);
    EXPECT_TRUE(waitedWhileUp) << "the worker's box was dropped";
    EXPECT_EQ(shownWhileUp, QStringList{"Copies of 2 runs from earlier sessions are in"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return workerDone.load(); }, 5000));
    if (worker.joinable())
        worker.join();
    EXPECT_EQ(workerAnswer.load(), IDYES);
    EXPECT_EQ(shown, (QStringList{"Copies of 2 runs from earlier sessions are in", "The lamp is off."}));
    EXPECT_EQ(presenter.Waiting(), 0);
}

// The box that ask puts up, answered Cancel at once: whether one came, and
// the window it belongs to.
struct BoxSeen {
    bool seen = false;
    QWindow* belongsTo = nullptr;
};
BoxSeen BoxAsked(const std::function<void()>& ask) {
    BoxSeen seen;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || seen.seen)
            return;
        seen.seen = true;
        look.stop();
        seen.belongsTo = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        box->reject();
    });
    look.start();
    ask();
    return seen;
}

// A box belongs to the window it is asked over (the dialog that is up, else
// the active window), as that window's own dialogs do: answered, it hands
// the keys back to that window, not to whatever window the window manager
// picks, which may be the other program's (where the next Ctrl+S would
// save its run).
TEST(GuiPresenterTest, ABoxBelongsToTheWindowItIsAskedOver) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QDialog dialog(&window);
    for (bool overDialog : {false, true}) {
        SCOPED_TRACE(overDialog ? "over a dialog" : "over a window");
        if (overDialog) {
            dialog.open();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &dialog; }, 5000));
        }
        GuiMessagePresenter presenter;
        const BoxSeen box = BoxAsked([&] {
            presenter.Show(MB_YESNOCANCEL, "Qel-Data", "Data is not saved.  Would you like to save it now?");
        });
        ASSERT_TRUE(box.seen);
        QWidget* over = overDialog ? static_cast<QWidget*>(&dialog) : &window;
        EXPECT_EQ(box.belongsTo, over->windowHandle());
        dialog.reject();
    }

    // Asked as a dialog of the window closes, before the window manager has
    // given the window the keys back (no window is active): the box belongs
    // to that window, not to the closed dialog or to none.
    GuiMessagePresenter presenter;
    dialog.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == dialog.windowHandle(); }, 5000));
    dialog.hide();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
    const BoxSeen box = BoxAsked(
        [&] { presenter.Show(MB_YESNO | MB_DEFBUTTON2, "Qel-Data", "Do you want to replace the measured run?"); });
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.belongsTo, window.windowHandle());
}

TEST(GuiPresenterTest, AWaitingCallerIsReleasedWhenThePresenterGoes) {
    auto* presenter = new GuiMessagePresenter;
    bool shown = false;
    presenter->SetBoxRunner([&](unsigned, const QString&, const QString&) {
        shown = true;
        return IDOK;
    });
    std::atomic<int> answer{0};
    std::thread caller([&] { answer = presenter->Show(MB_OKCANCEL, "Quellmark", "Go on?"); });
    // No events are processed here, so the box never comes up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (presenter->Waiting() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(presenter->Waiting(), 1);
    delete presenter;
    caller.join();
    EXPECT_EQ(answer.load(), IDCANCEL);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
}

} // namespace
