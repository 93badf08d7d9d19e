/*
 * Exercises the service pages inside the device window: a page is opened by its type number or
 * from its row in the device list, its controls are worked, and the result is compared with what
 * the global device pointers report. Moves run on the worker and take time, so the tests wait with
 * Until for a stated condition and use Settle for short requests. Tests of one suite share one
 * emulated instrument, so a position left by one test is met by the next. One test runs with the
 * device pointers reset, and the last closes the pages in several ways and opens them again.
 */
#include "service/qt/SampleHandlingPages.h"
#include "service/qt/ServicePages.h"
#include "ServicePageTestSupport.h"

#include "service/qt/DeviceThread.h"

#include "ScanHarness.h"
#include "devices/Attenuator.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Motor.h"
#include "service/DeviceWindowEntry.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/SmartEdit.h"
#include "support/MessageBox.h"
#include "support/ServicePassword.h"
#include "support/qt/AboutDlg.h"
#include "support/qt/Help.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace service::test;

namespace {

// The page as drawn, beside the test program (for a look by eye).
void Shoot(QWidget* page, const char* name) {
    // The page takes the size its layout asks for before it is drawn, so the picture is not cut
    // off at whatever size the page happened to have.
    page->adjustSize();
    const QString path = QCoreApplication::applicationDirPath() + "/" + name + ".png";
    EXPECT_TRUE(page->grab().save(path)) << path.toStdString();
}

// The emulated instrument, built once for the pages that drive it.
class EmulatedPages : public EmulatedServicePageTest {};

} // namespace

// The Help buttons of the form and of the pages open the device window's
// topic of the manual, each page its own section of it.
TEST_F(EmulatedPages, HelpButtonsOfTheFormAndThePagesOpenTheirTopic) {
    QStringList opened;
    // The shower takes the place of the help viewer and records the topic, so a press of Help
    // opens nothing on the screen.
    support::qt::SetHelpShower([&](const QString& page) { opened << page; });
    auto helpOf = [](QWidget* window) -> QPushButton* {
        // Only direct children are searched: pages can be children of the form, and a deeper
        // search from the form could come back with a page's Help button.
        for (QPushButton* b : window->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (b->text() == QStringLiteral("&Help"))
                return b;
        return nullptr;
    };
    // The password is entered first, so that no page opened for the list below stops at the
    // prompt.
    Authorise();
    // The pages are opened while this array is being built, in the order written. Open gives null
    // for a page of the wrong class, and the loop checks for that before using it.
    const std::pair<QWidget*, const char*> windows[] = {
        {form, "control-window.html#devices"},
        {Open<CDevEUMonoDlg>(1), "control-window.html#devices-mono"},
        {Open<CDevSHUDlg>(16), "control-window.html#devices-kshu"},
    };
    for (const auto& [window, section] : windows) {
        SCOPED_TRACE(section);
        ASSERT_NE(window, nullptr);
        QPushButton* help = helpOf(window);
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isEnabled());
        // Cleared before each press, so the comparison also proves that one press asks for exactly
        // one topic.
        opened.clear();
        help->click();
        EXPECT_EQ(opened, QStringList{QString::fromLatin1(section)});
    }
    // The shower refers to the local list, so it is taken away before that list goes out of scope.
    support::qt::SetHelpShower({});
}

