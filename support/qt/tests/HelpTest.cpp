#include "support/qt/Help.h"
#include "support/qt/GuiPresenter.h"
#include "support/qt/FileDialog.h"
#include "support/qt/ScreenFit.h"

#include "support/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QWhatsThis>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace support::qt;

// Records the pages asked for while it lives.
class RecordedPages {
public:
    RecordedPages() {
        SetHelpShower([this](const QString& page) { pages.push_back(page); });
    }
    ~RecordedPages() { SetHelpShower({}); }
    std::vector<QString> pages;
};

void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body>page</body></html>");
}

TEST(InstalledFolder, BesideTheProgramBeforeTheSharedDataFolder) {
    struct Case {
        const char* what;
        bool beside;
        bool shared;
        const char* expected; // relative to the prefix; "" for none
    };
    const Case cases[] = {
        {"beside only", true, false, "bin/manual"},
        {"shared only", false, true, "share/quellmark/manual"},
        {"both", true, true, "bin/manual"},
        {"neither", false, false, ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir prefix;
        ASSERT_TRUE(prefix.isValid());
        QDir(prefix.path()).mkpath(QStringLiteral("bin"));
        if (c.beside)
            QDir(prefix.path()).mkpath(QStringLiteral("bin/manual"));
        if (c.shared)
            QDir(prefix.path()).mkpath(QStringLiteral("share/quellmark/manual"));
        const QString found = InstalledFolder(QStringLiteral("manual"), prefix.filePath(QStringLiteral("bin")));
        const QString expected =
            *c.expected ? QDir::cleanPath(prefix.filePath(QString::fromLatin1(c.expected))) : QString();
        EXPECT_EQ(found, expected) << c.what;
    }
}

TEST(ManualPageUrl, OnlyPagesThatAreInTheManualsOwnFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString manual = root.filePath(QStringLiteral("manual"));
    Touch(manual + QStringLiteral("/launch-pad.html"));
    Touch(root.filePath(QStringLiteral("secret.html")));

    const QUrl page = ManualPageUrl(QStringLiteral("launch-pad.html#open"), manual);
    ASSERT_TRUE(page.isValid());
    EXPECT_EQ(page.toLocalFile(), manual + QStringLiteral("/launch-pad.html"));
    EXPECT_EQ(page.fragment(), QStringLiteral("open"));
    for (const char* bad : {"missing.html", "../secret.html", "/etc/passwd", "", "#top", ".hidden"})
        EXPECT_FALSE(ManualPageUrl(QString::fromLatin1(bad), manual).isValid()) << bad;
}

TEST(HelpPageFor, TheInnermostWidgetThatNamesAPageDecides) {
    QMainWindow frame;
    frame.setObjectName(QStringLiteral("Frame"));
    auto* pane = new QWidget(&frame);
    pane->setObjectName(QStringLiteral("SequencerWin"));
    auto* edit = new QLineEdit(pane);
    auto* other = new QWidget(&frame);
    auto* child = new QMainWindow(&frame); // a window owned by the frame
    auto* childEdit = new QLineEdit(child);

    const QList<HelpPageRule> rules = {{QStringLiteral("SequencerWin"), QStringLiteral("running.html")},
                                       {QStringLiteral("Frame"), QStringLiteral("control-window.html")}};
    EXPECT_EQ(HelpPageFor(edit, rules, QStringLiteral("index.html")), QStringLiteral("running.html"));
    EXPECT_EQ(HelpPageFor(other, rules, QStringLiteral("index.html")), QStringLiteral("control-window.html"));
    EXPECT_EQ(HelpPageFor(nullptr, rules, QStringLiteral("index.html")), QStringLiteral("index.html"));
    // A page set on a widget comes before the rules; a class rule matches
    // the class and what inherits it.
    SetHelpPage(child, QStringLiteral("dataset-window.html"));
    EXPECT_EQ(HelpPageFor(childEdit, rules, QStringLiteral("index.html")), QStringLiteral("dataset-window.html"));
    EXPECT_EQ(HelpPageFor(edit, {{QStringLiteral("QLineEdit"), QStringLiteral("edit.html")}}, QString()),
              QStringLiteral("edit.html"));
}

TEST(AddHelpCommands, TheHelpMenuAndItsKeysAskForTheRightPages) {
    RecordedPages recorded;
    QMainWindow frame;
    frame.setObjectName(QStringLiteral("Frame"));
    QMenu* help = frame.menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("About..."));
    auto* pane = new QLineEdit(&frame);
    pane->setObjectName(QStringLiteral("pane"));
    frame.setCentralWidget(pane);
    const HelpCommands commands = AddHelpCommands(
        &frame, help, {{QStringLiteral("pane"), QStringLiteral("pane.html")}}, QStringLiteral("frame.html"));

    // The menu: the help commands, then what it held.
    const QList<QAction*> items = help->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0], commands.topics);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Help Topics..."));
    EXPECT_EQ(items[1], commands.windowHelp);
    EXPECT_EQ(items[1]->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(items[2], commands.whatsThis);
    EXPECT_EQ(items[2]->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
    EXPECT_TRUE(items[3]->isSeparator());
    EXPECT_EQ(items[4], about);

    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    pane->setFocus();
    commands.topics->trigger();
    // F1 as the user presses it: the page of the widget with the focus.
    QTest::keyClick(pane, Qt::Key_F1);
    ASSERT_EQ(recorded.pages, (std::vector<QString>{"index.html", "pane.html"}));

    // Shift+F1 enters "What's This?" mode.
    QTest::keyClick(pane, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
    QWhatsThis::leaveWhatsThisMode();
}

// Runs a modal dialog as the program does (exec), doing what the user does
// once it is open, then closes it.
void WhileModal(QDialog& dialog, const std::function<void()>& user) {
    QTimer::singleShot(0, &dialog, [&dialog, user] {
        if (QTest::qWaitForWindowActive(&dialog))
            user();
        else
            ADD_FAILURE() << "the dialog did not become active";
        dialog.reject();
    });
    dialog.exec();
}

// A modal dialog blocks the main window, and with it the main window's
// shortcuts: F1 pressed in the dialog still asks for the dialog's own page
// where the program names one, else the page of the window that owns it;
// Shift+F1 enters "What's This?" mode there as well.
TEST(AddHelpCommands, TheHelpKeysWorkInAModalDialog) {
    RecordedPages recorded;
    QMainWindow frame;
    frame.setObjectName(QStringLiteral("Frame"));
    QMenu* help = frame.menuBar()->addMenu(QStringLiteral("&Help"));
    AddHelpCommands(&frame, help, {{QStringLiteral("SmoothingDlg"), QStringLiteral("processing.html#smoothing")}},
                    QStringLiteral("frame.html"));
    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));

    const struct {
        const char* name;
        std::vector<QString> pages;
    } cases[] = {
        {"SmoothingDlg", {"processing.html#smoothing"}},
        {"Preferences", {"frame.html"}},
    };
    for (const auto& c : cases) {
        recorded.pages.clear();
        QDialog dialog(&frame);
        dialog.setObjectName(QString::fromLatin1(c.name));
        auto* edit = new QLineEdit(&dialog);
        bool whatsThis = false;
        WhileModal(dialog, [&] {
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_F1);
            QTest::keyClick(edit, Qt::Key_F1, Qt::ShiftModifier);
            whatsThis = QWhatsThis::inWhatsThisMode();
            QWhatsThis::leaveWhatsThisMode();
        });
        EXPECT_EQ(recorded.pages, c.pages) << c.name;
        EXPECT_TRUE(whatsThis) << c.name;
    }
}

