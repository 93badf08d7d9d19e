#pragma once
// The Qt half of the service page base, the please-wait box and the LED.
// A page is a modeless window over its widget-free model, owned by the
// service frame; its device work goes to the service worker and comes back
// by queued calls to the page, which are skipped once the page is closing.
// The GUI thread never waits for a page's command: see CommandLife.

#include "service/CommandLife.h"
#include "service/DialogQelModel.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDeviceForm;

class QPushButton;

// A life for the commands of a window of the service window: stopped with
// the service worker, its boxes shown on the GUI thread by the program's
// presenter.
std::shared_ptr<service::CommandLife> MakeCommandLife();

class CDialogQel : public QDialog {
    Q_OBJECT

public:
    // The page is a window of its own over the form's frame, which it stays
    // above.
    CDialogQel(std::unique_ptr<service::DialogQelModel> model, CDeviceForm* owner);
    ~CDialogQel() override;

    service::DialogQelModel& Model() { return *m_model; }
    QString Title() const { return QString::fromStdString(m_model->Title()); }
    int TypeId() const { return m_model->TypeId(); }
    CDeviceForm* Owner() const { return m_owner; }

    // The close request: with no job the form closes the page at once;
    // otherwise the user is asked, and Yes closes it.
    void RequestClose();
    // The start of the page's end, on the form's close: the page hides at
    // once, its modal dialogs end, its commands and jobs are asked to stop
    // (a box they raise from now on is not shown) and no new command is
    // taken; letGo runs once its commands have let go. The form deletes the
    // page when CanDelete answers true - the GUI thread never waits for them.
    void BeginClose(std::function<void()> letGo);
    bool Closing() const { return m_closing; }
    bool CanDelete() const;
    // Leaves the poll lists, ends the jobs and gives back the busy mark.
    void DestroyWindow();

    // Device work on the service worker; then, on the GUI thread, done -
    // only while the page exists and is not closing. what names a long
    // command: while it is queued or runs the page says so and the buttons
    // that would start another command are disabled.
    void RunOnWorker(std::function<void()> work, std::function<void()> done = {},
                     const char* what = nullptr);
    const std::shared_ptr<service::CommandLife>& Life() const { return m_life; }

    // What runs on the page's device: the first long command queued or
    // running, else what the page follows there between its commands (a
    // job, a move it polls); empty when nothing does or the page is closing.
    std::string RunningText() const;
    // Disables the page's buttons while something runs (all but Cancel,
    // Close, Stop and Abort) and shows what runs; gives them back after it.
    // True when it gave buttons back: the page then shows its state again,
    // so that what the state disables stays disabled.
    bool GuardControls();
    // The line that says what runs (empty when nothing long runs); null
    // until the page places it with MakeCommandStatus.
    QLabel* CommandStatus() const { return m_status; }

    void DisableItem(QWidget* item);
    void EnableItem(QWidget* item);

    // WM_REFRESH from a poll list.
    virtual void OnRefresh() { m_model->OnRefresh(); }

protected:
    // What the page follows on its device while no command of it runs (a
    // titrator job, a move it polls); empty by default.
    virtual std::string DeviceActivity() const { return {}; }
    // The page's "what runs" line, for its layout. Given the texts the page
    // will show there, it keeps room for the widest from the start and never
    // changes the page's size when one is shown.
    QLabel* MakeCommandStatus(std::initializer_list<const char*> texts = {});
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    std::unique_ptr<service::DialogQelModel> m_model;
    std::shared_ptr<service::CommandLife> m_life;
    QPointer<CDeviceForm> m_owner;
    bool m_closing = false;
    std::vector<QPointer<QWidget>> m_guarded;
    QPointer<QLabel> m_status;
};

// "Please wait..." with an OK button that works once the operation has
// finished (WM_PROGRESS_DONE); the close box and Escape end it at any time.
class CDevPleaseWaitDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr char kText[] = "Please wait while the current operation is busy...";
    explicit CDevPleaseWaitDlg(QWidget* parent = nullptr);
    // WM_PROGRESS_DONE: OK may close; with close not 0 the box closes now.
    void ProgressDone(int close);
    bool MayClose() const { return m_mayClose; }
    QPushButton* OkButton() const { return m_ok; }

public slots:
    void accept() override;

private:
    QPushButton* m_ok = nullptr;
    bool m_mayClose = false;
};

// The LED of the pages: 16 x 16, modes 0 lit, 1 dark, 2 a third state; the
// colour offset picks the colour row (0 green, 16 red, ...).
class CLed : public QWidget {
    Q_OBJECT

public:
    explicit CLed(QWidget* parent = nullptr);
    void SetLed(int colour, int mode, int shape = 0);
    // Lit for duration ms, then dark.
    void Ping(int durationMs);
    int Mode() const { return m_mode; }
    int Colour() const { return m_colour; }
    bool IsPinging() const { return m_ping.isActive(); }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_colour = 0;
    int m_mode = 1;
    int m_shape = 0;
    QTimer m_ping;
};
