/*
 * Drives the temperature pane, the sample-handling container with its pages, and their dialogs on
 * fake or emulated devices, as a user would. Where a pane opens a dialog, a runner callback takes
 * the place of the modal loop: it works the controls, accepts and hands back whether the dialog
 * was accepted. Readings come from worker threads and pane messages are posted, so a test has to
 * process events or wait for a condition before it looks at a control. What the panes would record
 * is checked by exchanging a data store with them, where 0 stores and 1 loads.
 */
#include "panes/qt/KSHUWin.h"
#include "panes/qt/ShuDialogs.h"
#include "panes/qt/ShuWin.h"
#include "panes/qt/TcuWin.h"

#include "../../tests/FakeShuDevices.h"
#include "acquisition/AcquireEvents.h"
#include "acquisition/LateControllerReadings.h"
#include "datamodel/DataStore.h"
#include "devices/EmuCirculators.h"
#include "devices/vCirculator.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/PrivateMessage.h"
#include "support/MessageBox.h"

#include <chrono>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Gives each test a program folder of its own through QuellDir and records message boxes. The
// environment belongs to the whole process, so the previous value is kept and put back afterwards.
struct ShuViewsTest : ::testing::Test {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    fs::path folder;
    std::string savedQuellDir;

    void SetUp() override {
        // The process number keeps test programs running side by side out of each other's folder.
        // Removing the folder first clears what an aborted run with the same number may have left.
        folder = fs::temp_directory_path() / ("qm_shuviews_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "Config" / "Dimensions");
        // This is the default ramp the temperature test relies on: three values, 10, 15 and 20,
        // with the flags in the dimension's name. The dialog's stop value of 20 and the stored
        // name both come from here, so a change to this text has to be followed there.
        std::ofstream(folder / "Config" / "Dimensions" / "Temperature.conf")
            << "Temperature -noovw -ramp 1.00 -set\n3\n10,15,20\n";
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after the setenv below.
        if (const char* q = std::getenv("QuellDir")) savedQuellDir = q;
        ::setenv("QuellDir", folder.c_str(), 1);
        // Files that an earlier run saved in the user's application data folder must not reach
        // these tests.
        fs::remove_all(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                           .toStdString());
    }
    void TearDown() override {
        // An empty string stands for "was not set", so a variable that was set but empty is also
        // removed.
        if (savedQuellDir.empty()) ::unsetenv("QuellDir");
        else ::setenv("QuellDir", savedQuellDir.c_str(), 1);
        fs::remove_all(folder);
    }
};

// Takes the pane through its states in order: following the controller, locked during a run, ramp
// set by the dialog, and controller gone. Each stage starts from what the one before left behind.
TEST_F(ShuViewsTest, TemperaturePaneShowsRelaysAndTakesTheDialog) {
    FakeCirculator circulator;
    CTCUWin pane(&circulator, nullptr);
    pane.show();
    EXPECT_EQ(pane.Group()->title(), QStringLiteral("Temperature Control Unit (EmuCirculator)"));
    // The controller's reading comes back from the pane's reader.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.TemperatureEdit()->text() == QStringLiteral("21.50"); }, 5000))
        << pane.TemperatureEdit()->text().toStdString();
    EXPECT_EQ(pane.RampLabel()->text(), QStringLiteral("T-Ramp: Disabled."));
    EXPECT_TRUE(pane.SettingsButton()->isEnabled());

    // The controller's listener and the engine post from other threads.
    std::thread([&] {
        // The qualified call below runs the base class's own GetTemperature whatever the fake
        // overrides, and does so on this thread. The pane then shows 0.004 as "0.0", although 21.5
        // was shown with two decimals.
        float t = 0.004f;
        circulator.Circulator::GetTemperature(&t);
        FireEngineEvent(EngineEventReady, EngineEventReady, 0);
    }).join();
    // The thread has been joined, so its posts are already in the queue and can be delivered here.
    // Without this call the pane would still show the old reading.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.TemperatureEdit()->text(), QStringLiteral("0.0"));
    EXPECT_FALSE(pane.SettingsButton()->isEnabled());
    std::thread([] { FireEngineEvent(EngineEventFinished, EngineEventFinished, 0); }).join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane.SettingsButton()->isEnabled());

