// The keys of the program's main window with all its panes: Alt and a menu
// title's key opens that menu, wherever the focus is (no control of the
// window - on any page any of its panes can show - takes the key of a menu
// title), and F1 in each dialog the window opens asks for the dialog's
// section of the manual.

#include "PaneFactory.h"
#include "PanesInProgram.h"
#include "WidgetTestUtil.h"

#include "panes/ESHUModel.h"
#include "panes/KshuModel.h"
#include "panes/SHUContainerModel.h"
#include "panes/SamplingModel.h"
#include "panes/SignalModeModel.h"
#include "panes/SshuModel.h"
#include "panes/VRShuModel.h"
#include "panes/qt/KSHUWin.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/SamplingWin.h"
#include "panes/qt/SetHvDlg.h"
#include "panes/qt/ShuWin.h"
#include "panes/qt/TcuWin.h"

#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/StackedDialog.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/qt/Help.h"
#include "support/qt/Settings.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct MainWindowKeys : OnEmulatorInProgram {
    void SetUp() override {
        OnEmulatorInProgram::SetUp();
        // Every signal mode the program knows, each with its page.
        auto user = support::qt::UserSettings();
        user->beginGroup(QString::fromLatin1(SignalModeModel::kOptionsSection));
        user->remove(QString());
        const auto& table = SignalModeModel::SignalModeTable();
        for (size_t i = 0; i < table.size(); ++i)
            user->setValue(QString::number(i), QString::fromLatin1(table[i].displayName));
        user->setValue(QString::fromLatin1(SignalModeModel::kEntriesKey), int(table.size()));
        user->endGroup();
        user->sync();
    }
    void TearDown() override {
        support::qt::UserSettings()->remove(QString::fromLatin1(SignalModeModel::kOptionsSection));
    }
};

TEST_F(MainWindowKeys, NoControlOfTheMainWindowTakesAMenuTitlesKey) {
    AppServices services;
    CMainFrame frame;
    frame.show();
    InstallPanes(*frame.View());
    QCoreApplication::processEvents();
    // Every page of the panes that change their pages, also those this
    // instrument does not show (the signal pane has every mode's page).
    const auto addPages = [&frame](auto* kind, std::initializer_list<unsigned> ids) {
        CStackedDialog* pane = nullptr;
        for (CStackedDialog* each : frame.findChildren<CStackedDialog*>())
            if (dynamic_cast<decltype(kind)>(each) != nullptr)
                pane = each;
        ASSERT_NE(pane, nullptr);
        for (unsigned id : ids) {
            if (pane->FindPage(id) == nullptr) {
                ASSERT_NE(pane->AddPage(id), nullptr) << id;
            }
        }
    };
    addPages(static_cast<CSHUWin*>(nullptr), {ESHUModel::kPageId, KshuPaneModel::kPageId, VRShuModel::kPageId,
                                           SshuPaneModel::kPageId, SHUContainerModel::kNoShuPage});
    addPages(static_cast<CMonoWnd*>(nullptr),
             {CMonoWnd::kStandardPage, CMonoWnd::kEmissionPage, CMonoWnd::kExcitationPage});
    addPages(static_cast<CSamplingWin*>(nullptr), {SamplingModel::kAdaptivePage, SamplingModel::kTimeBasePage});
    QCoreApplication::processEvents();
    ASSERT_GE(frame.menuBar()->actions().size(), 4);
    EXPECT_EQ(widgettest::ControlsTakingMenuKeys(frame, *frame.menuBar()).join(QLatin1Char('\n')).toStdString(), "");
}

