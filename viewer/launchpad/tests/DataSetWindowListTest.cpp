// The launch pad's list of data-set windows: opening, raising, the windows
// bar, the Single Window rule for live windows and closing them together.

#include "viewer/launchpad/DataSetWindowList.h"

#include "datamodel/DataStore.h"
#include "datamodel/FileFormats.h"
#include "livelink/RunPanesFile.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/qt/AboutDlg.h"
#include "support/qt/FileDialog.h"
#include "support/qt/GuiPresenter.h"
#include "support/qt/PrintTarget.h"
#include "support/qt/Help.h"
#include "support/qt/ScreenFit.h"
#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSViewCommands.h"
#include "viewer/dataset/qt/DSFrame.h"
#include "viewer/dataset/qt/DSPrint.h"
#include "viewer/dataset/qt/DSView.h"
#include "viewer/launchpad/DirTreeCtrl.h"
#include "viewer/launchpad/ExportDlg.h"
#include "viewer/launchpad/QMFormView.h"
#include "viewer/live/ClientInfo.h"
#include "WidgetTestUtil.h"
#include "../model/tests/OrdinaryUser.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <utility>

namespace {

QString WriteStore(const QTemporaryDir& dir, const QString& name) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension x("Wavelength", 4);
    for (int k = 0; k < 4; ++k)
        x[k] = static_cast<float>(200 + 10 * k);
    store.AddDimension(x);
    for (int k = 0; k < 4; ++k)
        store.SetDataValue(0, 0, k, static_cast<float>(k));
    store.selection.Reset(store);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(store.WriteQelBinaryXFile(path.toStdString()));
    return path;
}

// Refuses every close, as a window whose user keeps unsaved data would.
struct RefuseClose : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return false;
    }
};

// Records every box and, once, does what the user's event loop would do
// while the box is open.
struct BoxWithEvents : support::RecordingPresenter {
    std::function<void()> whileOpen;
    int Show(unsigned style, const std::string& title, const std::string& text) override {
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
        return RecordingPresenter::Show(style, title, text);
    }
};

// The header text the server sends for a run of the control program: a
// copy of the run stamped anew, with the run as its parent.
std::string LiveHeaderText(const DataStore& run, const std::string& name) {
    DataStore sent(run);
    sent.SetParentAttributes(run, name, false, false);
    std::ostringstream text(std::ios::binary);
    sent.WriteQelBinaryX(text);
    return text.str();
}

DataStore RunStore(const char* id) {
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    Dimension x("Wavelength", 4);
    for (int k = 0; k < 4; ++k)
        x[k] = static_cast<float>(200 + 10 * k);
    store.AddDimension(x);
    store.attributes.SetFileID(id);
    store.selection.Reset(store);
    return store;
}

// The manual beside the program has the page, and the section after "#" as
// an anchor the help window can scroll to.
bool ManualHasSection(const QString& page) {
    const QUrl url = support::qt::ManualPageUrl(page, QStringLiteral(QM_MANUAL_DIR));
    if (!url.isValid())
        return false;
    if (!url.hasFragment())
        return true;
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextDocument document;
    document.setHtml(QString::fromUtf8(file.readAll()));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(url.fragment()))
                return true;
    return false;
}

class WindowListTest : public ::testing::Test {
protected:
    WindowListTest() : installed(&boxes) {}
    void TearDown() override {
        list->CloseAllDataSetWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed;
    QTemporaryDir dir;
    CMainFrame pad{QStringLiteral("/data"), 1};
    CDataSetWindowList* list = new CDataSetWindowList(pad);
};

} // namespace

TEST_F(WindowListTest, AFileOpensOnceAndIsRaisedAfterwardsMatchedCaseSensitively) {
    const QString a = WriteStore(dir, "a.dsx");
    const QString upper = WriteStore(dir, "A.dsx");
    pad.OnOpenWindow(a);
    pad.OnOpenWindow(a);
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(list->FindDataSetWindow(a), list->GetDataSetWindow(0));
    list->ShowDataFile(upper);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetDataSetWindow(2), nullptr);
    EXPECT_EQ(list->CountDataSetViews(), 2);

    QComboBox* bar = pad.WindowsList();
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->itemText(0), "a.dsx");
    EXPECT_EQ(bar->itemText(1), "A.dsx");
    EXPECT_EQ(bar->currentIndex(), 1);

    // File > New twice: two empty windows; a file that fails to load is not listed.
    list->OpenDataSetWindow({}, false);
    list->OpenDataSetWindow({}, false);
    EXPECT_EQ(list->Count(), 4);
    EXPECT_FALSE(list->OpenDataSetWindow(dir.filePath("missing.dsx"), false));
    EXPECT_EQ(list->Count(), 4);
    EXPECT_EQ(boxes.Count(), 1u);

    // A closed window leaves the list and the bar.
    list->GetDataSetWindow(0)->close();
    Settle();
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(bar->count(), 3);
    EXPECT_EQ(bar->itemText(0), "A.dsx");

    pad.WindowsList()->activated(1);
    list->CloseAllDataSetWindows();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(bar->count(), 0);
}

// F1 asks for the manual's page of the window in front: a data-set window's
// own, the launch pad's when it is in front; Help Topics for the contents.
TEST_F(WindowListTest, HelpKeysAskForThePageOfTheWindowInFront) {
    std::vector<QString> pages;
    support::qt::SetHelpShower([&pages](const QString& page) { pages.push_back(page); });
    const QString a = WriteStore(dir, "a.dsx");
    pad.show();
    pad.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pad));
    QTest::keyClick(&pad, Qt::Key_F1);
    pad.OnOpenWindow(a);
    CDSFrame* window = list->FindDataSetWindow(a);
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_F1);
    // The modal smoothing dialog blocks both windows: F1 there asks for its own section.
    QString modalName;
    QTimer::singleShot(0, window, [&modalName] {
        QWidget* modal = nullptr;
        if (!QTest::qWaitFor([&modal] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 5000))
            return;
        modalName = QString::fromLatin1(modal->metaObject()->className());
        if (QTest::qWaitForWindowActive(modal)) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr && focus->window() == modal ? focus : modal, Qt::Key_F1);
        }
        static_cast<QDialog*>(modal)->reject();
    });
    ASSERT_TRUE(window->GetActiveView()->RunCommand(QStringLiteral("selectAll")));
    ASSERT_TRUE(window->GetActiveView()->RunCommand(QStringLiteral("smooth")));
    EXPECT_EQ(modalName, QStringLiteral("CSGSettingDlg"));
    pad.HelpActions().topics->trigger();
    support::qt::SetHelpShower({});
    EXPECT_EQ(pages, (std::vector<QString>{"launch-pad.html", "dataset-window.html", "processing.html#smoothing",
                                           "index.html"}));
}

