/*
 * Builds a background form page with three more buttons, each opening a modal dialog. The handlers
 * gather what the dialog needs from the model, run it, hand the outcome back and redraw. The base
 * class owns the model, while m_model is a plain pointer to it.
 */
#include "panes/qt/SigOrdWin.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "panes/PageStoreFiles.h"
#include "panes/qt/ModalRunner.h"
#include "panes/qt/OrdDialogs.h"
#include "panes/qt/SigCDWin.h"

#include <QPushButton>

CSigOrdWin::CSigOrdWin(QWidget* parent, SigOrdModel::Devices devices)
    : CBackgroundFormPage(SigOrdModel::kPageId, "SigOrdWin", parent) {
    auto model = std::make_unique<SigOrdModel>(Host(), SigOrdModel::Environment{}, devices);
    m_model = model.get();
    SetModel(std::move(model));
    AddBackgroundRows(*m_model, "&AutoPM");
    m_show = AddButton("&Show", 1, 2, [this] { OnShowBackground(); });
    m_calibration = AddButton("Calibration...", 2, 2, [this] { OnCalibration(); });
    m_pmu = AddButton("&PMU", 2, 0, [this] { OnPmu(); });
    ShowEnabled(m_show, m_model->showEnabled);
    ShowEnabled(m_calibration, m_model->calibrationEnabled);

    m_model->OnInitDialog();
    Show();
}

CSigOrdWin::~CSigOrdWin() = default;

void CSigOrdWin::OnShowBackground() {
    // The boxes are read into the model first, so the final Show does not undo what the user
    // ticked.
    Take();
    RefreshEnvironment();
    CQVOrdDlg dialog;
    dialog.SetTempFolder(m_model->Env().tempFolder);
    dialog.SetUserDataFolder(m_model->Env().userDataFolder);
    // When the model refuses, the dialog still opens, but without a copy of the baseline store.
    if (m_model->CanShowBackground()) dialog.SetStore(panes::CopyStore(&ORDBaselineStore));
    if (panes::RunModal(dialog) == QDialog::Accepted) m_model->OnQuickViewAccepted(dialog.GetStore());
    Show();
}

void CSigOrdWin::OnCalibration() {
    if (!m_model->BeginCalibrationDialog()) return;
    CORDCalibDlg dialog(Handle());
    // Both the dialog's return code and its model's own flag must agree before the calibration
    // counts as accepted. EndCalibrationDialog is called either way, pairing the successful Begin
    // above.
    const bool ok = panes::RunModal(dialog) == QDialog::Accepted && dialog.Model().accepted;
    m_model->EndCalibrationDialog(ok, dialog.Model().calValue);
    Show();
}

void CSigOrdWin::OnPmu() {
    PMU* channel = m_model->DcChannel();
    if (!channel) return;
    RunHvSetupDialog(this, *channel);
    Show();
}
