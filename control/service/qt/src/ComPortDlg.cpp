/*
 * Lets the user pick one COM port from a grid of radio buttons, with a shared base and two dialogs
 * that differ in what they do with the choice. Running a dialog first probes the ports and sets
 * the buttons from the result; without a free port it ends as rejected and never appears. The
 * selection lives in m_choice, and the buttons are copied into it only when a derived dialog calls
 * TakeSelection. Port indexes count from 0 throughout, while the labels count from 1.
 */
#include "service/qt/ComPortDlg.h"

#include "support/MessageBox.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CComPortDlgBase::CComPortDlgBase(const QString& groupTitle, service::PortProbe probe, QWidget* parent)
    : QDialog(parent), m_choice(std::move(probe)) {
    setWindowTitle(QStringLiteral("COM Port Selection"));
    auto* layout = new QVBoxLayout(this);
    m_group = new QGroupBox(groupTitle, this);
    auto* grid = new QGridLayout(m_group);
    m_ports = new QButtonGroup(this);
    m_ports->setExclusive(true);
    for (int i = 0; i < service::kComPortCount; ++i) {
        auto* radio = new QRadioButton(QStringLiteral("COM &%1").arg(i + 1), m_group);
        // The button's id in the group is the port index, which PortButton and TakeSelection rely
        // on.
        m_ports->addButton(radio, i);
        // Columns of eight, filled downwards: index 9, labelled COM 10, goes to row 1 of column 1.
        grid->addWidget(radio, i % 8, i / 8);
    }
    layout->addWidget(m_group);
    // Must exist before the first AddButton call, which appends to this row.
    m_buttons = new QHBoxLayout;
    m_buttons->addStretch();
    m_ok = AddButton(QStringLiteral("OK"));
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    QPushButton* cancel = AddButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(m_buttons);
}

QPushButton* CComPortDlgBase::AddButton(const QString& text) {
    auto* button = new QPushButton(text, this);
    // An auto-default button would take over the Enter key on gaining focus; with this off, OK
    // stays the default.
    button->setAutoDefault(false);
    m_buttons->addWidget(button);
    return button;
}

QRadioButton* CComPortDlgBase::PortButton(int index) const {
    return qobject_cast<QRadioButton*>(m_ports->button(index));
}

void CComPortDlgBase::SetSelection(int index) {
    m_choice.Select(index);
}

// Returns false when the probe finds no free port, after telling the user so. Runs at each exec,
// so the buttons follow the ports' present state.
bool CComPortDlgBase::Initialise() {
    const bool any = m_choice.Probe();
    // Unchecking a button of an exclusive group needs the group off a moment.
    m_ports->setExclusive(false);
    for (int i = 0; i < service::kComPortCount; ++i) {
        QRadioButton* radio = PortButton(i);
        radio->setEnabled(m_choice.IsFree(i));
        radio->setChecked(i == m_choice.Selection());
    }
    m_ports->setExclusive(true);
    if (!any) {
        AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", service::kNoComPortText);
        m_ok->setEnabled(false);
    }
    return any;
}

int CComPortDlgBase::exec() {
    if (!Initialise()) {
        // The event loop never starts on this path, so the result is set by hand for callers that
        // read result() later.
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

void CComPortDlgBase::TakeSelection() {
    // checkedId() is -1 when no button is checked, and that is passed on as the selection.
    m_choice.Select(m_ports->checkedId());
}

// ---- pH meter ------------------------------------------------------------------------

CDevComPortSelDlg::CDevComPortSelDlg(QWidget* parent, service::PortProbe probe)
    : CComPortDlgBase(QStringLiteral("COM Port Selection"), std::move(probe), parent) {
    setObjectName(QStringLiteral("CDevComPortSelDlg"));
}

void CDevComPortSelDlg::accept() {
    TakeSelection();
    // With nothing chosen the dialog stays open after the message, so the user can pick a port or
    // cancel.
    if (Selection() < 0) {
        AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", service::kInvalidComPortText);
        return;
    }
    QDialog::accept();
}

// ---- Titrator ------------------------------------------------------------------------

DevTitratorComPortDlg::DevTitratorComPortDlg(const QString& titratorName, QWidget* parent,
                                             service::PortProbe probe)
    : CComPortDlgBase(QStringLiteral("Select Communications Port"), std::move(probe), parent),
      m_name(titratorName.toStdString()) {
    setObjectName(QStringLiteral("DevTitratorComPortDlg"));
    // The base constructor has already filled the row, so this button lands to the right of
    // Cancel.
    m_setDefault = AddButton(QStringLiteral("Set as default"));
    connect(m_setDefault, &QPushButton::clicked, this, &DevTitratorComPortDlg::OnSetAsDefault);
}

void DevTitratorComPortDlg::accept() {
    TakeSelection();
    QDialog::accept();
}

void DevTitratorComPortDlg::OnSetAsDefault() {
    TakeSelection();
    // The dialog closes only if the default was saved; otherwise it stays open with the choice
    // kept.
    if (service::SaveTitratorDefaultPort(m_name, Selection()))
        QDialog::accept();
}