TEST_F(EmulatedPages, MonochromatorPageSetsParksResetsAndRecalibrates) {
    auto* page = Open<CDevEUMonoDlg>(1);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->windowTitle(), "Monochromator (Mono 1)");
    ASSERT_EQ(page->StatusText()->text(), "Ready.") << Texts().size();
    EXPECT_TRUE(page->SetWavelengthButton()->isEnabled());
    Shoot(page, "mono-page");

    // The page works in nanometres and the device in tenths: 550.0 is read back as 5500, and the
    // bandwidth of 2.0 as 20.
    page->WavelengthEdit()->SetDoubleValue(550.0);
    page->SetWavelengthButton()->click();
    // "Ready." was already shown before the press, so the text alone proves nothing; the wait also
    // asks that no move is under way.
    ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Ready." && !page->IsMoving(); }));
    int32_t tenths = 0;
    ASSERT_EQ(g_EUMono->GetWavelength(&tenths), 0);
    EXPECT_EQ(tenths, 5500);
    EXPECT_EQ(page->ReachedText()->text(), "Yes");

    page->BandwidthEdit()->SetDoubleValue(2.0);
    page->SetBandwidthButton()->click();
    // The bandwidth's wait looks at its own button, which has to be enabled again once the move is
    // over.
    ASSERT_TRUE(Until(*thread, [&] { return page->SetBandwidthButton()->isEnabled() && !page->IsMoving(); }));
    ASSERT_EQ(g_EUMono->GetBandwidth(&tenths), 0);
    EXPECT_EQ(tenths, 20);

    page->WavelengthEdit()->SetDoubleValue(600.0);
    page->BandwidthEdit()->SetDoubleValue(1.0);
    page->OnOk(); // both, then the page hides
    ASSERT_TRUE(Until(*thread, [&] { return !page->isVisible() && !page->IsMoving(); }));
    ASSERT_EQ(g_EUMono->GetWavelength(&tenths), 0);
    EXPECT_EQ(tenths, 6000);
    // The page was hidden and not destroyed, so the old pointer is still good and opening type 1
    // again shows the same object.
    form->OpenPageById(1);
    EXPECT_TRUE(page->isVisible());

    page->ParkButton()->click();
    // Parking gets 60 seconds, twice the usual bound of Until. If it fails, the message carries
    // the status and the last box, with an empty text when there was none.
    ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Parked."; }, 60000))
        << page->StatusText()->text().toStdString() << " " << (Texts().empty() ? "" : Texts().back());
    EXPECT_EQ(page->ReachedText()->text(), "Yes");
    // A parked monochromator has no wavelength or bandwidth to show, so the fields hold dashes and
    // the set button is off until a reset.
    EXPECT_EQ(page->WavelengthEdit()->text(), "-----");
    EXPECT_EQ(page->BandwidthEdit()->text(), "-----");
    EXPECT_FALSE(page->SetWavelengthButton()->isEnabled());

    page->OnOk(); // parked: OK closes the page
    // This time the page has to leave the form's list. The old pointer must not be used after
    // that, so the page is opened afresh below.
    ASSERT_TRUE(Until(*thread, [&] { return form->FindPageByTypeId(1) == nullptr; }));

    page = Open<CDevEUMonoDlg>(1);
    ASSERT_NE(page, nullptr);
    page->ResetButton()->click();
    // The reset also ends in "Ready." and gets the same 60 seconds. The fields must then show real
    // numbers in place of the dashes.
    ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Ready." && !page->IsMoving(); }, 60000));
    EXPECT_NE(page->WavelengthEdit()->text(), "-----");
    EXPECT_TRUE(page->SetWavelengthButton()->isEnabled());

    page->ReloadButton()->click();
    Settle(*thread);
    // The latest box is looked at, since the list holds all boxes since the test began.
    EXPECT_EQ(Texts().back(), service::kMonoCalibrationLoadedText);

    page->RecalibrateButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return !page->IsMoving() && page->StatusText()->text() == "Ready."; }));
    EXPECT_EQ(Texts().back(), service::kMonoCalibrationLoadedText); // no warning
    // Leave the monochromator usable for the next test.
    g_EUMono->Initialise();
}

TEST_F(EmulatedPages, EmissionPageMovesMotorFour) {
    auto* page = Open<CDevEmMonoDlg>(18);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->StatusText()->text(), "Ready.");
    page->WavelengthEdit()->SetDoubleValue(450.0);
    page->SetButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Ready." && !page->IsMoving(); }));
    int32_t tenths = 0;
    ASSERT_EQ(g_EmMono->GetWavelength(&tenths), 0);
    EXPECT_EQ(tenths, 4500);
    // The emission wavelength is reached by turning motor 4, so its target is checked too. Only a
    // target above 0 is asked for; the exact step count depends on the calibration.
    uint32_t target = 0;
    ASSERT_EQ(g_MotorByNumber[4]->GetTargetPosition(&target), 0);
    EXPECT_GT(target, 0u);
    EXPECT_EQ(page->ReachedText()->text(), "Yes");
}

