// The folder form offscreen in a temporary folder: the tree's order and
// re-reads, selection by mouse, keys and band, rename, New Folder, Move Root
// Up, delete into a test trash, and drops with copy, move and link.

#include "../model/tests/OrdinaryUser.h"
#include "../model/tests/TestFolder.h"

#include "viewer/launchpad/QMFormView.h"

#include "support/MessageBox.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool SpinUntil(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

QStringList ChildLabels(QTreeWidgetItem* item) {
    QStringList labels;
    for (int i = 0; i < item->childCount(); ++i) {
        labels.append(item->child(i)->text(0));
    }
    return labels;
}

class FolderForm : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Folder("Beta");
        dir.Folder("alpha");
        dir.File("Aardvark.txt", "a");
        dir.File("run.dsx", "r");
        form.resize(320, 480);
        form.show();
        form.SetRootFolder(Q(dir.Path()));
    }

    CMultiTree* tree() { return form.Tree(); }
    QTreeWidgetItem* root() { return tree()->topLevelItem(0); }
    QTreeWidgetItem* item(const std::string& name) { return tree()->FindItem(Q(dir / name)); }
    QPoint LabelPoint(QTreeWidgetItem* it) {
        const QRect rect = tree()->visualItemRect(it);
        return QPoint(rect.left() + 40, rect.center().y());
    }
    void Click(QTreeWidgetItem* it, Qt::KeyboardModifiers keys = {}) {
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, keys, LabelPoint(it));
    }
    QStringList SelectedNames() {
        QStringList names;
        for (QTreeWidgetItem* it : tree()->GetSelectedList()) {
            names.append(it->text(0));
        }
        return names;
    }
    Qt::DropAction DropOn(QTreeWidgetItem* target, const QStringList& paths, Qt::KeyboardModifiers keys) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) {
            urls.append(QUrl::fromLocalFile(path));
        }
        data.setUrls(urls);
        const QPointF at = tree()->visualItemRect(target).center();
        const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // The application passes moves and drops to the widget that took
        // the drag's entry.
        QDragEnterEvent enter(at.toPoint(), all, &data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(tree()->viewport(), &enter);
        QDragMoveEvent move(at.toPoint(), all, &data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(tree()->viewport(), &move);
        if (!move.isAccepted()) {
            return Qt::IgnoreAction;
        }
        QDropEvent drop(at, all, &data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(tree()->viewport(), &drop);
        return drop.dropAction();
    }

    TestFolder dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed{&boxes};
    CQMFormView form;
};

} // namespace

TEST_F(FolderForm, ListsFoldersThenFilesAndReadsAgainOnExpand) {
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(root()->text(0), Q(dir.Path()));
    EXPECT_TRUE(root()->isExpanded());
    EXPECT_EQ(ChildLabels(root()), (QStringList{"alpha", "Beta", "Aardvark.txt", "run.dsx"}));
    EXPECT_EQ(form.GetSelectedPath(), Q(dir.Path()));
    // Beta is empty: no expand button.
    EXPECT_EQ(item("Beta")->childCount(), 0);

    dir.File("Beta/inner.dsx");
    dir.File("new.dsx");
    EXPECT_EQ(ChildLabels(root()).size(), 4);
    root()->setExpanded(false);
    root()->setExpanded(true);
    EXPECT_EQ(ChildLabels(root()), (QStringList{"alpha", "Beta", "Aardvark.txt", "new.dsx", "run.dsx"}));

    // SelectPath reads each folder on the way afresh and takes other cases.
    EXPECT_TRUE(form.SelectPath(Q(dir / "BETA/INNER.DSX")));
    EXPECT_EQ(form.GetSelectedPath(), Q(dir / "Beta/inner.dsx"));
    EXPECT_TRUE(form.IsFileSelected());
    EXPECT_FALSE(form.SelectPath(Q(dir / "nothing")));
}