// The dialogs of a data-set window and of the launch pad, each opened by
// its command, open their section with F1: the save dialogs the exporting
// page's saving section, the others their own; and every section the
// viewer names is one the help window finds on the manual's page.
TEST_F(WindowListTest, HelpKeyInEachDialogOfADataSetWindowAsksForItsSection) {
    std::vector<QString> pages;
    support::qt::SetHelpShower([&pages](const QString& page) { pages.push_back(page); });
    const QString a = WriteStore(dir, "a.dsx");
    pad.OnOpenWindow(a);
    CDSFrame* window = list->FindDataSetWindow(a);
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const struct {
        const char* command;
        const char* page;
    } cases[] = {
        {"saveAll", "exporting.html#saving"},
        {"saveCurrentPlot", "exporting.html#saving"},
        {"saveSelectedTraces", "exporting.html#saving"},
        {"smooth", "processing.html#smoothing"},
        {"setPlotLimits", "dataset-window.html#zoom"},
        {"selectionDialog", "dataset-window.html#selecting"},
        {"simpleMath", "processing.html#math"},
        {"convert", "processing.html#units"},
        {"fitting", "processing.html#fitting"},
    };
    for (const auto& c : cases) {
        // A dialog closed unanswered may leave nothing selected.
        ASSERT_TRUE(window->GetActiveView()->RunCommand(QStringLiteral("selectAll")));
        pages.clear();
        bool pressed = false;
        widgettest::PressInNextModalDialog(window, Qt::Key_F1, pressed);
        ASSERT_TRUE(window->GetActiveView()->RunCommand(QString::fromLatin1(c.command))) << c.command;
        // Some commands open their dialog once the event loop runs.
        EXPECT_TRUE(QTest::qWaitFor([&pressed] { return pressed; }, 5000))
            << c.command << (boxes.Count() ? " box: " + boxes.Boxes().back().text : std::string());
        EXPECT_EQ(pages, std::vector<QString>{QString::fromLatin1(c.page)}) << c.command;
    }

    // The launch pad's own dialogs, from its commands.
    CQMFormView* form = pad.GetFormView();
    form->SetRootFolder(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->SelectPath(a) && form->IsFileSelected(); }, 10000));
    const struct {
        const char* dialog;
        std::function<void()> open;
        const char* page;
    } padCases[] = {
        {"Export", [form] { form->ExportData(); }, "exporting.html#launch-pad"},
        {"Server", [this] { pad.OnGoOnlineCommand(); }, "running.html#following"},
    };
    for (const auto& c : padCases) {
        pages.clear();
        bool pressed = false;
        widgettest::PressInNextModalDialog(&pad, Qt::Key_F1, pressed);
        c.open();
        EXPECT_TRUE(QTest::qWaitFor([&pressed] { return pressed; }, 5000)) << c.dialog;
        EXPECT_EQ(pages, std::vector<QString>{QString::fromLatin1(c.page)}) << c.dialog;
    }
    support::qt::SetHelpShower({});
    for (const support::qt::HelpPageRule& rule : CMainFrame::HelpRules())
        EXPECT_TRUE(ManualHasSection(rule.page)) << rule.page.toStdString();
}

// The boxes and windows on the way to a print or a save open the section
// of what they ask about with F1: the box before printing on a computer
// without a printer, the print dialog after it, Print Preview, and Save
// Selected Traces' box when nothing is selected. Boxes have no parent
// window: without a section of their own they open their window's.
TEST_F(WindowListTest, HelpKeyInEachBoxAndPrintWindowOfADataSetWindowAsksForItsSection) {
    std::vector<QString> pages;
    support::qt::SetHelpShower([&pages](const QString& page) { pages.push_back(page); });
    support::qt::GuiMessagePresenter shown;
    support::ScopedMessagePresenter realBoxes(&shown);
    support::qt::SetPrinterLister([] { return QStringList(); });
    const QString a = WriteStore(dir, "a.dsx");
    pad.OnOpenWindow(a);
    CDSFrame* window = list->FindDataSetWindow(a);
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // F1 in each modal window that comes up, one after another, until
    // count of them were answered.
    QStringList seen;
    const auto pressInModals = [&seen](QObject* context, int count) {
        seen.clear();
        auto* look = new QTimer(context);
        look->setInterval(10);
        auto last = std::make_shared<QPointer<QWidget>>();
        QObject::connect(look, &QTimer::timeout, look, [look, last, count, &seen] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == last->data() || !QTest::qWaitForWindowActive(modal))
                return;
            *last = modal;
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr && focus->window() == modal ? focus : modal, Qt::Key_F1);
            seen << QString::fromLatin1(modal->metaObject()->className());
            if (seen.size() == count)
                look->deleteLater();
            static_cast<QDialog*>(modal)->reject();
        });
        look->start();
    };
    const struct {
        const char* what;
        const char* command;
        int modals;
        const char* pages;
    } cases[] = {
        {"Print: the box, then the print dialog", "print", 2, "exporting.html#printing exporting.html#printing"},
        {"Save Selected Traces with nothing selected", "saveSelectedTraces", 1, "exporting.html#saving"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(window->GetActiveView()->RunCommand(QStringLiteral("deselectAll")));
        pages.clear();
        pressInModals(window, c.modals);
        ASSERT_TRUE(window->GetActiveView()->RunCommand(QString::fromLatin1(c.command))) << c.what;
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == c.modals; }, 10000))
            << c.what << ": " << seen.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(QStringList(pages.begin(), pages.end()).join(QLatin1Char(' ')).toStdString(), c.pages) << c.what;
    }

    // Print Preview is a window of the data-set window's own.
    pages.clear();
    ASSERT_TRUE(window->GetActiveView()->RunCommand(QStringLiteral("printPreview")));
    CPreviewViewEx* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (preview = window->findChild<CPreviewViewEx*>()) != nullptr; }, 5000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    preview->Preview()->setFocus();
    QTest::keyClick(preview->Preview(), Qt::Key_F1);
    EXPECT_EQ(QStringList(pages.begin(), pages.end()).join(QLatin1Char(' ')).toStdString(), "exporting.html#printing");
    EXPECT_TRUE(ManualHasSection(QString::fromLatin1(support::qt::kPrintingHelpPage)));
    support::qt::SetPrinterLister({});
    support::qt::SetHelpShower({});
}

// F2 in the launch pad renames the file selected in the tree, as File >
// Rename does (which shows the key); the editor offers the name without
// its extension, so that what is typed keeps the file's type. A folder
// offers its whole name.
TEST_F(WindowListTest, F2RenamesTheSelectedFileWithTheNameOfferedWithoutItsExtension) {
    const QString a = WriteStore(dir, "run.dsx");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.2026")));
    pad.show();
    pad.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pad));
    auto* rename = pad.findChild<QAction*>(QStringLiteral("renameSelectedFile"));
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->shortcut(), QKeySequence(Qt::Key_F2));
    CQMFormView* form = pad.GetFormView();
    form->SetRootFolder(dir.path());
    CMultiTree* tree = form->Tree();
    const struct {
        QString path;
        const char* offered;
        const char* typed;
        QString renamed;
    } cases[] = {
        {a, "run", "melt", dir.filePath(QStringLiteral("melt.dsx"))},
        {dir.filePath(QStringLiteral("folder.2026")), "folder.2026", "old runs", dir.filePath(QStringLiteral("old runs"))},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->SelectPath(c.path) && form->GetSelectedPath() == c.path; }, 10000))
            << c.offered;
        tree->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rename->isEnabled(); }, 5000)) << c.offered;
        QTest::keyClick(tree, Qt::Key_F2);
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = tree->viewport()->findChild<QLineEdit*>()) != nullptr; }, 5000))
            << c.offered;
        EXPECT_EQ(editor->selectedText().toStdString(), c.offered);
        // Typing replaces what is offered.
        QTest::keyClicks(editor, QString::fromLatin1(c.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(c.renamed); }, 5000)) << c.renamed.toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.path)) << c.offered;
    }
}

// Alt and a menu title's key opens that menu in the launch pad and in a
// data-set window, wherever the focus is: no control takes such a key.
TEST_F(WindowListTest, NoControlOfAViewerWindowTakesAMenuTitlesKey) {
    const QString a = WriteStore(dir, "a.dsx");
    pad.show();
    pad.OnOpenWindow(a);
    CDSFrame* window = list->FindDataSetWindow(a);
    ASSERT_NE(window, nullptr);
    Settle();
    for (QMainWindow* each : {static_cast<QMainWindow*>(&pad), static_cast<QMainWindow*>(window)}) {
        ASSERT_GE(each->menuBar()->actions().size(), 2) << each->metaObject()->className();
        EXPECT_EQ(widgettest::ControlsTakingMenuKeys(*each, *each->menuBar()).join(QLatin1Char('\n')).toStdString(), "")
            << each->metaObject()->className();
    }
}

