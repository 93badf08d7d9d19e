#pragma once
// The connection dialog ("Connect..."): the local control program or one at
// a remote address. The remote address is remembered for the whole process;
// in the regulated mode only the local control program may be chosen.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QRadioButton;

class CServerDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr char kLocalAddress[] = "127.0.0.1";
    enum Choice { Local = 0, Remote = 1 };

    // regulated: "Remote" cannot be chosen.
    explicit CServerDlg(bool regulated, QWidget* parent = nullptr);
    ~CServerDlg() override;

    // The remembered remote address ("127.0.0.1" at program start).
    static QString RememberedAddress();
    static void SetRememberedAddress(const QString& address);

    // After OK: the remembered address when "Remote" was chosen, else the
    // local one.
    QString GetAddress() const;
    int GetChoice() const { return m_choice; }

    QRadioButton* LocalButton() const { return m_local; }
    QRadioButton* RemoteButton() const { return m_remote; }
    QLineEdit* AddressEdit() const { return m_address; }
    QLabel* AddressLabel() const { return m_addressLabel; }

public slots:
    // OK: an address of four filled fields becomes the remembered one.
    void accept() override;

private:
    void OnChoice();

    QRadioButton* m_local = nullptr;
    QRadioButton* m_remote = nullptr;
    QLabel* m_addressLabel = nullptr;
    QLineEdit* m_address = nullptr;
    int m_choice = Local;
};
