/*
 * Asks whether to connect to the local address or to a remote one typed as a dotted quad. The last
 * address is kept for the whole process behind a mutex: the constructor fills the field from it,
 * accept writes it back, and GetAddress reads it for a remote choice.
 */
#include "viewer/launchpad/ServerDlg.h"

#include "viewer/launchpad/LaunchPadText.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// A static inside a function is built on first use, so other static objects can use it at any
// point of start-up.
QMutex& AddressLock() {
    static QMutex lock;
    return lock;
}

QString& Remembered() {
    static QString address = QString::fromLatin1(CServerDlg::kLocalAddress);
    return address;
}

} // namespace

QString CServerDlg::RememberedAddress() {
    QMutexLocker hold(&AddressLock());
    // The copy is made while the lock is still held.
    return Remembered();
}

void CServerDlg::SetRememberedAddress(const QString& address) {
    QMutexLocker hold(&AddressLock());
    Remembered() = address;
}

CServerDlg::CServerDlg(bool regulated, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Connect..."));
    auto* group = new QGroupBox(QStringLiteral("Spectrometer Control Panel (SCP)"), this);
    m_local = new QRadioButton(QStringLiteral("Local"), group);
    m_remote = new QRadioButton(QStringLiteral("Remote"), group);
    m_addressLabel = new QLabel(QStringLiteral("IP Address:"), group);
    m_address = new QLineEdit(group);
    // The pattern lets through unfinished text such as "10." and numbers such as 999, so accept
    // still has to parse the field.
    m_address->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,3}(\\.[0-9]{0,3}){0,3}")), m_address));
    m_address->setPlaceholderText(QStringLiteral("0.0.0.0"));
    m_addressLabel->setBuddy(m_address);
    auto* grid = new QGridLayout(group);
    grid->addWidget(m_local, 0, 0, 1, 2);
    grid->addWidget(m_remote, 1, 0, 1, 2);
    grid->addWidget(m_addressLabel, 2, 0);
    grid->addWidget(m_address, 2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CServerDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CServerDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    const QString remembered = RememberedAddress();
    if (const auto address = ParseDottedQuad(remembered.toStdString())) {
        m_address->setText(QString::fromStdString(FormatDottedQuad(*address)));
    }
    m_choice = remembered != QLatin1String(kLocalAddress) ? Remote : Local;
    (m_choice == Remote ? m_remote : m_local)->setChecked(true);
    m_remote->setEnabled(!regulated);
    // A regulated setup overrides a remembered remote address; checking Local also unchecks
    // Remote.
    if (regulated) {
        m_choice = Local;
        m_local->setChecked(true);
    }
    connect(m_local, &QRadioButton::clicked, this, &CServerDlg::OnChoice);
    connect(m_remote, &QRadioButton::clicked, this, &CServerDlg::OnChoice);
    // clicked is not emitted by setChecked, so the field's initial enabled state has to be set by
    // this call.
    OnChoice();
}

CServerDlg::~CServerDlg() = default;

void CServerDlg::OnChoice() {
    m_choice = m_remote->isChecked() ? Remote : Local;
    m_address->setEnabled(m_choice == Remote);
    m_addressLabel->setEnabled(m_choice == Remote);
}

void CServerDlg::accept() {
    OnChoice();
    // Text that doesn't parse leaves the remembered address as it was, and the dialog still
    // closes.
    if (const auto address = ParseDottedQuad(m_address->text().toStdString())) {
        SetRememberedAddress(QString::fromStdString(FormatDottedQuad(*address)));
    }
    QDialog::accept();
}

// Reads the remembered address, not the field, so typed text counts only after accept has stored
// it.
QString CServerDlg::GetAddress() const {
    return m_choice == Remote ? RememberedAddress() : QString::fromLatin1(kLocalAddress);
}
