#include "support/qt/AboutDlg.h"
#include "support/qt/FileDialog.h"
#include "support/qt/Help.h"
#include "support/qt/HyperLink.h"
#include "support/qt/PrintTarget.h"
#include "support/qt/ResizingDialog.h"
#include "support/qt/Settings.h"
#include "support/qt/UserFolders.h"

#include "WidgetTestUtil.h"

#include "../../tests/ReadOnlyFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QUrlQuery>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace {

using namespace widgettest;

// A dialog with two controls placed by hand.
class SampleDialog : public CResizingDialog {
public:
    explicit SampleDialog(unsigned id) : CResizingDialog(id) {
        ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setGeometry(200, 150, 80, 25);
        list = new QLabel(QStringLiteral("list"), this);
        list->setGeometry(10, 10, 180, 120);
        AddControlAnchor(ok, support::ANCHOR_MOVE_RIGHT | support::ANCHOR_MOVE_BOTTOM);
        AddControlAnchor(list, support::ANCHOR_MOVE_RIGHT | support::ANCHOR_STRETCH_RIGHT | support::ANCHOR_STRETCH_BOTTOM);
        resize(300, 200);
    }
    QPushButton* ok;
    QLabel* list;
};

QVariant Stored(const QString& section, const QString& key) {
    return support::qt::UserSettings()->value(section + "/" + key);
}

TEST(CResizingDialog, AnchoredControlsFollowAndTheSizeIsRemembered) {
    support::qt::UserSettings()->remove(QStringLiteral("3e8"));
    {
        SampleDialog dialog(1000);
        EXPECT_EQ(dialog.GetProfileSection(), QStringLiteral("3e8"));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.hide(); // never resized: nothing written
        EXPECT_FALSE(Stored("3e8", "CX").isValid());

        dialog.show();
        EXPECT_EQ(dialog.MinimumTrackSize(), QSize(300, 200));
        dialog.resize(360, 230);
        EXPECT_EQ(dialog.ok->geometry(), QRect(260, 180, 80, 25));
        EXPECT_EQ(dialog.list->geometry(), QRect(10, 10, 240, 150)); // stretches only
        dialog.resize(100, 100); // never below the size it was created with
        EXPECT_EQ(dialog.size(), QSize(300, 200));
        EXPECT_EQ(dialog.ok->geometry(), QRect(200, 150, 80, 25));
        dialog.resize(420, 260);
        dialog.hide();
        EXPECT_EQ(Stored("3e8", "CX").toInt(), 420);
        EXPECT_EQ(Stored("3e8", "CY").toInt(), 260);
    }
    SampleDialog again(1000);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.size(), QSize(420, 260));
    EXPECT_EQ(again.ok->geometry(), QRect(320, 210, 80, 25));
    again.hide();

    // A stored 0 leaves the size the dialog was made with.
    support::qt::UserSettings()->setValue(QStringLiteral("3e9/CX"), 0);
    support::qt::UserSettings()->setValue(QStringLiteral("3e9/CY"), 500);
    SampleDialog zero(1001);
    zero.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&zero));
    EXPECT_EQ(zero.size(), QSize(300, 200));
}

TEST(CFileDialogEx, AsksThroughTheSeamAndSplitsTheAnswer) {
    support::qt::ScriptedFileDialogs dialogs;
    dialogs.QueueAccept({QStringLiteral("/data/runs/Spec00001.dsx")}, 1);
    dialogs.QueueCancel();
    CFileDialogEx open(true, QStringLiteral(".dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       QStringLiteral("DataStore Files (*.dsx, *.dsa, *.dsb)|*.dsx;*.dsa; *.dsb|"
                                      "QelBinary DataStore Files (*.dsb)|*.dsb |All Files (*.*)|*.*||"));
    open.SetInitialFolder(QStringLiteral("/data"));
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), QStringLiteral("/data/runs/Spec00001.dsx"));
    EXPECT_EQ(open.GetFileName(), QStringLiteral("Spec00001.dsx"));
    EXPECT_EQ(open.GetFileTitle(), QStringLiteral("Spec00001"));
    EXPECT_EQ(open.GetFileExt(), QStringLiteral("dsx"));
    EXPECT_EQ(open.GetFolderPath(), QStringLiteral("/data/runs"));
    EXPECT_EQ(open.GetFilterIndex(), 1);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    const auto& request = dialogs.Requests()[0];
    EXPECT_TRUE(request.open);
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("dsx"));
    EXPECT_EQ(request.initialFolder, QStringLiteral("/data"));
    EXPECT_EQ(request.nameFilters,
              QStringList({QStringLiteral("DataStore Files (*.dsx *.dsa *.dsb)"),
                           QStringLiteral("QelBinary DataStore Files (*.dsb)"), QStringLiteral("All Files (*.*)")}));

    CFileDialogEx save(false, QStringLiteral("conf"), QStringLiteral("Wavelength.conf"));
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    EXPECT_TRUE(save.GetPathName().isEmpty());
    EXPECT_FALSE(dialogs.Requests()[1].open);
    EXPECT_EQ(dialogs.Requests()[1].fileName, QStringLiteral("Wavelength.conf"));

    support::qt::SetDefaultDirectory(QStringLiteral("/home/lab/My Data"));
    EXPECT_EQ(support::qt::DefaultDirectory(), QStringLiteral("/home/lab/My Data"));
}

