#pragma once
// The sign-on dialog of the regulated mode, shown by each program at start-up
// when the other program has not vouched for the user. The user types the
// account's user name and password and ticks "I Agree", which states that
// these credentials identify the electronic records the user creates as
// electronically signed by that user. The credentials are checked with PAM
// (service "quellmark") on a worker thread while the dialog stays
// responsive; three wrong attempts close the dialog.
//
// After exec() the caller reads IsAuthenticated(); a rejected dialog with the
// flag false means the sign-on failed. The dialog never tells which of user
// name or password was wrong, and the typed password is wiped after each
// attempt.

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace support::qt {
class CheckRunner;
}

class CUserAuthentDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kAttempts = 3;
    // The manual's section F1 opens.
    static constexpr char kHelpPage[] = "regulated.html#signing-on";
    static constexpr char kRetryText[] =
        "Sorry! Error in username and/or password.\nPlease try again.";
    static constexpr char kStatement[] =
        "By entering your username and password, you agree to those credentials being used to "
        "identify any "
        "created electronic records (files) as being electronically signed by yourself.";

    // Checks a user name and password (run on a worker thread). The password
    // is the checker's to wipe; the dialog wipes it after the call as well.
    using CredentialCheck = std::function<bool(const std::string& user, std::string& password)>;

    explicit CUserAuthentDlg(QWidget* parent = nullptr);
    ~CUserAuthentDlg() override;

    // The expected user; with prefill the user name field shows it too.
    void SetUserName(const QString& name, bool prefill);
    // Replaces the PAM check (tests).
    void SetCredentialCheck(CredentialCheck check);

    bool IsAuthenticated() const { return m_authenticated; }
    int AttemptsLeft() const { return m_attemptsLeft; }
    bool IsChecking() const;

    QLineEdit* UserNameEdit() const { return m_userNameEdit; }
    QLineEdit* PasswordEdit() const { return m_passwordEdit; }
    QCheckBox* AgreeBox() const { return m_agree; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    // "I Agree" clicked: OK is enabled exactly while the box is ticked.
    void OnAgree();
    // OK clicked.
    void OnLogOn();

public slots:
    // Cancel, Escape and the close box; ignored while a check runs.
    void reject() override;

signals:
    // A check with PAM ended (tests wait for it).
    void checkFinished(bool accepted);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnInitDialog();
    void OnCheckResult(bool accepted);
    void FailedAttempt();
    void SetBusy(bool busy);

    QLabel* m_icon = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QLineEdit* m_userNameEdit = nullptr;
    QCheckBox* m_agree = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

    int m_attemptsLeft = kAttempts;
    bool m_authenticated = false;
    QString m_expectedUser;
    CredentialCheck m_check;
    support::qt::CheckRunner* m_runner = nullptr;
};