TEST_F(EmulatedPages, MovesTellTheMainWindowTheWavelengthInNanometres) {
    AppServices app;
    RecordingMainWindow main;
    // The main window is registered before the pages open, so it is there for the first message
    // they send.
    app.SetMainWindow(&main);
    auto* mono = Open<CDevEUMonoDlg>(1);
    auto* emission = Open<CDevEmMonoDlg>(18);
    ASSERT_TRUE(mono && emission);
    ASSERT_TRUE(Until(*thread, [&] {
        return mono->StatusText()->text() == "Ready." && emission->StatusText()->text() == "Ready.";
    }));

    // Both moves are started before either is waited for. 532.5 and 451.5 have exact binary forms,
    // so the doubles can be compared with EXPECT_EQ further down.
    mono->WavelengthEdit()->SetDoubleValue(532.5);
    mono->SetWavelengthButton()->click();
    emission->WavelengthEdit()->SetDoubleValue(451.5);
    emission->SetButton()->click();
    ASSERT_TRUE(Until(*thread, [&] {
        return main.Last(WM_MONO_WAVELENGTH) && main.Last(WM_EMMONO_WAVELENGTH);
    }));
    // The wavelength travels as a value in nm, not in the message's words.
    const msg::Nanometres* nm = main.Last(WM_MONO_WAVELENGTH)->Value<WM_MONO_WAVELENGTH>();
    // Last returns a pointer into the recorder's vector, which a new message may reallocate. The
    // values are therefore read before Until runs the event loop again.
    ASSERT_NE(nm, nullptr);
    EXPECT_EQ(nm->nm, 532.5);
    const msg::Nanometres* em = main.Last(WM_EMMONO_WAVELENGTH)->Value<WM_EMMONO_WAVELENGTH>();
    ASSERT_NE(em, nullptr);
    EXPECT_EQ(em->nm, 451.5);
    ASSERT_TRUE(Until(*thread, [&] { return !mono->IsMoving() && !emission->IsMoving(); }));
    // The fixture's thread would otherwise outlive the locals app and main. The later reset in
    // TearDown then finds a null pointer and does nothing.
    thread.reset(); // the pages go before the main window and the services
}

