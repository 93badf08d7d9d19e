// The main frame's menus and toolbar reach the document's file commands
// and the view's own: Open and Save As through the frame with a scripted
// file dialog, the File Names dialog writing the seeds to the profile, and
// the idle updating commands with their text and checks.

#include "shell/qt/MainFrame.h"
#include "support/Compliance.h"
#include "support/qt/QelDataAclDlg.h"

#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PreferencesSheet.h"
#include "shell/qt/SeedNamesDlg.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"

#include "../../testing/RunFakes.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"
#include "support/qt/GuiPresenter.h"
#include "support/qt/PrintTarget.h"
#include "support/qt/Help.h"
#include "support/qt/Settings.h"
#include "WidgetTestUtil.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QListWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>

namespace {

// The signal-mode stand-in: the CD property leads the template.
class CommandsSignalStandIn : public SignalTemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int part, int direction) override {
        if (direction == TemplateStore && part != SignalTrailing)
            store.AddProperty("CircularDichroism -mdeg");
        return true;
    }
};

// The monochromator stand-in: the wavelength axis, and what it loaded.
class CommandsMonoStandIn : public TemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int direction) override {
        if (direction == TemplateStore) {
            store.AddDimension(Dimension("Wavelength -iter", 400.0, 300.0, 3));
        } else {
            const int d = store.GetDimensionIndex("Wavelength");
            loadedCount = d >= 0 ? store.dimensions[d].GetCount() : -1;
        }
        return true;
    }
    int loadedCount = -1;
};

using runfakes::MemoryProfile;

QList<QAction*> MenuActions(CMainFrame& frame, const QString& title) {
    for (QAction* entry : frame.menuBar()->actions()) {
        if (entry->text() == title && entry->menu())
            return entry->menu()->actions();
    }
    return {};
}

class MainFrameCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        RunContext context;
        context.document = &doc;
        context.profile = &profile;
        context.dataFolder = Path("My Data");
        context.tempFolder = dir.path().toStdString();
        context.userName = "anna";
        context.startViewerOnRun = false;
        frame.View()->SetRunContext(context);
        TemplatePanes panes;
        panes.signal = &signal;
        panes.mono = &mono;
        frame.View()->SetTemplatePanes(panes);
    }
    std::string Path(const char* name) const { return dir.path().toStdString() + "/" + name; }

    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    support::qt::ScriptedFileDialogs dialogs;
    QTemporaryDir dir;
    MemoryProfile profile;
    CommandsSignalStandIn signal;
    CommandsMonoStandIn mono;
    CZirvanXPDoc doc;
    CMainFrame frame;
};

} // namespace