// A modal box comes up before the window system hands it the keyboard: a
// key pressed at once goes to the window it blocks (where Qt drops it, and
// where the window's own shortcuts are off), or to the box before it is the
// active window. Either way F1 opens the box's section, else that of the
// window it belongs with, and Shift+F1 enters "What's This?" mode.
TEST(AddHelpCommands, FOneBeforeTheDialogHasTheKeyboardOpensTheDialogsPage) {
    RecordedPages recorded;
    QMainWindow frame;
    QMenu* help = frame.menuBar()->addMenu(QStringLiteral("&Help"));
    AddHelpCommands(&frame, help, {}, QStringLiteral("frame.html"));
    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));

    enum class Window { Box, Dialog };
    enum class KeyTo { BlockedWindow, InactiveBox };
    const struct {
        const char* what;
        Window window;
        const char* page; // "" names none
        KeyTo to;
        const char* expected;
    } cases[] = {
        {"box, key to the window it blocks", Window::Box, "leaving.html", KeyTo::BlockedWindow, "leaving.html"},
        {"box, key to it before it is active", Window::Box, "leaving.html", KeyTo::InactiveBox, "leaving.html"},
        {"dialog without a page, key to the window it blocks", Window::Dialog, "", KeyTo::BlockedWindow,
         "frame.html"},
        {"dialog, key to it before it is active", Window::Dialog, "dialog.html", KeyTo::InactiveBox, "dialog.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorded.pages.clear();
        // The box as the presenter shows it: a window of its own that
        // belongs with the one it was asked over.
        std::unique_ptr<QDialog> dialog;
        if (c.window == Window::Box) {
            dialog = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("Quellmark"),
                                                   QStringLiteral("Exit?"), QMessageBox::Yes | QMessageBox::No);
            SetHelpOwner(dialog.get(), &frame);
        } else {
            dialog = std::make_unique<QDialog>(&frame);
            new QLineEdit(dialog.get());
        }
        if (*c.page)
            SetHelpPage(dialog.get(), QString::fromLatin1(c.page));
        bool keyboardBack = false;
        bool whatsThis = false;
        WhileModal(*dialog, [&] {
            // The window manager has not moved the keyboard yet: the window
            // the user pressed Alt+F4 in still has it.
            frame.activateWindow();
            keyboardBack =
                QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == frame.windowHandle(); }, 5000);
            QWindow* target = c.to == KeyTo::BlockedWindow ? frame.windowHandle() : dialog->windowHandle();
            QTest::keyClick(target, Qt::Key_F1);
            QTest::keyClick(target, Qt::Key_F1, Qt::ShiftModifier);
            whatsThis = QWhatsThis::inWhatsThisMode();
            QWhatsThis::leaveWhatsThisMode();
        });
        ASSERT_TRUE(keyboardBack);
        EXPECT_EQ(QStringList(recorded.pages.begin(), recorded.pages.end()).join(QLatin1Char(' ')).toStdString(),
                  c.expected);
        EXPECT_TRUE(whatsThis);
    }
    // Closed, the dialogs no longer take the keys: they are the main
    // window's again.
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    recorded.pages.clear();
    QTest::keyClick(frame.windowHandle(), Qt::Key_F1);
    EXPECT_EQ(QStringList(recorded.pages.begin(), recorded.pages.end()).join(QLatin1Char(' ')).toStdString(),
              "frame.html");
}

