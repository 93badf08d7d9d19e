/*
 * Works the detector channel, electronics and acquisition pages through their own widgets on an
 * emulated instrument, and checks the result on the device objects as well as on the screen.
 * Clicks post work and return before it is done, so a test lets the device thread finish with
 * Settle() or waits for a visible sign with Until() before it reads anything back. The advanced
 * dialogs are built directly, or opened by the page's button with a hook that closes them again.
 * Two tests put bad text into the number fields and compare a snapshot of the device values to
 * show that nothing was sent.
 */
#include "service/qt/ChannelPageDlgs.h"
#include "ServicePageTestSupport.h"

#include "service/qt/DeviceThread.h"

#include "ScanHarness.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "eu/EUPMUBASE.h"
#include "shell/qt/SmartEdit.h"
#include "support/MessageBox.h"
#include "support/ServicePassword.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

using namespace std::chrono_literals;
using namespace service::test;

namespace {

// Asks the channel and not the page, so a check does not rest on the page's own text. The value
// starts at -1, which lies outside the 0.5 allowed around 0, so a failed read cannot pass for a
// zeroed HV.
double HVOf(int detector) {
    double volts = -1.0;
    EXPECT_EQ(g_DetectorChannel[detector]->GetHV(&volts), 0);
    return volts;
}

class EmulatedChannelPages : public EmulatedServicePageTest {
protected:
    // The DC channel page of detector 4 and its advanced dialog, shown and
    // settled with its listeners registered.
    std::unique_ptr<CDevPMUAdvDlg> OpenDcDialog() {
        auto* page = Open<CDevPMUDlg>(10);
        // Callers get null when the page did not open and must test for it before they use the
        // dialog.
        if (page == nullptr) return nullptr;
        auto dialog = std::make_unique<CDevPMUAdvDlg>(page, page->PageModel().Channel(), 0.0);
        dialog->show();
        // The dialog's first work is posted, so its listener count and its fields mean something
        // only after this.
        Settle(*thread);
        return dialog;
    }
};

} // namespace

TEST_F(EmulatedChannelPages, DcChannelsSetAndZeroTheHVAndTheAcChannelHasNone) {
    // The DC pages of detectors 3 and 4 open with 9 and 10, which is 6 plus the detector. Detector
    // 5, the AC channel, has 11 and is checked on its own after the loop.
    for (int detector : {3, 4}) {
        auto* page = Open<CDevPMUDlg>(6 + detector);
        // The message must not call back() on an empty list, hence the test for empty.
        ASSERT_NE(page, nullptr) << detector << " " << (Texts().empty() ? "" : Texts().back());
        EXPECT_EQ(page->StatusText()->text(), "Ready.");
        EXPECT_EQ(page->SelfTestText()->text(), "Passed");
        EXPECT_FALSE(page->ModuleIdText()->text().isEmpty());
        ASSERT_TRUE(page->ApplyButton()->isEnabled());

        page->HVEdit()->SetDoubleValue(450.0);
        page->ApplyButton()->click();
        // The click only starts the change and the status text marks its end. Read any sooner, the
        // channel could still give the old voltage.
        ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Set HV to 450.00."; }))
            << page->StatusText()->text().toStdString();
        EXPECT_NEAR(HVOf(detector), 450.0, 0.5);

        page->ZeroButton()->click();
        ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Zero HV Successful."; }));
        EXPECT_NEAR(HVOf(detector), 0.0, 0.5);

        // Someone else sets the HV: the page follows it.
        g_DetectorChannel[detector]->SetHV(300.0);
        ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "HV Updated."; }));
        double shown = 0.0;
        ASSERT_TRUE(page->HVEdit()->GetDoubleValue(shown));
        EXPECT_NEAR(shown, 300.0, 0.05);
        // The step above left the channel at 300, so it is switched off before the next detector's
        // turn.
        g_DetectorChannel[detector]->SwitchOffHV();
    }

    auto* ac = Open<CDevPMUDlg>(11);
    ASSERT_NE(ac, nullptr);
    EXPECT_FALSE(ac->HasOwnHV());
    // The list type is written out because the widgets are of different classes, and a plain
    // braced list of mixed pointers has no common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{ac->HVEdit(), ac->ApplyButton(), ac->ZeroButton(),
                                                      ac->AutoPMButton()})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(ac->AdvancedButton()->isEnabled());
}

