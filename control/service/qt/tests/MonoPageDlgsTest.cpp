#include "service/qt/ServicePages.h"
#include "ServicePageTestSupport.h"

#include "devices/DevicePointers.h"
#include "devices/EUMono.h"
#include "devices/Motor.h"
#include "shell/qt/SmartEdit.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <future>

using namespace service::test;

namespace {

class EmulatedMonoPage : public EmulatedServicePageTest {
protected:
    // The wavelength (tenths) drive 1 stands at, read past the monochromator's
    // own state; -1 where the calibration has no wavelength for it.
    static int32_t WavelengthAtDrive() {
        MotorPosition position;
        if (g_MotorByNumber[1]->ReadPosition3(&position) != 0)
            return -2;
        auto* eu = dynamic_cast<EUMono*>(g_EUMono);
        const MonoCalRecord row = eu->Calibration().WavelengthFor(position.value);
        return row.Failed() ? -1 : row.wavelength;
    }

    // Moves the monochromator on the worker, as a run or another page would,
    // and waits until it stands there.
    void MoveTo(int32_t tenths) {
        thread->Worker().Post([tenths] { EXPECT_EQ(g_EUMono->SetWavelength(tenths), 0u); });
        Settle(*thread);
        ASSERT_TRUE(Until(*thread, [] { return !g_EUMono->IsBusy() && g_EUMono->IsReady(); }));
    }

    // Closes the page as its window's close button does and waits until the
    // form has let it go.
    void CloseAndWait(CDevEUMonoDlg* page) {
        page->close();
        ASSERT_TRUE(Until(*thread, [&] { return form->FindPageByTypeId(1) == nullptr; }, 60000));
        Settle(*thread);
    }
};

} // namespace

// Park, then close the page at once, at every moment of the park: the page
// opened again shows where the monochromator is (or that it is parked), never
// the wavelength it left with "Yes".
TEST_F(EmulatedMonoPage, APageClosedDuringAParkReopensShowingWhereTheMonochromatorIs) {
    enum class Moment { BeforeTheMove, MidMove, AfterTheMove, Parked };
    for (Moment moment : {Moment::BeforeTheMove, Moment::MidMove, Moment::AfterTheMove, Moment::Parked}) {
        SCOPED_TRACE(static_cast<int>(moment));
        MoveTo(5500);
        ASSERT_EQ(WavelengthAtDrive(), 5500);
        CDevEUMonoDlg* page = Open<CDevEUMonoDlg>(1);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Ready." && !page->IsMoving(); }));
        ASSERT_EQ(page->WavelengthEdit()->text(), "550.0");

        std::promise<void> release;
        if (moment == Moment::BeforeTheMove) {
            // The worker is held, so the park is still queued when the page
            // closes.
            std::shared_future<void> held = release.get_future().share();
            thread->Worker().Post([held] { held.wait(); });
        }
        page->ParkButton()->click();
        switch (moment) {
        case Moment::BeforeTheMove:
            break;
        case Moment::MidMove:
            ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Parking...."; }));
            break;
        case Moment::AfterTheMove:
            ASSERT_TRUE(Until(*thread, [&] { return page->PageModel().State().parked; }, 60000));
            break;
        case Moment::Parked:
            ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Parked."; }, 60000));
            break;
        }
        page->close();
        if (moment == Moment::BeforeTheMove)
            release.set_value();
        ASSERT_TRUE(Until(*thread, [&] { return form->FindPageByTypeId(1) == nullptr; }, 60000));
        Settle(*thread);

        page = Open<CDevEUMonoDlg>(1);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(Until(*thread, [&] { return !page->IsMoving(); }));
        Settle(*thread);
        const int32_t truth = WavelengthAtDrive();
        const std::string shown = page->WavelengthEdit()->text().toStdString();
        const std::string reached = page->ReachedText()->text().toStdString();
        const std::string status = page->StatusText()->text().toStdString();
        if (moment == Moment::BeforeTheMove) {
            // The park never started: the monochromator is where it was.
            EXPECT_EQ(truth, 5500);
            EXPECT_EQ(shown, "550.0");
            EXPECT_EQ(reached, "Yes");
            EXPECT_EQ(status, "Ready.");
        } else {
            EXPECT_EQ(truth, -1) << "the drive is not at its parking position";
            EXPECT_EQ(shown, "-----");
            EXPECT_EQ(status, "Parked.");
            EXPECT_EQ(reached, "Yes");
            EXPECT_FALSE(page->SetWavelengthButton()->isEnabled());
            if (moment == Moment::MidMove) {
                // The page as drawn, beside the test program (for a look by eye).
                page->adjustSize();
                const QString path = QCoreApplication::applicationDirPath() + "/mono-page-reopened-parked.png";
                EXPECT_TRUE(page->grab().save(path)) << path.toStdString();
            }
        }
        CloseAndWait(page);
    }
    // Leave the monochromator usable for the next test.
    MoveTo(5500);
}

