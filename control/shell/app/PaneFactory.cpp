#include "PaneFactory.h"

#include "devices/DevicePointers.h"
#include "panes/qt/MiscWin.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/SamplingWin.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/ShuWin.h"
#include "panes/qt/SigABSWin.h"
#include "panes/qt/SigCCDWin.h"
#include "panes/qt/SigCDLowGainWin.h"
#include "panes/qt/SigCDWin.h"
#include "panes/qt/SigFPTWin.h"
#include "panes/qt/SigFPWin.h"
#include "panes/qt/SigFDCDWin.h"
#include "panes/qt/SigFluWin.h"
#include "panes/qt/SigLDWin.h"
#include "panes/qt/SigOrdWin.h"
#include "panes/qt/SigPDAWin.h"
#include "panes/qt/SigVoltWin.h"
#include "panes/qt/SignalWin.h"
#include "panes/qt/StandIns.h"
#include "panes/qt/TcuWin.h"
#include "panes/qt/ViewLinks.h"
#include "shell/IdleMonitor.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/MainFrame.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/ProgramTempFolder.h"
#include "support/qt/ScreenFit.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>

namespace {

// Places of the view, in creation order.
enum Place { kSignalPlace = 0, kMiscPlace = 1, kShuPlace = 2, kTcuPlace = 3, kMonoPlace = 4, kSamplingPlace = 5, kRepeatsPlace = 6,
             kSequencerPlace = 7 };

// Empties a place of its note and puts the pane there.
template <class Pane> Pane* Put(CZirvanXPView& view, int place, Pane* pane) {
    QGroupBox* box = view.PanePlace(place);
    for (QLabel* note : box->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        delete note;
    pane->setParent(box);
    box->layout()->addWidget(pane);
    pane->show(); // a new parent hides a widget
    return pane;
}

// A place is never smaller than what its pane asks for.
void FitPlace(CZirvanXPView& view, int place) {
    QGroupBox* box = view.PanePlace(place);
    box->setMinimumSize(box->minimumSize().expandedTo(box->sizeHint()));
}

} // namespace

void InstallPanes(CZirvanXPView& view) {
    auto* signal = Put(view, kSignalPlace, new CSignalWin);
    signal->Host().SetView(&view);
    signal->Init([&view](unsigned pageId) -> CSignalPage* {
        CSignalPage* page = nullptr;
        if (pageId == SigCDModel::kPageId) page = new CSigCDWin;
        if (pageId == SigVoltWinModel::kPageId) page = new CSigVoltWin(g_DetectorChannel);
        if (pageId == SigVoltQZWinModel::kPageId) page = new CSigVoltQZWin(g_DetectorChannel);
        if (pageId == SigPDAWinModel::kPageId)
            page = new CSigPDAWin(SigPDAWinModel::Devices::Current(), support::ProgramTempFolder());
        if (pageId == SigCCDWinModel::kPageId) page = new CSigCCDWin(g_CCD);
        if (pageId == SigFluModel::kPageId) page = new CSigFluWin(g_DetectorChannel, g_EmMono);
        if (pageId == SigFPModel::kPageId) {
            // With an avalanche photodiode the four-channel page serves the mode.
            const auto variant = g_APD ? SigFPModel::Variant::FourChannel()
                                       : SigFPModel::Variant::Standard();
            const auto devices = CurrentFPDevices(variant);
            if (g_APD) page = new CSigFP4Win(devices, support::ProgramTempFolder());
            else page = new CSigFPWin(devices, support::ProgramTempFolder());
        }
        if (pageId == SigFPTModel::kPageId) page = new CSigFPTWin(g_Mono, CurrentFPTDevices());
        if (pageId == SigABSModel::kPageId) page = new CSigABSWin;
        if (pageId == SigCDLowGainModel::kPageId) page = new CSigCDLowGainWin;
        if (pageId == SigLDModel::kPageId) page = new CSigLDWin;
        if (pageId == SigOrdModel::kPageId) page = new CSigOrdWin;
        if (pageId == SigFDCDModel::kPageId) page = new CSigFDCDWin;
        if (page) page->Host().SetView(&view);
        return page; // the others are not built yet
    });
    signal->ApplyPreferences(view.Preferences());

    auto* misc = Put(view, kMiscPlace, new CMiscWin);
    misc->Host().SetView(&view);

    auto* shu = Put(view, kShuPlace, new CSHUWin);
    shu->Init();
    if (shu->EshuPage()) shu->EshuPage()->Host().SetView(&view);
    auto* tcu = Put(view, kTcuPlace, new CTCUWin);
    tcu->Host().SetView(&view);

    auto* mono = Put(view, kMonoPlace, new CMonoWnd);
    mono->Init(view.SequencingMode());
    if (mono->StandardPage()) mono->StandardPage()->Host().SetView(&view);

    auto* sampling = Put(view, kSamplingPlace, new CSamplingWin);
    sampling->Init();
    if (sampling->AdaptivePage()) sampling->AdaptivePage()->Host().SetView(&view);
    if (sampling->TimeBasePage()) sampling->TimeBasePage()->Host().SetView(&view);

    auto* repeats = Put(view, kRepeatsPlace, new CSeqRepWin);
    repeats->Host().SetView(&view);
    auto* sequencer = Put(view, kSequencerPlace, new CSequencerWin);
    sequencer->Host().SetView(&view);

    for (QObject* pane : std::initializer_list<QObject*>{signal, misc, shu, tcu, mono, sampling, repeats, sequencer})
        view.AddPlacedPane(pane);
    for (int place : {kSignalPlace, kMiscPlace, kShuPlace, kTcuPlace, kMonoPlace, kSamplingPlace, kRepeatsPlace, kSequencerPlace})
        FitPlace(view, place);

    TemplatePanes panes;
    panes.signal = signal;
    panes.misc = misc;
    panes.shu = shu;
    panes.tcu = tcu;
    panes.mono = mono;
    panes.sampling = sampling;
    panes.repeats = repeats;
    panes.sequencer = sequencer;
    view.SetTemplatePanes(panes);
    IdlePanes idle;
    idle.signal = signal;
    idle.mono = mono;
    idle.sampling = sampling;
    view.SetIdlePanes(idle);
    // The change-SHU command, the monochromator's page choice and their
    // receivers.
    view.SetPaneLinks(MakeViewPaneLinks(shu, sampling, mono));
    // The start-up mode reaches every pane; the panes' settings become the
    // document's store.
    view.OnInitialUpdate();
}

void FitFrameToPanes(CMainFrame& frame) {
    // Every layout asks its panes afresh: the places were laid out round
    // their notes when the frame first showed, and layouts keep what their
    // widgets asked for until told otherwise.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* widget : frame.findChildren<QWidget*>())
        widget->updateGeometry();
    for (QLayout* layout : frame.findChildren<QLayout*>())
        layout->invalidate();
    frame.resize(frame.sizeHint());
    // On a small screen the frame takes what the screen has, title bar
    // included, and the form scrolls.
    support::qt::FitIntoScreen(&frame);
}