TEST_F(EmulatedChannelPages, AutoPMOnChannelThreeSucceedsAndShowsTheHV) {
    auto* page = Open<CDevPMUDlg>(9);
    ASSERT_NE(page, nullptr);
    page->AutoPMButton()->click();
    // Waits for three things at once: the text has moved on from the starting message, the button
    // is back, and no work is pending. The text alone could change while AutoPM still has steps to
    // do. The limit is given here instead of left to the default.
    ASSERT_TRUE(Until(*thread, [&] {
        return page->StatusText()->text() != "Starting AutoPM... " && page->AutoPMButton()->isEnabled() &&
               thread->Worker().Pending() == 0;
    }, 60000));
    EXPECT_EQ(page->StatusText()->text(), "AutoPM Successful.") << (Texts().empty() ? "" : Texts().back());
    const double hv = HVOf(3);
    // AutoPM picks the voltage itself, so no fixed number can be expected: it has to be above 0,
    // and the page has to show what the channel has.
    EXPECT_GT(hv, 0.0);
    double shown = 0.0;
    ASSERT_TRUE(page->HVEdit()->GetDoubleValue(shown));
    EXPECT_NEAR(shown, hv, 0.1);
    EXPECT_FALSE(page->PageModel().IsBusy());
    g_DetectorChannel[3]->SwitchOffHV();
}