// The desktop's file dialog opens the page of what it is for when its caller
// names one (saving, exporting), else the page of the window that owns it.
TEST(AddHelpCommands, TheFileDialogOpensThePageItsCallerNames) {
    RecordedPages recorded;
    QMainWindow frame;
    QMenu* help = frame.menuBar()->addMenu(QStringLiteral("&Help"));
    AddHelpCommands(&frame, help, {}, QStringLiteral("frame.html"));
    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    for (const QString& page : {QStringLiteral("exporting.html#saving"), QString()}) {
        recorded.pages.clear();
        QString modalClass;
        QTimer::singleShot(0, &frame, [&modalClass] {
            QWidget* modal = nullptr;
            if (!QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 5000))
                return;
            modalClass = QString::fromLatin1(modal->metaObject()->className());
            if (QTest::qWaitForWindowActive(modal)) {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus != nullptr && focus->window() == modal ? focus : modal, Qt::Key_F1);
            }
            static_cast<QDialog*>(modal)->reject();
        });
        CFileDialogEx dialog(false, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY, QString(), &frame);
        dialog.SetHelpPage(page);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(modalClass, QStringLiteral("QFileDialog"));
        EXPECT_EQ(recorded.pages, std::vector<QString>{page.isEmpty() ? QStringLiteral("frame.html") : page});
    }
}