    // The runner is only installed here; its checks run inside the click on the settings button
    // below. Its return value tells the pane whether to take over the dialog's ramp.
    pane.SetDialogRunner([](CShuTempDlg& dialog) {
        EXPECT_FALSE(dialog.StartEdit()->isEnabled());
        dialog.RampBox()->click();
        EXPECT_TRUE(dialog.StartEdit()->isEnabled());
        EXPECT_EQ(dialog.StopEdit()->value(), 20.0); // from the default ramp
        dialog.accept();
        return dialog.result() == QDialog::Accepted;
    });
    pane.SettingsButton()->click();
    EXPECT_EQ(pane.RampLabel()->text(), QStringLiteral("T-Ramp: Enabled."));
    DataStore store;
    // The stored name still carries the flags of the default file, which shows that the ramp went
    // from the file through the dialog and the pane into the store.
    ASSERT_TRUE(pane.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetDimensionName(0), "Temperature -noovw -ramp 1.00 -set");

    // The pane keeps the same device pointer and only the name behind it changes, so the pane has
    // to be told by a message to look again.
    circulator.name = "NullCirculator";
    PostPrivateMessage(&pane, WM_CIRCULATOR_CHANGED);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.SettingsButton()->isEnabled());
    EXPECT_EQ(pane.TemperatureEdit()->text(), QStringLiteral("----"));
    // The readings it no longer follows end before the controller goes.
    EXPECT_TRUE(EndLateControllerReadings(std::chrono::seconds(20)));
}

TEST_F(ShuViewsTest, MethodDialogEnablesAndSendsTheSetPoint) {
    // Behind the program's proxy, which lets one caller at a time use it.
    vCirculator emu("EmuCirculator");
    emu.Initialise();
    CTCUWin pane(&emu, nullptr);
    // The dialog works on the pane's own controller. That is why the wait for the set point
    // further down asks the pane's model, not the dialog.
    CShuTempDlg dialog(pane.Host(), &pane.Model().Controller());
    // Set before Init, so that the dialog comes up with the ramp already enabled and its rate open
    // for editing.
    dialog.Model().rampEnabled = 1;
    dialog.Init();
    EXPECT_TRUE(dialog.RateEdit()->isEnabled());
    EXPECT_FALSE(dialog.ReturnBox()->isEnabled());
    // A stepped ramp has no rate but may return, so the two controls swap. When Stepped is
    // unticked again, the Return tick has to go as well, or a hidden choice would stay in force.
    dialog.SteppedBox()->click();
    EXPECT_FALSE(dialog.RateEdit()->isEnabled());
    EXPECT_TRUE(dialog.ReturnBox()->isEnabled());
    dialog.ReturnBox()->click();
    dialog.SteppedBox()->click();
    EXPECT_FALSE(dialog.ReturnBox()->isChecked());
    dialog.SetPointEdit()->setValue(42.5);
    dialog.SetButton()->click();
    // It goes on the pane's sender.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.Model().ReadingOut(); }, 5000));
    float sp = 0;
    emu.GetSetpoint(&sp);
    // 42.5 has an exact float value, so comparing for equality is sound here. A value such as 42.1
    // would differ between the double in the edit and the float in the controller.
    EXPECT_EQ(sp, 42.5f);
}

