#include "panes/qt/SigOrdWin.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "panes/PageStoreFiles.h"
#include "panes/qt/ModalRunner.h"
#include "panes/qt/OrdDialogs.h"
#include "panes/qt/SetHvDlg.h"
#include "panes/qt/SigCDWin.h"
#include "shell/PrivateMessages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>

CSigOrdWin::CSigOrdWin(QWidget* parent, SigOrdModel::Devices devices)
    : CSignalPage(SigOrdModel::kPageId, parent) {
    setObjectName(QStringLiteral("SigOrdWin"));
    auto model = std::make_unique<SigOrdModel>(Host(), SigOrdModel::Environment{}, devices);
    m_model = model.get();
    SetModel(std::move(model));
    RefreshEnvironment();

    auto* grid = new QGridLayout(this);
    m_absorbance = new QCheckBox(QStringLiteral("&Absorbance"), this);
    m_fluorescence = new QCheckBox(QStringLiteral("&Fluorescence"), this);
    m_autoPM = new QCheckBox(QStringLiteral("&AutoPM"), this);
    m_autoSub = new QCheckBox(QStringLiteral("A&uto Subtraction"), this);
    m_background = new QPushButton(QStringLiteral("&Background"), this);
    m_show = new QPushButton(QStringLiteral("&Show"), this);
    m_calibration = new QPushButton(QStringLiteral("Calibration..."), this);
    m_pmu = new QPushButton(QStringLiteral("&PMU"), this);
    for (QPushButton* b : {m_background, m_show, m_calibration, m_pmu}) b->setAutoDefault(false);
    grid->addWidget(m_autoPM, 0, 0);
    grid->addWidget(m_autoSub, 1, 0);
    grid->addWidget(m_pmu, 2, 0);
    grid->addWidget(m_absorbance, 0, 1);
    grid->addWidget(m_fluorescence, 1, 1);
    grid->addWidget(m_background, 0, 2);
    grid->addWidget(m_show, 1, 2);
    grid->addWidget(m_calibration, 2, 2);

    for (QCheckBox* b : {m_absorbance, m_fluorescence, m_autoPM, m_autoSub})
        connect(b, &QCheckBox::clicked, this, [this] { Take(); });
    connect(m_background, &QPushButton::clicked, this, [this] {
        Take();
        m_model->OnBackground();
        Show();
    });
    connect(m_show, &QPushButton::clicked, this, [this] { OnShowBackground(); });
    connect(m_calibration, &QPushButton::clicked, this, [this] { OnCalibration(); });
    connect(m_pmu, &QPushButton::clicked, this, [this] { OnPmu(); });

    m_model->OnInitDialog();
    Show();
}

CSigOrdWin::~CSigOrdWin() {
    if (m_model) m_model->OnDestroy();
}

void CSigOrdWin::closeEvent(QCloseEvent* event) {
    m_model->OnDestroy();
    CSignalPage::closeEvent(event);
}

void CSigOrdWin::RefreshEnvironment() {
    m_model->SetEnvironment(CSigCDWin::CurrentEnvironment(Host()));
}

void CSigOrdWin::Take() {
    m_model->absorbance = m_absorbance->isChecked();
    m_model->fluorescence = m_fluorescence->isChecked();
    m_model->autoPM = m_autoPM->isChecked();
    m_model->autoSubtract = m_autoSub->isChecked();
}

void CSigOrdWin::Show() {
    const SigOrdModel& m = *m_model;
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
    m_show->setEnabled(m.showEnabled);
    m_calibration->setEnabled(m.calibrationEnabled);
}

void CSigOrdWin::OnPageShow() { Show(); }

intptr_t CSigOrdWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_ACQUIRE_EVENT) RefreshEnvironment();
    if (message == WM_REFRESH) Take();
    const intptr_t result = m_model->OnMessage(message, wParam, lParam);
    Show();
    return result;
}

void CSigOrdWin::OnShowBackground() {
    Take();
    RefreshEnvironment();
    CQVOrdDlg dialog;
    dialog.SetTempFolder(m_model->Env().tempFolder);
    dialog.SetUserDataFolder(m_model->Env().userDataFolder);
    if (m_model->CanShowBackground()) dialog.SetStore(panes::CopyStore(&ORDBaselineStore));
    if (panes::RunModal(dialog) == QDialog::Accepted) m_model->OnQuickViewAccepted(dialog.GetStore());
    Show();
}

void CSigOrdWin::OnCalibration() {
    if (!m_model->BeginCalibrationDialog()) return;
    CORDCalibDlg dialog(Handle());
    const bool ok = panes::RunModal(dialog) == QDialog::Accepted && dialog.Model().accepted;
    m_model->EndCalibrationDialog(ok, dialog.Model().calValue);
    Show();
}

void CSigOrdWin::OnPmu() {
    PMU* channel = m_model->DcChannel();
    if (!channel) return;
    CSetHvDlg dialog(this);
    dialog.SetDevice(channel);
    panes::RunModal(dialog);
    Show();
}