TEST_F(FolderForm, AnUnreadableFolderKeepsItsButtonAndSaysWhyWhenExpanded) {
    // The ordinary user must reach the folder the form shows: the test's own
    // in $TMPDIR, or, when a parent of that is closed to the user, one in
    // /tmp.
    std::string base = dir.Path();
    std::string own;
    struct Remove {
        std::string& path;
        ~Remove() {
            std::error_code ignored;
            if (!path.empty()) {
                fs::permissions(path + "/locked", fs::perms::owner_all, ignored);
                fs::remove_all(path, ignored);
            }
        }
    } remove{own};
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
    if (!OrdinaryUserReaches(base)) {
        std::string pattern = "/tmp/qm-launchpad-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        own = pattern;
        ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
        if (!OrdinaryUserReaches(own)) {
            GTEST_SKIP() << "neither " << base << " nor " << own << " can be reached by the ordinary user";
        }
        base = own;
        form.SetRootFolder(Q(base));
    }
    const std::string lockedPath = base + "/locked";
    fs::create_directories(lockedPath);
    std::ofstream(lockedPath + "/inside.dsx") << "x";
    ASSERT_EQ(::chmod(lockedPath.c_str(), 0), 0);
    {
        AsOrdinaryUser user(base);
        if (!user.Ok() || ::faccessat(AT_FDCWD, lockedPath.c_str(), R_OK, AT_EACCESS) == 0) {
            GTEST_SKIP() << "no user for whom the folder is unreadable";
        }
        root()->setExpanded(false);
        root()->setExpanded(true);
        QTreeWidgetItem* locked = tree()->FindItem(Q(lockedPath));
        ASSERT_NE(locked, nullptr);
        EXPECT_EQ(locked->childCount(), 1); // the expand button
        locked->setExpanded(true);
        ASSERT_TRUE(SpinUntil([&] { return boxes.Count() == 1; }));
        EXPECT_EQ(boxes.Boxes()[0].text, "Sorry!\n\nThe folder\n\n" + lockedPath +
                                             "\n\ncannot be read: Permission denied.");
        EXPECT_EQ(locked->childCount(), 0);
    }
    ::chmod(lockedPath.c_str(), 0755);
}