// The types of a save dialog as the data-set windows offer them, with the
// default suffix the callers pass.
constexpr char kTypes[] = "QelBinaryX (*.dsx)|*.dsx;|JCAMP-DX 5.0 (*.jdx)|*.jdx;|SimpleCSV (*.csv)|*.csv;|"
                          "QelDataTSV (*.txt)|*.txt;|All Files (*.*)|*.*||";

// A save's name typed without an extension ends with the suffix of the type
// chosen, whatever the default suffix; so does a name whose extension is no
// type's of the dialog. An opened name stays as it is.
TEST(CFileDialogEx, ASavedNameWithoutAnExtensionTakesTheChosenTypesSuffix) {
    struct Case {
        bool open;
        int type;
        const char* typed;
        const char* got;
    } const cases[] = {
        {false, 0, "/data/mrme_export", "/data/mrme_export.dsx"},
        {false, 1, "/data/mrme_export", "/data/mrme_export.jdx"},
        {false, 2, "/data/mrme_export", "/data/mrme_export.csv"},
        {false, 3, "/data/mrme_export", "/data/mrme_export.txt"},
        {false, 4, "/data/mrme_export", "/data/mrme_export.dsx"}, // no suffix of its own: the default
        {false, 2, "/data/mrme.export", "/data/mrme.export.csv"},
        {false, 2, "/data.v2/mrme_export", "/data.v2/mrme_export.csv"},
        {true, 2, "/data/mrme_export", "/data/mrme_export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " as type " + std::to_string(c.type));
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scope{&boxes};
        support::qt::ScriptedFileDialogs dialogs;
        dialogs.QueueAccept({QString::fromLatin1(c.typed)}, c.type);
        CFileDialogEx dialog(c.open, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                             QLatin1String(kTypes));
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.GetPathName().toStdString(), c.got);
    }
}

// A save's name typed with another type's extension is saved as that type
// (the filter index the caller reads says so), and one with an extension no
// type has ends with the chosen type's suffix: either way a box tells the
// user which name and type the file gets. A name of the chosen type, or
// typed without an extension, is saved without a word.
TEST(CFileDialogEx, ANameWithAnotherTypesExtensionIsSavedAsThatTypeAndTheUserIsTold) {
    struct Case {
        int chosen;
        const char* typed;
        const char* saved;
        int type;
        const char* told; // empty: no box
    } const cases[] = {
        {1, "/data/x.csv", "/data/x.csv", 2,
         "The name \"x.csv\" ends in the extension of SimpleCSV (*.csv).\n\nThe file is saved as that type, "
         "not as the type chosen, JCAMP-DX 5.0 (*.jdx)."},
        {0, "/data/y.TXT", "/data/y.TXT", 3,
         "The name \"y.TXT\" ends in the extension of QelDataTSV (*.txt).\n\nThe file is saved as that type, "
         "not as the type chosen, QelBinaryX (*.dsx)."},
        {1, "/data/x.dat", "/data/x.dat.jdx", 1,
         "The name \"x.dat\" does not end in the extension of the type chosen, JCAMP-DX 5.0 (*.jdx).\n\n"
         "The file is saved as \"x.dat.jdx\"."},
        {4, "/data/x.dat", "/data/x.dat.dsx", 4,
         "The name \"x.dat\" does not end in the extension of the file's type (.dsx).\n\n"
         "The file is saved as \"x.dat.dsx\"."},
        {4, "/data/x.jdx", "/data/x.jdx", 1, ""}, // All Files: the name says the type
        {1, "/data/x.jdx", "/data/x.jdx", 1, ""},
        {2, "/data/x", "/data/x.csv", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " as type " + std::to_string(c.chosen));
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scope{&boxes};
        support::qt::ScriptedFileDialogs dialogs;
        dialogs.QueueAccept({QString::fromLatin1(c.typed)}, c.chosen);
        CFileDialogEx dialog(false, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                             QLatin1String(kTypes));
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.GetPathName().toStdString(), c.saved);
        EXPECT_EQ(dialog.GetFilterIndex(), c.type);
        if (*c.told == 0) {
            EXPECT_EQ(boxes.Count(), 0u) << boxes.Boxes().front().text;
        } else {
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, c.told);
        }
    }
}

