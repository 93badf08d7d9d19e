#include "shell/qt/ZirvanXPView.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/ProgressWin.h"

#include "acquisition/AcquireClient.h"
#include "datamodel/DataStore.h"
#include "shell/TaskWorker.h"
#include "support/Compliance.h"

#include <QGridLayout>
#include <QGroupBox>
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
// middle, temperature, repeats, sequencer and misc on the right, progress
// along the bottom.
struct Place {
    int row, column, rowSpan, columnSpan;
};
constexpr Place kPlaces[CZirvanXPView::kPaneCount] = {
    {0, 0, 2, 1}, // signal
    {2, 2, 1, 1}, // misc
    {0, 1, 1, 1}, // sample handling
    {0, 2, 1, 1}, // temperature
    {2, 0, 1, 1}, // monochromator
    {1, 1, 2, 1}, // sampling
    {1, 2, 1, 1}, // repeats
    {3, 2, 1, 1}, // sequencer
    {3, 0, 1, 2}, // progress
};
} // namespace

CZirvanXPView::CZirvanXPView(QWidget* parent) : MessageWindow<QWidget>(parent) {
    setObjectName(QStringLiteral("ZirvanXPView"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(6);
    for (int i = 0; i < kPaneCount; ++i) {
        auto* box = new QGroupBox(QString::fromLatin1(kPaneTitles[i]), this);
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
        const Place& p = kPlaces[i];
        grid->addWidget(box, p.row, p.column, p.rowSpan, p.columnSpan);
        m_panes[i] = box;
    }
    // The progress pane hears the view's relays (the reset at a run's end).
    AddPlacedPane(m_progress);
    m_dataFileName = MakeDataFileName("Run", 0);
    m_liveSource->SetFileName(m_dataFileName);
    // The status reads "Ready." from the start.
    PostPrivateMessage(m_progress, WM_PROGRESS_RESET, 0, 0);
    m_seeds = DefaultPreferences().seeds;
    m_repeatTimer.setSingleShot(true);
    connect(&m_repeatTimer, &QTimer::timeout, this, [this] {
        if (m_sequence.TakeRepeat())
            PostPrivateMessage(this, WM_START_ACQUISITION, static_cast<uintptr_t>(m_repeatMode),
                               m_sequence.runsRemaining);
    });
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
    m_repeatTimer.stop();
    m_idleStartTimer.stop();
    m_readingTimer.stop();
    m_idle.running = false;
    if (m_client) {
        // At the end there is no event loop left to wait in: a bounded wait.
        if (m_context.worker && m_taskHanded) {
            m_context.worker->AbortTask();
            // The done event may be a stale one of an earlier task: the
            // worker's own count and state tell when this task has ended.
            const auto until = std::chrono::steady_clock::now() + m_releaseDoneBound;
            while (!TaskDone() && std::chrono::steady_clock::now() < until)
                ::usleep(5000);
            if (TaskDone()) {
                m_context.worker->ClearTask();
                m_client.reset();
                // A run ended by the program's end is kept as a stop keeps it.
                if (m_runActive) {
                    m_remote.Set(2);
                    KeepRun();
                }
            } else {
                // The task still runs: it keeps its client and store.
                (void)m_client.release();
                (void)new std::shared_ptr<DataStore>(m_runStore);
            }
        } else {
            m_client.reset();
        }
    }
    m_taskHanded = false;
    m_runStore.reset();
    m_runActive = false;
    for (const std::string& path : m_temporaryFiles)
        ::unlink(path.c_str());
    m_temporaryFiles.clear();
}

CZirvanXPView::~CZirvanXPView() {
    Unsubscribe();
    ReleaseForShutdown();
    if (m_viewerPidfd >= 0)
        ::close(m_viewerPidfd); // the viewer runs on
}

QGroupBox* CZirvanXPView::PanePlace(int i) const {
    return i >= 0 && i < kPaneCount ? m_panes[i] : nullptr;
}

