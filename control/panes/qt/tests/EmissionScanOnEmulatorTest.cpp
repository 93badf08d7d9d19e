// An emission scan on the emulated instrument (KORALSIM) from the real
// fluorescence page and emission monochromator page: "Emission scanning"
// turns the monochromator pane to its emission page, the run steps the
// emission monochromator over the page's range on detector 3 and the
// excitation wavelength travels as a remark.

#include "panes/qt/EmMonoWin.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/SigFluWin.h"
#include "panes/qt/SignalWin.h"

#include "PaneTestHelpers.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Device.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "shell/PrivateMessages.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/PrivateMessage.h"
#include "support/MessageBox.h"
#include "support/qt/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>

namespace {

// Stands in for the main form view: shows the monochromator page asked for.
class MonoPageView : public MessageWindow<QWidget> {
public:
    // Not owned. It is null until the test sets it, and a page request that comes before then is
    // dropped instead of followed.
    CMonoWnd* pane = nullptr;

protected:
    // The page kind travels in the last argument, 2 for the emission page this test wants. Other
    // messages are swallowed and answered with 0.
    intptr_t OnPrivateMessage(unsigned m, uintptr_t, intptr_t l) override {
        if (m == WM_SELECT_MONO_PAGE && pane) pane->SelectMonoPage(static_cast<int>(l));
        return 0;
    }
};

using EmissionScanOnEmulator = panestest::OnEmulator;

// The test has two halves: the widgets build a template and are then destroyed, and the run works
// from that template alone while a callback notes where the monochromator is sent.
TEST_F(EmissionScanOnEmulator, TheEmissionMonochromatorStepsOverThePagesRange) {
    if (!g_EmMono) GTEST_SKIP() << "the emulated instrument has no emission monochromator";
    ASSERT_NE(g_DetectorChannel[3], nullptr);

    // Declared outside the block because the run below still needs it after the panes have gone.
    DataStore templ;
    {
        // Declared before the panes so that it is destroyed after them, since the fluorescence
        // page keeps a pointer to it.
        MonoPageView view;
        CMonoWnd mono;
        view.pane = &mono;
        mono.Init(0);
        CSignalWin pane(nullptr, SignalModeModel::Devices::Current());
        CSigFluWin* page = panestest::ShowSignalPage<CSigFluWin>(
            pane, SigFluModel::kPageId, QStringLiteral("Fluorescence"), [&] {
                auto* flu = new CSigFluWin(g_DetectorChannel, g_EmMono);
                flu->Host().SetView(&view);
                return flu;
            });
        ASSERT_NE(page, nullptr);
        pane.show();
        // The sequencing mode is handed to the model directly, and the controls are refreshed by
        // hand so that the box can be checked at once.
        page->FluModel().OnMessage(WM_SEQUENCING_MODE, 0, 0);
        page->UpdateControls();
        ASSERT_TRUE(page->EmissionMonoBox()->isEnabled());
        // The box comes first: the emission scan choice stays disabled until the emission
        // monochromator is switched on.
        page->EmissionMonoBox()->click();
        page->EmissionScanRadio()->click();
        QCoreApplication::processEvents(); // the view turns the pane
        QCoreApplication::processEvents(); // the page hears the sequencing mode
        ASSERT_EQ(mono.PageKind(), 2);
        auto* em = dynamic_cast<CEmMonoWin*>(mono.ActivePage());
        ASSERT_NE(em, nullptr);
        EmMonoPageModel& m = em->Model();
        // From 520 down to 500 in steps of 10 gives 520, 510 and 500, the three points expected of
        // the dimension and of the run. The texts are set in the model, not typed, so ApplyRange
        // has to be called to take them over.
        m.highText = "520";
        m.lowText = "500";
        m.stepText = "10";
        m.ApplyRange();

        TemplatePanes panes;
        panes.signal = &pane;
        panes.mono = &mono;
        ASSERT_EQ(BuildTemplate(panes, templ, 0, 0, {}, "tester"), TemplateOk);
        pane.Model().Shutdown();
    }
    // The range was kept in the user's settings, which outlive this test, so it is removed lest a
    // later page start with it.
    support::qt::UserSettings()->remove(QStringLiteral("Preferences/EmissionScanning"));
    // A result of 0 from rfind with start position 0 means that the name begins with this text.
    ASSERT_EQ(templ.GetPropertyName(0).rfind("Fluorescence -flu", 0), 0u) << templ.GetPropertyName(0);
    EXPECT_NE(templ.GetPropertyName(0).find("-emmono"), std::string::npos);
    const int w = templ.GetDimensionIndex("Wavelength");
    ASSERT_GE(w, 0);
    EXPECT_EQ(templ.dimensions[w].GetName(), "Wavelength -emmono -iter");
    ASSERT_EQ(templ.dimensions[w].GetCount(), 3);
    EXPECT_FALSE(templ.GetRemarkValue("Excitation wavelength").empty());
    ASSERT_TRUE(templ.InitialiseStorage());

    // Where the emission monochromator is told to stand (the worker's calls).
    struct Seen {
        // Guards the set, because the callback can run on the worker's thread.
        std::mutex lock;
        // Whole tenths of a nanometre, so 520.0 is held as 5200 and compares exactly. As a set it
        // ignores repeated moves to one place.
        std::set<long> tenths;
    } seen;
    // Captures nothing, so its state has to come in through the context, which carries the address
    // of seen. Rounding after the multiplication by ten absorbs small errors in the double.
    const auto record = [](uintptr_t context, uintptr_t a, uintptr_t b) {
        auto* s = reinterpret_cast<Seen*>(context);
        const std::lock_guard<std::mutex> hold(s->lock);
        s->tenths.insert(std::lround(10.0 * devices::UnpackDouble(a, b)));
    };
    g_EmMono->RegisterCallback(0, record, reinterpret_cast<uintptr_t>(&seen));
    {
        // The inner block destroys the run before the callback is taken away and the set is read.
        scanharness::ScanRun run(templ, AcquireModeMeasurement);
        ASSERT_TRUE(run.HasClient());
        run.Start();
        ASSERT_EQ(run.Wait(), scanharness::ScanRun::Outcome::Finished);
    }
    // Takes the same three values as the registration, and has to come before seen goes out of
    // scope, as the device holds its address.
    g_EmMono->UnregisterCallback(0, record, reinterpret_cast<uintptr_t>(&seen));
    // Read without the lock, since the run is over and the callback is no longer registered.
    for (long t : {5200L, 5100L, 5000L})
        EXPECT_EQ(seen.tenths.count(t), 1u) << "the emission monochromator at " << t / 10.0;
    EXPECT_EQ(LivePointCount(), 3);
    EXPECT_FALSE(templ.GetRemarkValue("Excitation wavelength").empty());
    // The text of the first box is fetched only when there is one, because indexing an empty list
    // would be invalid.
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes()[0].text : "");
    ResetAcquireEvents();
    ResetProcessValues();
}

} // namespace