// On the screens of lab laptops, with and without a panel taking part of
// them, the launch pad and each data-set window open with their whole
// frame (title bar included) inside the available area, the first one
// level with the launch pad, each after it set off from the one before and
// never on the place of a window still open.
TEST(DataSetWindowPlacement, EveryWindowOpensInsideTheAvailableAreaSetOffFromTheLast) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    support::qt::ScreenFitter fitter;
    qApp->installEventFilter(&fitter);
    const QRect areas[] = {
        QRect(0, 0, 1024, 768),     // a laptop
        QRect(0, 32, 1024, 736),    // with a panel at the top
        QRect(0, 0, 1366, 728),     // a wide laptop, a panel at the bottom
        QRect(64, 0, 1536, 1000),   // a panel at the left
    };
    for (const QRect& area : areas) {
        const std::string where = QStringLiteral("%1,%2 %3 x %4")
                                      .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
                                      .toStdString();
        support::qt::SetAvailableAreaOverride(area);
        {
            CMainFrame pad{QStringLiteral("/data"), 1};
            pad.show();
            QApplication::processEvents();
            const QRect padFrame = support::qt::WindowFrameRect(&pad);
            EXPECT_TRUE(area.contains(padFrame)) << where << ": the launch pad";
            auto* list = new CDataSetWindowList(pad);
            // Windows kept open, more than the cascade has places for in
            // one round: none opens on the place of another.
            std::vector<QRect> before;
            for (int i = 0; i < 14; ++i) {
                ASSERT_TRUE(list->OpenDataSetWindow({}, false));
                QApplication::processEvents();
                CDSFrame* window = list->GetDataSetWindow(list->Count() - 1);
                ASSERT_NE(window, nullptr);
                const QRect frame = support::qt::WindowFrameRect(window);
                EXPECT_TRUE(area.contains(frame)) << where << ": window " << i;
                if (i == 0) {
                    EXPECT_EQ(frame.top(), padFrame.top()) << where;
                }
                for (const QRect& open : before)
                    EXPECT_NE(frame.topLeft(), open.topLeft()) << where << ": window " << i;
                before.push_back(frame);
            }
            list->CloseAllDataSetWindows();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    support::qt::SetAvailableAreaOverride(QRect());
    qApp->removeEventFilter(&fitter);
    EXPECT_EQ(boxes.Count(), 0u);
}

// Twenty runs on a 1600 x 1000 screen, Single Window, the control program's
// run button and progress at the bottom right (where it wrote them into the
// link folder): every run's window opens whole on the screen, as large as
// the first, and never over them.
TEST_F(WindowListTest, RunWindowsOpenClearOfTheControlProgramsRunPanes) {
    support::qt::ScreenFitter fitter;
    qApp->installEventFilter(&fitter);
    const QRect area(0, 0, 1600, 1000);
    support::qt::SetAvailableAreaOverride(area);
    const QRect panes(880, 840, 700, 160);
    auto link = pad.LiveLink();
    link.linkFolder = dir.path().toStdString();
    pad.SetLiveOptions(link);
    ASSERT_TRUE(livelink::WriteRunPanes(livelink::RunPanesPath(link.linkFolder),
                                        {panes.x(), panes.y(), panes.width(), panes.height()}));
    pad.show();
    Settle();
    ASSERT_TRUE(pad.SingleWindow());
    QSize first;
    for (int run = 1; run <= 20; ++run) {
        ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath(QStringLiteral("run%1.dsx").arg(run)), true));
        Settle();
        CDSFrame* window = list->GetDataSetWindow(list->Count() - 1);
        ASSERT_NE(window, nullptr);
        const QRect frame = support::qt::WindowFrameRect(window);
        if (run == 1)
            first = frame.size();
        EXPECT_TRUE(area.contains(frame)) << "run " << run;
        EXPECT_FALSE(frame.intersects(panes)) << "run " << run;
        EXPECT_EQ(frame.size(), first) << "run " << run;
    }
    support::qt::SetAvailableAreaOverride(QRect());
    qApp->removeEventFilter(&fitter);
}

// Every box a save, an export, a close, a rename, a delete or a folder
// command of the launch pad can raise, and the dialogs of the Directory
// menu and of About, open with F1 the manual's section about what they
// say or ask: a name saved as another type than the one chosen, a format
// that keeps one dimension only, unsaved data on closing, the trash, a
// name taken, no file manager, the root folder, the program's version.
TEST_F(WindowListTest, HelpKeyInEachBoxOfTheFileCommandsAsksForItsSection) {
    std::vector<QString> pages;
    support::qt::SetHelpShower([&pages](const QString& page) { pages.push_back(page); });
    support::qt::GuiMessagePresenter shown;
    support::ScopedMessagePresenter realBoxes(&shown);
    support::qt::ScriptedFileDialogs dialogs;

    // Spectra at three temperatures: more than SimpleCSV holds.
    DataStore melt(true);
    melt.AddProperty("CircularDichroism");
    Dimension x("Wavelength", 4);
    Dimension t("Temperature", 3);
    for (int k = 0; k < 4; ++k)
        x[k] = static_cast<float>(200 + 10 * k);
    for (int k = 0; k < 3; ++k)
        t[k] = static_cast<float>(20 + 10 * k);
    melt.AddDimension(x);
    melt.AddDimension(t);
    melt.selection.Reset(melt);
    const QString meltPath = dir.filePath(QStringLiteral("melt.dsx"));
    ASSERT_TRUE(melt.WriteQelBinaryXFile(meltPath.toStdString()));
    const QString a = WriteStore(dir, "a.dsx");
    WriteStore(dir, "b.dsx");
    pad.OnOpenWindow(meltPath);
    CDSFrame* window = list->FindDataSetWindow(meltPath);
    ASSERT_NE(window, nullptr);
    pad.show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    CQMFormView* form = pad.GetFormView();
    form->SetRootFolder(dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->SelectPath(a) && form->IsFileSelected(); }, 10000));

    // F1 in each modal window that comes up, then it is closed unanswered.
    QStringList seen;
    const auto pressInModals = [&seen](QObject* context) {
        seen.clear();
        auto* look = new QTimer(context);
        look->setInterval(10);
        auto last = std::make_shared<QPointer<QWidget>>();
        QObject::connect(look, &QTimer::timeout, look, [look, last, &seen] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == last->data() || !QTest::qWaitForWindowActive(modal))
                return;
            *last = modal;
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr && focus->window() == modal ? focus : modal, Qt::Key_F1);
            seen << QString::fromLatin1(modal->metaObject()->className());
            look->deleteLater();
            static_cast<QDialog*>(modal)->reject();
        });
        look->start();
    };
    const struct {
        const char* what;
        std::function<void()> open;
        const char* page;
    } cases[] = {
        {"a name with the extension of another type",
         [&] {
             dialogs.QueueAccept({dir.filePath(QStringLiteral("named.dsx"))}, fileformats::kJcampDx);
             window->GetActiveView()->RunCommand(QStringLiteral("saveCurrentPlot"));
         },
         "exporting.html#file-names"},
        {"SimpleCSV keeps one dimension",
         [&] {
             dialogs.QueueAccept({dir.filePath(QStringLiteral("melt.csv"))}, fileformats::kSimpleCsv);
             window->GetActiveView()->RunCommand(QStringLiteral("saveCurrentPlot"));
         },
         "exporting.html#saving"},
        {"an export from the launch pad: SimpleCSV keeps one dimension",
         [&] {
             CExportDlg exporting(&pad, &melt, {}, meltPath, dir.path());
             QComboBox* formats = exporting.FormatList();
             formats->setCurrentIndex(formats->findText(QStringLiteral("SimpleCSV"), Qt::MatchStartsWith));
             ASSERT_EQ(exporting.ChosenFormat(), fileformats::kSimpleCsv);
             dialogs.QueueAccept({dir.filePath(QStringLiteral("exported.csv"))}, 0);
             exporting.OnOK();
         },
         "exporting.html#launch-pad"},
        {"closing with unsaved data",
         [&] {
             window->GetActiveView()->RunCommand(QStringLiteral("selectAll"));
             window->GetActiveView()->RunCommand(QStringLiteral("averageAll"));
             window->close();
         },
         "dataset-window.html#windows"},
        {"delete", [&] { form->SelectPath(a); form->Delete(); }, "launch-pad.html#files"},
        {"a name taken",
         [&] {
             form->SelectPath(a);
             form->StartRename();
             form->RenameItem(QStringLiteral("b.dsx"));
         },
         "launch-pad.html#files"},
        {"browse for folders", [&] { form->BrowseForFolders(); }, "launch-pad.html#directory"},
        {"about",
         [&] {
             CAboutDlg about(&pad);
             about.exec();
         },
         "index.html#about"},
        {"Temperature Ramp Data of a file that is no ramp",
         [&] {
             form->SelectPath(a);
             form->TemperatureRampData();
         },
         "processing.html#launch-pad"},
        {"the link to the control program lost", [&] { pad.OnLiveNotify(LiveLinkLost, 0); },
         "running.html#following"},
        {"no file manager",
         [&] {
             CQMFormView::Desktop desktop;
             desktop.moveToTrash = [](const QString&) { return false; };
             desktop.openFolder = [](const QString&) { return false; };
             desktop.showProperties = [](const QString&) { return false; };
             desktop.chooseFolder = [](const QString&) { return QString(); };
             form->SetDesktop(desktop);
             form->SelectPath(a);
             form->ShowProperties();
         },
         "launch-pad.html#files"},
    };
    for (const auto& c : cases) {
        pages.clear();
        pressInModals(window);
        c.open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, 10000)) << c.what;
        EXPECT_EQ(QStringList(pages.begin(), pages.end()).join(QLatin1Char(' ')).toStdString(), c.page)
            << c.what << ": " << seen.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(ManualHasSection(QString::fromLatin1(c.page))) << c.page;
        Settle();
    }
    EXPECT_TRUE(QFileInfo::exists(a));
    support::qt::SetHelpShower({});
    boxes.QueueAnswer(IDNO); // the window with unsaved data closes at the end
}

