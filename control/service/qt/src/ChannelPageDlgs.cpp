/*
 * Builds the service page for one photometric channel, its DC and AC advanced dialogs, and the
 * factory that picks a page by type id. A button handler reads its widgets on the GUI thread and
 * passes the values by copy to the device worker, where the model does the work; Sync later copies
 * the model's state back into the widgets. Device listeners post a message to a receiver handle,
 * and the receiver gives the value to its model. m_syncing marks updates made by Sync, so handlers
 * can tell them from user input. A dialog ends through Finish, which stops the model and releases
 * its listeners and busy mark.
 */
#include "service/qt/ChannelPageDlgs.h"

#include "service/qt/DeviceThread.h"

#include "devices/DevicePointers.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/SmartEdit.h"
#include "support/Format.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <type_traits>

#include <cmath>

namespace {

// Can be called from the worker, because the queued call moves the AppServices access to the
// thread of qApp. Begin and end marks posted from one thread run in the order they were posted,
// and without an AppServices instance the mark is dropped.
void QueuedBusy(bool begin) {
    QMetaObject::invokeMethod(
        qApp,
        [begin] {
            if (AppServices* app = AppServices::Instance())
                begin ? app->BeginBusy() : app->EndBusy();
        },
        Qt::QueuedConnection);
}

// Runs as a device callback, so it only unpacks the float and posts it as a typed value. The
// context is a receiver handle and not an object pointer, so nothing here dereferences the page or
// dialog.
void PostHV(uintptr_t context, uintptr_t a, uintptr_t) {
    PostValueToHandle<WM_PAGE_DETECTOR_HV>(MessageHandle::FromContext(context), {devices::UnpackFloat(a)});
}
void PostOffset(uintptr_t context, uintptr_t a, uintptr_t) {
    PostValueToHandle<WM_PAGE_DETECTOR_OFFSET>(MessageHandle::FromContext(context), {devices::UnpackFloat(a)});
}
// Unlike the two callbacks above, this one forwards the raw word; CDevPMUAdvDlg::OnMessage unpacks
// it as an integer. The two ends have to keep the same packing.
void PostTarget(uintptr_t context, uintptr_t a, uintptr_t) {
    PostToHandle(MessageHandle::FromContext(context), WM_PAGE_DETECTOR_TARGET, a, 0);
}

// Read-only stops typing but not setText, so Sync can still fill the field. The parent owns the
// widget.
QLineEdit* ReadOnly(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

// The range, the third argument and the print format all go to SetDoubleRange, so callers set the
// limits here and not in the handlers that later read the field.
CSmartEdit* DoubleEdit(QWidget* parent, double low, double high, int ticks, const char* format) {
    auto* edit = new CSmartEdit(parent);
    edit->SetDoubleRange(low, high, ticks, format);
    edit->setMaximumWidth(90);
    return edit;
}

// Used both to set up the command status field and to start the long command, so the two texts
// cannot drift apart.
constexpr const char* kAutoPMRunning = "AutoPM running...";

// Returns the fallback whenever the field does not parse, whatever the failed call may have left
// in value. It gives no warning, which suits start values; a value about to be sent goes through
// Take.
double ValueOf(const CSmartEdit* edit, double fallback = 0.0) {
    double value = fallback;
    if (!edit->GetDoubleValue(value))
        return fallback;
    return value;
}

// The value a field holds to be sent, or false after a warning that names
// the field (its object name; nothing is sent then).
template <class T> bool Take(const CSmartEdit* edit, T& value) {
    // Chooses the integer or floating-point reader at compile time from the type of the target
    // variable. An int passed for a trim takes the first branch, a double passed for a voltage
    // takes the second.
    if constexpr (std::is_integral_v<T>)
        return edit->TakeIntValue(edit->objectName().toStdString(), value);
    else
        return edit->TakeDoubleValue(edit->objectName().toStdString(), value);
}

// The format must contain exactly one floating-point conversion, since a single double is passed.
// With "%.1f", 512.34 becomes 512.3.
QString Fmt(const char* format, double value) {
    return QString::fromStdString(support::Format(format, value));
}

// Shows value in the edit unless it already shows it (typing is left alone).
void ShowValue(CSmartEdit* edit, double value) {
    double shown = 0.0;
    // Rewriting an equal value would move the cursor and disturb an edit in progress. If the field
    // parses as 500.0 and the model has 500.0, it is left alone; 500.1 differs by more than 1e-6
    // and is written. A field that does not parse is always written.
    if (!edit->GetDoubleValue(shown) || std::fabs(shown - value) > 1e-6)
        edit->SetDoubleValue(value);
}

std::unique_ptr<service::PmuPageModel> MakePmuModel(const QString& title, support::Clock& clock) {
    const int number = service::DetectorNumberFromTitle(title.toStdString());
    // Only 1 to 5 index the channel array. A title that yields 6, for example, gives a null
    // channel, and that null is what WrapChannel and LaapdForChannel then receive.
    PMU* channel = number >= 1 && number <= 5 ? g_DetectorChannel[number] : nullptr;
    return std::make_unique<service::PmuPageModel>(title.toStdString(), number, service::WrapChannel(channel),
                                                   service::LaapdForChannel(channel, g_APD),
                                                   service::LidSwitch(false), clock);
}

} // namespace

// ---- Photometric channel page -------------------------------------------------------------------

CDevPMUDlg::CDevPMUDlg(const QString& title, CDeviceForm* owner)
    : CServicePage(MakePmuModel(title, WorkerClock()), owner),
      m_model(static_cast<service::PmuPageModel*>(&Model())),
      m_device(g_DetectorChannel[m_model->Number()]) {
    // The base class already owns the model here. m_model is a borrowed pointer to the same object
    // with its concrete type, so it must not be deleted; the cast holds because MakePmuModel
    // builds exactly that type. m_device is initialised from m_model, so m_model has to be
    // declared before it in the class.
    setObjectName(QStringLiteral("CDevPMUDlg"));
    m_model->SetHooks(MakeHooks());
    // Read once and kept for the life of the page. It decides whether the high voltage controls
    // are usable at all, and Sync combines it with the model's own AutoPM flag.
    m_hasHV = m_model->Hv().HasOwnHV();

    auto* layout = new QVBoxLayout(this);
    m_status = ReadOnly(this);
    layout->addWidget(m_status);

    auto* hvGroup = new QGroupBox(QStringLiteral("High Voltage"), this);
    auto* hvGrid = new QGridLayout(hvGroup);
    m_slider = new CLinkSlider(Qt::Horizontal, hvGroup);
    m_hv = DoubleEdit(hvGroup, 0.0, 1000.0, 100, "%5.1f");
    // The object name is not just for lookup: Take shows it in the warning when the field cannot
    // be read, so it should match what the user sees.
    m_hv->setObjectName(QStringLiteral("High Voltage"));
    m_hv->SetSlider(m_slider);
    hvGrid->addWidget(new QLabel(QStringLiteral("HV (V):"), hvGroup), 0, 0);
    hvGrid->addWidget(m_slider, 0, 1);
    hvGrid->addWidget(m_hv, 0, 2);
    m_apply = new QPushButton(QStringLiteral("Apply"), hvGroup);
    m_zero = new QPushButton(QStringLiteral("Zero HV"), hvGroup);
    m_autoPM = new QPushButton(QStringLiteral("AutoPM"), hvGroup);
    hvGrid->addWidget(m_apply, 1, 0);
    hvGrid->addWidget(m_zero, 1, 1);
    hvGrid->addWidget(m_autoPM, 1, 2);
    layout->addWidget(hvGroup);

    auto* info = new QGridLayout;
    m_selfTest = ReadOnly(this);
    m_moduleId = ReadOnly(this);
    info->addWidget(new QLabel(QStringLiteral("Self test:"), this), 0, 0);
    info->addWidget(m_selfTest, 0, 1);
    info->addWidget(new QLabel(QStringLiteral("Module ID:"), this), 1, 0);
    info->addWidget(m_moduleId, 1, 1);
    layout->addLayout(info);

    auto* buttons = new QHBoxLayout;
    m_advanced = new QPushButton(QStringLiteral("Advanced..."), this);
    m_update = new QPushButton(QStringLiteral("Update"), this);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(m_advanced);
    buttons->addWidget(m_update);
    buttons->addWidget(MakeCommandStatus({kAutoPMRunning}), 1);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    // A channel without its own high voltage keeps these controls visible but disabled. Sync later
    // touches only the AutoPM button in this list, so the others keep the state set here.
    for (QWidget* w : std::initializer_list<QWidget*>{m_hv, m_slider, m_zero, m_autoPM, m_apply})
        w->setEnabled(m_hasHV);

    service::PmuPageModel* model = m_model;
    // setText also emits textChanged, so without the m_syncing test each refresh would be fed back
    // to the model as if typed. Text that does not parse is ignored without a sound, since it may
    // be half typed; a number that the model turns down gives a beep.
    connect(m_hv, &QLineEdit::textChanged, this, [this, model] {
        if (m_syncing)
            return;
        double volts = 0.0;
        if (m_hv->GetDoubleValue(volts) && !model->Hv().SetHVEdit(volts))
            QApplication::beep();
    });
    // The voltage is read before the work is queued, so the worker never touches the edit and
    // applies the value that stood there at the click, even if the user types on meanwhile.
    connect(m_apply, &QPushButton::clicked, this, [this, model] {
        double volts = 0.0;
        if (!Take(m_hv, volts))
            return;
        Run([model, volts] { model->Hv().Apply(volts); });
    });
    connect(m_zero, &QPushButton::clicked, this, [this, model] { Run([model] { model->Hv().ZeroHV(); }); });
    // Goes through RunLong with the status text instead of Run, because this command is expected
    // to take time and its progress text belongs in the command status field.
    connect(m_autoPM, &QPushButton::clicked, this,
            [this, model] { RunLong(kAutoPMRunning, [model] { model->Hv().AutoPM(); }); });
    connect(m_update, &QPushButton::clicked, this, [this, model] { Run([model] { model->Hv().Refresh(); }); });
    connect(m_advanced, &QPushButton::clicked, this, &CDevPMUDlg::OnAdvanced);
    // EndBusy is queued before the close is requested, so the model's busy mark is given back by
    // the worker as part of leaving the page.
    connect(m_close, &QPushButton::clicked, this, [this, model] {
        Run([model] { model->EndBusy(); });
        RequestClose();
    });
    // The callback gets the message handle as its context. m_registered records whether the
    // registration took, so the destructor removes only what was really added; a null device
    // leaves it out altogether.
    if (m_device)
        m_registered = m_device->RegisterCallback(0, &PostHV, Handle().Context()) > 0;
    // Fills the widgets from the model's first state, so the page does not start with blank
    // fields.
    Sync();
}

CDevPMUDlg::~CDevPMUDlg() {
    // The slot, function and context must be the same three values as in the registration,
    // otherwise the device would go on posting to this handle.
    if (m_device && m_registered)
        m_device->UnregisterCallback(0, &PostHV, Handle().Context());
}

void CDevPMUDlg::Sync() {
    // Takes one local copy of the state, so all widgets below are filled from the same moment even
    // if the model changes meanwhile.
    const service::PmuChannelState s = m_model->Hv().State();
    m_syncing = true;
    m_status->setText(QString::fromStdString(s.status));
    m_selfTest->setText(QString::fromStdString(s.selfTest));
    m_moduleId->setText(QString::fromStdString(s.moduleId));
    // An invalid voltage is shown as dashes, not as a stale or zero number. Once it is valid,
    // ShowValue writes it only if the field differs.
    if (!s.hvEditValid)
        m_hv->setText(QStringLiteral("----"));
    else
        ShowValue(m_hv, s.hvEdit);
    // Cleared only after the last text change, because textChanged is emitted synchronously from
    // inside setText. An early return added above this line would leave user typing ignored.
    m_syncing = false;
    m_autoPM->setEnabled(m_hasHV && s.autoPMButton);
    if (s.waitCursor)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void CDevPMUDlg::OnPageValue(const PrivateMessage& message) {
    // Value returns null when the message carries another type, so unrelated messages fall through
    // without effect.
    if (const msg::Volts* hv = message.Value<WM_PAGE_DETECTOR_HV>())
        m_model->Hv().HeardHV(hv->volts);
}

// Works in three stages: the worker marks the model busy, the GUI thread then runs the modal
// dialog, and the worker finally takes over the result, refreshes and clears the mark. Without an
// owner form or authorisation nothing is started, so no busy mark is left to undo.
void CDevPMUDlg::OnAdvanced() {
    if (!Owner() || !Owner()->EnsureAuthorised())
        return;
    service::PmuPageModel* model = m_model;
    // The second lambda runs later, when the page may have been destroyed. QPointer then reads as
    // null, whereas a captured this would dangle.
    QPointer<CDevPMUDlg> self(this);
    // Uses the number in the field, or the model's last voltage if the field shows something like
    // dashes. It is read now, before the queued work, and becomes the DC dialog's start voltage.
    const double startHV = ValueOf(m_hv, m_model->Hv().State().hv);
    Run([model] { model->BeginBusy(); },
        [self, model, startHV] {
            if (!self)
                return;
            // The absence of an own high voltage is what selects the AC dialog. That dialog yields
            // no voltage, so hv stays 0.0 and must not be handed on in this case.
            const bool ac = !model->Hv().HasOwnHV();
            double hv = 0.0;
            if (ac) {
                CDevACPMUAdvDlg dialog(self.data(), model->Channel());
                if (self->m_dialogHook)
                    self->m_dialogHook(&dialog);
                dialog.exec();
            } else {
                CDevPMUAdvDlg dialog(self.data(), model->Channel(), startHV);
                if (self->m_dialogHook)
                    self->m_dialogHook(&dialog);
                dialog.exec();
                // Must be read while the dialog still exists, since it is destroyed at the end of
                // this block.
                hv = dialog.LastHV();
            }
            // exec ran its own event loop, in which the page can have gone away, so the earlier
            // test no longer counts.
            if (!self)
                return;
            // The order matters: the DC voltage is taken over first, then the channel is
            // refreshed, and the mark set by BeginBusy is released last, so the model stays busy
            // until its state is current. In the AC case TakeHV is skipped, or the placeholder 0.0
            // would be taken as a real voltage.
            self->Run([model, ac, hv] {
                if (!ac)
                    model->Hv().TakeHV(hv);
                model->Hv().Refresh();
                model->EndBusy();
            });
        });
}

// ---- The modal dialogs' common part ------------------------------------------------------------

CChannelDialog::CChannelDialog(std::shared_ptr<service::ChannelDialogModel> model, CServicePage* page)
    : QDialog(page), m_base(std::move(model)), m_page(page) {
    setModal(true);
    // The handle is what listeners receive as their context, so it has to exist before a derived
    // class registers them.
    m_handle = RegisterMessageReceiver(this);
    // These hooks capture nothing of the dialog. The model can outlive it inside a queued task and
    // may still call them then.
    m_base->SetBusyHooks([] { QueuedBusy(true); }, [] { QueuedBusy(false); });
    // Its waits end with the page's (the page closing, or the worker).
    if (page)
        m_base->SetStopToken(page->Life()->StopToken());
    else if (CDeviceThread* thread = CDeviceThread::Current())
        m_base->SetStopToken(thread->Worker().StopToken());
    // Queued to the application object because the model may ask for a beep while it runs on the
    // worker.
    m_base->SetBeep([] {
        QMetaObject::invokeMethod(qApp, [] { QApplication::beep(); }, Qt::QueuedConnection);
    });
}

CChannelDialog::~CChannelDialog() {
    // Finish comes before the handle is revoked, so the listeners are already unregistered when
    // the handle they post to goes away. It does nothing if the dialog was closed in the normal
    // way.
    Finish();
    RevokeMessageReceiver(m_handle);
}

service::PageHooks CChannelDialog::MakeHooks() {
    // The hook gets a guarded pointer and a copy of the queued marker instead of this, since the
    // model that holds the hook can live longer than the dialog.
    QPointer<CChannelDialog> self(this);
    auto queued = m_syncQueued;
    service::PageHooks hooks;
    hooks.changed = QueuedSyncHook(self, queued);
    return hooks;
}

// The work lambdas in the derived dialogs capture a raw model pointer. That is sound only because
// the task built here also holds the shared pointer, which keeps the model alive until the work
// has run. A call without a page, or after Finish, is dropped together with its follow-up.
void CChannelDialog::Post(std::function<void()> work, std::function<void()> after) {
    if (!m_page || m_finished)
        return;
    std::shared_ptr<service::ChannelDialogModel> model = m_base;
    QPointer<CChannelDialog> self(this);
    m_page->RunOnWorker(
        [model, work = std::move(work)] {
            // Tested on the worker at the moment of execution, not when queued: work that was
            // waiting when Finish stopped the model is skipped.
            if (!model->Stopped())
                work();
        },
        SyncThen(self, std::move(after)));
}

void CChannelDialog::Finish() {
    // Finish is reached from several places, such as reject, closeEvent, the OK path and the
    // destructor, often more than once for one dialog. The flag makes the later calls harmless and
    // also shuts Post.
    if (m_finished)
        return;
    m_finished = true;
    // Stopping first lets waiting work end early; then the listeners go, so no further values are
    // posted for this dialog.
    m_base->Stop();
    m_base->UnregisterListeners();
    // The busy mark is given back on the worker, after the work that may
    // still hold it; the task keeps the model alive and uses no device.
    std::shared_ptr<service::ChannelDialogModel> model = m_base;
    CDeviceThread* thread = CDeviceThread::Current();
    // If there is no worker, or it no longer accepts tasks, the mark is given back right here;
    // otherwise it would never be released.
    if (!thread || !thread->Worker().Post([model] { model->EndBusy(); }))
        model->EndBusy();
}

// Escape reaches a dialog through reject and not through a close event, so both need the call to
// Finish.
void CChannelDialog::reject() {
    Finish();
    QDialog::reject();
}

void CChannelDialog::closeEvent(QCloseEvent* event) {
    Finish();
    QDialog::closeEvent(event);
}

// Private messages come in two forms: a number with two words goes to OnMessage, a typed value to
// OnMessageValue. Returning true marks them as handled; all other events must reach QDialog or the
// dialog would stop working.
bool CChannelDialog::event(QEvent* event) {
    if (PrivateMessageEvent* m = AsPrivateMessage(event)) {
        DispatchPrivateMessage(
            m->Whole(), [this](unsigned n, uintptr_t w, intptr_t l) { OnMessage(n, w, l); },
            [this](const PrivateMessage& v) { OnMessageValue(v); });
        return true;
    }
    return QDialog::event(event);
}

// ---- DC channel dialog --------------------------------------------------------------------------

namespace {

std::shared_ptr<service::PmuAdvModel> MakeAdvModel(service::ServiceChannel& channel, double startHV) {
    // Uses the worker's clock when there is one, so that the model measures time the same way as
    // the thread that runs it, and the system clock otherwise.
    support::Clock& clock =
        CDeviceThread::Current() ? CDeviceThread::Current()->Worker().Clock() : support::SystemClock();
    return std::make_shared<service::PmuAdvModel>(channel, startHV, service::LidSwitch(true), clock);
}

// The row number is what the handlers send to the model and what Sync selects, so the order of
// kGainTexts is part of the contract.
QComboBox* MakeGainCombo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (const char* text : service::kGainTexts)
        combo->addItem(QString::fromLatin1(text));
    return combo;
}

} // namespace

CDevPMUAdvDlg::CDevPMUAdvDlg(CServicePage* page, service::ServiceChannel& channel, double startHV)
    : CChannelDialog(MakeAdvModel(channel, startHV), page),
      m_model(std::static_pointer_cast<service::PmuAdvModel>(m_base)) {
    setObjectName(QStringLiteral("CDevPMUAdvDlg"));
    setWindowTitle(QStringLiteral("PMU - Advanced Controls"));
    // The hooks are set before any work is posted, so a change made by Init already reaches Sync.
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);