TEST_F(FolderForm, SelectsByMouseKeysAndBand) {
    QTreeWidgetItem* alpha = item("alpha");
    QTreeWidgetItem* beta = item("Beta");
    QTreeWidgetItem* aardvark = item("Aardvark.txt");
    QTreeWidgetItem* run = item("run.dsx");

    Click(alpha);
    EXPECT_EQ(SelectedNames(), QStringList{"alpha"});
    Click(aardvark, Qt::ControlModifier);
    EXPECT_EQ(SelectedNames(), (QStringList{"alpha", "Aardvark.txt"}));
    EXPECT_TRUE(alpha->isSelected()); // the tree paints what the rules chose
    Click(beta);
    Click(run, Qt::ShiftModifier);
    EXPECT_EQ(SelectedNames(), (QStringList{"Beta", "Aardvark.txt", "run.dsx"}));
    EXPECT_FALSE(form.CanRename());

    // Keys.
    Click(alpha);
    QTest::keyClick(tree(), Qt::Key_Down);
    EXPECT_EQ(SelectedNames(), QStringList{"Beta"});
    QTest::keyClick(tree(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(SelectedNames(), (QStringList{"Beta", "Aardvark.txt"}));
    QTest::keyClick(tree(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(SelectedNames(), (QStringList{"Beta", "Aardvark.txt"}));

    // A band from below the last item up over the two files.
    const QPoint below(100, tree()->visualItemRect(run).bottom() + 30);
    QTest::mousePress(tree()->viewport(), Qt::LeftButton, {}, below);
    QTest::mouseMove(tree()->viewport(), QPoint(100, tree()->visualItemRect(aardvark).center().y()));
    QTest::mouseRelease(tree()->viewport(), Qt::LeftButton, {}, QPoint(100, tree()->visualItemRect(aardvark).center().y()));
    EXPECT_EQ(SelectedNames(), (QStringList{"Aardvark.txt", "run.dsx"}));
    // A click away from the items clears the selection.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, below);
    EXPECT_TRUE(SelectedNames().isEmpty());

    // Collapsing deselects what lies below.
    Click(run);
    root()->setExpanded(false);
    EXPECT_EQ(tree()->GetSelectedCount(), 0);
}

TEST_F(FolderForm, RenamesOnSecondClickCommitsCancelsAndRefusesClashes) {
    Click(item("run.dsx"));
    EXPECT_FALSE(tree()->IsEditing());
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    Click(item("run.dsx")); // the second click on the label
    // The editor opens once no double-click can follow.
    ASSERT_TRUE(SpinUntil([&] { return tree()->IsEditing(); }));
    auto* editor = tree()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    const QString longName = QString(150, QLatin1Char('x')) + QStringLiteral(".dsx");
    editor->setText(longName);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(SpinUntil([&] { return fs::exists(dir / longName.toStdString()); }));
    EXPECT_FALSE(fs::exists(dir / "run.dsx"));
    EXPECT_TRUE(SpinUntil([&] { return form.GetSelectedPath() == Q(dir / longName.toStdString()); }));
    EXPECT_NE(item(longName.toStdString()), nullptr);

    // Escape leaves the name.
    form.SelectPath(Q(dir / "Aardvark.txt"));
    form.StartRename();
    editor = tree()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("other.txt"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTest::qWait(20);
    EXPECT_TRUE(fs::exists(dir / "Aardvark.txt"));
    EXPECT_FALSE(fs::exists(dir / "other.txt"));

    // A clash changes nothing and says so.
    form.SelectPath(Q(dir / "Aardvark.txt"));
    form.StartRename();
    form.RenameItem(longName);
    EXPECT_EQ(ReadText(dir / "Aardvark.txt"), "a");
    EXPECT_EQ(ReadText(dir / longName.toStdString()), "r");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("already exists"), std::string::npos);
    EXPECT_EQ(item("Aardvark.txt")->text(0), QStringLiteral("Aardvark.txt"));
}

// A double-click opens, also on the file selected by the click before it
// (the first click of the double-click would otherwise be a second click on
// the selected label): no label editor starts, then or after the desktop's
// double-click interval. A second, single click after that interval
// renames, once the interval has passed without a further click.
TEST_F(FolderForm, ADoubleClickOnTheSelectedFileOpensItAndASlowSecondClickRenames) {
    int opened = 0;
    QObject::connect(&form, &CQMFormView::openRequested, [&] { ++opened; });
    const int interval = QApplication::doubleClickInterval();
    const enum class Second { DoubleClick, SlowClick } seconds[] = {Second::DoubleClick, Second::SlowClick};
    for (const Second second : seconds) {
        SCOPED_TRACE(second == Second::DoubleClick ? "double-click" : "slow click");
        opened = 0;
        form.SelectPath(Q(dir.Path()));
        QTreeWidgetItem* file = item("run.dsx");
        ASSERT_NE(file, nullptr);
        Click(file); // the user reads the file's information
        ASSERT_EQ(form.GetSelectedPath(), Q(dir / "run.dsx"));
        QTest::qWait(interval + 50);
        QWidget* viewport = tree()->viewport();
        const QPoint at = LabelPoint(file);
        if (second == Second::DoubleClick) {
            // What the widget under the pointer receives for a
            // double-click: the first click, then the second press, also as
            // a double-click (a label editor opened by the first click
            // would take the second).
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
            QWidget* under = viewport->childAt(at);
            QWidget* target = under != nullptr ? under : viewport;
            const QPoint there = target->mapFrom(viewport, at);
            QTest::mousePress(target, Qt::LeftButton, {}, there);
            QTest::mouseDClick(target, Qt::LeftButton, {}, there);
            QTest::mouseRelease(target, Qt::LeftButton, {}, there);
            EXPECT_EQ(opened, 1);
            EXPECT_FALSE(tree()->IsEditing());
            EXPECT_FALSE(tree()->IsRenamePending());
            QTest::qWait(interval + 50);
            EXPECT_FALSE(tree()->IsEditing());
        } else {
            Click(file);
            EXPECT_EQ(opened, 0);
            ASSERT_TRUE(SpinUntil([&] { return tree()->IsEditing(); }));
            auto* editor = tree()->viewport()->findChild<QLineEdit*>();
            ASSERT_NE(editor, nullptr);
            QTest::keyClick(editor, Qt::Key_Escape);
            ASSERT_TRUE(SpinUntil([&] { return !tree()->IsEditing(); }));
        }
        EXPECT_TRUE(fs::exists(dir / "run.dsx"));
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(FolderForm, NewFolderNumbersAndStartsRenaming) {
    dir.Folder("New Folder");
    dir.Folder("New Folder (3)");
    form.Refresh();
    form.SelectPath(Q(dir / "run.dsx")); // a file: its folder
    form.NewFolder();
    EXPECT_TRUE(fs::is_directory(dir / "New Folder (4)"));
    EXPECT_EQ(form.GetSelectedPath(), Q(dir / "New Folder (4)"));
    EXPECT_TRUE(tree()->IsEditing());

    // The file system tells files from folders: two files of one folder
    // share it; a folder is its own, so with a file beside it there is no
    // one target and New Folder makes nothing.
    tree()->SelectRange(item("Aardvark.txt"), item("run.dsx"), true);
    EXPECT_EQ(form.GetTargetFolder(), Q(dir.Path()));
    tree()->SelectRange(item("Beta"), item("run.dsx"), true);
    EXPECT_EQ(form.GetTargetFolder(), QString());
    form.NewFolder();
    EXPECT_FALSE(fs::exists(dir / "New Folder (5)"));
}

// A folder that cannot be made for another reason than its name being taken
// is not said to exist: the box names the system's reason. /proc takes no
// new folder from anyone, root included.
TEST_F(FolderForm, NewFolderThatCannotBeMadeNamesTheReason) {
    form.SetRootFolder(QStringLiteral("/proc"));
    form.SelectPath(QStringLiteral("/proc"));
    ASSERT_EQ(form.GetTargetFolder(), QStringLiteral("/proc"));
    const std::string path = "/proc/New Folder";
    ASSERT_NE(::mkdir(path.c_str(), 0777), 0);
    const int error = errno;
    ASSERT_NE(error, EEXIST);
    const std::string reason = std::strerror(error);
    form.NewFolder();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Sorry. The folder named New Folder could not be created.\n(" + path + ": " + reason + ")\n");
}

TEST_F(FolderForm, MoveRootUpEndsAtTheDriveList) {
    const std::string parent = fs::path(dir.Path()).parent_path().string();
    form.MoveRootUp();
    EXPECT_EQ(form.RootFolder(), Q(parent));
    form.SetRootFolder(QStringLiteral("/"));
    form.MoveRootUp();
    EXPECT_TRUE(form.RootFolder().isEmpty());
    ASSERT_GE(tree()->topLevelItemCount(), 1);
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), QStringLiteral("/"));
    EXPECT_EQ(tree()->topLevelItemCount(), CDirTreeCtrl::DriveList().size());
    form.MoveRootUp(); // stays
    EXPECT_TRUE(form.RootFolder().isEmpty());
}

TEST_F(FolderForm, DeletesIntoTheTrashAfterAsking) {
    const std::string trash = dir.Folder("trash");
    CQMFormView::Desktop desktop;
    desktop.moveToTrash = [&](const QString& path) {
        const fs::path from(path.toStdString());
        std::error_code error;
        fs::rename(from, fs::path(trash) / from.filename(), error);
        return !error;
    };
    form.SetDesktop(desktop);
    form.Refresh();
    tree()->SelectRange(item("Aardvark.txt"), item("run.dsx"), true);

    boxes.QueueAnswer(IDNO);
    form.Delete();
    EXPECT_TRUE(fs::exists(dir / "run.dsx"));

    boxes.QueueAnswer(IDYES);
    form.Delete();
    EXPECT_TRUE(fs::exists(trash + "/run.dsx"));
    EXPECT_TRUE(fs::exists(trash + "/Aardvark.txt"));
    EXPECT_FALSE(fs::exists(dir / "run.dsx"));
    EXPECT_EQ(item("run.dsx"), nullptr);
    EXPECT_EQ(boxes.Count(), 2u);
}

TEST_F(FolderForm, DropsCopyMoveAndLinkAndReportClashes) {
    std::vector<launchpad::FileJobResult> done;
    QObject::connect(&form, &CQMFormView::fileJobsDone, &form,
                     [&](launchpad::FileJobKind, const std::vector<launchpad::FileJobResult>& results) {
                         done.insert(done.end(), results.begin(), results.end());
                     });
    const QString run = Q(dir / "run.dsx");
    const QString aardvark = Q(dir / "Aardvark.txt");

    // On the folder the files came from: refused.
    EXPECT_EQ(DropOn(root(), {run}, {}), Qt::IgnoreAction);
    // On a file: refused.
    EXPECT_EQ(DropOn(item("Aardvark.txt"), {run}, {}), Qt::IgnoreAction);

    EXPECT_EQ(DropOn(item("Beta"), {run, aardvark}, {}), Qt::CopyAction);
    ASSERT_TRUE(SpinUntil([&] { return done.size() == 2; }));
    EXPECT_EQ(ReadText(dir / "Beta/run.dsx"), "r");
    EXPECT_TRUE(fs::exists(dir / "run.dsx"));

    // The same again: both skipped, reported once.
    done.clear();
    EXPECT_EQ(DropOn(item("Beta"), {run, aardvark}, {}), Qt::CopyAction);
    ASSERT_TRUE(SpinUntil([&] { return done.size() == 2; }));
    EXPECT_EQ(done[0].outcome, launchpad::FileJobOutcome::Exists);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("were not copied"), std::string::npos);

    done.clear();
    EXPECT_EQ(DropOn(item("alpha"), {run}, Qt::ShiftModifier), Qt::MoveAction);
    ASSERT_TRUE(SpinUntil([&] { return done.size() == 1; }));
    EXPECT_TRUE(fs::exists(dir / "alpha/run.dsx"));
    EXPECT_FALSE(fs::exists(dir / "run.dsx"));

    done.clear();
    EXPECT_EQ(DropOn(item("Beta"), {aardvark}, Qt::ShiftModifier | Qt::ControlModifier), Qt::LinkAction);
    ASSERT_TRUE(SpinUntil([&] { return done.size() == 1; }));
    EXPECT_EQ(fs::read_symlink(dir / "Beta/Shortcut to Aardvark.txt").string(), dir / "Aardvark.txt");

    // The drag carries file URLs.
    tree()->SelectRange(item("Aardvark.txt"), item("Aardvark.txt"), true);
    EXPECT_EQ(tree()->SelectedUrls(), QList<QUrl>{QUrl::fromLocalFile(aardvark)});
}

TEST(FolderFormWorkers, ClosingTheFormStopsACopyAtOnce) {
    TestFolder dir;
    const std::string big = dir.File("big.dsx", std::string(1 << 20, 'b'));
    const std::string target = dir.Folder("target");
    std::atomic<int> chunks{0};
    {
        CQMFormView form;
        launchpad::FileJobOptions options;
        options.chunkBytes = 1024;
        options.afterChunk = [&](size_t) {
            ++chunks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        form.SetFileJobOptions(options);
        form.QueueCopy({Q(big)}, Q(target));
        ASSERT_TRUE(SpinUntil([&] { return chunks.load() > 0; }));
    }
    EXPECT_LT(chunks.load(), 1024);
    EXPECT_FALSE(fs::exists(target + "/big.dsx"));
}

// Files that arrive in a shown folder by other means (the control program
// storing a run, a copy in the file manager) show without Refresh; the
// items already there keep their selection and what is expanded below them.
TEST_F(FolderForm, ShowsWhatArrivesInAShownFolderAndKeepsTheUsersPlace) {
    item("alpha")->setExpanded(true);
    dir.File("alpha/old.dsx");
    ASSERT_TRUE(SpinUntil([&] { return ChildLabels(item("alpha")) == QStringList{"old.dsx"}; }));
    Click(item("run.dsx"));
    QTreeWidgetItem* run = item("run.dsx");
    QTreeWidgetItem* alpha = item("alpha");

    const struct {
        const char* what;
        std::function<void()> change;
        QStringList rootLabels;
        QStringList alphaLabels;
    } changes[] = {
        {"a run stored at the root",
         [&] { dir.File("Spec00001.dsx"); },
         {"alpha", "Beta", "Aardvark.txt", "run.dsx", "Spec00001.dsx"},
         {"old.dsx"}},
        {"a file in an expanded sub-folder",
         [&] { dir.File("alpha/Spec00002.dsx"); },
         {"alpha", "Beta", "Aardvark.txt", "run.dsx", "Spec00001.dsx"},
         {"old.dsx", "Spec00002.dsx"}},
        {"a new folder",
         [&] { dir.Folder("Gamma"); },
         {"alpha", "Beta", "Gamma", "Aardvark.txt", "run.dsx", "Spec00001.dsx"},
         {"old.dsx", "Spec00002.dsx"}},
        {"a file removed",
         [&] { fs::remove(dir / "Aardvark.txt"); },
         {"alpha", "Beta", "Gamma", "run.dsx", "Spec00001.dsx"},
         {"old.dsx", "Spec00002.dsx"}},
    };
    for (const auto& c : changes) {
        c.change();
        EXPECT_TRUE(SpinUntil([&] {
            return ChildLabels(root()) == c.rootLabels &&
                   ChildLabels(item("alpha")) == c.alphaLabels;
        })) << c.what
            << ": " << ChildLabels(root()).join(',').toStdString() << " / "
            << ChildLabels(item("alpha")).join(',').toStdString();
        EXPECT_EQ(item("run.dsx"), run) << c.what;
        EXPECT_EQ(item("alpha"), alpha) << c.what;
        EXPECT_TRUE(alpha->isExpanded()) << c.what;
        EXPECT_EQ(SelectedNames(), QStringList{"run.dsx"}) << c.what;
    }
    // A file in a collapsed folder gives it its expand button.
    ASSERT_EQ(item("Gamma")->childCount(), 0);
    dir.File("Gamma/inner.dsx");
    EXPECT_TRUE(SpinUntil([&] { return item("Gamma")->childCount() == 1; }));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A root folder that is empty, or not there yet (a new user's data folder
// before the first run), shows its first file when it comes.
TEST(FolderFormRoot, AnEmptyOrMissingRootShowsItsFirstFile) {
    for (const bool missing : {false, true}) {
        TestFolder dir;
        const std::string data = dir / "My Data";
        if (!missing) {
            dir.Folder("My Data");
        }
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter installed{&boxes};
        CQMFormView form;
        form.show();
        form.SetRootFolder(Q(data));
        QTreeWidgetItem* root = form.Tree()->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->childCount(), 0) << missing;
        dir.Folder("My Data");
        dir.File("My Data/Spec00000.dsx");
        EXPECT_TRUE(SpinUntil([&] { return ChildLabels(root) == QStringList{"Spec00000.dsx"}; }))
            << missing;
        EXPECT_TRUE(root->isExpanded()) << missing;
        EXPECT_TRUE(boxes.Boxes().empty()) << missing;
    }
}

namespace {

// Points HOME and XDG_DATA_HOME somewhere else for one test and puts them
// back after it.
class ScopedEnvironment {
public:
    ScopedEnvironment()
        : m_home(qgetenv("HOME")), m_data(qgetenv("XDG_DATA_HOME")),
          m_hadData(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {}
    ~ScopedEnvironment() {
        qputenv("HOME", m_home);
        if (m_hadData) {
            qputenv("XDG_DATA_HOME", m_data);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    QByteArray m_home;
    QByteArray m_data;
    bool m_hadData;
};

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

} // namespace

// A fresh account has no ~/.local/share: Delete makes the user's trash where
// the desktop rules put it (files/ and info/, private to the user) and moves
// the file there, never into the folder the program happens to run in; where
// no trash can be made it says so and deletes nothing.
TEST_F(FolderForm, DeleteOnAFreshAccountMakesTheUsersTrash) {
    struct Case {
        const char* name;
        bool setDataHome;
        const char* dataHome; // below the fresh home
        const char* trash;    // expected trash below the fresh home, or empty: refused
    };
    const Case cases[] = {
        {"no XDG_DATA_HOME, no ~/.local/share", false, "", ".local/share/Trash"},
        {"XDG_DATA_HOME that does not exist yet", true, "xdg/data", "xdg/data/Trash"},
        {"relative XDG_DATA_HOME is ignored", true, "relative/data", ".local/share/Trash"},
        {"XDG_DATA_HOME below a plain file", true, "blocker/data", ""},
    };
    const fs::path workingFolder = fs::current_path();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment restore;
        const fs::path home = fs::path(dir.Folder("home" + std::to_string(n))).lexically_normal();
        dir.File("home" + std::to_string(n) + "/blocker", "x");
        const std::string name = "victim" + std::to_string(n++) + ".dsx";
        dir.File(name, "measured");
        qputenv("HOME", QByteArray::fromStdString(home.string()));
        if (c.setDataHome) {
            const std::string value = std::string(c.dataHome) == "relative/data"
                                          ? std::string("relative/data")
                                          : (home / c.dataHome).string();
            qputenv("XDG_DATA_HOME", QByteArray::fromStdString(value));
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
        form.Refresh();
        ASSERT_NE(item(name), nullptr);
        ASSERT_TRUE(tree()->SelectPath(Q(dir / name)));
        const size_t before = boxes.Count();
        boxes.QueueAnswer(IDYES);
        form.Delete();

        EXPECT_FALSE(fs::exists(workingFolder / "files" / name));
        EXPECT_FALSE(fs::exists(fs::path(dir.Path()) / "files" / name));
        if (std::string(c.trash).empty()) {
            EXPECT_TRUE(fs::exists(dir / name)) << "a refused delete keeps the file";
            ASSERT_EQ(boxes.Count(), before + 2);
            EXPECT_NE(boxes.Boxes()[before + 1].text.find("could not be moved to the trash"), std::string::npos);
            continue;
        }
        const fs::path trash = home / c.trash;
        EXPECT_FALSE(fs::exists(dir / name));
        EXPECT_EQ(boxes.Count(), before + 1) << "no warning after a delete that went through";
        ASSERT_TRUE(fs::exists(trash / "files" / name));
        const fs::path info = trash / "info" / (name + ".trashinfo");
        ASSERT_TRUE(fs::exists(info));
        std::ifstream in(info);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.rfind("[Trash Info]\nPath=", 0), 0u) << text;
        EXPECT_NE(text.find("Path=" + (dir / name) + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nDeletionDate="), std::string::npos) << text;
        EXPECT_EQ(ModeOf(trash.string()), 0700u);
        EXPECT_EQ(ModeOf((trash / "files").string()), 0700u);
        EXPECT_EQ(ModeOf((trash / "info").string()), 0700u);
    }
}

// A second file of the same name in the trash gets a name of its own; the
// first is kept.
TEST_F(FolderForm, DeleteKeepsAnEarlierFileOfTheSameNameInTheTrash) {
    const ScopedEnvironment restore;
    const fs::path home = fs::path(dir.Folder("home")).lexically_normal();
    qputenv("HOME", QByteArray::fromStdString(home.string()));
    qunsetenv("XDG_DATA_HOME");
    for (const char* content : {"first", "second"}) {
        dir.File("run.dsx", content);
        form.Refresh();
        ASSERT_NE(item("run.dsx"), nullptr);
        ASSERT_TRUE(tree()->SelectPath(Q(dir / "run.dsx")));
        boxes.QueueAnswer(IDYES);
        form.Delete();
        EXPECT_FALSE(fs::exists(dir / "run.dsx"));
    }
    const fs::path trash = home / ".local/share/Trash";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(trash / "files")) {
        ++files;
        EXPECT_TRUE(fs::exists(trash / "info" / (entry.path().filename().string() + ".trashinfo")));
    }
    EXPECT_EQ(files, 2);
}