// A run's window opens while the user works in the control program (whose
// run button answers Space): it is shown without taking the keyboard focus
// from the window that has it (the window manager is asked not to activate
// it). A file the user opens comes to the front as usual.
TEST_F(WindowListTest, ARunsWindowOpensWithoutTakingTheKeyboardFocus) {
    struct ShownHow : QObject {
        std::vector<bool> withoutActivating;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<CDSFrame*>(watched) != nullptr)
                withoutActivating.push_back(
                    static_cast<QWidget*>(watched)->testAttribute(Qt::WA_ShowWithoutActivating));
            return false;
        }
    } shown;
    qApp->installEventFilter(&shown);
    pad.show();
    Settle();
    ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath("run1.dsx"), true));
    Settle();
    pad.OnOpenWindow(WriteStore(dir, "a.dsx"));
    Settle();
    qApp->removeEventFilter(&shown);
    EXPECT_EQ(shown.withoutActivating, (std::vector<bool>{true, false}));
}

// With the launch pad minimized, a run's window comes up without bringing
// the launch pad back: a window restored from the task bar is made the
// active one, and the keys meant for the control program's run button
// (Space stops the run) would go to the viewer. A file the user opens brings the launch pad back.
TEST_F(WindowListTest, ARunsWindowLeavesAMinimizedLaunchPadMinimized) {
    pad.show();
    Settle();
    pad.showMinimized();
    Settle();
    ASSERT_TRUE(pad.isMinimized());
    ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath("run1.dsx"), true));
    Settle();
    EXPECT_TRUE(pad.isMinimized());
    CDSFrame* window = list->GetDataSetWindow(0);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));

    pad.OnOpenWindow(WriteStore(dir, "a.dsx"));
    Settle();
    EXPECT_FALSE(pad.isMinimized());
}

TEST_F(WindowListTest, SingleWindowClosesThePreviousLiveWindowNotTheLatestOneThroughItsNormalClose) {
    ASSERT_TRUE(pad.SingleWindow());
    const QString file = WriteStore(dir, "kept.dsx");
    ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath("run1.dsx"), true));
    QPointer<CDSFrame> firstLive = list->GetDataSetWindow(0);
    ASSERT_TRUE(list->OpenDataSetWindow(file, false));
    QPointer<CDSFrame> opened = list->GetDataSetWindow(1);

    // The earlier live window refuses to close (say, its data are unsaved): it stays.
    RefuseClose refuse;
    firstLive->installEventFilter(&refuse);
    ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath("run2.dsx"), true));
    Settle();
    EXPECT_FALSE(firstLive.isNull());
    EXPECT_FALSE(opened.isNull());
    EXPECT_EQ(list->Count(), 3);

    // Once it agrees, the next live window closes it; the file window stays.
    firstLive->removeEventFilter(&refuse);
    QPointer<CDSFrame> secondLive = list->GetDataSetWindow(2);
    ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath("run3.dsx"), true));
    Settle();
    EXPECT_FALSE(opened.isNull());
    EXPECT_TRUE(secondLive.isNull());
    EXPECT_FALSE(firstLive.isNull());
    EXPECT_EQ(list->Count(), 3);

    // Without Single Window nothing closes.
    pad.ToggleSingleWindow();
    ASSERT_TRUE(list->OpenDataSetWindow(dir.filePath("run4.dsx"), true));
    Settle();
    EXPECT_EQ(list->Count(), 4);
    pad.ToggleSingleWindow();
}

TEST_F(WindowListTest, ResetOfAWindowRebuildsTheWindowsBar) {
    const QString a = WriteStore(dir, "a.dsx");
    const QString b = WriteStore(dir, "b.dsx");
    ASSERT_TRUE(list->OpenDataSetWindow(a, false));
    ASSERT_TRUE(list->OpenDataSetWindow(b, false));
    QComboBox* bar = pad.WindowsList();
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->currentIndex(), 1);
    bar->clear(); // stale until rebuilt
    list->GetDataSetWindow(1)->RefreshLaunchPadList();
    ASSERT_EQ(bar->count(), 2);
    EXPECT_EQ(bar->itemText(1), "b.dsx");
}

// Stop, then Acquire half a second later (Single Window): the launch pad
// hears of the next run while the previous window still waits for its
// stored file. That window closes without asking when the control program
// stored its run; when it did not, the window keeps the run no file holds
// and nothing is asked while the new run goes. Either way the new run's
// events reach the new window.
TEST_F(WindowListTest, ARunAfterAStoppedOneReachesANewWindowAndAStoredRunIsNeverAskedAbout) {
    for (const bool stored : {true, false}) {
        BoxWithEvents asked;
        support::ScopedMessagePresenter installAsked(&asked);
        support::qt::ScriptedFileDialogs dialogs;
        QTemporaryDir data;
        pad.SetDataFolder([&data] { return data.path(); });
        LiveClientInfo().Reset();

        DataStore first = RunStore("{6F1C2A4E-0000-4000-8000-00000000B001}");
        LiveClientInfo().SetFileName("Spec00001.dsx");
        ASSERT_TRUE(LiveClientInfo().AppendText(LiveHeaderText(first, "Spec00001.dsx"), false, true));
        pad.OnLiveNotify(LiveFileName, 0);
        pad.OnLiveNotify(LiveHeaderReady, 0);
        ASSERT_EQ(list->Count(), 1);
        QPointer<CDSFrame> previous = list->GetDataSetWindow(0);
        EXPECT_EQ(previous->Path(), data.filePath("Spec00001.dsx").toStdString());
        pad.OnLiveNotify(LiveSessionClosed, 0); // stopped; stored a moment later
        ASSERT_TRUE(previous->AwaitingStoredRun());
        if (stored) {
            ASSERT_TRUE(first.WriteQelBinaryXFile(data.filePath("Spec00001.dsx").toStdString()));
        }

        DataStore second = RunStore("{6F1C2A4E-0000-4000-8000-00000000B002}");
        LiveClientInfo().SetFileName("Spec00002.dsx");
        ASSERT_TRUE(LiveClientInfo().AppendText(LiveHeaderText(second, "Spec00002.dsx"), false, true));
        asked.QueueAnswer(IDNO);
        asked.whileOpen = [this] { pad.OnLiveNotify(LiveHeaderReady, 0); };
        pad.OnLiveNotify(LiveFileName, 0);
        if (asked.whileOpen) // no box (yet): the header comes now
            std::exchange(asked.whileOpen, nullptr)();
        Settle();

        EXPECT_EQ(previous.isNull(), stored) << stored;
        EXPECT_EQ(asked.Count(), 0u) << stored;
        EXPECT_TRUE(dialogs.Requests().empty()) << stored;
        ASSERT_EQ(list->Count(), stored ? 1 : 2) << stored;
        CDSFrame* next = list->GetDataSetWindow(list->Count() - 1);
        EXPECT_EQ(next->Path(), data.filePath("Spec00002.dsx").toStdString());
        EXPECT_TRUE(next->IsLive());
        EXPECT_EQ(next->WindowCount(), 1) << "the new run's header reached another window";
        pad.OnLiveNotify(LiveSessionClosed, 0);
        list->CloseAllDataSetWindows();
        LiveClientInfo().Reset();
    }
}

