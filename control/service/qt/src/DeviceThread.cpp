#include "service/qt/DeviceThread.h"

#include "service/DeviceWindowEntry.h"
#include "service/ElectronicsPages.h"
#include "service/qt/DevPasswd.h"
#include "service/qt/DialogQel.h"
#include "service/qt/ServicePages.h"

#include "shell/qt/AppServices.h"
#include "support/Compliance.h"
#include "support/Diagnostics.h"
#include "support/IniEdit.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"
#include "support/qt/AboutDlg.h"
#include "support/qt/Help.h"
#include "support/qt/Regulated.h"
#include "support/qt/ScreenFit.h"
#include "support/qt/Settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

CDeviceThread* g_current = nullptr;

void BeginBusy() {
    if (AppServices* app = AppServices::Instance())
        app->BeginBusy();
}
void EndBusy() {
    if (AppServices* app = AppServices::Instance())
        app->EndBusy();
}
// The manual's section of the device window: F1 in a box the form asks
// opens it, also when the box comes up after a dialog has closed and no
// window of the device window is active.
constexpr char kDevicesHelpPage[] = "control-window.html#devices";

void Inform(const std::string& text) {
    const support::qt::BoxHelpPage help(QString::fromLatin1(kDevicesHelpPage));
    AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", text.c_str());
}

// A plain icon per row: the short name's initials on a tile.
QIcon RowIcon(int row, const char* shortName) {
    QPixmap picture(34, 34);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((row * 37) % 360, 90, 220));
    painter.setPen(QColor(70, 70, 70));
    painter.drawRoundedRect(2, 2, 30, 30, 5, 5);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(2, 2, 30, 30), Qt::AlignCenter, QString::fromLatin1(shortName).left(3));
    return QIcon(picture);
}

// Runs fn later on the GUI thread while the form exists and its commands
// were not asked to stop. Safe on any thread: the form is not touched here.
void LaterFor(QPointer<CDeviceForm> self, std::shared_ptr<service::CommandLife> life,
              std::function<void()> fn) {
    QMetaObject::invokeMethod(
        qApp,
        [self, life, fn = std::move(fn)] {
            if (self && !life->StopRequested())
                fn();
        },
        Qt::QueuedConnection);
}

} // namespace

// ---- CDeviceThread -----------------------------------------------------------------

CDeviceThread::CDeviceThread(support::Clock& clock,
                             std::shared_ptr<service::ServiceDevices> devices,
                             std::shared_ptr<service::ServicePasswordStore> store)
    : m_worker(std::make_unique<service::ServiceWorker>(clock)),
      m_devices(devices ? std::move(devices) : std::make_shared<service::GlobalServiceDevices>()),
      m_store(store ? std::move(store) : std::make_shared<SettingsPasswordStore>()),
      m_factory(&CreateServicePage),
      m_sequenceLife(service::CommandLife::Create(m_worker->StopToken())) {
    g_current = this;
    for (int list = 0; list < service::PollLists::kCount; ++list) {
        m_timers[list].setInterval(service::PollLists::kPeriods[list]);
        connect(&m_timers[list], &QTimer::timeout, this, [this, list] { PollTick(list); });
    }
}

CDeviceThread::~CDeviceThread() {
    // Stopping the worker stops every window's commands (their waits end,
    // their boxes answer unshown); once it has been joined no command uses
    // a page any more, and the frames and pages go.
    m_worker->Stop();
    delete m_frame.data();
    for (const QPointer<CDeviceFrame>& frame : m_closingFrames)
        delete frame.data();
    // A sequence the program's end cut short: its end never comes.
    m_sequence = nullptr;
    RestoreMainWindowStatus();
    if (std::exchange(m_busyHeld, false))
        EndBusy();
    if (g_current == this)
        g_current = nullptr;
}

CDeviceThread* CDeviceThread::Current() {
    return g_current;
}

CDeviceForm* CDeviceThread::Form() const {
    return m_frame ? m_frame->Form() : nullptr;
}

bool CDeviceThread::StartSystemReset() {
    static constexpr char kWhat[] = "System reset running...";
    service::ServiceWorker* worker = m_worker.get();
    std::shared_ptr<service::ServiceDevices> devices = m_devices;
    std::shared_ptr<service::CommandLife> life = m_sequenceLife;
    auto result = std::make_shared<SequenceResult>();
    return StartSequence(
        kWhat,
        [worker, devices, life, result] {
            result->outcome = service::RunSystemReset(*devices, worker->Clock(), life->StopToken());
        },
        result);
}

