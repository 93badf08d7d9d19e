#include "panes/qt/ModalRunner.h"
#include "panes/qt/SetHvDlg.h"
#include "panes/qt/SigCCDWin.h"
#include "panes/qt/SigPDAWin.h"
#include "panes/qt/SigVoltWin.h"
#include "panes/qt/SignalWin.h"

#include "../../tests/FakeDevices.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Mono.h"
#include "devices/OceanOpticsCCD.h"
#include "devices/Pda.h"
#include "shell/PrivateMessages.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/SmartEdit.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Keeps each private message as message, wParam and lParam in the order of arrival. Got looks at
// the first two only, so it tells that a message came but not how often or with which lParam.
class SignalRecordingView : public MessageWindow<QWidget> {
public:
    std::vector<std::tuple<unsigned, uintptr_t, intptr_t>> messages;
    bool Got(unsigned message, uintptr_t wParam) const {
        for (const auto& [m, w, l] : messages)
            if (m == message && w == wParam) return true;
        return false;
    }

protected:
    intptr_t OnPrivateMessage(unsigned m, uintptr_t w, intptr_t l) override {
        messages.emplace_back(m, w, l);
        return 0;
    }
};

// Several passes, because handling one posted message may post the next. This does not wait for
// work on another thread; for that the tests wait on a condition.
void SettleSignalPages() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// An array of 512 elements that answers without hardware: the getters hand out the members of the
// base class and report success. The periods are in microseconds, while the set-up dialog shows
// milliseconds, so 12500 appears there as "12.500".
class ViewPda : public PDA {
public:
    ViewPda() {
        m_arraySize = 512;
        SetCalibration(200.0, 1.0, 0.0);
        m_integrationPeriod = 12500;
        m_scanPeriod = 20000;
    }
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    ResultCode GetIntegrationPeriod(int* us) override { *us = m_integrationPeriod; return 0; }
    ResultCode GetScanPeriod(int* us) override { *us = m_scanPeriod; return 0; }
    ResultCode GetOffset(double* v) override { *v = m_offset; return 0; }
    ResultCode GetGain(int* g) override { *g = m_gain; return 0; }
};

struct SignalPagesViewTest : ::testing::Test {
    // The process values do not belong to the fixture, so they are reset here to keep one test's
    // values out of the next.
    ~SignalPagesViewTest() override { ResetProcessValues(); }
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    SignalRecordingView view;
};

