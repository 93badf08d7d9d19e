// The pH meter page without a meter on line, and the CCD page's
// acquisitions: one spectrum, autorun, quit, and a spectrum that never
// arrives (the job ends at its bound).

#include "service/OrionCcdPages.h"

#include "devices/OceanOpticsCCD.h"
#include "devices/Orion.h"
#include "support/MessageBox.h"

#include "../../../devices/tests/TempConfigDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace service::test {
namespace {

TEST(OrionPage, AMeterThatDoesNotAnswer) {
    TempConfigDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    Orion meter;
    OrionPageModel model("Thermo Orion A-series pH meter", &meter);
    model.InitialiseDevices();
    OrionPageState s = model.State();
    EXPECT_EQ(s.modelText, kOrionNotConnectedText);
    EXPECT_TRUE(s.connectEnabled);
    EXPECT_FALSE(s.disconnectEnabled);
    EXPECT_FALSE(s.saveEnabled);
    EXPECT_EQ(s.portText, "----");

    model.GetPh();
    model.Save();
    model.Disconnect();
    ASSERT_EQ(boxes.Count(), 3u);
    for (const auto& box : boxes.Boxes())
        EXPECT_EQ(box.text, kPhNotConnectedText);

    model.PortChosen(2);
    EXPECT_EQ(model.State().portText, "COM3");
    EXPECT_EQ(meter.GetPortNumber(), 3);
}

// The page's side of the CCD job, as the GUI thread would do it.
class CcdPageTest : public ::testing::Test {
protected:
    CcdPageTest() : model("Ocean Optics CCD Mini-spectrometer", &ccd, {}, std::chrono::milliseconds(300)) {
        model.SetBusyHooks([this] { ++busy; }, [this] { --busy; });
        model.SetFinishedHook([this](unsigned id) {
            std::lock_guard lock(m);
            finished = id;
            cv.notify_all();
        });
    }
    // Waits for the job's end and collects it as the page does.
    bool Finish(std::chrono::milliseconds bound = std::chrono::milliseconds(3000)) {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, bound, [this] { return finished != 0; }))
            return false;
        const unsigned id = finished;
        finished = 0;
        lock.unlock();
        return model.JobFinished(id);
    }

    OceanOpticsCCD ccd;
    CcdPageModel model;
    int busy = 0;
    std::mutex m;
    std::condition_variable cv;
    unsigned finished = 0;
};

TEST_F(CcdPageTest, OfflineWithoutADriver) {
    model.InitialiseDevices();
    EXPECT_FALSE(model.State().online);
    EXPECT_EQ(model.State().name, "None");
    EXPECT_TRUE(InCcdRange(kIntegrationRange, 65000));
    EXPECT_FALSE(InCcdRange(kIntegrationRange, 0));
    EXPECT_FALSE(InCcdRange(kIntegrationRange, 65001));
}

// Offline, the page shows the settings the device read from its file, and
// Save as default writes what the page shows; a device whose settings were
// never read leaves its file alone and the page says so.
TEST(CcdPage, SaveAsDefaultOfflineWritesWhatThePageShows) {
    TempConfigDir dir;
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped(&boxes);
    const std::string original = "integrationPeriod:2\r\nscanstoaverage:3\r\nboxcarWidth:4\r\n";
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read);
        dir.Write("Devices/CCD.conf", original);
        OceanOpticsCCD ccd;
        if (read) {
            ASSERT_EQ(ccd.ReadConfig(), 0u); // as the instrument does when it builds the device
        }
        CcdPageModel model("Ocean Optics CCD Mini-spectrometer", &ccd, {});
        model.InitialiseDevices();
        const CcdPageState shown = model.State();
        model.SaveAsDefault();
        OceanOpticsCCD stored;
        ASSERT_EQ(stored.ReadConfig(), 0u);
        EXPECT_EQ(stored.GetIntegrationTime(), 2);
        EXPECT_EQ(stored.GetScansToAverage(), 3);
        EXPECT_EQ(stored.GetBoxcarWidth(), 4);
        if (read) {
            EXPECT_EQ(shown.integration, 2);
            EXPECT_EQ(shown.scans, 3);
            EXPECT_EQ(shown.boxcar, 4);
            EXPECT_EQ(boxes.Count(), 0u);
        } else {
            const auto shownBoxes = boxes.Boxes();
            EXPECT_TRUE(std::any_of(shownBoxes.begin(), shownBoxes.end(),
                                    [](const auto& b) { return b.text == kCcdNotReadText; }));
        }
    }
}

TEST_F(CcdPageTest, OneSpectrumThenTheJobEnds) {
    ccd.SetSpectrum({400.0, 500.0, 600.0}, {1.0, 2.5, 3.0});
    model.SetSpectrumHook([this] { model.TakeSpectrum(); });
    // "Acquire" while autorun was set clears it: one spectrum.
    model.SetAutorun(true);
    ASSERT_TRUE(model.Start(false));
    EXPECT_EQ(busy, 1);
    EXPECT_FALSE(model.Start(false)); // one job at a time
    ASSERT_TRUE(Finish());
    const CcdPageState s = model.State();
    EXPECT_EQ(s.spectra, 1u);
    EXPECT_EQ(s.points, (std::vector<std::pair<float, float>>{{400.f, 1.f}, {500.f, 2.5f}, {600.f, 3.f}}));
    EXPECT_FALSE(s.jobRunning);
    EXPECT_FALSE(s.autorun);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(model.JobCount(), 0);
}

TEST_F(CcdPageTest, AutorunRepeatsUntilStopped) {
    model.SetSpectrumHook([this] {
        if (model.State().spectra == 2)
            model.SetAutorun(false); // "Stop"
        model.TakeSpectrum();
    });
    ASSERT_TRUE(model.Start(true));
    ASSERT_TRUE(Finish());
    EXPECT_EQ(model.State().spectra, 3u);
    EXPECT_EQ(busy, 0);
}

TEST_F(CcdPageTest, NoSpectrumEndsAtTheBoundAndQuitEndsAtOnce) {
    // Nobody takes the spectrum: the job gives up after 1 ms x 1 + margin.
    // The job's wait may begin before Start returns, so the clock starts first.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(model.Start(true));
    ASSERT_TRUE(Finish());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(busy, 0);

    // Close while the job waits: the quit ends it well before the bound.
    model.SetIntegrationTime(60000);
    ASSERT_TRUE(model.Start(true));
    model.Quit();
    ASSERT_TRUE(Finish(std::chrono::milliseconds(2000)));
    EXPECT_EQ(busy, 0);
    EXPECT_FALSE(model.State().autorun);
}

TEST_F(CcdPageTest, AnEmptySpectrumLeavesNoPointsAndStillEndsTheWait) {
    model.SetSpectrumHook([this] { model.TakeSpectrum(); });
    ASSERT_TRUE(model.Start(false));
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(model.State().points.empty());
    EXPECT_EQ(model.State().spectra, 1u);
}

} // namespace
} // namespace service::test