TEST_F(MainFrameCommands, FileCommandsWaitForTheDocumentAndAreOnTheMenuAndToolbar) {
    QAction* const fileCommands[] = {frame.OpenAction(), frame.OpenExamplesAction(),
                                     frame.SaveAction(), frame.SaveAsAction(),
                                     frame.SaveTemplateAction()};
    const QList<QAction*> fileMenu = MenuActions(frame, QStringLiteral("&File"));
    for (QAction* action : fileCommands) {
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        EXPECT_TRUE(fileMenu.contains(action)) << action->text().toStdString();
    }
    // Without the document a shortcut or a click reaches nothing.
    frame.OpenAction()->trigger();
    EXPECT_TRUE(dialogs.Requests().empty());

    frame.SetDocument(&doc);
    for (QAction* action : fileCommands)
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(frame.OpenAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(frame.SaveAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    const QList<QAction*> toolbar = frame.ToolBar()->actions();
    EXPECT_TRUE(toolbar.contains(frame.OpenAction()));
    EXPECT_TRUE(toolbar.contains(frame.SaveAction()));
    EXPECT_TRUE(toolbar.contains(frame.ViewerAction()));
    const QList<QAction*> experiment = MenuActions(frame, QStringLiteral("&Experiment"));
    EXPECT_TRUE(experiment.contains(frame.RemarksAction()));
    EXPECT_TRUE(experiment.contains(frame.FileNamesAction()));
    EXPECT_TRUE(experiment.contains(frame.ChangeShuAction()));
    const QList<QAction*> tools = MenuActions(frame, QStringLiteral("&Tools"));
    EXPECT_TRUE(tools.contains(frame.ViewerAction()));
    EXPECT_TRUE(tools.contains(frame.PreferencesAction()));
    EXPECT_TRUE(tools.contains(frame.DevicesAction()));
}

// The Help menu with its keys; F1 asks for the manual's page of what is in
// front: the sequencer's page from the sequencer, else the main window's.
TEST_F(MainFrameCommands, HelpCommandsAskForThePageOfTheWindowInFront) {
    std::vector<QString> pages;
    support::qt::SetHelpShower([&pages](const QString& page) { pages.push_back(page); });
    const QList<QAction*> help = MenuActions(frame, QStringLiteral("&Help"));
    ASSERT_EQ(help.size(), 5);
    EXPECT_EQ(help[0]->text(), QStringLiteral("Help Topics..."));
    EXPECT_EQ(help[1]->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(help[2]->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
    EXPECT_EQ(help[4]->text(), QStringLiteral("About..."));

    auto* sequencer = new QLineEdit(frame.View());
    sequencer->setObjectName(QStringLiteral("SequencerWin"));
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    frame.setFocus();
    QTest::keyClick(&frame, Qt::Key_F1);
    sequencer->setFocus();
    QTest::keyClick(sequencer, Qt::Key_F1);
    help[0]->trigger();
    support::qt::SetHelpShower({});
    EXPECT_EQ(pages, (std::vector<QString>{"control-window.html", "running.html", "index.html"}));
}

// Every dialog of the main window that the manual describes opens its
// section with F1 (Preferences, File Names, Remarks, Access Control); the file dialogs of
// the File menu are given the section of the file commands; and each
// section the program names is one the help window finds in the manual.
TEST_F(MainFrameCommands, HelpKeyInEachDialogAsksForItsSection) {
    std::vector<QString> pages;
    support::qt::SetHelpShower([&pages](const QString& page) { pages.push_back(page); });
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    const struct {
        QAction* command;
        const char* page;
    } cases[] = {
        {frame.PreferencesAction(), "control-window.html#preferences"},
        {frame.FileNamesAction(), "control-window.html#file-names"},
        {frame.RemarksAction(), "control-window.html#remarks"},
        {frame.AccessControlAction(), "regulated.html#access-control"},
    };
    for (const auto& c : cases) {
        pages.clear();
        bool pressed = false;
        widgettest::PressInNextModalDialog(&frame, Qt::Key_F1, pressed);
        c.command->trigger();
        EXPECT_TRUE(pressed) << c.page;
        EXPECT_EQ(pages, std::vector<QString>{QString::fromLatin1(c.page)}) << c.page;
    }
    support::qt::SetHelpShower({});

    frame.SetDocument(&doc);
    const struct {
        QAction* command;
        const char* page;
    } files[] = {
        {frame.OpenAction(), "control-window.html#files"},
        {frame.OpenExamplesAction(), "control-window.html#files"},
        {frame.SaveTemplateAction(), "control-window.html#save"},
    };
    for (const auto& file : files) {
        const size_t before = dialogs.Requests().size();
        file.command->trigger();
        ASSERT_EQ(dialogs.Requests().size(), before + 1) << file.command->text().toStdString();
        EXPECT_EQ(dialogs.Requests().back().helpPage, QString::fromLatin1(file.page));
    }

    QStringList rulePages;
    for (const support::qt::HelpPageRule& rule : CMainFrame::HelpRules())
        rulePages << rule.page;
    rulePages << QStringLiteral("control-window.html#files") << QStringLiteral("control-window.html#save")
              << QStringLiteral("control-window.html#leaving") << QStringLiteral("running.html#stored")
              << QStringLiteral("control-window.html#run-copies") << QStringLiteral("index.html#about")
              << QString::fromLatin1(support::qt::kPrintingHelpPage);
    for (const QString& page : rulePages) {
        const QUrl url = support::qt::ManualPageUrl(page, QStringLiteral(QM_CONTROL_PROGRAM_DIR "/manual"));
        ASSERT_TRUE(url.isValid()) << page.toStdString();
        if (!url.hasFragment())
            continue;
        QFile html(url.toLocalFile());
        ASSERT_TRUE(html.open(QIODevice::ReadOnly));
        QTextDocument document;
        document.setHtml(QString::fromUtf8(html.readAll()));
        bool found = false;
        for (QTextBlock block = document.begin(); block.isValid() && !found; block = block.next())
            for (auto it = block.begin(); !it.atEnd() && !found; ++it)
                found = it.fragment().charFormat().anchorNames().contains(url.fragment());
        EXPECT_TRUE(found) << page.toStdString();
    }
}

// The boxes of the main window's commands open the section of what they
// ask about: Save and Save As before the first run (save the settings as a
// template?), and the question before the program ends.
TEST_F(MainFrameCommands, HelpKeyInEachBoxAsksForItsSection) {
    std::vector<QString> pages;
    support::qt::SetHelpShower([&pages](const QString& page) { pages.push_back(page); });
    support::qt::GuiMessagePresenter shown;
    support::ScopedMessagePresenter realBoxes(&shown);
    const bool confirm = ConfirmExit().load();
    ConfirmExit() = true;
    frame.SetDocument(&doc);
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    const struct {
        const char* box;
        std::function<void()> open;
        const char* page;
    } cases[] = {
        {"Save before the first run", [&] { frame.SaveAction()->trigger(); }, "control-window.html#save"},
        {"Save As before the first run", [&] { frame.SaveAsAction()->trigger(); }, "control-window.html#save"},
        {"Exit", [&] { frame.close(); }, "control-window.html#leaving"},
    };
    for (const auto& c : cases) {
        pages.clear();
        bool pressed = false;
        widgettest::PressInNextModalDialog(&frame, Qt::Key_F1, pressed);
        c.open();
        EXPECT_TRUE(pressed) << c.box;
        EXPECT_EQ(QStringList(pages.begin(), pages.end()).join(QLatin1Char(' ')).toStdString(), c.page) << c.box;
        // Pressed the moment the box comes up (Alt+F4, F1), while the main
        // window still has the keyboard.
        pages.clear();
        widgettest::PressBeforeNextModalDialogHasTheKeyboard(&frame, Qt::Key_F1, pressed);
        c.open();
        EXPECT_TRUE(pressed) << c.box;
        EXPECT_EQ(QStringList(pages.begin(), pages.end()).join(QLatin1Char(' ')).toStdString(), c.page)
            << c.box << ", before the box has the keyboard";
    }
    // The box's No kept the program.
    EXPECT_TRUE(frame.isVisible());
    ConfirmExit() = confirm;
    support::qt::SetHelpShower({});
}

// "Open Examples..." starts where the build puts the example runs beside
// the program, whatever folder the last session used; each example opens
// in the document as a measured run.
TEST_F(MainFrameCommands, OpenExamplesStartsInTheInstalledExamplesWhichOpenAsRuns) {
    support::qt::SetProgramFolder(QStringLiteral(QM_CONTROL_PROGRAM_DIR));
    support::qt::SetDefaultDirectory(dir.path());
    {
        CZirvanXPDoc fresh;
        const QString examples = support::qt::ExamplesFolder();
        EXPECT_EQ(examples, QDir::cleanPath(QStringLiteral(QM_CONTROL_PROGRAM_DIR "/Examples")));
        EXPECT_EQ(fresh.DefaultFolder(), examples);
        frame.SetDocument(&fresh);
        dialogs.QueueCancel();
        frame.OpenExamplesAction()->trigger();
        dialogs.QueueCancel();
        frame.OpenAction()->trigger();
        ASSERT_EQ(dialogs.Requests().size(), 2u);
        EXPECT_EQ(dialogs.Requests()[0].initialFolder, examples);
        EXPECT_EQ(dialogs.Requests()[1].initialFolder, dir.path()); // the last session's

        const std::map<QString, const char*> axes = {{"CD spectrum.dsx", "Wavelength"},
                                                      {"Kinetic trace.dsx", "Time"},
                                                      {"Thermal melt.dsx", "Temperature"}};
        const QStringList files = QDir(examples).entryList({QStringLiteral("*.dsx")}, QDir::Files);
        EXPECT_EQ(files.size(), static_cast<qsizetype>(axes.size()));
        for (const auto& [name, axis] : axes) {
            fresh.OpenDataStore(QDir(examples).filePath(name), true);
            ASSERT_NE(fresh.GetDataStore(), nullptr) << name.toStdString();
            DataStore& store = *fresh.GetDataStore();
            const int d = store.GetDimensionIndex(axis);
            ASSERT_GE(d, 0) << name.toStdString();
            EXPECT_GT(store.dimensions[d].GetCount(), 5) << name.toStdString();
            EXPECT_GE(store.GetPropertyIndex("CircularDichroism"), 0) << name.toStdString();
        }
        EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
        frame.SetDocument(&doc);
    }
    support::qt::SetProgramFolder({});
}

// Save As of a file opened from the examples (which the user could write in
// a build) starts in the data folder; of a file opened from the user's own
// folder, in that folder.
TEST_F(MainFrameCommands, SaveAsOfAnOpenedExampleProposesTheDataFolder) {
    support::qt::SetProgramFolder(QStringLiteral(QM_CONTROL_PROGRAM_DIR));
    const QString data = dir.filePath(QStringLiteral("My Data"));
    const QString own = dir.filePath(QStringLiteral("own"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(own));
    support::qt::UserSettings()->setValue(QStringLiteral("DataFolder"), data);
    const QString example = QDir(support::qt::ExamplesFolder()).filePath(QStringLiteral("CD spectrum.dsx"));
    ASSERT_TRUE(QFile::copy(example, QDir(own).filePath(QStringLiteral("spectrum.dsx"))));
    {
        CZirvanXPDoc fresh;
        frame.SetDocument(&fresh);
        const std::pair<QString, QString> cases[] = {{example, data},
                                                     {QDir(own).filePath(QStringLiteral("spectrum.dsx")), own}};
        for (const auto& [opened, proposed] : cases) {
            SCOPED_TRACE(opened.toStdString());
            fresh.OpenDataStore(opened, true);
            ASSERT_NE(fresh.GetDataStore(), nullptr);
            boxes.QueueAnswer(IDYES); // no run yet: its settings as a template
            dialogs.QueueCancel();
            frame.SaveAsAction()->trigger();
            ASSERT_FALSE(dialogs.Requests().empty());
            EXPECT_FALSE(dialogs.Requests().back().open);
            EXPECT_EQ(dialogs.Requests().back().initialFolder.toStdString(), proposed.toStdString());
        }
        frame.SetDocument(&doc);
    }
    support::qt::UserSettings()->remove(QStringLiteral("DataFolder"));
    support::qt::SetProgramFolder({});
}

TEST_F(MainFrameCommands, SaveAsAndOpenRunThroughTheFrameWithTheFileDialog) {
    frame.SetDocument(&doc);

    // Save As before any run: the settings may go out as a template; the
    // panes build it and the dialog names the file.
    const std::string templ = Path("settings.dsx");
    boxes.QueueAnswer(IDYES);
    dialogs.QueueAccept({QString::fromStdString(templ)});
    frame.SaveAsAction()->trigger();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, kNoNewDataText);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_FALSE(dialogs.Requests()[0].open);
    EXPECT_TRUE(dialogs.Requests()[0].flags & OFN_OVERWRITEPROMPT);
    DataStore saved;
    ASSERT_TRUE(LoadDataStoreFile(saved, templ));
    EXPECT_GE(saved.GetDimensionIndex("Wavelength"), 0);
    EXPECT_GE(saved.GetPropertyIndex("CircularDichroism"), 0);

    // Open from the frame: the dialog starts where the template went, and
    // the panes are set up from the file.
    dialogs.QueueAccept({QString::fromStdString(templ)});
    frame.OpenAction()->trigger();
    ASSERT_EQ(dialogs.Requests().size(), 2u);
    EXPECT_TRUE(dialogs.Requests()[1].open);
    EXPECT_EQ(dialogs.Requests()[1].initialFolder, dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return mono.loadedCount == 3; }, 2000));
    ASSERT_NE(doc.GetDataStore(), nullptr);

    // Once a run has been kept, Save As writes the store without asking;
    // a cancelled dialog writes nothing.
    ASSERT_NE(doc.Data().TakeLastRun(), nullptr);
    const std::string copy = Path("copy.dsx");
    dialogs.QueueCancel();
    frame.SaveAsAction()->trigger();
    EXPECT_FALSE(std::filesystem::exists(copy));
    dialogs.QueueAccept({QString::fromStdString(copy)});
    frame.SaveAsAction()->trigger();
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(dialogs.Requests().size(), 4u);
    DataStore back;
    ASSERT_TRUE(LoadDataStoreFile(back, copy));
    EXPECT_EQ(back.dimensions[back.GetDimensionIndex("Wavelength")].GetCount(), 3);
}

// Every save dialog of the main frame writes the data file (QelBinaryX), so
// its name ends in ".dsx": Save and Save As of a run, Save Template, and Save
// As before any run (a template). A name typed with another extension
// ("y.csv") gets ".dsx" added and a box says so; nothing is written under
// the name as typed.
TEST_F(MainFrameCommands, EverySaveDialogWritesADataFileUnderItsOwnSuffix) {
    frame.SetDocument(&doc);
    enum class Command { SaveAsBeforeARun, Save, SaveAs, SaveTemplate };
    struct Case {
        Command command;
        const char* typed;
        const char* written;
    } const cases[] = {
        {Command::SaveAsBeforeARun, "settings.csv", "settings.csv.dsx"},
        {Command::Save, "run.csv", "run.csv.dsx"},
        {Command::SaveAs, "y.csv", "y.csv.dsx"},
        {Command::SaveAs, "y.jdx", "y.jdx.dsx"},
        {Command::SaveAs, "upper.DSX", "upper.DSX"},
        {Command::SaveAs, "plain", "plain.dsx"},
        {Command::SaveTemplate, "template.txt", "template.txt.dsx"},
    };
    bool ran = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.command != Command::SaveAsBeforeARun && !ran) {
            DataStore run;
            run.AddDimension(Dimension("Wavelength -iter", 400.0, 300.0, 3));
            run.AddProperty("CircularDichroism -mdeg");
            doc.Data().SetDataStore(run);
            ASSERT_NE(doc.Data().TakeLastRun(), nullptr);
            ran = true;
        }
        const std::string typed = Path(c.typed);
        const std::string written = Path(c.written);
        boxes.Clear();
        if (c.command == Command::SaveAsBeforeARun)
            boxes.QueueAnswer(IDYES); // saved as a template
        dialogs.QueueAccept({QString::fromStdString(typed)});
        switch (c.command) {
        case Command::SaveAsBeforeARun:
        case Command::SaveAs: frame.SaveAsAction()->trigger(); break;
        case Command::Save: frame.SaveAction()->trigger(); break;
        case Command::SaveTemplate: frame.SaveTemplateAction()->trigger(); break;
        }
        DataStore back;
        ASSERT_TRUE(LoadDataStoreFile(back, written));
        EXPECT_EQ(back.GetFormatName(), "QelBinaryX");
        std::vector<std::string> told;
        for (const auto& box : boxes.Boxes())
            if (box.text.rfind("The name \"", 0) == 0)
                told.push_back(box.text);
        if (typed != written) {
            EXPECT_FALSE(std::filesystem::exists(typed));
        }
        // A name typed without an extension gets its suffix without a word.
        if (typed == written || std::string(c.typed).find('.') == std::string::npos) {
            EXPECT_TRUE(told.empty()) << told.front();
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], std::string("The name \"") + c.typed +
                               "\" does not end in the extension of the type chosen, DataStore Files (*.dsx)."
                               "\n\nThe file is saved as \"" + c.written + "\".");
    }
}