    auto* settings = new QGroupBox(QStringLiteral("AutoPM settings"), this);
    auto* settingsGrid = new QGridLayout(settings);
    // The row order is fixed: target, window, settling, timeout. Parameters and Sync address the
    // fields by these indices, so a row moved here has to be moved there too.
    const struct {
        const char* label;
        double low, high;
        const char* format;
    } rows[4] = {{"Target Signal (v):", 1.5, 8.5, "%4.3f"},
                 {"Window (%):", 0.1, 10.0, "%3.1f"},
                 {"Settling time (us):", 1.0, 10000.0, "%5.0f"},
                 {"Timeout (ms):", 1.0, 1000.0, "%5.0f"}};
    for (int i = 0; i < 4; ++i) {
        m_parameters[i] = DoubleEdit(settings, rows[i].low, rows[i].high, 100, rows[i].format);
        // The label without its colon becomes the name used in warnings: "Window (%):" gives
        // "Window (%)".
        m_parameters[i]->setObjectName(QString::fromLatin1(rows[i].label).chopped(1)); // without ':'
        auto* slider = new CLinkSlider(Qt::Horizontal, settings);
        m_parameters[i]->SetSlider(slider);
        settingsGrid->addWidget(new QLabel(QString::fromLatin1(rows[i].label), settings), i, 0);
        settingsGrid->addWidget(slider, i, 1);
        settingsGrid->addWidget(m_parameters[i], i, 2);
    }
    layout->addWidget(settings);

