#include "panes/qt/SigLDWin.h"

#include "panes/qt/SigCDWin.h"
#include "shell/PrivateMessages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>

CSigLDWin::CSigLDWin(QWidget* parent, SigLDModel::Devices devices)
    : CSignalPage(SigLDModel::kPageId, parent) {
    setObjectName(QStringLiteral("SigLDWin"));
    auto model = std::make_unique<SigLDModel>(Host(), SigLDModel::Environment{}, devices);
    m_model = model.get();
    SetModel(std::move(model));
    RefreshEnvironment();

    auto* grid = new QGridLayout(this);
    m_absorbance = new QCheckBox(QStringLiteral("&Absorbance"), this);
    m_fluorescence = new QCheckBox(QStringLiteral("&Fluorescence"), this);
    m_autoPM = new QCheckBox(QStringLiteral("Auto&PM"), this);
    m_autoSub = new QCheckBox(QStringLiteral("A&uto Subtraction"), this);
    m_background = new QPushButton(QStringLiteral("&Background"), this);
    m_recall = new QPushButton(QStringLiteral("&Recall"), this);
    for (QPushButton* b : {m_background, m_recall}) b->setAutoDefault(false);
    grid->addWidget(m_autoPM, 0, 0);
    grid->addWidget(m_autoSub, 1, 0);
    grid->addWidget(m_absorbance, 0, 1);
    grid->addWidget(m_fluorescence, 1, 1);
    grid->addWidget(m_background, 0, 2);
    grid->addWidget(m_recall, 1, 2);

    for (QCheckBox* b : {m_absorbance, m_fluorescence, m_autoPM, m_autoSub})
        connect(b, &QCheckBox::clicked, this, [this] { Take(); });
    connect(m_background, &QPushButton::clicked, this, [this] {
        Take();
        m_model->OnBackground();
        Show();
    });
    connect(m_recall, &QPushButton::clicked, this, [this] {
        RefreshEnvironment();
        m_model->OnRecall();
        Show();
    });

    m_model->OnInitDialog();
    Show();
}

CSigLDWin::~CSigLDWin() {
    if (m_model) m_model->OnDestroy();
}

void CSigLDWin::closeEvent(QCloseEvent* event) {
    m_model->OnDestroy();
    CSignalPage::closeEvent(event);
}

void CSigLDWin::RefreshEnvironment() {
    m_model->SetEnvironment(CSigCDWin::CurrentEnvironment(Host()));
}

void CSigLDWin::Take() {
    m_model->absorbance = m_absorbance->isChecked();
    m_model->fluorescence = m_fluorescence->isChecked();
    m_model->autoPM = m_autoPM->isChecked();
    m_model->autoSubtract = m_autoSub->isChecked();
}

void CSigLDWin::Show() {
    const SigLDModel& m = *m_model;
    for (QCheckBox* b : {m_absorbance, m_fluorescence, m_autoPM, m_autoSub}) b->blockSignals(true);
    m_absorbance->setChecked(m.absorbance);
    m_fluorescence->setChecked(m.fluorescence);
    m_fluorescence->setEnabled(m.fluorescenceEnabled);
    m_autoPM->setChecked(m.autoPM);
    m_autoSub->setChecked(m.autoSubtract);
    m_autoSub->setEnabled(m.autoSubtractEnabled);
    for (QCheckBox* b : {m_absorbance, m_fluorescence, m_autoPM, m_autoSub}) b->blockSignals(false);
    m_background->setText(QString::fromLatin1(m.backgroundButton.text.c_str()));
    m_background->setEnabled(m.backgroundButton.enabled);
    m_recall->setEnabled(m.recallEnabled);
}

void CSigLDWin::OnPageShow() { Show(); }

intptr_t CSigLDWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_ACQUIRE_EVENT) RefreshEnvironment();
    if (message == WM_REFRESH) Take();
    const intptr_t result = m_model->OnMessage(message, wParam, lParam);
    Show();
    return result;
}
