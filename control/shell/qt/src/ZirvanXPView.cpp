#include "shell/qt/ZirvanXPView.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/ProgressWin.h"
#include "shell/qt/RunPanesPublisher.h"

#include "acquisition/AcquireClient.h"
#include "datamodel/DataStore.h"
#include "shell/TaskWorker.h"
#include "support/Compliance.h"
#include "support/qt/ScreenFit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <unistd.h>

const char* const CZirvanXPView::kPaneTitles[kPaneCount] = {
    "Signal", "Misc", "Sample Handling", "Temperature", "Monochromator",
    "Sampling", "Repeats", "Sequencer", "Progress",
};

namespace {
// Where each pane sits on the form (row, column, row span): signal mode
// and monochromator on the left, sampling and sample handling in the
// middle, temperature, repeats and misc on the right. The sequencer and the
// progress sit in a row of their own under the form (row -1), which stays in
// sight while the form scrolls on a small screen.
struct Place {
    int row, column, rowSpan, columnSpan;
};
constexpr Place kPlaces[CZirvanXPView::kPaneCount] = {
    {0, 0, 2, 1},  // signal
    {2, 2, 1, 1},  // misc
    {0, 1, 1, 1},  // sample handling
    {0, 2, 1, 1},  // temperature
    {2, 0, 1, 1},  // monochromator
    {1, 1, 2, 1},  // sampling
    {1, 2, 1, 1},  // repeats
    {-1, 1, 1, 1}, // sequencer: the run row, right
    {-1, 0, 1, 1}, // progress: the run row, left
};
} // namespace

CZirvanXPView::CZirvanXPView(QWidget* parent) : MessageWindow<QWidget>(parent) {
    MakeRunControl();
    setObjectName(QStringLiteral("ZirvanXPView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The form asks for room for every pane, and scrolls where it has less.
    auto* scroller = new support::qt::WholeContentScrollArea(this);
    scroller->setObjectName(QStringLiteral("PaneScroller"));
    auto* form = new QWidget(scroller);
    form->setObjectName(QStringLiteral("PaneForm"));
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(6);
    auto* runRow = new QHBoxLayout;
    runRow->setContentsMargins(6, 0, 6, 6);
    runRow->setSpacing(6);
    for (int i = 0; i < kPaneCount; ++i) {
        const Place& p = kPlaces[i];
        QWidget* holder = p.row < 0 ? static_cast<QWidget*>(this) : form;
        auto* box = new QGroupBox(QString::fromLatin1(kPaneTitles[i]), holder);
        box->setObjectName(QStringLiteral("PanePlace%1").arg(i));
        box->setMinimumSize(250, 110);
        auto* inner = new QVBoxLayout(box);
        if (i == kProgressPlace) {
            m_progress = new CProgressWin(box);
            inner->addWidget(m_progress);
        } else {
            auto* note = new QLabel(QStringLiteral("No settings yet"), box);
            note->setAlignment(Qt::AlignCenter);
            note->setEnabled(false);
            inner->addWidget(note);
        }
        if (p.row >= 0)
            grid->addWidget(box, p.row, p.column, p.rowSpan, p.columnSpan);
        m_panes[i] = box;
    }
    // The run row: the progress takes what the sequencer leaves.
    runRow->addWidget(m_panes[kProgressPlace], 1);
    runRow->addWidget(m_panes[kSequencerPlace], 0);
    scroller->setWidget(form);
    outer->addWidget(scroller, 1);
    outer->addLayout(runRow);
    m_panesPublisher = std::make_unique<RunPanesPublisher>(
        std::vector<QWidget*>{m_panes[kProgressPlace], m_panes[kSequencerPlace]});
    // The progress pane hears the view's relays (the reset at a run's end).
    AddPlacedPane(m_progress);
    m_liveSource->SetFileName(m_run->DataFileName());
    // The status reads "Ready." from the start.
    PostPrivateMessage(m_progress, WM_PROGRESS_RESET, 0, 0);
    m_idleStartTimer.setSingleShot(true);
    // Never sooner than the restart delay (a coarse timer may fire early).
    m_idleStartTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_idleStartTimer, &QTimer::timeout, this, [this] { OnStartIdleMonitor(); });
    m_readingTimer.setInterval(kReleasePoll);
    connect(&m_readingTimer, &QTimer::timeout, this, [this] { PollSingleReading(); });
    Subscribe();
    // Files dropped on the view load templates, except in electronic-records mode.
    setAcceptDrops(!GetComplianceFlags()->cfrCompliant);
    m_controlsLocked = false;
}

void CZirvanXPView::ReleaseForShutdown() {
    m_idleStartTimer.stop();
    m_readingTimer.stop();
    m_idle.running = false;
    m_run->ReleaseForShutdown();
    // No viewer places its windows by this program's panes any more.
    if (m_panesPublisher)
        m_panesPublisher->SetFolder({});
}

CZirvanXPView::~CZirvanXPView() {
    Unsubscribe();
    ReleaseForShutdown();
    if (AppServices* app = AppServices::Instance())
        app->RemoveNotifyWindow(this);
    if (m_viewerPidfd >= 0)
        ::close(m_viewerPidfd); // the viewer runs on
}

QGroupBox* CZirvanXPView::PanePlace(int i) const {
    return i >= 0 && i < kPaneCount ? m_panes[i] : nullptr;
}

