#pragma once
// The device pages of the service window built so far: monochromators
// (electronics unit, emission, QZ series, slits), attenuator, filter wheel
// and the stepper motors, and the page factory that makes them from a type
// id. Each is a thin view over its model: buttons send the model's commands
// to the service worker, and the view shows the model's state whenever it
// changes. Device listeners post to the page through its message handle.

#include "service/LightPathPages.h"
#include "service/MonoPages.h"
#include "service/MotorPage.h"
#include "service/qt/DeviceThread.h"
#include "service/qt/DialogQel.h"
#include "shell/qt/PrivateMessage.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

// The manual's topic of the device window, opened by its Help button, and
// the sections of the pages that have a Help button of their own.
inline constexpr char kDeviceWindowHelpPage[] = "control-window.html#devices";
inline constexpr char kMonoPageHelpPage[] = "control-window.html#devices-mono";
inline constexpr char kSlitMonoPageHelpPage[] = "control-window.html#devices-slit-mono";
inline constexpr char kPdaPageHelpPage[] = "control-window.html#devices-pda";
inline constexpr char kKshuPageHelpPage[] = "control-window.html#devices-kshu";

class Attenuator;
class CDeviceForm;
class CLinkSlider;
class CLinkSpin;
class CSmartEdit;
class Mono;
class Motor;
class QButtonGroup;
class QHBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

// Private messages the device listeners post to the pages. The
// monochromators' wavelength and bandwidth are the program's own messages,
// with their value in nm; the slit widths likewise.
inline constexpr unsigned WM_PAGE_MONO_WAVELENGTH = WM_MONO_WAVELENGTH;     // 0x52C
inline constexpr unsigned WM_PAGE_MONO_BANDWIDTH = WM_MONO_BANDWIDTH;       // 0x52A
inline constexpr unsigned WM_PAGE_MONO_SLIT1 = 0x5A1;
inline constexpr unsigned WM_PAGE_MONO_SLIT2 = 0x5A2;
inline constexpr unsigned WM_PAGE_EMMONO_WAVELENGTH = WM_EMMONO_WAVELENGTH; // 0x4CF
inline constexpr unsigned WM_PAGE_MOTOR_POSITION = 0x5A3;
inline constexpr unsigned WM_PAGE_ATTENUATOR_POSITION = 0x522;
inline constexpr unsigned WM_PAGE_ATTENUATOR_OPEN_POSITION = 0x5A4;

QM_MESSAGE_VALUE(WM_PAGE_MONO_SLIT1, msg::Nanometres);
QM_MESSAGE_VALUE(WM_PAGE_MONO_SLIT2, msg::Nanometres);

// The page of typeId titled title, or null when none is built for it.
CDialogQel* CreateServicePage(int typeId, const QString& title, CDeviceForm* form);

// A window shows its model's state; a page then keeps the buttons disabled
// while something runs on its device, and shows its state once more when it
// gives them back.
template <class Window> void SyncWindow(Window& window) {
    window.Sync();
    if constexpr (std::is_base_of_v<CDialogQel, Window>) {
        if (window.GuardControls())
            window.Sync();
    }
}

// What runs on the GUI thread after a window's work on the worker: the window
// shows its model's state, then after runs; nothing once the window is gone.
template <class Window>
std::function<void()> SyncThen(QPointer<Window> self, std::function<void()> after) {
    return [self, after = std::move(after)] {
        if (!self)
            return;
        SyncWindow(*self);
        if (after)
            after();
    };
}

// The changed hook of a window's page model: however often the worker
// reports a change, one sync at a time is queued to the GUI thread, and none
// once the window is gone.
template <class Window>
std::function<void()> QueuedSyncHook(QPointer<Window> self,
                                     std::shared_ptr<std::atomic<bool>> queued) {
    return [self, queued] {
        if (queued->exchange(true))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, queued] {
                queued->store(false);
                if (self)
                    SyncWindow(*self);
            },
            Qt::QueuedConnection);
    };
}

// What every page here shares: the hooks that bring the model's requests
// to the GUI thread, the worker commands and the message handle.
class CServicePage : public CDialogQel {
    Q_OBJECT

public:
    CServicePage(std::unique_ptr<service::DialogQelModel> model, CDeviceForm* owner);
    ~CServicePage() override;

    MessageHandle Handle() const { return m_handle; }
    // Runs the command on the service worker and shows the state after it.
    void Run(std::function<void()> command, std::function<void()> after = {});
    // The same for a long command: the page says what runs (what) and keeps
    // the buttons that would start another command disabled until it ends.
    void RunLong(const char* what, std::function<void()> command, std::function<void()> after = {});
    void OnRefresh() override;
    // Shows the model's state.
    virtual void Sync() = 0;

