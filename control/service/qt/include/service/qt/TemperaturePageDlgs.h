/*
 * Declares four instrument pages of the device window, each a CServicePage that pairs a page model
 * with the widgets showing it. PageModel() gives access to the model, Sync() is the override the
 * four share, and the widget accessors let outside code such as a test reach the controls. News
 * from the cell holder and the spectrometer comes in as posted messages, which those two pages
 * take in their own handler overrides. The circulator and pH meter pages override no message
 * handler.
 */
#pragma once
// The temperature control unit page (type id 32), the QNW cell-holder page
// (35), the pH meter page (37) and the CCD spectrometer page (38): thin views
// over the models in service/TemperaturePages.h and service/OrionCcdPages.h.

#include "service/OrionCcdPages.h"
#include "service/TemperaturePages.h"
#include "service/qt/ServicePages.h"

// Pointers are all this header needs of these types; code that calls into a widget or device
// obtained here must include its full definition.
class AutoCellchanger;
class QRadioButton;
class CLinePlot;
class OceanOpticsCCD;
class Orion;
class Stirrer;
class vCirculator;

// Private messages the QNW cell holder's and the CCD's listeners post.
inline constexpr unsigned WM_PAGE_QNW_TEMPERATURE = 0x5C0;
// The ids run from 0x5C0 to 0x5C4 and must stay distinct, because a handler has only the number to
// tell one message from another.
inline constexpr unsigned WM_PAGE_QNW_SETPOINT = 0x5C1;
inline constexpr unsigned WM_PAGE_QNW_CELL_POSITION = 0x5C2; // wParam the cell
inline constexpr unsigned WM_PAGE_QNW_STIRRER_SPEED = 0x5C3; // wParam the speed
inline constexpr unsigned WM_PAGE_CCD_CHANNEL = 0x5C4;       // wParam the channel

// Temperature and setpoint are paired with msg::Degrees as their value type, while the cell, the
// speed and the channel are plain numbers that fit in wParam.
QM_MESSAGE_VALUE(WM_PAGE_QNW_TEMPERATURE, msg::Degrees);
QM_MESSAGE_VALUE(WM_PAGE_QNW_SETPOINT, msg::Degrees);

// The page of typeId among these four, or null.
CDialogQel* CreateTemperaturePage(int typeId, const QString& title, CDeviceForm* form);

class CDevCirculatorDlg : public CServicePage {
    Q_OBJECT

public:
    // The factory defaults to an empty initializer, so a caller passes one only to supply its own
    // way of making units.
    CDevCirculatorDlg(const QString& title, CDeviceForm* owner, vCirculator* proxy,
                      service::CirculatorPageModel::UnitFactory factory = {});
    ~CDevCirculatorDlg() override; // the unit not assigned is closed, the proxy restarted
    // Dereferences m_model unchecked, here and in the other pages, so the constructor has to set
    // it before anything asks for the model.
    service::CirculatorPageModel& PageModel() { return *m_model; }
    void Sync() override;

    // These accessors return the page's own widgets, not copies. Their const covers the page
    // alone: a caller can still change the widget.
    QComboBox* UnitList() const { return m_units; }
    QComboBox* PortList() const { return m_ports; }
    QComboBox* ProbeList() const { return m_probe; }
    QLineEdit* LowEdit() const { return m_low; }
    QLineEdit* HighEdit() const { return m_high; }
    QLineEdit* NameEdit() const { return m_name; }
    QPushButton* TestButton() const { return m_test; }
    QPushButton* ProbeButton() const { return m_probeButton; }
    QPushButton* DefaultButton() const { return m_default; }
    QPushButton* SetLimitsButton() const { return m_setLimits; }
    QPushButton* AssignButton() const { return m_assign; }

protected:
    // QDialog also comes here on Escape, so work needed on leaving the page can't sit in the
    // Cancel button's handler alone.
    void reject() override;

private:
    // Returns the entry by value, so the result is a snapshot that later typing doesn't alter.
    service::CirculatorEntry Typed() const;

    service::CirculatorPageModel* m_model;
    QLineEdit* m_name;
    QComboBox* m_units;
    QComboBox* m_ports;
    QComboBox* m_probe;
    QLineEdit* m_low;
    QLineEdit* m_high;
    QPushButton* m_test;
    QPushButton* m_probeButton;
    QPushButton* m_default;
    QPushButton* m_setLimits;
    QPushButton* m_assign;
    QPushButton* m_cancel;
    // Qt combo boxes signal index changes made by code as well as by the user; a flag held during
    // a refresh lets handlers tell the two apart.
    bool m_syncing = false;
};

class CDevQNWDlg : public CServicePage {
    Q_OBJECT

public:
    CDevQNWDlg(const QString& title, CDeviceForm* owner, Circulator* circulator, AutoCellchanger* changer,
               Stirrer* stirrer);
    ~CDevQNWDlg() override;
    service::QnwPageModel& PageModel() { return *m_model; }
    void Sync() override;

