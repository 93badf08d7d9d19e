/*
 * Builds the absorbance signal page by binding form controls to a SigABSModel, with the shared
 * form base doing the common drawing and message work. The model works from an environment
 * borrowed from CSigCDWin, which is refreshed before a baseline, a recall or an acquisition event
 * so that none of them uses old settings.
 */
#include "panes/qt/SigABSWin.h"

#include "panes/qt/SigCDWin.h"
#include "shell/PrivateMessages.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

CSigABSWin::CSigABSWin(QWidget* parent, SigABSModel::Devices devices)
    : CSignalFormPage(SigABSModel::kPageId, "SigABSWin", parent) {
    // The raw pointer is taken before ownership moves to the base, and gives typed access
    // afterwards.
    auto model = std::make_unique<SigABSModel>(Host(), SigABSModel::Environment{}, devices);
    m_model = model.get();
    SetModel(std::move(model));
    RefreshEnvironment();

    SigABSModel& m = *m_model;
    AddRadioPair("&Absorbance", "Transm&ission", m.transmission, 0, 0,
                 [this](int id) { m_model->OnTransmission(id); }, &m_absorbance, &m_transmission);
    m_autoHv = AddCheck("A&uto HV", m.autoPM, 2, 0);
    m_fluorescence = AddCheck("Fluoresce&nce", m.auxFluorescence, 0, 1, nullptr,
                              [this] { m_model->OnFluorescence(); });
    // Take comes first so the baseline uses what the form shows now; recall has no such step.
    m_baseline = AddButton("&Baseline", 0, 2, [this] {
        Take();
        RefreshEnvironment();
        m_model->OnReference();
    }, "baseline");
    m_recall = AddButton("&Recall", 1, 2, [this] {
        RefreshEnvironment();
        m_model->RecallReference();
    }, "recall");
    m_pmu = AddButton("P&MU...", 1, 1, [this] { OnPmu(); }, "pmu");
    for (QWidget* w : std::initializer_list<QWidget*>{m_absorbance, m_transmission, m_autoHv})
        ShowEnabled(w, m.modeEnabled);
    ShowEnabled(m_fluorescence, m.fluorescenceEnabled);
    ShowState(m_baseline, m.baselineButton);
    ShowEnabled(m_recall, m.recallEnabled);
    // The button needs visibility as well as an enabled state, so it has its own redraw step.
    ShowAlso([this] {
        m_pmu->setVisible(m_model->pmuVisible);
        m_pmu->setEnabled(m_model->pmuEnabled);
    });

    m_model->OnInitDialog();
    Show();
}

CSigABSWin::~CSigABSWin() = default;

void CSigABSWin::RefreshEnvironment() {
    m_model->SetEnvironment(CSigCDWin::CurrentEnvironment(Host()));
}

bool CSigABSWin::BeforeMessage(unsigned message) {
    if (message == WM_ACQUIRE_EVENT) RefreshEnvironment();
    return true;
}

// Begin comes after the null check, so it is matched by End once the dialog returns.
void CSigABSWin::OnPmu() {
    PMU* channel = m_model->FluorescenceChannel();
    if (!channel) return;
    m_model->BeginHvSetup();
    RunHvSetupDialog(this, *channel);
    m_model->EndHvSetup();
    Show();
}