TEST_F(EmulatedChannelPages, DcDialogSavesParametersAndSendsGainWords) {
    auto dialog = OpenDcDialog();
    ASSERT_NE(dialog, nullptr);
    PMU* channel = g_DetectorChannel[4];
    // One listener each for the HV, the offset and the target.
    EXPECT_EQ(dialog->DialogModel().ListenerCount(), 3);
    EXPECT_NE(dialog->ResultHV()->text(), "----");

    // Fields 0 to 3 are the target, the window, the settling time and the timeout, as the getters
    // below read them back.
    dialog->ParameterEdit(0)->SetDoubleValue(4.5);
    dialog->ParameterEdit(1)->SetDoubleValue(2.0);
    dialog->ParameterEdit(2)->SetDoubleValue(250.0);
    dialog->ParameterEdit(3)->SetDoubleValue(400.0);
    dialog->SaveButton()->click();
    Settle(*thread);
    EXPECT_NEAR(channel->GetTarget(), 4.5f, 1e-3);
    EXPECT_NEAR(channel->GetFineWindow(), 2.0f, 1e-3);
    EXPECT_NEAR(channel->GetSettlingTime(), 250.0, 1e-3);
    EXPECT_NEAR(channel->GetTimeout(), 400.0f, 1e-2);
    // Google Test evaluates the streamed text only when the check fails. There is a box then, so
    // front() is not called on an empty list.
    EXPECT_TRUE(boxes.Boxes().empty()) << Texts().front();

    // A channel whose gain group is disabled skips this whole part, and the test then says nothing
    // about gains.
    if (dialog->GainGroup()->isEnabled()) {
        // AGC on with a maximum of "x 8", then off with the current gain "x 4".
        ASSERT_TRUE(dialog->AgcBox()->isEnabled());
        // Brings AGC to off first, whatever state the channel was in, because the maximum is
        // chosen before the switch-on that sends it.
        if (dialog->AgcBox()->isChecked()) {
            dialog->AgcBox()->click();
            Settle(*thread);
        }
        ASSERT_FALSE(dialog->AgcBox()->isChecked());
        // The index is the power of two of the gain: 3 stands for "x 8" and 2 for "x 4".
        dialog->MaxAgcGain()->setCurrentIndex(3);
        dialog->AgcBox()->click();
        Settle(*thread);
        uint32_t word = 0;
        ASSERT_EQ(channel->GetAgcEnables(&word), 0);
        // Bit 16 is the enable and the low bits hold the index of the maximum gain, so "x 8" with
        // AGC on makes 16 + 3 = 19.
        EXPECT_EQ(word, 16u | 3u);
        EXPECT_FALSE(dialog->CurrentGain()->isEnabled());
        dialog->AgcBox()->click();
        Settle(*thread);
        dialog->CurrentGain()->setCurrentIndex(2);
        // setCurrentIndex() does not send activated, which Qt keeps for a choice made by the user,
        // so the test sends it itself.
        emit dialog->CurrentGain()->activated(2);
        Settle(*thread);
        int step = -1;
        ASSERT_EQ(channel->GetFilter(&step), 0);
        EXPECT_EQ(step, 2);
        ASSERT_EQ(channel->GetAgcEnables(&word), 0);
        // Only the enable bit has to be clear; what the low bits hold is left open.
        EXPECT_EQ(word & 16u, 0u);
    }

    dialog->OnOk();
    // OK posts its work and the dialog hides when that is done, so the test waits for the hiding.
    // The listeners must be off by then, before the unique_ptr deletes the dialog.
    ASSERT_TRUE(Until(*thread, [&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->DialogModel().ListenerCount(), 0);
    EXPECT_FALSE(dialog->DialogModel().IsBusy());
}

TEST_F(EmulatedChannelPages, DcDialogFollowsTheChannelsHVOffsetAndTargetListeners) {
    auto dialog = OpenDcDialog();
    ASSERT_NE(dialog, nullptr);
    PMU* channel = g_DetectorChannel[4];
    // The channel's own notifications, as its commands give them, without
    // the commands.
    channel->PMU::SetHV(333.5);
    // The PMU:: prefix calls the base class version outright and passes by any override in the
    // channel's own class.
    channel->PMU::SetOffset(0.375);
    channel->PMU::SetTarget(6.0f);
    // The exact comparisons are sound because 333.5, 0.375 and 6.0 are sums of powers of two and
    // lose nothing between float and double.
    ASSERT_TRUE(Until(*thread, [&] {
        double target = 0.0;
        return dialog->ResultHV()->text() == "333.5" && dialog->ResultOffset()->text() == "0.375" &&
               dialog->ParameterEdit(0)->GetDoubleValue(target) && target == 6.0;
    })) << dialog->ResultHV()->text().toStdString() << " " << dialog->ResultOffset()->text().toStdString() << " "
        << dialog->ParameterEdit(0)->text().toStdString();
    dialog->reject();
    // There is no Settle() in between, so reject() itself has to take the listeners off before it
    // returns.
    EXPECT_EQ(dialog->DialogModel().ListenerCount(), 0);
}

TEST_F(EmulatedChannelPages, AcDialogSetsGainFrequencyPhasesTrimsAndTestModes) {
    auto* page = Open<CDevPMUDlg>(11);
    ASSERT_NE(page, nullptr);
    PMU* channel = g_DetectorChannel[5];
    auto dialog = std::make_unique<CDevACPMUAdvDlg>(page, page->PageModel().Channel());
    dialog->show();
    Settle(*thread);
    // While the box is checked the phases are closed to the user, but gain and frequency can still
    // be set.
    EXPECT_TRUE(dialog->LockBox()->isChecked());
    EXPECT_FALSE(dialog->PhaseSetButton(0)->isEnabled());
    EXPECT_TRUE(dialog->GainCombo()->isEnabled());

    dialog->GainCombo()->setCurrentIndex(5);
    emit dialog->GainCombo()->activated(5);
    dialog->FrequencyRadio(0)->setChecked(true);
    dialog->FrequencySetButton()->click();
    Settle(*thread);
    int step = -1;
    ASSERT_EQ(channel->GetFilter(&step), 0);
    EXPECT_EQ(step, 5);
    // Starts at 9 so that the 0 expected below can only come from the channel.
    uint32_t index = 9, reduced = 9;
    ASSERT_EQ(channel->GetDemodulationFrequency(&index, &reduced), 0);
    EXPECT_EQ(index, 0u);

    // Released: the 50 kHz phase is set, then the trims and the test modes.
    dialog->LockBox()->click();
    Settle(*thread);
    // Frequency 0 was chosen above, so only the first phase can be set and the second button stays
    // disabled.
    ASSERT_TRUE(dialog->PhaseSetButton(0)->isEnabled());
    EXPECT_FALSE(dialog->PhaseSetButton(1)->isEnabled());
    dialog->PhaseEdit(0)->SetDoubleValue(123.4);
    dialog->PhaseSetButton(0)->click();
    Settle(*thread);
    // Phase and trims are read through EUPMUBASE. The cast gives null for a channel of another
    // type, and the ASSERT stops the test before the pointer is used.
    auto* eu = dynamic_cast<EUPMUBASE*>(channel);
    ASSERT_NE(eu, nullptr);
    float phase = 0.0f;
    ASSERT_EQ(eu->Get50kHzPhaseAngle(&phase), 0);
    EXPECT_NEAR(phase, 123.4f, 0.05f);

    // A disabled button skips the trims only on a digital channel. On any other channel the block
    // still runs; a click on a disabled button does nothing, so the comparison of the trims would
    // then show it.
    if (dialog->TrimSetButton()->isEnabled() || !dialog->DialogModel().State().digital) {
        dialog->TrimEdit(0)->SetIntValue(17);
        dialog->TrimEdit(1)->SetIntValue(2);
        dialog->TrimSetButton()->click();
        Settle(*thread);
        uint32_t trims = 0;
        ASSERT_EQ(eu->GetDemodulatorOffsetTrims(&trims), 0);
        // The second trim sits in the next byte above the first: 2 * 256 + 17 = 529.
        EXPECT_EQ(trims, (2u << 8) + 17u);
    }
    dialog->DemodTestBox()->setChecked(true);
    dialog->SelectAmpBox()->click();
    dialog->AmplifierRadio(1)->setChecked(true);
    dialog->TestSetButton()->click();
    Settle(*thread);
    // The test modes are not read back here. What is checked is that no message box came up since
    // the dialog was opened.
    EXPECT_TRUE(boxes.Boxes().empty()) << Texts().front();

    // Locked again: the busy mark goes; closing leaves the mark clear.
    dialog->LockBox()->click();
    Settle(*thread);
    EXPECT_FALSE(dialog->PhaseSetButton(0)->isEnabled());
    dialog->reject();
    Settle(*thread);
    EXPECT_FALSE(dialog->DialogModel().IsBusy());
}

TEST_F(EmulatedChannelPages, AdvancedOpensTheDialogThatFitsTheChannel) {
    auto* dc = Open<CDevPMUDlg>(10);
    auto* ac = Open<CDevPMUDlg>(11);
    ASSERT_NE(dc, nullptr);
    ASSERT_NE(ac, nullptr);
    std::string opened;
    // Notes which dialog came up and closes it 200 ms later, since nobody else would. The dialog
    // is the timer's context, so Qt drops the call if the dialog is gone first.
    const auto hook = [&](QDialog* dialog) {
        opened = dialog->objectName().toStdString();
        QTimer::singleShot(200, dialog, [dialog] { dialog->reject(); });
    };
    dc->SetDialogHook(hook);
    ac->SetDialogHook(hook);
    // Prepared before the click, because the password question comes up as a result of it.
    AnswerPassword("Secret1");
    dc->AdvancedButton()->click();
    // The name is set while the dialog is still open, so the wait also asks for a page that is no
    // longer busy, which tells that the dialog has closed.
    ASSERT_TRUE(Until(*thread, [&] { return !opened.empty() && !dc->PageModel().IsBusy(); }));
    EXPECT_EQ(opened, "CDevPMUAdvDlg");
    // Without this the second wait could be met by the name of the first dialog.
    opened.clear();
    ac->AdvancedButton()->click(); // already authorised
    ASSERT_TRUE(Until(*thread, [&] { return !opened.empty() && !ac->PageModel().IsBusy(); }));
    EXPECT_EQ(opened, "CDevACPMUAdvDlg");
}

TEST_F(EmulatedChannelPages, ElectronicsPageShowsTheStatusAndPassesTheEchoTest) {
    AnswerPassword("Secret1");
    auto* page = Open<CDevEUCommsDlg>(33);
    ASSERT_NE(page, nullptr) << (Texts().empty() ? "" : Texts().back());
    EXPECT_EQ(page->OnlineText()->text(), "Yes.");
    EXPECT_EQ(page->StatusResult()->text(), "Passed.");
    EXPECT_FALSE(page->UptimeText()->text().isEmpty());
    EXPECT_NE(page->UptimeText()->text(), "Error!");
    EXPECT_TRUE(page->SupplyText(0)->text().contains('.'));
    EXPECT_TRUE(page->EchoButton()->isEnabled());

    page->RepetitionsEdit()->SetDoubleValue(20);
    page->EchoButton()->click();
    // Only the start of the text is compared. It repeats the count set above, so a result from a
    // run with another count would not do.
    ASSERT_TRUE(Until(*thread, [&] { return page->EchoResult()->text().startsWith("Passed. 20 reps"); }))
        << page->EchoResult()->text().toStdString();

    // The reset question: No sends nothing.
    boxes.QueueAnswer(IDNO);
    page->OnSystemReset();
    Settle(*thread);
    // The last box is the question itself, so no further message followed the No.
    EXPECT_EQ(Texts().back(), service::kResetAskText);
    EXPECT_EQ(thread->Worker().Pending(), 0u);
}

TEST_F(EmulatedChannelPages, AcquisitionPageSetsThePeriodAndAcquiresFromTheChosenChannel) {
    AnswerPassword("Secret1");
    auto* page = Open<CDevAcqtestDlg>(36);
    ASSERT_NE(page, nullptr) << (Texts().empty() ? "" : Texts().back());
    boxes.Clear(); // the password notice
    double period = 0.0;
    ASSERT_TRUE(page->SamplePeriodEdit()->GetDoubleValue(period));
    // Before anything is set, the page must show the period that the device already has.
    EXPECT_NEAR(period, g_Acquire->GetSamplePeriodLimit(), 0.05);
    EXPECT_TRUE(page->AutoPMBox()->isChecked());
    EXPECT_TRUE(page->MonitorBox()->isChecked());

    page->SamplePeriodEdit()->SetDoubleValue(20.0);
    page->SetButton()->click();
    Settle(*thread);
    EXPECT_NEAR(g_Acquire->GetSamplePeriodLimit(), 20.0, 0.05);
    EXPECT_TRUE(boxes.Boxes().empty()) << Texts().front();

    EXPECT_TRUE(page->ChannelRadio(0)->isChecked()); // Ch1 at first
    g_DetectorChannel[4]->SetHV(400.0);
    // The radio buttons count from 0, so button 3 is channel 4, the one whose HV was raised just
    // above.
    page->ChannelRadio(3)->setChecked(true);
    page->RepeatsEdit()->SetIntValue(2);
    page->SamplesEdit()->SetIntValue(50);
    page->AcquireButton()->click();
    Settle(*thread);
    EXPECT_TRUE(boxes.Boxes().empty()) << Texts().front();
    const std::vector<float> data = g_Acquire->GetChannelData();
    // The data is indexed by the channel number itself, so reading data[4] takes at least five
    // values.
    ASSERT_GT(data.size(), 4u);
    // The page shows up to eight significant digits without trailing zeros, so a value of 0.5 must
    // read "0.5" and not "0.50000000".
    EXPECT_EQ(page->ResultText()->text(), QString::number(static_cast<double>(data[4]), 'g', 8));
    g_DetectorChannel[4]->SwitchOffHV();
}

// The number fields of the channel, electronics and acquisition pages: what
// holds no number in the field's range is refused with the field's name, and
// the HV, the echo test, the sample period and the acquisition stay as they
// were.
TEST_F(EmulatedChannelPages, PagesSendNoFieldThatHoldsNoNumber) {
    Authorise();
    auto* dc = Open<CDevPMUDlg>(10);
    auto* comms = Open<CDevEUCommsDlg>(33);
    auto* acq = Open<CDevAcqtestDlg>(36);
    ASSERT_TRUE(dc && comms && acq) << (Texts().empty() ? "" : Texts().back());
    // Gives the snapshot an HV that is not 0. If bad text went out as a 0, the reading would fall
    // from 450 and the comparison would show it.
    dc->HVEdit()->SetDoubleValue(450.0);
    dc->ApplyButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return dc->StatusText()->text() == "Set HV to 450.00."; }));
    // Empties the list, so that the boxes found from here on belong to the refused fields.
    boxes.Clear();
    auto snapshot = [&] {
        // Rounding keeps tiny differences between two readings from counting as a change: the HV
        // is compared in whole volts and the period in tenths, so 20.04 becomes 200.
        return std::make_tuple(std::lround(HVOf(4)), comms->EchoResult()->text().toStdString(),
                               std::lround(g_Acquire->GetSamplePeriodLimit() * 10), acq->ResultText()->text().toStdString());
    };
    // Each case gives the name expected in the warning, the field and the button that would send
    // it. The sample period stands here twice because both Set and Acquire read it.
    ExpectNothingSent(*thread, boxes,
                      {{"High Voltage", dc->HVEdit(), dc->ApplyButton()},
                       {"Repetitions", comms->RepetitionsEdit(), comms->EchoButton()},
                       {"Sample period (us)", acq->SamplePeriodEdit(), acq->SetButton()},
                       {"Sample period (us)", acq->SamplePeriodEdit(), acq->AcquireButton()},
                       {"Repeats", acq->RepeatsEdit(), acq->AcquireButton()},
                       {"Number of samples", acq->SamplesEdit(), acq->AcquireButton()}},
                      snapshot);
    g_DetectorChannel[4]->SwitchOffHV();
}