// Covers the container's choice of page and then one full round on the E-SHU page: set it up
// through three dialogs, store it, and load it into a new pane. The later parts build on the
// settings made in the earlier ones.
TEST_F(ShuViewsTest, ContainerChoosesItsPageAndTheEshuPageShows) {
    FakeSsc ssc;
    FakeTitrator titrator(2);
    FakeStirrer stirrer;
    ESHUModel::Devices devices;
    devices.ssc = &ssc;
    devices.titrator = &titrator;
    devices.stirrer = &stirrer;
    // The container chooses among these units, while the E-SHU page works with the devices above.
    // The same SSC is entered in both.
    SHUContainerModel::Units units;
    units.ssc = &ssc;

    CSHUWin none(units, devices, nullptr);
    none.Init("NullSHU");
    none.show();
    ASSERT_NE(none.NoShuPage(), nullptr);
    EXPECT_EQ(none.ShownPage(), none.NoShuPage());
    EXPECT_EQ(none.NoShuPage()->Edit()->text(), QStringLiteral("No SHU detected."));
    DataStore empty;
    EXPECT_TRUE(none.ExchangeDataStore(empty, 0));
    EXPECT_EQ(empty.GetPropertyCount(), 0);
    // The last argument names the unit, and 0 stands for the E-SHU. The page is made on this first
    // request, in a pane that had started without any unit.
    PostPrivateMessage(&none, WM_SHU_CHANGED, 0, 0);
    QCoreApplication::processEvents();
    ASSERT_NE(none.EshuPage(), nullptr);
    EXPECT_EQ(none.ShownPage(), none.EshuPage());

    CSHUWin pane(units, devices, nullptr);
    pane.Init("KSHU"); // the K-SHU page, here without a unit
    ASSERT_NE(pane.KshuPage(), nullptr);
    EXPECT_EQ(pane.ShownPage(), pane.KshuPage());
    // A second Init on the same pane changes the shown page, so Init is not limited to a pane's
    // first page.
    pane.Init("EUSSC");
    CESHUWin* page = pane.EshuPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pane.ShownPage(), page);
    EXPECT_EQ(page->InputBox()->currentIndex(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->TemperatureLabel()->text() == QStringLiteral("24.2"); }, 5000))
        << page->TemperatureLabel()->text().toStdString();
    EXPECT_TRUE(page->TitrationButton()->isEnabled());

    // The page listens while shown.
    std::thread([&] { ssc.SetTemperatureInput(4); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->InputBox()->currentIndex(), 4);

    // Events are processed twice below, which leaves room for the pane to pass the mode on to its
    // page with a further post.
    PostPrivateMessage(&pane, WM_SEQUENCING_MODE, 0, 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->Model().sequencingMode, 0);

    // Runs when the dialog opens, after the click on the titration button below. The references
    // captured outside would be gone by then, so it uses only the dialog it is given.
    page->runners.titration = [](CTitrationDlg& d) {
        EXPECT_FALSE(d.GenerateButton()->isEnabled());
        d.EnableBox()->click();
        // Enabled once the titrator has come up, on its worker.
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.EnableBox()->isChecked(); }, 5000));
        d.ModeButton(0)->click();
        // The value is written into the model directly, so Show has to bring the controls up to
        // date before the list is typed.
        d.Model().initialVolume = 1.0;
        d.Show();
        // From 1.0 up to the last entry of 2.0 the total is 1.000000: the entries are volumes
        // reached, not amounts to be added up, which would give 4.5.
        d.VolumesEdit()->setPlainText(QStringLiteral(" 1.0\n 1.5\n 2.0\n"));
        EXPECT_EQ(d.TotalLabel()->text(), QStringLiteral("1.000000"));
        // A falling list says why it has no total.
        d.VolumesEdit()->setPlainText(QStringLiteral(" 0.03\n 0.02\n 0.01\n"));
        EXPECT_EQ(d.TotalLabel()->text(), QString::fromLatin1(kFallingVolumesText));
        // The rising list is put back before accepting, so that the dialog ends with volumes that
        // have a total.
        d.VolumesEdit()->setPlainText(QStringLiteral(" 1.0\n 1.5\n 2.0\n"));
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    // The dialog opens once the titrator has said it is connected.
    page->TitrationButton()->click();
    // The click only starts asking the titrator. Waiting for the label covers its answer, the
    // dialog's runner and the page's update afterwards.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->TitrationLabel()->text() == QStringLiteral("Titration: Enabled"); },
        5000));
    page->runners.stirrer = [](CShuStirrerDlg& d) {
        // The stirrer is asked on the dialog's worker.
        EXPECT_TRUE(QTest::qWaitFor([&] { return d.SpeedSlider()->isEnabled(); }, 5000));
        EXPECT_EQ(d.SpeedEdit()->value(), 40);
        d.AutoBox()->click();
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    page->StirrerButton()->click();
    // A pathlength of 25 lies outside 0 to 20 mm, so the first accept leaves the dialog open for
    // correction. The second, with 2, goes through and is what the page must hold.
    page->runners.single = [](CESSSample& d) {
        d.PathlengthEdit()->setValue(25);
        d.accept();
        EXPECT_NE(d.result(), QDialog::Accepted); // 0..20 mm on OK
        d.PathlengthEdit()->setValue(2);
        EXPECT_TRUE(d.ApplyButton()->isEnabled());
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    page->SetupButton()->click();
    EXPECT_EQ(page->Model().pathlength[0], 2.0);

    // Collects the outcome of all the dialogs above: the titration as a volume dimension, the
    // sample temperature as a property, and the remaining choices as settings.
    DataStore store;
    ASSERT_TRUE(pane.ExchangeDataStore(store, 0));
    EXPECT_EQ(store.GetDimensionName(store.GetDimensionIndex("Volume")), "Volume -set");
    EXPECT_GE(store.GetPropertyIndex("Temperature"), 0);
    EXPECT_EQ(store.settings.GetCount(), 3);

    // A new pane on the same devices knows nothing of the dialogs, so whatever it shows after
    // loading must have come out of the store.
    CSHUWin fresh(units, devices, nullptr);
    fresh.Init("EUSSC");
    ASSERT_TRUE(fresh.ExchangeDataStore(store, 1));
    EXPECT_EQ(fresh.EshuPage()->TitrationLabel()->text(), QStringLiteral("Titration: Enabled"));
    EXPECT_EQ(fresh.EshuPage()->Model().titrationMode, 0);
    EXPECT_EQ(fresh.EshuPage()->Model().pathlength[0], 2.0);
}

// The E-SHU page chosen after start-up (Experiment > Change SHU) measures
// the sample temperature in the first run, as its ticked box says: it
// learns the mode the pane heard before the page was made.
// The stirrer dialog: once the stirrer has answered, the times show their
// values; a speed typed in the box moves the slider and goes to the stirrer
// at OK, which ends the dialog once the stirrer took it; a speed it refuses
// is reported and the dialog stays with the stirrer's speed.
TEST_F(ShuViewsTest, StirrerSpeedTypedGoesToTheStirrerAtOk) {
    FakeStirrer stirrer;
    // One pass through the dialog: the text typed, what the fake is told to fail with (0 lets it
    // take the speed), and the expected outcome. With 50 the dialog closes and the speed is 50;
    // with 70 and a failure it stays open at 40.
    struct Case {
        const char* typed;
        int failures;
        bool accepted;
        int speedAfter;
    };
    for (const Case c : {Case{"50", 0, true, 50}, Case{"70", 7, false, 40}}) {
        SCOPED_TRACE(c.typed);
        // Both cases share one stirrer, so its speed, its failure and the recorded boxes are set
        // back before each of them.
        stirrer.speed = 40;
        stirrer.failures = 0;
        presenter.Clear();
        CShuStirrerDlg d(&stirrer);
        // Only the stop time is put into the settings, and before Init reads them. The stir time,
        // which has no entry, must then show 0.
        SetPropertyEntry(d.Model().settings, "ShuStirrer_StirStopTime", "3");
        d.Init();
        d.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.SpeedSlider()->isEnabled(); }, 5000));
        EXPECT_EQ(d.StirTimeEdit()->text(), QStringLiteral("0"));
        EXPECT_EQ(d.StopTimeEdit()->text(), QStringLiteral("3"));

        // The failure is switched on only now, after the dialog has read the speed. Set earlier,
        // it could upset that reading and not the sending this case is about.
        stirrer.failures = c.failures;
        d.SpeedEdit()->setFocus();
        d.SpeedEdit()->selectAll();
        QTest::keyClicks(d.SpeedEdit(), QString::fromLatin1(c.typed));
        // Leaving the box with Tab completes the typed entry, and the slider is checked after
        // that.
        QTest::keyClick(d.SpeedEdit(), Qt::Key_Tab);
        EXPECT_EQ(d.SpeedSlider()->value(), std::atoi(c.typed)) << "the slider follows the box";
        d.accept();
        // Accepting only starts the sending. It is over when the model is idle and either the
        // dialog has closed, as for 50, or a box has come up, as for 70; being idle alone would
        // not tell which.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d.Model().Busy() && (!d.isVisible() || presenter.Count() > 0); },
                                    5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(d.isVisible(), !c.accepted);
        EXPECT_EQ(stirrer.speed, c.speedAfter);
        EXPECT_EQ(d.Model().speed, c.speedAfter) << "what the pane takes back";
        EXPECT_EQ(d.SpeedEdit()->value(), c.speedAfter);
        if (c.failures) {
            ASSERT_EQ(presenter.Count(), 1u);
            EXPECT_EQ(presenter.Boxes().back().text, "Failed to set stirrer speed.");
        } else {
            EXPECT_EQ(presenter.Count(), 0u);
        }
    }
}