// A page closed while its move goes on (a wavelength, a reset) and opened
// again before the drives arrive follows the move to its end: it does not
// stay at the wavelength it read on the way.
TEST_F(EmulatedMonoPage, APageOpenedDuringAMoveFollowsItToWhereTheMonochromatorStops) {
    enum class Command { Wavelength, Reset };
    for (Command command : {Command::Wavelength, Command::Reset}) {
        SCOPED_TRACE(command == Command::Wavelength ? "wavelength" : "reset");
        MoveTo(5500);
        CDevEUMonoDlg* page = Open<CDevEUMonoDlg>(1);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Ready." && !page->IsMoving(); }));
        int32_t upper = 0;
        g_EUMono->GetMaxWavelength(&upper);
        const int32_t target = command == Command::Wavelength ? 1700 : upper;
        if (command == Command::Wavelength) {
            page->WavelengthEdit()->SetDoubleValue(target / 10.0);
            page->SetWavelengthButton()->click();
        } else {
            page->ResetButton()->click();
        }
        // The command has started (a page closed before that drops it).
        ASSERT_TRUE(Until(*thread, [&] { return page->IsMoving(); }));
        page->close();
        ASSERT_TRUE(Until(*thread, [&] { return form->FindPageByTypeId(1) == nullptr; }, 60000));

        page = Open<CDevEUMonoDlg>(1);
        ASSERT_NE(page, nullptr);
        const QString expected = QString::number(target / 10.0, 'f', 1);
        EXPECT_TRUE(Until(*thread, [&] {
            return page->StatusText()->text() == "Ready." && page->ReachedText()->text() == "Yes" &&
                   page->WavelengthEdit()->text() == expected;
        }, 60000)) << page->StatusText()->text().toStdString() << " " << page->ReachedText()->text().toStdString()
                   << " " << page->WavelengthEdit()->text().toStdString();
        Settle(*thread);
        EXPECT_EQ(WavelengthAtDrive(), target);
        EXPECT_TRUE(page->SetWavelengthButton()->isEnabled());
        CloseAndWait(page);
    }
    MoveTo(5500);
}

// The emission page opened while its motor still moves follows it too.
TEST_F(EmulatedMonoPage, TheEmissionPageOpenedDuringAMoveFollowsIt) {
    auto* page = Open<CDevEmMonoDlg>(18);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Ready." && !page->IsMoving(); }));
    page->WavelengthEdit()->SetDoubleValue(200.0);
    page->SetButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return page->StatusText()->text() == "Ready." && !page->IsMoving(); }, 60000));
    page->WavelengthEdit()->SetDoubleValue(900.0);
    page->SetButton()->click();
    ASSERT_TRUE(Until(*thread, [&] { return page->IsMoving(); }));
    page->close();
    ASSERT_TRUE(Until(*thread, [&] { return form->FindPageByTypeId(18) == nullptr; }, 60000));

    page = Open<CDevEmMonoDlg>(18);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Until(*thread, [&] {
        return page->StatusText()->text() == "Ready." && page->ReachedText()->text() == "Yes" &&
               page->WavelengthEdit()->text() == "900.0";
    }, 60000)) << page->StatusText()->text().toStdString() << " " << page->ReachedText()->text().toStdString()
               << " " << page->WavelengthEdit()->text().toStdString();
    page->close();
    ASSERT_TRUE(Until(*thread, [&] { return form->FindPageByTypeId(18) == nullptr; }, 60000));
}