// In the desktop's save dialog a name that gets the chosen type's suffix
// added to its own extension is asked about as the file it is saved as: a
// file of that name is not replaced without a Yes, and the file of the name
// typed is not asked about at all.
TEST(CFileDialogEx, TheDesktopDialogAsksAboutReplacingTheFileTheSaveWrites) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"run.dat", "run.dat.jdx"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "replaced" : "kept");
        support::RecordingPresenter boxes;
        support::ScopedMessagePresenter scope{&boxes};
        boxes.QueueAnswer(answer);
        CFileDialogEx dialog(false, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                             QLatin1String(kTypes));
        dialog.SetInitialFolder(dir.path());
        bool stayed = false;
        bool askedOfTheTypedName = false;
        QTimer::singleShot(0, [&] {
            QFileDialog* shown = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* files = qobject_cast<QFileDialog*>(top); files && files->isVisible())
                    shown = files;
            if (shown == nullptr)
                return;
            shown->selectNameFilter(dialog.Request().nameFilters[1]);
            shown->selectFile(QStringLiteral("run.dat"));
            // A box of the dialog's own (about "run.dat") is answered No.
            QTimer::singleShot(0, shown, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    askedOfTheTypedName = true;
                    box->reject();
                }
            });
            QMetaObject::invokeMethod(shown, "accept"); // its Save button
            stayed = shown->isVisible();
            if (stayed)
                shown->reject();
        });
        const int result = dialog.DoModal();
        EXPECT_FALSE(askedOfTheTypedName);
        ASSERT_EQ(boxes.Count(), answer == IDYES ? 2u : 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "run.dat.jdx already exists.\nDo you want to replace it?");
        if (answer == IDNO) {
            EXPECT_TRUE(stayed);
            EXPECT_EQ(result, IDCANCEL);
        } else {
            EXPECT_FALSE(stayed);
            ASSERT_EQ(result, IDOK);
            EXPECT_EQ(dialog.GetPathName(), dir.filePath(QStringLiteral("run.dat.jdx")));
            EXPECT_EQ(dialog.GetFilterIndex(), 1);
        }
    }
}

// The desktop's own save dialog adds the chosen type's suffix too (before it
// would ask about overwriting a file of that name).
TEST(CFileDialogEx, TheDesktopDialogAddsTheChosenTypesSuffix) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int type : {2, 3}) {
        SCOPED_TRACE(type);
        CFileDialogEx dialog(false, QStringLiteral("dsx"), QString(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                             QLatin1String(kTypes));
        dialog.SetInitialFolder(dir.path());
        bool found = false;
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (shown == nullptr) {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* files = qobject_cast<QFileDialog*>(top))
                        shown = files;
            }
            if (shown == nullptr)
                return;
            found = true;
            shown->selectNameFilter(dialog.Request().nameFilters[type]);
            shown->selectFile(QStringLiteral("mrme_export"));
            QMetaObject::invokeMethod(shown, "accept"); // its Save button
        });
        ASSERT_EQ(dialog.DoModal(), IDOK);
        ASSERT_TRUE(found);
        EXPECT_EQ(dialog.GetFilterIndex(), type);
        EXPECT_EQ(dialog.GetPathName().toStdString(),
                  QDir(dir.path()).filePath(type == 2 ? "mrme_export.csv" : "mrme_export.txt").toStdString());
    }
}