bool CDeviceThread::StartPageSystemReset(std::function<void()> done) {
    static constexpr char kWhat[] = "System reset running...";
    service::ServiceWorker* worker = m_worker.get();
    std::shared_ptr<service::ServiceDevices> devices = m_devices;
    std::shared_ptr<service::CommandLife> life = m_sequenceLife;
    auto result = std::make_shared<SequenceResult>();
    result->done = std::move(done);
    return StartSequence(
        kWhat,
        [worker, devices, life, result] {
            result->outcome = service::RunPageSystemReset(*devices, worker->Clock(), life->StopToken());
        },
        result);
}

bool CDeviceThread::StartCalibration() {
    static constexpr char kWhat[] = "Calibrating the zero offsets...";
    service::ServiceWorker* worker = m_worker.get();
    std::shared_ptr<service::ServiceDevices> devices = m_devices;
    std::shared_ptr<service::CommandLife> life = m_sequenceLife;
    const std::string address = CAboutDlg::SupportAddress().toStdString();
    // The please-wait box is the window's: shown in the one open then.
    QPointer<CDeviceThread> self(this);
    auto inForm = [self](void (CDeviceForm::*fn)()) {
        QMetaObject::invokeMethod(
            qApp,
            [self, fn] {
                if (self && self->Form())
                    (self->Form()->*fn)();
            },
            Qt::QueuedConnection);
    };
    service::CalibrationHooks hooks;
    hooks.pleaseWait = [inForm] { inForm(&CDeviceForm::ShowPleaseWait); };
    hooks.release = [inForm] { inForm(&CDeviceForm::ReleasePleaseWait); };
    auto result = std::make_shared<SequenceResult>();
    return StartSequence(
        kWhat,
        [worker, devices, life, address, hooks, result] {
            result->outcome = service::RunCalibrateZeroOffsets(
                *devices, worker->Clock(), life->StopToken(), address, hooks, result->saved);
        },
        result);
}

bool CDeviceThread::StartSequence(const char* what, std::function<void()> work,
                                  std::shared_ptr<SequenceResult> result) {
    if (m_sequence)
        return false;
    QPointer<CDeviceThread> self(this);
    const bool posted = m_sequenceLife->Post(*m_worker, std::move(work), what, [self, result] {
        QMetaObject::invokeMethod(
            qApp,
            [self, result] {
                if (self)
                    self->EndSequence(*result);
            },
            Qt::QueuedConnection);
    });
    if (!posted)
        return false;
    m_sequence = what;
    if (!std::exchange(m_busyHeld, true))
        BeginBusy();
    ShowOnMainWindow(what);
    if (CDeviceForm* form = Form())
        form->ShowSequence(what);
    return true;
}

void CDeviceThread::EndSequence(const SequenceResult& result) {
    m_sequence = nullptr;
    for (int ch = 1; ch <= 5; ++ch)
        if (result.saved[ch] != 0.0f)
            m_savedHV[ch] = result.saved[ch];
    if (CDeviceForm* form = Form())
        form->ShowSequence(nullptr);
    RestoreMainWindowStatus();
    // The boxes come with the main window still busy, in the window open
    // now or without one.
    QPointer<CDeviceThread> self(this);
    const support::qt::BoxHelpPage help(QString::fromLatin1(kDevicesHelpPage));
    for (const std::string& text : result.outcome.warnings) {
        AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", text.c_str());
        if (!self)
            return;
    }
    // A sequence started meanwhile keeps the mark.
    if (!m_sequence && std::exchange(m_busyHeld, false))
        EndBusy();
    if (result.done)
        result.done();
}

void CDeviceThread::ShowOnMainWindow(const char* what) {
    AppServices* app = AppServices::Instance();
    auto* main = app ? qobject_cast<QMainWindow*>(app->MainWindow()) : nullptr;
    if (!main)
        return;
    if (m_statusWindow != main) {
        m_statusWindow = main;
        m_statusBefore = main->statusBar()->currentMessage();
    }
    m_statusShown = QString::fromLatin1(what);
    main->statusBar()->showMessage(m_statusShown);
    // A menu's status tips pass over the status bar and leave it empty as
    // the menu closes: the text comes back while the sequence runs.
    disconnect(m_statusKeeper);
    m_statusKeeper =
        connect(main->statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
            if (text.isEmpty() && m_statusWindow)
                m_statusWindow->statusBar()->showMessage(m_statusShown);
        });
}

