#pragma once
// The program's frame on the emulated instrument with the panes a run
// needs: the view's run context (the task worker, the document, data and
// temporary folders below the instrument's root, no viewer) and the
// sampling, repeats and sequencer panes in their places. A test places its
// own panes first, then the run panes, then shows the frame.

#include "panes/qt/MiscWin.h"
#include "panes/qt/SamplingWin.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/SigCDWin.h"
#include "panes/qt/SignalWin.h"

#include "../../../panes/qt/tests/PaneTestHelpers.h"

#include "ScanHarness.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/MessageBox.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

class CZirvanXPDoc;
class TaskWorker;

// Each test on the emulated instrument, as the panes' own tests run there.
using OnEmulatorInProgram = panestest::OnEmulator;

// A three-point wavelength scan where the monochromator pane goes.
class ShortScan : public TemplatePane {
public:
    bool ExchangeDataStore(DataStore& store, int direction) override {
        if (direction == TemplateStore) store.AddDimension(Dimension("Wavelength -iter", 300.0, 280.0, 3));
        return true;
    }
};

struct PanesInProgram {
    PanesInProgram(const std::string& root, TaskWorker& worker, CZirvanXPDoc& doc) {
        RunContext context;
        context.worker = &worker;
        context.document = &doc;
        context.dataFolder = root + "/My Data";
        context.tempFolder = root + "/tmpfolder";
        std::filesystem::create_directories(context.tempFolder);
        context.startViewerOnRun = false;
        view->SetRunContext(context);
    }

    // The signal pane in place 0 showing only the CD page, which it hands
    // back in cd.
    CSignalWin* PlaceCdSignal(CSigCDWin*& cd) {
        cd = nullptr;
        auto* signal = new CSignalWin(view->PanePlace(0));
        signal->Host().SetView(view);
        signal->Init([this, &cd](unsigned id) -> CSignalPage* {
            if (id != SigCDModel::kPageId) return nullptr;
            cd = new CSigCDWin;
            cd->Host().SetView(view);
            return cd;
        });
        return signal;
    }

    // The misc pane in place 1.
    CMiscWin* PlaceMisc() {
        auto* misc = new CMiscWin(view->PanePlace(1));
        misc->Host().SetView(view);
        return misc;
    }

    // The sampling, repeats and sequencer panes in places 5, 6 and 7.
    void PlaceRunPanes() {
        sampling = new CSamplingWin(view->PanePlace(5));
        sampling->Init();
        repeats = new CSeqRepWin(view->PanePlace(6));
        repeats->Host().SetView(view);
        sequencer = new CSequencerWin(view->PanePlace(7));
        sequencer->Host().SetView(view);
    }

    // The test's panes and then the run panes receive the view's relayed
    // messages; panes (with the run panes added) exchange the template; the
    // frame shows.
    void Show(std::initializer_list<QObject*> placed, TemplatePanes panes) {
        for (QObject* pane : placed) view->AddPlacedPane(pane);
        for (QObject* pane : std::initializer_list<QObject*>{sampling, repeats, sequencer})
            view->AddPlacedPane(pane);
        panes.sampling = sampling;
        panes.repeats = repeats;
        panes.sequencer = sequencer;
        view->SetTemplatePanes(panes);
        frame.show();
    }

    // A short time per point and the spectrum mode keep the runs quick.
    void QuickSpectra() {
        sampling->AdaptivePage()->TimeEdit()->setText(QStringLiteral("0.05"));
        sampling->AdaptivePage()->Model().OnTimeEdited("0.05");
        sequencer->ModeButton(0)->click();
    }

    // The signal pane (already placed) with the misc and run panes, the
    // monochromator template from mono; the frame shown, set for quick
    // spectra. Answers the misc pane.
    CMiscWin* ShowSpectrumPanes(CSignalWin* signal, TemplatePane* mono) {
        CMiscWin* misc = PlaceMisc();
        PlaceRunPanes();
        TemplatePanes panes;
        panes.signal = signal;
        panes.misc = misc;
        panes.mono = mono;
        Show({signal, misc}, panes);
        QuickSpectra();
        return misc;
    }

    CMainFrame frame;
    CZirvanXPView* view = frame.View();
    CSamplingWin* sampling = nullptr;
    CSeqRepWin* repeats = nullptr;
    CSequencerWin* sequencer = nullptr;
};