// The advanced dialogs' number fields: the AutoPM settings, the offset, the
// phase and the trims are refused with their names when they hold no
// number, and the channel keeps what it had.
TEST_F(EmulatedChannelPages, AdvancedDialogsSendNoFieldThatHoldsNoNumber) {
    auto dc = OpenDcDialog();
    ASSERT_NE(dc, nullptr);
    PMU* dcChannel = g_DetectorChannel[4];
    boxes.Clear();
    // The timeout stands here twice because AutoPM reads it as well as Save.
    ExpectNothingSent(*thread, boxes,
                      {{"Target Signal (v)", dc->ParameterEdit(0), dc->SaveButton()},
                       {"Window (%)", dc->ParameterEdit(1), dc->SaveButton()},
                       {"Settling time (us)", dc->ParameterEdit(2), dc->SaveButton()},
                       {"Timeout (ms)", dc->ParameterEdit(3), dc->SaveButton()},
                       {"Timeout (ms)", dc->ParameterEdit(3), dc->AutoPMButton()},
                       {"Signal Offset", dc->OffsetEdit(), dc->SetOffsetButton()}},
                      [&] {
                          double offset = -1.0;
                          dcChannel->GetOffset(&offset);
                          // Target, window and offset are compared to three decimals, so 2.0
                          // becomes 2000; the settling time and the timeout are compared as whole
                          // numbers.
                          return std::vector<long>{std::lround(dcChannel->GetTarget() * 1000),
                                                   std::lround(dcChannel->GetFineWindow() * 1000),
                                                   std::lround(dcChannel->GetSettlingTime()),
                                                   std::lround(dcChannel->GetTimeout()), std::lround(offset * 1000)};
                      });
    dc->reject();

    auto* page = Open<CDevPMUDlg>(11);
    ASSERT_NE(page, nullptr);
    auto ac = std::make_unique<CDevACPMUAdvDlg>(page, page->PageModel().Channel());
    ac->show();
    Settle(*thread);
    // Releases the lock, since the phase button is disabled while it is on and a click on it would
    // do nothing.
    ac->LockBox()->click();
    Settle(*thread);
    boxes.Clear();
    auto* eu = dynamic_cast<EUPMUBASE*>(g_DetectorChannel[5]);
    ASSERT_NE(eu, nullptr);
    std::vector<FieldCase> fields = {{"50kHz phase angle", ac->PhaseEdit(0), ac->PhaseSetButton(0)}};
    // The trims join the list only when their button can be pressed. A disabled one would bring no
    // warning, and the check would fail for the wrong reason.
    if (ac->TrimSetButton()->isEnabled()) {
        fields.push_back({"Demodulator A", ac->TrimEdit(0), ac->TrimSetButton()});
        fields.push_back({"Demodulator B", ac->TrimEdit(1), ac->TrimSetButton()});
    }
    ExpectNothingSent(*thread, boxes, fields, [&] {
        float phase = -1.0f;
        uint32_t trims = 0;
        eu->Get50kHzPhaseAngle(&phase);
        eu->GetDemodulatorOffsetTrims(&trims);
        return std::make_pair(std::lround(phase * 10), trims);
    });
    // Locked again before closing, because a released lock keeps the dialog marked as busy.
    ac->LockBox()->click();
    Settle(*thread);
    ac->reject();
    Settle(*thread);
}