// The help window opened from a modal dialog is not blocked by it: the
// user reads and uses it, and closes it, while the dialog stays open.
TEST(ShowHelpPage, TheHelpWindowOpenedFromAModalDialogCanBeUsedAndClosed) {
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    Touch(program.filePath(QStringLiteral("manual/index.html")));
    Touch(program.filePath(QStringLiteral("manual/frame.html")));
    SetProgramFolder(program.path());
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter(&boxes);
    QMainWindow frame;
    QMenu* help = frame.menuBar()->addMenu(QStringLiteral("&Help"));
    AddHelpCommands(&frame, help, {}, QStringLiteral("frame.html"));
    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));

    QDialog dialog(&frame);
    auto* edit = new QLineEdit(&dialog);
    QPointer<QWidget> window;
    bool closed = false;
    bool dialogOpen = false;
    QUrl shown, afterContents;
    WhileModal(dialog, [&] {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F1);
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QStringLiteral("HelpWindow") && w->isVisible())
                window = w;
        if (window.isNull())
            return;
        auto* text = window->findChild<QTextBrowser*>(QStringLiteral("helpText"));
        shown = text->source();
        // Clicked as the window system hands the click over, which drops it
        // for a window a modal dialog blocks.
        QPushButton* contents = nullptr;
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("&Contents"))
                contents = b;
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          contents->mapTo(window, contents->rect().center()));
        afterContents = text->source();
        closed = window->windowHandle()->close();
        dialogOpen = dialog.isVisible();
    });
    SetProgramFolder({});
    ASSERT_FALSE(shown.isEmpty()) << "no help window";
    EXPECT_EQ(shown.fileName(), QStringLiteral("frame.html"));
    EXPECT_EQ(afterContents.fileName(), QStringLiteral("index.html"));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(dialogOpen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The boxes of a start come up before any window has the help commands (the
// audit trail that cannot be written, the sign-on's refusals): F1 in such a
// box still opens the section its caller named.
TEST(ShowHelpPage, FOneInABoxOfTheStartOpensItsSection) {
    RecordedPages recorded;
    GuiMessagePresenter presenter;
    support::ScopedMessagePresenter installed(&presenter);
    const BoxHelpPage page(QStringLiteral("regulated.html#audit-trail"));
    bool pressed = false;
    QTimer::singleShot(0, [&pressed] {
        QWidget* box = nullptr;
        if (!QTest::qWaitFor([&box] { return (box = QApplication::activeModalWidget()) != nullptr; }, 5000))
            return;
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr && focus->window() == box ? focus : box, Qt::Key_F1);
        pressed = true;
        static_cast<QDialog*>(box)->reject();
    });
    AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", "Quellmark: the audit trail cannot be written.");
    ASSERT_TRUE(pressed);
    EXPECT_EQ(QStringList(recorded.pages.begin(), recorded.pages.end()).join(QLatin1Char(' ')).toStdString(),
              "regulated.html#audit-trail");
}

// Help asked for in a box comes up where it can be read: beside the box,
// which stays on top of other windows, not under it; within the screen.
// The box is placed in each part of the screen in turn.
TEST(ShowHelpPage, TheHelpWindowOpenedFromABoxComesUpBesideIt) {
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    Touch(program.filePath(QStringLiteral("manual/index.html")));
    Touch(program.filePath(QStringLiteral("manual/frame.html")));
    SetProgramFolder(program.path());
    const QRect screen(0, 0, 1366, 768);
    SetAvailableAreaOverride(screen);
    QMainWindow frame;
    QMenu* help = frame.menuBar()->addMenu(QStringLiteral("&Help"));
    AddHelpCommands(&frame, help, {}, QStringLiteral("frame.html"));
    frame.setGeometry(100, 100, 600, 400);
    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    const struct {
        const char* where;
        QPoint at;
    } places[] = {{"middle", {533, 300}}, {"left", {0, 300}}, {"right", {1066, 300}}, {"top left", {0, 0}}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.where);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Box"), QStringLiteral("Really?"),
                        QMessageBox::Yes | QMessageBox::No, &frame);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.setGeometry(QRect(place.at, QSize(300, 140)));
        QRect boxRect, helpRect;
        WhileModal(box, [&] {
            box.move(place.at);
            QTest::keyClick(&box, Qt::Key_F1);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("HelpWindow") && w->isVisible())
                    helpRect = WindowFrameRect(w);
            boxRect = WindowFrameRect(&box);
        });
        ASSERT_TRUE(helpRect.isValid()) << "no help window";
        EXPECT_FALSE(helpRect.intersects(boxRect))
            << "help " << helpRect.x() << "," << helpRect.y() << " " << helpRect.width() << "x" << helpRect.height()
            << "; box " << boxRect.x() << "," << boxRect.y();
        EXPECT_TRUE(screen.contains(helpRect));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("HelpWindow"))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SetAvailableAreaOverride(QRect());
    SetProgramFolder({});
}

