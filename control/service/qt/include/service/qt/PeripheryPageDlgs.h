/*
 * Declares five modeless device windows whose controls, state and device calls are kept apart. A
 * user's action is read from the widgets on the GUI thread and handed to the page's model as a
 * command for the service worker; when it ends, or the model reports a change, Sync copies the
 * model's state back to the widgets. The lamp, cell and pump pages also take messages posted by
 * device listeners, while the KVR and motor pages override no message handler. Widgets belong to
 * the GUI thread, so values must be taken from them before work is queued.
 */
#pragma once
// The periphery pages: lamp and shutter (type id 0), steady-state cell (14),
// KVR module (17), pump (31) and DC motors (34). None of them has a row in
// the device list; the page factory builds them for their type ids. Each is
// a thin view over its model in service/PeripheryPages.h or KVRPage.h.

#include "service/KVRPage.h"
#include "service/PeripheryPages.h"
#include "service/qt/ServicePages.h"

#include <map>

// This header names these types only through pointers, so declarations are enough; code that calls
// through the pointers has to include the full headers.
class DCMotor;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

// Private messages the listeners of these pages post to them.
inline constexpr unsigned WM_PAGE_SHUTTER_OPENED = 0x530; // the shell's WM_SHUTTER_OPENED
inline constexpr unsigned WM_PAGE_SHUTTER_CLOSED = 0x52F; // the shell's WM_SHUTTER_CLOSED
// The three numbers from here on are unique per page, not across the program: 0x5B1 and 0x5B2 are
// also titrator messages. Each page has its own handle, so a number takes its meaning from the
// page it is posted to.
inline constexpr unsigned WM_PAGE_SSC_SENSOR = 0x5B0;
inline constexpr unsigned WM_PAGE_STIRRER_SPEED = 0x5B1;
inline constexpr unsigned WM_PAGE_PUMP_STATE = 0x5B2;

// The periphery page of typeId, or null for another type id.
CDialogQel* CreatePeripheryPage(int typeId, const QString& title, CDeviceForm* form);

// ---- Lamp and shutter ---------------------------------------------------------------------------

class CDevLampDlg : public CServicePage {
    Q_OBJECT

public:
    // Throws service::PageError when the owner's service-password check fails.
    CDevLampDlg(const QString& title, CDeviceForm* owner, Lamp* lamp, LampShutter* module);
    ~CDevLampDlg() override;
    service::LampPageModel& PageModel() { return *m_model; }
    // May run twice in a row, because SyncWindow calls it again when GuardControls gives buttons
    // back. Queued changes are also merged into one call, so it has to show the whole state and
    // not a single change.
    void Sync() override;
    void OnApply();

    QPushButton* IgniteButton() const { return m_ignite; }
    QPushButton* OpenButton() const { return m_open; }
    QPushButton* CloseButton() const { return m_close; }
    QPushButton* ApplyButton() const { return m_apply; }
    QLabel* LampText() const { return m_lampText; }
    QLabel* ShutterText() const { return m_shutterText; }
    QLabel* ModuleIdText() const { return m_moduleId; }
    QLabel* VoltsText() const { return m_volts; }
    QLabel* FlagsText() const { return m_flags; }
    QSpinBox* SupplySpin() const { return m_supply; }
    // The solenoid index is 0 or 1 and is not checked, here or in the three accessors below.
    QCheckBox* PwmBox(int solenoid) const { return m_pwm[solenoid]; }
    QCheckBox* TimedBox(int solenoid) const { return m_timed[solenoid]; }
    QSpinBox* DutySpin(int solenoid) const { return m_duty[solenoid]; }
    QSpinBox* OnTimeSpin(int solenoid) const { return m_onTime[solenoid]; }

protected:
    void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    // Returns the settings by value, so a command can carry its own copy to the worker without
    // reading a widget there.
    service::LampSettings Typed() const;

    // The typed view of the model that the base class owns through its unique_ptr; it must not be
    // deleted here.
    service::LampPageModel* m_model;
    Lamp* m_lampDevice;
    LampShutter* m_module;
    // The control pointers have no initial value, so the constructor has to create each one before
    // Sync or an accessor uses it.
    QLabel* m_moduleId;
    QLabel* m_moduleType;
    QPushButton* m_ignite;
    QLabel* m_lampText;
    QPushButton* m_open;
    QPushButton* m_close;
    QLabel* m_shutterText;
    QSpinBox* m_supply;
    QLabel* m_volts;
    QLabel* m_flags;
    QCheckBox* m_pwm[2];
    QCheckBox* m_timed[2];
    QSpinBox* m_duty[2];
    QSpinBox* m_onTime[2];
    QPushButton* m_apply;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    // Starts false because m_shown holds no settings taken from the model yet; m_shown is not to
    // be compared with before this is set.
    bool m_settingsShown = false;
    service::LampSettings m_shown;
};

// ---- KVR module -------------------------------------------------------------------------------------

class CDevKVRDlg : public CServicePage {
    Q_OBJECT

public:
    // device: the module's operations (MakeServiceKVR(g_KVR) when null).
    // Throws service::PageError without the service password or the module.
    CDevKVRDlg(const QString& title, CDeviceForm* owner, std::unique_ptr<service::ServiceKVR> device = nullptr);
    service::KVRPageModel& PageModel() { return *m_model; }
    void Sync() override;
    // Takes the controls, then sends the group on the worker.
    void Send(service::KVRGroup group);
    void GetStatus();

