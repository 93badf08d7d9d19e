#include "shell/qt/ZirvanXPView.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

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
        auto* note = new QLabel(QStringLiteral("No settings yet"), box);
        note->setAlignment(Qt::AlignCenter);
        note->setEnabled(false);
        inner->addWidget(note);
        const Place& p = kPlaces[i];
        grid->addWidget(box, p.row, p.column, p.rowSpan, p.columnSpan);
        m_panes[i] = box;
    }
}

QGroupBox* CZirvanXPView::PanePlace(int i) const {
    return i >= 0 && i < kPaneCount ? m_panes[i] : nullptr;
}

intptr_t CZirvanXPView::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    (void)lParam;
    if (message == WM_IDLE_TIMER) {
        ++m_ticks;
        if (AppServices* app = AppServices::Instance())
            app->OnIdleTimer(static_cast<int>(wParam));
    } else if (message == WM_APPLY_PREFERENCES && lParam) {
        ApplyPreferences(*reinterpret_cast<const PreferenceRecord*>(lParam));
    }
    return 0;
}
