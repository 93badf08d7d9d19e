#pragma once
// The pages of the modulator and of the LAAPD and photodiode-array
// detectors: the photoelastic modulator page with its modal advanced
// dialog, the LAAPD page and the photodiode-array page with its plot. Each
// is a thin view over its model: device work goes to the service worker,
// device listeners post to the page through its message handle and the view
// shows the model's state whenever it changes.

#include "service/ApdPage.h"
#include "service/PdaPage.h"
#include "service/PemPage.h"
#include "service/qt/ServicePages.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CLinePlot;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Private messages the modulator's and the LAAPD's listeners post.
inline constexpr unsigned WM_PEM_AMPLITUDE = 0x436;
inline constexpr unsigned WM_PAGE_APD_HV = WM_DETECTOR_HV; // 0x42E
inline constexpr unsigned WM_PAGE_APD_BIAS = 0x53A;
inline constexpr unsigned WM_PAGE_APD_BIAS2 = 0x53B;
inline constexpr unsigned WM_PAGE_APD_DARK_CURRENT = 0x53C;
inline constexpr unsigned WM_PAGE_APD_TEMPERATURE = 0x53D;
inline constexpr unsigned WM_PAGE_APD_STATUS = 0x53E; // wParam the status word

namespace msg {
struct ModulatorAmplitude { float volts; }; // the modulator's drive amplitude
struct ApdBias { int mode; float volts; };   // the LAAPD's bias mode (0 off, 1 on, 2 set) and voltage
struct Nanoamps { float nanoamps; };         // the LAAPD's dark-current back-off
} // namespace msg

QM_MESSAGE_VALUE(WM_PEM_AMPLITUDE, msg::ModulatorAmplitude);
QM_MESSAGE_VALUE(WM_PAGE_APD_BIAS, msg::ApdBias);
QM_MESSAGE_VALUE(WM_PAGE_APD_BIAS2, msg::ApdBias);
QM_MESSAGE_VALUE(WM_PAGE_APD_DARK_CURRENT, msg::Nanoamps);
QM_MESSAGE_VALUE(WM_PAGE_APD_TEMPERATURE, msg::Degrees);

// The pages of type ids 6 (modulator), 12 (LAAPD) and 13 (photodiode
// array), or null for any other id. A page refused at construction (no
// service password, no device) fails when its devices are initialised, so
// the form reports it as a failed creation with the reason.
CDialogQel* CreateDetectorPage(int typeId, const QString& title, CDeviceForm* form);

// ---- Photoelastic modulator ------------------------------------------------------------------

class CDevPEMDlg : public CServicePage {
    Q_OBJECT

public:
    // Throws service::PageError when the owner's service-password check fails.
    CDevPEMDlg(const QString& title, CDeviceForm* owner, std::unique_ptr<service::ServicePem> pem);
    ~CDevPEMDlg() override;
    service::PemPageModel& PageModel() { return *m_model; }
    void Sync() override;
    void OnApply();
    void OnOk();
    // Advanced...: the modal dialog. The hook, when set, is called with the
    // dialog just before it runs (tests drive it).
    void OnAdvanced();
    void SetDialogHook(std::function<void(QDialog*)> hook) { m_dialogHook = std::move(hook); }

    CSmartEdit* AmplitudeEdit() const { return m_amplitude; }
    QLineEdit* AttachedText() const { return m_attached; }
    QLineEdit* TestText() const { return m_test; }
    QLineEdit* StatusText() const { return m_status; }
    QLineEdit* VersionText() const { return m_version; }
    QLineEdit* ModuleIdText() const { return m_moduleId; }
    QLineEdit* ModuleTypeText() const { return m_moduleType; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* AdvancedButton() const { return m_advanced; }
    bool Listening() const { return m_registered; }

protected:
    void OnPageValue(const PrivateMessage& message) override;
    void reject() override;

private:
    service::PemPageModel* m_model;
    bool m_registered = false;
    CSmartEdit* m_amplitude;
    CLinkSlider* m_slider;
    QLineEdit* m_attached;
    QLineEdit* m_test;
    QLineEdit* m_status;
    QLineEdit* m_version;
    QLineEdit* m_moduleId;
    QLineEdit* m_moduleType;
    QPushButton* m_apply;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_advanced;
    std::function<void(QDialog*)> m_dialogHook;
    float m_shown = -1.0f;
};

class CDevPemAdvDlg : public QDialog {
    Q_OBJECT

public:
    // The edits in the order of the dialog.
    static constexpr int kValues = 7;
    CDevPemAdvDlg(service::ServicePem* pem, QWidget* parent);
    service::PemAdvModel& DialogModel() { return m_model; }

    QLineEdit* ValueEdit(int i) const { return m_edits[i]; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* OkButton() const { return m_ok; }
    void OnApply();
    void OnSave();
    void OnOk();

private:
    // The edits into the model's values; false (with a beep) when one is
    // not a number.
    bool TakeValues();
    void ShowValues();

    service::PemAdvModel m_model;
    std::array<QLineEdit*, kValues> m_edits{};
    QPushButton* m_apply;
    QPushButton* m_save;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    bool m_showing = false;
};

// ---- LAAPD detector ------------------------------------------------------------------------------

class CDevAPDDlg : public CServicePage {
    Q_OBJECT

public:
    using ChannelFor = std::function<std::unique_ptr<service::ServiceChannel>(int)>;
    // Throws service::PageError without the service password, the LAAPD
    // device, its detector channel or the modulator.
    CDevAPDDlg(const QString& title, CDeviceForm* owner, std::unique_ptr<service::ServiceApd> apd,
               const ChannelFor& channelFor, bool modulatorPresent);
    ~CDevAPDDlg() override;
    service::ApdPageModel& PageModel() { return *m_model; }
    void Sync() override;