    auto* results = new QGroupBox(QStringLiteral("AutoPM Results"), this);
    auto* resultsGrid = new QGridLayout(results);
    m_signal = ReadOnly(results);
    m_error = ReadOnly(results);
    m_resultHV = ReadOnly(results);
    m_resultOffset = ReadOnly(results);
    m_autoPMStatus = ReadOnly(results);
    resultsGrid->addWidget(new QLabel(QStringLiteral("Signal:"), results), 0, 0);
    resultsGrid->addWidget(m_signal, 0, 1);
    resultsGrid->addWidget(new QLabel(QStringLiteral("Error:"), results), 0, 2);
    resultsGrid->addWidget(m_error, 0, 3);
    resultsGrid->addWidget(new QLabel(QStringLiteral("HV:"), results), 1, 0);
    resultsGrid->addWidget(m_resultHV, 1, 1);
    resultsGrid->addWidget(new QLabel(QStringLiteral("Offset:"), results), 1, 2);
    resultsGrid->addWidget(m_resultOffset, 1, 3);
    resultsGrid->addWidget(new QLabel(QStringLiteral("AutoPM status:"), results), 2, 0);
    resultsGrid->addWidget(m_autoPMStatus, 2, 1);
    m_autoPM = new QPushButton(QStringLiteral("&AutoPM"), results);
    resultsGrid->addWidget(m_autoPM, 2, 3);
    layout->addWidget(results);