TEST_F(EmulatedPages, AttenuatorPageOpensClosesMovesAndLimits) {
    auto* page = Open<CDevAttenuatorDlg>(5);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->windowTitle(), "Attenuator / Shutter Control");
    ASSERT_TRUE(page->OpenButton()->isEnabled());
    // The limit is set on the device and not on the page, so the slider shows 5 only if the page
    // follows the device.
    g_Attenuator->SetOpenPosition(5);
    Settle(*thread);
    EXPECT_EQ(page->LimitSlider()->value(), 5);
    Shoot(page, "attenuator-page");

    // Close shuts the attenuator, which is position 0, and Open then goes back to the open
    // position of 5 set above.
    page->CloseButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return page->PositionSlider()->value() == 0; }));
    page->OpenButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return page->PositionSlider()->value() == 5; }));

    page->PositionSlider()->setValue(7);
    // setValue only moves the slider; the release is what sends the position. 7 lies above the
    // open limit of 5, so the limit has to rise to 7 along with it.
    page->OnPositionReleased();
    ASSERT_TRUE(Until(*thread, [&] { return page->LimitSlider()->value() == 7 && page->SelectionEnd() == 7; }));
    EXPECT_EQ(page->PositionSlider()->value(), 7);
    EXPECT_EQ(g_Attenuator->GetOpenPosition(), 7);

    page->LimitSlider()->setValue(3);
    // The other direction: with the attenuator at 7 a limit of 3 is set, so the position has to
    // come down to 3 as well.
    page->OnOpenLimitReleased();
    ASSERT_TRUE(Until(*thread, [&] { return page->PositionSlider()->value() == 3; }));
    int position = -1;
    ASSERT_EQ(g_Attenuator->ReadPosition(&position), 0);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(page->SelectionEnd(), 3);

    // Someone else moves it: both sliders follow.
    g_Attenuator->SetOpenPosition(9);
    // 8 is below the new limit of 9, so the two sliders must show different values and a mix-up
    // between them would be seen.
    g_Attenuator->MoveToPosition(8);
    Settle(*thread);
    EXPECT_EQ(page->LimitSlider()->value(), 9);
    EXPECT_EQ(page->PositionSlider()->value(), 8);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(EmulatedPages, MotorPageMovesNudgesZeroesAndChangesTheCalibration) {
    // Opening this page brings up the password prompt, which holds the call until it is answered.
    // The answer is therefore queued first and runs inside the prompt's event loop.
    AnswerPassword("Secret1");
    auto* page = Open<CDevEUMotorDlg>(21);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ErrorText()->text(), "No");
    EXPECT_FALSE(page->AdvancedGroup()->isEnabled());
    Shoot(page, "motor-page");

    page->PositionEdit()->SetDoubleValue(1200);
    page->MoveButton()->click();
    // The button comes back when the move is over and the target text when the page has caught up,
    // so both are awaited. The page of type 21 drives motor 3.
    ASSERT_TRUE(Until(*thread, [&] { return page->MoveButton()->isEnabled() && page->TargetText()->text() == "1200"; }));
    uint32_t target = 0;
    ASSERT_EQ(g_MotorByNumber[3]->GetTargetPosition(&target), 0);
    EXPECT_EQ(target, 1200u);

    page->StepSizeCombo()->setCurrentText("100");
    // Up lowers the position: 1200 less the step of 100 gives 1100.
    page->NudgeSpin()->UpButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return page->MoveButton()->isEnabled() && page->TargetText()->text() == "1100"; }));

    page->ZeroButton()->click();
    // The target may read 0 while work is still queued, so the worker's queue has to be empty as
    // well before the next command.
    ASSERT_TRUE(Until(*thread, [&] { return page->TargetText()->text() == "0" && thread->Worker().Pending() == 0; }, 60000));

    page->CalibrationCombo()->setCurrentText("300");
    // The calibration asks for confirmation, so the Yes is queued before the press. The target
    // then has to read 300, the value chosen in the list.
    boxes.QueueAnswer(IDYES);
    page->SetCalibrationButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return page->TargetText()->text() == "300" && page->MoveButton()->isEnabled(); }, 60000));
    EXPECT_EQ(Texts().back(), service::kCalibrationQuestion);

    // The group follows the lock the other way round: clearing the box enables the advanced
    // controls and ticking it disables them again.
    page->LockBox()->setChecked(false);
    Settle(*thread);
    EXPECT_TRUE(page->AdvancedGroup()->isEnabled());
    page->LockBox()->setChecked(true);
    Settle(*thread);
    EXPECT_FALSE(page->AdvancedGroup()->isEnabled());
}