    CSmartEdit* HVEdit() const { return m_hv; }
    CSmartEdit* BiasEdit() const { return m_biasVolts; }
    CSmartEdit* BackOffEdit() const { return m_backOff; }
    CSmartEdit* AutoZeroHVEdit() const { return m_autoZeroHV; }
    CSmartEdit* AutoZeroTimeoutEdit() const { return m_autoZeroTimeout; }
    CSmartEdit* TemperatureEdit() const { return m_temperature; }
    CSmartEdit* FactorEdit() const { return m_factor; }
    QComboBox* BiasModeCombo() const { return m_biasMode; }
    QLineEdit* DetectorTypeText() const { return m_detectorType; }
    QLineEdit* SensorTypeText() const { return m_sensorType; }
    QLineEdit* StatusText() const { return m_status; }
    QLineEdit* OverloadText() const { return m_overload; }
    QPushButton* Button(const QString& name) const;
    bool Listening() const { return m_registered; }

protected:
    void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void OnPageValue(const PrivateMessage& message) override;

private:
    QPushButton* AddButton(const QString& text, const QString& name, QWidget* parent);

    service::ApdPageModel* m_model;
    bool m_registered = false;
    CSmartEdit* m_hv;
    CLinkSlider* m_slider;
    CSmartEdit* m_biasVolts;
    QComboBox* m_biasMode;
    CSmartEdit* m_backOff;
    CSmartEdit* m_autoZeroHV;
    CSmartEdit* m_autoZeroTimeout;
    CSmartEdit* m_temperature;
    CSmartEdit* m_factor;
    QLineEdit* m_detectorType;
    QLineEdit* m_sensorType;
    QLineEdit* m_status;
    QLineEdit* m_overload;
    std::vector<QPushButton*> m_buttons;
    double m_shownAutoZero[2] = {-1.0, -1.0};
    bool m_syncing = false;
};

// ---- Photodiode array --------------------------------------------------------------------------

class QButtonGroup;

class CDevPDADlg : public CServicePage {
    Q_OBJECT

public:
    // Throws service::PageError without an array or with its head not
    // connected. userFolder: where the user's copy of the dark counts lives.
    CDevPDADlg(const QString& title, CDeviceForm* owner, std::unique_ptr<service::ServicePda> pda,
               std::unique_ptr<service::ServicePdaAcquire> acquire, std::unique_ptr<service::ServiceShutter> shutter,
               const QString& userFolder);
    ~CDevPDADlg() override;
    service::PdaPageModel& PageModel() { return *m_model; }
    void Sync() override;
    // The per-user folder of the dark-count copy.
    static QString UserFolder();

    CSmartEdit* SettingEdit(service::PdaSetting which) const { return m_settings[static_cast<int>(which)]; }
    QPushButton* SettingSetButton(service::PdaSetting which) const { return m_settingSet[static_cast<int>(which)]; }
    QRadioButton* PresetRadio(int i) const { return m_presets[i]; }
    QCheckBox* LockBox() const { return m_lock; }
    QCheckBox* AutoRepeatBox() const { return m_autoRepeat; }
    CSmartEdit* SampleCountEdit() const { return m_sampleCount; }
    QLineEdit* CalibrationEdit(int i) const { return m_calibration[i]; }
    QLineEdit* StatusText() const { return m_status; }
    QLineEdit* TestStatusText() const { return m_testStatus; }
    QLineEdit* ArraySizeText() const { return m_arraySize; }
    QLineEdit* ModuleIdText() const { return m_moduleId; }
    QLineEdit* HeadText() const { return m_head; }
    QPushButton* Button(const QString& name) const;
    CLinePlot* Plot() const { return m_plot; }
    // A run of test steps is going on (between S&tart or &Measure and its end).
    bool RunActive() const { return m_runActive; }

private:
    QPushButton* AddButton(const QString& text, const QString& name, QWidget* parent);
    service::PdaSettings TakeSettings() const;
    void ShowSettings(const service::PdaSettings& values);
    // The run: one step per worker task, then the next after 10 ms or the end.
    void BeginRun(std::function<bool()> start);
    void NextStep();

    service::PdaPageModel* m_model;
    std::array<CSmartEdit*, 4> m_settings{};
    std::array<CLinkSlider*, 4> m_sliders{};
    std::array<QPushButton*, 4> m_settingSet{};
    std::array<QRadioButton*, 3> m_presets{};
    QButtonGroup* m_presetGroup;
    QCheckBox* m_lock;
    QCheckBox* m_autoRepeat;
    CSmartEdit* m_sampleCount;
    std::array<QLineEdit*, 3> m_calibration{};
    QLineEdit* m_status;
    QLineEdit* m_testStatus;
    QLineEdit* m_arraySize;
    QLineEdit* m_moduleId;
    QLineEdit* m_head;
    CLinePlot* m_plot;
    std::vector<QPushButton*> m_buttons;
    service::PdaSettings m_shownSettings{-1.0, -1.0, -99.0, -1};
    double m_shownCalibration[3] = {-1e300, -1e300, -1e300};
    int m_plotVersion = 0;
    bool m_runActive = false;
};
