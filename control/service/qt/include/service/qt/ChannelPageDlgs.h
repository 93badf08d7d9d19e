#pragma once
// The photometric channel page with its two modal dialogs (DC and AC
// channel), the electronics and communications page and the data
// acquisition settings and test page. Each is a thin view over its model:
// device work goes to the service worker, the view shows the model's state
// whenever it changes. The modal dialogs hold their model shared with the
// worker tasks they post, so that closing a dialog while its work runs
// stops that work at its next wait without leaving it a dangling model.

#include "service/ChannelDialogs.h"
#include "service/ChannelPages.h"
#include "service/ElectronicsPages.h"
#include "service/qt/ServicePages.h"

#include <QDialog>

#include <array>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Private messages the channel listeners post to the page and its dialogs.
inline constexpr unsigned WM_PAGE_DETECTOR_HV = WM_DETECTOR_HV; // 0x42E
inline constexpr unsigned WM_PAGE_DETECTOR_OFFSET = 0x42F;
inline constexpr unsigned WM_PAGE_DETECTOR_TARGET = 0x433; // wParam whole volts
inline constexpr unsigned WM_PAGE_ACQTEST_SHOW = 0x479;

namespace msg {
struct ChannelOffset { float volts; }; // a detector channel's offset voltage
} // namespace msg

QM_MESSAGE_VALUE(WM_PAGE_DETECTOR_OFFSET, msg::ChannelOffset);

// The pages of type ids 7-11 (detector channels), 33 (electronics) and 36
// (acquisition test), or null for any other id. A channel page whose
// channel is not installed fails when its devices are initialised, so the
// form reports it as a failed creation.
CDialogQel* CreateChannelServicePage(int typeId, const QString& title, CDeviceForm* form);

// ---- Photometric channel page -------------------------------------------------------------------

class CDevPMUDlg : public CServicePage {
    Q_OBJECT

public:
    // Throws service::PageError when the title names no installed channel.
    CDevPMUDlg(const QString& title, CDeviceForm* owner);
    ~CDevPMUDlg() override;
    service::PmuPageModel& PageModel() { return *m_model; }
    void Sync() override;

    // Advanced...: the modal dialog that fits the channel. The hook, when
    // set, is called with the dialog just before it runs (tests drive it).
    void OnAdvanced();
    void SetDialogHook(std::function<void(QDialog*)> hook) { m_dialogHook = std::move(hook); }

    CSmartEdit* HVEdit() const { return m_hv; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* ZeroButton() const { return m_zero; }
    QPushButton* AutoPMButton() const { return m_autoPM; }
    QPushButton* AdvancedButton() const { return m_advanced; }
    QPushButton* UpdateButton() const { return m_update; }
    QLineEdit* StatusText() const { return m_status; }
    QLineEdit* SelfTestText() const { return m_selfTest; }
    QLineEdit* ModuleIdText() const { return m_moduleId; }
    bool HasOwnHV() const { return m_hasHV; }

protected:
    void OnPageValue(const PrivateMessage& message) override;

private:
    service::PmuPageModel* m_model;
    PMU* m_device;
    bool m_hasHV = true;
    bool m_registered = false;
    CSmartEdit* m_hv;
    CLinkSlider* m_slider;
    QPushButton* m_zero;
    QPushButton* m_autoPM;
    QPushButton* m_apply;
    QPushButton* m_advanced;
    QPushButton* m_update;
    QPushButton* m_close;
    QLineEdit* m_status;
    QLineEdit* m_selfTest;
    QLineEdit* m_moduleId;
    std::function<void(QDialog*)> m_dialogHook;
    bool m_syncing = false;
};

// What both modal dialogs share: the model's life, the posting of its
// work through the page, the listeners' messages and the close protocol.
class CChannelDialog : public QDialog {
    Q_OBJECT

public:
    CChannelDialog(std::shared_ptr<service::ChannelDialogModel> model, CServicePage* page);
    ~CChannelDialog() override;
    // The work on the service worker, skipped once the dialog has closed;
    // then, on the GUI thread while the dialog lives, Sync and after.
    void Post(std::function<void()> work, std::function<void()> after = {});
    virtual void Sync() = 0;
    // Closing: the running work stops at its next wait, the listeners go
    // and the busy mark is given back.
    void Finish();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    // One message of words, and one with a typed value, from the listeners.
    virtual void OnMessage(unsigned, uintptr_t, intptr_t) {}
    virtual void OnMessageValue(const PrivateMessage&) {}
    service::PageHooks MakeHooks();
    MessageHandle Handle() const { return m_handle; }