TEST_F(SignalPagesViewTest, VoltagePageInThePaneTicksStoresAndLoads) {
    FakePmu ch1(1), ch3(3), ch4(4);
    // Channel 4 has the module type that can be set up from the page, so its PMU button is enabled
    // while that of channel 1 is not.
    ch4.moduleType = 1;
    // Indexed by channel number, so entry 0 stays empty. A null entry is a channel without a
    // device, whose box is disabled.
    PMU* channels[6] = {nullptr, &ch1, nullptr, &ch3, &ch4, nullptr};
    std::vector<PMU*> setUp;
    // The runner is held by the class and not by a page, and this one refers to a local vector. It
    // has to be taken out again before the test ends, or a later click would write to a vector
    // that is gone.
    CSigVoltWin::SetHvSetupRunner([&](QWidget*, PMU& device) { setUp.push_back(&device); });

    SignalModeModel::Devices devices;
    for (int n = 1; n <= 5; ++n) devices.channels[n] = channels[n];
    CSignalWin pane(nullptr, devices);
    pane.Host().SetView(&view);
    CSigVoltWin* page = nullptr;
    // The pane asks for a page by its id, and a null answer leaves that mode out. Only the voltage
    // page is made here, so the mode list has a single entry.
    pane.Init([&](unsigned id) -> CSignalPage* {
        if (id != SigVoltWinModel::kPageId) return nullptr;
        page = new CSigVoltWin(channels);
        page->Host().SetView(&view);
        return page;
    });
    pane.show();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(pane.ModeCombo()->count(), 1);
    EXPECT_EQ(pane.ModeCombo()->itemText(0), QStringLiteral("Voltage"));
    EXPECT_EQ(pane.UnitsText()->text(), QStringLiteral("V"));
    EXPECT_TRUE(page->ChannelBox(4)->isChecked());
    EXPECT_FALSE(page->ChannelBox(2)->isEnabled());
    EXPECT_TRUE(page->PmuButton(4)->isEnabled());
    EXPECT_FALSE(page->PmuButton(1)->isEnabled());

    // Channel 4 is already ticked, so this click makes the stored channels 1 and 4, in rising
    // order.
    QTest::mouseClick(page->ChannelBox(1), Qt::LeftButton);
    QTest::mouseClick(page->NoScanBox(), Qt::LeftButton);
    DataStore templ;
    ASSERT_TRUE(pane.ExchangeDataStore(templ, SignalWhole, 0));
    EXPECT_EQ(templ.GetPropertyName(0), "Voltage -noscan");
    EXPECT_EQ(templ.GetPropertyName(1), "HV");
    const Dimension& channel = templ.GetDimensionByName("Channel");
    ASSERT_EQ(channel.GetCount(), 2);
    EXPECT_EQ(channel[0], 1.0f);
    EXPECT_EQ(channel[1], 4.0f);

    // A loaded template shows in the boxes.
    DataStore loaded;
    loaded.AddProperty("Voltage");
    // A channel dimension with the single value 3. Loading must replace the ticks and not add to
    // them: 3 goes on and 4 goes off.
    Dimension three("Channel", 1);
    three[0] = 3.0f;
    loaded.AddDimension(three);
    ASSERT_TRUE(pane.ExchangeDataStore(loaded, SignalWhole, 1));
    SettleSignalPages();
    EXPECT_TRUE(page->ChannelBox(3)->isChecked());
    EXPECT_FALSE(page->ChannelBox(4)->isChecked());

    // The channel buttons: the HV set-up for the device, AutoPM through the pane.
    QTest::mouseClick(page->PmuButton(4), Qt::LeftButton);
    EXPECT_EQ(setUp, std::vector<PMU*>{&ch4});
    CSigVoltWin::SetHvSetupRunner({});
    // Without a test's runner the button runs the HV set-up dialog for its channel.
    PMU* dialogDevice = nullptr;
    {
        // Catches the dialog for as long as this block lasts, notes its device and answers as if
        // the user had cancelled. Without it the click would wait for a user.
        panes::ScopedModalRunner modal([&](QDialog& dialog) {
            if (auto* hv = dynamic_cast<CSetHvDlg*>(&dialog)) dialogDevice = hv->GetDevice();
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(page->PmuButton(4), Qt::LeftButton);
    }
    EXPECT_EQ(dialogDevice, &ch4);
    QTest::mouseClick(page->AutoPMButton(4), Qt::LeftButton);
    SettleSignalPages();
    EXPECT_EQ(ch4.starts, 1);
    // The adjustment may go on after the click, so the test waits for its end before the pane and
    // the channels it uses are destroyed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane.Model().AutoPMActive(); }, 5000));
}

TEST_F(SignalPagesViewTest, StoppedFlowVoltagePageLocksDuringARun) {
    FakePmu ch1(1), ch2(2);
    PMU* channels[6] = {nullptr, &ch1, &ch2, nullptr, nullptr, nullptr};
    CSigVoltQZWin page(channels);
    page.show();
    EXPECT_TRUE(page.ChannelBox(1)->isChecked());
    EXPECT_TRUE(page.ChannelBox(2)->isChecked());
    EXPECT_EQ(page.ChannelBox(4)->text(), QStringLiteral("CD&DC"));
    // Raised on another thread, so the page must not touch its controls there; they change once
    // the events are processed below.
    std::thread([] { FireEngineEvent(EngineEventReady, EngineEventReady, 0); }).join();
    SettleSignalPages();
    EXPECT_FALSE(page.ChannelBox(1)->isEnabled());
    std::thread([] { FireEngineEvent(EngineEventFinished, EngineEventFinished, 0); }).join();
    SettleSignalPages();
    EXPECT_TRUE(page.ChannelBox(1)->isEnabled());
    // The end of a run gives back only the channels that have a device. Channel 3 has none and
    // stays disabled.
    EXPECT_FALSE(page.ChannelBox(3)->isEnabled());
}

TEST_F(SignalPagesViewTest, PdaPageAndItsSetUpDialogs) {
    ViewPda pda;
    NULLMono mono;
    std::string temp = ::testing::TempDir();
    CSigPDAWin page({&pda, nullptr, &mono}, temp);
    page.Host().SetView(&view);
    page.show();
    // The page is not activated by being shown, so the test does what the pane would do. The
    // matching call at the end releases the page before its array goes out of scope.
    page.Model()->OnPageActivated(true);
    SettleSignalPages();
    EXPECT_TRUE(page.PdaModel().pdaReady);
    QTest::mouseClick(page.MethodButton(1), Qt::LeftButton);
    EXPECT_EQ(page.PdaModel().GetUnitsCode(), 3);
    DataStore templ;
    ASSERT_EQ(page.Model()->ExchangeChannelSpec(templ, 2, 0), 1);
    EXPECT_EQ(templ.GetPropertyName(0), "PhotodiodeArray -tran");
    // One wavelength for each of the array's 512 elements.
    EXPECT_EQ(templ.GetDimensionByName("Wavelength").GetCount(), 512);

    // Two set-up dialogs at once; each shows the array's values.
    QTest::mouseClick(page.SetupButton(), Qt::LeftButton);
    QTest::mouseClick(page.SetupButton(), Qt::LeftButton);
    std::vector<CPdaSetupDlg*> dialogs;
    // The page hands out no pointer to its set-up dialogs, so they are looked up among the
    // application's windows. Both clicks have returned with the dialogs still open, so they are
    // not modal.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<CPdaSetupDlg*>(w)) dialogs.push_back(d);
    ASSERT_EQ(dialogs.size(), 2u);
    CPdaSetupDlg* dlg = dialogs[0];
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("PDA Configuration"));
    EXPECT_EQ(dlg->IntegrationEdit()->text(), QStringLiteral("12.500"));
    EXPECT_FALSE(dlg->ConfigureButton()->isEnabled());
    // The array's own change comes back through the dialog's window.
    std::thread([&] { pda.SetScanPeriod(1500); }).join();
    SettleSignalPages();
    EXPECT_EQ(dlg->ScanEdit()->text(), QStringLiteral("1.500"));
    EXPECT_EQ(dialogs[1]->ScanEdit()->text(), QStringLiteral("1.500"));

    // Dark counts: the shutter question, then the page asks the view.
    presenter.QueueAnswer(IDOK);
    // The shutter question comes up during this click and takes the answer queued above. The page
    // does not measure by itself; it asks the view for an acquisition and notes that the dark
    // counts are under way.
    QTest::mouseClick(dlg->MeasureDarkButton(), Qt::LeftButton);
    SettleSignalPages();
    EXPECT_TRUE(view.Got(WM_ACQUIRE_REQUEST, 2));
    EXPECT_TRUE(page.PdaModel().measuringDark);

    // One dialog is cancelled and the other accepted, as both ways out must get rid of the dialog.
    dialogs[1]->reject();
    dlg->accept();
    SettleSignalPages();
    // Qt keeps deferred deletions back from a plain processEvents outside an event loop, so they
    // are sent here explicitly. Otherwise the closed dialogs would still be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(dynamic_cast<CPdaSetupDlg*>(w), nullptr);
    // A dialog that was deleted but still registered with the array would be called here after its
    // end.
    pda.SetGain(3); // nobody listens any more
    SettleSignalPages();
    page.Model()->OnPageActivated(false);
}

TEST_F(SignalPagesViewTest, CcdPageKeepsItsEditsInRange) {
    OceanOpticsCCD ccd;
    CSigCCDWin page(&ccd);
    page.Host().SetView(&view);
    page.show();
    SettleSignalPages();
    EXPECT_EQ(page.StatusButton()->text(), QStringLiteral("Options-Offline"));
    CSmartEdit* edit = page.Edit(SigCCDWinModel::kIntegrationTime);
    edit->setFocus();
    edit->selectAll();
    // 70000 is above the limit of 65000. Return completes the entry, which brings up the message
    // and sets both the edit and the model to 65000.
    QTest::keyClicks(edit, QStringLiteral("70000"));
    QTest::keyClick(edit, Qt::Key_Return);
    SettleSignalPages();
    ASSERT_GE(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes().back().text, "Please enter an integer between 1 and 65000.");
    EXPECT_EQ(edit->text().trimmed(), QStringLiteral("65000"));
    EXPECT_EQ(page.CcdModel().integrationTime, 65000);

    QTest::mouseClick(page.ExcitationBox(), Qt::LeftButton);
    SettleSignalPages();
    EXPECT_TRUE(view.Got(WM_MONO_NOTIFY_4D0, 1));
    DataStore templ;
    ASSERT_EQ(page.Model()->ExchangeChannelSpec(templ, 0, 0), 1);
    // Finding the text at position 0 makes this a test of how the name begins, so further flags
    // may follow. The 65000 in it shows that the limited value, not the typed one, goes into the
    // template.
    EXPECT_EQ(templ.GetPropertyName(0).rfind("CCD -volt -integrationtime 65000  -average", 0), 0u);
}

} // namespace