void CDeviceThread::RestoreMainWindowStatus() {
    // Only the window the services still name (at the program's end the
    // main window is already on its way out), and only the text put there.
    AppServices* app = AppServices::Instance();
    QMainWindow* main = m_statusWindow;
    m_statusWindow = nullptr;
    disconnect(m_statusKeeper);
    if (!main || !app || app->MainWindow() != main)
        return;
    // A menu's status tip standing there now gives the text back as the
    // menu closes.
    const QString current = main->statusBar()->currentMessage();
    if (current != m_statusShown && !current.isEmpty()) {
        QPointer<QMainWindow> window(main);
        m_statusKeeper = connect(main->statusBar(), &QStatusBar::messageChanged, this,
                                 [this, window](const QString& text) {
                                     if (!text.isEmpty())
                                         return;
                                     disconnect(m_statusKeeper);
                                     if (window)
                                         window->statusBar()->showMessage(m_statusBefore);
                                 });
        return;
    }
    main->statusBar()->showMessage(m_statusBefore);
}

void CDeviceThread::Open() {
    if (!m_frame) {
        m_lists.Clear();
        m_members.clear();
        m_frame = new CDeviceFrame(*this);
        m_frame->show();
    }
    m_frame->showNormal();
    m_frame->raise();
    m_frame->activateWindow();
}

void CDeviceThread::RequestClose() {
    if (m_frame)
        m_frame->close();
}

void CDeviceThread::FrameClosing(CDeviceFrame* frame) {
    if (m_frame == frame)
        m_frame = nullptr;
    std::erase_if(m_closingFrames, [](const QPointer<CDeviceFrame>& f) { return f.isNull(); });
    m_closingFrames.emplace_back(frame);
}

void CDeviceThread::OpenDevicePage(const QString& description, int typeId) {
    Open();
    if (typeId != -1)
        Form()->OpenPageById(typeId);
    else if (!description.isEmpty())
        Form()->OpenPageByDescription(description);
}

void CDeviceThread::OpenDevicePage(const std::string& description, int typeId) {
    OpenDevicePage(QString::fromLatin1(description.data(), qsizetype(description.size())), typeId);
}

void CDeviceThread::ShowChannelPage(int channel) {
    Open();
    const int typeId = ChannelPageTypeId(channel);
    if (typeId != -1)
        Form()->OpenPageById(typeId);
}

void CDeviceThread::AddPollWindow(QObject* page, int list) {
    if (!page)
        return;
    m_lists.Add(page, list);
    m_members[page] = page;
    UpdateTimers();
}

void CDeviceThread::RemovePollWindow(QObject* page) {
    m_lists.Remove(page);
    m_members.erase(page);
    UpdateTimers();
}

void CDeviceThread::UpdateTimers() {
    for (int list = 0; list < service::PollLists::kCount; ++list) {
        const bool run = m_lists.Count(list) > 0;
        if (run && !m_timers[list].isActive())
            m_timers[list].start();
        else if (!run)
            m_timers[list].stop();
    }
}

void CDeviceThread::PollTick(int list) {
    const std::vector<service::PollLists::Member> due = m_lists.Due(list);
    for (service::PollLists::Member member : due) {
        auto it = m_members.find(member);
        if (it == m_members.end() || !it->second)
            continue;
        if (auto* page = qobject_cast<CDialogQel*>(it->second.data()))
            page->OnRefresh();
    }
}

// ---- CDeviceForm --------------------------------------------------------------------

