// The monochromator pane offscreen on a fake monochromator: the standard
// page's moves through the buttons with the failure texts, the view
// locked until the move ends, the template kinds, and the advanced dialog
// with its model-backed list and context menu.

#include "panes/qt/AdvMonoSetupDlg.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/RuleCtrl.h"

#include "PaneTestHelpers.h"
#include "../../tests/FakeMono.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/SmartEdit.h"
#include "support/MessageBox.h"
#include "support/qt/FileDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using panestest::RecordingView;

struct MonoWndViewTest : ::testing::Test {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    AppServices services;
    RecordingView view;
    FakeMono mono{5};
    std::unique_ptr<CMonoWnd> pane;

    CMonoWin& Make() {
        MonoPageModel::Devices d;
        d.active = d.electronics = &mono;
        pane = std::make_unique<CMonoWnd>(d);
        pane->Init(0);
        CMonoWin* page = pane->StandardPage();
        page->Host().SetView(&view);
        pane->show();
        QCoreApplication::processEvents();
        return *page;
    }
    // The idle refresh of list 3 comes when the loop would wait; the test's
    // waits never block, so they give it.
    template <class F> bool IdleUntil(F done) {
        return QTest::qWaitFor([&] {
            services.PostRefresh(3);
            return done();
        }, 3000);
    }
    // Lets queued messages and timed steps run until the move has started.
    void Settle(CMonoWin& page) {
        QTest::qWait(20);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.Model().MoveStarting(); }, 3000));
        QCoreApplication::processEvents();
    }
};

TEST_F(MonoWndViewTest, ThreePagesAreBuiltAndTheStandardOneDrivesTheMonochromator) {
    CMonoWin& page = Make();
    EXPECT_NE(pane->FindPage(CMonoWnd::kStandardPage), nullptr);
    EXPECT_NE(pane->FindPage(CMonoWnd::kEmissionPage), nullptr);
    EXPECT_NE(pane->FindPage(CMonoWnd::kExcitationPage), nullptr);
    EXPECT_EQ(pane->PageKind(), 1);
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(page.Group()->title(), QStringLiteral("Monochromator"));
    EXPECT_EQ(page.HighEdit()->text(), QStringLiteral("320.0"));
    EXPECT_EQ(page.StepEdit()->text(), QStringLiteral("1.0"));
    EXPECT_TRUE(page.Model().active);
    EXPECT_EQ(page.Model().sequencingMode, 0);

    // The first move, to the default axis' first wavelength.
    Settle(page);
    EXPECT_EQ(mono.commands, std::vector<std::string>{"MoveTo 3200 10"});
    EXPECT_EQ(services.NotifyCount(3), 1);
    EXPECT_FALSE(page.SetButton()->isEnabled());
    mono.busy = false;
    ASSERT_TRUE(IdleUntil([&] { return page.SetButton()->isEnabled(); }));
    EXPECT_EQ(services.NotifyCount(3), 0);

    // Set with a typed wavelength; the ruler follows the edit.
    page.WavelengthEdit()->setFocus();
    page.WavelengthEdit()->selectAll();
    QTest::keyClicks(page.WavelengthEdit(), "25k0");
    EXPECT_EQ(page.WavelengthEdit()->text(), QStringLiteral("250"));
    QTest::keyClick(page.WavelengthEdit(), Qt::Key_Return);
    Settle(page);
    EXPECT_EQ(mono.commands.back(), "MoveTo 2500 10");
    EXPECT_DOUBLE_EQ(page.Ruler()->Model().Value(), 250.0);
    mono.busy = false;
    ASSERT_TRUE(IdleUntil([&] { return page.SetButton()->isEnabled(); }));

    // A failure shows its text and gives the controls back.
    mono.codes = {rc::kMonoCalibrationData};
    page.SetButton()->click();
    Settle(page);
    ASSERT_GE(presenter.Count(), 1u);
    EXPECT_NE(presenter.Boxes().back().text.find("calibration information was corrupt"),
              std::string::npos);
    EXPECT_TRUE(page.SetButton()->isEnabled());
    EXPECT_TRUE(page.WavelengthEdit()->isEnabled());

    // Kinetics disables the scan controls and the ruler.
    PostPrivateMessage(pane.get(), WM_SEQUENCING_MODE, WM_SEQUENCING_MODE, 1);
    QTest::qWait(20);
    EXPECT_FALSE(page.HighEdit()->isEnabled());

    // A look at the pane.
    pane->resize(pane->sizeHint());
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->grab().save(QStringLiteral("monownd.png")));
}

TEST_F(MonoWndViewTest, TemplatesChooseThePageKind) {
    Make();
    DataStore pda;
    pda.AddProperty("PhotodiodeArray -abs");
    pda.AddDimension(Dimension("Wavelength -emmono", 200.0, 300.0, 11));
    EXPECT_TRUE(pane->ExchangeDataStore(pda, 1));
    EXPECT_EQ(pane->PageKind(), 1);

    DataStore cd;
    cd.AddProperty("CircularDichroism -mdeg");
    cd.AddDimension(Dimension("Wavelength -iter -emmono", 300.0, 290.0, 3));
    EXPECT_TRUE(pane->ExchangeDataStore(cd, 1));
    EXPECT_EQ(pane->PageKind(), 1);
    EXPECT_EQ(pane->StandardPage()->Model().wavelength.GetCount(), 3);

    // The emission and excitation pages are not built: nothing takes it.
    DataStore fl;
    fl.AddProperty("Fluorescence -cps");
    fl.AddDimension(Dimension("Wavelength -iter -emmono -exmono", 300.0, 290.0, 3));
    EXPECT_FALSE(pane->ExchangeDataStore(fl, 1));
    EXPECT_EQ(pane->PageKind(), 3);
    pane->SelectMonoPage(1);
    EXPECT_EQ(pane->PageKind(), 1);
    EXPECT_TRUE(pane->StandardPage()->isVisible());
}