// A save starts in the data folder rather than in a folder the user may
// not save into: one the system refuses the user, the programs' examples
// (also in a build, where the user could write them) and a folder that is
// not there. A file opened from such a folder is proposed into the data
// folder, and so is its printed PDF file.
TEST(SaveFolders, ASaveOfAFileTheUserMayNotSaveBesideProposesTheDataFolder) {
    QTemporaryDir root;
    const QString data = root.filePath(QStringLiteral("My Data"));
    const QString mine = root.filePath(QStringLiteral("mine"));
    const QString examples = root.filePath(QStringLiteral("bin/Examples"));
    for (const QString& folder : {data, mine, examples + QStringLiteral("/spectra")})
        ASSERT_TRUE(QDir().mkpath(folder));
    support::qt::SetProgramFolder(root.filePath(QStringLiteral("bin")));
    QSettings control(QSettings::UserScope, QStringLiteral("Orvane Ltd"), QStringLiteral("Quellmark"));
    control.setValue(QStringLiteral("DataFolder"), data);
    control.sync();
    ReadOnlyFolder others;
    {
        std::ofstream(others / "run.dsx") << "run";
    }
    const bool sealed = others.Seal();
    const QString locked = QString::fromStdString(others.Path());

    struct Case {
        const char* name;
        QString folder;
        QString proposed;
        bool available;
    } const cases[] = {
        {"the user's own folder", mine, mine, true},
        {"a folder the user may not write", locked, data, sealed},
        {"the examples", examples, data, true},
        {"a folder in the examples", examples + QStringLiteral("/spectra"), data, true},
        {"a folder that is not there", root.filePath(QStringLiteral("gone")), data, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.available) {
            std::cout << "[ SKIPPED  ] " << c.name << ": " << others.Problem() << std::endl;
            continue;
        }
        EXPECT_EQ(support::qt::MaySaveInto(c.folder), c.proposed == c.folder);
        support::qt::ScriptedFileDialogs dialogs;
        CFileDialogEx save(false, QStringLiteral("dsx"), QStringLiteral("run.dsx"));
        save.SetInitialFolder(c.folder);
        EXPECT_EQ(save.DoModal(), IDCANCEL);
        CFileDialogEx open(true, QStringLiteral("dsx"));
        open.SetInitialFolder(c.folder);
        EXPECT_EQ(open.DoModal(), IDCANCEL);
        ASSERT_EQ(dialogs.Requests().size(), 2u);
        EXPECT_EQ(dialogs.Requests()[0].initialFolder.toStdString(), c.proposed.toStdString());
        EXPECT_EQ(dialogs.Requests()[1].initialFolder.toStdString(), c.folder.toStdString()); // opens anywhere

        // A file opened there: saved into the data folder even where the
        // command would start in the user's own folder; printed beside it
        // only where it may be saved.
        const QString file = QDir(c.folder).filePath(QStringLiteral("run.dsx"));
        EXPECT_EQ(support::qt::ProposedSaveFolder(file, mine).toStdString(),
                  (c.proposed == c.folder ? mine : data).toStdString());
        EXPECT_EQ(support::qt::PrintPdfPath(file, QString()).toStdString(),
                  QDir(c.proposed).filePath(QStringLiteral("run.pdf")).toStdString());
    }
    support::qt::SetProgramFolder({});
    control.remove(QStringLiteral("DataFolder"));
}

TEST(CAboutDlg, ShowsTheBuildsVersionAndTheInstallationsAddresses) {
    auto machine = support::qt::MachineSettings();
    machine->remove(QStringLiteral("SupportEmail"));
    machine->remove(QStringLiteral("WebAddress"));
    machine->sync();
    {
        CAboutDlg about;
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About Qel-Data Quellmark"));
        EXPECT_EQ(about.VersionText(), QStringLiteral("Quellmark Version " QM_VERSION));
        EXPECT_TRUE(about.LegalText().contains(QStringLiteral("Orvane Ltd")));
        EXPECT_EQ(about.MailLink()->text(), QStringLiteral(QM_SUPPORT_EMAIL));
        EXPECT_EQ(about.WebLink()->text(), QStringLiteral(QM_WEB_ADDRESS));
    }

    machine->setValue(QStringLiteral("SupportEmail"), QStringLiteral("cd-help@lab.example"));
    machine->setValue(QStringLiteral("WebAddress"), QStringLiteral("https://lab.example/cd"));
    machine->sync();
    CAboutDlg about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.MailLink()->text(), QStringLiteral("cd-help@lab.example"));
    EXPECT_EQ(about.WebLink()->GetUrl(), QStringLiteral("https://lab.example/cd"));
    EXPECT_TRUE(about.grab().save(QDir::current().filePath("about.png")));

    // The mail link writes to support with the subject filled in.
    RecordingOpener opener;
    about.MailLink()->Follow();
    ASSERT_EQ(opener.opened.size(), 1u);
    const QUrl mail = opener.opened[0];
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral("cd-help@lab.example"));
    EXPECT_EQ(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Request for technical support."));
    machine->remove(QStringLiteral("SupportEmail"));
    machine->remove(QStringLiteral("WebAddress"));
}

} // namespace