    // The page's "&Help" button: it opens the page's section of the manual
    // (helpPage), which F1 in the page opens too.
    QPushButton* MakeHelpButton(const char* helpPage);

protected:
    service::PageHooks MakeHooks();
    // OK and Cancel at the right of a row of their own, for the page's layout.
    struct OkCancelRow {
        QHBoxLayout* row;
        QPushButton* ok;
        QPushButton* cancel;
    };
    OkCancelRow MakeOkCancelRow();
    // One message of words from the page's listeners.
    virtual void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    // One message with a typed value (read with message.Value<M>()).
    virtual void OnPageValue(const PrivateMessage& message);
    bool event(QEvent* event) override;
    static support::Clock& WorkerClock();
    static std::string SupportAddress();

private:
    MessageHandle m_handle;
    std::shared_ptr<std::atomic<bool>> m_syncQueued = std::make_shared<std::atomic<bool>>(false);
    bool m_refreshQueued = false;
};

// ---- Monochromator pages -------------------------------------------------------------------

class CDevEUMonoDlg : public CServicePage {
    Q_OBJECT

public:
    CDevEUMonoDlg(const QString& title, CDeviceForm* owner, Mono* mono);
    ~CDevEUMonoDlg() override;
    service::EUMonoPageModel& PageModel() { return *m_model; }
    bool IsMoving() const { return m_model->State().moving; }
    void Sync() override;
    void OnOk();

    CSmartEdit* WavelengthEdit() const { return m_wavelength; }
    CSmartEdit* BandwidthEdit() const { return m_bandwidth; }
    QPushButton* SetWavelengthButton() const { return m_setWavelength; }
    QPushButton* SetBandwidthButton() const { return m_setBandwidth; }
    QPushButton* ResetButton() const { return m_reset; }
    QPushButton* ParkButton() const { return m_park; }
    QPushButton* ReloadButton() const { return m_reload; }
    QPushButton* RecalibrateButton() const { return m_recalibrate; }
    QLabel* StatusText() const { return m_status; }
    QLabel* ReachedText() const { return m_reached; }

protected:
    void OnPageValue(const PrivateMessage& message) override;
    void reject() override;

private:
    service::EUMonoPageModel* m_model;
    Mono* m_mono;
    CSmartEdit* m_wavelength;
    CLinkSlider* m_wavelengthSlider;
    CSmartEdit* m_bandwidth;
    CLinkSlider* m_bandwidthSlider;
    QPushButton* m_setWavelength;
    QPushButton* m_setBandwidth;
    QPushButton* m_reset;
    QPushButton* m_park;
    QPushButton* m_reload;
    QPushButton* m_recalibrate;
    QLabel* m_status;
    QLabel* m_reached;
    QLabel* m_monoId;
    QLabel* m_temperature;
    QLabel* m_calFile;
    QLabel* m_calTemp;
    double m_maxShown = -1.0;
};

// The emission page and its QZ-series twin.
class CDevEmMonoDlg : public CServicePage {
    Q_OBJECT

public:
    CDevEmMonoDlg(service::WavelengthMonoPageModel::Kind kind, const QString& title,
                  CDeviceForm* owner, Mono* mono);
    ~CDevEmMonoDlg() override;
    service::WavelengthMonoPageModel& PageModel() { return *m_model; }
    bool IsMoving() const { return m_model->State().moving; }
    void Sync() override;
    CSmartEdit* WavelengthEdit() const { return m_wavelength; }
    QPushButton* SetButton() const { return m_set; }
    QLabel* StatusText() const { return m_status; }
    QLabel* ReachedText() const { return m_reached; }

protected:
    void OnPageValue(const PrivateMessage& message) override;
    void reject() override;

private:
    service::WavelengthMonoPageModel* m_model;
    Mono* m_mono;
    CSmartEdit* m_wavelength;
    CLinkSlider* m_slider;
    QPushButton* m_set;
    QLabel* m_status;
    QLabel* m_reached;
    double m_rangeShown[2] = {-1.0, -1.0};
};

class CDevQzMonoDlg : public CDevEmMonoDlg {
    Q_OBJECT

public:
    CDevQzMonoDlg(const QString& title, CDeviceForm* owner, Mono* mono)
        : CDevEmMonoDlg(service::WavelengthMonoPageModel::Kind::Qz, title, owner, mono) {}
};

class CDevMonoDlg : public CServicePage {
    Q_OBJECT

public:
    CDevMonoDlg(const QString& title, CDeviceForm* owner, Mono* mono);
    ~CDevMonoDlg() override;
    service::SlitMonoPageModel& PageModel() { return *m_model; }
    bool IsMoving() const { return m_model->State().moving; }
    void Sync() override;
    QLabel* StatusText() const { return m_status; }

protected:
    void OnPageValue(const PrivateMessage& message) override;
    void reject() override;

private:
    service::SlitMonoPageModel* m_model;
    Mono* m_mono;
    CSmartEdit* m_edits[3];
    QPushButton* m_setWavelength;
    QPushButton* m_setSlits;
    QPushButton* m_setAll;
    QPushButton* m_reset;
    QLabel* m_status;
    QLabel* m_reached;
};

