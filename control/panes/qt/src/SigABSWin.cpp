#include "panes/qt/SigABSWin.h"

#include "panes/qt/ModalRunner.h"
#include "panes/qt/SetHvDlg.h"
#include "panes/qt/SigCDWin.h"
#include "shell/PrivateMessages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>

CSigABSWin::CSigABSWin(QWidget* parent, SigABSModel::Devices devices)
    : CSignalPage(SigABSModel::kPageId, parent) {
    setObjectName(QStringLiteral("SigABSWin"));
    auto model = std::make_unique<SigABSModel>(Host(), SigABSModel::Environment{}, devices);
    m_model = model.get();
    SetModel(std::move(model));
    RefreshEnvironment();

    auto* grid = new QGridLayout(this);
    auto* mode = new QButtonGroup(this);
    m_absorbance = new QRadioButton(QStringLiteral("&Absorbance"), this);
    m_transmission = new QRadioButton(QStringLiteral("&Transmission"), this);
    mode->addButton(m_absorbance, 0);
    mode->addButton(m_transmission, 1);
    m_autoHv = new QCheckBox(QStringLiteral("A&uto HV"), this);
    m_fluorescence = new QCheckBox(QStringLiteral("&Fluorescence"), this);
    auto button = [this](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    m_baseline = button("&Baseline", "baseline");
    m_recall = button("&Recall", "recall");
    m_pmu = button("P&MU...", "pmu");
    grid->addWidget(m_absorbance, 0, 0);
    grid->addWidget(m_transmission, 1, 0);
    grid->addWidget(m_autoHv, 2, 0);
    grid->addWidget(m_fluorescence, 0, 1);
    grid->addWidget(m_pmu, 1, 1);
    grid->addWidget(m_baseline, 0, 2);
    grid->addWidget(m_recall, 1, 2);

    connect(mode, &QButtonGroup::idClicked, this, [this](int id) {
        Take();
        m_model->OnTransmission(id);
    });
    connect(m_autoHv, &QCheckBox::clicked, this, [this] { Take(); });
    connect(m_fluorescence, &QCheckBox::clicked, this, [this] {
        Take();
        m_model->OnFluorescence();
        Show();
    });
    connect(m_baseline, &QPushButton::clicked, this, [this] {
        Take();
        RefreshEnvironment();
        m_model->OnReference();
        Show();
    });
    connect(m_recall, &QPushButton::clicked, this, [this] {
        RefreshEnvironment();
        m_model->RecallReference();
        Show();
    });
    connect(m_pmu, &QPushButton::clicked, this, [this] { OnPmu(); });

    m_model->OnInitDialog();
    Show();
}

CSigABSWin::~CSigABSWin() {
    if (m_model) m_model->OnDestroy();
}

void CSigABSWin::closeEvent(QCloseEvent* event) {
    m_model->OnDestroy();
    CSignalPage::closeEvent(event);
}

void CSigABSWin::RefreshEnvironment() {
    m_model->SetEnvironment(CSigCDWin::CurrentEnvironment(Host()));
}

void CSigABSWin::Take() {
    m_model->transmission = m_transmission->isChecked();
    m_model->autoPM = m_autoHv->isChecked();
    m_model->auxFluorescence = m_fluorescence->isChecked();
}

void CSigABSWin::Show() {
    const SigABSModel& m = *m_model;
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{m_absorbance, m_transmission, m_autoHv, m_fluorescence})
        b->blockSignals(true);
    m_absorbance->setChecked(!m.transmission);
    m_transmission->setChecked(m.transmission);
    m_autoHv->setChecked(m.autoPM);
    m_fluorescence->setChecked(m.auxFluorescence);
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{m_absorbance, m_transmission, m_autoHv, m_fluorescence})
        b->blockSignals(false);
    m_absorbance->setEnabled(m.modeEnabled);
    m_transmission->setEnabled(m.modeEnabled);
    m_autoHv->setEnabled(m.modeEnabled);
    m_fluorescence->setEnabled(m.fluorescenceEnabled);
    m_baseline->setText(QString::fromLatin1(m.baselineButton.text.c_str()));
    m_baseline->setEnabled(m.baselineButton.enabled);
    m_recall->setEnabled(m.recallEnabled);
    m_pmu->setVisible(m.pmuVisible);
    m_pmu->setEnabled(m.pmuEnabled);
}

void CSigABSWin::OnPageShow() { Show(); }

intptr_t CSigABSWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_ACQUIRE_EVENT) RefreshEnvironment();
    const intptr_t result = m_model->OnMessage(message, wParam, lParam);
    Show();
    return result;
}

void CSigABSWin::OnPmu() {
    PMU* channel = m_model->FluorescenceChannel();
    if (!channel) return;
    m_model->BeginHvSetup();
    {
        CSetHvDlg dialog(this);
        dialog.SetDevice(channel);
        panes::RunModal(dialog);
    }
    m_model->EndHvSetup();
    Show();
}
