#include "panes/qt/SigCDWin.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "panes/qt/CDCalibDlg.h"
#include "panes/qt/ModalRunner.h"
#include "panes/qt/QuickViewDlg.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/ZirvanXPView.h"
#include "support/ProgramTempFolder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>

namespace {

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

} // namespace

CSigCDWin::CSigCDWin(QWidget* parent, SigCDModel::Devices devices)
    : CSignalPage(SigCDModel::kPageId, parent) {
    setObjectName(QStringLiteral("SigCDWin"));
    auto model = std::make_unique<SigCDModel>(Host(), SigCDModel::Environment{}, devices);
    m_model = model.get();
    SetModel(std::move(model));
    RefreshEnvironment();

    auto* grid = new QGridLayout(this);
    auto* units = new QButtonGroup(this);
    m_deltaA = new QRadioButton(QStringLiteral("&delta A"), this);
    m_mdeg = new QRadioButton(QStringLiteral("millidegrees"), this);
    units->addButton(m_deltaA, 0);
    units->addButton(m_mdeg, 1);
    auto box = [this](const char* text, const char* name) {
        auto* b = new QCheckBox(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    m_absorbance = box("&Absorbance", "absorbance");
    m_fluorescence = box("&Fluorescence", "fluorescence");
    m_nco = box("NCO", "nco");
    m_autoPM = box("&AutoPM", "autoPM");
    m_autoSub = box("A&uto Subtraction", "autoSubtract");
    m_noScan = box("No Scan", "noScan");
    auto button = [this](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    m_background = button("&Background", "background");
    m_show = button("&Show...", "show");
    m_calibration = button("Calibration...", "calibration");
    grid->addWidget(m_deltaA, 0, 0);
    grid->addWidget(m_mdeg, 1, 0);
    grid->addWidget(m_autoPM, 2, 0);
    grid->addWidget(m_noScan, 3, 0);
    grid->addWidget(m_absorbance, 0, 1);
    grid->addWidget(m_fluorescence, 1, 1);
    grid->addWidget(m_nco, 2, 1);
    grid->addWidget(m_autoSub, 3, 1);
    grid->addWidget(m_background, 0, 2);
    grid->addWidget(m_show, 1, 2);
    grid->addWidget(m_calibration, 2, 2);

    connect(units, &QButtonGroup::idClicked, this, [this](int id) {
        Take();
        m_model->OnUnits(id);
    });
    for (QCheckBox* b : {m_absorbance, m_fluorescence, m_nco, m_autoPM, m_autoSub, m_noScan})
        connect(b, &QCheckBox::clicked, this, [this] { Take(); });
    connect(m_background, &QPushButton::clicked, this, [this] {
        Take();
        m_model->OnBackground();
        Show();
    });
    connect(m_show, &QPushButton::clicked, this, [this] { OnShowBackground(); });
    connect(m_calibration, &QPushButton::clicked, this, [this] { OnCalibration(); });

    m_model->OnInitDialog();
    // The page's part of the application's 500 ms refresh.
    m_refresh = new QTimer(this);
    m_refresh->setInterval(500);
    connect(m_refresh, &QTimer::timeout, this, [this] { OnPageMessage(WM_REFRESH, 0, 0); });
    m_refresh->start();
    Show();
}

CSigCDWin::~CSigCDWin() {
    if (m_model) m_model->OnDestroy();
}

void CSigCDWin::closeEvent(QCloseEvent* event) {
    m_model->OnDestroy();
    CSignalPage::closeEvent(event);
}

void CSigCDWin::RefreshEnvironment() { m_model->SetEnvironment(CurrentEnvironment(Host())); }

SigCDModel::Environment CSigCDWin::CurrentEnvironment(WindowPaneHost& host) {
    SigCDModel::Environment env;
    auto* view = dynamic_cast<CZirvanXPView*>(host.View());
    env.tempFolder = view && !view->Context().tempFolder.empty() ? view->Context().tempFolder
                                                                 : support::ProgramTempFolder();
    env.userDataFolder = host.UserDataFolder();
    QPointer<QObject> guard(host.View());
    env.runActive = [guard] {
        auto* v = dynamic_cast<CZirvanXPView*>(guard.data());
        return v && v->IsRunActive();
    };
    return env;
}

void CSigCDWin::Take() {
    m_model->units = m_deltaA->isChecked() ? 0 : 1;
    m_model->auxAbsorbance = m_absorbance->isChecked();
    m_model->auxFluorescence = m_fluorescence->isChecked();
    m_model->auxNco = m_nco->isChecked();
    m_model->autoPM = m_autoPM->isChecked();
    m_model->autoSubtract = m_autoSub->isChecked();
    m_model->noScan = m_noScan->isChecked();
}

void CSigCDWin::Show() {
    const SigCDModel& m = *m_model;
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             m_deltaA, m_mdeg, m_absorbance, m_fluorescence, m_nco, m_autoPM, m_autoSub, m_noScan})
        b->blockSignals(true);
    m_deltaA->setChecked(m.units == 0);
    m_mdeg->setChecked(m.units != 0);
    m_absorbance->setChecked(m.auxAbsorbance);
    m_fluorescence->setChecked(m.auxFluorescence);
    m_fluorescence->setEnabled(m.fluorescenceEnabled);
    m_nco->setChecked(m.auxNco);
    m_autoPM->setChecked(m.autoPM);
    m_autoSub->setChecked(m.autoSubtract);
    m_autoSub->setEnabled(m.autoSubtractEnabled);
    m_noScan->setChecked(m.noScan);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             m_deltaA, m_mdeg, m_absorbance, m_fluorescence, m_nco, m_autoPM, m_autoSub, m_noScan})
        b->blockSignals(false);
    m_background->setText(Text(m.backgroundButton.text));
    m_background->setEnabled(m.backgroundButton.enabled);
    m_show->setEnabled(m.showEnabled);
    m_calibration->setEnabled(m.calibrationEnabled);
}

void CSigCDWin::OnPageShow() { Show(); }

intptr_t CSigCDWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_ACQUIRE_EVENT) RefreshEnvironment();
    if (message == WM_REFRESH) Take();
    const intptr_t result = m_model->OnMessage(message, wParam, lParam);
    Show();
    return result;
}

void CSigCDWin::OnShowBackground() {
    Take();
    RefreshEnvironment();
    RunBackgroundQuickView(*m_model);
    Show();
}

void CSigCDWin::RunBackgroundQuickView(SigCDModel& model) {
    CQuickViewDlg dialog;
    dialog.Model().millidegrees = model.units == 1;
    dialog.SetTempFolder(model.Env().tempFolder);
    dialog.SetUserDataFolder(model.Env().userDataFolder);
    if (model.CanShowBackground()) {
        DataStore copy;
        {
            AcquireLock hold(AcquireCriticalSection());
            copy = CDBaselineStore();
        }
        dialog.SetStore(copy);
    }
    if (panes::RunModal(dialog) == QDialog::Accepted) model.OnQuickViewAccepted(dialog.GetStore());
}

void CSigCDWin::OnCalibration() {
    if (!m_model->BeginCalibrationDialog()) return;
    CCDCalibDlg dialog(Handle());
    const bool ok = panes::RunModal(dialog) == QDialog::Accepted && dialog.Model().accepted;
    m_model->EndCalibrationDialog(ok, dialog.Model().newValue);
    Show();
}