TEST_F(MainFrameCommands, RefusedSaveAsNamesTheReasonAndKeepsWhatIsThere) {
    frame.SetDocument(&doc);
    DataStore run;
    run.AddDimension(Dimension("Wavelength -iter", 400.0, 300.0, 3));
    run.AddProperty("CircularDichroism -mdeg");
    doc.Data().SetDataStore(run);
    ASSERT_NE(doc.Data().TakeLastRun(), nullptr);

    // A file with two names is not replaced; a folder that does not exist
    // is not created. The box says why, and both names keep the old file.
    const std::string kept = Path("kept.dsx");
    const std::string other = Path("other name.dsx");
    std::ofstream(kept) << "old run";
    std::filesystem::create_hard_link(kept, other);
    struct Refused {
        std::string path;
        std::string reason;
    };
    const Refused cases[] = {
        {kept, "(hard links)"},
        {Path("gone/run.dsx"), Path("gone") + ": No such file or directory"},
    };
    for (const Refused& c : cases) {
        boxes.Clear();
        dialogs.QueueAccept({QString::fromStdString(c.path)});
        frame.SaveAsAction()->trigger();
        ASSERT_EQ(boxes.Count(), 1u) << c.path;
        const std::string text = boxes.Boxes()[0].text;
        EXPECT_NE(text.find("Can't open " + c.path + " for writing."), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(text.find("Please check file permissions"), std::string::npos) << text;
    }
    for (const std::string& name : {kept, other}) {
        std::ifstream in(name);
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "old run") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("gone")));

    // Save As through a symbolic link replaces the file it points to; the
    // link stays a link to it.
    const std::string target = Path("target.dsx");
    const std::string link = Path("link.dsx");
    std::ofstream(target) << "old run";
    std::filesystem::create_symlink(target, link);
    boxes.Clear();
    dialogs.QueueAccept({QString::fromStdString(link)});
    frame.SaveAsAction()->trigger();
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), target);
    DataStore back;
    ASSERT_TRUE(LoadDataStoreFile(back, target));
    EXPECT_EQ(back.dimensions[back.GetDimensionIndex("Wavelength")].GetCount(), 3);
}

