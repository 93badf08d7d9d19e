/*
 * Implements two pages that let the user choose among five channels, the first with device buttons
 * and two extra options as well. Clicking a box copies the boxes into the model, and
 * UpdateControls copies the model back into the boxes after set-up and after each page message.
 * Channels are numbered from 1 to 5 throughout, so slot 0 of the arrays is left unused. The two
 * pages share the Check helper but have separate models.
 */
#include "panes/qt/SigVoltWin.h"

#include "panes/qt/ModalRunner.h"
#include "panes/qt/SetHvDlg.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/PrivateMessage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// This static is private to the source file, so SetHvSetupRunner here affects the voltage page
// only.
HvSetupRunner& Runner() {
    static HvSetupRunner runner = &CSignalPage::RunHvSetupDialog;
    return runner;
}

// Signals stay blocked while the box is set, so a refresh from the model does not come back as a
// user's change.
void Check(QCheckBox* box, bool on, bool enabled) {
    const QSignalBlocker block(box);
    box->setChecked(on);
    box->setEnabled(enabled);
}

} // namespace

// ---- Voltage page ------------------------------------------------------------------

void CSigVoltWin::SetHvSetupRunner(HvSetupRunner runner) {
    // Passing an empty function brings back the standard dialog, which keeps the stored runner
    // callable.
    Runner() = runner ? std::move(runner) : HvSetupRunner(&CSignalPage::RunHvSetupDialog);
}

CSigVoltWin::CSigVoltWin(PMU* const channels[6]) : CSignalPage(SigVoltWinModel::kPageId) {
    setObjectName(QStringLiteral("SigVoltWin"));
    SetModel(std::make_unique<SigVoltWinModel>(
        Host(), channels, [this](unsigned m, uintptr_t w, intptr_t l) { PostToPane(m, w, l); }));
    // The empty first entry lets the channel number index the table directly.
    static const char* const names[6] = {"", "1 (Aux 1)", "2 (Aux 2)", "3 (Flu)", "4 (CDDC)",
                                          "5 (CDAC)"};
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    // Channel n sits in grid row n - 1, so channel 3 is in row 2 and rows 0 to 4 are filled. The
    // two options below the loop take row 5.
    for (int n = 1; n <= 5; ++n) {
        m_channels[n] = new QCheckBox(QString::fromLatin1(names[n]), this);
        m_channels[n]->setObjectName(QStringLiteral("channel%1").arg(n));
        m_pmu[n] = new QPushButton(QStringLiteral("PMU"), this);
        m_pmu[n]->setObjectName(QStringLiteral("pmu%1").arg(n));
        m_autoPM[n] = new QPushButton(QStringLiteral("AutoPM"), this);
        m_autoPM[n]->setObjectName(QStringLiteral("autoPM%1").arg(n));
        grid->addWidget(m_channels[n], n - 1, 0);
        grid->addWidget(m_pmu[n], n - 1, 1);
        grid->addWidget(m_autoPM[n], n - 1, 2);
        connect(m_channels[n], &QCheckBox::clicked, this, [this] { ReadControls(); });
        connect(m_pmu[n], &QPushButton::clicked, this, [this, n] {
            // The device is looked up at the click, not when the page is built. If the model
            // returns null, no dialog opens.
            PMU* device = VoltModel().HvSetupDevice(n);
            if (device && Runner()) Runner()(this, *device);
        });
        connect(m_autoPM[n], &QPushButton::clicked, this, [this, n] { VoltModel().OnAutoPM(n); });
    }
    m_noScan = new QCheckBox(QStringLiteral("Noscan"), this);
    m_noScan->setObjectName(QStringLiteral("noScan"));
    m_autoPem = new QCheckBox(QStringLiteral("AutoPEM"), this);
    m_autoPem->setObjectName(QStringLiteral("autoPem"));
    grid->addWidget(m_noScan, 5, 0);
    grid->addWidget(m_autoPem, 5, 1, 1, 2);
    connect(m_noScan, &QCheckBox::clicked, this, [this] { ReadControls(); });
    connect(m_autoPem, &QCheckBox::clicked, this, [this] { ReadControls(); });

    // The model is initialised before the first refresh, so the boxes open with its starting
    // state.
    VoltModel().InitDialog();
    UpdateControls();
}

// Every box is read, not just the clicked one. The widgets must therefore match the model
// beforehand, or a stale box would overwrite the model's value; UpdateControls keeps them matched
// after messages.
void CSigVoltWin::ReadControls() {
    SigVoltWinModel& m = VoltModel();
    for (int n = 1; n <= 5; ++n) m.channel[n] = m_channels[n]->isChecked();
    m.noScan = m_noScan->isChecked();
    m.autoPem = m_autoPem->isChecked();
}

// One hvEnabled flag governs both device buttons of a channel, apart from channelEnabled for its
// box. The two options can always be changed.
void CSigVoltWin::UpdateControls() {
    SigVoltWinModel& m = VoltModel();
    for (int n = 1; n <= 5; ++n) {
        Check(m_channels[n], m.channel[n], m.channelEnabled[n]);
        m_pmu[n]->setEnabled(m.hvEnabled[n]);
        m_autoPM[n]->setEnabled(m.hvEnabled[n]);
    }
    Check(m_noScan, m.noScan, true);
    Check(m_autoPem, m.autoPem, true);
}

intptr_t CSigVoltWin::OnPageMessage(unsigned, uintptr_t, intptr_t) {
    // A template loaded into the model shows here.
    UpdateControls();
    return 0;
}

// ---- Stopped-flow voltage page ------------------------------------------------------

CSigVoltQZWin::CSigVoltQZWin(PMU* const channels[6]) : CSignalPage(SigVoltQZWinModel::kPageId) {
    setObjectName(QStringLiteral("SigVoltQZWin"));
    SetModel(std::make_unique<SigVoltQZWinModel>(Host(), channels));
    static const char* const names[6] = {"", "&Absorbance", "&Reference", "Fluoresce&nce",
                                          "CD&DC", "&CDAC"};
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    for (int n = 1; n <= 5; ++n) {
        m_channels[n] = new QCheckBox(QString::fromLatin1(names[n]), this);
        m_channels[n]->setObjectName(QStringLiteral("channel%1").arg(n));
        grid->addWidget(m_channels[n], n - 1, 0);
        connect(m_channels[n], &QCheckBox::clicked, this, [this] {
            // All five channels are copied on each click, as ReadControls does on the other page.
            for (int k = 1; k <= 5; ++k) VoltModel().channel[k] = m_channels[k]->isChecked();
        });
    }
    VoltModel().InitDialog();
    UpdateControls();
}

// Destroy has to run here, while the page is still whole; the base destructor then calls the
// model's OnDestroy as well.
CSigVoltQZWin::~CSigVoltQZWin() { VoltModel().Destroy(); }

void CSigVoltQZWin::UpdateControls() {
    SigVoltQZWinModel& m = VoltModel();
    for (int n = 1; n <= 5; ++n) Check(m_channels[n], m.channel[n], m.channelEnabled[n]);
}

intptr_t CSigVoltQZWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t) {
    // The model handles the event first, so that the refresh below shows the state it leaves.
    if (message == WM_ACQUIRE_EVENT) VoltModel().OnAcquireEvent(static_cast<int>(wParam));
    UpdateControls();
    return 0;
}
