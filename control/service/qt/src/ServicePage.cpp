/*
 * Shared machinery of the service pages, and the factory that picks a page by type id. A page's
 * commands go to the worker through Run, and the follow-up and every hook from the model come back
 * to the page as calls queued on the application object, so widgets are touched on the GUI thread.
 * Those calls hold guarded pointers, because a page may be deleted while one is still waiting.
 * Messages posted to the page's handle arrive through event(), which hands them to the two virtual
 * handlers that pages override.
 */
#include "service/qt/ServicePages.h"

#include "service/DeviceWindowEntry.h"
#include "service/qt/DeviceThread.h"
#include "service/qt/ChannelPageDlgs.h"
#include "service/qt/DetectorPageDlgs.h"
#include "service/qt/PeripheryPageDlgs.h"
#include "service/qt/SampleHandlingPages.h"
#include "service/qt/TemperaturePageDlgs.h"

#include "devices/Attenuator.h"
#include "devices/DevicePointers.h"
#include "devices/FilterWheel.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "support/MessageBox.h"
#include "support/qt/AboutDlg.h"

#include <QApplication>
#include "support/qt/Help.h"

#include <QHBoxLayout>
#include <QPushButton>

// The model posts its own constants, and MainWindowMessage answers them with the shell's typed
// messages, so the two sets of numbers have to stay equal.
static_assert(service::kMainMonoWavelength == WM_MONO_WAVELENGTH);
static_assert(service::kMainMonoBandwidth == WM_MONO_BANDWIDTH);
static_assert(service::kMainEmMonoWavelength == WM_EMMONO_WAVELENGTH);

namespace {

// Can be called from the worker: the mark changes later, when the GUI thread gets to the call. The
// services are looked up at that moment, since they may have ended in between.
void QueuedBusy(bool begin) {
    QMetaObject::invokeMethod(
        qApp,
        [begin] {
            if (AppServices* app = AppServices::Instance())
                begin ? app->BeginBusy() : app->EndBusy();
        },
        Qt::QueuedConnection);
}

// What a page model posts to the main window: a monochromator's wavelength
// or bandwidth with its value in nm, anything else (the shutter's state) as
// a message of words.
PrivateMessage MainWindowMessage(unsigned message, double value) {
    switch (message) {
    case service::kMainMonoWavelength:
        return PrivateMessage::Make<WM_MONO_WAVELENGTH>({value});
    case service::kMainMonoBandwidth:
        return PrivateMessage::Make<WM_MONO_BANDWIDTH>({value});
    case service::kMainEmMonoWavelength:
        return PrivateMessage::Make<WM_EMMONO_WAVELENGTH>({value});
    // The value is dropped here, so a new message that carries one needs its own case above.
    default:
        return PrivateMessage::Words(message);
    }
}

} // namespace

CServicePage::CServicePage(std::unique_ptr<service::DialogQelModel> model, CDeviceForm* owner)
    : CDialogQel(std::move(model), owner) {
    m_handle = RegisterMessageReceiver(this);
    // The model takes and gives back the busy mark on the worker; the
    // application's mark lives on the GUI thread.
    Model().SetBusyHooks([] { QueuedBusy(true); }, [] { QueuedBusy(false); });
}

// The destructors of derived pages have run by now, so a page that gave its handle's context to a
// device has already taken its callbacks back.
CServicePage::~CServicePage() {
    RevokeMessageReceiver(m_handle);
}

// Used while a derived page still builds the arguments for this base class, so it must not read
// members of the page.
support::Clock& CServicePage::WorkerClock() {
    if (CDeviceThread* thread = CDeviceThread::Current())
        return thread->Worker().Clock();
    return support::SystemClock();
}

std::string CServicePage::SupportAddress() {
    return CAboutDlg::SupportAddress().toStdString();
}

// The buttons belong to the page, but the layout has no parent until the caller adds it to one.
// The caller also connects both buttons.
CServicePage::OkCancelRow CServicePage::MakeOkCancelRow() {
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    return {buttons, ok, cancel};
}

QPushButton* CServicePage::MakeHelpButton(const char* helpPage) {
    // The click handler keeps this copy, so the caller's character pointer need not outlive the
    // call.
    const QString page = QString::fromLatin1(helpPage);
    support::qt::SetHelpPage(this, page);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    help->setProperty("keepEnabled", true); // also while a command runs
    connect(help, &QPushButton::clicked, this, [page] { support::qt::ShowHelpPage(page); });
    return help;
}