// "Access Control..." in the Tools menu opens the list of who may operate
// the program; the domain's group is left out only where the regulated mode
// signs on local accounts alone.
TEST_F(MainFrameCommands, AccessControlFromTheToolsMenuOpensTheGroupList) {
    ASSERT_NE(frame.AccessControlAction(), nullptr);
    EXPECT_EQ(frame.AccessControlAction()->text(), QStringLiteral("Access Control..."));
    EXPECT_TRUE(MenuActions(frame, QStringLiteral("&Tools")).contains(frame.AccessControlAction()));
    const struct {
        bool regulated;
        bool localOnly;
        bool domainLeftOut;
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "regulated " << c.regulated << ", local only " << c.localOnly);
        GetComplianceFlags()->cfrCompliant = c.regulated ? 1 : 0;
        GetComplianceFlags()->cfrLocalAuthOnly = c.localOnly ? 1 : 0;
        bool shown = false;
        QString domain;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CQelDataAclDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = true;
            if (dialog->DomainList()->count() > 0)
                domain = dialog->DomainList()->item(0)->text();
            dialog->accept();
        });
        frame.AccessControlAction()->trigger();
        EXPECT_TRUE(shown);
        EXPECT_EQ(domain == QString::fromLatin1(CQelDataAclDlg::kLocalOnly), c.domainLeftOut)
            << domain.toStdString();
    }
    ResetComplianceFlags();
}

