#pragma once
// The two COM-port dialogs ("COM Port Selection"): sixteen radio buttons
// COM1..COM16 of which only the ports free when the dialog opens are
// enabled. CDevComPortSelDlg serves the pH-meter page; DevTitratorComPortDlg
// the titrator page, and can store the choice as the titrator's default
// port ("Set as default").

#include "service/ComPortChoice.h"

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QRadioButton;

class CComPortDlgBase : public QDialog {
    Q_OBJECT

public:
    // Zero-based port (0 = COM1), -1 for none; set before exec.
    int Selection() const { return m_choice.Selection(); }
    void SetSelection(int index);

    // Probes the ports and sets the buttons; false after telling the user
    // that no port is free (OK disabled). exec() ends with Cancel then.
    bool Initialise();
    int exec() override;

    QRadioButton* PortButton(int index) const;
    QPushButton* OkButton() const { return m_ok; }
    QGroupBox* Group() const { return m_group; }

protected:
    CComPortDlgBase(const QString& groupTitle, service::PortProbe probe, QWidget* parent);
    // The checked button into the choice.
    void TakeSelection();
    service::ComPortChoice& Choice() { return m_choice; }
    QPushButton* AddButton(const QString& text);

private:
    service::ComPortChoice m_choice;
    QGroupBox* m_group;
    QButtonGroup* m_ports;
    QPushButton* m_ok;
    QHBoxLayout* m_buttons;
};

class CDevComPortSelDlg : public CComPortDlgBase {
    Q_OBJECT

public:
    explicit CDevComPortSelDlg(QWidget* parent = nullptr, service::PortProbe probe = {});

public slots:
    // Stays open with "Invalid COM Port!" while nothing is checked.
    void accept() override;
};

class DevTitratorComPortDlg : public CComPortDlgBase {
    Q_OBJECT

public:
    DevTitratorComPortDlg(const QString& titratorName, QWidget* parent = nullptr,
                          service::PortProbe probe = {});
    // Writes "Devices/Titrator.conf" and ends with OK; a failed write leaves
    // the dialog open.
    void OnSetAsDefault();
    QPushButton* SetAsDefaultButton() const { return m_setDefault; }

public slots:
    void accept() override;

private:
    std::string m_name;
    QPushButton* m_setDefault;
};
