// Alt and a menu title's key opens that menu in the program's main window,
// wherever the focus is: no control of the window - on any page any of its
// panes can show - takes the key of a menu title.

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
#include "panes/qt/MonoWnd.h"
#include "panes/qt/SamplingWin.h"
#include "panes/qt/ShuWin.h"

#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/StackedDialog.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/qt/Settings.h"

#include <QCoreApplication>
#include <QMenuBar>

#include <initializer_list>

#include <gtest/gtest.h>

namespace {

struct MenuKeys : OnEmulatorInProgram {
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

TEST_F(MenuKeys, NoControlOfTheMainWindowTakesAMenuTitlesKey) {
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

} // namespace
