/*
 * Asks for the service password and stays open until it is right or the user cancels. OK takes the
 * typed text out of the field, locks the controls and hands the check to the runner; OnCheckResult
 * unlocks them and either closes the dialog or says the password was refused and lets the user try
 * again, with no limit on attempts.
 */
#include "support/qt/AdminAuthDlg.h"

#include "CheckRunner.h"
#include "SecretText.h"
#include "support/MessageBox.h"
#include "support/qt/Regulated.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

CAdminAuthDlg::CAdminAuthDlg(QWidget* parent)
    : QDialog(parent), m_runner(new support::qt::CheckRunner(this)) {
    setWindowTitle(QStringLiteral("Admin Authentication"));
    setModal(true);

    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    QIcon icon = QApplication::windowIcon();
    // An application that has set no window icon gets the style's warning sign instead.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    m_icon->setPixmap(icon.pixmap(48, 48));
    auto* prompt = new QLabel(QString::fromLatin1(kPrompt), this);
    prompt->setWordWrap(true);
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(new QLabel(QStringLiteral("Password:"), this));
    passwordRow->addWidget(m_passwordEdit, 1);
    auto* text = new QVBoxLayout;
    text->addWidget(prompt);
    text->addLayout(passwordRow);
    auto* top = new QHBoxLayout;
    top->addWidget(m_icon);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(308, 172);

    connect(m_ok, &QPushButton::clicked, this, &CAdminAuthDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CAdminAuthDlg::reject);
    m_check = [](const std::string& typed) { return support::qt::ServicePasswordMatches(typed); };
}

CAdminAuthDlg::~CAdminAuthDlg() = default;

// Blocks until the dialog closes and answers from IsAccepted, not from exec's return code.
bool CAdminAuthDlg::Ask(QWidget* parent) {
    CAdminAuthDlg dialog(parent);
    dialog.exec();
    return dialog.IsAccepted();
}

// An empty function is ignored, so m_check can be called at any time.
void CAdminAuthDlg::SetPasswordCheck(PasswordCheck check) {
    if (check)
        m_check = std::move(check);
}

bool CAdminAuthDlg::IsChecking() const {
    return m_runner->IsRunning();
}

void CAdminAuthDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_passwordEdit->setFocus();
}

// Overrides QDialog's accept to start a check instead of closing; the base version runs only from
// OnCheckResult.
void CAdminAuthDlg::accept() {
    if (IsChecking())
        return;
    // Shared, so that copies of the task below refer to one string and a single wipe clears it for
    // all of them.
    std::shared_ptr<std::string> typed = support::qt::TakeSecret(m_passwordEdit);
    m_ok->setEnabled(false);
    m_cancel->setEnabled(false);
    m_passwordEdit->setEnabled(false);
    // The task holds its own copy of the check and does not touch the dialog; only the second
    // function does.
    m_runner->Run(
        [check = m_check, typed] {
            const bool accepted = check(*typed);
            support::WipeSecret(*typed);
            return accepted;
        },
        [this](bool accepted) { OnCheckResult(accepted); });
}

void CAdminAuthDlg::OnCheckResult(bool accepted) {
    // Unlocked before anything else, as a disabled field cannot take the focus that a refusal
    // gives it below.
    m_ok->setEnabled(true);
    m_cancel->setEnabled(true);
    m_passwordEdit->setEnabled(true);
    // Set before the signal, so a directly connected slot already sees the outcome.
    m_accepted = accepted;
    emit checkFinished(accepted);
    if (accepted) {
        QDialog::accept();
        return;
    }
    support::CurrentMessagePresenter().Show(MB_OK, kRefusedCaption, kRefusedText);
    m_passwordEdit->selectAll();
    m_passwordEdit->setText(QString());
    m_passwordEdit->setFocus();
}

// Cancel, Escape and the close box all end here, and do nothing while a check runs, so its result
// still finds the dialog open.
void CAdminAuthDlg::reject() {
    if (IsChecking())
        return;
    m_accepted = false;
    QDialog::reject();
}