// The order is the point here: the sequencing mode is posted while the container shows the K-SHU
// page, and the E-SHU page is made afterwards. The mode is not posted again, so the temperature
// gets into the store only if the container hands on what it heard.
TEST_F(ShuViewsTest, APageChosenAfterStartUpStoresTheTemperatureInTheFirstRun) {
    FakeSsc ssc;
    ESHUModel::Devices devices;
    devices.ssc = &ssc;
    SHUContainerModel::Units units;
    units.ssc = &ssc;
    CSHUWin pane(units, devices, nullptr);
    pane.Init("KSHU");
    pane.show();
    PostPrivateMessage(&pane, WM_SEQUENCING_MODE, WM_SEQUENCING_MODE, 0); // the view at start
    QCoreApplication::processEvents();
    // Makes sure that the mode really arrived before there was a page. If the page existed
    // already, the rest would prove nothing.
    ASSERT_EQ(pane.EshuPage(), nullptr);

    PostPrivateMessage(&pane, WM_SHU_CHANGED, 0, 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    CESHUWin* page = pane.EshuPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pane.ShownPage(), page);
    EXPECT_TRUE(page->TemperatureBox()->isChecked());
    DataStore store;
    ASSERT_TRUE(pane.ExchangeDataStore(store, 0));
    EXPECT_GE(store.GetPropertyIndex("Temperature"), 0);
}

