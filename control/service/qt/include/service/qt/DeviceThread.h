#pragma once
// The device service window: CDeviceThread is the object the main frame
// keeps (the window "runs" while its frame is open); it owns the service
// worker, the three poll-list timers and the instrument-wide sequences
// (System Reset, Calibrate Zero Offsets), and makes the frame on demand.
// CDeviceFrame ("Device Window") holds the form CDeviceForm: the device
// list of 25 rows, the four buttons and the open pages.

#include "service/PollLists.h"
#include "service/ServicePasswordRules.h"
#include "service/ServiceSequences.h"
#include "service/ServiceWorker.h"
#include "service/qt/DialogQel.h"
#include "shell/ProgramHost.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDialogQel;
class CDeviceForm;
class CDeviceFrame;
class CDevPleaseWaitDlg;
class QLabel;
class QListWidget;
class QMainWindow;
class QPushButton;

class CDeviceThread : public QObject, public DeviceWindowHost {
    Q_OBJECT

public:
    // devices and store default to the process-wide devices and the
    // installation's settings.
    explicit CDeviceThread(support::Clock& clock = support::SystemClock(),
                           std::shared_ptr<service::ServiceDevices> devices = nullptr,
                           std::shared_ptr<service::ServicePasswordStore> store = nullptr);
    ~CDeviceThread() override;
    static CDeviceThread* Current();

    void Open() override;
    // Open and not closing: a frame that closes hides at once and goes when
    // its commands have let go.
    bool IsRunning() const override { return m_frame != nullptr; }
    void RequestClose() override;
    // The open frame starts to close (it stays alive, hidden, until its
    // commands have let go; a new one may open meanwhile).
    void FrameClosing(CDeviceFrame* frame);

    // WM_OPEN_DEVICE_PAGE (description or empty, type id or -1) and
    // WM_SHOW_CHANNEL_PAGE: the window opens first.
    void OpenDevicePage(const QString& description, int typeId);
    void OpenDevicePage(const std::string& description, int typeId) override;
    void ShowChannelPage(int channel) override;

    void AddPollWindow(QObject* page, int list);
    void RemovePollWindow(QObject* page);
    // One tick of a poll list: WM_REFRESH to each of its live members.
    void PollTick(int list);
    const service::PollLists& PollLists() const { return m_lists; }

    service::ServiceWorker& Worker() { return *m_worker; }
    service::ServiceDevices& Devices() { return *m_devices; }
    service::ServicePasswordStore& PasswordStore() { return *m_store; }
    CDeviceFrame* Frame() const { return m_frame; }
    CDeviceForm* Form() const;

    // ---- System Reset and Calibrate Zero Offsets ----------------------------
    // A sequence the form starts belongs to this object, not to the window:
    // closing the window leaves it to finish its steps, every wait at its
    // full length, so that the instrument ends as the sequence leaves it.
    // Until its end the main window is busy (its controls locked, Acquire
    // with them) and its status line says what runs; the boxes of the end
    // are shown whether a window is open or not. Only the program's end
    // (this object's) cuts a sequence short. False, nothing started, while
    // one runs or once the worker has stopped.
    bool StartSystemReset();
    bool StartCalibration();
    // The electronics page's System Reset (its own steps and texts), run as
    // the window's reset is: the page may close, or the window, and the
    // reset still runs to its end with the main window busy. done runs on
    // the GUI thread after the end's boxes (not at the program's end).
    bool StartPageSystemReset(std::function<void()> done);
    // What runs ("System reset running..."), or null.
    const char* Sequence() const { return m_sequence; }
    bool SequenceRunning() const { return m_sequence != nullptr; }
    // The voltages of channels 1..5 that the last calibration switched off.
    const float* SavedHV() const { return m_savedHV; }
    std::string Activity() const override { return m_sequence ? m_sequence : ""; }

    // The pages the factory builds (the device pages built so far unless
    // another factory is set).
    using PageFactory = std::function<CDialogQel*(int typeId, const QString& title, CDeviceForm* form)>;
    void SetPageFactory(PageFactory factory) { m_factory = std::move(factory); }
    const PageFactory& Factory() const { return m_factory; }

private:
    void UpdateTimers();
    struct SequenceResult {
        service::SequenceOutcome outcome;
        float saved[6] = {};
        std::function<void()> done;
    };
    bool StartSequence(const char* what, std::function<void()> work, std::shared_ptr<SequenceResult> result);
    // On the GUI thread, once the sequence's work is over.
    void EndSequence(const SequenceResult& result);
    void ShowOnMainWindow(const char* what);
    void RestoreMainWindowStatus();