    auto* offsetGroup = new QGroupBox(QStringLiteral("Signal Offset"), this);
    auto* offsetRow = new QHBoxLayout(offsetGroup);
    m_offset = DoubleEdit(offsetGroup, 0.0, 10.0, 11, "%4.3f");
    m_offset->setObjectName(QStringLiteral("Signal Offset"));
    m_offset->SetDoubleStep(0.01);
    auto* offsetSlider = new CLinkSlider(Qt::Horizontal, offsetGroup);
    auto* offsetSpin = new CLinkSpin(offsetGroup);
    m_offset->SetSlider(offsetSlider);
    m_offset->SetSpin(offsetSpin);
    m_getOffset = new QPushButton(QStringLiteral("Get Offset"), offsetGroup);
    m_setOffset = new QPushButton(QStringLiteral("S&et"), offsetGroup);
    offsetRow->addWidget(offsetSlider);
    offsetRow->addWidget(m_offset);
    offsetRow->addWidget(offsetSpin);
    offsetRow->addWidget(m_getOffset);
    offsetRow->addWidget(m_setOffset);
    layout->addWidget(offsetGroup);

    m_gainGroup = new QGroupBox(QStringLiteral("Programmable Gain"), this);
    auto* gainGrid = new QGridLayout(m_gainGroup);
    m_currentGain = MakeGainCombo(m_gainGroup);
    m_maxAgc = MakeGainCombo(m_gainGroup);
    m_agc = new QCheckBox(QStringLiteral("&Automatic Gain Control (AGC)"), m_gainGroup);
    gainGrid->addWidget(new QLabel(QStringLiteral("Current Gain"), m_gainGroup), 0, 0);
    gainGrid->addWidget(m_currentGain, 0, 1);
    gainGrid->addWidget(new QLabel(QStringLiteral("Max AGC Gain"), m_gainGroup), 1, 0);
    gainGrid->addWidget(m_maxAgc, 1, 1);
    gainGrid->addWidget(m_agc, 2, 0, 1, 2);
    layout->addWidget(m_gainGroup);

