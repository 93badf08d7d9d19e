/*
 * Carries a modeless service page from its first command to its deletion. RunOnWorker posts work
 * to the device worker through the shared CommandLife and brings the follow-up back to the GUI
 * thread, while GuardControls greys the buttons during a command and restores them afterwards.
 * RequestClose asks the user, stops the work and queues a request to the owning form; BeginClose
 * marks the page as closing, and CanDelete tells when nothing of it runs any more. A please-wait
 * box that accepts OK only after progress is done, and a small painted lamp, complete the set.
 */
#include "service/qt/DialogQel.h"

#include "service/qt/DeviceThread.h"

#include "shell/qt/AppServices.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/qt/GuiPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Boxes of commands go to the GUI thread when the program's presenter shows
// them there; any other presenter (the tests' recorders) answers where it
// is asked.
bool RunOnGuiThread(std::function<void()> fn) {
    if (!dynamic_cast<support::qt::GuiMessagePresenter*>(&support::CurrentMessagePresenter()))
        return false;
    // Without an application object there is no event loop to queue on, so the caller gets false,
    // as it does for a presenter of another kind.
    QCoreApplication* app = QCoreApplication::instance();
    return app && QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// Buttons that end or stop rather than start a command.
bool KeepsEnabled(const QAbstractButton* button) {
    if (button->property("keepEnabled").toBool())
        return true;
    // The mnemonic mark is dropped first, so "&Close" matches "Close". The comparison is exact: a
    // button named "Close page" is disabled unless it carries the keepEnabled property.
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    return text == QLatin1String("Cancel") || text == QLatin1String("Close") ||
           text == QLatin1String("Stop") || text == QLatin1String("Abort");
}

} // namespace

// Ties the page's commands to the stop token of the current device thread's worker. With no device
// thread the token is a default one, which can never signal a stop, so only the page itself can
// then end its commands.
std::shared_ptr<service::CommandLife> MakeCommandLife() {
    CDeviceThread* thread = CDeviceThread::Current();
    return service::CommandLife::Create(thread ? thread->Worker().StopToken() : std::stop_token(),
                                        &RunOnGuiThread);
}

CDialogQel::CDialogQel(std::unique_ptr<service::DialogQelModel> model, CDeviceForm* owner)
    : QDialog(owner ? owner->window() : nullptr), m_model(std::move(model)), m_life(MakeCommandLife()),
      m_owner(owner) {
    setWindowTitle(Title());
    setModal(false);
    if (AppServices* app = AppServices::Instance())
        m_model->SetBusyHooks([app] { app->BeginBusy(); }, [app] { app->EndBusy(); });
    // Every wait of the page's device work ends when the page closes.
    m_model->SetStopToken(m_life->StopToken());
}

CDialogQel::~CDialogQel() {
    // Normally the page's commands have let go by now (CanDelete), or the
    // whole window went down and the worker has been joined. A page deleted
    // any other way stops its commands and lets them end first.
    m_life->RequestStop();
    // The wait comes before DestroyWindow, so that commands still using the model end before its
    // jobs are terminated. It is capped at 30 seconds; after that the page is named in a
    // diagnostic and the teardown goes on.
    if (!m_life->WaitIdle(std::chrono::seconds(30)))
        support::ReportDiagnostic("service page: a command did not end: " + m_model->Title());
    DestroyWindow();
}

void CDialogQel::DestroyWindow() {
    if (CDeviceThread* thread = CDeviceThread::Current())
        thread->RemovePollWindow(this);
    m_model->TerminateJobs();
    m_model->EndBusy();
}

// First half of a deletion: it stops everything but does not wait. The letGo callback is handed to
// the CommandLife with the stop request. A second call returns at once and its callback is not
// used.
void CDialogQel::BeginClose(std::function<void()> letGo) {
    if (m_closing)
        return;
    // Set before the dialogs below are rejected, so that code resuming after their exec already
    // finds the page closing, and RunOnWorker takes no new work from it.
    m_closing = true;
    hide();
    // A modal dialog of the page ends (its exec returns to the page, which
    // still exists).
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible())
            dialog->reject();
    if (CDeviceThread* thread = CDeviceThread::Current())
        thread->RemovePollWindow(this);
    m_model->Jobs().RequestStop();
    m_life->RequestStop(std::move(letGo));
}