namespace {

// The control program's run as the launch pad hears of it: the file name,
// then the header of the server's copy.
void HearOfRun(CMainFrame& pad, const DataStore& run, const std::string& name) {
    LiveClientInfo().Reset();
    LiveClientInfo().SetFileName(name);
    ASSERT_TRUE(LiveClientInfo().AppendText(LiveHeaderText(run, name), false, true));
    pad.OnLiveNotify(LiveFileName, 0);
    pad.OnLiveNotify(LiveHeaderReady, 0);
}

// The window the launch pad opens for a run heard of now, waiting only
// briefly for the control program to store the run once it ends.
QPointer<CDSFrame> WindowOfRun(CMainFrame& pad, CDataSetWindowList& list, const DataStore& run,
                               const std::string& name) {
    HearOfRun(pad, run, name);
    QPointer<CDSFrame> window = list.GetDataSetWindow(list.Count() - 1);
    if (window)
        window->SetStoredWaitMs(2 * CDSFrame::kStoredPollMs);
    return window;
}

// The user's work in a window: the trace smoothed, appended or replacing
// the original in the store.
void Smooth(CDSFrame& frame, bool replacing) {
    CDSView* view = frame.GetActiveView();
    ASSERT_NE(view, nullptr);
    DSViewCommands commands(view->GetDocument(), view->Model());
    const CDataSet smoothed = view->GetDocument().GetDataSet()->Subset({1});
    if (replacing)
        commands.ReplaceSmoothed(*frame.WorkingStore(), smoothed, {0});
    else
        ASSERT_TRUE(commands.AppendSmoothed(smoothed, nullptr));
}

} // namespace

// A run's window refuses to close while its run goes; F1 in that box opens
// the section on following a run.
TEST_F(WindowListTest, ClosingARunsWindowWhileItGoesOpensTheSectionOnFollowingRuns) {
    struct PageRecorder : support::RecordingPresenter {
        std::vector<QString> pages;
        int Show(unsigned style, const std::string& title, const std::string& text) override {
            pages.push_back(support::qt::BoxHelpPage::Current());
            return RecordingPresenter::Show(style, title, text);
        }
    } asked;
    support::ScopedMessagePresenter installAsked(&asked);
    DataStore run = RunStore("{6F1C2A4E-0000-4000-8000-00000000E001}");
    QPointer<CDSFrame> window = WindowOfRun(pad, *list, run, "Spec00007.dsx");
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->close());
    ASSERT_EQ(asked.pages.size(), 1u);
    EXPECT_NE(asked.Boxes().front().text.find("Acquistion in progress."), std::string::npos);
    EXPECT_EQ(asked.pages.front().toStdString(), "running.html#following");
    EXPECT_TRUE(ManualHasSection(asked.pages.front()));
    pad.OnLiveNotify(LiveSessionClosed, 0);
    list->CloseAllDataSetWindows();
    LiveClientInfo().Reset();
}

// Single Window: the next run closes the previous run's window only when
// no work of the user's would go with it. A window that holds traces
// smoothed after its run was stored, or a run no file holds (the link was
// lost, or the control program has not stored it), stays as it is, and
// nothing is asked while the new run goes: the run takes a new window.
// A run stored a moment after the next one started closes its window then,
// unless the user has worked in it meanwhile.
TEST_F(WindowListTest, ANewRunNeverClosesAWindowHoldingUnsavedWork) {
    enum class Before {
        Stored,
        StoredThenSmoothed,
        StoredThenReplacedBySmoothing,
        LinkLost,
        StoredLater,
        StoredLaterSmoothedBefore
    };
    const struct {
        const char* what;
        Before before;
        bool kept;
    } cases[] = {
        {"stored, untouched", Before::Stored, false},
        {"stored, then smoothed", Before::StoredThenSmoothed, true},
        {"stored, then smoothed in place", Before::StoredThenReplacedBySmoothing, true},
        {"link lost", Before::LinkLost, true},
        {"stored after the next run started", Before::StoredLater, false},
        {"stored later, smoothed before", Before::StoredLaterSmoothedBefore, true},
    };
    ASSERT_TRUE(pad.SingleWindow());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::RecordingPresenter asked;
        support::ScopedMessagePresenter installAsked(&asked);
        support::qt::ScriptedFileDialogs dialogs;
        QTemporaryDir data;
        pad.SetDataFolder([&data] { return data.path(); });
        const std::string firstPath = data.filePath("Spec00001.dsx").toStdString();

        DataStore first = RunStore("{6F1C2A4E-0000-4000-8000-00000000C001}");
        HearOfRun(pad, first, "Spec00001.dsx");
        ASSERT_EQ(list->Count(), 1);
        QPointer<CDSFrame> previous = list->GetDataSetWindow(0);
        if (c.kept) // its wait for the file ends without it: not a whole wait long
            previous->SetStoredWaitMs(5 * CDSFrame::kStoredPollMs);
        const bool storedNow = c.before == Before::Stored ||
                               c.before == Before::StoredThenSmoothed ||
                               c.before == Before::StoredThenReplacedBySmoothing;
        if (storedNow) {
            ASSERT_TRUE(first.WriteQelBinaryXFile(firstPath));
        }
        QStringList titles;
        QObject::connect(previous.data(), &QWidget::windowTitleChanged,
                         [&titles](const QString& title) { titles << title; });
        if (c.before == Before::LinkLost) {
            list->OnLiveEvent(LiveLinkLost);
            pad.OnLiveNotify(LiveSessionClosed, 0);
        } else {
            pad.OnLiveNotify(LiveSessionClosed, 0);
        }
        if (storedNow) {
            ASSERT_TRUE(previous->WorkingStore()->IsSaved());
            // A run stored by its end is never called not stored, not even for a moment.
            EXPECT_FALSE(titles.join('|').contains(QStringLiteral("not stored"))) << titles.join('|').toStdString();
        }
        if (c.before == Before::StoredThenSmoothed || c.before == Before::StoredLaterSmoothedBefore)
            Smooth(*previous, false);
        if (c.before == Before::StoredThenReplacedBySmoothing)
            Smooth(*previous, true);
        const int traces = previous->GetActiveView()->GetDocument().GetDataSet()->GetTraceCount();

        DataStore second = RunStore("{6F1C2A4E-0000-4000-8000-00000000C002}");
        HearOfRun(pad, second, "Spec00002.dsx");
        Settle();
        if (c.before == Before::StoredLater || c.before == Before::StoredLaterSmoothedBefore) {
            ASSERT_FALSE(previous.isNull());
            ASSERT_TRUE(first.WriteQelBinaryXFile(firstPath));
            if (c.kept) {
                QTRY_VERIFY_WITH_TIMEOUT(previous.isNull() || !previous->AwaitingStoredRun(),
                                         10000);
                ASSERT_FALSE(previous.isNull());
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(previous.isNull(), 10000);
            }
            Settle();
        }

        EXPECT_TRUE(asked.Boxes().empty()) << asked.Boxes()[0].text;
        EXPECT_TRUE(dialogs.Requests().empty());
        EXPECT_EQ(previous.isNull(), !c.kept);
        ASSERT_EQ(list->Count(), c.kept ? 2 : 1);
        CDSFrame* next = list->GetDataSetWindow(list->Count() - 1);
        EXPECT_NE(next, previous.data());
        EXPECT_EQ(next->Path(), data.filePath("Spec00002.dsx").toStdString());
        EXPECT_TRUE(next->IsLive());
        EXPECT_EQ(next->WindowCount(), 1) << "the new run's header reached another window";
        if (c.kept) {
            // The work stays until the user closes the window; then it is asked about.
            EXPECT_FALSE(previous->IsLive());
            EXPECT_EQ(previous->GetActiveView()->GetDocument().GetDataSet()->GetTraceCount(),
                      traces);
            EXPECT_TRUE(previous->HoldsUnsavedWork());
            asked.QueueAnswer(IDNO);
            EXPECT_TRUE(previous->close());
            EXPECT_EQ(asked.Count(), 1u);
        }
        pad.OnLiveNotify(LiveSessionClosed, 0);
        list->CloseAllDataSetWindows();
        Settle();
        LiveClientInfo().Reset();
    }
}

