/*
 * Builds a background form page with an added Recall button; the base class owns the model, and
 * m_model is a plain pointer taken before ownership moves.
 */
#include "panes/qt/SigLDWin.h"

#include "panes/qt/SigCDWin.h"

#include <QPushButton>

CSigLDWin::CSigLDWin(QWidget* parent, SigLDModel::Devices devices)
    : CBackgroundFormPage(SigLDModel::kPageId, "SigLDWin", parent) {
    auto model = std::make_unique<SigLDModel>(Host(), SigLDModel::Environment{}, devices);
    m_model = model.get();
    SetModel(std::move(model));
    AddBackgroundRows(*m_model, "Auto&PM");
    m_recall = AddButton("&Recall", 1, 2, [this] {
        // The model gets the current environment before it recalls; AddButton redraws the page
        // afterwards.
        RefreshEnvironment();
        m_model->OnRecall();
    });
    ShowEnabled(m_recall, m_model->recallEnabled);

    m_model->OnInitDialog();
    Show();
}

CSigLDWin::~CSigLDWin() = default;