// Each dialog opened as the user opens it - from a menu or from a pane's
// button - answers F1 with its section of the manual.
TEST_F(MainWindowKeys, HelpKeyInEachDialogAsksForItsSection) {
    std::vector<QString> pages;
    support::qt::SetHelpShower([&pages](const QString& page) { pages.push_back(page); });
    AppServices services;
    CMainFrame frame;
    frame.show();
    InstallPanes(*frame.View());
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    CTCUWin* temperature = nullptr;
    CKSHUWin* sampleHandling = nullptr;
    CSamAdaptiveWin* sampling = nullptr;
    CMonoWin* mono = nullptr;
    for (QWidget* w : frame.findChildren<QWidget*>()) {
        if (auto* tcu = dynamic_cast<CTCUWin*>(w))
            temperature = tcu;
        if (auto* kshu = dynamic_cast<CKSHUWin*>(w))
            sampleHandling = kshu;
        if (auto* page = dynamic_cast<CSamAdaptiveWin*>(w))
            sampling = page;
        if (auto* page = dynamic_cast<CMonoWin*>(w))
            mono = page;
    }
    ASSERT_NE(sampling, nullptr);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(temperature, nullptr);
    ASSERT_TRUE(temperature->SettingsButton()->isEnabled());
    ASSERT_NE(sampleHandling, nullptr);
    ASSERT_TRUE(sampleHandling->SetupButton()->isEnabled());
    const struct {
        const char* dialog;
        std::function<void()> open;
        const char* page;
    } cases[] = {
        {"Preferences", [&] { frame.PreferencesAction()->trigger(); }, "control-window.html#preferences"},
        {"File Names", [&] { frame.FileNamesAction()->trigger(); }, "control-window.html#file-names"},
        {"Remarks", [&] { frame.RemarksAction()->trigger(); }, "control-window.html#remarks"},
        {"Change Sample Handling Unit", [&] { frame.ChangeShuAction()->trigger(); },
         "control-window.html#sample-handling"},
        {"Temperature Control", [&] { temperature->SettingsButton()->click(); },
         "control-window.html#temperature"},
        // A dialog of a pane: its own section, else its pane's.
        {"Sample handling set-up", [&] { sampleHandling->SetupButton()->click(); },
         "control-window.html#kshu-setup"},
        {"Sampling - Advanced", [&] { sampling->AdvancedButton()->click(); }, "control-window.html#sampling"},
        {"Monochromator Scan Setup - Advanced", [&] { mono->AdvancedButton()->click(); },
         "control-window.html#monochromator"},
    };
    for (const auto& c : cases) {
        pages.clear();
        bool pressed = false;
        widgettest::PressInNextModalDialog(&frame, Qt::Key_F1, pressed);
        c.open();
        EXPECT_TRUE(pressed) << c.dialog;
        EXPECT_EQ(QStringList(pages.begin(), pages.end()).join(QLatin1Char(' ')).toStdString(), c.page)
            << c.dialog;
    }
    support::qt::SetHelpShower({});
}

} // namespace

// F1 anywhere in the high-voltage dialog of a detector channel and on each
// page of the K-SHU's set-up sheet opens the manual's section on it, not
// the top of a page or the pane's general section.
TEST(HelpSections, SetHvDialogAndEachKshuSetupPageFindTheirSections) {
    const QList<support::qt::HelpPageRule> rules = CMainFrame::HelpRules();
    const QString fallback = QStringLiteral("control-window.html");
    CSetHvDlg hv(nullptr);
    QList<QWidget*> inDialog = hv.findChildren<QWidget*>();
    inDialog.prepend(&hv);
    for (QWidget* control : inDialog)
        EXPECT_EQ(support::qt::HelpPageFor(control, rules, fallback).toStdString(), "control-window.html#set-hv")
            << control->objectName().toStdString();
    CSHUSetupPropSheet sheet(nullptr, nullptr);
    auto* tabs = sheet.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_GT(tabs->count(), 5);
    for (int i = 0; i < tabs->count(); ++i) {
        QList<QWidget*> inPage = tabs->widget(i)->findChildren<QWidget*>();
        inPage.prepend(tabs->widget(i));
        for (QWidget* control : inPage)
            EXPECT_EQ(support::qt::HelpPageFor(control, rules, fallback).toStdString(),
                      "control-window.html#kshu-setup")
                << tabs->tabText(i).toStdString();
    }
}