// The run a live window took from the control program's file is listed in
// the launch pad's tree at once, in the folder the tree shows.
TEST_F(WindowListTest, AStoredRunShowsInTheLaunchPadsTreeAtOnce) {
    support::qt::ScriptedFileDialogs dialogs;
    QTemporaryDir data;
    pad.SetDataFolder([&data] { return data.path(); });
    pad.GetFormView()->SetRootFolder(data.path());
    CMultiTree* tree = pad.GetFormView()->Tree();
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 0);
    DataStore run = RunStore("{6F1C2A4E-0000-4000-8000-00000000C003}");
    HearOfRun(pad, run, "Spec00003.dsx");
    ASSERT_TRUE(run.WriteQelBinaryXFile(data.filePath("Spec00003.dsx").toStdString()));
    pad.OnLiveNotify(LiveSessionClosed, 0); // takes the file at once
    ASSERT_TRUE(list->GetDataSetWindow(0)->WorkingStore()->IsSaved());
    EXPECT_NE(tree->FindItem(data.filePath("Spec00003.dsx")), nullptr);
    EXPECT_EQ(boxes.Count(), 0u);
    list->CloseAllDataSetWindows();
    LiveClientInfo().Reset();
}

// A run's window is named after the file the control program stores the run
// in. Where the run was never stored (the link was lost, the control program
// stopped first) that name may hold another run: opening that file (File >
// Open, a double-click in the tree) opens it in a window of its own and
// never brings the run's window forward; the run's window and its entry in
// the windows bar do not claim the file. A window that took the stored run
// from the file is the file's window.
TEST_F(WindowListTest, OpeningAFileNeverBringsForwardARunNoFileHolds) {
    enum class Run { Stored, LinkLost, NeverStored, StillLive };
    const struct {
        const char* what;
        Run run;
    } cases[] = {
        {"stored", Run::Stored},
        {"link lost, never stored", Run::LinkLost},
        {"session closed, never stored", Run::NeverStored},
        {"still live", Run::StillLive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::RecordingPresenter asked;
        support::ScopedMessagePresenter installAsked(&asked);
        support::qt::ScriptedFileDialogs dialogs;
        QTemporaryDir data;
        pad.SetDataFolder([&data] { return data.path(); });
        const QString path = data.filePath("Spec00004.dsx");

        DataStore run = RunStore("{6F1C2A4E-0000-4000-8000-00000000D001}");
        QPointer<CDSFrame> runWindow = WindowOfRun(pad, *list, run, "Spec00004.dsx");
        ASSERT_EQ(list->Count(), 1);
        ASSERT_FALSE(runWindow.isNull());
        if (c.run == Run::Stored) {
            ASSERT_TRUE(run.WriteQelBinaryXFile(path.toStdString()));
        }
        if (c.run == Run::LinkLost)
            pad.OnLiveNotify(LiveServerClosed, 0);
        else if (c.run != Run::StillLive)
            pad.OnLiveNotify(LiveSessionClosed, 0);
        if (c.run == Run::LinkLost || c.run == Run::NeverStored) {
            QTRY_VERIFY_WITH_TIMEOUT(!runWindow->AwaitingStoredRun(), 5000);
        }
        ASSERT_EQ(runWindow->Path(), path.toStdString());

        // Another run of that name, in the file now.
        if (c.run != Run::Stored) {
            DataStore other = RunStore("{6F1C2A4E-0000-4000-8000-00000000D002}");
            ASSERT_TRUE(other.WriteQelBinaryXFile(path.toStdString()));
        }
        pad.OnOpenWindow(path);
        Settle();
        QComboBox* bar = pad.WindowsList();
        if (c.run == Run::Stored) {
            EXPECT_EQ(list->Count(), 1);
            EXPECT_EQ(list->FindDataSetWindow(path), runWindow.data());
            EXPECT_EQ(runWindow->Title(), path);
            ASSERT_EQ(bar->count(), 1);
            EXPECT_EQ(bar->itemText(0), "Spec00004.dsx");
        } else {
            ASSERT_EQ(list->Count(), 2);
            CDSFrame* opened = list->GetDataSetWindow(1);
            EXPECT_NE(opened, runWindow.data());
            EXPECT_EQ(list->FindDataSetWindow(path), opened);
            EXPECT_EQ(opened->WorkingStore()->attributes.GetFileID(), "{6F1C2A4E-0000-4000-8000-00000000D002}");
            EXPECT_EQ(opened->Title(), path);
            // The run's window keeps its data and its name, and says that
            // no file holds them.
            EXPECT_EQ(runWindow->WorkingStore()->parentAttributes.GetFileID(),
                      "{6F1C2A4E-0000-4000-8000-00000000D001}");
            // Named after the run, not after the file: no ".dsx", no folder.
            const QString mark = QString::fromLatin1(c.run == Run::StillLive ? CDSFrame::kLiveMark
                                                                            : CDSFrame::kNotStoredMark);
            EXPECT_EQ(runWindow->Title(), "Spec00004" + mark);
            EXPECT_TRUE(runWindow->windowTitle().startsWith("Spec00004" + mark))
                << runWindow->windowTitle().toStdString();
            ASSERT_EQ(bar->count(), 2);
            EXPECT_EQ(bar->itemText(0), "Spec00004" + mark);
            EXPECT_EQ(bar->itemText(1), "Spec00004.dsx");
            EXPECT_EQ(bar->currentIndex(), 1);
            // Opening it again brings the file's window forward.
            pad.OnOpenWindow(path);
            EXPECT_EQ(list->Count(), 2);
        }
        EXPECT_TRUE(dialogs.Requests().empty());
        EXPECT_TRUE(asked.Boxes().empty()) << asked.Boxes()[0].text;
        if (c.run == Run::StillLive)
            pad.OnLiveNotify(LiveSessionClosed, 0);
        QTRY_VERIFY_WITH_TIMEOUT(runWindow.isNull() || !runWindow->AwaitingStoredRun(), 5000);
        list->CloseAllDataSetWindows();
        Settle();
        LiveClientInfo().Reset();
    }
}

// Closing the launch pad, or View > Close All Viewer Windows, with a window
// whose processing is not saved asks about that window as its own close
// does, after the launch pad's own question: Cancel there, or a save that
// is cancelled, keeps every window open with its data; No closes without
// saving; Yes saves before the windows close.
TEST(DataSetWindowsClosing, UnsavedProcessingIsAskedAboutBeforeTheWindowsClose) {
    enum class Way { LaunchPad, CloseAll };
    enum class Answer { Cancel, YesThenCancelTheSave, No, YesAndSave };
    const struct {
        const char* what;
        Way way;
        Answer answer;
        bool closed;
    } cases[] = {
        {"launch pad, Cancel", Way::LaunchPad, Answer::Cancel, false},
        {"launch pad, save cancelled", Way::LaunchPad, Answer::YesThenCancelTheSave, false},
        {"launch pad, No", Way::LaunchPad, Answer::No, true},
        {"launch pad, Yes", Way::LaunchPad, Answer::YesAndSave, true},
        {"close all, Cancel", Way::CloseAll, Answer::Cancel, false},
        {"close all, Yes", Way::CloseAll, Answer::YesAndSave, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter installed(&boxes);
        support::qt::ScriptedFileDialogs dialogs;
        QTemporaryDir dir;
        const QString saved = WriteStore(dir, "saved.dsx");
        const QString worked = WriteStore(dir, "worked.dsx");
        CMainFrame pad{dir.path(), 1};
        auto* list = new CDataSetWindowList(pad);
        pad.OnOpenWindow(saved);
        pad.OnOpenWindow(worked);
        ASSERT_EQ(list->Count(), 2);
        QPointer<CDSFrame> window = list->GetDataSetWindow(1);
        window->WorkingStore()->SetSaved(false); // processed, not saved
        const QString copy = dir.filePath(QStringLiteral("processed.dsx"));
        // The launch pad's own question comes first: "All the graph windows
        // will be closed...".
        if (c.way == Way::LaunchPad)
            boxes.QueueAnswer(IDOK);
        switch (c.answer) {
        case Answer::Cancel:
            boxes.QueueAnswer(IDCANCEL);
            break;
        case Answer::YesThenCancelTheSave:
            boxes.QueueAnswer(IDYES);
            dialogs.QueueCancel();
            break;
        case Answer::No:
            boxes.QueueAnswer(IDNO);
            break;
        case Answer::YesAndSave:
            boxes.QueueAnswer(IDYES);
            dialogs.QueueAccept({copy});
            break;
        }
        if (c.way == Way::LaunchPad) {
            pad.show();
            EXPECT_EQ(pad.close(), c.closed);
        } else {
            QAction* closeAll = pad.findChild<QAction*>(QStringLiteral("closeAllDataSetWindows"));
            ASSERT_NE(closeAll, nullptr);
            closeAll->trigger();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto& shown = boxes.Boxes();
        const auto asked = std::count_if(shown.begin(), shown.end(), [](const auto& box) {
            return box.text == "Data is not saved.  Would you like to save it now?\n";
        });
        EXPECT_EQ(asked, 1) << "the window with unsaved processing is asked about once";
        if (c.closed) {
            EXPECT_TRUE(window.isNull() || !window->isVisible());
            EXPECT_EQ(list->Count(), 0);
        } else {
            ASSERT_FALSE(window.isNull());
            EXPECT_FALSE(window->WorkingStore()->IsSaved()) << "the processing is kept";
            EXPECT_EQ(list->Count(), 2);
        }
        EXPECT_EQ(QFile::exists(copy), c.answer == Answer::YesAndSave);
        list->CloseAllDataSetWindows();
    }

    // An end nobody can answer (a logout ends the viewer on its signal, the
    // launch pad goes without its close): the window that held unsaved data
    // is named where the end is logged.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    support::ScopedDiagnosticCapture log;
    QTemporaryDir dir;
    const QString worked = WriteStore(dir, "worked.dsx");
    {
        CMainFrame pad{dir.path(), 1};
        auto* list = new CDataSetWindowList(pad);
        pad.OnOpenWindow(worked);
        ASSERT_EQ(list->Count(), 1);
        list->GetDataSetWindow(0)->WorkingStore()->SetSaved(false);
    }
    EXPECT_NE(log.Text().find(worked.toStdString() + " closed as the viewer ended, with data that was not saved"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(boxes.Count(), 0u);
}

// The viewer ends without the launch pad's close (a logout, the display
// gone) some time after it lost the link to a control program that was
// killed during a run. The run's window holds what it received, stored
// nowhere then; the control program's next start may have stored the run's
// copy since, under the run's name. The end names only windows whose data
// no file holds: not the one whose run is in its file now, but one whose
// name holds nothing or another run, or an earlier copy of its run without
// the last points the window received, or whose user made traces in it.
TEST(DataSetWindowsClosing, AnEndNamesOnlyRunWindowsWhoseDataIsStoredNowhere) {
    enum class Since { Nothing, ItsRunStored, AnotherRunStored, AnEarlierCopyStored, ItsRunStoredAfterSmoothing };
    const struct {
        const char* what;
        Since since;
        bool named;
    } cases[] = {
        {"nothing stored since", Since::Nothing, true},
        {"its run stored since", Since::ItsRunStored, false},
        {"another run stored under its name", Since::AnotherRunStored, true},
        {"an earlier copy of its run stored since", Since::AnEarlierCopyStored, true},
        {"its run stored since, traces made in the window", Since::ItsRunStoredAfterSmoothing, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter installed(&boxes);
        support::ScopedDiagnosticCapture log;
        QTemporaryDir data;
        const std::string path = data.filePath(QStringLiteral("Spec00002.dsx")).toStdString();
        DataStore run = RunStore("{6F1C2A4E-0000-4000-8000-00000000C021}");
        {
            CMainFrame pad{data.path(), 1};
            auto* list = new CDataSetWindowList(pad);
            pad.SetDataFolder([&data] { return data.path(); });
            QPointer<CDSFrame> window = WindowOfRun(pad, *list, run, "Spec00002.dsx");
            ASSERT_FALSE(window.isNull());
            // Every point of the run came: (index, value) rows.
            std::string rows;
            for (int32_t k = 0; k < 4; ++k) {
                const float value = static_cast<float>(k + 1);
                rows.append(reinterpret_cast<const char*>(&k), 4);
                rows.append(reinterpret_cast<const char*>(&value), 4);
            }
            ASSERT_EQ(LiveClientInfo().UnpackPoints(rows, 4), 4);
            list->OnLiveEvent(LiveLinkLost);
            QTRY_VERIFY_WITH_TIMEOUT(window.isNull() || !window->AwaitingStoredRun(), 5000);
            ASSERT_FALSE(window.isNull());
            ASSERT_TRUE(window->HoldsUnsavedWork()) << "stored nowhere when the link was lost";
            if (c.since == Since::ItsRunStoredAfterSmoothing)
                Smooth(*window, false);
            if (c.since == Since::ItsRunStored || c.since == Since::ItsRunStoredAfterSmoothing) {
                ASSERT_TRUE(run.WriteQelBinaryXFile(path));
            }
            if (c.since == Since::AnotherRunStored) {
                ASSERT_TRUE(RunStore("{6F1C2A4E-0000-4000-8000-00000000C022}").WriteQelBinaryXFile(path));
            }
            if (c.since == Since::AnEarlierCopyStored) {
                // Taken while the run went: its last two points still missing.
                DataStore copy = run;
                for (int k = 0; k < 4; ++k)
                    copy.SetDataValue(0, 0, k, k < 2 ? static_cast<float>(k + 1) : std::nanf(""));
                ASSERT_TRUE(copy.WriteQelBinaryXFile(path));
            }
        }
        const bool named =
            log.Text().find(path + " closed as the viewer ended, with data that was not saved") != std::string::npos;
        EXPECT_EQ(named, c.named) << log.Text();
        EXPECT_EQ(boxes.Count(), 0u);
        LiveClientInfo().Reset();
    }
}

// A run the control program did not live to store is stored by its next
// start (the copy of the run it kept): the run's window, which had stopped
// looking for the file, takes it when it comes and no longer says the run
// was not stored. Files of other runs in the folder change nothing.
TEST_F(WindowListTest, ARunStoredAfterItsWindowStoppedLookingIsTakenWhenItsFileComes) {
    support::RecordingPresenter asked;
    support::ScopedMessagePresenter installAsked(&asked);
    QTemporaryDir data;
    pad.SetDataFolder([&data] { return data.path(); });
    const QString path = data.filePath("Run00061.dsx");
    DataStore run = RunStore("{6F1C2A4E-0000-4000-8000-00000000E101}");
    QPointer<CDSFrame> runWindow = WindowOfRun(pad, *list, run, "Run00061.dsx");
    ASSERT_FALSE(runWindow.isNull());
    pad.OnLiveNotify(LiveServerClosed, 0); // killed: the run is stored nowhere
    QTRY_VERIFY_WITH_TIMEOUT(!runWindow->AwaitingStoredRun(), 5000);
    ASSERT_EQ(runWindow->Title(), QStringLiteral("Run00061 - run not stored"));

    ASSERT_TRUE(RunStore("{6F1C2A4E-0000-4000-8000-00000000E102}")
                    .WriteQelBinaryXFile(data.filePath("Run00062.dsx").toStdString()));
    QTest::qWait(300);
    EXPECT_EQ(runWindow->Title(), QStringLiteral("Run00061 - run not stored"));

    ASSERT_TRUE(run.WriteQelBinaryXFile(path.toStdString()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runWindow->Title() == path; }, 5000)) << runWindow->Title().toStdString();
    EXPECT_TRUE(runWindow->HoldsFile());
    EXPECT_FALSE(runWindow->HoldsUnsavedWork());
    EXPECT_EQ(pad.WindowsList()->itemText(0), QStringLiteral("Run00061.dsx"));
    EXPECT_EQ(asked.Count(), 0u);
}

// The copy stored may end before the last points the window received (it
// was kept while the run went): the window keeps what it received, unsaved,
// and its title says that the run is stored with fewer points.
TEST_F(WindowListTest, ARunStoredWithFewerPointsThanItsWindowHoldsIsSaidToBe) {
    support::RecordingPresenter asked;
    support::ScopedMessagePresenter installAsked(&asked);
    QTemporaryDir data;
    pad.SetDataFolder([&data] { return data.path(); });
    const QString path = data.filePath("Run00063.dsx");
    DataStore run = RunStore("{6F1C2A4E-0000-4000-8000-00000000E103}");
    QPointer<CDSFrame> runWindow = WindowOfRun(pad, *list, run, "Run00063.dsx");
    ASSERT_FALSE(runWindow.isNull());
    std::string rows;
    for (int32_t k = 0; k < 4; ++k) {
        const float value = static_cast<float>(k + 1);
        rows.append(reinterpret_cast<const char*>(&k), 4);
        rows.append(reinterpret_cast<const char*>(&value), 4);
    }
    ASSERT_EQ(LiveClientInfo().UnpackPoints(rows, 4), 4);
    list->OnLiveEvent(LiveLinkLost);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runWindow->AwaitingStoredRun(); }, 5000));
    ASSERT_EQ(runWindow->Title(), QStringLiteral("Run00063 - run not stored"));

    DataStore copy = run;
    for (int k = 0; k < 4; ++k)
        copy.SetDataValue(0, 0, k, k < 2 ? static_cast<float>(k + 1) : std::nanf(""));
    ASSERT_TRUE(copy.WriteQelBinaryXFile(path.toStdString()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runWindow->Title() == "Run00063 - stored with fewer points"; }, 5000))
        << runWindow->Title().toStdString();
    EXPECT_EQ(pad.WindowsList()->itemText(0), QStringLiteral("Run00063 - stored with fewer points"));
    EXPECT_FALSE(runWindow->HoldsFile());
    EXPECT_TRUE(runWindow->HoldsUnsavedWork());
    EXPECT_EQ(asked.Count(), 0u);
    LiveClientInfo().Reset();
}

// A run that was never stored (the control program was killed) keeps its
// window, named after the run so that it is not taken for the file of that
// name. Saving it never writes over that file, which may hold another run
// by then: where the name is taken, the save dialog proposes a free name
// beside it; where it is free, the run is stored under its own name.
TEST_F(WindowListTest, SavingARunNeverStoredNeverWritesOverTheFileOfItsName) {
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "the name taken by another run" : "the name free");
        support::RecordingPresenter asked;
        support::ScopedMessagePresenter installAsked(&asked);
        support::qt::ScriptedFileDialogs dialogs;
        QTemporaryDir data;
        pad.SetDataFolder([&data] { return data.path(); });
        const QString path = data.filePath("Spec00060.dsx");
        DataStore run = RunStore("{6F1C2A4E-0000-4000-8000-00000000E001}");
        QPointer<CDSFrame> runWindow = WindowOfRun(pad, *list, run, "Spec00060.dsx");
        ASSERT_EQ(list->Count(), 1);
        ASSERT_FALSE(runWindow.isNull());
        pad.OnLiveNotify(LiveServerClosed, 0); // killed: the run is stored nowhere
        QTRY_VERIFY_WITH_TIMEOUT(!runWindow->AwaitingStoredRun(), 5000);
        EXPECT_EQ(runWindow->Title(), QStringLiteral("Spec00060 - run not stored"));
        EXPECT_EQ(pad.WindowsList()->itemText(0), QStringLiteral("Spec00060 - run not stored"));
        // Its plot windows, whose titles the frame shows beside its own when
        // one is maximized, name the run too.
        const QList<QMdiSubWindow*> plots = runWindow->findChildren<QMdiSubWindow*>();
        ASSERT_FALSE(plots.isEmpty());
        for (const QMdiSubWindow* plot : plots)
            EXPECT_EQ(plot->windowTitle(), QStringLiteral("Spec00060"));
        if (taken) {
            DataStore other = RunStore("{6F1C2A4E-0000-4000-8000-00000000E002}");
            ASSERT_TRUE(other.WriteQelBinaryXFile(path.toStdString()));
            // Another file of the proposed name is passed over too.
            DataStore third = RunStore("{6F1C2A4E-0000-4000-8000-00000000E003}");
            ASSERT_TRUE(third.WriteQelBinaryXFile(data.filePath("Spec00060 (2).dsx").toStdString()));
            dialogs.QueueAccept({data.filePath("Spec00060 (3).dsx")});
        }
        asked.QueueAnswer(IDYES); // "Data is not saved.  Would you like to save it now?"
        EXPECT_TRUE(runWindow->close());
        Settle();
        ASSERT_EQ(asked.Count(), 1u);
        const QString stored = taken ? data.filePath("Spec00060 (3).dsx") : path;
        DataStore read(true);
        ASSERT_TRUE(read.Load(stored.toStdString()));
        EXPECT_EQ(read.parentAttributes.GetFileID(), "{6F1C2A4E-0000-4000-8000-00000000E001}");
        if (taken) {
            ASSERT_EQ(dialogs.Requests().size(), 1u);
            EXPECT_EQ(dialogs.Requests()[0].fileName, QStringLiteral("Spec00060 (3).dsx"));
            EXPECT_EQ(QDir(dialogs.Requests()[0].initialFolder), QDir(data.path()));
            DataStore other(true);
            ASSERT_TRUE(other.Load(path.toStdString()));
            EXPECT_EQ(other.attributes.GetFileID(), "{6F1C2A4E-0000-4000-8000-00000000E002}");
        } else {
            EXPECT_TRUE(dialogs.Requests().empty());
        }
        list->CloseAllDataSetWindows();
        Settle();
        LiveClientInfo().Reset();
    }
}

