#include "panes/qt/ExMonoWin.h"

#include "panes/qt/AdvMonoSetupDlg.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/RuleCtrl.h"

#include "shell/qt/AppServices.h"
#include "shell/qt/SmartEdit.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }
std::string Std(const QString& s) { return s.toLatin1().toStdString(); }

void SetText(QLineEdit* edit, const std::string& text) {
    if (edit->text() != Text(text)) edit->setText(Text(text));
}

void ApplyRange(CSmartEdit* edit, const EditRange& r) {
    edit->SetDoubleRange(r.low, r.high, 10, r.format);
    edit->SetDoubleStep(r.step);
}

} // namespace

CExMonoWin::CExMonoWin(ExMonoPageModel::FluorescenceDevices devices, QWidget* parent)
    : CStackedPageEx(ExMonoPageModel::kPageId, parent), m_host(this, Handle()),
      m_model(m_host, devices, MonoPageLinks(this, m_host)) {}

CExMonoWin::~CExMonoWin() {
    m_model.Shutdown();
    if (AppServices* app = GetApp()) app->RemoveNotifyWindow(this);
}

bool CExMonoWin::OnInitDialog() {
    setObjectName(QStringLiteral("ExMonoWin"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_group = new QGroupBox(QString::fromLatin1(ExMonoPageModel::kExcitationGroup), this);
    outer->addWidget(m_group);
    auto* grid = new QGridLayout(m_group);

    m_wavelength = new CEditForRuler(m_model.wavelengthEdit, m_group);
    m_wavelength->setObjectName(QStringLiteral("wavelength"));
    m_wavelength->setMaximumWidth(80);
    m_bandwidthCaption = new QLabel(QStringLiteral("Bandwidth (nm)"), m_group);
    m_bandwidth = new CSmartEdit(m_group);
    m_bandwidth->setObjectName(QStringLiteral("bandwidth"));
    m_bandwidth->setMaximumWidth(60);
    m_bandwidth->SetCharClasses(0x04);
    m_set = new QPushButton(QStringLiteral("Se&t"), m_group);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Wavelength (nm)"), m_group));
    top->addWidget(m_wavelength);
    top->addWidget(m_bandwidthCaption);
    top->addWidget(m_bandwidth);
    top->addWidget(m_set);
    top->addStretch(1);
    grid->addLayout(top, 0, 0, 1, 9);

    auto* placeholder = new QLabel(m_group);
    grid->addWidget(placeholder, 1, 0, 1, 9);
    m_ruler = new CLinkRuler(m_model.ruler, m_group);
    m_ruler->Create(placeholder);
    m_wavelength->SetRuler(m_ruler);

    auto scanEdit = [this](const char* name) {
        auto* edit = new CSmartEdit(m_group);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaximumWidth(64);
        edit->SetCharClasses(0x04);
        edit->SetSpin(new CLinkSpin(m_group));
        return edit;
    };
    m_high = scanEdit("high");
    m_low = scanEdit("low");
    m_step = scanEdit("step");
    int column = 0;
    for (auto [caption, edit] : {std::pair{"High", m_high}, std::pair{"Low", m_low},
                                 std::pair{"Step", m_step}}) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), m_group), 2, column++);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(edit);
        row->addWidget(edit->Spin());
        grid->addLayout(row, 2, column++);
    }
    // The standard page's range button: kept, hidden and disabled.
    m_setRange = new QPushButton(QStringLiteral("S&et"), m_group);
    m_setRange->hide();
    m_advanced = new QPushButton(QStringLiteral("&Adv..."), m_group);
    grid->addWidget(m_advanced, 2, column++);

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
    for (QPushButton* b : {m_set, m_setRange, m_advanced, m_setEm}) b->setAutoDefault(false);

    connect(m_set, &QPushButton::clicked, this, [this] {
        m_model.OnSet();
        Show();
    });
    connect(m_setEm, &QPushButton::clicked, this, [this] {
        m_model.OnSetEmission();
        Show();
    });
    connect(m_advanced, &QPushButton::clicked, this, [this] { OnAdvanced(); });
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{m_wavelength, m_bandwidth, m_high,
                                                             m_low, m_step, m_emission})
        connect(edit, &QLineEdit::returnPressed, this, [this] { OnOK(); });
    connect(m_wavelength, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.SetWavelengthText(Std(text)); });
    connect(m_bandwidth, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_showing) m_model.bandwidthText = Std(text);
    });
    connect(m_emission, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_showing) m_model.emissionText = Std(text);
    });
    for (CSmartEdit* edit : {m_high, m_low, m_step}) {
        connect(edit, &QLineEdit::textChanged, this, [this, edit](const QString& text) {
            if (m_showing) return;
            if (edit == m_step) {
                m_model.stepText = Std(text);
                m_model.OnStepChanged();
            } else {
                (edit == m_high ? m_model.highText : m_model.lowText) = Std(text);
                m_model.OnHighLowChanged();
            }
            Show();
        });
    }

    m_model.InitPage();
    m_showing = true;
    const MonoEditRanges& ranges = m_model.editRanges;
    ApplyRange(m_high, ranges.high);
    ApplyRange(m_low, ranges.low);
    ApplyRange(m_step, ranges.step);
    if (ranges.bandwidthAdjustable) ApplyRange(m_bandwidth, ranges.bandwidth);
    ApplyRange(m_emission, m_model.emissionRange);
    m_showing = false;
    Show();
    return true;
}

