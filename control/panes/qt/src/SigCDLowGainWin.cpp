/*
 * Builds the low gain variant of the CD signal page on SigCDLowGainModel, laying out its controls
 * through the form helpers of CSignalFormPage. It borrows the environment lookup and the
 * background quick view from CSigCDWin, which works because its model can be passed as a
 * SigCDModel. The environment is set before the controls are added and OnInitDialog() runs.
 */
#include "panes/qt/SigCDLowGainWin.h"

#include "panes/qt/SigCDWin.h"
#include "shell/PrivateMessages.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

CSigCDLowGainWin::CSigCDLowGainWin(QWidget* parent, SigCDModel::Devices devices)
    : CSignalFormPage(SigCDLowGainModel::kPageId, "SigCDLowGainWin", parent) {
    auto model = std::make_unique<SigCDLowGainModel>(Host(), SigCDModel::Environment{}, devices);
    // The raw pointer is taken before the move, since SetModel() receives the unique_ptr and the
    // local one is empty afterwards.
    m_model = model.get();
    SetModel(std::move(model));
    RefreshEnvironment();

    SigCDLowGainModel& m = *m_model;
    AddRadioPair("&delta A", "millidegrees", m.units, 0, 0, [this](int id) { m_model->OnUnits(id); },
                 &m_deltaA, &m_mdeg);
    m_absorbance = AddCheck("&Absorbance", m.auxAbsorbance, 0, 1);
    m_fluorescence = AddCheck("Fluoresce&nce", m.auxFluorescence, 1, 1);
    m_autoPM = AddCheck("&AutoPM", m.autoPM, 2, 0);
    m_background = AddButton("&Background", 0, 2, [this] {
        Take();
        m_model->OnBackground();
    });
    m_show = AddButton("&Show...", 1, 2, [this] {
        Take();
        RefreshEnvironment();
        CSigCDWin::RunBackgroundQuickView(*m_model);
    });
    ShowEnabled(m_fluorescence, m.fluorescenceEnabled);
    ShowAbsorbance(m_absorbance, m);
    ShowState(m_background, m.backgroundButton);
    ShowEnabled(m_show, m.showEnabled);

    m_model->OnInitDialog();
    Show();
}

CSigCDLowGainWin::~CSigCDLowGainWin() = default;

void CSigCDLowGainWin::RefreshEnvironment() {
    m_model->SetEnvironment(CSigCDWin::CurrentEnvironment(Host()));
}

bool CSigCDLowGainWin::BeforeMessage(unsigned message) {
    // The page's WM_REFRESH leaves the controls as they are.
    if (message == WM_REFRESH) return false;
    // Folders in the environment are a snapshot, so they are fetched again before an acquire event
    // goes on to be handled.
    if (message == WM_ACQUIRE_EVENT) RefreshEnvironment();
    return true;
}
