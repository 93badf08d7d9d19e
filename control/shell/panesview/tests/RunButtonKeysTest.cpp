// The keyboard reaches the run button during a run: from every control of
// the main window that Tab can reach, Tab comes to "&Stop" within one round
// of the window's controls, and Space there stops the run.

#include "panes/qt/SequencerWin.h"
#include "panes/qt/SignalWin.h"
#include "panes/qt/StandIns.h"

#include "PanesInProgram.h"

#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "shell/TaskWorker.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPDoc.h"
#include "shell/qt/ZirvanXPView.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A scan long enough to be under way while the keys are pressed.
class LongScan : public TemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int direction) override {
        if (direction == TemplateStore) store.AddDimension(Dimension("Wavelength -iter", 300.0, 200.0, 101));
        return true;
    }
};

QString Describe(const QWidget* w) {
    if (w == nullptr) return QStringLiteral("(none)");
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
}

using RunButtonKeys = OnEmulatorInProgram;

TEST_F(RunButtonKeys, TabFromAnyControlReachesStopDuringARun) {
    CDCalibrationFactor = 10000.0;
    ASSERT_EQ(g_DetectorChannel[4]->SetHV(500.0), rc::kOk);
    TaskWorker worker;
    ASSERT_TRUE(worker.Start());
    AppServices services;
    CZirvanXPDoc doc;
    LongScan mono;
    {
        PanesInProgram program(instrument.Root(), worker, doc);
        CZirvanXPView* view = program.view;
        auto* signal = new CSignalWin(view->PanePlace(0), SignalModeModel::Devices{});
        signal->Host().SetView(view);
        signal->Init([](unsigned id) -> CSignalPage* { return id == 116 ? new CDStandInPage : nullptr; });
        program.ShowSpectrumPanes(signal, &mono);
        program.frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&program.frame));
        QPushButton* run = program.sequencer->AcquireButton();

        run->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return run->text() == QStringLiteral("&Stop") && run->isEnabled(); }, 60000))
            << (boxes.Count() ? boxes.Boxes().back().text : std::string("no box"));

        // Every control Tab may stop at, the run button aside.
        QList<QWidget*> starts;
        for (QWidget* w : program.frame.findChildren<QWidget*>())
            if (w != run && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                starts.append(w);
        ASSERT_GE(starts.size(), 3);
        const int bound = int(program.frame.findChildren<QWidget*>().size());
        for (QWidget* start : starts) {
            if (run->text() != QStringLiteral("&Stop")) break; // the run ended on its own
            start->setFocus(Qt::MouseFocusReason);
            if (QApplication::focusWidget() != start) continue; // takes no focus now
            int presses = 0;
            while (QApplication::focusWidget() != run && presses < bound) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                ++presses;
            }
            EXPECT_EQ(QApplication::focusWidget(), run)
                << "from " << Describe(start).toStdString() << " Tab ends on "
                << Describe(QApplication::focusWidget()).toStdString();
        }

        // Space on "&Stop" stops the run (once the caption has been shown a while).
        const int ended = view->RunsEnded();
        run->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (run->text() == QStringLiteral("&Stop")) QTest::keyClick(run, Qt::Key_Space);
            return view->RunsEnded() > ended;
        }, 60000));
        EXPECT_EQ(run->text(), QStringLiteral("&Acquire"));
    }
}

} // namespace
