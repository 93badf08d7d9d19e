/*
 * Puts a fluorescence model on screen as two check boxes, two radio buttons and two push buttons,
 * and keeps no settings of its own. Clicks go to the model; the mono and scan handlers then call
 * UpdateControls, which copies the model's state back into the widgets. Pane messages make the
 * same round trip through OnPageMessage. The routine behind the PMU button is a replaceable static
 * shared by all instances of the page.
 */
#include "panes/qt/SigFluWin.h"

#include "panes/qt/ModalRunner.h"
#include "panes/qt/SetHvDlg.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/PrivateMessage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

// Being in an unnamed namespace, this runner belongs to this source file alone: replacing it does
// not change the one another page uses.
HvSetupRunner& Runner() {
    static HvSetupRunner runner = &CSignalPage::RunHvSetupDialog;
    return runner;
}

// Signals are blocked so that a refresh from the model cannot look like a change made by the user.
template <class Button> void Show(Button* button, bool on, bool enabled) {
    const QSignalBlocker block(button);
    button->setChecked(on);
    button->setEnabled(enabled);
}

} // namespace

// An empty runner restores the default dialog, so the stored function can always be called.
void CSigFluWin::SetHvSetupRunner(HvSetupRunner runner) {
    Runner() = runner ? std::move(runner) : HvSetupRunner(&CSignalPage::RunHvSetupDialog);
}

CSigFluWin::CSigFluWin(PMU* const channels[6], Mono* emission)
    : CSignalPage(SigFluModel::kPageId) {
    setObjectName(QStringLiteral("SigFluWin"));
    SigFluModel::Links links;
    // The closures capture the page itself, so the model must not outlive it.
    links.postToPane = [this](unsigned m, uintptr_t w, intptr_t l) { PostToPane(m, w, l); };
    links.hasView = [this] { return Host().View() != nullptr; };
    SetModel(std::make_unique<SigFluModel>(Host(), channels, emission, std::move(links)));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    m_emissionMono = new QCheckBox(QStringLiteral("Em&ission mono"), this);
    m_emissionMono->setObjectName(QStringLiteral("emissionMono"));
    m_emissionScan = new QRadioButton(QStringLiteral("Emissio&n scanning"), this);
    m_emissionScan->setObjectName(QStringLiteral("emissionScan"));
    m_excitationScan = new QRadioButton(QStringLiteral("E&xcitation scanning"), this);
    m_excitationScan->setObjectName(QStringLiteral("excitationScan"));
    m_dual = new QCheckBox(QStringLiteral("&Dual Fluorescence"), this);
    m_dual->setObjectName(QStringLiteral("dual"));
    m_pmu = new QPushButton(QStringLiteral("&PMU"), this);
    m_pmu->setObjectName(QStringLiteral("pmu"));
    m_autoPM = new QPushButton(QStringLiteral("&AutoPM"), this);
    m_autoPM->setObjectName(QStringLiteral("autoPM"));
    grid->addWidget(m_emissionMono, 0, 0);
    grid->addWidget(m_emissionScan, 1, 0);
    grid->addWidget(m_excitationScan, 2, 0);
    grid->addWidget(m_dual, 0, 1);
    grid->addWidget(m_pmu, 1, 1);
    grid->addWidget(m_autoPM, 2, 1);

    connect(m_emissionMono, &QCheckBox::clicked, this, [this](bool on) {
        FluModel().OnEmissionMono(on);
        UpdateControls();
    });
    // The direction is captured with an initialiser because a structured binding cannot be
    // captured directly before C++20.
    for (auto [radio, direction] : {std::pair{m_emissionScan, 0}, std::pair{m_excitationScan, 1}}) {
        connect(radio, &QRadioButton::clicked, this, [this, direction = direction] {
            FluModel().OnScanDirection(direction);
            UpdateControls();
        });
    }
    connect(m_dual, &QCheckBox::clicked, this, [this](bool on) { FluModel().OnDual(on); });
    connect(m_pmu, &QPushButton::clicked, this, [this] {
        // The set-up runs once per target detector, one after the other; a detector without a
        // device is skipped.
        for (int c : FluModel().TargetDetectors())
            if (PMU* device = FluModel().Channel(c); device && Runner()) Runner()(this, *device);
    });
    connect(m_autoPM, &QPushButton::clicked, this, [this] { FluModel().OnAutoPM(); });

    FluModel().InitDialog();
    UpdateControls();
}

CSigFluWin::~CSigFluWin() { FluModel().Destroy(); }

void CSigFluWin::UpdateControls() {
    SigFluModel& m = FluModel();
    Show(m_emissionMono, m.emissionMonoOn, m.emissionMonoEnabled);
    // Neither radio is on before a direction is chosen.
    for (QRadioButton* radio : {m_emissionScan, m_excitationScan}) radio->setAutoExclusive(false);
    // With exclusivity off, 0 lights the first radio, 1 the second and any other value neither.
    // Left on, it would make the lit button refuse setChecked(false).
    Show(m_emissionScan, m.scanDirection == 0, m.scanEnabled);
    Show(m_excitationScan, m.scanDirection == 1, m.scanEnabled);
    for (QRadioButton* radio : {m_emissionScan, m_excitationScan}) radio->setAutoExclusive(true);
    Show(m_dual, m.dual, m.dualEnabled);
}

intptr_t CSigFluWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = FluModel().OnMessage(message, wParam, lParam);
    UpdateControls();
    return result;
}