    QDoubleSpinBox* Edit(const char* name) const;
    QSpinBox* IntEdit(const char* name) const;
    QComboBox* GainList() const { return m_gain; }
    QComboBox* TimingList() const { return m_timing; }
    // Throws std::out_of_range for a group that has no button, as at() never adds an entry.
    QPushButton* GroupButton(service::KVRGroup group) const { return m_buttons.at(group); }
    QPushButton* StatusButton() const { return m_status; }

private:
    service::KVRFields Typed() const;

    service::KVRPageModel* m_model;
    // The fields are split by widget type, so a name has to be looked up in the map of its own
    // kind; the check boxes have no accessor.
    std::map<std::string, QDoubleSpinBox*> m_doubles;
    std::map<std::string, QSpinBox*> m_ints;
    std::map<std::string, QCheckBox*> m_checks;
    QComboBox* m_gain;
    QComboBox* m_timing;
    std::map<service::KVRGroup, QPushButton*> m_buttons;
    QPushButton* m_status;
};

// ---- DC motors ---------------------------------------------------------------------------------------

class CDevDCMotorsDlg : public CServicePage {
    Q_OBJECT

public:
    // device: the DC-motor device, none in this system.
    CDevDCMotorsDlg(const QString& title, CDeviceForm* owner, DCMotor* device = nullptr);
    service::DCMotorsPageModel& PageModel() { return *m_model; }
    void Sync() override;

    QSpinBox* SupplySpin() const { return m_supply; }
    QLabel* VoltsText() const { return m_volts; }
    QSpinBox* StallSpin(int motor) const { return m_stall[motor]; }
    QSpinBox* OnTimeSpin(int motor) const { return m_onTime[motor]; }
    // A QButtonGroup reports -1 as its checked id while no button is checked, so a reader of the
    // mode or direction has to allow for that.
    QButtonGroup* ModeGroup(int motor) const { return m_mode[motor]; }
    QButtonGroup* DirectionGroup(int motor) const { return m_direction[motor]; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* StopButton() const { return m_stop; }
    QPushButton* UpdateButton() const { return m_update; }
    QPushButton* SaveButton() const { return m_save; }

private:
    // Copies the controls into the model, unlike the Typed methods above, which return a value; it
    // has to run on the GUI thread before a command that uses the settings.
    void TakeData();

    service::DCMotorsPageModel* m_model;
    QSpinBox* m_supply;
    QLabel* m_volts;
    QSpinBox* m_stall[2];
    QSpinBox* m_onTime[2];
    QButtonGroup* m_mode[2];
    QButtonGroup* m_direction[2];
    QPushButton* m_start;
    QPushButton* m_stop;
    QPushButton* m_update;
    QPushButton* m_save;
};

// ---- Steady-state cell -------------------------------------------------------------------------

class CDevSSCDlg : public CServicePage {
    Q_OBJECT

public:
    CDevSSCDlg(const QString& title, CDeviceForm* owner, SSC* ssc, Stirrer* stirrer);
    ~CDevSSCDlg() override;
    service::SSCPageModel& PageModel() { return *m_model; }
    void Sync() override;
    void OnOk();

    QComboBox* SensorList() const { return m_sensor; }
    QSpinBox* SpeedSpin() const { return m_speed; }
    QSlider* SpeedSlider() const { return m_slider; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* OkButton() const { return m_ok; }

protected:
    void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    // QDialog calls this for Escape as well as for a Cancel button connected to it, so both ways
    // out pass through here.
    void reject() override;

private:
    service::SSCPageModel* m_model;
    SSC* m_ssc;
    Stirrer* m_stirrer;
    QWidget* m_groups[2];
    QLabel* m_sensorLabel;
    QComboBox* m_sensor;
    QSpinBox* m_speed;
    QSlider* m_slider;
    QPushButton* m_apply;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    // Setting the spin box or slider from code emits valueChanged just as a user's change does;
    // this marks a Sync in progress, so that the two can be told apart.
    bool m_syncing = false;
};

// ---- Pump ---------------------------------------------------------------------------------------------

class CDevPumpDlg : public CServicePage {
    Q_OBJECT

public:
    CDevPumpDlg(const QString& title, CDeviceForm* owner, Pump* pump);
    ~CDevPumpDlg() override;
    service::PumpPageModel& PageModel() { return *m_model; }
    void Sync() override;

    QPushButton* OnButton() const { return m_on; }
    QPushButton* OffButton() const { return m_off; }
    QLabel* StatusText() const { return m_status; }
    QLineEdit* StateEdit() const { return m_edit; }
    // Whether the button's icon is shown grey.
    bool OnIconGrey() const { return m_onGrey; }
    bool OffIconGrey() const { return m_offGrey; }

protected:
    void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    service::PumpPageModel* m_model;
    Pump* m_pump;
    QPushButton* m_on;
    QPushButton* m_off;
    QLineEdit* m_edit;
    QLabel* m_status;
    // Both start grey, so neither icon stands out before a state is shown. They are kept as flags
    // because a QIcon cannot be asked how it was drawn.
    bool m_onGrey = true;
    bool m_offGrey = true;
};
