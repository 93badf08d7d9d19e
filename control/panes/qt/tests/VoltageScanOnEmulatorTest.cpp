// A voltage scan on the emulated instrument (KORALSIM) from the voltage
// page's template: channels 4 and 5 ticked on the page in the signal-mode
// pane, the template built in the view's order, the run stepped as the task
// worker steps it. The voltages of both channels are stored side by side.

#include "panes/qt/SigVoltWin.h"
#include "panes/qt/SignalWin.h"

#include "PaneTestHelpers.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "shell/TemplateExchange.h"
#include "support/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Written into each cell before the run, so a cell the run never stored can be told from a real
// reading, zero included.
constexpr float kUnwritten = -12345.0f;

// The monochromator pane's part: a short scan.
class ShortVoltageScan : public TemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int direction) override {
        // Adds its axis only when a template is being stored. The three points here fix the k < 3
        // loops and the expected live point count below.
        if (direction == TemplateStore) store.AddDimension(Dimension("Wavelength -iter", 400.0, 380.0, 3));
        return true;
    }
};

using VoltageScanOnEmulator = panestest::OnEmulator;

TEST_F(VoltageScanOnEmulator, ChannelsFourAndFiveFromThePageAreStoredSideBySide) {
    ASSERT_NE(g_DetectorChannel[4], nullptr);
    ASSERT_NE(g_DetectorChannel[5], nullptr);
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);

    // Declared outside the block because it outlives the panes: the run later works from the
    // template alone.
    DataStore templ;
    {
        CSignalWin pane(nullptr, SignalModeModel::Devices::Current());
        CSigVoltWin* page = panestest::ShowSignalPage<CSigVoltWin>(
            pane, SigVoltWinModel::kPageId, QStringLiteral("Voltage"),
            [] { return new CSigVoltWin(g_DetectorChannel); });
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(pane.Model().CurrentPageId(), SigVoltWinModel::kPageId);
        EXPECT_TRUE(page->ChannelBox(4)->isChecked()) << "the CD DC channel by default";
        // Qt reports a child widget as visible only once its ancestors are shown, so this has to
        // come before the isVisible check.
        pane.show();
        ASSERT_TRUE(page->ChannelBox(5)->isVisible());
        ASSERT_TRUE(page->ChannelBox(5)->isEnabled());
        QTest::mouseClick(page->ChannelBox(5), Qt::LeftButton);

        ShortVoltageScan mono;
        TemplatePanes panes;
        panes.signal = &pane;
        panes.mono = &mono;
        ASSERT_EQ(BuildTemplate(panes, templ, 0, 0, {}, "tester"), TemplateOk);
        pane.Model().Shutdown();
    }
    ASSERT_EQ(templ.GetPropertyName(0), "Voltage");
    ASSERT_EQ(templ.GetPropertyName(1), "HV");
    const int channelAxis = templ.GetDimensionIndex("Channel");
    ASSERT_GE(channelAxis, 0);
    ASSERT_EQ(templ.dimensions[channelAxis].GetCount(), 2);
    ASSERT_TRUE(templ.InitialiseStorage());
    const int wavelengthAxis = templ.GetDimensionIndex("Wavelength -iter");
    ASSERT_GE(wavelengthAxis, 0);
    // Marks 2 channels x 2 properties x 3 wavelengths = 12 cells. The channel position is selected
    // first, since SetDataValue is given only the wavelength axis, the property and the index.
    for (int c = 0; c < 2; ++c) {
        templ.SetDimensionPosition(channelAxis, c);
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 3; ++k) templ.SetDataValue(wavelengthAxis, p, k, kUnwritten);
    }

    {
        scanharness::ScanRun run(templ, AcquireModeMeasurement);
        ASSERT_TRUE(run.HasClient());
        run.Start();
        ASSERT_EQ(run.Wait(), scanharness::ScanRun::Outcome::Finished);
    }
    // Both channels' voltages at every wavelength, one column each.
    std::vector<float> columns[2];
    for (int c = 0; c < 2; ++c) {
        templ.SetDimensionPosition(channelAxis, c);
        for (int k = 0; k < 3; ++k) {
            // Channel, wavelength and property must all be selected before CurrentValue, which
            // takes no arguments and reads the cell they point at. Property 0 is the voltage, as
            // asserted above.
            templ.SetDimensionPosition(wavelengthAxis, k);
            templ.SetCurrentProperty(0);
            const float v = templ.CurrentValue();
            EXPECT_NE(v, kUnwritten) << "channel " << c << " point " << k;
            EXPECT_TRUE(std::isfinite(v));
            columns[c].push_back(v);
        }
    }
    // The vectors count as different as soon as one wavelength differs, so single equal readings
    // do not fail the test.
    EXPECT_NE(columns[0], columns[1]) << "two detectors, two columns";
    // 2 channels x 3 wavelengths give 6.
    EXPECT_EQ(LivePointCount(), 6);
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    // The event and process value state is shared beyond this test, so it is reset for whatever
    // runs next in the process.
    ResetAcquireEvents();
    ResetProcessValues();
}

} // namespace