// A dialog of controls down its left and along its bottom, as a settings
// dialog has them, with room for reading on its right.
std::unique_ptr<QDialog> DialogWithControls(QWidget* parent, const QSize& size) {
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    for (int row = 0; row < 4; ++row) {
        auto* edit = new QLineEdit(dialog.get());
        edit->setGeometry(10, 10 + 40 * row, 200, 28);
    }
    for (const auto& [text, right] : {std::pair{"OK", 200}, std::pair{"Cancel", 100}}) {
        auto* button = new QPushButton(QString::fromLatin1(text), dialog.get());
        button->setGeometry(size.width() - right, size.height() - 40, 90, 30);
    }
    dialog->resize(size);
    return dialog;
}

QWidget* ShownHelpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("HelpWindow") && w->isVisible())
            return w;
    return nullptr;
}

void CloseHelpWindows() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("HelpWindow"))
            w->close();
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QStringLiteral("HelpWindow"))
            w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The program's frame with its help commands, over a manual of two pages;
// what the placement tests set (the screen's area, the program's folder) is
// put back when it goes.
class HelpFrame {
public:
    HelpFrame() {
        Touch(m_program.filePath(QStringLiteral("manual/index.html")));
        Touch(m_program.filePath(QStringLiteral("manual/frame.html")));
        SetProgramFolder(m_program.path());
        QMenu* help = frame.menuBar()->addMenu(QStringLiteral("&Help"));
        AddHelpCommands(&frame, help, {}, QStringLiteral("frame.html"));
        frame.setGeometry(10, 10, 300, 200);
        frame.show();
        QApplication::setActiveWindow(&frame);
    }
    ~HelpFrame() {
        SetAvailableAreaOverride(QRect());
        SetProgramFolder({});
    }
    bool Ready() { return m_program.isValid() && QTest::qWaitForWindowActive(&frame); }
    QMainWindow frame;

private:
    QTemporaryDir m_program;
};

std::string RectText(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Help and the dialog within the screen, help over none of the controls.
void ExpectHelpClearOf(const QRect& screen, const QRect& helpRect, const QRect& dialogRect,
                       const std::vector<QRect>& controls) {
    EXPECT_TRUE(screen.contains(helpRect)) << RectText(helpRect);
    EXPECT_TRUE(screen.contains(dialogRect)) << RectText(dialogRect);
    for (const QRect& control : controls)
        EXPECT_FALSE(helpRect.intersects(control)) << RectText(helpRect) << " over a control at " << RectText(control);
}

// F1 in field of dialog, shown modal at at: where help came, where the
// dialog is and where kept lie then.
struct HelpAsked {
    QRect help, dialog;
    std::vector<QRect> controls;
};
HelpAsked AskHelpIn(QDialog& dialog, const QPoint& at, QWidget* field, const std::vector<QWidget*>& kept) {
    HelpAsked asked;
    WhileModal(dialog, [&] {
        dialog.move(at);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F1);
        if (QWidget* shown = ShownHelpWindow())
            asked.help = WindowFrameRect(shown);
        asked.dialog = WindowFrameRect(&dialog);
        for (QWidget* control : kept)
            asked.controls.emplace_back(control->mapToGlobal(QPoint(0, 0)), control->size());
    });
    return asked;
}

