#include "PaneFactory.h"

#include "panes/qt/SamplingWin.h"
#include "panes/qt/SequencerWin.h"
#include "panes/qt/SignalWin.h"
#include "panes/qt/StandIns.h"
#include "shell/IdleMonitor.h"
#include "shell/TemplateExchange.h"
#include "shell/qt/ZirvanXPView.h"

#include <QGroupBox>
#include <QLabel>
#include <QLayout>

namespace {

// Places of the view, in creation order.
enum Place { kSignalPlace = 0, kMonoPlace = 4, kSamplingPlace = 5, kRepeatsPlace = 6,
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
        if (pageId != CDStandInModel::kPageId) return nullptr; // the others are not built yet
        auto* page = new CDStandInPage;
        page->Host().SetView(&view);
        return page;
    });
    signal->ApplyPreferences(view.Preferences());

    auto* mono = Put(view, kMonoPlace, new MonoStandIn);

    auto* sampling = Put(view, kSamplingPlace, new CSamplingWin);
    sampling->Init();
    if (sampling->AdaptivePage()) sampling->AdaptivePage()->Host().SetView(&view);
    if (sampling->TimeBasePage()) sampling->TimeBasePage()->Host().SetView(&view);

    auto* repeats = Put(view, kRepeatsPlace, new CSeqRepWin);
    repeats->Host().SetView(&view);
    auto* sequencer = Put(view, kSequencerPlace, new CSequencerWin);
    sequencer->Host().SetView(&view);

    for (QObject* pane : std::initializer_list<QObject*>{signal, sampling, repeats, sequencer})
        view.AddPlacedPane(pane);
    for (int place : {kSignalPlace, kMonoPlace, kSamplingPlace, kRepeatsPlace, kSequencerPlace})
        FitPlace(view, place);

    TemplatePanes panes;
    panes.signal = signal;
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
    // The sequencer's mode is the view's from the start.
    sequencer->Model().NotifyMode();
}
