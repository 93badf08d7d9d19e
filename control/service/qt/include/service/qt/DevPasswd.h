#pragma once
// The service-password dialogs of the device service window: the entry
// ("Enter Service Password", at most 8 characters, the administrator box
// shown disabled and never written back) and the change ("Change Service
// Password"; the new password takes at most 8 characters too, so that it
// can be typed at the next entry).

#include <QDialog>

class QCheckBox;
class QLineEdit;

class CDevPasswd : public QDialog {
    Q_OBJECT

public:
    explicit CDevPasswd(bool administrator, QWidget* parent = nullptr);
    QLineEdit* PasswordEdit() const { return m_password; }
    QCheckBox* AdministratorBox() const { return m_admin; }

private:
    QLineEdit* m_password;
    QCheckBox* m_admin;
};

class CDevChangeServicePasswd : public QDialog {
    Q_OBJECT

public:
    explicit CDevChangeServicePasswd(QWidget* parent = nullptr);
    QLineEdit* Current() const { return m_current; }
    QLineEdit* Code() const { return m_code; }
    QLineEdit* NewPassword() const { return m_new; }
    QLineEdit* Verification() const { return m_verify; }

private:
    QLineEdit* m_current;
    QLineEdit* m_code;
    QLineEdit* m_new;
    QLineEdit* m_verify;
};