// What the E-SHU page shows ticked and enabled is what a run of the mode
// records: in Kinetics and Spectra-Kinetics neither the sample temperature
// nor the pH is read, so both boxes are disabled there (keeping the user's
// ticks for the other modes) and their tool tips say why.
TEST_F(ShuViewsTest, TheEshuMeasureBoxesAreEnabledOnlyWhereARunRecordsThem) {
    FakeSsc ssc;
    ESHUModel::Devices devices;
    devices.ssc = &ssc;
    SHUContainerModel::Units units;
    units.ssc = &ssc;
    CSHUWin pane(units, devices, nullptr);
    pane.Init("EUSSC");
    pane.show();
    CESHUWin* page = pane.EshuPage();
    ASSERT_NE(page, nullptr);
    // The temperature box starts ticked and the pH box does not, so one click brings both to the
    // same state. The two ticks must then survive each change of mode.
    page->PhBox()->click();
    ASSERT_TRUE(page->TemperatureBox()->isChecked());
    ASSERT_TRUE(page->PhBox()->isChecked());

    // Modes that record and modes that do not take turns, so each step has to change the boxes.
    // Kinetics comes twice, the second time after CCD, to show that the boxes are disabled again
    // and not only at the start.
    struct Case {
        int mode;
        const char* name;
        bool recorded;
    } cases[] = {
        {1, "Kinetics", false}, {0, "Spectrum", true},  {2, "Spectra-Kinetics", false},
        {4, "CCD", true},       {1, "Kinetics again", false},
    };
    for (const Case& c : cases) {
        PostPrivateMessage(&pane, WM_SEQUENCING_MODE, WM_SEQUENCING_MODE, c.mode);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        for (QCheckBox* box : {page->TemperatureBox(), page->PhBox()}) {
            const std::string what = std::string(c.name) + ": " + box->text().toStdString();
            EXPECT_EQ(box->isEnabled(), c.recorded) << what;
            EXPECT_TRUE(box->isChecked()) << what << " keeps the user's tick";
            if (c.recorded) {
                EXPECT_TRUE(box->toolTip().isEmpty()) << what;
            } else {
                EXPECT_TRUE(box->toolTip().contains(QStringLiteral("Kinetics"))) << what;
                EXPECT_TRUE(box->toolTip().contains(QStringLiteral("single points"))) << what;
            }
        }
        // A new store for each mode, since a property left by the mode before would hide that this
        // one writes none.
        DataStore store;
        ASSERT_TRUE(pane.ExchangeDataStore(store, 0));
        EXPECT_EQ(store.GetPropertyIndex("Temperature") >= 0, c.recorded) << c.name;
        EXPECT_EQ(store.GetPropertyIndex("pH") >= 0, c.recorded) << c.name;
    }
    // The last case was a Kinetics mode, so the tool tips still hold their text. If a recording
    // mode is ever put at the end of the list, these two checks will find empty tips.
    EXPECT_NE(page->TemperatureBox()->toolTip().toStdString().find("sample temperature"),
              std::string::npos);
    EXPECT_NE(page->PhBox()->toolTip().toStdString().find("pH meter"), std::string::npos);
}