// RequestClose alone does not make this true, as it leaves m_closing unset; BeginClose must have
// run, and both the commands and the model's jobs must have come down to zero.
bool CDialogQel::CanDelete() const {
    return m_closing && m_life->Active() == 0 && m_model->Jobs().Running() == 0;
}

void CDialogQel::RequestClose() {
    if (m_closing)
        return;
    const std::string question = m_model->CloseQuestion();
    if (!question.empty() &&
        AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", question.c_str()) != IDYES)
        return;
    // Events can run while the question box is open, so the page may have begun to close in the
    // meantime. The test is repeated to avoid a second close request.
    if (m_closing)
        return;
    // The page's commands stop now, before anything else queued for the GUI
    // thread runs (a box they asked for is then not shown); the form deletes
    // the page once they have let go.
    hide();
    m_model->Jobs().RequestStop();
    m_life->RequestStop();
    // The queued call may run after the page or the form is gone, so it captures a guarded pointer
    // and a copy of the title, and nothing of the page itself.
    QPointer<CDeviceForm> owner = m_owner;
    const QString title = Title();
    QMetaObject::invokeMethod(
        owner.data(),
        [owner, title] {
            if (owner)
                owner->ClosePage(title);
        },
        Qt::QueuedConnection);
}

// Runs work on the device worker and done on the GUI thread. A non-empty what names the command,
// which is what makes the buttons grey at once. Nothing is posted without a device thread or once
// the page is closing, and done is then not called either.
void CDialogQel::RunOnWorker(std::function<void()> work, std::function<void()> done, const char* what) {
    CDeviceThread* thread = CDeviceThread::Current();
    if (!thread || m_closing)
        return;
    const bool named = what && *what;
    std::function<void()> after;
    // An unnamed command without a done step needs no return trip, so it leaves the controls
    // untouched.
    if (done || named) {
        QPointer<CDialogQel> self(this);
        std::shared_ptr<service::CommandLife> life = m_life;
        after = [self, life, done = std::move(done)] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, life, done] {
                    // Tested here on the GUI thread, where the page is also deleted, so it cannot
                    // vanish between the test and the calls below. The captured life outlives the
                    // page and can still be asked.
                    if (!self || life->StopRequested())
                        return;
                    // The guard is updated before done runs, so a button that done disables is not
                    // switched on again by this step.
                    self->GuardControls();
                    if (done)
                        done();
                },
                Qt::QueuedConnection);
        };
    }
    if (m_life->Post(thread->Worker(), std::move(work), named ? what : "", std::move(after)) && named)
        GuardControls();
}

std::string CDialogQel::RunningText() const {
    if (m_closing)
        return {};
    std::string running = m_life->Running();
    return running.empty() ? DeviceActivity() : running;
}

// Returns false while something runs, and true only when the call ended a guard that held buttons.
// It may be called repeatedly: buttons already grey are skipped, while ones enabled since the last
// call are added to the list.
bool CDialogQel::GuardControls() {
    const std::string running = RunningText();
    if (!running.empty()) {
        for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
            // Buttons of child dialogs have another window and stay usable. A button that the page
            // had disabled itself is not recorded, so it is not enabled by mistake when the
            // command ends.
            if (button->window() != this || !button->isEnabled() || KeepsEnabled(button))
                continue;
            button->setEnabled(false);
            m_guarded.emplace_back(button);
        }
        if (m_status)
            m_status->setText(QString::fromStdString(running));
        return false;
    }
    std::vector<QPointer<QWidget>> guarded;
    // The list is emptied before any button is enabled, so a nested call triggered by that change
    // finds nothing left to restore.
    guarded.swap(m_guarded);
    for (const QPointer<QWidget>& item : guarded)
        if (item)
            item->setEnabled(true);
    if (m_status)
        m_status->clear();
    return !guarded.empty();
}

