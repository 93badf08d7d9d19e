/*
 * Builds the CD signal page and supplies the environment, quick view and calibration dialogs that
 * its model works with. The controls are tied to model fields through the CSignalFormPage helpers,
 * and the button handlers call the model or open a dialog. CurrentEnvironment() and
 * RunBackgroundQuickView() depend only on their arguments and shared data, so another CD page can
 * call them too. The environment must be refreshed before the quick view, which reads its folders
 * from the model.
 */
#include "panes/qt/SigCDWin.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "panes/PageStoreFiles.h"
#include "panes/qt/CDCalibDlg.h"
#include "panes/qt/ModalRunner.h"
#include "panes/qt/QuickViewDlg.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/FrameHost.h"
#include "support/ProgramTempFolder.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

CSigCDWin::CSigCDWin(QWidget* parent, SigCDModel::Devices devices)
    : CSignalFormPage(SigCDModel::kPageId, "SigCDWin", parent) {
    auto model = std::make_unique<SigCDModel>(Host(), SigCDModel::Environment{}, devices);
    m_model = model.get();
    SetModel(std::move(model));
    RefreshEnvironment();

    SigCDModel& m = *m_model;
    AddRadioPair("&delta A", "millidegrees", m.units, 0, 0, [this](int id) { m_model->OnUnits(id); },
                 &m_deltaA, &m_mdeg);
    m_absorbance = AddCheck("&Absorbance", m.auxAbsorbance, 0, 1, "absorbance");
    m_fluorescence = AddCheck("Fluoresce&nce", m.auxFluorescence, 1, 1, "fluorescence");
    m_nco = AddCheck("NCO", m.auxNco, 2, 1, "nco");
    m_autoPM = AddCheck("&AutoPM", m.autoPM, 2, 0, "autoPM");
    m_autoSub = AddCheck("A&uto Subtraction", m.autoSubtract, 3, 1, "autoSubtract");
    m_noScan = AddCheck("No Scan", m.noScan, 3, 0, "noScan");
    m_background = AddButton("&Background", 0, 2, [this] {
        Take();
        m_model->OnBackground();
    }, "background");
    m_show = AddButton("&Show...", 1, 2, [this] { OnShowBackground(); }, "show");
    m_calibration = AddButton("Calibration...", 2, 2, [this] { OnCalibration(); }, "calibration");
    ShowEnabled(m_fluorescence, m.fluorescenceEnabled);
    ShowAbsorbance(m_absorbance, m);
    // The NCO state and tip come from function calls, not from plain model fields, so they need a
    // callback where the other controls use ShowEnabled().
    ShowAlso([this] {
        m_nco->setEnabled(m_model->NcoOffered());
        m_nco->setToolTip(QString::fromLatin1(m_model->NcoTip().c_str()));
    });
    ShowEnabled(m_autoSub, m.autoSubtractEnabled);
    ShowState(m_background, m.backgroundButton);
    ShowEnabled(m_show, m.showEnabled);
    ShowEnabled(m_calibration, m.calibrationEnabled);

    m_model->OnInitDialog();
    // No periodic refresh: the check boxes go to the model as they are
    // clicked, and every change of the background applies the refresh rule.
    Show();
}

CSigCDWin::~CSigCDWin() = default;

void CSigCDWin::RefreshEnvironment() { m_model->SetEnvironment(CurrentEnvironment(Host())); }

// The folders are fixed when this is called, while runActive asks the view afresh on each call.
// The view's temp folder wins if there is a view and the name is not empty; otherwise the
// program's temp folder is used.
SigCDModel::Environment CSigCDWin::CurrentEnvironment(WindowPaneHost& host) {
    SigCDModel::Environment env;
    ViewHost* view = FrameHost::AsView(host.View());
    const std::string folder = view ? view->TempFolder() : std::string();
    env.tempFolder = !folder.empty() ? folder : support::ProgramTempFolder();
    env.userDataFolder = host.UserDataFolder();
    // A QPointer becomes null when its object is destroyed, so a callback kept by the model cannot
    // follow a dangling view. When AsView() gives no view, the answer is false.
    QPointer<QObject> guard(host.View());
    env.runActive = [guard] {
        ViewHost* v = FrameHost::AsView(guard.data());
        return v && v->IsRunActive();
    };
    return env;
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
    // The dialog works on the result of CopyStore(), not on the global baseline, and its store
    // reaches the model only on Accepted. With no background to show, it still opens, but without
    // a store being set.
    if (model.CanShowBackground()) dialog.SetStore(panes::CopyStore(&CDBaselineStore));
    if (panes::RunModal(dialog) == QDialog::Accepted) model.OnQuickViewAccepted(dialog.GetStore());
}

void CSigCDWin::OnCalibration() {
    // A refusal here means no dialog and no EndCalibrationDialog(). Once begun, the end call is
    // made on cancel as well, with ok false.
    if (!m_model->BeginCalibrationDialog()) return;
    CCDCalibDlg dialog(Handle());
    const bool ok = panes::RunModal(dialog) == QDialog::Accepted && dialog.Model().accepted;
    m_model->EndCalibrationDialog(ok, dialog.Model().newValue);
    Show();
}