// ---- Attenuator and filter wheel --------------------------------------------------------------

class CDevAttenuatorDlg : public CServicePage {
    Q_OBJECT

public:
    CDevAttenuatorDlg(const QString& title, CDeviceForm* owner, Attenuator* attenuator);
    ~CDevAttenuatorDlg() override;
    service::AttenuatorPageModel& PageModel() { return *m_model; }
    void Sync() override;
    void OnPositionReleased();
    void OnOpenLimitReleased();
    QSlider* PositionSlider() const { return m_position; }
    QSlider* LimitSlider() const { return m_limit; }
    QPushButton* OpenButton() const { return m_open; }
    QPushButton* CloseButton() const { return m_close; }
    // The selection shown on the position slider: 0..this.
    int SelectionEnd() const { return m_selectionEnd; }

protected:
    void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;

private:
    service::AttenuatorPageModel* m_model;
    Attenuator* m_device;
    QSlider* m_position;
    QSlider* m_limit;
    QPushButton* m_open;
    QPushButton* m_close;
    QPushButton* m_ok;
    int m_selectionEnd = 0;
};

class FilterWheel;
class CDevFilterDlg : public CServicePage {
    Q_OBJECT

public:
    CDevFilterDlg(const QString& title, CDeviceForm* owner, FilterWheel* wheel);
    service::FilterPageModel& PageModel() { return *m_model; }
    void Sync() override;
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* ReloadButton() const { return m_reload; }
    QLineEdit* NameEdit(int i) const { return m_names[i]; }

private:
    void TakeNames();

    service::FilterPageModel* m_model;
    QButtonGroup* m_radios;
    QLineEdit* m_names[8];
    QPushButton* m_reset;
    QPushButton* m_save;
    QPushButton* m_reload;
};

// ---- Stepper motor ------------------------------------------------------------------------------

class CDevEUMotorDlg : public CServicePage {
    Q_OBJECT

public:
    // Throws service::PageError when the owner's service-password check fails.
    CDevEUMotorDlg(const QString& title, CDeviceForm* owner);
    ~CDevEUMotorDlg() override;
    service::MotorPageModel& PageModel() { return *m_model; }
    void Sync() override;
    void OnMove();

    CSmartEdit* PositionEdit() const { return m_position; }
    CLinkSpin* NudgeSpin() const { return m_nudge; }
    QComboBox* StepSizeCombo() const { return m_stepSize; }
    QComboBox* CalibrationCombo() const { return m_calibration; }
    QComboBox* StepModeCombo() const { return m_stepMode; }
    QCheckBox* LockBox() const { return m_lock; }
    QPushButton* MoveButton() const { return m_move; }
    QPushButton* ZeroButton() const { return m_zero; }
    QPushButton* SetCalibrationButton() const { return m_setCalibration; }
    QPushButton* SaveFlashButton() const { return m_saveFlash; }
    QPushButton* RestoreButton() const { return m_restore; }
    QLabel* TargetText() const { return m_target; }
    QLabel* ErrorText() const { return m_error; }
    QWidget* AdvancedGroup() const { return m_advanced; }

protected:
    void OnPageMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void reject() override;
    // A move the page started, until the motor is no longer busy.
    std::string DeviceActivity() const override;

private:
    void TakeData();

    service::MotorPageModel* m_model;
    Motor* m_motor;
    CSmartEdit* m_position;
    CLinkSlider* m_positionSlider;
    CLinkSpin* m_positionSpin;
    CLinkSpin* m_nudge;
    QPushButton* m_move;
    QComboBox* m_stepSize;
    QComboBox* m_calibration;
    QPushButton* m_setCalibration;
    CSmartEdit* m_calValue;
    QPushButton* m_setCalValue;
    QPushButton* m_zero;
    QPushButton* m_resetMotor;
    QLabel* m_target;
    QLabel* m_flags[7];
    QLabel* m_error;
    QLabel* m_errorCount;
    QCheckBox* m_lock;
    QWidget* m_advanced;
    QComboBox* m_stepMode;
    QSpinBox* m_speeds[2];
    QLabel* m_speedFigures[2];
    QComboBox* m_acceleration;
    QCheckBox* m_profiling;
    CSmartEdit* m_currents[2];
    CSmartEdit* m_pfd;
    QCheckBox* m_backlash;
    CSmartEdit* m_backlashCount;
    QPushButton* m_setBacklash;
    QComboBox* m_direction;
    CSmartEdit* m_timeout;
    CSmartEdit* m_limit;
    QCheckBox* m_motorEnabled;
    QCheckBox* m_calEnabled;
    QPushButton* m_saveFlash;
    QPushButton* m_restore;
    bool m_syncing = false;
};
