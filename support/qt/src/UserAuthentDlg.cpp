/*
 * Asks for user name and password and ends accepted only when the credential check succeeds.
 * OnLogOn takes the password out of its field and gives the check to the runner, whose result
 * comes back in OnCheckResult. While a check runs, the inputs are disabled and the dialog cannot
 * be dismissed. Failed checks and wrong names use up the same count of attempts, and the last one
 * rejects the dialog.
 */
#include "support/qt/UserAuthentDlg.h"

#include "CheckRunner.h"
#include "SecretText.h"
#include "support/MessageBox.h"
#include "support/SignOn.h"
#include "support/qt/Help.h"
#include "support/qt/Settings.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>

CUserAuthentDlg::CUserAuthentDlg(QWidget* parent)
    : QDialog(parent), m_runner(new support::qt::CheckRunner(this)) {
    setWindowTitle(QStringLiteral("User Authentication"));
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    auto* frame = new QGroupBox(QStringLiteral("Enter your username and password"), this);
    m_userNameEdit = new QLineEdit(frame);
    m_passwordEdit = new QLineEdit(frame);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    auto* fields = new QFormLayout(frame);
    fields->addRow(QStringLiteral("Username:"), m_userNameEdit);
    fields->addRow(QStringLiteral("Password:"), m_passwordEdit);

    m_agree = new QCheckBox(QStringLiteral("I Agree"), this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* statement = new QLabel(QString::fromLatin1(kStatement), this);
    statement->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(m_icon);
    top->addWidget(frame, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_agree);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(statement);
    resize(432, 254);

    support::qt::SetHelpPage(this, QString::fromLatin1(kHelpPage));
    connect(m_agree, &QCheckBox::clicked, this, &CUserAuthentDlg::OnAgree);
    connect(m_ok, &QPushButton::clicked, this, &CUserAuthentDlg::OnLogOn);
    connect(m_cancel, &QPushButton::clicked, this, &CUserAuthentDlg::reject);

    // The default check; SetCredentialCheck can replace it. Any result other than Accepted counts
    // as a failure.
    m_check = [](const std::string& user, std::string& password) {
        return support::VerifyLogon(user, password) == support::SignOnResult::Accepted;
    };
    // Comes last, because it uses the icon label and the OK button created above.
    OnInitDialog();
}

CUserAuthentDlg::~CUserAuthentDlg() {
    // The override cursor belongs to the whole application. If the dialog goes away during a
    // check, nothing else would take back the one SetBusy set.
    if (IsChecking())
        QApplication::restoreOverrideCursor();
}

void CUserAuthentDlg::OnInitDialog() {
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    m_icon->setPixmap(icon.pixmap(48, 48));
    // OK stays disabled until the agreement box is ticked.
    m_ok->setEnabled(false);
    m_attemptsLeft = kAttempts;
}

// The dialog comes before any window of the program, whose help keys are
// not there yet: F1 here opens the manual's section on signing on.
void CUserAuthentDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        support::qt::ShowHelpPage(QString::fromLatin1(kHelpPage));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CUserAuthentDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_userNameEdit->setFocus();
}

void CUserAuthentDlg::SetUserName(const QString& name, bool prefill) {
    // Kept even without prefill: OnLogOn compares against it. An empty name lets the user enter
    // any name.
    m_expectedUser = name;
    if (prefill)
        m_userNameEdit->setText(name);
}

void CUserAuthentDlg::SetCredentialCheck(CredentialCheck check) {
    // An empty function is ignored, so m_check can always be called.
    if (check)
        m_check = std::move(check);
}

bool CUserAuthentDlg::IsChecking() const {
    return m_runner->IsRunning();
}

void CUserAuthentDlg::OnAgree() {
    m_ok->setEnabled(m_agree->isChecked() && !IsChecking());
}

void CUserAuthentDlg::OnLogOn() {
    // Repeats the conditions that enable OK, so that a direct call cannot start a second check or
    // pass over the agreement.
    if (IsChecking() || !m_agree->isChecked())
        return;
    const QString user = m_userNameEdit->text();
    // The comparison is exact, including case: "Ann" does not match "ann".
    if (!m_expectedUser.isEmpty() && user != m_expectedUser) {
        // Someone else's name: a wrong attempt, without asking PAM.
        m_userNameEdit->selectAll();
        m_userNameEdit->setText(QString());
        support::qt::TakeSecret(m_passwordEdit); // dropped unread, wiped
        m_userNameEdit->setFocus();
        FailedAttempt();
        return;
    }
    std::shared_ptr<std::string> password = support::qt::TakeSecret(m_passwordEdit);
    SetBusy(true);
    // The check gets copies of the function and the name and shares ownership of the password, so
    // it uses no widget and the string outlives this method.
    m_runner->Run(
        [check = m_check, name = user.toStdString(), password] {
            const bool accepted = check(name, *password);
            // The password is wiped as soon as the check has returned, whatever the result.
            support::WipeSecret(*password);
            return accepted;
        },
        [this](bool accepted) { OnCheckResult(accepted); });
}

void CUserAuthentDlg::OnCheckResult(bool accepted) {
    // The fields must be enabled again first, since a disabled field cannot take the focus below.
    SetBusy(false);
    // Set before the signal, so that its receivers already see the new state.
    m_authenticated = accepted;
    emit checkFinished(accepted);
    if (accepted) {
        accept();
        return;
    }
    m_passwordEdit->selectAll();
    m_passwordEdit->setText(QString());
    m_passwordEdit->setFocus();
    FailedAttempt();
}

void CUserAuthentDlg::FailedAttempt() {
    // Starting from 3 attempts, the first two failures leave 2 and 1 and show the retry text; the
    // third leaves 0 and closes the dialog.
    if (--m_attemptsLeft >= 1) {
        support::CurrentMessagePresenter().Show(MB_OK, support::qt::ProgramName().toStdString(),
                                                kRetryText);
        return;
    }
    m_authenticated = false;
    // Calls the base class directly, so the test for a running check in this class's reject cannot
    // stop the close.
    QDialog::reject();
}

// Escape and the window's close button also arrive here, so they too do nothing while a check
// runs.
void CUserAuthentDlg::reject() {
    if (IsChecking())
        return;
    m_authenticated = false;
    QDialog::reject();
}

// Calls must come in pairs: true pushes an override cursor and false pops one. OK comes back only
// if the agreement is still ticked.
void CUserAuthentDlg::SetBusy(bool busy) {
    m_userNameEdit->setEnabled(!busy);
    m_passwordEdit->setEnabled(!busy);
    m_agree->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    m_ok->setEnabled(!busy && m_agree->isChecked());
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
