/*
 * Builds two service pages, one for the communications module and one for data acquisition, and
 * connects their widgets to page models. On a click the GUI thread first copies the needed input
 * into the model, then hands the worker a function that touches only the model. Sync goes the
 * other way: it takes a copy of the model's state and writes it to the widgets, leaving number
 * edits alone when they already agree. The system reset is different, as it is started on the
 * device thread and may outlive the page that asked for it.
 */
#include "service/qt/ChannelPageDlgs.h"

#include "devices/DevicePointers.h"
#include "shell/qt/SmartEdit.h"
#include "support/MessageBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLineEdit* ReadOnly(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

// Takes two grid columns, the label in the given one and a read-only edit in the next, so
// neighbouring blocks in one grid must be two columns apart.
QLineEdit* Row(QWidget* parent, QGridLayout* grid, int row, int column, const char* label) {
    QLineEdit* edit = ReadOnly(parent);
    grid->addWidget(new QLabel(QString::fromLatin1(label), parent), row, column);
    grid->addWidget(edit, row, column + 1);
    return edit;
}

// An unchanged text is not set again, because setText would drop the user's selection and move the
// cursor at every refresh.
void SetText(QLineEdit* edit, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (edit->text() != value)
        edit->setText(value);
}

// The bounds come as doubles for both kinds of edit. An integer edit cuts them to whole numbers
// and ignores the format, which is why callers pass an empty one there.
CSmartEdit* NumberEdit(QWidget* parent, bool integer, double low, double high, const char* format) {
    auto* edit = new CSmartEdit(parent);
    if (integer)
        edit->SetIntRange(static_cast<int>(low), static_cast<int>(high), 0);
    else
        edit->SetDoubleRange(low, high, 0, format);
    edit->setMaximumWidth(90);
    return edit;
}

} // namespace

// ---- Electronics and communications page ------------------------------------------------------