// A file that cannot be read, on every way a file reaches the viewer (File >
// Open, a double-click in the tree, the command line and a hand-over all
// open through the launch pad; a drop on a window; the tree's Export Data):
// one box that names the file and the real reason, and no window for it.
TEST_F(WindowListTest, AFileThatCannotBeReadIsNamedWithItsReasonOnEveryWayIn) {
    const std::string folder = dir.path().toStdString();
    const QString unreadable = WriteStore(dir, "unreadable.dsx");
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::Permissions()));
    QFile junk(dir.filePath("junk.dsx"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("nothing we know\n");
    junk.close();
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {dir.filePath("missing.dsx"), "because it does not exist"},
        {unreadable, "you have no permission to read it"},
        {junk.fileName(), "is not a data file the viewer can read"},
    };
    ASSERT_TRUE(list->OpenDataSetWindow({}, false)); // an empty window to drop on
    CDSView* view = list->GetDataSetWindow(0)->GetActiveView();
    ASSERT_NE(view, nullptr);
    if (::geteuid() == 0 && !OrdinaryUserReaches(folder) && ::chmod(folder.c_str(), 0755) != 0)
        GTEST_SKIP() << "the ordinary user cannot reach " << folder;
    AsOrdinaryUser user(folder);
    if (!user.Ok() || ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0)
        GTEST_SKIP() << "no ordinary user reaches " << folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::vector<std::function<void()>> ways = {
            [&] { pad.OnOpenWindow(c.path); },
            [&] { EXPECT_FALSE(view->OverlayFile(c.path)); },
        };
        if (QFileInfo::exists(c.path)) {
            ways.push_back([&] {
                pad.GetFormView()->SetRootFolder(dir.path());
                ASSERT_TRUE(pad.GetFormView()->SelectPath(c.path));
                pad.GetFormView()->ExportData();
            });
        }
        for (const auto& way : ways) {
            boxes.Clear();
            way();
            ASSERT_EQ(boxes.Count(), 1u);
            const std::string text = boxes.Boxes()[0].text;
            EXPECT_NE(text.find(c.path.toStdString()), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            EXPECT_EQ(list->Count(), 1);
        }
    }
}