// The hooks may be called off the GUI thread, so they look at nothing of the page themselves. They
// queue a call, and the guarded pointer is tested there, on the thread that deletes pages.
service::PageHooks CServicePage::MakeHooks() {
    QPointer<CServicePage> self(this);
    auto queued = m_syncQueued;
    service::PageHooks hooks;
    hooks.changed = QueuedSyncHook(self, queued);
    hooks.joinPoll = [self](int list) {
        QMetaObject::invokeMethod(
            qApp,
            [self, list] {
                if (self && CDeviceThread::Current())
                    CDeviceThread::Current()->AddPollWindow(self.data(), list);
            },
            Qt::QueuedConnection);
    };
    hooks.leavePoll = [self] {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self && CDeviceThread::Current())
                    CDeviceThread::Current()->RemovePollWindow(self.data());
            },
            Qt::QueuedConnection);
    };
    // Looked up once, while the hooks are made. If there is no main window at that time, the
    // messages of this page are dropped for as long as it lives.
    QPointer<QWidget> main = AppServices::Instance() ? AppServices::Instance()->MainWindow() : nullptr;
    hooks.postMain = [main](unsigned message, double value) {
        QMetaObject::invokeMethod(
            qApp,
            [main, whole = MainWindowMessage(message, value)] {
                if (main)
                    PostPrivateMessage(main.data(), whole);
            },
            Qt::QueuedConnection);
    };
    return hooks;
}

void CServicePage::Run(std::function<void()> command, std::function<void()> after) {
    QPointer<CServicePage> self(this);
    RunOnWorker(std::move(command), SyncThen(self, std::move(after)));
}

void CServicePage::RunLong(const char* what, std::function<void()> command, std::function<void()> after) {
    QPointer<CServicePage> self(this);
    RunOnWorker(std::move(command), SyncThen(self, std::move(after)), what);
}

void CServicePage::OnRefresh() {
    // One refresh at a time on the worker: ticks that come while one is
    // queued are dropped.
    if (m_refreshQueued)
        return;
    // Stays set until the follow-up has run on the page, so of three ticks during one slow refresh
    // none queues another.
    m_refreshQueued = true;
    service::DialogQelModel* model = &Model();
    QPointer<CServicePage> self(this);
    Run([model] { model->OnRefresh(); }, [self] {
        if (self)
            self->m_refreshQueued = false;
    });
}

void CServicePage::OnPageMessage(unsigned, uintptr_t, intptr_t) {}

void CServicePage::OnPageValue(const PrivateMessage&) {}

// A private message is used up here even if the page has no interest in it, because the default
// handlers are empty. All other events go on to the base class.
bool CServicePage::event(QEvent* event) {
    if (PrivateMessageEvent* m = AsPrivateMessage(event)) {
        DispatchPrivateMessage(
            m->Whole(), [this](unsigned n, uintptr_t w, intptr_t l) { OnPageMessage(n, w, l); },
            [this](const PrivateMessage& v) { OnPageValue(v); });
        return true;
    }
    return CDialogQel::event(event);
}

// ---- The factory ---------------------------------------------------------------------------------

CDialogQel* CreateServicePage(int typeId, const QString& title, CDeviceForm* form) {
    // The device pointers are read when the page is made. A page built before a device is assigned
    // keeps the pointer it was given.
    switch (typeId) {
    case 1:
        return new CDevEUMonoDlg(title, form, g_EUMono);
    case 2:
        return new CDevMonoDlg(title, form, g_StdMono);
    case 3:
        return new CDevQzMonoDlg(title, form, g_QzMono);
    case 4:
        // A filter wheel of another class makes the cast give null, and the page is then built
        // with a null device.
        return new CDevFilterDlg(title, form, dynamic_cast<FilterWheel*>(g_FilterWheel));
    case 5:
        return new CDevAttenuatorDlg(title, form, g_Attenuator);
    case 15:
        return new CDevTitratorDlg(title, form, g_Titrator);
    case 16:
        return new CDevSHUDlg(title, form, g_KSHU);
    case 18:
        return new CDevEmMonoDlg(service::WavelengthMonoPageModel::Kind::Emission, title, form, g_EmMono);
    default:
        // These seven ids share one page class, which receives no id, just the title and the form.
        if (typeId >= 19 && typeId <= 25)
            return new CDevEUMotorDlg(title, form);
        // The factories are asked in turn, and a null means the id is not theirs. The answer of
        // the last one is returned as it is, null included.
        if (CDialogQel* page = CreateChannelServicePage(typeId, title, form))
            return page;
        if (CDialogQel* page = CreateDetectorPage(typeId, title, form))
            return page;
        if (CDialogQel* page = CreateTemperaturePage(typeId, title, form))
            return page;
        return CreatePeripheryPage(typeId, title, form);
    }
}