    // The index must be 0 to 5 and isn't checked: CellButton(5) is the last button.
    QRadioButton* CellButton(int index) const { return m_cells[index]; }
    QPushButton* ResetButton() const { return m_reset; }
    QPushButton* StirrerButton() const { return m_stir; }
    QPushButton* SetButton() const { return m_set; }
    QLineEdit* SetpointEdit() const { return m_setpoint; }
    QLabel* TemperatureText() const { return m_temperature; }

protected:
    // Takes the messages whose content fits in wParam, such as the cell position; those carrying
    // degrees go to OnPageValue instead.
    void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void OnPageValue(const PrivateMessage& message) override;

private:
    service::QnwPageModel* m_model;
    // The three devices are held as plain pointers, which don't keep them alive, so they must
    // outlast the page's use of them.
    Circulator* m_circulator;
    AutoCellchanger* m_changer;
    Stirrer* m_stirrer;
    // Qt passes hiding and disabling on to child widgets, so one call on a container covers the
    // controls placed in it.
    QWidget* m_turret;
    QWidget* m_temperatureGroup;
    QWidget* m_stirrerGroup;
    QRadioButton* m_cells[6];
    QPushButton* m_reset;
    QPushButton* m_stir;
    QPushButton* m_set;
    QLineEdit* m_setpoint;
    QLabel* m_temperature;
    QPushButton* m_ok;
    bool m_syncing = false;
};

class CDevOrionDlg : public CServicePage {
    Q_OBJECT

public:
    CDevOrionDlg(const QString& title, CDeviceForm* owner, Orion* meter);
    service::OrionPageModel& PageModel() { return *m_model; }
    void Sync() override;
    // "...": the port dialog; selection -1 for a cancelled dialog. Tests
    // replace the dialog.
    void SetPortChooser(std::function<int(int current)> chooser) { m_chooser = std::move(chooser); }

    QPushButton* PortButton() const { return m_portButton; }
    QPushButton* ConnectButton() const { return m_connect; }
    QPushButton* DisconnectButton() const { return m_disconnect; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* GetPhButton() const { return m_getPh; }
    QLineEdit* PortEdit() const { return m_port; }
    QLineEdit* PhEdit() const { return m_ph; }
    QLabel* ModelText() const { return m_modelText; }

private:
    service::OrionPageModel* m_model;
    // Gets the current selection and returns the new one; -1 has to be tested for before the
    // result is used as a choice.
    std::function<int(int)> m_chooser;
    QLineEdit* m_port;
    QPushButton* m_portButton;
    QPushButton* m_connect;
    QPushButton* m_disconnect;
    QPushButton* m_save;
    QPushButton* m_getPh;
    QLineEdit* m_ph;
    QLabel* m_modelText;
};

class CDevCcdDlg : public CServicePage {
    Q_OBJECT

public:
    // No field keeps the margin, so it matters only to the constructor and to whatever the
    // constructor hands it to.
    CDevCcdDlg(const QString& title, CDeviceForm* owner, OceanOpticsCCD* ccd,
               std::chrono::milliseconds margin = service::kCcdWaitMargin);
    ~CDevCcdDlg() override;
    service::CcdPageModel& PageModel() { return *m_model; }
    void Sync() override;

    QLabel* StatusText() const { return m_status; }
    QLabel* NameText() const { return m_name; }
    QPushButton* AcquireButton() const { return m_acquire; }
    QPushButton* StopButton() const { return m_stop; }
    QPushButton* ClearButton() const { return m_clear; }
    QPushButton* ReconnectButton() const { return m_reconnect; }
    QPushButton* CloseButton() const { return m_close; }
    QCheckBox* AutorunBox() const { return m_autorun; }
    // Ties element 0 of m_settings to the integration setting, so reordering the array would make
    // this return a different spin box.
    QSpinBox* IntegrationSpin() const { return m_settings[0]; }
    CLinePlot* Plot() const { return m_plot; }

protected:
    void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void reject() override;

private:
    // Takes no data, so the spectrum has to be fetched from what the page already holds.
    void OnSpectrum();
    // Single and repeated acquisition share this one entry, told apart by the argument.
    void StartJob(bool autorun);

    service::CcdPageModel* m_model;
    OceanOpticsCCD* m_ccd;
    QLabel* m_status;
    QLabel* m_name;
    QSpinBox* m_settings[3];
    QPushButton* m_set[3];
    QPushButton* m_acquire;
    QPushButton* m_stop;
    QPushButton* m_clear;
    QCheckBox* m_autorun;
    QPushButton* m_reconnect;
    QPushButton* m_saveDefault;
    QPushButton* m_close;
    CLinePlot* m_plot;
    unsigned m_plotted = 0;
    bool m_syncing = false;
};