CDeviceForm::CDeviceForm(CDeviceThread& thread, QWidget* parent)
    : QWidget(parent), m_thread(thread), m_rules(thread.PasswordStore()),
      m_life(MakeCommandLife()) {
    setObjectName(QStringLiteral("CDeviceForm"));
    m_reaper.setInterval(50);
    connect(&m_reaper, &QTimer::timeout, this, &CDeviceForm::Reap);
    m_rules.Read();
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("DeviceList"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setIconSize(QSize(34, 34));
    m_list->setGridSize(QSize(118, 64));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setWordWrap(true);
    m_list->setMinimumSize(620, 350);
    for (int row = 0; row < kDeviceWindowEntryCount; ++row) {
        const DeviceWindowEntry& entry = kDeviceWindowEntries[row];
        auto* item = new QListWidgetItem(RowIcon(row, entry.shortName),
                                         QString::fromLatin1(entry.shortName), m_list);
        item->setToolTip(QString::fromLatin1(entry.description));
    }
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { OnRowActivated(m_list->row(item)); });
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    auto add = [&](const char* text, auto slot) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    m_reset = add("&System Reset", &CDeviceForm::OnSystemReset);
    m_calibrate = add("Calibrate Zero Offsets", &CDeviceForm::OnCalibrateZeroOffsets);
    add("Service Password...", &CDeviceForm::OnServicePassword);
    add("&Help", [] { support::qt::ShowHelpPage(QString::fromLatin1(kDeviceWindowHelpPage)); });
    layout->addLayout(buttons);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("CommandStatus"));
    QFont bold = m_status->font();
    bold.setBold(true);
    m_status->setFont(bold);
    m_status->setMinimumHeight(m_status->fontMetrics().height());
    layout->addWidget(m_status);
    // A sequence started from a window closed before this one still runs.
    ShowSequence(thread.Sequence());
}

CDeviceForm::~CDeviceForm() {
    // Normally every command has let go (Reap); when the whole service
    // window goes down the worker has been stopped and joined first.
    m_life->RequestStop();
    m_life->WaitIdle(std::chrono::seconds(30));
    std::vector<CDialogQel*> pages;
    pages.swap(m_pages);
    pages.insert(pages.end(), m_closing.begin(), m_closing.end());
    m_closing.clear();
    for (CDialogQel* page : pages) {
        page->DestroyWindow();
        delete page;
    }
}

void CDeviceForm::Later(std::function<void()> fn) {
    LaterFor(this, m_life, std::move(fn));
}

void CDeviceForm::StartClosing(CDialogQel* page) {
    m_closing.push_back(page);
    page->BeginClose(ReapSoon());
    Reap();
}

std::function<void()> CDeviceForm::ReapSoon() {
    QPointer<CDeviceForm> self(this);
    return [self] {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    self->Reap();
            },
            Qt::QueuedConnection);
    };
}

void CDeviceForm::Reap() {
    if (QApplication::activeModalWidget()) {
        m_reaper.start();
        return;
    }
    std::vector<CDialogQel*> done;
    for (CDialogQel* page : m_closing)
        if (page->CanDelete())
            done.push_back(page);
    for (CDialogQel* page : done) {
        std::erase(m_closing, page);
        page->DestroyWindow();
        delete page;
    }
    const bool finished =
        m_closingAll && m_closing.empty() && m_pages.empty() && m_life->Active() == 0;
    if (m_closing.empty() && !m_closingAll)
        m_reaper.stop();
    else if (!finished)
        m_reaper.start();
    if (finished) {
        m_reaper.stop();
        if (std::function<void()> then = std::exchange(m_finished, nullptr))
            then();
    }
}

void CDeviceForm::BeginClose(std::function<void()> finished) {
    if (m_closingAll)
        return;
    m_closingAll = true;
    m_finished = std::move(finished);
    // A reset or calibration under way is not the window's: it goes on,
    // and the main window shows it until its end.
    if (m_pleaseWait)
        m_pleaseWait->close();
    m_life->RequestStop(ReapSoon());
    std::vector<CDialogQel*> pages;
    pages.swap(m_pages);
    for (CDialogQel* page : pages)
        StartClosing(page);
    Reap();
}

void CDeviceForm::ShowSequence(const char* what) {
    m_reset->setEnabled(what == nullptr);
    m_calibrate->setEnabled(what == nullptr);
    m_status->setText(what ? QString::fromLatin1(what) : QString());
    // A page that shows the sequence as its device's activity takes its
    // buttons back at the end, and shows its state again.
    for (CDialogQel* page : m_pages)
        if (!page->Closing() && page->GuardControls())
            page->OnRefresh();
}

void CDeviceForm::ShowPleaseWait() {
    if (m_closingAll)
        return;
    if (!m_pleaseWait)
        m_pleaseWait = new CDevPleaseWaitDlg(window());
    m_pleaseWait->show();
}

void CDeviceForm::ReleasePleaseWait() {
    if (m_pleaseWait)
        m_pleaseWait->ProgressDone(0);
}

