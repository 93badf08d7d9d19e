#pragma once
// The Qt half of the service page base, the please-wait box and the LED.
// A page is a modeless top-level dialog over its widget-free model; its
// device work goes to the service worker and comes back by queued calls to
// the page, which are skipped once the page has gone.

#include "service/DialogQelModel.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>

class CDeviceForm;
class QPushButton;

class CDialogQel : public QDialog {
    Q_OBJECT

public:
    CDialogQel(std::unique_ptr<service::DialogQelModel> model, CDeviceForm* owner);
    ~CDialogQel() override;

    service::DialogQelModel& Model() { return *m_model; }
    QString Title() const { return QString::fromStdString(m_model->Title()); }
    int TypeId() const { return m_model->TypeId(); }
    CDeviceForm* Owner() const { return m_owner; }

    // The close request: with no job the form closes the page at once;
    // otherwise the user is asked, and Yes closes it (its jobs are stopped
    // at their next wait and joined).
    void RequestClose();
    // Ends the jobs, leaves the poll lists and gives back the busy mark.
    void DestroyWindow();

    // Device work on the service worker; then, on the GUI thread and only
    // while the page exists, done.
    void RunOnWorker(std::function<void()> work, std::function<void()> done = {});

    void DisableItem(QWidget* item);
    void EnableItem(QWidget* item);

    // WM_REFRESH from a poll list.
    virtual void OnRefresh() { m_model->OnRefresh(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // Worker tasks of the page run only while it lives; the page's end
    // waits for the one of its tasks that is running, if any.
    struct Life {
        std::mutex lock;
        bool alive = true;
    };
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    std::unique_ptr<service::DialogQelModel> m_model;
    QPointer<CDeviceForm> m_owner;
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
