// Fluorescence polarisation on the emulated instrument (KORALSIM) from the
// real page in the signal-mode pane: a polarisation run, then the page's
// background run, whose end the page hears and answers with "FPBG.dsx".

#include "panes/qt/SigFPWin.h"
#include "panes/qt/SignalWin.h"

#include "PaneTestHelpers.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "shell/TemplateExchange.h"
#include "support/MessageBox.h"
#include "support/qt/Settings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Takes the monochromator pane's place in the template. On storing it adds a fixed scan of three
// points, 500, 490 and 480, which is where the live point count of 3 comes from; in the other
// direction it changes nothing and still reports success.
class ShortScan : public TemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int direction) override {
        if (direction == TemplateStore)
            store.AddDimension(Dimension("Wavelength -iter", 500.0, 480.0, 3));
        return true;
    }
};

using FPOnEmulator = panestest::OnEmulator;

TEST_F(FPOnEmulator, PolarisationAndBackgroundRunsFromThePage) {
    // The page needs detectors 4 and 5 and no APD, so on another set-up the test is skipped, not
    // failed.
    if (g_APD || !g_DetectorChannel[4] || !g_DetectorChannel[5])
        GTEST_SKIP() << "the emulated instrument is not set up for the two-channel page";
    // The process id keeps test processes that run side by side out of each other's folder, and
    // clearing it first ensures that an old FPBG.dsx cannot satisfy the check at the end.
    const fs::path temp = fs::path(::testing::TempDir()) / ("fpemu-" + std::to_string(::getpid()));
    fs::remove_all(temp);
    fs::create_directories(temp);

    {
        auto settings = support::qt::UserSettings();
        // Polarisation is made the only signal option. This has to be in the settings before the
        // pane is built below.
        settings->setValue(QStringLiteral("SignalOptions/0"), QStringLiteral("Fluorescence Polarisation"));
        settings->setValue(QStringLiteral("SignalOptions/Entries"), 1);
        settings->sync();
    }
    CSignalWin pane(nullptr, SignalModeModel::Devices::Current());
    CSigFPWin* page = panestest::ShowSignalPage<CSigFPWin>(
        pane, SigFPModel::kPageId, QStringLiteral("Fluorescence Polarisation"), [&] {
            // The second argument is the folder where the page writes its background file.
            return new CSigFPWin(CurrentFPDevices(SigFPModel::Variant::Standard()),
                                 temp.string());
        });
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(pane.Model().CurrentPageId(), SigFPModel::kPageId);
    pane.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->FPModel().active);

    ShortScan mono;
    TemplatePanes panes;
    panes.signal = &pane;
    panes.mono = &mono;
    // Builds a new template for each run, so the page's state at that moment decides the property
    // name. The checks are EXPECT because ASSERT returns without a value, which a lambda returning
    // a DataStore cannot do.
    const auto runOnce = [&](int mode) {
        DataStore templ;
        EXPECT_EQ(BuildTemplate(panes, templ, 0, 0, {}, "tester"), TemplateOk);
        EXPECT_TRUE(templ.InitialiseStorage());
        scanharness::ScanRun run(templ, mode);
        EXPECT_TRUE(run.HasClient());
        run.Start();
        EXPECT_EQ(run.Wait(), scanharness::ScanRun::Outcome::Finished);
        return templ;
    };

    const DataStore measured = runOnce(AcquireModeMeasurement);
    EXPECT_EQ(measured.GetPropertyName(0), "FluoPolarisation -fixedhv -Pol");
    EXPECT_EQ(LivePointCount(), 3);

    // The click only marks the background as pending here; the test starts the run itself. It must
    // come before the template is built, as the pending background is what drops "-Pol" from the
    // name.
    page->BackgroundButton()->click();
    ASSERT_TRUE(page->FPModel().backgroundPending);
    const DataStore background = runOnce(AcquireModeBaseline);
    EXPECT_EQ(background.GetPropertyName(0), "FluoPolarisation -fixedhv");
    // The engine's end reaches the page as a posted event.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->FPModel().backgroundPending; }, 3000));
    // Checked only after the pending flag has cleared, because the page writes the file when it
    // handles the end of the run.
    EXPECT_TRUE(fs::exists(temp / "FPBG.dsx"));
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");

    // The pane is shut down first, then the settings, the folder and the process-wide acquisition
    // state are cleared for the tests that follow.
    pane.Model().Shutdown();
    support::qt::UserSettings()->remove(QStringLiteral("SignalOptions"));
    fs::remove_all(temp);
    ResetAcquireEvents();
    ResetProcessValues();
}

} // namespace
