/*
 * Builds the settings page for a CCD detector: three integer fields with spin and Set buttons,
 * Apply All, an excitation check box and a status button. Input passes through ReadEdit() to the
 * model, and UpdateControls() paints the model's state back onto the widgets. Page messages go to
 * the model first and end in the same repaint. InitDialog() runs once the widgets exist, because
 * the repaint after it touches them; Destroy() runs when the page goes.
 */
#include "panes/qt/SigCCDWin.h"

#include "panes/qt/DevicePageLink.h"
#include "shell/qt/SmartEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

CSigCCDWin::CSigCCDWin(OceanOpticsCCD* ccd) : CSignalPage(SigCCDWinModel::kPageId) {
    setObjectName(QStringLiteral("SigCCDWin"));
    SetModel(std::make_unique<SigCCDWinModel>(Host(), ccd,
                                              [](int typeId) { OpenDeviceServicePage(typeId); }));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    static const char* const labels[3] = {"Integration Time (ms):", "Scans to average:",
                                          "Boxcar width (nm):"};
    static const char* const names[3] = {"integrationTime", "scansToAverage", "boxcarWidth"};
    for (int i = 0; i < 3; ++i) {
        // The row index doubles as the model's Field value, so the labels, names, kMinimum and
        // kMaximum must keep the order of that enum.
        const auto f = static_cast<SigCCDWinModel::Field>(i);
        m_edit[i] = new CSmartEdit(this);
        m_edit[i]->setObjectName(QString::fromLatin1(names[i]));
        m_edit[i]->SetIntRange(SigCCDWinModel::kMinimum[i], SigCCDWinModel::kMaximum[i], 0);
        m_edit[i]->SetIntStep(1);
        m_spin[i] = new CLinkSpin(this);
        m_edit[i]->SetSpin(m_spin[i]);
        m_set[i] = new QPushButton(QStringLiteral("Set"), this);
        m_set[i]->setObjectName(QStringLiteral("set%1").arg(i));
        grid->addWidget(new QLabel(QString::fromLatin1(labels[i]), this), i, 0);
        grid->addWidget(m_edit[i], i, 1);
        grid->addWidget(m_spin[i], i, 2);
        grid->addWidget(m_set[i], i, 3);
        connect(m_edit[i], &QLineEdit::editingFinished, this, [this, f] { ReadEdit(f); });
        connect(m_set[i], &QPushButton::clicked, this, [this, f] {
            // Set reads the box itself before OnSet(), so the value applied does not depend on
            // editingFinished having fired first.
            ReadEdit(f);
            CcdModel().OnSet(f);
        });
    }
    m_applyAll = new QPushButton(QStringLiteral("Apply All"), this);
    m_applyAll->setObjectName(QStringLiteral("applyAll"));
    m_excitation = new QCheckBox(QStringLiteral("Excitation Scanning"), this);
    m_excitation->setObjectName(QStringLiteral("excitation"));
    m_adv = new QPushButton(QStringLiteral("Adv"), this);
    m_adv->setObjectName(QStringLiteral("adv"));
    m_status = new QPushButton(this);
    m_status->setObjectName(QStringLiteral("status"));
    grid->addWidget(m_excitation, 3, 0, 1, 2);
    grid->addWidget(m_applyAll, 3, 3);
    grid->addWidget(m_status, 4, 0, 1, 2);
    grid->addWidget(m_adv, 4, 3);
    connect(m_applyAll, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < 3; ++i) ReadEdit(static_cast<SigCCDWinModel::Field>(i));
        CcdModel().OnApplyAll();
    });
    connect(m_excitation, &QCheckBox::clicked, this,
            [this](bool on) { CcdModel().OnExcitation(on); });
    connect(m_adv, &QPushButton::clicked, this, [this] { CcdModel().OnAdv(); });

    CcdModel().InitDialog();
    UpdateControls();
}

CSigCCDWin::~CSigCCDWin() { CcdModel().Destroy(); }

// Text that yields no integer falls back to the model's value. If the model holds an in-range 100
// and the user enters 100 again, OnEdit() is skipped; an out-of-range number goes to OnEdit() even
// when it equals the model's. The closing UpdateControls() then replaces text that differs from
// what the model holds.
void CSigCCDWin::ReadEdit(SigCCDWinModel::Field f) {
    int value = 0;
    if (!m_edit[f]->GetIntValue(value)) value = CcdModel().Value(f);
    if (value != CcdModel().Value(f) || value < SigCCDWinModel::kMinimum[f] ||
        value > SigCCDWinModel::kMaximum[f])
        CcdModel().OnEdit(f, value);
    UpdateControls();
}

void CSigCCDWin::UpdateControls() {
    SigCCDWinModel& m = CcdModel();
    for (int i = 0; i < 3; ++i) {
        const QSignalBlocker block(m_edit[i]);
        const int value = m.Value(static_cast<SigCCDWinModel::Field>(i));
        int shown = 0;
        // The box is rewritten only when its text is unreadable or differs from the model, so one
        // that already shows the right number is left alone.
        if (!m_edit[i]->GetIntValue(shown) || shown != value) m_edit[i]->SetIntValue(value);
    }
    const QSignalBlocker block(m_excitation);
    m_excitation->setChecked(m.excitationScanning);
    m_status->setText(QString::fromLatin1(m.statusText.c_str()));
}

intptr_t CSigCCDWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = CcdModel().OnMessage(message, wParam, lParam);
    UpdateControls();
    return result;
}