// A page shown for the first time opens beside the frame, on the side with
// room, so that the device grid stays within reach; each further open page
// is set a step lower. Where neither side has room it goes where it covers
// the grid least. A page once placed (or moved by the user) keeps its place.
void CDeviceForm::PlaceBesideGrid(CDialogQel* page) const {
    if (page->testAttribute(Qt::WA_Moved))
        return;
    QWidget* frame = window();
    QScreen* screen = frame->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect outer = frame->frameGeometry();
    const QRect grid(m_list->mapToGlobal(QPoint(0, 0)), m_list->size());
    // The page's outer size (title bar and border included), no larger than
    // the screen: a larger page is made smaller below.
    const QSize size = (page->testAttribute(Qt::WA_Resized) ? page->size() : page->sizeHint())
                           .grownBy(support::qt::WindowFrameMargins(page))
                           .boundedTo(room.size());
    int step = 0;
    for (CDialogQel* other : m_pages)
        if (other != page && other->isVisible())
            ++step;
    const int gap = 8;
    const int down = step * (fontMetrics().height() + gap);
    const std::array<QPoint, 4> tries = {
        QPoint(outer.right() + 1 + gap, outer.top() + down),
        QPoint(outer.left() - gap - size.width(), outer.top() + down),
        QPoint(grid.right() + 1 + gap, grid.top() + down),
        QPoint(outer.left() + down, outer.bottom() + 1 + gap),
    };
    QPoint best;
    qint64 bestCover = -1;
    for (QPoint at : tries) {
        // Kept on the screen.
        at.setX(std::clamp(at.x(), room.left(),
                           std::max(room.left(), room.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), room.top(),
                           std::max(room.top(), room.bottom() + 1 - size.height())));
        const QRect covered = QRect(at, size).intersected(grid);
        const qint64 cover = covered.isEmpty() ? 0 : qint64(covered.width()) * covered.height();
        if (bestCover < 0 || cover < bestCover) {
            best = at;
            bestCover = cover;
        }
        if (cover == 0)
            break;
    }
    page->move(best);
    // Within the screen whatever its size; a page larger than the screen
    // scrolls.
    support::qt::FitIntoScreen(page);
}

CDialogQel* CDeviceForm::Raise(CDialogQel* page) {
    PlaceBesideGrid(page);
    page->showNormal();
    page->raise();
    return page;
}

CDialogQel* CDeviceForm::FindPageByTypeId(int typeId) const {
    for (CDialogQel* page : m_pages)
        if (page->TypeId() == typeId)
            return page;
    return nullptr;
}

CDialogQel* CDeviceForm::FindPageByTitle(const QString& title) const {
    for (CDialogQel* page : m_pages)
        if (page->Title() == title)
            return page;
    return nullptr;
}

CDialogQel* CDeviceForm::OpenPageById(int typeId) {
    if (typeId == -1)
        return nullptr;
    if (CDialogQel* open = FindPageByTypeId(typeId))
        return Raise(open);
    const char* description = DescriptionForTypeId(typeId);
    // The password comes before the page is made: a page reads its devices
    // as it is built, and one that asks for the password itself then finds
    // the session authorised instead of asking a second time.
    if (description && PageNeedsServicePassword(typeId) && !EnsureAuthorised()) {
        Inform(CreateFailedText(description, "Service password required.\n"));
        return nullptr;
    }
    CDialogQel* page = nullptr;
    if (description && m_thread.Factory())
        page = m_thread.Factory()(typeId, QString::fromLatin1(description), this);
    if (!page) {
        Inform(NoPageText(typeId));
        return nullptr;
    }
    page->Model().SetTypeId(typeId);
    m_pages.push_back(page);
    if (m_closingAll) {
        m_pages.pop_back();
        StartClosing(page);
        return nullptr;
    }
    // The page's devices are initialised on the worker; a refusal there is
    // a failed creation.
    QPointer<CDialogQel> guard(page);
    service::DialogQelModel* model = &page->Model();
    const std::string title = description;
    auto result = std::make_shared<std::pair<bool, std::string>>(true, std::string());
    page->RunOnWorker(
        [model, result] {
            try {
                model->InitialiseDevices();
            } catch (const std::exception& e) {
                *result = {false, e.what()};
            } catch (...) {
                *result = {false, std::string()};
            }
        },
        [this, guard, result, title] {
            if (!guard)
                return;
            if (result->first) {
                Raise(guard.data());
                return;
            }
            std::erase(m_pages, guard.data());
            StartClosing(guard.data());
            Inform(CreateFailedText(title, result->second));
        });
    return page;
}