    auto* buttons = new QHBoxLayout;
    m_save = new QPushButton(QStringLiteral("&Save"), this);
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return in an edit field
    // could then press OK and end the dialog.
    m_ok->setAutoDefault(false);
    buttons->addWidget(m_save);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);

    service::PmuAdvModel* model = m_model.get();
    // The four parameters are copied into p on the GUI thread and travel by value. If one field is
    // refused, nothing is posted.
    connect(m_autoPM, &QPushButton::clicked, this, [this, model] {
        service::AutoPMParameters p;
        if (Parameters(p))
            Post([model, p] { model->AutoPM(p); });
    });
    connect(m_save, &QPushButton::clicked, this, [this, model] {
        service::AutoPMParameters p;
        if (Parameters(p))
            Post([model, p] { model->Save(p); });
    });
    connect(m_getOffset, &QPushButton::clicked, this, [this, model] { Post([model] { model->GetOffset(); }); });
    connect(m_setOffset, &QPushButton::clicked, this, [this, model] {
        double volts = 0.0;
        if (Take(m_offset, volts))
            Post([model, volts] { model->SetOffset(volts); });
    });
    // activated is emitted for user choices only, not for setCurrentIndex, so Sync does not
    // trigger it; the m_syncing test is a second guard.
    connect(m_currentGain, &QComboBox::activated, this, [this, model](int row) {
        if (!m_syncing)
            Post([model, row] { model->SelectCurrentGain(row); });
    });
    connect(m_maxAgc, &QComboBox::activated, this, [this, model](int row) {
        if (!m_syncing)
            Post([model, row] { model->SelectMaxAgcGain(row); });
    });
    // The two combo boxes are switched at once, so exactly one is enabled: Max AGC Gain with AGC
    // on, Current Gain with it off. Sync later sets them again from the model. Both rows are read
    // here because the worker must not touch the widgets.
    connect(m_agc, &QCheckBox::clicked, this, [this, model](bool on) {
        const int current = m_currentGain->currentIndex();
        const int max = m_maxAgc->currentIndex();
        m_currentGain->setEnabled(!on);
        m_maxAgc->setEnabled(on);
        Post([model, on, current, max] { model->SetAgc(on, current, max); });
    });
    connect(m_ok, &QPushButton::clicked, this, &CDevPMUAdvDlg::OnOk);

    // Each entry pairs a listener slot with its callback, and all share the dialog's handle as
    // context. They are registered before Init is queued, so values reported during initialisation
    // are heard. UnregisterListeners in Finish is the counterpart.
    m_model->RegisterListeners({{0, &PostHV}, {1, &PostOffset}, {3, &PostTarget}}, Handle().Context());
    Post([model] { model->Init(); });
    // Shows the state before Init has run; the widgets are updated again when the queued work is
    // done.
    Sync();
}

bool CDevPMUAdvDlg::Parameters(service::AutoPMParameters& p) const {
    // The && chain stops at the first field that fails, so the user gets one warning and not four.
    // On false, p may be partly filled and must not be used.
    return Take(m_parameters[0], p.target) && Take(m_parameters[1], p.window) &&
           Take(m_parameters[2], p.settling) && Take(m_parameters[3], p.timeout);
}

void CDevPMUAdvDlg::OnOk() {
    service::PmuAdvModel* model = m_model.get();
    QPointer<CDevPMUAdvDlg> self(this);
    // Disabled at once, so that a second click cannot queue Ok again while the first is still
    // waiting.
    m_ok->setEnabled(false);
    Post([model] { model->Ok(); },
         [self] {
             if (!self)
                 return;
             // Finish runs before accept, as accepting is a separate way out from reject. The
             // dialog closes only after the worker has carried out Ok, so there is no wait on the
             // GUI thread.
             self->Finish();
             self->accept();
         });
}

