/*
 * Builds two windows for a titrator: the service page that drives its syringes, and a modal dialog
 * for one syringe's advanced settings. A click reads the fields first, hands plain values to a
 * model, and then passes a model method to Run, RunLong or Work. What the model holds afterwards
 * comes back as a copy from State(), which Sync() writes into the widgets. News from the syringes
 * and from finished jobs takes another way in, as messages posted to the page's handle. The work
 * lambdas touch models and never widgets, so what they need from a field must be read before they
 * are handed on.
 */
#include "service/qt/SampleHandlingPages.h"

#include "service/qt/ComPortDlg.h"
#include "service/qt/DeviceThread.h"

#include "devices/Syringe.h"
#include "devices/Titrator.h"
#include "shell/qt/SmartEdit.h"
#include "support/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <optional>

#include <cstdlib>

using service::TitratorCommand;

namespace {

// The context is the page's handle packed into a pointer, not the page, so a syringe that calls
// this only posts a message. OnPageMessage() answers it with a refresh.
void PostSyringeChanged(void* context) {
    PostToHandle(MessageHandle::FromContext(reinterpret_cast<uintptr_t>(context)), WM_PAGE_SYRINGE_CHANGED);
}

// The position comes packed into the first integer argument. UnpackFloat() makes a number of it
// again, and the message carries that number as a typed value, which OnPageValue() reads.
void PostSyringePosition(uintptr_t context, uintptr_t a, uintptr_t) {
    PostValueToHandle<WM_PAGE_SYRINGE_POSITION>(MessageHandle::FromContext(context), {devices::UnpackFloat(a)});
}

QLineEdit* ReadOnly(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

// Builds one grid row of caption, slider, edit and spin, with the slider and the spin tied to the
// edit. With integer set, low and high are cut to whole numbers and the step is 1; otherwise the
// field shows three decimals and steps by 0.1. The caller gets the edit alone; parent is the Qt
// parent of all four widgets and deletes them.
CSmartEdit* LinkedEdit(QWidget* parent, QGridLayout* grid, int row, const QString& label, bool integer,
                       double low, double high, int ticks) {
    auto* edit = new CSmartEdit(parent);
    // The caption without its '&' becomes the object name, and Take() and TakeData() give that
    // name to the field check: "&Drive Speed" is named "Drive Speed". A changed caption therefore
    // changes the warning too.
    edit->setObjectName(QString(label).remove(QLatin1Char('&')));
    auto* slider = new CLinkSlider(Qt::Horizontal, parent);
    auto* spin = new CLinkSpin(parent);
    if (integer) {
        edit->SetIntRange(static_cast<int>(low), static_cast<int>(high), ticks);
        edit->SetIntStep(1);
    } else {
        edit->SetDoubleRange(low, high, ticks, "%.3f");
        edit->SetDoubleStep(0.1);
    }
    edit->SetSlider(slider);
    edit->SetSpin(spin);
    edit->setMaximumWidth(80);
    auto* caption = new QLabel(label, parent);
    // The buddy is what lets the caption's '&' key move the focus to the edit.
    caption->setBuddy(edit);
    grid->addWidget(caption, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(edit, row, 2);
    grid->addWidget(spin, row, 3);
    return edit;
}

// What the field shows (0 when it holds no number): for display only.
int ShownInt(const CSmartEdit* edit) {
    int value = 0;
    edit->GetIntValue(value);
    return value;
}

// The value a field holds to be sent, or false after a warning that names
// the field (nothing is sent then).
bool Take(const CSmartEdit* edit, int& value) {
    return edit->TakeIntValue(edit->objectName().toStdString(), value);
}

} // namespace

// ---- Syringe advanced settings ---------------------------------------------------------

CDevSyringeAdvDlg::CDevSyringeAdvDlg(QWidget* parent)
    : QDialog(parent), m_model(std::make_shared<service::SyringeAdvModel>(nullptr)) {
    // Until SetSyringe() runs, m_model wraps a null syringe, so the pointer to the model itself is
    // never null.
    setObjectName(QStringLiteral("CDevSyringeAdvDlg"));
    setWindowTitle(QStringLiteral("Syringe - Advanced Settings"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_speed = LinkedEdit(this, grid, 0, QStringLiteral("&Drive Speed"), true, 0, 10, 11);
    m_stroke = new QLabel(this);
    grid->addWidget(m_stroke, 1, 1, 1, 3);
    m_return = LinkedEdit(this, grid, 2, QStringLiteral("&Return Steps"), true, 0, 9, 10);
    m_backoff = LinkedEdit(this, grid, 3, QStringLiteral("&Backoff Steps"), true, 0, 99, 10);
    layout->addLayout(grid);
    auto* resolution = new QGroupBox(QStringLiteral("&Resolution"), this);
    auto* radios = new QHBoxLayout(resolution);
    m_half = new QRadioButton(QStringLiteral("&Half step"), resolution);
    m_full = new QRadioButton(QStringLiteral("&Full step"), resolution);
    radios->addWidget(m_half);
    radios->addWidget(m_full);
    layout->addWidget(resolution);
    auto* buttons = new QHBoxLayout;
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_save = new QPushButton(QStringLiteral("&Save"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* b : {m_apply, m_save, ok, cancel}) {
        // Push buttons in a QDialog are auto-default unless told otherwise. Enter in a number
        // field would then press one of them and could send settings that are only half entered.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_apply, &QPushButton::clicked, this, &CDevSyringeAdvDlg::OnApply);
    connect(m_save, &QPushButton::clicked, this, &CDevSyringeAdvDlg::OnSave);
    // OK runs the accept() below, which applies the fields first and closes the dialog only when
    // that work is done.
    connect(ok, &QPushButton::clicked, this, &CDevSyringeAdvDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The stroke text follows the speed while it is being typed. ShownInt() gives 0 for a field
    // without a number, so an emptied field shows the text for speed 0.
    connect(m_speed, &QLineEdit::textChanged, this, [this] {
        m_stroke->setText(QString::fromStdString(service::SyringeAdvModel::StrokeText(ShownInt(m_speed))));
    });
}

// Puts a new model in place instead of changing the old one. Work that is already posted holds its
// own shared_ptr to the former model and finishes on that.
void CDevSyringeAdvDlg::SetSyringe(Syringe* syringe) {
    m_model = std::make_shared<service::SyringeAdvModel>(syringe);
    Initialise();
}

// Runs work on the device thread's worker, then goes back to the GUI thread for Sync() and after.
// So work must not touch a widget, while after may. When there is no current device thread, both
// run right here and are finished before Work() returns.
void CDevSyringeAdvDlg::Work(std::function<void()> work, std::function<void()> after) {
    CDeviceThread* thread = CDeviceThread::Current();
    if (!thread) {
        work();
        if (after)
            after();
        return;
    }
    // Counts the work that is posted but not yet back. It goes up here and down in the queued
    // call, both on the GUI thread, so it needs no lock.
    ++m_pending;
    // Turns null when the dialog is deleted before the result comes back. It is tested only in the
    // queued call, because the GUI thread is where the dialog can go away.
    QPointer<CDevSyringeAdvDlg> self(this);
    thread->Worker().Post([self, work = std::move(work), after = std::move(after)] {
        work();
        // With qApp as the context the call lands on the GUI thread and does not depend on the
        // dialog still being there. It is queued only after work() has returned.
        QMetaObject::invokeMethod(
            qApp,
            [self, after] {
                // For a dialog that is gone, after is dropped together with Sync().
                if (!self)
                    return;
                --self->m_pending;
                self->Sync();
                if (after)
                    after();
            },
            Qt::QueuedConnection);
    });
}

// The lambda holds a copy of the shared_ptr and not this, since posted work can outlast the dialog
// and SetSyringe() can replace m_model meanwhile. Apply() and Save() are posted in the same way.
void CDevSyringeAdvDlg::Initialise() {
    std::shared_ptr<service::SyringeAdvModel> model = m_model;
    Work([model] { model->Initialise(); });
}

// Hands the model all the fields or none. The first field that fails ends the chain, so at most
// one warning shows and the model keeps what it had: a good speed beside a bad backoff is not
// passed on.
bool CDevSyringeAdvDlg::Take() {
    int speed = 0;
    int returnSteps = 0;
    int backoff = 0;
    // The leading :: picks the free function; inside the class the member Take() hides it.
    if (!::Take(m_speed, speed) || !::Take(m_return, returnSteps) || !::Take(m_backoff, backoff))
        return false;
    // Resolution goes as 0 for half step, 1 for full step and -1 when neither button is checked.
    m_model->Take(speed, returnSteps, backoff, m_half->isChecked() ? 0 : (m_full->isChecked() ? 1 : -1));
    return true;
}

void CDevSyringeAdvDlg::OnApply() {
    if (!Take())
        return;
    std::shared_ptr<service::SyringeAdvModel> model = m_model;
    Work([model] { model->Apply(); });
}

// Takes the fields exactly as OnApply() does, but posts Save() alone. The dialog stays open after
// either.
void CDevSyringeAdvDlg::OnSave() {
    if (!Take())
        return;
    std::shared_ptr<service::SyringeAdvModel> model = m_model;
    Work([model] { model->Save(); });
}

// With a bad field the dialog stays open. Otherwise it closes from the after step, once Apply()
// has run. The qualified QDialog::accept() is needed there: a plain accept() would come back here
// and post Apply() again without end.
void CDevSyringeAdvDlg::accept() {
    if (!Take())
        return;
    std::shared_ptr<service::SyringeAdvModel> model = m_model;
    QPointer<CDevSyringeAdvDlg> self(this);
    Work([model] { model->Apply(); }, [self] {
        if (self)
            self->QDialog::accept();
    });
}

// Overwrites the fields with the model's copy, including text typed while the work was under way.
void CDevSyringeAdvDlg::Sync() {
    const service::SyringeAdvState s = m_model->State();
    m_speed->SetIntValue(s.speed);
    m_return->SetIntValue(s.returnSteps);
    m_backoff->SetIntValue(s.backoffSteps);
    m_half->setVisible(!s.halfStepHidden);
    // These are the codes that Take() sends. Any other value leaves both buttons as they are,
    // which is how -1 can come about.
    if (s.resolution == 0)
        m_half->setChecked(true);
    else if (s.resolution == 1)
        m_full->setChecked(true);
    // Set last on purpose: a changed speed above can fire textChanged, which writes a stroke text
    // of its own, and the model's text has to be the one that stays.
    m_stroke->setText(QString::fromStdString(s.strokeText));
}

// ---- Titrator page -----------------------------------------------------------------------

CDevTitratorDlg::CDevTitratorDlg(const QString& title, CDeviceForm* owner, Titrator* titrator)
    : CServicePage(std::make_unique<service::TitratorPageModel>(title.toStdString(), titrator, WorkerClock()),
                   owner),
      m_model(static_cast<service::TitratorPageModel*>(&Model())) {
    // m_model is the base class's model under its real type. The base took it over through the
    // unique_ptr, so nothing here may delete it.
    setObjectName(QStringLiteral("CDevTitratorDlg"));
    setWindowTitle(QStringLiteral("Titrator - Syringe Configuration"));
    m_model->SetHooks(MakeHooks());
    const MessageHandle handle = Handle();
    // The end of a job is only posted, with its id. OnPageMessage() then has JobFinished() run
    // through Run(), like the work of a click, and not from inside the job.
    m_model->SetJobDoneHook([handle](unsigned id) { PostToHandle(handle, WM_PAGE_TITRATOR_JOB_DONE, id); });
    // The syringes post to the page only through its handle, which the page
    // revokes when it goes; the page takes both listeners off when it ends.
    m_model->SetListenerHook([handle](Syringe* syringe, bool add) {
        // Both branches name the same functions, context and callback number, so a removal fits
        // exactly what was added. A change to one branch needs the same change in the other.
        void* context = reinterpret_cast<void*>(handle.Context());
        if (add) {
            syringe->AddListener(&PostSyringeChanged, context);
            syringe->RegisterCallback(2, &PostSyringePosition, handle.Context());
        } else {
            syringe->RemoveListener(&PostSyringeChanged, context);
            syringe->UnregisterCallback(2, &PostSyringePosition, handle.Context());
        }
    });

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_name = ReadOnly(this);
    grid->addWidget(m_name, 0, 0, 1, 4);
    m_number = new QComboBox(this);
    auto* numberLabel = new QLabel(QStringLiteral("Syringe &Number"), this);
    numberLabel->setBuddy(m_number);
    grid->addWidget(numberLabel, 1, 0);
    grid->addWidget(m_number, 1, 1);
    m_volume = new QComboBox(this);
    // Editable, so a volume that is not in the list can be typed. Sync() shows such a volume as
    // plain text.
    m_volume->setEditable(true);
    for (const char* v : service::kSyringeVolumes)
        m_volume->addItem(QLatin1String(v));
    auto* volumeLabel = new QLabel(QStringLiteral("Syringe &Volume (ml)"), this);
    volumeLabel->setBuddy(m_volume);
    grid->addWidget(volumeLabel, 1, 2);
    grid->addWidget(m_volume, 1, 3);
    layout->addLayout(grid);
    auto* entryGrid = new QGridLayout;
    m_entry = LinkedEdit(this, entryGrid, 0, QStringLiteral("Volume (ml)"), false, 0.0, 100.0, 25);
    m_entry->SetDoubleValue(0.0);
    layout->addLayout(entryGrid);

    auto* valveRow = new QGridLayout;
    m_valve = new QComboBox(this);
    // The index is cast straight to ValveChoice and Sync() casts it back, so the items must stay
    // in the order of that enum.
    m_valve->addItems({QStringLiteral("Auto"), QStringLiteral("In"), QStringLiteral("Out")});
    valveRow->addWidget(new QLabel(QStringLiteral("Valve"), this), 0, 0);
    valveRow->addWidget(m_valve, 0, 1);
    m_valveNumber = ReadOnly(this);
    m_valveNumber->setMaximumWidth(40);
    valveRow->addWidget(m_valveNumber, 0, 2);
    m_current = ReadOnly(this);
    auto* currentLabel = new QLabel(QStringLiteral("&Current Volume(ml)"), this);
    currentLabel->setBuddy(m_current);
    valveRow->addWidget(currentLabel, 1, 0);
    valveRow->addWidget(m_current, 1, 1);
    m_input = new CLed(this);
    m_output = new CLed(this);
    m_syringeBusy = new CLed(this);
    m_valveBusy = new CLed(this);
    // Sync() passes 1 for a flag that is false and 0 for one that is true, so both LEDs start as
    // if their flags were false.
    m_input->SetLed(0, 1);
    m_output->SetLed(0, 1);
    m_syringeBusy->SetLed(16, 1);
    m_valveBusy->SetLed(16, 1);
    auto* leds = new QHBoxLayout;
    const std::pair<const char*, CLed*> ledRows[] = {
        {"Input", m_input}, {"Output", m_output}, {"Syringe", m_syringeBusy}, {"Valve", m_valveBusy}};
    for (const auto& [text, led] : ledRows) {
        leds->addWidget(led);
        leds->addWidget(new QLabel(QLatin1String(text), this));
    }
    valveRow->addLayout(leds, 2, 0, 1, 3);
    layout->addLayout(valveRow);

    auto* commands = new QGroupBox(QStringLiteral("Commands"), this);
    auto* commandGrid = new QGridLayout(commands);
    // The index of a button is cast to TitratorCommand, and Button() indexes the array by the same
    // value, so the names must keep the order of the enum.
    const char* const names[] = {"&Pickup", "&Dispense", "A&dd", "R&emove"};
    for (int i = 0; i < 4; ++i) {
        m_commands[i] = new QPushButton(QLatin1String(names[i]), commands);
        commandGrid->addWidget(m_commands[i], 0, i);
        connect(m_commands[i], &QPushButton::clicked, this,
                [this, i] { OnCommand(static_cast<TitratorCommand>(i)); });
    }
    m_absolute = new QPushButton(QStringLiteral("&Absolute"), commands);
    m_prime = new QPushButton(QStringLiteral("Pri&me"), commands);
    m_absolute->setEnabled(false);
    m_prime->setEnabled(false);
    commandGrid->addWidget(m_absolute, 1, 0);
    commandGrid->addWidget(m_prime, 1, 1);
    m_reset = new QPushButton(QStringLiteral("&Reset"), commands);
    m_initialise = new QPushButton(QStringLiteral("&Initialise"), commands);
    commandGrid->addWidget(m_reset, 1, 2);
    commandGrid->addWidget(m_initialise, 1, 3);
    layout->addWidget(commands);

    auto* port = new QHBoxLayout;
    m_connection = ReadOnly(this);
    m_setPort = new QPushButton(QStringLiteral("Set Port..."), this);
    port->addWidget(m_connection);
    port->addWidget(m_setPort);
    layout->addLayout(port);

    auto* buttons = new QHBoxLayout;
    m_save = new QPushButton(QStringLiteral("&Save"), this);
    m_advanced = new QPushButton(QStringLiteral("&Advanced..."), this);
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    buttons->addWidget(m_save);
    buttons->addWidget(m_advanced);
    buttons->addWidget(MakeCommandStatus(), 1);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    // The outer lambdas use this and read widgets; the inner ones, handed on as work, capture only
    // this pointer and plain values.
    service::TitratorPageModel* model = m_model;
    connect(m_reset, &QPushButton::clicked, this, [this, model] {
        // Without entryNeeded, TakeData() returns true in every case, so there is no result to
        // test here.
        TakeData();
        RunLong(service::kTitratorResetRunning, [model] { model->Reset(); });
    });
    connect(m_initialise, &QPushButton::clicked, this,
            [this, model] { RunLong(service::kTitratorInitialiseRunning, [model] { model->InitialiseUnit(); }); });
    connect(m_save, &QPushButton::clicked, this, [this, model] {
        TakeData();
        Run([model] { model->Save(); });
    });
    connect(m_advanced, &QPushButton::clicked, this, &CDevTitratorDlg::OnAdvanced);
    connect(m_setPort, &QPushButton::clicked, this, &CDevTitratorDlg::OnSetPort);
    connect(m_close, &QPushButton::clicked, this, &CDevTitratorDlg::OnClose);
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex(). Sync() can
    // therefore set the three boxes without starting new work, which currentIndexChanged would do.
    connect(m_number, &QComboBox::activated, this, [this, model](int index) {
        TakeData();
        Run([model, index] { model->SelectSyringe(index); });
    });
    connect(m_valve, &QComboBox::activated, this, [this, model](int index) {
        TakeData();
        Run([model, index] { model->ChangeValve(static_cast<service::ValveChoice>(index)); });
    });
    connect(m_volume, &QComboBox::activated, this, [this, model](int) {
        // Reads the text and not the index, so a typed volume counts as much as a listed one. Text
        // that does not start with a number gives 0.
        const double volume = std::atof(m_volume->currentText().toLatin1().constData());
        Run([model, volume] { model->ChangeSyringeVolume(volume); });
    });
    // Needs every widget it sets to exist, so it comes last.
    Sync();
}

CDevTitratorDlg::~CDevTitratorDlg() {
    // The jobs end first; then no syringe keeps a listener of this page.
    m_model->TerminateJobs();
    // Has to happen in this body: the base class, which owns the model, is destroyed only after
    // it.
    m_model->ReleaseListeners();
}

QPushButton* CDevTitratorDlg::Button(TitratorCommand command) const {
    return m_commands[static_cast<size_t>(command)];
}

// Hands the model the syringe volume, the entry and the valve. With entryNeeded a bad entry ends
// in false and the model is given nothing; without it the entry from the model's record goes back
// unchanged. With 5.0 in the record and "abc" in the field, Save passes 5.0 while Pickup stops.
bool CDevTitratorDlg::TakeData(bool entryNeeded) {
    const QByteArray text = m_volume->currentText().toLatin1();
    double entry = m_model->State().record.entry;
    if (entryNeeded) {
        if (!m_entry->TakeDoubleValue(m_entry->objectName().toStdString(), entry))
            return false;
    } else if (const std::optional<double> read = m_entry->Model().ReadField(m_entry->text().toStdString())) {
        entry = *read;
    }
    m_model->TakeData(std::atof(text.constData()), entry, static_cast<service::ValveChoice>(m_valve->currentIndex()));
    return true;
}

void CDevTitratorDlg::OnCommand(TitratorCommand command) {
    // Every command moves the syringe by the volume entered.
    if (!TakeData(true))
        return;
    service::TitratorPageModel* model = m_model;
    // This only starts the job. Its end arrives later as WM_PAGE_TITRATOR_JOB_DONE.
    Run([model, command] { model->StartCommand(command); });
}

void CDevTitratorDlg::OnAdvanced() {
    const service::TitratorPageState s = m_model->State();
    // The order counts: authorisation may ask for a password, so it comes last, when nothing else
    // stands in the way of the dialog.
    if (!s.ready || s.jobRunning || !Owner() || !Owner()->EnsureAuthorised())
        return;
    CDevSyringeAdvDlg dialog(this);
    dialog.SetSyringe(m_model->CurrentSyringe());
    dialog.exec();
    service::TitratorPageModel* model = m_model;
    // Runs however the dialog was closed, since Apply or Save may have changed the syringe before
    // a Cancel.
    Run([model] { model->Reload(); });
}

void CDevTitratorDlg::OnSetPort() {
    const service::TitratorPageState s = m_model->State();
    if (!s.hasTitrator || s.jobRunning)
        return;
    DevTitratorComPortDlg dialog(QString::fromStdString(s.model), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A negative index means that no port was chosen, and the port stays as it was, just as after
    // a Cancel or a No.
    const int index = dialog.Selection();
    if (index < 0)
        return;
    if (AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", service::kChangePortQuestion) != IDYES)
        return;
    service::TitratorPageModel* model = m_model;
    // The unit initialises on its new port; then the whole device window
    // closes by its own rules (it stays while another page runs a job).
    RunLong(service::kTitratorPortRunning, [model, index] { model->ChangePort(index); }, [] {
        // Looked up only when the port change is done, and there may be no device thread at that
        // point.
        if (CDeviceThread* thread = CDeviceThread::Current())
            thread->RequestClose();
    });
}

// The page is hidden, not deleted, and only after Close() has run on the model. The QPointer
// covers a page that was deleted in the meantime.
void CDevTitratorDlg::OnClose() {
    TakeData();
    service::TitratorPageModel* model = m_model;
    QPointer<CDevTitratorDlg> self(this);
    Run([model] { model->Close(); }, [self] {
        if (self)
            self->hide();
    });
}

// An empty string says that no job is running.
std::string CDevTitratorDlg::DeviceActivity() const {
    const service::TitratorPageState s = m_model->State();
    return s.jobRunning ? service::TitratorJobText(s.jobCommand) : std::string();
}

// HeardPosition() is called directly and not through Run(), so a position report does not wait
// behind posted work. A message without this value is passed over.
void CDevTitratorDlg::OnPageValue(const PrivateMessage& message) {
    if (const msg::Millilitres* volume = message.Value<WM_PAGE_SYRINGE_POSITION>())
        m_model->HeardPosition(volume->ml);
}

// Serves the two messages set up in the constructor. The end of a job carries its id in wParam; a
// syringe change carries nothing and refreshes the page as a whole.
void CDevTitratorDlg::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t) {
    service::TitratorPageModel* model = m_model;
    switch (message) {
    case WM_PAGE_TITRATOR_JOB_DONE: {
        const auto id = static_cast<unsigned>(wParam);
        Run([model, id] { model->JobFinished(id); });
        break;
    }
    case WM_PAGE_SYRINGE_CHANGED:
        OnRefresh();
        break;
    default:
        break;
    }
}

// Works from one copy of the state taken at the top, so the enabled buttons and the values shown
// rest on the same moment.
void CDevTitratorDlg::Sync() {
    const service::TitratorPageState s = m_model->State();
    const bool idle = !s.jobRunning;
    const bool commands = s.ready && idle;
    for (QPushButton* b : m_commands)
        b->setEnabled(commands);
    m_reset->setEnabled(commands);
    // Needs only an idle page, not a ready unit, so Initialise stays within reach when the other
    // commands are disabled.
    m_initialise->setEnabled(idle);
    m_close->setEnabled(idle);
    m_connection->setEnabled(idle);
    m_output->setEnabled(idle);
    m_setPort->setEnabled(s.hasTitrator && idle);
    m_setPort->setVisible(!s.setPortHidden);
    m_save->setEnabled(commands);
    m_advanced->setEnabled(commands);
    m_number->setEnabled(commands);
    m_volume->setEnabled(commands);
    m_valve->setEnabled(commands);

    // Rebuilt only when the count differs, so a refresh does not disturb the list. A negative
    // count is taken as 0; compared as it stands, -1 would never equal count() and the list would
    // be cleared on each call.
    if (m_number->count() != std::max(s.syringeCount, 0)) {
        m_number->clear();
        for (int i = 1; i <= s.syringeCount; ++i)
            m_number->addItem(QString::number(i));
    }
    // The index counts from 0 and the text from 1, so current 0 shows "1". A current outside the
    // list leaves the selection alone.
    if (s.current >= 0 && s.current < m_number->count())
        m_number->setCurrentIndex(s.current);
    m_name->setText(QString::fromStdString(s.syringeName));
    m_connection->setText(QString::fromStdString(s.connection));
    if (s.hasTitrator && s.ready) {
        // A negative item means that the volume is not in the list. It is then written as text
        // with six decimals: an unlisted 3.3 reads "3.300000".
        const int item = service::SyringeVolumeItem(s.record.volume);
        if (item >= 0)
            m_volume->setCurrentIndex(item);
        else
            m_volume->setEditText(QString::asprintf("%f", s.record.volume));
        m_valve->setCurrentIndex(static_cast<int>(s.valve));
        m_valveNumber->setText(QString::number(s.record.valve));
        m_input->SetLed(0, s.leds.input ? 0 : 1);
        m_output->SetLed(0, s.leds.output ? 0 : 1);
    }
    m_current->setText(QString::asprintf("%.3f", s.record.current));
    // The model counts pings, and a count that differs from the one seen last flashes the LED.
    // Going from 3 to 5 between two calls gives one flash, not two. The counts are stored below,
    // after both comparisons.
    if (s.valvePings != m_valvePings)
        m_valveBusy->Ping(1000);
    if (s.syringePings != m_syringePings)
        m_syringeBusy->Ping(1000);
    m_valvePings = s.valvePings;
    m_syringePings = s.syringePings;
}
