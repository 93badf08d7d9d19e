// The fluorescence polarisation page offscreen with its two dialogs run by
// the test: the calibration value applied from the dialog reaches the page
// and its file, Set HV keeps the dialog's target, and the background button
// asks the view for the run.

#include "panes/qt/FPDialogs.h"
#include "panes/qt/SigFPWin.h"

#include "PaneTestHelpers.h"
#include "../../tests/FakeDevices.h"
#include "../../tests/FakeMono.h"
#include "../../tests/ScratchRoot.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PrivateMessage.h"
#include "support/MessageBox.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using panestest::RecordingView;

struct FPPagesViewTest : ::testing::Test, ScratchRoot {
    FPPagesViewTest() : ScratchRoot("fpview", {"temp"}) {}
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    AppServices services;
    RecordingView view;
    TargetPmu ac{5, 2.0f}, dc{4, 2.0f};
    FakeMono mono{5};

    void TearDown() override { CSigFPWin::SetDialogHooks({}, {}); }
};

TEST_F(FPPagesViewTest, DialogsHandTheirResultsToThePage) {
    CSigFPWin page({&ac, &dc, &mono}, (folder / "temp").string());
    page.Host().SetView(&view);
    page.FPModel().OnPageActivated(true);
    EXPECT_TRUE(page.PolarisationRadio()->isChecked());
    EXPECT_TRUE(page.TotalBox()->isChecked());

    // Calibrate: a value applied in the dialog is checked, kept and saved.
    CSigFPWin::SetDialogHooks(
        [&](CFPCalDlg& dlg) {
            EXPECT_EQ(dlg.ValueEdit()->text(), QStringLiteral("1"));
            dlg.ValueEdit()->setText(QStringLiteral("0.95"));
            dlg.ApplyButton()->click();
            QCoreApplication::processEvents();
            dlg.accept();
            return dlg.result();
        },
        [&](CFPSetHVDlg& dlg) {
            EXPECT_EQ(dlg.TargetEdit()->text(), QStringLiteral("2"));
            dlg.TargetEdit()->setText(QStringLiteral("3.5"));
            dlg.accept();
            return dlg.result();
        });
    page.CalibrateButton()->click();
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(page.FPModel().calValue, 0.95);
    EXPECT_DOUBLE_EQ(FPCalibration.Cal.load(), 0.95);
    EXPECT_TRUE(fs::exists(folder / "root/Config/FPConf.conf"));
    ASSERT_FALSE(presenter.Boxes().empty());
    EXPECT_EQ(presenter.Boxes().back().text, SigFPModel::kSavedText);

    page.SetHVButton()->click();
    EXPECT_FLOAT_EQ(dc.target, 3.5f);
    EXPECT_FALSE(page.FPModel().referenceHV);

    // Background: the view is asked for the run, and the page's end of it
    // writes the file.
    FPBackgroundStore() = DataStore();
    FPBackgroundStore().AddProperty("Voltage");
    FPBackgroundStore().AddDimension(Dimension("Wavelength", 450.0f));
    page.BackgroundButton()->click();
    QCoreApplication::processEvents();
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back(), std::make_tuple(WM_ACQUIRE_REQUEST, uintptr_t(1), intptr_t(0)));
    PostPrivateMessage(&page, WM_ACQUIRE_EVENT, 2, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::exists(folder / "temp/FPBG.dsx"));
    page.FPModel().OnPageActivated(false);
}

} // namespace
