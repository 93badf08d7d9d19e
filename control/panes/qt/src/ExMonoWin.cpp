/*
 * Shows the excitation page with an added emission group and links both to ExMonoPageModel. The
 * shared m_ui builds, wires and draws the excitation controls, while this class handles the
 * emission field and its Set button in the same way. Actions go to the model and Show draws the
 * result. m_showing is shared with m_ui, so that text written by the program is not read back as
 * typing.
 */
#include "panes/qt/ExMonoWin.h"

#include "panes/qt/RuleCtrl.h"

#include "shell/qt/SmartEdit.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using monopage::ApplyRange;
using monopage::SetText;
using monopage::Std;

CExMonoWin::CExMonoWin(ExMonoPageModel::FluorescenceDevices devices, QWidget* parent)
    : MonoGroupPageWindow(ExMonoPageModel::kPageId, parent),
      m_model(m_host, devices, MonoPageLinks(this, m_host)) {}

// ClosePage runs here while m_model and m_host are still alive.
CExMonoWin::~CExMonoWin() { ClosePage(); }

bool CExMonoWin::OnInitDialog() {
    setObjectName(QStringLiteral("ExMonoWin"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The standard page's group; its range button is kept, hidden and disabled.
    m_ui.Build(this, outer, m_model, ExMonoPageModel::kExcitationGroup, "Set", "&Adv...", false);

    auto* emGroup = new QGroupBox(QStringLiteral("Emission mono (Mono 2)"), this);
    outer->addWidget(emGroup);
    auto* emRow = new QHBoxLayout(emGroup);
    m_emission = new CSmartEdit(emGroup);
    m_emission->setObjectName(QStringLiteral("emission"));
    m_emission->setMaximumWidth(80);
    m_emission->SetCharClasses(0x04);
    m_setEm = new QPushButton(QStringLiteral("&Set"), emGroup);
    emRow->addWidget(new QLabel(QStringLiteral("Wavelength (nm)"), emGroup));
    emRow->addWidget(m_emission);
    emRow->addWidget(m_setEm);
    emRow->addStretch(1);
    for (QPushButton* b : {m_ui.set, m_ui.setRange, m_ui.advanced, m_setEm})
        b->setAutoDefault(false);

    // Hands over m_showing itself along with the redraw, Enter and advanced actions, so the
    // group's handlers and the emission handler below test the same flag.
    m_ui.Wire(
        this, m_model, m_showing, false, [this] { Show(); }, [this] { OnOK(); },
        [this] { OnAdvanced(); });
    connect(m_setEm, &QPushButton::clicked, this, [this] {
        m_model.OnSetEmission();
        Show();
    });
    connect(m_emission, &QLineEdit::returnPressed, this, [this] { OnOK(); });
    connect(m_emission, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_showing) m_model.emissionText = Std(text);
    });

    // Ranges come from the model and are valid only after InitPage; the flag covers text changes
    // caused by applying them.
    m_model.InitPage();
    m_showing = true;
    m_ui.ApplyRanges(m_model.editRanges);
    ApplyRange(m_emission, m_model.emissionRange);
    m_showing = false;
    Show();
    return true;
}

void CExMonoWin::Show() {
    if (!m_ui.group) return;
    m_ui.Show(m_model, m_showing);
    // Comes after m_ui.Show, so the button ends up disabled whatever state that call gave it.
    m_ui.setRange->setEnabled(false);
    m_showing = true;
    SetText(m_emission, m_model.emissionText);
    m_showing = false;
    m_emission->setEnabled(m_model.emissionEnabled);
    m_setEm->setEnabled(m_model.setEmissionEnabled);
}

// Tells the model which field Enter was pressed in. Unlike the three scan fields, which share one
// value, wavelength and bandwidth are reported apart.
void CExMonoWin::OnOK() {
    QWidget* focus = QApplication::focusWidget();
    ExMonoPageModel::Focus where = ExMonoPageModel::Focus::Other;
    if (focus == m_ui.wavelength) where = ExMonoPageModel::Focus::Wavelength;
    else if (focus == m_ui.bandwidth) where = ExMonoPageModel::Focus::Bandwidth;
    else if (focus == m_emission) where = ExMonoPageModel::Focus::Emission;
    else if (focus == m_ui.high || focus == m_ui.low || focus == m_ui.step)
        where = ExMonoPageModel::Focus::ScanEdit;
    m_model.OnEnter(where);
    Show();
}