    std::shared_ptr<service::ChannelDialogModel> m_base;
    QPointer<CServicePage> m_page;

private:
    MessageHandle m_handle;
    std::shared_ptr<std::atomic<bool>> m_syncQueued = std::make_shared<std::atomic<bool>>(false);
    bool m_finished = false;
};

class CDevPMUAdvDlg : public CChannelDialog {
    Q_OBJECT

public:
    CDevPMUAdvDlg(CServicePage* page, service::ServiceChannel& channel, double startHV);
    service::PmuAdvModel& DialogModel() { return *m_model; }
    void Sync() override;
    double LastHV() const { return m_model->LastHV(); }
    void OnOk();

    CSmartEdit* ParameterEdit(int i) const { return m_parameters[i]; } // target, window, settling, timeout
    CSmartEdit* OffsetEdit() const { return m_offset; }
    QLineEdit* ResultHV() const { return m_resultHV; }
    QLineEdit* ResultOffset() const { return m_resultOffset; }
    QLineEdit* AutoPMStatus() const { return m_autoPMStatus; }
    QComboBox* CurrentGain() const { return m_currentGain; }
    QComboBox* MaxAgcGain() const { return m_maxAgc; }
    QCheckBox* AgcBox() const { return m_agc; }
    QGroupBox* GainGroup() const { return m_gainGroup; }
    QPushButton* AutoPMButton() const { return m_autoPM; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* GetOffsetButton() const { return m_getOffset; }
    QPushButton* SetOffsetButton() const { return m_setOffset; }

protected:
    void OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void OnMessageValue(const PrivateMessage& message) override;

private:
    service::AutoPMParameters Parameters() const;

    std::shared_ptr<service::PmuAdvModel> m_model;
    std::array<CSmartEdit*, 4> m_parameters{};
    QLineEdit* m_signal;
    QLineEdit* m_error;
    QLineEdit* m_resultHV;
    QLineEdit* m_resultOffset;
    QLineEdit* m_autoPMStatus;
    CSmartEdit* m_offset;
    QGroupBox* m_gainGroup;
    QComboBox* m_currentGain;
    QComboBox* m_maxAgc;
    QCheckBox* m_agc;
    QPushButton* m_autoPM;
    QPushButton* m_save;
    QPushButton* m_ok;
    QPushButton* m_getOffset;
    QPushButton* m_setOffset;
    bool m_syncing = false;
};

class CDevACPMUAdvDlg : public CChannelDialog {
    Q_OBJECT

public:
    CDevACPMUAdvDlg(CServicePage* page, service::ServiceChannel& channel);
    service::AcPmuAdvModel& DialogModel() { return *m_model; }
    void Sync() override;

    QComboBox* GainCombo() const { return m_gain; }
    QRadioButton* FrequencyRadio(int i) const { return m_frequency[i]; }
    QCheckBox* ReducedGainBox() const { return m_reduced; }
    QPushButton* FrequencySetButton() const { return m_setFrequency; }
    QCheckBox* LockBox() const { return m_lock; }
    CSmartEdit* PhaseEdit(int mode) const { return m_phase[mode]; }
    QPushButton* PhaseSetButton(int mode) const { return m_setPhase[mode]; }
    QPushButton* AutotuneButton(int mode) const { return m_autotune[mode]; }
    CSmartEdit* TrimEdit(int i) const { return m_trim[i]; }
    QPushButton* TrimSetButton() const { return m_setTrims; }
    QCheckBox* PemInjectBox() const { return m_pemInject; }
    QCheckBox* DemodTestBox() const { return m_demodTest; }
    QCheckBox* SelectAmpBox() const { return m_selectAmp; }
    QRadioButton* AmplifierRadio(int i) const { return m_amplifier[i]; }
    QPushButton* TestSetButton() const { return m_setTest; }
    QCheckBox* SubchannelBox(int i) const { return m_sub[i]; }
    QComboBox* LowPassCombo() const { return m_lowPass; }
    QComboBox* TestDacCombo() const { return m_testDac; }
    QPushButton* DigitalSetButton() const { return m_setDigital; }
    QLineEdit* AttachedText() const { return m_attached; }
    QLineEdit* StatusCodeText() const { return m_statusCode; }
    QLineEdit* TestResultText() const { return m_testResult; }

private:
    std::shared_ptr<service::AcPmuAdvModel> m_model;
    QComboBox* m_gain;
    std::array<QRadioButton*, 2> m_frequency{};
    QCheckBox* m_reduced;
    QPushButton* m_setFrequency;
    QLineEdit* m_attached;
    QLineEdit* m_statusCode;
    QLineEdit* m_testResult;
    QCheckBox* m_lock;
    QGroupBox* m_settingsGroup;
    std::array<CSmartEdit*, 2> m_phase{};
    std::array<QPushButton*, 2> m_setPhase{};
    std::array<QPushButton*, 2> m_autotune{};
    std::array<QWidget*, 2> m_phaseRow{};
    QGroupBox* m_trimGroup;
    std::array<CSmartEdit*, 2> m_trim{};
    QPushButton* m_setTrims;
    QGroupBox* m_testGroup;
    QCheckBox* m_pemInject;
    QCheckBox* m_demodTest;
    QCheckBox* m_selectAmp;
    std::array<QRadioButton*, 2> m_amplifier{};
    QPushButton* m_setTest;
    std::array<QCheckBox*, 3> m_sub{};
    QComboBox* m_lowPass;
    QComboBox* m_testDac;
    QPushButton* m_setDigital;
    bool m_syncing = false;
};

// ---- Electronics and communications page ------------------------------------------------------

class CDevEUCommsDlg : public CServicePage {
    Q_OBJECT

public:
    CDevEUCommsDlg(const QString& title, CDeviceForm* owner);
    service::CommsPageModel& PageModel() { return *m_model; }
    void Sync() override;
    // System Reset: the question, then the device window's reset with this
    // page's steps; it runs to its end whatever becomes of the page.
    void OnSystemReset();