CDialogQel* CDeviceForm::OpenPageByDescription(const QString& text) {
    if (CDialogQel* open = FindPageByTitle(text))
        return Raise(open);
    const int typeId = TypeIdForDescription(text.toStdString());
    if (typeId == -1) {
        Inform(UnknownDescriptionText(text.toStdString()));
        return nullptr;
    }
    return OpenPageById(typeId);
}

void CDeviceForm::ClosePage(const QString& title) {
    CDialogQel* page = FindPageByTitle(title);
    if (!page)
        return;
    std::erase(m_pages, page);
    StartClosing(page);
}

bool CDeviceForm::CanClose() const {
    int jobs = 0;
    for (CDialogQel* page : m_pages)
        jobs += page->Model().JobCount();
    return jobs == 0;
}

bool CDeviceForm::EnsureAuthorised() {
    const support::qt::BoxHelpPage help(QString::fromLatin1(kDevicesHelpPage));
    if (m_rules.IsAuthorised())
        return true;
    const bool administrator = GetComplianceFlags()->administrator.load() != 0;
    CDevPasswd dialog(administrator, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    std::string typed = dialog.PasswordEdit()->text().toStdString();
    dialog.PasswordEdit()->clear();
    if (m_rules.Enter(typed)) {
        // The administrator flag is shown, never written back.
        AppMessageBox(MB_OK | MB_ICONWARNING, "%s", service::PasswordNoticeText().c_str());
        return true;
    }
    AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s", service::kIncorrectPasswordText);
    return false;
}

void CDeviceForm::OnServicePassword() {
    const support::qt::BoxHelpPage help(QString::fromLatin1(kDevicesHelpPage));
    if (!m_rules.IsAuthorised()) {
        EnsureAuthorised();
        return;
    }
    CDevChangeServicePasswd dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    service::ServicePasswordRules::ChangeRequest request{
        dialog.Current()->text().toStdString(), dialog.Code()->text().toStdString(),
        dialog.NewPassword()->text().toStdString(), dialog.Verification()->text().toStdString()};
    for (QLineEdit* edit :
         {dialog.Current(), dialog.Code(), dialog.NewPassword(), dialog.Verification()})
        edit->clear();
    switch (m_rules.ChangePassword(request)) {
    case service::ServicePasswordRules::Change::Changed:
        break;
    case service::ServicePasswordRules::Change::Refused:
        AppMessageBox(MB_OK | MB_ICONEXCLAMATION, "%s",
                      service::ChangeFailedText(CAboutDlg::SupportAddress().toStdString()).c_str());
        break;
    case service::ServicePasswordRules::Change::AccessDenied:
        AppMessageBox(
            MB_OK | MB_ICONEXCLAMATION, "%s",
            support::WithWriteReason(service::kAccessDeniedText, m_rules.LastFailure()).c_str());
        break;
    case service::ServicePasswordRules::Change::Failed:
        AppMessageBox(
            MB_OK | MB_ICONEXCLAMATION, "%s",
            support::WithWriteReason(service::kPasswordNotStoredText, m_rules.LastFailure())
                .c_str());
        break;
    }
}

void CDeviceForm::OnRowActivated(int row) {
    if (row < 0 || row >= kDeviceWindowEntryCount)
        return;
    const int typeId = kDeviceWindowEntries[row].typeId;
    service::ServiceDevices* devices = &m_thread.Devices();
    auto busy = std::make_shared<bool>(false);
    QPointer<CDeviceForm> self(this);
    m_life->Post(
        m_thread.Worker(), [devices, busy] { *busy = devices->HasComms() && devices->CommsBusy(); },
        {},
        [self, life = m_life, busy, typeId] {
            LaterFor(self, life, [self, busy, typeId] {
                if (*busy)
                    Inform(kCommsBusyText);
                else
                    self->OpenPageById(typeId);
            });
        });
}

void CDeviceForm::OnSystemReset() {
    if (m_thread.SequenceRunning() || m_closingAll)
        return;
    // The main window waits for the answer too.
    BeginBusy();
    QPointer<CDeviceForm> self(this);
    const int answer = AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", service::kResetQuestion);
    if (self && answer == IDYES && !m_closingAll)
        m_thread.StartSystemReset(); // busy until its end, whatever becomes of the window
    EndBusy();
}

void CDeviceForm::OnCalibrateZeroOffsets() {
    if (m_thread.SequenceRunning() || m_closingAll)
        return;
    QPointer<CDeviceForm> self(this);
    const int answer = AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", service::kCalibrateQuestion);
    if (self && answer == IDYES && !m_closingAll)
        m_thread.StartCalibration();
}

// ---- CDeviceFrame -----------------------------------------------------------------------

CDeviceFrame::CDeviceFrame(CDeviceThread& thread) : QWidget(nullptr), m_thread(thread) {
    setObjectName(QStringLiteral("CDeviceFrame"));
    setWindowTitle(QStringLiteral("Device Window"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_form = new CDeviceForm(thread, this);
    layout->addWidget(m_form);
    adjustSize();
    setFixedSize(size());
}

void CDeviceFrame::closeEvent(QCloseEvent* event) {
    if (!m_form->CanClose()) {
        // Each page with jobs asks its own question; the frame stays.
        event->ignore();
        std::vector<QPointer<CDialogQel>> pages(m_form->Pages().begin(), m_form->Pages().end());
        for (const QPointer<CDialogQel>& page : pages)
            if (page)
                QMetaObject::invokeMethod(
                    page.data(),
                    [page] {
                        if (page)
                            page->RequestClose();
                    },
                    Qt::QueuedConnection);
        return;
    }
    // The window goes for its user now; the frame itself once every command
    // of the form and its pages has let go.
    event->ignore();
    if (m_form->Closing())
        return;
    hide();
    m_thread.FrameClosing(this);
    QPointer<CDeviceFrame> self(this);
    m_form->BeginClose([self] {
        if (self)
            self->deleteLater();
    });
}

// ---- SettingsPasswordStore ------------------------------------------------------------------

service::ServicePasswordHashes SettingsPasswordStore::Read() {
    service::ServicePasswordHashes hashes;
    support::qt::ReadServicePasswordHashes(hashes.password, hashes.defaultPassword);
    const std::unique_ptr<QSettings> settings = support::qt::MachineSettings();
    hashes.code = settings->value(QStringLiteral("Service/Code")).toString().toStdString();
    return hashes;
}

service::PasswordWrite SettingsPasswordStore::WritePassword(const std::string& hash) {
    using Outcome = service::PasswordWrite::Outcome;
    const std::unique_ptr<QSettings> settings = support::qt::MachineSettings();
    const std::string file = QFile::encodeName(settings->fileName()).toStdString();
    const std::string folder =
        QFile::encodeName(QFileInfo(settings->fileName()).absolutePath()).toStdString();
    const auto failed = [](Outcome outcome, const std::string& where, int error) {
        return service::PasswordWrite{outcome, where + ": " + std::strerror(error)};
    };
    // Access is denied where this account may not write the file, or the
    // folder it is replaced in; any other failure (a file system mounted
    // read-only, a folder that is not one) is told as what it is.
    const auto denied = [](int error) { return error == EACCES || error == EPERM; };
    const auto outcome = [&denied](int error) {
        return denied(error) ? Outcome::AccessDenied : Outcome::Failed;
    };
    if (::access(file.c_str(), W_OK) != 0 && errno != ENOENT)
        return failed(outcome(errno), file, errno);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return failed(outcome(errno), folder, errno);

    // The file is the installation's: only the password's line changes
    // (comments, order and line ends stay as its administrator wrote them),
    // it keeps its mode, owner and group, and, as every file, it is replaced
    // by a new one renamed into place.
    std::string content;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            if (errno != ENOENT)
                return failed(denied(errno) ? Outcome::AccessDenied : Outcome::Failed, file, errno);
        } else {
            std::ostringstream whole;
            whole << in.rdbuf();
            if (in.bad())
                return {Outcome::Failed, file + ": the file cannot be read"};
            content = whole.str();
        }
    }
    const std::string edited =
        support::IniSetValue(content, "Service", "Password", support::IniEscapedValue(hash));
    std::string why;
    const bool written = support::WriteFileSafely(
        file,
        [&](std::ostream& out) {
            out.write(edited.data(), static_cast<std::streamsize>(edited.size()));
        },
        support::IfExists::Replace, &why);
    if (!written) {
        support::DiagnosticLine() << "Quellmark: the service password was not stored: " << why;
        return {Outcome::Failed, why};
    }
    return {};
}
