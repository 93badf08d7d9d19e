#include "panes/qt/SigCDLowGainWin.h"

#include "panes/qt/SigCDWin.h"
#include "shell/PrivateMessages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>

CSigCDLowGainWin::CSigCDLowGainWin(QWidget* parent, SigCDModel::Devices devices)
    : CSignalPage(SigCDLowGainModel::kPageId, parent) {
    setObjectName(QStringLiteral("SigCDLowGainWin"));
    auto model = std::make_unique<SigCDLowGainModel>(Host(), SigCDModel::Environment{}, devices);
    m_model = model.get();
    SetModel(std::move(model));
    RefreshEnvironment();

    auto* grid = new QGridLayout(this);
    auto* units = new QButtonGroup(this);
    m_deltaA = new QRadioButton(QStringLiteral("&delta A"), this);
    m_mdeg = new QRadioButton(QStringLiteral("millidegrees"), this);
    units->addButton(m_deltaA, 0);
    units->addButton(m_mdeg, 1);
    m_absorbance = new QCheckBox(QStringLiteral("&Absorbance"), this);
    m_fluorescence = new QCheckBox(QStringLiteral("&Fluorescence"), this);
    m_autoPM = new QCheckBox(QStringLiteral("&AutoPM"), this);
    m_background = new QPushButton(QStringLiteral("&Background"), this);
    m_show = new QPushButton(QStringLiteral("&Show..."), this);
    for (QPushButton* b : {m_background, m_show}) b->setAutoDefault(false);
    grid->addWidget(m_deltaA, 0, 0);
    grid->addWidget(m_mdeg, 1, 0);
    grid->addWidget(m_autoPM, 2, 0);
    grid->addWidget(m_absorbance, 0, 1);
    grid->addWidget(m_fluorescence, 1, 1);
    grid->addWidget(m_background, 0, 2);
    grid->addWidget(m_show, 1, 2);

    connect(units, &QButtonGroup::idClicked, this, [this](int id) {
        Take();
        m_model->OnUnits(id);
    });
    for (QCheckBox* b : {m_absorbance, m_fluorescence, m_autoPM})
        connect(b, &QCheckBox::clicked, this, [this] { Take(); });
    connect(m_background, &QPushButton::clicked, this, [this] {
        Take();
        m_model->OnBackground();
        Show();
    });
    connect(m_show, &QPushButton::clicked, this, [this] {
        Take();
        RefreshEnvironment();
        CSigCDWin::RunBackgroundQuickView(*m_model);
        Show();
    });

    m_model->OnInitDialog();
    Show();
}

CSigCDLowGainWin::~CSigCDLowGainWin() {
    if (m_model) m_model->OnDestroy();
}

void CSigCDLowGainWin::closeEvent(QCloseEvent* event) {
    m_model->OnDestroy();
    CSignalPage::closeEvent(event);
}

void CSigCDLowGainWin::RefreshEnvironment() {
    m_model->SetEnvironment(CSigCDWin::CurrentEnvironment(Host()));
}

void CSigCDLowGainWin::Take() {
    m_model->units = m_deltaA->isChecked() ? 0 : 1;
    m_model->auxAbsorbance = m_absorbance->isChecked();
    m_model->auxFluorescence = m_fluorescence->isChecked();
    m_model->autoPM = m_autoPM->isChecked();
}

void CSigCDLowGainWin::Show() {
    const SigCDModel& m = *m_model;
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             m_deltaA, m_mdeg, m_absorbance, m_fluorescence, m_autoPM})
        b->blockSignals(true);
    m_deltaA->setChecked(m.units == 0);
    m_mdeg->setChecked(m.units != 0);
    m_absorbance->setChecked(m.auxAbsorbance);
    m_fluorescence->setChecked(m.auxFluorescence);
    m_fluorescence->setEnabled(m.fluorescenceEnabled);
    m_autoPM->setChecked(m.autoPM);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             m_deltaA, m_mdeg, m_absorbance, m_fluorescence, m_autoPM})
        b->blockSignals(false);
    m_background->setText(QString::fromLatin1(m.backgroundButton.text.c_str()));
    m_background->setEnabled(m.backgroundButton.enabled);
    m_show->setEnabled(m.showEnabled);
}

void CSigCDLowGainWin::OnPageShow() { Show(); }

intptr_t CSigCDLowGainWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_ACQUIRE_EVENT) RefreshEnvironment();
    // The page's WM_REFRESH leaves the controls as they are.
    if (message == WM_REFRESH) return 0;
    const intptr_t result = m_model->OnMessage(message, wParam, lParam);
    Show();
    return result;
}
