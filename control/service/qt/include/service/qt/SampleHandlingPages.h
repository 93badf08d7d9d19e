#pragma once
// The pages of the sample-handling accessories: the kinetics sample-handling
// unit (timers, delays, self-test) and the titrator with its syringes, and
// the syringe's advanced settings dialog. Thin views over their models.

#include "service/KshuPage.h"
#include "service/SyringeAdvanced.h"
#include "service/TitratorPage.h"
#include "service/qt/ServicePages.h"

#include <array>

class KSHU;
class Syringe;
class Titrator;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// Private messages of the titrator page. The syringe's position has a number
// of its own: 0x5B0 is the steady-state cell page's sensor message, in words.
inline constexpr unsigned WM_PAGE_TITRATOR_JOB_DONE = 0x5B1; // wParam: the job's id
inline constexpr unsigned WM_PAGE_SYRINGE_CHANGED = 0x5B2;  // a syringe's listener: refresh
inline constexpr unsigned WM_PAGE_SYRINGE_POSITION = 0x5B3; // the plunger's position

namespace msg {
struct Millilitres { float ml; }; // a volume
} // namespace msg

QM_MESSAGE_VALUE(WM_PAGE_SYRINGE_POSITION, msg::Millilitres);

class CDevSHUDlg : public CServicePage {
    Q_OBJECT

public:
    CDevSHUDlg(const QString& title, CDeviceForm* owner, KSHU* kshu);
    service::KshuPageModel& PageModel() { return *m_model; }
    void Sync() override;
    void OnSetTimers();
    void OnSetDelays();
    void OnOk();

    struct Row {
        QCheckBox* enable;
        QSpinBox* on;
        QSpinBox* off;
        QLabel* duration;
    };
    const Row& TimerRow(int i) const { return m_timers[i]; }
    const Row& DelayRow(int i) const { return m_delays[i]; }
    QSpinBox* TimersAllOff() const { return m_timersAllOff; }
    QSpinBox* DelaysAllOff() const { return m_delaysAllOff; }
    QPushButton* SetTimersButton() const { return m_setTimers; }
    QPushButton* SetDelaysButton() const { return m_setDelays; }
    QPushButton* OkButton() const { return m_ok; }
    QLabel* StatusText() const { return m_status; }
    QLabel* ModuleIdText() const { return m_moduleId; }
    QLabel* SupplyText(int i) const { return m_supplies[i]; }
    QLabel* TestText(int i) const { return m_tests[i]; }
    QLabel* TestStatusText() const { return m_testStatus; }

private:
    service::KshuTimes Typed() const;

    service::KshuPageModel* m_model;
    std::array<Row, 3> m_timers{};
    std::array<Row, 4> m_delays{};
    QSpinBox* m_timersAllOff;
    QSpinBox* m_delaysAllOff;
    QPushButton* m_setTimers;
    QPushButton* m_setDelays;
    QPushButton* m_ok;
    QLabel* m_status;
    QLabel* m_moduleId;
    std::array<QLabel*, 6> m_supplies{};
    std::array<QLabel*, 11> m_tests{};
    QLabel* m_sqLink;
    QLabel* m_testStatus;
};

// "Syringe - Advanced Settings": modal, for one syringe; its device calls
// run on the service worker while the dialog keeps answering.
class CDevSyringeAdvDlg : public QDialog {
    Q_OBJECT

public:
    explicit CDevSyringeAdvDlg(QWidget* parent = nullptr);
    void SetSyringe(Syringe* syringe);
    service::SyringeAdvModel* Model() const { return m_model.get(); }
    // Reads the syringe (on the worker) and shows the fields.
    void Initialise();
    void OnApply();
    void OnSave();
    void Sync();
    // Work on the service worker (inline without one), then after on the
    // GUI thread while the dialog lives.
    void Work(std::function<void()> work, std::function<void()> after = {});
    bool Pending() const { return m_pending > 0; }

    CSmartEdit* SpeedEdit() const { return m_speed; }
    CSmartEdit* ReturnEdit() const { return m_return; }
    CSmartEdit* BackoffEdit() const { return m_backoff; }
    QRadioButton* HalfStep() const { return m_half; }
    QRadioButton* FullStep() const { return m_full; }
    QLabel* StrokeText() const { return m_stroke; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* SaveButton() const { return m_save; }

public slots:
    void accept() override;

private:
    // The three step fields into the model; false, after a warning naming
    // the field, when one holds no value (nothing is applied or saved).
    bool Take();

    // Shared with the work queued on the worker, which may outlive the dialog.
    std::shared_ptr<service::SyringeAdvModel> m_model;
    CSmartEdit* m_speed;
    CSmartEdit* m_return;
    CSmartEdit* m_backoff;
    QRadioButton* m_half;
    QRadioButton* m_full;
    QLabel* m_stroke;
    QPushButton* m_apply;
    QPushButton* m_save;
    int m_pending = 0;
};

class CDevTitratorDlg : public CServicePage {
    Q_OBJECT

public:
    CDevTitratorDlg(const QString& title, CDeviceForm* owner, Titrator* titrator);
    ~CDevTitratorDlg() override;
    service::TitratorPageModel& PageModel() { return *m_model; }
    void Sync() override;

    void OnCommand(service::TitratorCommand command);
    void OnSetPort();
    void OnAdvanced();
    void OnClose();

    QComboBox* NumberList() const { return m_number; }
    QComboBox* VolumeList() const { return m_volume; }
    QComboBox* ValveList() const { return m_valve; }
    CSmartEdit* VolumeEdit() const { return m_entry; }
    QLineEdit* CurrentVolume() const { return m_current; }
    QLineEdit* ValveNumber() const { return m_valveNumber; }
    QLineEdit* SyringeName() const { return m_name; }
    QLineEdit* ConnectionText() const { return m_connection; }
    QPushButton* Button(service::TitratorCommand command) const;
    QPushButton* ResetButton() const { return m_reset; }
    QPushButton* InitialiseButton() const { return m_initialise; }
    QPushButton* CloseButton() const { return m_close; }
    QPushButton* SetPortButton() const { return m_setPort; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* AdvancedButton() const { return m_advanced; }
    CLed* InputLed() const { return m_input; }
    CLed* OutputLed() const { return m_output; }
    CLed* SyringeLed() const { return m_syringeBusy; }
    CLed* ValveLed() const { return m_valveBusy; }

protected:
    void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void OnPageValue(const PrivateMessage& message) override;
    // A pick-up, dispense, add or remove job while it runs.
    std::string DeviceActivity() const override;

private:
    // The syringe volume, the volume entry and the valve into the model.
    // An entry that holds no value is refused (false, after a warning naming
    // the field) when the command moves by it; otherwise the page keeps the
    // entry it had.
    bool TakeData(bool entryNeeded = false);

    service::TitratorPageModel* m_model;
    QLineEdit* m_name;
    QComboBox* m_number;
    QComboBox* m_volume;
    CSmartEdit* m_entry;
    QComboBox* m_valve;
    QLineEdit* m_current;
    QLineEdit* m_valveNumber;
    std::array<QPushButton*, 4> m_commands{};
    QPushButton* m_reset;
    QPushButton* m_initialise;
    QPushButton* m_close;
    QLineEdit* m_connection;
    QPushButton* m_setPort;
    QPushButton* m_save;
    QPushButton* m_advanced;
    QPushButton* m_absolute;
    QPushButton* m_prime;
    CLed* m_input;
    CLed* m_output;
    CLed* m_syringeBusy;
    CLed* m_valveBusy;
    unsigned m_valvePings = 0;
    unsigned m_syringePings = 0;
};