    QPushButton* StatusButton() const { return m_getStatus; }
    QPushButton* SelfTestButton() const { return m_selfTest; }
    QPushButton* EchoButton() const { return m_echo; }
    QPushButton* ResetButton() const { return m_reset; }
    CSmartEdit* RepetitionsEdit() const { return m_repetitions; }
    QLineEdit* OnlineText() const { return m_online; }
    QLineEdit* StatusResult() const { return m_statusResult; }
    QLineEdit* SelfTestResult() const { return m_selfTestResult; }
    QLineEdit* EchoResult() const { return m_echoResult; }
    QLineEdit* UptimeText() const { return m_uptime; }
    QLineEdit* SupplyText(int i) const { return m_supplies[i]; }
    QCheckBox* ModuleBox(int i) const { return m_modules[i]; }

protected:
    // A reset or calibration of the device window that runs.
    std::string DeviceActivity() const override;

private:
    void TakeRepetitions();

    service::CommsPageModel* m_model;
    QLineEdit* m_online;
    QLineEdit* m_moduleType;
    QLineEdit* m_uptime;
    QLineEdit* m_pld;
    QLineEdit* m_main;
    QLineEdit* m_boot;
    QLineEdit* m_fitted;
    QLineEdit* m_booted;
    std::array<QCheckBox*, 10> m_modules{};
    QLineEdit* m_temperature1;
    QLineEdit* m_temperature2;
    QLineEdit* m_rack;
    std::array<QLineEdit*, 6> m_supplies{};
    QPushButton* m_getStatus;
    QLineEdit* m_statusResult;
    QPushButton* m_selfTest;
    QLineEdit* m_selfTestResult;
    QPushButton* m_echo;
    CSmartEdit* m_repetitions;
    QLineEdit* m_echoResult;
    QPushButton* m_reset;
};

// ---- Data acquisition settings and test page ----------------------------------------------------

class CDevAcqtestDlg : public CServicePage {
    Q_OBJECT

public:
    CDevAcqtestDlg(const QString& title, CDeviceForm* owner);
    service::AcqTestPageModel& PageModel() { return *m_model; }
    void Sync() override;

    CSmartEdit* SamplePeriodEdit() const { return m_period; }
    QPushButton* SetButton() const { return m_set; }
    QCheckBox* DisableOversamplingBox() const { return m_disable; }
    QCheckBox* OversampledBox() const { return m_oversampled; }
    QRadioButton* ChannelRadio(int i) const { return m_channels[i]; }
    CSmartEdit* RepeatsEdit() const { return m_repeats; }
    CSmartEdit* SamplesEdit() const { return m_samples; }
    QCheckBox* AutoPMBox() const { return m_autoPMBox; }
    QCheckBox* MonitorBox() const { return m_monitor; }
    QPushButton* AutoPMButton() const { return m_autoPM; }
    QPushButton* AcquireButton() const { return m_acquire; }
    QLineEdit* ResultText() const { return m_result; }

protected:
    void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    // The dialog's values into the model (GUI thread).
    void TakeValues();

    service::AcqTestPageModel* m_model;
    CSmartEdit* m_period;
    QPushButton* m_set;
    QCheckBox* m_disable;
    QCheckBox* m_oversampled;
    QButtonGroup* m_channelGroup;
    std::array<QRadioButton*, 5> m_channels{};
    CSmartEdit* m_repeats;
    CSmartEdit* m_samples;
    QCheckBox* m_autoPMBox;
    QCheckBox* m_monitor;
    QPushButton* m_autoPM;
    QPushButton* m_acquire;
    QLineEdit* m_result;
    bool m_syncing = false;
};
