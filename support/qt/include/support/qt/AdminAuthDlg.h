#pragma once
// The service-password dialog: in the regulated mode an administrator must,
// after signing on, also give the service password before the control
// program runs. The typed text is checked against the installation's
// service password (support/qt/Regulated.h: an exact match, letter case
// included; no password configured admits nobody) on a worker thread, and
// wiped after each attempt. A wrong password keeps the dialog open for
// another try; there is no limit on attempts. Cancel ends it unaccepted.

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace support::qt {
class CheckRunner;
}

class CAdminAuthDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr char kPrompt[] = "Administrators must provide a password in order to use this "
                                      "software.\n\nPlease enter the service password:";
    static constexpr char kRefusedCaption[] = "Qel-Data";
    static constexpr char kRefusedText[] = "Qel-Data service password is not valid";

    // Checks a typed password (run on a worker thread).
    using PasswordCheck = std::function<bool(const std::string& typed)>;

    explicit CAdminAuthDlg(QWidget* parent = nullptr);
    ~CAdminAuthDlg() override;

    // Runs the dialog and answers whether the service password was given.
    static bool Ask(QWidget* parent = nullptr);

    // Replaces the installation's password check (tests).
    void SetPasswordCheck(PasswordCheck check);

    bool IsAccepted() const { return m_accepted; }
    bool IsChecking() const;
    QLineEdit* PasswordEdit() const { return m_passwordEdit; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

public slots:
    // OK clicked (or Return).
    void accept() override;
    void reject() override;

signals:
    void checkFinished(bool accepted);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnCheckResult(bool accepted);

    QLabel* m_icon = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_accepted = false;
    PasswordCheck m_check;
    support::qt::CheckRunner* m_runner = nullptr;
};