void CExMonoWin::Show() {
    if (!m_group) return;
    m_showing = true;
    m_group->setTitle(Text(m_model.groupCaption));
    SetText(m_wavelength, m_model.wavelengthText);
    SetText(m_bandwidth, m_model.bandwidthText);
    SetText(m_high, m_model.highText);
    SetText(m_low, m_model.lowText);
    SetText(m_step, m_model.stepText);
    SetText(m_emission, m_model.emissionText);
    m_showing = false;
    m_bandwidthCaption->setVisible(m_model.axis.bandwidthShown);
    m_bandwidth->setVisible(m_model.axis.bandwidthShown);
    m_wavelength->setEnabled(m_model.wavelengthEnabled);
    m_bandwidth->setEnabled(m_model.bandwidthEnabled);
    m_set->setEnabled(m_model.setEnabled);
    m_setRange->setEnabled(false);
    m_advanced->setEnabled(m_model.advEnabled);
    m_high->setEnabled(m_model.highEnabled);
    m_low->setEnabled(m_model.lowEnabled);
    m_step->setEnabled(m_model.stepEnabled);
    m_high->Spin()->setEnabled(m_model.highSpinEnabled);
    m_low->Spin()->setEnabled(m_model.lowSpinEnabled);
    m_step->Spin()->setEnabled(m_model.stepSpinEnabled);
    m_emission->setEnabled(m_model.emissionEnabled);
    m_setEm->setEnabled(m_model.setEmissionEnabled);
    m_ruler->setEnabled(m_model.ruler.enabled);
    m_ruler->Refresh();
}

void CExMonoWin::OnPageActivated(int32_t value) {
    m_model.OnPageActivated(value == 1);
    Show();
}

bool CExMonoWin::ExchangeDataStore(DataStore& store, int direction) {
    const bool ok = m_model.ExchangeDataStore(store, direction) != 0;
    Show();
    return ok;
}

void CExMonoWin::OnOK() {
    QWidget* focus = QApplication::focusWidget();
    ExMonoPageModel::Focus where = ExMonoPageModel::Focus::Other;
    if (focus == m_wavelength) where = ExMonoPageModel::Focus::Wavelength;
    else if (focus == m_bandwidth) where = ExMonoPageModel::Focus::Bandwidth;
    else if (focus == m_emission) where = ExMonoPageModel::Focus::Emission;
    else if (focus == m_high || focus == m_low || focus == m_step)
        where = ExMonoPageModel::Focus::ScanEdit;
    m_model.OnEnter(where);
    Show();
}

void CExMonoWin::OnAdvanced() {
    CAdvMonoSetupDlg dialog(this);
    m_model.PrepareAdvanced(dialog.Model());
    dialog.SetUserFolder(m_host.UserDataFolder());
    bool accepted = false;
    if (m_dialogHook) {
        dialog.OpenDialog();
        accepted = m_dialogHook(dialog);
    } else {
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (accepted) m_model.AdvancedAccepted(dialog.Model());
    Show();
}

intptr_t CExMonoWin::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    const intptr_t result = m_model.OnMessage(message, wParam, lParam);
    Show();
    return result;
}