// Creates the label on the first call and returns the same one later. The texts are the messages
// expected in it, and they set its minimum width.
QLabel* CDialogQel::MakeCommandStatus(std::initializer_list<const char*> texts) {
    if (!m_status) {
        m_status = new QLabel(this);
        m_status->setObjectName(QStringLiteral("CommandStatus"));
        QFont font = m_status->font();
        font.setBold(true);
        m_status->setFont(font);
        // One line is kept for it, so that the page does not jump.
        m_status->setMinimumHeight(m_status->fontMetrics().height());
    }
    if (texts.size() > 0) {
        int widest = 0;
        for (const char* text : texts)
            widest = std::max(widest, m_status->fontMetrics().horizontalAdvance(QString::fromLatin1(text)));
        m_status->setMinimumWidth(widest);
        // With its size hint ignored, a changing text cannot widen the page; the minimum width
        // above still leaves room for the longest message, measured in the bold font.
        m_status->setSizePolicy(QSizePolicy::Ignored, m_status->sizePolicy().verticalPolicy());
    }
    return m_status;
}

void CDialogQel::DisableItem(QWidget* item) {
    if (item)
        item->setEnabled(false);
}

void CDialogQel::EnableItem(QWidget* item) {
    if (item)
        item->setEnabled(true);
}

// The event is refused because the page must not vanish while commands run; RequestClose decides,
// and the owner closes it later.
void CDialogQel::closeEvent(QCloseEvent* event) {
    event->ignore();
    RequestClose();
}

// Escape arrives here in a QDialog, so it takes the same path as the window's close button.
void CDialogQel::reject() {
    RequestClose();
}

// ---- Please wait -------------------------------------------------------------

CDevPleaseWaitDlg::CDevPleaseWaitDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDevPleaseWaitDlg"));
    setWindowTitle(QStringLiteral("Please wait..."));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    row->addWidget(icon);
    row->addWidget(new QLabel(QString::fromLatin1(kText), this));
    layout->addLayout(row);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setEnabled(false);
    connect(m_ok, &QPushButton::clicked, this, &CDevPleaseWaitDlg::accept);
    layout->addWidget(m_ok, 0, Qt::AlignRight);
    // The dialog deletes itself once closed, so a plain pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
}

// Unlocks OK. A non-zero close also closes the box, but queued, so that this call returns before
// the dialog can be deleted.
void CDevPleaseWaitDlg::ProgressDone(int close) {
    m_mayClose = true;
    m_ok->setEnabled(true);
    if (close)
        QMetaObject::invokeMethod(this, &QDialog::close, Qt::QueuedConnection);
}

void CDevPleaseWaitDlg::accept() {
    if (m_mayClose)
        QDialog::accept();
}

// ---- LED ---------------------------------------------------------------------------

CLed::CLed(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    m_ping.setSingleShot(true);
    connect(&m_ping, &QTimer::timeout, this, [this] { SetLed(m_colour, 1, m_shape); });
}

void CLed::SetLed(int colour, int mode, int shape) {
    m_colour = colour;
    m_mode = mode;
    m_shape = shape;
    update();
}

// Lights the lamp for the given time. Whatever mode it had before, it ends in mode 1, the dark
// one; a new ping during the old one starts the time afresh.
void CLed::Ping(int durationMs) {
    m_ping.stop();
    SetLed(m_colour, 0, m_shape);
    m_ping.start(durationMs);
}

void CLed::paintEvent(QPaintEvent*) {
    static const QColor kLit[] = {QColor(0, 200, 0), QColor(220, 0, 0), QColor(240, 200, 0),
                                  QColor(0, 120, 255)};
    // Each step of 16 in the sum picks the next colour, wrapping after four: 0 gives green, 16
    // red, 32 yellow, 48 blue and 64 green again.
    const int row = ((m_colour + m_shape) / 16) % 4;
    QColor colour = kLit[row];
    // Mode 1 shows the same colour at a third of its brightness and mode 2 plain grey; other
    // modes, such as the 0 set by Ping, leave it fully lit.
    if (m_mode == 1)
        colour = colour.darker(300);
    else if (m_mode == 2)
        colour = QColor(160, 160, 160);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect();
    // At the fixed size of 16 the centre is (7, 7), so the square starts at (0, 0); the inset
    // below leaves a lamp 12 pixels wide.
    const QRect square = area.width() >= 16 && area.height() >= 16
                             ? QRect(area.center() - QPoint(7, 7), QSize(16, 16))
                             : QRect(0, 0, 16, 16);
    painter.setPen(QColor(60, 60, 60));
    painter.setBrush(colour);
    painter.drawEllipse(square.adjusted(2, 2, -2, -2));
}