// Covers the two dialogs that need no pane: choosing the unit and setting up several cells.
TEST_F(ShuViewsTest, SelectionDialogAndMultiCellDialog) {
    CSwitchSHUDlg none({nullptr, nullptr, nullptr});
    none.Init();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(none.Radio(i)->isEnabled());
    none.accept();
    // With no unit to choose from, accepting leaves -1, which means no selection.
    EXPECT_EQ(none.Model().selection, -1);

    FakeSsc ssc;
    // The unit stands second in this list, yet the first radio button is the one enabled. The
    // order of the list is not the order of the buttons.
    CSwitchSHUDlg some({nullptr, &ssc, nullptr});
    // Starts from another choice than the one clicked, so that the 0 read back can only come from
    // the click.
    some.Model().selection = 1;
    some.Init();
    EXPECT_TRUE(some.Radio(0)->isEnabled());
    some.Radio(0)->click();
    some.DefaultBox()->click();
    some.accept();
    EXPECT_EQ(some.Model().selection, 0);
    EXPECT_EQ(some.Model().setAsDefault, 1);

    CESMSample multi;
    multi.Init();
    // The first position is open even with the multi-cell option off. Ticking the option opens the
    // others up to the number of changer positions: with 4 of them, boxes 0 to 3.
    EXPECT_TRUE(multi.PositionBox(0)->isEnabled());
    EXPECT_FALSE(multi.PositionBox(1)->isEnabled());
    multi.EnableBox()->click();
    EXPECT_TRUE(multi.PositionBox(3)->isEnabled());
    EXPECT_FALSE(multi.PositionBox(4)->isEnabled()); // 4 changer positions
}

} // namespace