    std::unique_ptr<service::ServiceWorker> m_worker;
    std::shared_ptr<service::ServiceDevices> m_devices;
    std::shared_ptr<service::ServicePasswordStore> m_store;
    QPointer<CDeviceFrame> m_frame;
    std::vector<QPointer<CDeviceFrame>> m_closingFrames;
    service::PollLists m_lists;
    std::map<service::PollLists::Member, QPointer<QObject>> m_members;
    QTimer m_timers[service::PollLists::kCount];
    PageFactory m_factory;
    // The sequences' own commands: stopped only with the worker.
    std::shared_ptr<service::CommandLife> m_sequenceLife;
    const char* m_sequence = nullptr;
    bool m_busyHeld = false;
    float m_savedHV[6] = {};
    QPointer<QMainWindow> m_statusWindow;
    QString m_statusBefore;
    QString m_statusShown;
    QMetaObject::Connection m_statusKeeper;
};

class CDeviceForm : public QWidget {
    Q_OBJECT

public:
    CDeviceForm(CDeviceThread& thread, QWidget* parent);
    ~CDeviceForm() override;

    // The page shown (or waiting for its devices), or null.
    CDialogQel* OpenPageById(int typeId);
    CDialogQel* OpenPageByDescription(const QString& text);
    CDialogQel* FindPageByTypeId(int typeId) const;
    CDialogQel* FindPageByTitle(const QString& title) const;
    const std::vector<CDialogQel*>& Pages() const { return m_pages; }
    // WM_CLOSE_DEVICE_PAGE: the page leaves the list at once and is deleted
    // once its commands have let go.
    void ClosePage(const QString& title);
    // Pages closed and not yet deleted.
    int ClosingPages() const { return static_cast<int>(m_closing.size()); }
    // True when no page has a background job.
    bool CanClose() const;
    // The whole window closes: the form's own commands and every page's are
    // asked to stop; finished runs once they all have let go and every page
    // is deleted.
    void BeginClose(std::function<void()> finished);
    bool Closing() const { return m_closingAll; }
    // The form's own commands (the list's busy test); the reset and the
    // calibration are the thread's, and outlive the form.
    const std::shared_ptr<service::CommandLife>& Life() const { return m_life; }

    bool EnsureAuthorised();
    void OnServicePassword();
    void OnSystemReset();
    void OnCalibrateZeroOffsets();
    // A double click on a row.
    void OnRowActivated(int row);

    CDeviceThread& Thread() { return m_thread; }
    service::ServicePasswordRules& PasswordRules() { return m_rules; }
    QListWidget* List() const { return m_list; }
    CDevPleaseWaitDlg* PleaseWait() const { return m_pleaseWait; }
    const float* SavedHV() const { return m_thread.SavedHV(); }
    // Whether a reset or calibration runs (started from this window or
    // from one closed before it).
    bool SequenceRunning() const { return m_thread.SequenceRunning(); }
    // The line that says what the form runs.
    QLabel* CommandStatus() const { return m_status; }
    // The sequence that runs (null: none): its text on the status line, and
    // the two buttons unavailable meanwhile.
    void ShowSequence(const char* what);
    // The calibration's please-wait box comes up, and its OK may be pressed.
    void ShowPleaseWait();
    void ReleasePleaseWait();

private:
    CDialogQel* Raise(CDialogQel* page);
    void PlaceBesideGrid(CDialogQel* page) const;
    void StartClosing(CDialogQel* page);
    // Deletes the closed pages whose commands have let go, and ends the
    // form's close once nothing is left. Never while a modal box or dialog
    // is up: one of them may be running inside a page's own code.
    void Reap();
    // A call, from any thread, that has Reap run on the GUI thread while
    // the form lives.
    std::function<void()> ReapSoon();
    // Runs fn later on the GUI thread while the form exists and is not closing.
    void Later(std::function<void()> fn);

    CDeviceThread& m_thread;
    service::ServicePasswordRules m_rules;
    QListWidget* m_list = nullptr;
    std::vector<CDialogQel*> m_pages;
    QPointer<CDevPleaseWaitDlg> m_pleaseWait;
    std::shared_ptr<service::CommandLife> m_life;
    std::vector<CDialogQel*> m_closing;
    bool m_closingAll = false;
    std::function<void()> m_finished;
    QTimer m_reaper;
    QPushButton* m_reset = nullptr;
    QPushButton* m_calibrate = nullptr;
    QLabel* m_status = nullptr;
};

class CDeviceFrame : public QWidget {
    Q_OBJECT

public:
    explicit CDeviceFrame(CDeviceThread& thread);
    CDeviceForm* Form() const { return m_form; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CDeviceThread& m_thread;
    CDeviceForm* m_form;
};

// The installation's machine-wide settings, group "Service": the hashes are
// read, and "Password" written only by whoever may write the settings file
// and its folder (else access is denied). Only the password's line of the
// file changes; every other line stays as it was.
class SettingsPasswordStore : public service::ServicePasswordStore {
public:
    service::ServicePasswordHashes Read() override;
    service::PasswordWrite WritePassword(const std::string& hash) override;
};