TEST(AbsentDevicePages, ShowTheirOfflineStatesWithoutADeviceCall) {
    // An earlier test may have left devices behind in the global pointers, so they are reset
    // before any page takes one.
    ResetDevicePointers();
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter installed(&boxes);
    CDeviceThread thread(support::SystemClock(), std::make_shared<NoServiceDevices>());
    thread.Open();
    CDeviceForm* form = thread.Form();

    // The pages built here by hand are declared after the thread, so they are destroyed before the
    // form that is their parent.
    std::unique_ptr<CDevQzMonoDlg> qz(new CDevQzMonoDlg("QZ Mono", form, g_QzMono));
    // No worker is used here: the model is initialised directly on this thread, and Sync then
    // carries its state to the widgets.
    qz->Model().InitialiseDevices();
    qz->Sync();
    EXPECT_EQ(qz->StatusText()->text(), "Not installed.");
    EXPECT_FALSE(qz->SetButton()->isEnabled());

    std::unique_ptr<CDevMonoDlg> slit(new CDevMonoDlg("Monochromator", form, g_StdMono));
    slit->Model().InitialiseDevices();
    slit->Sync();
    EXPECT_EQ(slit->StatusText()->text(), "Not installed.");

    std::unique_ptr<CDevFilterDlg> filter(new CDevFilterDlg("Filterwheel", form, nullptr));
    filter->Model().InitialiseDevices();
    filter->Sync();
    EXPECT_FALSE(filter->SaveButton()->isEnabled());
    EXPECT_FALSE(filter->NameEdit(0)->isEnabled());

    // The form opens this page even without its device, so the failure has to show in the status,
    // in the disabled button and in a box.
    auto* mono = dynamic_cast<CDevEUMonoDlg*>(form->OpenPageById(1));
    ASSERT_NE(mono, nullptr);
    Settle(thread);
    EXPECT_EQ(mono->StatusText()->text(), "Initialisation Failure.");
    EXPECT_FALSE(mono->SetWavelengthButton()->isEnabled());
    EXPECT_EQ(BoxTexts(boxes).back(), service::MonoInitFailedText(CAboutDlg::SupportAddress().toStdString()));

    auto* attenuator = dynamic_cast<CDevAttenuatorDlg*>(form->OpenPageById(5));
    ASSERT_NE(attenuator, nullptr);
    Settle(thread);
    EXPECT_FALSE(attenuator->OpenButton()->isEnabled());
    EXPECT_FALSE(attenuator->PositionSlider()->isEnabled());
}

namespace {

// How a page is closed, each way a window closes.
enum class CloseWay { Button, Escape, TitleBar, DeviceWindow };

const char* NameOf(CloseWay way) {
    switch (way) {
    case CloseWay::Button: return "its button";
    case CloseWay::Escape: return "Escape";
    case CloseWay::TitleBar: return "the title bar (or Alt+F4)";
    case CloseWay::DeviceWindow: return "the device window's close";
    }
    // Reached only by a value outside the enum, since each named way returns above.
    return "";
}

// The button that ends a page: its Cancel, else its Close, else its OK (the
// attenuator's Close closes its shutter: its OK ends it).
QPushButton* EndingButton(QWidget* page, int typeId) {
    QStringList texts{QStringLiteral("Cancel"), QStringLiteral("Close"), QStringLiteral("OK")};
    // Type 5 is the attenuator; its list is cut down to OK, because a search for "Close" would
    // find the shutter's button.
    if (typeId == 5)
        texts = {QStringLiteral("OK")};
    // The texts form the outer loop, so a Cancel is preferred to a Close or an OK wherever the
    // buttons stand among the children.
    for (const QString& text : texts)
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            // The ampersand that marks the shortcut key is removed, so "&Close" matches "Close".
            QString shown = button->text();
            shown.remove(QLatin1Char('&'));
            // findChildren also reaches into windows owned by the page, so the button must belong
            // to the page's own window, and a hidden one does not count.
            if (button->window() == page && shown == text && button->isVisible())
                return button;
        }
    return nullptr;
}

class PageClosing : public EmulatedServicePageTest {
protected:
    // The page of that row shown by the device list's own path (the worker
    // asks whether the unit is busy first), or null after the bound.
    CDialogQel* OpenFromTheList(int typeId) {
        int row = -1;
        for (int i = 0; i < kDeviceWindowEntryCount; ++i)
            if (kDeviceWindowEntries[i].typeId == typeId)
                row = i;
        // Null for a type that has no row, and also while the device window is closed, when there
        // is no form to ask.
        if (row < 0 || !thread->Form())
            return nullptr;
        thread->Form()->OnRowActivated(row);
        CDialogQel* page = nullptr;
        Until(*thread, [&] {
            // The form is asked anew in each round, because the page appears only after the worker
            // has answered and the window could go in the meantime.
            page = thread->Form() ? thread->Form()->FindPageByTypeId(typeId) : nullptr;
            return page && page->isVisible();
        }, 10000);
        // The result of the wait is not used, so visibility is tested again here: a page that
        // exists but did not show in time also gives null.
        return page && page->isVisible() ? page : nullptr;
    }
    // The device window opened again, the password entered there.
    void Reopen() {
        thread->Open();
        // The window opened again has a new form, so the fixture's pointer is renewed. The
        // password is held by the form and has to be entered again.
        form = thread->Form();
        Authorise();
    }
    // True once the page is hidden and, unless it only hides, gone from the
    // form's list.
    bool Closed(QPointer<CDialogQel> page) {
        // A destroyed page turns the QPointer null and a page that only hides stays alive but
        // invisible; either counts as closed.
        return Until(*thread, [&] { return !page || !page->isVisible(); }, 10000);
    }
};

} // namespace

