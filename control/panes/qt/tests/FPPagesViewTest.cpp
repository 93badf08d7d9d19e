// The fluorescence polarisation page offscreen with its two dialogs run by
// the test: the calibration value applied from the dialog reaches the page
// and its file, Set HV keeps the dialog's target, and the background button
// asks the view for the run.

#include "panes/qt/FPDialogs.h"
#include "panes/qt/SigFPWin.h"

#include "../../tests/FakeDevices.h"
#include "../../tests/FakeMono.h"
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

class RecordingView : public MessageWindow<QWidget> {
public:
    std::vector<std::tuple<unsigned, uintptr_t, intptr_t>> messages;

protected:
    intptr_t OnPrivateMessage(unsigned m, uintptr_t w, intptr_t l) override {
        messages.emplace_back(m, w, l);
        return 0;
    }
};

class TargetPmu : public FakePmu {
public:
    using FakePmu::FakePmu;
    float GetTarget() override { return target; }
    ResultCode SetTarget(float v) override {
        target = v;
        return 0;
    }
    float target = 2.0f;
};

struct FPPagesViewTest : ::testing::Test {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    AppServices services;
    RecordingView view;
    TargetPmu ac{5}, dc{4};
    FakeMono mono{5};
    fs::path folder;
    std::string savedQuellDir;

    void SetUp() override {
        folder = fs::path(::testing::TempDir()) / ("fpview-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "root/Config");
        fs::create_directories(folder / "temp");
        if (const char* q = std::getenv("QuellDir")) savedQuellDir = q;
        ::setenv("QuellDir", (folder / "root").c_str(), 1);
    }
    void TearDown() override {
        CSigFPWin::SetDialogHooks({}, {});
        if (savedQuellDir.empty()) ::unsetenv("QuellDir");
        else ::setenv("QuellDir", savedQuellDir.c_str(), 1);
        fs::remove_all(folder);
    }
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
