// The view's change-SHU command and its monochromator page choice, through
// the links the program sets on it, offscreen.

#include "panes/qt/KSHUWin.h"
#include "panes/qt/ModalRunner.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/ShuWin.h"
#include "panes/qt/ViewLinks.h"

#include "FakeKshu.h"
#include "FakeMono.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/MessageBox.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Message = std::tuple<unsigned, uintptr_t, intptr_t>;

// Keeps what a pane would have been told: each private message lands in `messages` as (number,
// wParam, lParam) in order of arrival. The tests put a recorder into the view's links where a real
// pane would stand, send the view a command or message, run the event loop and compare the list.
class Recorder : public MessageWindow<QObject> {
public:
    std::vector<Message> messages;

protected:
    intptr_t OnPrivateMessage(unsigned m, uintptr_t w, intptr_t l) override {
        messages.emplace_back(m, w, l);
        return 0;
    }
};

// Member order matters: the presenter outlives the scope that points to it, the services exist
// before the frame, and the view reference is bound from a frame already built.
struct ViewLinksTest : ::testing::Test {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    AppServices services;
    CMainFrame frame;
    CZirvanXPView& view = *frame.View();
};

// One pane and one view go through cancel, a change and an unchanged OK in turn, so each step
// starts from the state the last one left.
TEST_F(ViewLinksTest, ChangeShuCommandRunsTheSelectionDialog) {
    FakeKshu kshu;
    SHUContainerModel::Units units;
    // Only this unit is given, which is why only radio 1 is enabled; a radio's index is also the
    // type it selects.
    units.kshu = &kshu;
    CSHUWin pane(units, ESHUModel::Devices{}, nullptr);
    pane.Init("NullSHU");
    ASSERT_EQ(pane.Model().shuType, -1);
    Recorder sampling;
    view.SetPaneLinks(MakeViewPaneLinks(&pane, &sampling, nullptr, units));
    ASSERT_NE(frame.ChangeShuAction(), nullptr);
    EXPECT_EQ(frame.ChangeShuAction()->text(), QStringLiteral("Change Sample Handling Unit (SHU)..."));

    // Cancel: nothing changes.
    int opened = -2;
    {
        panes::ScopedModalRunner runner([&](QDialog& dialog) {
            auto& d = static_cast<CSwitchSHUDlg&>(dialog);
            opened = d.Model().selection;
            EXPECT_FALSE(d.Radio(0)->isEnabled()); // no E-SHU
            EXPECT_TRUE(d.Radio(1)->isEnabled());
            EXPECT_FALSE(d.Radio(2)->isEnabled());
            return int(QDialog::Rejected);
        });
        frame.ChangeShuAction()->trigger();
    }
    EXPECT_EQ(opened, -1); // the pane's type while the view has none
    // Messages are posted, so the queue must be emptied first; otherwise the list would be empty
    // even if one were on its way.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sampling.messages.empty());
    EXPECT_EQ(view.ShuType(), -1);

    // The K-SHU, made the default: both panes hear of it.
    {
        panes::ScopedModalRunner runner([&](QDialog& dialog) {
            auto& d = static_cast<CSwitchSHUDlg&>(dialog);
            d.Radio(1)->click();
            d.DefaultBox()->click();
            d.accept();
            return int(QDialog::Accepted);
        });
        view.OnChangeShu();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(view.ShuType(), 1);
    // Exactly one message, with the new type 1 in lParam.
    EXPECT_EQ(sampling.messages, (std::vector<Message>{{WM_SHU_CHANGED, 0, 1}}));
    EXPECT_EQ(pane.Model().shuType, 1);
    EXPECT_EQ(pane.ShownPage(), static_cast<CStackedPageEx*>(pane.KshuPage()));
    EXPECT_EQ(services.GetDefaultShu(), 1);

    // Opened on the remembered type; OK on the same type posts nothing.
    sampling.messages.clear();
    {
        panes::ScopedModalRunner runner([&](QDialog& dialog) {
            auto& d = static_cast<CSwitchSHUDlg&>(dialog);
            opened = d.Model().selection;
            EXPECT_TRUE(d.Radio(1)->isChecked());
            d.accept();
            return int(QDialog::Accepted);
        });
        view.OnChangeShu();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(sampling.messages.empty());
}

TEST_F(ViewLinksTest, ViewChoosesTheMonochromatorPage) {
    FakeMono mono{5};
    MonoPageModel::Devices d;
    d.active = d.electronics = &mono;
    CMonoWnd pane(d);
    pane.Init(0);
    Recorder notified;
    CZirvanXPView::PaneLinks links = MakeViewPaneLinks(nullptr, nullptr, &pane);
    EXPECT_FALSE(links.selectShu); // no sample-handling pane: the command does nothing
    // Only the notification target is replaced; page choices still reach the real pane, as the
    // loop checks.
    links.monoPane = &notified;
    view.SetPaneLinks(links);
    view.OnChangeShu();

    struct Case {
        intptr_t lParam;
        // 0 and 5 fall back to kind 1; each follows a different kind (2, then 3), so the fallback
        // shows as a real page change.
        int kind;
    } cases[] = {{2, 2}, {0, 1}, {3, 3}, {5, 1}, {1, 1}};
    for (const Case& c : cases) {
        PostPrivateMessage(&view, WM_SELECT_MONO_PAGE, 0, c.lParam);
        QCoreApplication::processEvents();
        EXPECT_EQ(pane.PageKind(), c.kind) << c.lParam;
    }
    EXPECT_EQ(pane.ActivePage(), static_cast<CStackedPageEx*>(pane.StandardPage()));

    PostPrivateMessage(&view, WM_MONO_NOTIFY_4D0, 1, 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents(); // the view posts it on
    // A single entry also shows that the five page choices before it were not sent to this target.
    EXPECT_EQ(notified.messages, (std::vector<Message>{{WM_MONO_NOTIFY_4D0, 1, 0}}));
    EXPECT_TRUE(presenter.Boxes().empty());
}

} // namespace