// Every page closes by every way a window closes, and the device window
// then opens every page again, itself too after its own close.
TEST_F(PageClosing, EveryPageClosedByEveryWayLeavesTheWindowAbleToOpenEveryPage) {
    Authorise();
    // The first pass finds out which pages this instrument has, and the second pass can then
    // demand that each of them opens.
    std::vector<int> pages;
    for (const DeviceWindowEntry& entry : kDeviceWindowEntries) {
        CDialogQel* page = OpenFromTheList(entry.typeId);
        if (!page)
            continue; // not on this instrument: the form told so
        pages.push_back(entry.typeId);
        QPointer<CDialogQel> guard(page);
        page->close();
        ASSERT_TRUE(Closed(guard)) << entry.description;
    }
    // Without this bound an empty list would let the loops below pass with nothing tested.
    ASSERT_GE(pages.size(), 10u) << "the emulated instrument has most pages";
    // Each page is closed in four ways, and two pages are opened again after each. With 10 pages
    // that makes 40 closings and 80 reopenings.
    for (int typeId : pages) {
        for (CloseWay way : {CloseWay::Button, CloseWay::Escape, CloseWay::TitleBar, CloseWay::DeviceWindow}) {
            SCOPED_TRACE(std::string(DescriptionForTypeId(typeId)) + " closed by " + NameOf(way));
            if (!thread->Form())
                Reopen();
            CDialogQel* page = OpenFromTheList(typeId);
            ASSERT_NE(page, nullptr);
            QPointer<CDialogQel> guard(page);
            switch (way) {
            case CloseWay::Button: {
                // A page without one (the pH meter's) ends by its title bar.
                if (QPushButton* button = EndingButton(page, typeId))
                    button->click();
                else
                    page->close();
                break;
            }
            case CloseWay::Escape:
                // The key is sent to the page itself, so the result does not depend on which of
                // its fields has the focus.
                QTest::keyClick(page, Qt::Key_Escape);
                break;
            case CloseWay::TitleBar:
                page->close();
                break;
            case CloseWay::DeviceWindow: {
                QPointer<CDeviceFrame> frame = thread->Frame();
                frame->close();
                // Stricter than Closed: a hidden page is not enough here, both the frame and its
                // page must have been destroyed.
                ASSERT_TRUE(Until(*thread, [&] { return !frame && !guard; }, 10000))
                    << "the device window and its page went";
                // The window is opened again at once, because the reopening check below needs a
                // form. The guard is null by now, so the Closed check passes straight away.
                Reopen();
                break;
            }
            }
            ASSERT_TRUE(Closed(guard));
            // The same page and another open again from the list.
            for (int again : {typeId, typeId == 1 ? 5 : 1}) {
                // The second page is type 1, or type 5 when type 1 is itself under test, so the
                // two differ.
                CDialogQel* reopened = OpenFromTheList(again);
                ASSERT_NE(reopened, nullptr) << "then " << DescriptionForTypeId(again) << " did not open";
                QPointer<CDialogQel> reguard(reopened);
                // Each page opened for the check is closed again, so the next way of closing
                // starts with none left open.
                reopened->close();
                ASSERT_TRUE(Closed(reguard));
            }
        }
    }
}