void CDevPMUAdvDlg::Sync() {
    const service::PmuAdvState s = m_model->State();
    // Set for the whole update, so the gain handlers that test it ignore changes made here.
    m_syncing = true;
    ShowValue(m_parameters[0], s.parameters.target);
    ShowValue(m_parameters[1], s.parameters.window);
    ShowValue(m_parameters[2], s.parameters.settling);
    ShowValue(m_parameters[3], s.parameters.timeout);
    m_signal->setText(Fmt("%f", s.signal));
    m_error->setText(Fmt("%f", s.error));
    // Results not yet obtained appear as dashes, so they cannot be mistaken for a measured 0. A
    // valid 512.34 is shown as 512.3.
    m_resultHV->setText(s.hvValid ? Fmt("%.1f", s.resultHV) : QStringLiteral("----"));
    m_resultOffset->setText(s.offsetValid ? Fmt("%4.3f", s.resultOffset) : QStringLiteral("----"));
    if (!s.offsetValid)
        m_offset->setText(QStringLiteral("----"));
    else
        ShowValue(m_offset, s.offsetEdit);
    m_autoPMStatus->setText(QString::fromStdString(s.autoPMStatus));
    m_gainGroup->setEnabled(s.gainGroup);
    if (!s.gainGroup) {
        m_currentGain->clear();
        m_maxAgc->clear();
        m_agc->setEnabled(false);
    } else {
        m_currentGain->setCurrentIndex(s.currentGain);
        m_maxAgc->setCurrentIndex(s.maxAgcGain);
        m_agc->setChecked(s.agc);
        m_currentGain->setEnabled(s.currentGainEnabled);
        m_maxAgc->setEnabled(s.maxAgcEnabled);
    }
    // The linked slider and spin control are pointers that may be null, hence the test in the
    // loop. One flag switches the whole set, so the controls are locked and released together.
    for (QWidget* w : std::initializer_list<QWidget*>{m_autoPM, m_save, m_ok, m_getOffset, m_offset,
                                                      m_offset->Slider(), m_offset->Spin(), m_setOffset})
        if (w)
            w->setEnabled(s.controls);
    m_syncing = false;
    if (s.waitCursor)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void CDevPMUAdvDlg::OnMessage(unsigned message, uintptr_t wParam, intptr_t) {
    if (message != WM_PAGE_DETECTOR_TARGET)
        return;
    // The channel's target listener carries whole volts.
    m_model->HeardTarget(static_cast<float>(devices::UnpackInt(wParam)));
    Sync();
}

void CDevPMUAdvDlg::OnMessageValue(const PrivateMessage& message) {
    // At most one of the two types matches. Anything else returns before Sync, so foreign messages
    // cause no redraw.
    if (const msg::Volts* hv = message.Value<WM_PAGE_DETECTOR_HV>())
        m_model->HeardHV(hv->volts);
    else if (const msg::ChannelOffset* offset = message.Value<WM_PAGE_DETECTOR_OFFSET>())
        m_model->HeardOffset(offset->volts);
    else
        return;
    Sync();
}

// ---- AC channel dialog --------------------------------------------------------------------------

namespace {

std::shared_ptr<service::AcPmuAdvModel> MakeAcModel(service::ServiceChannel& channel) {
    support::Clock& clock =
        CDeviceThread::Current() ? CDeviceThread::Current()->Worker().Clock() : support::SystemClock();
    // Stays empty when there is no PEM object. The pointer is taken once, here, so the PEM has to
    // outlive the model that keeps the function.
    service::AcPmuAdvModel::Amplitude amplitude;
    if (PEM* pem = g_PEM)
        amplitude = [pem](float* volts) { return pem->GetAmplitude(volts); };
    // The acquisition object is looked up through g_Acquire at each call, not captured now, so a
    // later change of the global is seen.
    return std::make_shared<service::AcPmuAdvModel>(
        channel, [] { return service::WrapAcquire(g_Acquire); }, std::move(amplitude), clock);
}

// Builds label, slider, edit and spin in four neighbouring columns. Starting at column 0 they take
// 0 to 3, which is why the Set and Autotune buttons of the phase rows go in columns 4 and 5. The
// label also serves as the field's name in warnings.
CSmartEdit* EditRow(QWidget* parent, QGridLayout* grid, int row, int column, const QString& label,
                    bool integer, double low, double high, int ticks, const char* format, double step) {
    auto* edit = new CSmartEdit(parent);
    if (integer) {
        // Limits and step arrive as doubles for both kinds and are truncated here, so integer rows
        // should pass whole numbers. The format is not used in this branch, and the trim rows pass
        // an empty one.
        edit->SetIntRange(static_cast<int>(low), static_cast<int>(high), ticks);
        edit->SetIntStep(static_cast<int>(step));
    } else {
        edit->SetDoubleRange(low, high, ticks, format);
        edit->SetDoubleStep(step);
    }
    edit->setMaximumWidth(80);
    edit->setObjectName(label);
    auto* slider = new CLinkSlider(Qt::Horizontal, parent);
    auto* spin = new CLinkSpin(parent);
    edit->SetSlider(slider);
    edit->SetSpin(spin);
    grid->addWidget(new QLabel(label, parent), row, column);
    grid->addWidget(slider, row, column + 1);
    grid->addWidget(edit, row, column + 2);
    grid->addWidget(spin, row, column + 3);
    return edit;
}

} // namespace

CDevACPMUAdvDlg::CDevACPMUAdvDlg(CServicePage* page, service::ServiceChannel& channel)
    : CChannelDialog(MakeAcModel(channel), page),
      m_model(std::static_pointer_cast<service::AcPmuAdvModel>(m_base)) {
    setObjectName(QStringLiteral("CDevACPMUAdvDlg"));
    setWindowTitle(QStringLiteral("AC PMU Advanced Controls"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);

    // Always available: gain, frequency, status, lock.
    auto* basic = new QGridLayout;
    m_gain = MakeGainCombo(this);
    basic->addWidget(new QLabel(QStringLiteral("Gain:"), this), 0, 0);
    basic->addWidget(m_gain, 0, 1);
    // Radio buttons exclude each other among siblings of one parent. This pair belongs to the
    // dialog and the amplifier pair to its group box, so choosing in one pair leaves the other
    // alone.
    m_frequency[0] = new QRadioButton(QStringLiteral("50kHz (CD Mode)"), this);
    m_frequency[1] = new QRadioButton(QStringLiteral("100kHz (FP/ORD Mode)"), this);
    m_reduced = new QCheckBox(QStringLiteral("Reduced AC gain (x1)"), this);
    m_setFrequency = new QPushButton(QStringLiteral("&Set"), this);
    basic->addWidget(m_frequency[0], 1, 0);
    basic->addWidget(m_frequency[1], 1, 1);
    basic->addWidget(m_reduced, 2, 0);
    basic->addWidget(m_setFrequency, 2, 1);
    m_attached = ReadOnly(this);
    // The limit also cuts text set by the program: at most four characters of the model's text are
    // shown here, and eight in the test result.
    m_attached->setMaxLength(4);
    m_statusCode = ReadOnly(this);
    m_testResult = ReadOnly(this);
    m_testResult->setMaxLength(8);
    basic->addWidget(new QLabel(QStringLiteral("Attached:"), this), 3, 0);
    basic->addWidget(m_attached, 3, 1);
    basic->addWidget(new QLabel(QStringLiteral("Status Code:"), this), 4, 0);
    basic->addWidget(m_statusCode, 4, 1);
    basic->addWidget(new QLabel(QStringLiteral("[2=OK; 1,3=ERROR]"), this), 4, 2);
    basic->addWidget(new QLabel(QStringLiteral("Test Result:"), this), 5, 0);
    basic->addWidget(m_testResult, 5, 1);
    m_lock = new QCheckBox(QStringLiteral("Lock advanced settings"), this);
    m_lock->setChecked(true);
    basic->addWidget(m_lock, 6, 0, 1, 2);
    layout->addLayout(basic);

    m_settingsGroup = new QGroupBox(QStringLiteral("AC PMU Advanced Settings"), this);
    auto* settingsGrid = new QGridLayout(m_settingsGroup);
    // Index 0 is the 50kHz mode and index 1 the 100kHz mode. The same numbering is used for the
    // frequency buttons, the phase fields and the mode passed to the model.
    const char* phaseLabels[2] = {"50kHz phase angle", "100kHz phase angle"};
    for (int mode = 0; mode < 2; ++mode) {
        m_phase[mode] = EditRow(m_settingsGroup, settingsGrid, mode, 0, QString::fromLatin1(phaseLabels[mode]),
                                false, 0.0, 359.8, 100, "%4.1f", 0.1);
        m_setPhase[mode] = new QPushButton(QStringLiteral("Set"), m_settingsGroup);
        m_autotune[mode] = new QPushButton(QStringLiteral("Autotune"), m_settingsGroup);
        settingsGrid->addWidget(m_setPhase[mode], mode, 4);
        settingsGrid->addWidget(m_autotune[mode], mode, 5);
    }
    layout->addWidget(m_settingsGroup);

    m_trimGroup = new QGroupBox(QStringLiteral("Demodulator Offset Trims"), this);
    auto* trimGrid = new QGridLayout(m_trimGroup);
    m_trim[0] = EditRow(m_trimGroup, trimGrid, 0, 0, QStringLiteral("Demodulator A"), true, 0, 255, 10, "", 1);
    m_trim[1] = EditRow(m_trimGroup, trimGrid, 1, 0, QStringLiteral("Demodulator B"), true, 0, 255, 10, "", 1);
    m_setTrims = new QPushButton(QStringLiteral("S&et"), m_trimGroup);
    trimGrid->addWidget(m_setTrims, 2, 3);
    layout->addWidget(m_trimGroup);

    m_testGroup = new QGroupBox(QStringLiteral("Demodulator Test Mode(s)"), this);
    auto* testGrid = new QGridLayout(m_testGroup);
    m_pemInject = new QCheckBox(QStringLiteral("Enable PEM Inject (0)"), m_testGroup);
    m_demodTest = new QCheckBox(QStringLiteral("Enable Demod Test (1)"), m_testGroup);
    m_selectAmp = new QCheckBox(QStringLiteral("Select demodulator amp."), m_testGroup);
    m_amplifier[0] = new QRadioButton(QStringLiteral("Amplifier A"), m_testGroup);
    m_amplifier[1] = new QRadioButton(QStringLiteral("Amplifier B"), m_testGroup);
    m_amplifier[0]->setChecked(true);
    m_setTest = new QPushButton(QStringLiteral("Se&t"), m_testGroup);
    testGrid->addWidget(m_pemInject, 0, 0);
    testGrid->addWidget(m_demodTest, 0, 1);
    testGrid->addWidget(m_selectAmp, 1, 0);
    testGrid->addWidget(m_amplifier[0], 1, 1);
    testGrid->addWidget(m_amplifier[1], 1, 2);
    testGrid->addWidget(m_setTest, 2, 2);
    layout->addWidget(m_testGroup);

    auto* digital = new QGroupBox(QStringLiteral("Digital module"), this);
    auto* digitalGrid = new QGridLayout(digital);
    const char* subLabels[3] = {"x", "y", "xy"};
    for (int i = 0; i < 3; ++i) {
        m_sub[i] = new QCheckBox(QString::fromLatin1(subLabels[i]), digital);
        digitalGrid->addWidget(m_sub[i], 0, i);
    }
    // As with the gain lists, the row index itself is sent to the model, so these entries must
    // keep the order of their tables.
    m_lowPass = new QComboBox(digital);
    for (const char* text : service::kLowPassTexts)
        m_lowPass->addItem(QString::fromLatin1(text));
    m_testDac = new QComboBox(digital);
    for (const char* text : service::kTestDacTexts)
        m_testDac->addItem(QString::fromLatin1(text));
    m_setDigital = new QPushButton(QStringLiteral("S&et"), digital);
    digitalGrid->addWidget(new QLabel(QStringLiteral("LP Filter"), digital), 1, 0);
    digitalGrid->addWidget(m_lowPass, 1, 1, 1, 2);
    digitalGrid->addWidget(new QLabel(QStringLiteral("Test DAC"), digital), 2, 0);
    digitalGrid->addWidget(m_testDac, 2, 1, 1, 2);
    digitalGrid->addWidget(m_setDigital, 3, 2);
    layout->addWidget(digital);

    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    // Keeps Return in one of the edit fields from closing the dialog through this button.
    close->setAutoDefault(false);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(close);
    layout->addLayout(closeRow);

    service::AcPmuAdvModel* model = m_model.get();
    // Routed through reject, so that Finish runs as it does for Escape.
    connect(close, &QPushButton::clicked, this, &CDevACPMUAdvDlg::reject);
    connect(m_gain, &QComboBox::activated, this, [this, model](int row) {
        if (!m_syncing)
            Post([model, row] { model->SelectGain(row); });
    });
    connect(m_setFrequency, &QPushButton::clicked, this, [this, model] {
        // With neither button checked the index is 0, so 50kHz is what gets sent.
        const int index = m_frequency[1]->isChecked() ? 1 : 0;
        const bool reduced = m_reduced->isChecked();
        Post([model, index, reduced] { model->SetFrequency(index, reduced); });
    });
    connect(m_lock, &QCheckBox::clicked, this, [this, model](bool locked) {
        Post([model, locked] { model->SetLocked(locked); });
    });
    // Changes the model directly on the GUI thread instead of going through Post, and then calls
    // Sync itself so the amplifier buttons follow at once.
    connect(m_selectAmp, &QCheckBox::clicked, this, [this, model](bool on) {
        model->SetSelectAmp(on);
        Sync();
    });
    for (int mode = 0; mode < 2; ++mode) {
        // mode is captured by value, so each button keeps its own row; a reference to the loop
        // variable would dangle after the loop.
        connect(m_setPhase[mode], &QPushButton::clicked, this, [this, model, mode] {
            double degrees = 0.0;
            if (Take(m_phase[mode], degrees))
                Post([model, mode, degrees] { model->SetPhase(mode, degrees); });
        });
        connect(m_autotune[mode], &QPushButton::clicked, this,
                [this, model, mode] { Post([model, mode] { model->AutoTunePhase(mode); }); });
    }
    connect(m_setTrims, &QPushButton::clicked, this, [this, model] {
        int a = 0, b = 0;
        // Both trims must be readable before either is sent, so the pair is applied as a whole or
        // not at all.
        if (Take(m_trim[0], a) && Take(m_trim[1], b))
            Post([model, a, b] { model->SetTrims(a, b); });
    });
    connect(m_setTest, &QPushButton::clicked, this, [this, model] {
        const bool inject = m_pemInject->isChecked(), demod = m_demodTest->isChecked();
        const bool select = m_selectAmp->isChecked();
        const int amplifier = m_amplifier[1]->isChecked() ? 1 : 0;
        // The default capture copies the model pointer and the values read above. No member is
        // named inside, so the worker does not depend on the dialog.
        Post([=] { model->SetTestModes(inject, demod, select, amplifier); });
    });
    connect(m_setDigital, &QPushButton::clicked, this, [this, model] {
        const bool x = m_sub[0]->isChecked(), y = m_sub[1]->isChecked(), xy = m_sub[2]->isChecked();
        const int lowPass = m_lowPass->currentIndex(), testDac = m_testDac->currentIndex();
        Post([=] { model->SetDigital(x, y, xy, lowPass, testDac); });
    });
    Post([model] { model->Init(); });
    Sync();
}

void CDevACPMUAdvDlg::Sync() {
    const service::AcPmuAdvState s = m_model->State();
    // The enable flags are derived from the same copy of the state as the values, so the two
    // cannot disagree within one update.
    const service::AcPmuAdvEnables e = service::AcEnables(s);
    m_syncing = true;
    m_gain->setCurrentIndex(s.gain);
    // Guards the array of two: any other frequency leaves the buttons as they are.
    if (s.frequency == 0 || s.frequency == 1)
        m_frequency[s.frequency]->setChecked(true);
    m_reduced->setChecked(s.reducedGain);
    m_attached->setText(QString::fromStdString(s.attached));
    m_statusCode->setText(QString::number(s.statusCode));
    m_testResult->setText(QString::fromStdString(s.testResult));
    m_lock->setChecked(s.locked);
    const std::string* phaseTexts[2] = {&s.phase50Text, &s.phase100Text};
    for (int mode = 0; mode < 2; ++mode) {
        // Phases are compared as text and written only when they differ, which spares the cursor.
        // An empty text in the model leaves the field's content in place.
        if (m_phase[mode]->text().toStdString() != *phaseTexts[mode] && !phaseTexts[mode]->empty())
            m_phase[mode]->setText(QString::fromStdString(*phaseTexts[mode]));
        const bool on = mode == 0 ? e.phase50 : e.phase100;
        for (QWidget* w : std::initializer_list<QWidget*>{m_phase[mode], m_phase[mode]->Slider(),
                                                          m_phase[mode]->Spin(), m_setPhase[mode],
                                                          m_autotune[mode]})
            if (w)
                w->setEnabled(on && !s.tuning);
    }
    // A disabled group box disables its children too, so a phase row is usable only when both its
    // own flag and this one allow it.
    m_settingsGroup->setEnabled(e.settingsGroup);
    int a = -1, b = -1;
    // A trim is written when the field does not parse or holds another number: 12 against 12 is
    // left alone, 12 against 13 is replaced.
    if (!m_trim[0]->GetIntValue(a) || a != s.trimA)
        m_trim[0]->SetIntValue(s.trimA);
    if (!m_trim[1]->GetIntValue(b) || b != s.trimB)
        m_trim[1]->SetIntValue(s.trimB);
    m_trimGroup->setEnabled(e.trims);
    m_testGroup->setEnabled(e.testModes);
    m_pemInject->setChecked(s.pemInject);
    m_demodTest->setChecked(s.demodTest);
    m_selectAmp->setChecked(s.selectAmp);
    m_amplifier[0]->setEnabled(e.amplifiers);
    m_amplifier[1]->setEnabled(e.amplifiers);
    m_sub[0]->setChecked(s.x);
    m_sub[1]->setChecked(s.y);
    m_sub[2]->setChecked(s.xy);
    for (QCheckBox* box : m_sub)
        box->setEnabled(e.subchannels);
    m_lowPass->setCurrentIndex(s.lowPass);
    m_testDac->setCurrentIndex(s.testDac);
    for (QWidget* w : std::initializer_list<QWidget*>{m_lowPass, m_testDac, m_setDigital})
        w->setEnabled(e.digital);
    // From here on the handlers that test the flag treat changes as the user's again.
    m_syncing = false;
    if (s.waitCursor)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// ---- The factory entries ------------------------------------------------------------------------

namespace {

// A page that cannot open: its device initialisation gives the reason.
class RefusedPageModel : public service::DialogQelModel {
public:
    RefusedPageModel(std::string title, std::string reason)
        : DialogQelModel(std::move(title)), m_reason(std::move(reason)) {}
    // The reason given to the constructor comes out as the same exception type that a failing real
    // page would raise, so it can take the same error path.
    void InitialiseDevices() override { throw service::PageError(m_reason); }

private:
    std::string m_reason;
};

// Lets the factory return a page object even after a failed construction, so the reason reaches
// the user instead of a bare null.
class CRefusedPage : public CServicePage {
public:
    CRefusedPage(const QString& title, const std::string& reason, CDeviceForm* owner)
        : CServicePage(std::make_unique<RefusedPageModel>(title.toStdString(), reason), owner) {}
    // The page has no widgets of its own, so there is nothing to refresh.
    void Sync() override {}
};

} // namespace

// Returns a newly created page that was given form as its owner, or null for an id not handled
// here, which the caller has to test for. Ids 7 to 11 share one class; the channel is taken from
// the title and not from the id.
CDialogQel* CreateChannelServicePage(int typeId, const QString& title, CDeviceForm* form) {
    if (typeId >= 7 && typeId <= 11) {
        try {
            // If the constructor throws, the language destroys the finished base part and frees
            // the memory, so nothing is left over when the substitute page is made. Only PageError
            // is turned into a refused page; other exceptions pass to the caller.
            return new CDevPMUDlg(title, form);
        } catch (const service::PageError& e) {
            // The text is copied into the new page's model, so it stays valid after the exception
            // object is gone.
            return new CRefusedPage(title, e.what(), form);
        }
    }
    if (typeId == 33)
        return new CDevEUCommsDlg(title, form);
    if (typeId == 36)
        return new CDevAcqtestDlg(title, form);
    return nullptr;
}