// Help asked for in a dialog, modal or not (the device window's pages are
// not), comes beside it where a side has room for the whole help window,
// its row of buttons included; where no side has, it lies over the dialog
// where it covers none of the dialog's controls. Never beyond the screen.
TEST(ShowHelpPage, TheHelpWindowCoversNoneOfTheDialogsControls) {
    HelpFrame shown;
    ASSERT_TRUE(shown.Ready());
    QMainWindow& frame = shown.frame;
    const struct {
        const char* what;
        QRect screen;
        QRect dialog;
        bool modal;
        bool beside; // a side has room: the help window touches no part of the dialog
    } cases[] = {
        {"no side has room, 1024x768", {0, 0, 1024, 768}, {132, 84, 760, 600}, true, false},
        {"a free side narrower than the help window's buttons", {0, 0, 1366, 768}, {0, 100, 960, 500}, true, false},
        {"a wide dialog on the left at 1024", {0, 0, 1024, 768}, {0, 60, 690, 560}, true, false},
        {"room on the right", {0, 0, 1366, 768}, {0, 100, 600, 400}, true, true},
        {"a page of the device window, not modal", {0, 0, 1366, 768}, {300, 150, 500, 400}, false, true},
        {"a page of the device window with no side free", {0, 0, 1024, 768}, {132, 84, 760, 600}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetAvailableAreaOverride(c.screen);
        std::unique_ptr<QDialog> dialog = DialogWithControls(&frame, c.dialog.size());
        QRect helpRect;
        QRect dialogRect;
        std::vector<QRect> controls;
        const auto ask = [&] {
            dialog->move(c.dialog.topLeft());
            QLineEdit* first = dialog->findChild<QLineEdit*>();
            first->setFocus();
            QTest::keyClick(first, Qt::Key_F1);
            if (QWidget* w = ShownHelpWindow())
                helpRect = WindowFrameRect(w);
            dialogRect = WindowFrameRect(dialog.get());
            for (QWidget* control : dialog->findChildren<QWidget*>())
                if (control->window() == dialog.get())
                    controls.emplace_back(control->mapToGlobal(QPoint(0, 0)), control->size());
        };
        if (c.modal) {
            WhileModal(*dialog, ask);
        } else {
            dialog->show();
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
            ask();
        }
        ASSERT_TRUE(helpRect.isValid()) << "no help window";
        ExpectHelpClearOf(c.screen, helpRect, dialogRect, controls);
        if (c.beside) {
            EXPECT_FALSE(helpRect.intersects(dialogRect)) << RectText(helpRect) << " over " << RectText(dialogRect);
        }
        CloseHelpWindows();
    }
}

// A dialog that is controls all over (a file dialog's list, the access
// control's two lists) with no side that has room for help: help never lies
// over its controls; the dialog moves aside, within the screen, as little
// as makes room for help beside it.
TEST(ShowHelpPage, HelpOverADialogFullOfControlsMovesTheDialogAsideForIt) {
    HelpFrame shown;
    ASSERT_TRUE(shown.Ready());
    QMainWindow& frame = shown.frame;
    const QRect screen(0, 0, 1024, 768);
    SetAvailableAreaOverride(screen);
    const struct {
        const char* what;
        QRect dialog;
    } cases[] = {
        {"a file dialog in the middle", {200, 178, 624, 412}},
        {"a tall dialog of two lists", {308, 131, 402, 512}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDialog dialog(&frame);
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        auto* list = new QTextBrowser(&dialog);
        list->setGeometry(8, 8, c.dialog.width() - 16, c.dialog.height() - 56);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setGeometry(c.dialog.width() - 100, c.dialog.height() - 40, 90, 30);
        dialog.resize(c.dialog.size());
        const HelpAsked asked = AskHelpIn(dialog, c.dialog.topLeft(), list, {list, ok});
        ASSERT_TRUE(asked.help.isValid()) << "no help window";
        ExpectHelpClearOf(screen, asked.help, asked.dialog, asked.controls);
        CloseHelpWindows();
    }
}

// A set of tabs (a preferences sheet) shows one page's controls at a time:
// help never lies where another page's controls come up when the user
// turns to it.
TEST(ShowHelpPage, HelpLeavesClearWhereAnotherTabHasControls) {
    HelpFrame shown;
    ASSERT_TRUE(shown.Ready());
    QMainWindow& frame = shown.frame;
    const struct {
        const char* what;
        QRect screen;
        QRect dialog;
    } cases[] = {
        {"a sheet of tabs at 1024", {0, 0, 1024, 768}, {166, 181, 687, 413}},
        {"a sheet of tabs at 1366", {0, 0, 1366, 768}, {324, 200, 742, 374}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetAvailableAreaOverride(c.screen);
        QDialog dialog(&frame);
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        const int w = c.dialog.width();
        const int h = c.dialog.height();
        auto* tabs = new QTabWidget(&dialog);
        tabs->setGeometry(8, 8, w - 16, h - 56);
        auto* first = new QWidget();
        auto* top = new QLineEdit(first);
        top->setGeometry(10, 10, 300, 24);
        auto* second = new QWidget();
        auto* low = new QLineEdit(second);
        low->setGeometry(10, h - 120, 300, 24);
        tabs->addTab(first, QStringLiteral("Viewer"));
        tabs->addTab(second, QStringLiteral("CD"));
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setGeometry(w - 100, h - 40, 90, 30);
        dialog.resize(c.dialog.size());
        // What help must leave clear: the tabs' whole area and the buttons.
        const HelpAsked asked = AskHelpIn(dialog, c.dialog.topLeft(), top, {tabs, ok});
        ASSERT_TRUE(asked.help.isValid()) << "no help window";
        ExpectHelpClearOf(c.screen, asked.help, asked.dialog, asked.controls);
        CloseHelpWindows();
    }
}

// The text that says what a field is counts as much as the field: help
// never lies over a label (the fitting dialog's "Max Iterations:").
TEST(ShowHelpPage, HelpLeavesTheDialogsLabelsClear) {
    HelpFrame shown;
    ASSERT_TRUE(shown.Ready());
    QMainWindow& frame = shown.frame;
    const QRect screen(0, 0, 1366, 768);
    SetAvailableAreaOverride(screen);
    QDialog dialog(&frame);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* plot = new QTextBrowser(&dialog);
    plot->setGeometry(0, 0, 800, 300);
    auto* label = new QLabel(QStringLiteral("Max Iterations:"), &dialog);
    label->setGeometry(10, 550, 200, 24);
    auto* edit = new QLineEdit(&dialog);
    edit->setGeometry(500, 550, 100, 24);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setGeometry(700, 550, 90, 30);
    dialog.resize(800, 585);
    const HelpAsked asked = AskHelpIn(dialog, QPoint(300, 40), edit, {label});
    ASSERT_TRUE(asked.help.isValid()) << "no help window";
    ExpectHelpClearOf(screen, asked.help, asked.dialog, asked.controls);
    CloseHelpWindows();
}

TEST(ShowHelpPage, WithoutAnInstalledManualTheUserIsToldWhereItWasLookedFor) {
    // The test program's folder holds no manual.
    ASSERT_TRUE(ManualFolder().isEmpty());
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter(&boxes);
    ShowHelpPage(QStringLiteral("index.html"));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("The manual is not installed"), std::string::npos);
    EXPECT_NE(boxes.Boxes()[0].text.find("share/quellmark/manual"), std::string::npos);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), QStringLiteral("HelpWindow"));
}

} // namespace