CDevEUCommsDlg::CDevEUCommsDlg(const QString& title, CDeviceForm* owner)
    : CServicePage(std::make_unique<service::CommsPageModel>(title.toStdString(), service::WrapComms(g_EUComms),
                                                             WorkerClock()),
                   owner),
      m_model(static_cast<service::CommsPageModel*>(&Model())) {
    // The base class receives the model as a unique_ptr; m_model is only a typed pointer to that
    // same object and must not be deleted here.
    setObjectName(QStringLiteral("CDevEUCommsDlg"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QGridLayout(this);

    auto* system = new QGroupBox(QStringLiteral("System Status"), this);
    auto* systemGrid = new QGridLayout(system);
    m_online = Row(system, systemGrid, 0, 0, "Online:");
    m_moduleType = Row(system, systemGrid, 1, 0, "Module Type:");
    m_uptime = Row(system, systemGrid, 2, 0, "Uptime (mins):");
    layout->addWidget(system, 0, 0);

    auto* versions = new QGroupBox(QStringLiteral("Communications Modulle Firmware Version Numbers"), this);
    auto* versionsGrid = new QGridLayout(versions);
    m_pld = Row(versions, versionsGrid, 0, 0, "PLD Version:");
    m_main = Row(versions, versionsGrid, 1, 0, "Main program version:");
    m_boot = Row(versions, versionsGrid, 2, 0, "Boot program version:");
    layout->addWidget(versions, 0, 1);

    auto* modules = new QGroupBox(QStringLiteral("Modules Installed Codes"), this);
    auto* modulesGrid = new QGridLayout(modules);
    m_fitted = Row(modules, modulesGrid, 0, 0, "Modules fitted flags (HEX):");
    m_booted = Row(modules, modulesGrid, 1, 0, "Modules booted flags (HEX):");
    auto* boxes = new QHBoxLayout;
    // The boxes are indicators and not inputs. Refusing mouse and focus keeps the user from
    // changing them without greying them out, and the third state is needed for flag values other
    // than 0 and 1.
    for (int i = 0; i < 10; ++i) {
        m_modules[i] = new QCheckBox(QString::number(i), modules);
        m_modules[i]->setTristate(true);
        m_modules[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_modules[i]->setFocusPolicy(Qt::NoFocus);
        boxes->addWidget(m_modules[i]);
    }
    modulesGrid->addLayout(boxes, 2, 0, 1, 2);
    layout->addWidget(modules, 1, 0);

    auto* temperatures = new QGroupBox(QStringLiteral("System Temperatures"), this);
    auto* temperaturesGrid = new QGridLayout(temperatures);
    m_temperature1 = Row(temperatures, temperaturesGrid, 0, 0, "System temperature 1:");
    m_temperature2 = Row(temperatures, temperaturesGrid, 1, 0, "System temperature 2:");
    m_rack = Row(temperatures, temperaturesGrid, 2, 0, "Rack temperature:");
    layout->addWidget(temperatures, 1, 1);

    auto* voltages = new QGroupBox(QStringLiteral("Communications Module System Voltages"), this);
    auto* voltagesGrid = new QGridLayout(voltages);
    const char* supplies[6] = {"+12V", "+5V", "+3.3V", "+2.5V", "+1.2V", "+33V"};
    // Fills two blocks of three rows. For i = 4, "+1.2V", the row is 4 % 3 = 1 and the label
    // column (4 / 3) * 2 = 2, with its edit in column 3.
    for (int i = 0; i < 6; ++i)
        m_supplies[i] = Row(voltages, voltagesGrid, i % 3, (i / 3) * 2, supplies[i]);
    layout->addWidget(voltages, 2, 0);

    auto* tests = new QGroupBox(QStringLiteral("System Tests"), this);
    auto* testsGrid = new QGridLayout(tests);
    m_getStatus = new QPushButton(QStringLiteral("&Get Status"), tests);
    m_statusResult = ReadOnly(tests);
    m_selfTest = new QPushButton(QStringLiteral("&Self Test"), tests);
    m_selfTestResult = ReadOnly(tests);
    m_echo = new QPushButton(QStringLiteral("&Echo Test"), tests);
    // A double edit shown without decimals; TakeRepetitions turns its value into an int, and the
    // upper bound of 100000 fits one easily.
    m_repetitions = NumberEdit(tests, false, 0.0, 100000.0, "%.0f");
    m_repetitions->SetDoubleStep(100.0);
    auto* spin = new CLinkSpin(tests);
    m_repetitions->SetSpin(spin);
    m_echoResult = ReadOnly(tests);
    m_reset = new QPushButton(QStringLiteral("System &Reset"), tests);
    testsGrid->addWidget(m_getStatus, 0, 0);
    testsGrid->addWidget(m_statusResult, 0, 1, 1, 3);
    testsGrid->addWidget(m_selfTest, 1, 0);
    testsGrid->addWidget(m_selfTestResult, 1, 1, 1, 3);
    testsGrid->addWidget(m_echo, 2, 0);
    testsGrid->addWidget(new QLabel(QStringLiteral("Repetitions..."), tests), 2, 1);
    testsGrid->addWidget(m_repetitions, 2, 2);
    testsGrid->addWidget(spin, 2, 3);
    testsGrid->addWidget(m_echoResult, 3, 1, 1, 3);
    testsGrid->addWidget(m_reset, 4, 0);
    layout->addWidget(tests, 2, 1);

    const auto [buttons, ok, cancel] = MakeOkCancelRow();
    // The status label goes to the front with the stretch, so it takes the spare width of the row.
    // No texts are given, so no minimum width is reserved for its messages.
    buttons->insertWidget(0, MakeCommandStatus(), 1);
    layout->addLayout(buttons, 3, 0, 1, 2);

    // The pointer is captured on its own so that the functions sent to the worker do not use the
    // dialog, whose widgets belong to the GUI thread.
    service::CommsPageModel* model = m_model;
    connect(m_getStatus, &QPushButton::clicked, this,
            [this, model] { RunLong("Reading the status...", [model] { model->GetStatus(); }); });
    connect(m_selfTest, &QPushButton::clicked, this,
            [this, model] { RunLong("Self test running...", [model] { model->SelfTest(); }); });
    connect(m_echo, &QPushButton::clicked, this, [this, model] {
        // Read here, before the command is queued, because the worker must not read a widget. The
        // echo test then finds the count in the model.
        TakeRepetitions();
        RunLong("Echo test running...", [model] { model->EchoTest(); });
    });
    connect(m_reset, &QPushButton::clicked, this, &CDevEUCommsDlg::OnSystemReset);
    // OK and Cancel do the same thing: both ask for the page to be closed, and neither applies nor
    // takes back a value.
    connect(ok, &QPushButton::clicked, this, [this] { RequestClose(); });
    connect(cancel, &QPushButton::clicked, this, [this] { RequestClose(); });
    // The edit gets the model's count before the first Sync, which then finds the two equal and
    // leaves it alone.
    m_repetitions->SetDoubleValue(m_model->State().repetitions);
    Sync();
}

// Copies the count from the edit to the model, with any fraction cut off: 250.9 becomes 250.
void CDevEUCommsDlg::TakeRepetitions() {
    double n = 0.0;
    m_repetitions->GetDoubleValue(n);
    m_model->SetRepetitions(static_cast<int>(n));
}

// Refuses to start without an owner or while a device sequence runs. After that, only an explicit
// Yes goes on; No and Cancel both leave the unit as it is.
void CDevEUCommsDlg::OnSystemReset() {
    if (!Owner() || Owner()->SequenceRunning())
        return;
    QPointer<CDevEUCommsDlg> self(this);
    if (AppMessageBox(MB_YESNOCANCEL | MB_ICONQUESTION, "%s", service::kResetAskText) != IDYES)
        return;
    // The page or its form may have gone or begun closing while the box was open. The guarded
    // pointer is tested first, because the other tests already use members of the page.
    if (!self || Closing() || !Owner() || Owner()->Closing())
        return;
    // The reset is the device window's, not the page's: closing the page
    // (or the window) leaves it to run to its end, the main window busy.
    QPointer<CDeviceThread> thread(&Owner()->Thread());
    // The callback holds guarded pointers to both the page and the thread, since either can be
    // gone when the reset ends.
    const bool started = thread->StartPageSystemReset([self, thread] {
        // The cursor belongs to the page that asked for the reset, while the reading below goes to
        // whichever page is open now. The two can differ if the page was closed and opened again
        // meanwhile.
        if (self)
            self->unsetCursor();
        // The page open now (this one, or one opened since) reads the unit.
        CDeviceForm* form = thread ? thread->Form() : nullptr;
        // The lookup by type id gives a general page, so the cast confirms that it really is this
        // class before its model is used. A missing form, page or match ends the callback without
        // a reading.
        auto* page = form ? dynamic_cast<CDevEUCommsDlg*>(form->FindPageByTypeId(33)) : nullptr;
        if (!page || page->Closing())
            return;
        service::CommsPageModel* model = page->m_model;
        page->Run([model] { model->ReadPresence(); });
    });
    // The wait cursor is set only for a reset that did start; otherwise no callback would come to
    // remove it.
    if (!started)
        return;
    setCursor(Qt::WaitCursor);
    SyncWindow(*this);
}

// Supplies the text that RunningText falls back on when the page has no command of its own. A
// device sequence such as the reset therefore also greys the buttons and shows its name in the
// status label.
std::string CDevEUCommsDlg::DeviceActivity() const {
    CDeviceForm* owner = Owner();
    return owner && owner->SequenceRunning() ? owner->Thread().Sequence() : std::string();
}

// Works on one copy of the state, so the widgets show values taken together even if the worker
// changes the model meanwhile.
void CDevEUCommsDlg::Sync() {
    const service::CommsPageState s = m_model->State();
    SetText(m_online, s.online);
    // A module type of -1 with no online text is shown as blank. Once there is an online text, the
    // number appears as it is, even -1.
    SetText(m_moduleType, s.moduleType == -1 && s.online.empty() ? std::string() : std::to_string(s.moduleType));
    SetText(m_uptime, s.uptime);
    SetText(m_pld, s.pld);
    SetText(m_main, s.mainVersion);
    SetText(m_boot, s.bootVersion);
    SetText(m_fitted, s.fitted);
    SetText(m_booted, s.booted);
    // 0 clears the box and 1 ticks it; a value such as 2 gives the partial mark.
    for (int i = 0; i < 10; ++i)
        m_modules[i]->setCheckState(s.modules[i] == 0   ? Qt::Unchecked
                                    : s.modules[i] == 1 ? Qt::Checked
                                                        : Qt::PartiallyChecked);
    SetText(m_temperature1, s.temperature1);
    SetText(m_temperature2, s.temperature2);
    SetText(m_rack, s.rackTemperature);
    for (int i = 0; i < 6; ++i)
        SetText(m_supplies[i], s.supplies[i]);
    SetText(m_statusResult, s.statusResult);
    SetText(m_selfTestResult, s.selfTestResult);
    SetText(m_echoResult, s.echoResult);
    // The edit is written only when it cannot be read or its whole number differs from the
    // model's, so a count of 100 against a stored 100 keeps its cursor and selection.
    double shown = -1.0;
    if (!m_repetitions->GetDoubleValue(shown) || static_cast<int>(shown) != s.repetitions)
        m_repetitions->SetDoubleValue(s.repetitions);
    // Without the unit the tests and the status have nothing to talk to.
    for (QWidget* w : std::initializer_list<QWidget*>{m_selfTest, m_echo, m_echoResult, m_getStatus, m_uptime,
                                                      m_pld, m_main, m_boot, m_fitted, m_booted, m_temperature1,
                                                      m_temperature2, m_rack, m_statusResult})
        w->setEnabled(s.present);
    // The voltages follow the same rule. The reset button and the repetitions edit are in neither
    // loop, so a missing unit does not disable them here.
    for (QLineEdit* w : m_supplies)
        w->setEnabled(s.present);
}

// ---- Data acquisition settings and test page ----------------------------------------------------

namespace {

// Gives the model a function that looks up a channel by number, instead of fixed channels, so the
// global table is read at the time of each request.
std::unique_ptr<service::AcqTestPageModel> MakeAcqModel(const QString& title, support::Clock& clock) {
    return std::make_unique<service::AcqTestPageModel>(
        title.toStdString(), service::WrapAcquire(g_Acquire),
        [](int number) {
            // Numbers 1 to 5 index the table directly, without subtracting one. For others, such
            // as 0 or 6, the table is not touched and a null channel is wrapped.
            return service::WrapChannel(number >= 1 && number <= 5 ? g_DetectorChannel[number] : nullptr);
        },
        clock);
}

} // namespace

CDevAcqtestDlg::CDevAcqtestDlg(const QString& title, CDeviceForm* owner)
    : CServicePage(MakeAcqModel(title, WorkerClock()), owner),
      m_model(static_cast<service::AcqTestPageModel*>(&Model())) {
    setObjectName(QStringLiteral("CDevAcqtestDlg"));
    setWindowTitle(QStringLiteral("Data Acquisition Setup and Test"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);

    auto* settings = new QGroupBox(QStringLiteral("Settings"), this);
    auto* settingsGrid = new QGridLayout(settings);
    // Sample periods are limited to 0 through 6553.5 and shown with one decimal.
    m_period = NumberEdit(settings, false, 0.0, 6553.5, "%.1f");
    m_set = new QPushButton(QStringLiteral("&Set"), settings);
    m_disable = new QCheckBox(QStringLiteral("&Disable oversampling"), settings);
    m_oversampled = new QCheckBox(QStringLiteral("Oversampled"), settings);
    // Both are shown disabled; the second only displays.
    m_disable->setEnabled(false);
    m_oversampled->setEnabled(false);
    settingsGrid->addWidget(new QLabel(QStringLiteral("Sample period (us):"), settings), 0, 0);
    settingsGrid->addWidget(m_period, 0, 1);
    settingsGrid->addWidget(m_set, 0, 2);
    settingsGrid->addWidget(m_disable, 1, 0);
    settingsGrid->addWidget(m_oversampled, 1, 1);
    layout->addWidget(settings);

    auto* test = new QGroupBox(QStringLiteral("Data Acquisition Test"), this);
    auto* testGrid = new QGridLayout(test);
    auto* parameters = new QGroupBox(QStringLiteral("Parameters"), test);
    auto* parametersGrid = new QGridLayout(parameters);
    // The group makes the five buttons exclusive and gives the chosen one an id, which TakeValues
    // reads back.
    m_channelGroup = new QButtonGroup(this);
    auto* channelLabel = new QLabel(QStringLiteral("&Channel:"), parameters);
    parametersGrid->addWidget(channelLabel, 0, 0);
    for (int i = 0; i < 5; ++i) {
        // Ids count from 0 while labels count from 1: i = 2 gives the text "Ch&3", so Alt+3
        // selects it, with id 2 in grid column 3.
        m_channels[i] = new QRadioButton(QStringLiteral("Ch&%1").arg(i + 1), parameters);
        m_channelGroup->addButton(m_channels[i], i);
        parametersGrid->addWidget(m_channels[i], 0, i + 1);
    }
    channelLabel->setBuddy(m_channels[0]);
    m_repeats = NumberEdit(parameters, true, 0, 100000, "");
    m_samples = NumberEdit(parameters, true, 1, 1000000, "");
    parametersGrid->addWidget(new QLabel(QStringLiteral("Repeats"), parameters), 1, 0);
    parametersGrid->addWidget(m_repeats, 1, 1, 1, 2);
    auto* samplesLabel = new QLabel(QStringLiteral("&Number of samples:"), parameters);
    samplesLabel->setBuddy(m_samples);
    parametersGrid->addWidget(samplesLabel, 2, 0);
    parametersGrid->addWidget(m_samples, 2, 1, 1, 2);
    testGrid->addWidget(parameters, 0, 0, 1, 3);
    m_autoPM = new QPushButton(QStringLiteral("&AutoPM"), test);
    m_monitor = new QCheckBox(QStringLiteral("Monitor AutoPM"), test);
    m_autoPMBox = new QCheckBox(QStringLiteral("AutoPM"), test);
    testGrid->addWidget(m_autoPM, 1, 0);
    testGrid->addWidget(m_monitor, 1, 1);
    testGrid->addWidget(m_autoPMBox, 1, 2);
    m_acquire = new QPushButton(QStringLiteral("Ac&quire"), test);
    m_result = new QLineEdit(test);
    m_result->setReadOnly(true);
    testGrid->addWidget(m_acquire, 2, 0);
    testGrid->addWidget(m_result, 2, 1, 1, 2);
    layout->addWidget(test);

    const auto [buttons, ok, cancel] = MakeOkCancelRow();
    // Both messages this page uses are passed, so the label is wide enough for the longer one,
    // "AutoPM running...", from the start.
    buttons->insertWidget(0, MakeCommandStatus({"AutoPM running...", "Acquiring..."}), 1);
    layout->addLayout(buttons);

    service::AcqTestPageModel* model = m_model;
    connect(m_set, &QPushButton::clicked, this, [this, model] {
        // The values on screen must be in the model before the worker applies the period. The
        // handlers below follow the same order.
        TakeValues();
        Run([model] { model->SetSamplePeriod(); });
    });
    // The clicked signal comes from the user and not from setChecked, so the ticks set by Sync do
    // not send a command to the device.
    connect(m_disable, &QCheckBox::clicked, this, [this, model](bool checked) {
        TakeValues();
        Run([model, checked] { model->DisableOversampling(checked); });
    });
    // These two boxes only store their state in the model; no command is started until a button is
    // pressed.
    connect(m_autoPMBox, &QCheckBox::clicked, this, [this] { TakeValues(); });
    connect(m_monitor, &QCheckBox::clicked, this, [this] { TakeValues(); });
    connect(m_autoPM, &QPushButton::clicked, this, [this, model] {
        TakeValues();
        setCursor(Qt::WaitCursor);
        // The follow-up runs later, when the page may be gone, so it checks a guarded pointer
        // before it restores the cursor.
        QPointer<CDevAcqtestDlg> self(this);
        RunLong("AutoPM running...", [model] { model->AutoPM(); }, [self] {
            if (self)
                self->unsetCursor();
        });
    });
    connect(m_acquire, &QPushButton::clicked, this, [this, model] {
        TakeValues();
        RunLong("Acquiring...", [model] { model->Acquire(); });
    });
    connect(ok, &QPushButton::clicked, this, [this] { RequestClose(); });
    connect(cancel, &QPushButton::clicked, this, [this] { RequestClose(); });
    Sync();
}

// Starts from the model's present values and replaces those that can be read, so an empty or
// invalid number keeps its previous value and does not turn into zero.
void CDevAcqtestDlg::TakeValues() {
    service::AcqTestValues v = m_model->State().values;
    double period = v.samplePeriod;
    if (m_period->GetDoubleValue(period))
        v.samplePeriod = period;
    v.disableOversampling = m_disable->isChecked();
    // With no button chosen the id is -1. It is stored as it is, and Sync then leaves the buttons
    // alone.
    v.channel = m_channelGroup->checkedId();
    int n = 0;
    if (m_repeats->GetIntValue(n))
        v.repeats = n;
    if (m_samples->GetIntValue(n))
        v.samples = n;
    v.autoPM = m_autoPMBox->isChecked();
    v.monitorAutoPM = m_monitor->isChecked();
    m_model->SetValues(v);
}

void CDevAcqtestDlg::Sync() {
    const service::AcqTestState s = m_model->State();
    const service::AcqTestValues& v = s.values;
    // Changing a widget can send signals that lead back here. The flag makes such a nested call
    // return before it writes anything.
    if (m_syncing)
        return;
    m_syncing = true;
    double period = -1.0;
    // The small tolerance keeps rounding noise from rewriting the edit: 10.0 against a stored 10.0
    // is left alone, while 10.5 against 10.0 is replaced by the model's value.
    if (!m_period->GetDoubleValue(period) || std::abs(period - v.samplePeriod) > 1e-9)
        m_period->SetDoubleValue(v.samplePeriod);
    m_disable->setChecked(v.disableOversampling);
    m_oversampled->setChecked(s.oversampled);
    // The index is checked first because the array holds just five buttons.
    if (v.channel >= 0 && v.channel < 5)
        m_channels[v.channel]->setChecked(true);
    int n = -1;
    // The order matters: n is compared only after a successful read, so a failed one leads
    // straight to writing the stored number.
    if (!m_repeats->GetIntValue(n) || n != v.repeats)
        m_repeats->SetIntValue(v.repeats);
    if (!m_samples->GetIntValue(n) || n != v.samples)
        m_samples->SetIntValue(v.samples);
    m_autoPMBox->setChecked(v.autoPM);
    m_monitor->setChecked(v.monitorAutoPM);
    // Shows up to eight significant digits, so 1234.56789 appears as 1234.5679.
    m_result->setText(QString::number(s.value, 'g', 8));
    m_syncing = false;
}

// Refreshes the widgets when the show message arrives; other messages are ignored here, and the
// two parameters are not used.
void CDevAcqtestDlg::OnPageMessage(unsigned message, uintptr_t, intptr_t) {
    if (message == WM_PAGE_ACQTEST_SHOW)
        Sync();
}