TEST_F(MonoWndViewTest, AdvancedDialogListsGeneratesDeletesAndHandsBackTheAxis) {
    CMonoWin& page = Make();
    bool checked = false;
    page.SetDialogHook([&](CAdvMonoSetupDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Monochromator Scan Setup - Advanced"));
        EXPECT_TRUE(dialog.ModeButton(1)->isChecked());
        EXPECT_EQ(dialog.ListModel()->rowCount(), 121);
        EXPECT_EQ(dialog.CountEdit()->text(), QStringLiteral("121"));
        EXPECT_EQ(dialog.ListModel()->index(1, 1).data().toString(), QStringLiteral(" 319.0"));

        dialog.StartEdit()->setText(QStringLiteral("1160"));
        dialog.StopEdit()->setText(QStringLiteral("160"));
        dialog.StepEdit()->setText(QStringLiteral("0.1"));
        dialog.GenerateButton()->click();
        EXPECT_EQ(dialog.ListModel()->rowCount(), 10001);
        EXPECT_EQ(dialog.CountEdit()->text(), QStringLiteral("10001"));

        // The context menu: Delete removes the selected rows; the clipboard
        // entries are disabled.
        dialog.List()->selectRow(0);
        std::unique_ptr<QMenu> menu(dialog.MakeContextMenu());
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Delete")) {
                EXPECT_TRUE(action->isEnabled());
                action->trigger();
            } else if (action->text() == QStringLiteral("Copy")) {
                EXPECT_FALSE(action->isEnabled());
            }
        }
        EXPECT_EQ(dialog.ListModel()->rowCount(), 10000);
        EXPECT_TRUE(dialog.ModeButton(2)->isChecked());
        EXPECT_FALSE(dialog.GenerateButton()->isEnabled());

        dialog.ClearButton()->click();
        EXPECT_TRUE(dialog.CountEdit()->text().isEmpty());
        dialog.accept(); // an empty list does not validate
        EXPECT_EQ(presenter.Boxes().back().text, AdvMonoSetupModel::kCannotValidateText);
        EXPECT_FALSE(dialog.result() == QDialog::Accepted);

        dialog.ModeButton(1)->click();
        dialog.StartEdit()->setText(QStringLiteral("300"));
        dialog.StopEdit()->setText(QStringLiteral("290"));
        dialog.StepEdit()->setText(QStringLiteral("5"));
        dialog.accept();
        checked = true;
        return dialog.result() == QDialog::Accepted;
    });
    page.AdvancedButton()->click();
    ASSERT_TRUE(checked);
    EXPECT_EQ(page.Model().wavelength.GetCount(), 3);
    EXPECT_EQ(page.Model().wavelength.GetName(), "Wavelength -en 1.000000 -ex 1.000000 -iter -range");
    EXPECT_EQ(page.HighEdit()->text(), QStringLiteral("300.0"));
    EXPECT_EQ(page.StepEdit()->text(), QStringLiteral("5.0"));
}

// The advanced scan setup's Save As writes a configuration file (".conf"),
// whichever type the dialog shows: a name typed with another extension
// ("axis.csv", "axis.dsx") gets ".conf" added and a box says so; a name
// without one gets it silently.
TEST_F(MonoWndViewTest, AdvancedDialogSavesTheAxisUnderTheConfigurationSuffix) {
    CMonoWin& page = Make();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        int chosen; // 0 the configuration files, 1 all files
        const char* typed;
        const char* written;
        bool told;
    } cases[] = {
        {0, "axis.csv", "axis.csv.conf", true},
        {1, "axis.dsx", "axis.dsx.conf", true},
        {0, "plain", "plain.conf", false},
        {1, "kept.conf", "kept.conf", false},
    };
    int saved = 0;
    page.SetDialogHook([&](CAdvMonoSetupDlg& dialog) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            support::qt::ScriptedFileDialogs dialogs;
            dialogs.QueueAccept({dir.filePath(QLatin1String(c.typed))}, c.chosen);
            presenter.Clear();
            dialog.OnSaveAs();
            EXPECT_TRUE(QFile::exists(dir.filePath(QLatin1String(c.written))));
            if (std::strcmp(c.typed, c.written) != 0) {
                EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(c.typed))));
            }
            std::vector<std::string> told;
            for (const auto& box : presenter.Boxes())
                if (box.text.rfind("The name \"", 0) == 0)
                    told.push_back(box.text);
            EXPECT_EQ(told.size(), c.told ? 1u : 0u);
            ++saved;
        }
        return false;
    });
    page.AdvancedButton()->click();
    EXPECT_EQ(saved, 4);
}

// The list's first column is sized once the dialog is laid out, so its header
// text shows whole however small the view was when it was built.
TEST_F(MonoWndViewTest, AdvancedDialogShowsTheWholeIndexHeader) {
    CMonoWin& page = Make();
    bool checked = false;
    page.SetDialogHook([&](CAdvMonoSetupDlg& dialog) {
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, 3000));
        QCoreApplication::processEvents();
        QHeaderView* header = dialog.List()->horizontalHeader();
        EXPECT_GE(header->sectionSize(0), header->sectionSizeHint(0));
        dialog.resize(dialog.width() + 200, dialog.height());
        QCoreApplication::processEvents();
        EXPECT_GE(header->sectionSize(0), header->sectionSizeHint(0));
        checked = true;
        return false;
    });
    page.AdvancedButton()->click();
    EXPECT_TRUE(checked);
}

} // namespace
