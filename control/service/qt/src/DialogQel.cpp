#include "service/qt/DialogQel.h"

#include "service/qt/DeviceThread.h"

#include "shell/qt/AppServices.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CDialogQel::CDialogQel(std::unique_ptr<service::DialogQelModel> model, CDeviceForm* owner)
    : QDialog(nullptr), m_model(std::move(model)), m_owner(owner) {
    setWindowTitle(Title());
    setModal(false);
    if (AppServices* app = AppServices::Instance())
        m_model->SetBusyHooks([app] { app->BeginBusy(); }, [app] { app->EndBusy(); });
}

CDialogQel::~CDialogQel() {
    {
        std::lock_guard lock(m_life->lock);
        m_life->alive = false;
    }
    DestroyWindow();
}

void CDialogQel::DestroyWindow() {
    if (CDeviceThread* thread = CDeviceThread::Current())
        thread->RemovePollWindow(this);
    m_model->TerminateJobs();
    m_model->EndBusy();
}

void CDialogQel::RequestClose() {
    const std::string question = m_model->CloseQuestion();
    if (!question.empty() &&
        AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", question.c_str()) != IDYES)
        return;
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

void CDialogQel::RunOnWorker(std::function<void()> work, std::function<void()> done) {
    CDeviceThread* thread = CDeviceThread::Current();
    if (!thread)
        return;
    QPointer<CDialogQel> self(this);
    thread->Worker().Post([self, life = m_life, work = std::move(work), done = std::move(done)] {
        {
            std::lock_guard lock(life->lock);
            if (!life->alive)
                return;
            work();
        }
        if (done)
            QMetaObject::invokeMethod(
                qApp,
                [self, done] {
                    if (self)
                        done();
                },
                Qt::QueuedConnection);
    });
}

void CDialogQel::DisableItem(QWidget* item) {
    if (item)
        item->setEnabled(false);
}

void CDialogQel::EnableItem(QWidget* item) {
    if (item)
        item->setEnabled(true);
}

void CDialogQel::closeEvent(QCloseEvent* event) {
    event->ignore();
    RequestClose();
}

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
    setAttribute(Qt::WA_DeleteOnClose);
}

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

void CLed::Ping(int durationMs) {
    m_ping.stop();
    SetLed(m_colour, 0, m_shape);
    m_ping.start(durationMs);
}

void CLed::paintEvent(QPaintEvent*) {
    static const QColor kLit[] = {QColor(0, 200, 0), QColor(220, 0, 0), QColor(240, 200, 0),
                                  QColor(0, 120, 255)};
    const int row = ((m_colour + m_shape) / 16) % 4;
    QColor colour = kLit[row];
    if (m_mode == 1)
        colour = colour.darker(300);
    else if (m_mode == 2)
        colour = QColor(160, 160, 160);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect();
    const QRect square = area.width() >= 16 && area.height() >= 16
                             ? QRect(area.center() - QPoint(7, 7), QSize(16, 16))
                             : QRect(0, 0, 16, 16);
    painter.setPen(QColor(60, 60, 60));
    painter.setBrush(colour);
    painter.drawEllipse(square.adjusted(2, 2, -2, -2));
}