TEST_F(MainFrameCommands, FileNamesFromTheMenuReplaceTheSeedsAndReachTheProfile) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CSeedNamesDlg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shown = true;
        dialog->Controls().seedEdit[SeedSpectrum]->setText(QStringLiteral("Scan"));
        dialog->accept();
    });
    frame.FileNamesAction()->trigger();
    ASSERT_TRUE(shown);
    EXPECT_EQ(frame.View()->Seeds().Seed(SeedSpectrum), "Scan");
    EXPECT_EQ(profile.texts[SeedSection(SeedSpectrum) + "/Seed"], "Scan");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(MainFrameCommands, PreferencesShowTheRunNumbersOfNowAndOkLeavesThemAsTheyAre) {
    PreferenceRecord started = DefaultPreferences();
    started.seeds.seedIndex[SeedSpectrum] = 59;
    frame.ApplyPreferences(started);
    // Runs since the start moved the view's numbers on.
    frame.View()->Seeds().seedIndex[SeedSpectrum] = 62;
    frame.View()->Seeds().seedIndex[SeedKinetics] = 8;
    QString shownSpectrum, shownKinetics;
    QTimer::singleShot(0, [&] {
        auto* sheet = qobject_cast<CPreferencesSheet*>(QApplication::activeModalWidget());
        if (!sheet)
            return;
        sheet->SetActivePage(5);
        shownSpectrum = sheet->seedPage.Controls().indexEdit[SeedSpectrum]->text();
        shownKinetics = sheet->seedPage.Controls().indexEdit[SeedKinetics]->text();
        sheet->PressButton(IDOK);
        if (sheet->isVisible())
            sheet->done(IDCANCEL);
    });
    frame.PreferencesAction()->trigger();
    EXPECT_EQ(shownSpectrum, "62");
    EXPECT_EQ(shownKinetics, "8");
    EXPECT_EQ(frame.View()->Seeds().Index(SeedSpectrum), 62);
    EXPECT_EQ(frame.View()->Seeds().Index(SeedKinetics), 8);
    EXPECT_EQ(frame.Preferences().seeds.Index(SeedSpectrum), 62);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(MainFrameCommands, IdleUpdatingCommandsSwitchAndPickTheSpeedAsTheMenuShows) {
    QMenu* idleMenu = frame.findChild<QMenu*>(QStringLiteral("IdleUpdatingMenu"));
    ASSERT_NE(idleMenu, nullptr);
    EXPECT_TRUE(MenuActions(frame, QStringLiteral("&Tools")).contains(idleMenu->menuAction()));
    QAction* startStop = frame.IdleStartStopAction();
    const QList<QAction*> items = idleMenu->actions();
    EXPECT_TRUE(items.contains(startStop));
    const char* const names[] = {"Slow", "Medium", "Fast"};
    for (int s = IdleSlow; s <= IdleFast; ++s) {
        ASSERT_NE(frame.IdleSpeedAction(s), nullptr);
        EXPECT_TRUE(items.contains(frame.IdleSpeedAction(s)));
        EXPECT_EQ(frame.IdleSpeedAction(s)->text(), QString::fromLatin1(names[s]));
        EXPECT_EQ(frame.IdleSpeedAction(s)->isChecked(), s == IdleMedium) << names[s];
    }
    EXPECT_EQ(frame.IdleSpeedAction(3), nullptr);
    EXPECT_EQ(startStop->text(), QStringLiteral("Start"));

    AppServices services;
    startStop->trigger();
    EXPECT_TRUE(frame.View()->Idle().updatesOn);
    EXPECT_EQ(startStop->text(), QStringLiteral("Stop"));
    startStop->trigger();
    EXPECT_FALSE(frame.View()->Idle().updatesOn);
    EXPECT_EQ(startStop->text(), QStringLiteral("Start"));

    // A speed moves the view to its refresh list and takes the check.
    frame.IdleSpeedAction(IdleFast)->trigger();
    EXPECT_EQ(frame.View()->Idle().speed, IdleFast);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshFast), 1);
    frame.IdleSpeedAction(IdleFast)->trigger(); // the checked one again: stays checked
    for (int s = IdleSlow; s <= IdleFast; ++s)
        EXPECT_EQ(frame.IdleSpeedAction(s)->isChecked(), s == IdleFast) << names[s];
    frame.IdleSpeedAction(IdleSlow)->trigger();
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshFast), 0);
    EXPECT_EQ(services.NotifyCount(AppServices::RefreshSlow), 1);

    // Switched elsewhere (the live display), the menu says so as it opens.
    frame.View()->StartIdleUpdates();
    EXPECT_EQ(startStop->text(), QStringLiteral("Start"));
    emit idleMenu->aboutToShow();
    EXPECT_EQ(startStop->text(), QStringLiteral("Stop"));
    frame.View()->StopIdleUpdates();
    services.RemoveNotifyWindow(frame.View());
}