// The running command's text shows in room the page keeps from the start:
// the page neither grows nor moves its buttons while AutoPM runs.
TEST_F(EmulatedChannelPages, DcChannelPageKeepsItsSizeWhileAutoPMRuns) {
    auto* page = Open<CDevPMUDlg>(9);
    ASSERT_NE(page, nullptr);
    // Lets Qt finish the layout first; a size taken before that could differ for reasons that have
    // nothing to do with AutoPM.
    QApplication::processEvents();
    const QSize before = page->size();
    page->AutoPMButton()->click();
    QApplication::processEvents();
    // The label is found by its object name. Its text proves that the command is running at the
    // moment the size is compared.
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("CommandStatus"))->text(), QStringLiteral("AutoPM running..."));
    EXPECT_EQ(page->size(), before);
    ASSERT_TRUE(Until(*thread, [&] {
        return page->AutoPMButton()->isEnabled() && thread->Worker().Pending() == 0;
    }, 60000));
    QApplication::processEvents();
    // Compared once more after the run, when the page must not have changed its size either.
    EXPECT_EQ(page->size(), before);
    g_DetectorChannel[3]->SwitchOffHV();
}

// A label that names a key (its '&') takes the user to its field; without
// one the '&' would show as it stands.
TEST_F(EmulatedChannelPages, AcquisitionPageLabelsWithAKeyHaveTheirField) {
    AnswerPassword("Secret1");
    auto* page = Open<CDevAcqtestDlg>(36);
    ASSERT_NE(page, nullptr) << (Texts().empty() ? "" : Texts().back());
    for (QLabel* label : page->findChildren<QLabel*>()) {
        QString text = label->text();
        // Qt shows "&&" as a plain '&', so the pairs are taken out first. "A && B" names no key
        // and needs no field, while "&Set" does.
        text.replace(QStringLiteral("&&"), QString());
        if (text.contains(QLatin1Char('&'))) {
            EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
        }
    }
}
