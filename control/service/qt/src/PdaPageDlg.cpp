/*
 * Puts a photodiode array's settings, calibration, sample runs and dark counts on one page beside
 * a line plot. Button handlers read the widgets into plain values and pass work on the model to
 * Run. What the widgets show comes back the other way, when Sync copies one State() snapshot into
 * them. A sample or dark run is a chain: BeginRun starts it, NextStep repeats one Step at a time
 * while the model says to go on, and EndRun closes it. m_runActive spans that whole chain, so that
 * a second run cannot begin inside it.
 */
#include "service/qt/DetectorPageDlgs.h"

#include "service/qt/DeviceThread.h"

#include "shell/qt/SmartEdit.h"
#include "support/Compliance.h"
#include "support/qt/LinePlot.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

using service::PdaSetting;

QLineEdit* ReadOnly(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

// A field that gives no number counts as 0.0. IntOf differs in that its caller names the fallback.
double DoubleOf(const CSmartEdit* edit) {
    double value = 0.0;
    return edit->GetDoubleValue(value) ? value : 0.0;
}

int IntOf(const CSmartEdit* edit, int fallback) {
    int value = fallback;
    return edit->GetIntValue(value) ? value : fallback;
}

std::unique_ptr<service::PdaPageModel> MakePdaModel(const QString& title, CDeviceForm* owner,
                                                    std::unique_ptr<service::ServicePda> pda,
                                                    std::unique_ptr<service::ServicePdaAcquire> acquire,
                                                    std::unique_ptr<service::ServiceShutter> shutter,
                                                    const QString& userFolder, std::string supportAddress,
                                                    support::Clock& clock) {
    // Both rights are sampled once, while the page is being built. A missing owner means no
    // service access; access gained later reaches the model through GrantServiceAccess, behind the
    // password button.
    const bool administrator = GetComplianceFlags()->administrator.load() != 0;
    const bool serviceAccess = owner && owner->PasswordRules().IsAuthorised();
    return std::make_unique<service::PdaPageModel>(title.toStdString(), std::move(pda), std::move(acquire),
                                                   std::move(shutter), administrator, serviceAccess,
                                                   userFolder.toStdString(), std::move(supportAddress), clock);
}

} // namespace

// Builds the path and nothing more; the folder is not created here.
QString CDevPDADlg::UserFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Config");
}

// The model is made in the base initialiser, so Model() is ready when m_model is set. The
// static_cast holds because MakePdaModel creates exactly a PdaPageModel and must change if that
// function returns another type. The three service pointers have been moved from by then and are
// null in the body.
CDevPDADlg::CDevPDADlg(const QString& title, CDeviceForm* owner, std::unique_ptr<service::ServicePda> pda,
                       std::unique_ptr<service::ServicePdaAcquire> acquire,
                       std::unique_ptr<service::ServiceShutter> shutter, const QString& userFolder)
    : CServicePage(MakePdaModel(title, owner, std::move(pda), std::move(acquire), std::move(shutter), userFolder,
                                SupportAddress(), WorkerClock()),
                   owner),
      m_model(static_cast<service::PdaPageModel*>(&Model())) {
    setObjectName(QStringLiteral("CDevPDADlg"));
    setWindowTitle(QStringLiteral("Photodiode Array"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    layout->addLayout(left);

    auto* statusGroup = new QGroupBox(QStringLiteral("Status"), this);
    auto* statusGrid = new QGridLayout(statusGroup);
    m_status = ReadOnly(statusGroup);
    m_arraySize = ReadOnly(statusGroup);
    m_moduleId = ReadOnly(statusGroup);
    m_head = ReadOnly(statusGroup);
    statusGrid->addWidget(new QLabel(QStringLiteral("Status:"), statusGroup), 0, 0);
    statusGrid->addWidget(m_status, 0, 1);
    statusGrid->addWidget(new QLabel(QStringLiteral("Array size:"), statusGroup), 0, 2);
    statusGrid->addWidget(m_arraySize, 0, 3);
    statusGrid->addWidget(new QLabel(QStringLiteral("Module ID:"), statusGroup), 1, 0);
    statusGrid->addWidget(m_moduleId, 1, 1);
    statusGrid->addWidget(new QLabel(QStringLiteral("PDA Head Cconnected:"), statusGroup), 1, 2);
    statusGrid->addWidget(m_head, 1, 3);
    left->addWidget(statusGroup);

    auto* setupGroup = new QGroupBox(QStringLiteral("Setup"), this);
    auto* setupGrid = new QGridLayout(setupGroup);
    m_presetGroup = new QButtonGroup(this);
    const char* presetNames[] = {"Preset 1 - Xe lamp", "Preset 2 - D2 lamp", "Preset 3 - User defined"};
    for (int i = 0; i < 3; ++i) {
        m_presets[i] = new QRadioButton(QString::fromLatin1(presetNames[i]), setupGroup);
        // The button id equals the preset index, 0 to 2. idClicked passes it to ChoosePreset and
        // Sync uses it to index m_presets, so the order of the names matters.
        m_presetGroup->addButton(m_presets[i], i);
        setupGrid->addWidget(m_presets[i], 0, i);
    }
    struct Row {
        const char* label;
        double low, high;
        const char* format;
        double step;
    };
    // The row order is a contract: index i is cast to PdaSetting for the Set buttons, while
    // TakeSettings and ShowSettings take 0 to 3 as integration, scan, offset and gain. Moving a
    // row means changing all of these.
    const Row rows[] = {{"Integration Period (ms)", 0.0, 100.0, "%.2f", 0.1},
                        {"Scan Period (ms)", 0.0, 10.0, "%.3f", 0.1},
                        {"Offset (V)", -2.5, 2.5, "%.3f", 0.1},
                        {"Gain (0..255)", 0.0, 255.0, nullptr, 1.0}};
    for (int i = 0; i < 4; ++i) {
        m_sliders[i] = new CLinkSlider(Qt::Horizontal, setupGroup);
        m_settings[i] = new CSmartEdit(setupGroup);
        // A null format marks a whole-number row, here the gain; the other rows are edited as
        // doubles with their own format and step.
        if (rows[i].format) {
            m_settings[i]->SetDoubleRange(rows[i].low, rows[i].high, 11, rows[i].format);
            m_settings[i]->SetDoubleStep(rows[i].step);
        } else {
            m_settings[i]->SetIntRange(0, 255, 11);
            m_settings[i]->SetIntStep(1);
        }
        m_settings[i]->SetSlider(m_sliders[i]);
        m_settings[i]->setMaximumWidth(90);
        m_settingSet[i] = AddButton(QStringLiteral("Set"), QStringLiteral("set%1").arg(i), setupGroup);
        setupGrid->addWidget(new QLabel(QString::fromLatin1(rows[i].label), setupGroup), i + 1, 0);
        setupGrid->addWidget(m_sliders[i], i + 1, 1);
        setupGrid->addWidget(m_settings[i], i + 1, 2);
        setupGrid->addWidget(m_settingSet[i], i + 1, 3);
    }
    auto* setupButtons = new QHBoxLayout;
    m_lock = new QCheckBox(QStringLiteral("Lock PDA setup"), setupGroup);
    setupButtons->addWidget(m_lock);
    setupButtons->addWidget(AddButton(QStringLiteral("Set &All"), QStringLiteral("setAll"), setupGroup));
    setupButtons->addWidget(AddButton(QStringLiteral("Set As &Default"), QStringLiteral("default"), setupGroup));
    setupButtons->addWidget(AddButton(QStringLiteral("&Save"), QStringLiteral("save"), setupGroup));
    setupButtons->addWidget(
        AddButton(QStringLiteral("Service Password..."), QStringLiteral("password"), setupGroup));
    // Row 0 holds the presets and rows 1 to 4 the settings, so the buttons go in row 5, across all
    // four columns. A fifth setting would need this row moved down.
    setupGrid->addLayout(setupButtons, 5, 0, 1, 4);
    left->addWidget(setupGroup);

    auto* calGroup = new QGroupBox(QStringLiteral("Calibration"), this);
    auto* calRow = new QHBoxLayout(calGroup);
    for (int i = 0; i < 3; ++i) {
        calRow->addWidget(new QLabel(QStringLiteral("A%1:").arg(i), calGroup));
        m_calibration[i] = new QLineEdit(calGroup);
        m_calibration[i]->setReadOnly(true);
        calRow->addWidget(m_calibration[i]);
    }
    calRow->addWidget(AddButton(QStringLiteral("&Set"), QStringLiteral("setCalibration"), calGroup));
    left->addWidget(calGroup);

    auto* testGroup = new QGroupBox(QStringLiteral("Test"), this);
    auto* testGrid = new QGridLayout(testGroup);
    m_sampleCount = new CSmartEdit(testGroup);
    m_sampleCount->SetIntRange(1, 100000, 10);
    // 100 is also the fallback that the Start handler uses when this field gives no number.
    m_sampleCount->SetIntValue(100);
    m_sampleCount->setMaximumWidth(90);
    m_autoRepeat = new QCheckBox(QStringLiteral("Auto Repeat"), testGroup);
    m_testStatus = ReadOnly(testGroup);
    testGrid->addWidget(new QLabel(QStringLiteral("Number of samples:"), testGroup), 0, 0);
    testGrid->addWidget(m_sampleCount, 0, 1);
    testGrid->addWidget(m_autoRepeat, 0, 2);
    testGrid->addWidget(AddButton(QStringLiteral("S&tart"), QStringLiteral("start"), testGroup), 1, 0);
    testGrid->addWidget(AddButton(QStringLiteral("St&op"), QStringLiteral("stop"), testGroup), 1, 1);
    testGrid->addWidget(m_testStatus, 1, 2);
    auto* darkRow = new QHBoxLayout;
    darkRow->addWidget(new QLabel(QStringLiteral("Dark counts:"), testGroup));
    darkRow->addWidget(AddButton(QStringLiteral("&Measure"), QStringLiteral("measure"), testGroup));
    darkRow->addWidget(AddButton(QStringLiteral("&Recall"), QStringLiteral("recall"), testGroup));
    darkRow->addWidget(AddButton(QStringLiteral("C&lear"), QStringLiteral("clear"), testGroup));
    darkRow->addWidget(AddButton(QStringLiteral("&Show"), QStringLiteral("show"), testGroup));
    testGrid->addLayout(darkRow, 2, 0, 1, 3);
    left->addWidget(testGroup);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(AddButton(QStringLiteral("&Close"), QStringLiteral("close"), this));
    closeRow->addWidget(MakeHelpButton(kPdaPageHelpPage));
    left->addLayout(closeRow);

    m_plot = new CLinePlot(this);
    m_plot->setObjectName(QStringLiteral("PdaPlot"));
    m_plot->setMinimumSize(420, 320);
    m_plot->xAxisTitle = QStringLiteral("Wavelength");
    m_plot->yAxisTitle = QStringLiteral("Voltage");
    m_plot->xDecimals = 0; // whole nanometres keep the wavelength labels apart
    // These limits hold until Sync sees a new plot version that brings a series or limits of its
    // own.
    m_plot->SetXMin(200.0f);
    m_plot->SetXMax(800.0f);
    m_plot->SetYMin(-0.1f);
    m_plot->SetYMax(2.5f);
    layout->addWidget(m_plot, 1);

    // The work given to Run captures this pointer and copied values, not the widgets. Widgets are
    // read in the click handler before Run is called, and new handlers should keep to that split.
    service::PdaPageModel* model = m_model;
    // Looks the button up by object name, so the name must match one given to AddButton above.
    // With a misspelt name Button returns null and Qt makes no connection.
    auto on = [this](const char* name, std::function<void()> slot) {
        connect(Button(QString::fromLatin1(name)), &QPushButton::clicked, this, std::move(slot));
    };
    for (int i = 0; i < 4; ++i) {
        const auto which = static_cast<PdaSetting>(i);
        auto send = [this, model, which] {
            // The whole set of values is taken, not just the field that was used; which tells the
            // model the setting that is meant.
            const service::PdaSettings values = TakeSettings();
            Run([model, which, values] { model->SetValue(which, values); });
        };
        connect(m_settingSet[i], &QPushButton::clicked, this, send);
        // sliderReleased gives one command at the end of a drag. Sending on each value change
        // would issue one for every position passed on the way.
        connect(m_sliders[i], &QSlider::sliderReleased, this, send);
        connect(m_settings[i], &QLineEdit::returnPressed, this, send);
    }
    on("setAll", [this, model] {
        const service::PdaSettings values = TakeSettings();
        Run([model, values] { model->SetAll(values); });
    });
    on("default", [this, model] {
        const service::PdaSettings values = TakeSettings();
        Run([model, values] { model->SetAsDefault(values); });
    });
    on("save", [this, model] { Run([model] { model->SavePreset(); }); });
    on("password", [this, model] {
        // Without an owner, or if the authorisation is not given, nothing is run and the model
        // keeps its present access.
        if (Owner() && Owner()->EnsureAuthorised())
            Run([model] { model->GrantServiceAccess(); });
    });
    // idClicked reports clicks by the user. Sync also checks these buttons, with setChecked, and
    // that must not come back here as a new choice of preset.
    connect(m_presetGroup, &QButtonGroup::idClicked, this,
            [this, model](int index) { Run([model, index] { model->ChoosePreset(index); }); });
    // clicked, not toggled, for the same reason: Sync sets this box from the model and must not
    // send the value back.
    connect(m_lock, &QCheckBox::clicked, this, [this, model](bool on) { Run([model, on] { model->SetLock(on); }); });
    on("setCalibration", [this, model] {
        // All three fields are read before anything is sent. If A0 is good and A1 is not, the
        // handler beeps, puts the focus on A1 and returns, so the model never gets a partly new
        // calibration.
        double a[3] = {};
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            a[i] = m_calibration[i]->text().trimmed().toDouble(&ok); // C locale
            if (!ok || !std::isfinite(a[i])) {
                QApplication::beep();
                m_calibration[i]->setFocus();
                return;
            }
        }
        Run([model, a0 = a[0], a1 = a[1], a2 = a[2]] { model->SetCalibration(a0, a1, a2); });
    });
    // toggled also fires for changes made in code, which is why Sync blocks the signal when it
    // sets this box. The call goes straight to the model and not through Run.
    connect(m_autoRepeat, &QCheckBox::toggled, this, [model](bool on) { model->SetAutoRepeat(on); });
    on("start", [this, model] {
        // Count and repeat are fixed at the click; later edits of the field do not alter the count
        // passed to Start.
        const int count = IntOf(m_sampleCount, 100);
        const bool repeat = m_autoRepeat->isChecked();
        BeginRun([model, count, repeat] { return model->Start(count, repeat); });
    });
    on("measure", [this, model] { BeginRun([model] { return model->MeasureDark(); }); });
    // Called directly from the click instead of being handed to Run, so it can reach the model
    // between the steps of a run.
    on("stop", [model] { model->Stop(); });
    on("recall", [this, model] { Run([model] { model->Recall(); }); });
    on("clear", [this, model] { Run([model] { model->Clear(); }); });
    on("show", [this, model] { Run([model] { model->ShowDarkCounts(); }); });
    on("close", [this] { RequestClose(); });
    // Must come last: it uses the widgets and named buttons created above, and gives them their
    // first values and enabled states.
    Sync();
}

CDevPDADlg::~CDevPDADlg() {
    // A run still going ends after its current step.
    m_model->Stop();
}

// Besides creating the button, this records it in m_buttons, where Button finds it by name. The
// parent widget owns it; the list just points to it.
QPushButton* CDevPDADlg::AddButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    m_buttons.push_back(button);
    return button;
}

// Returns the first button with this name, or null if there is none. Sync uses the result without
// a test, so the names it asks for must have been added in the constructor.
QPushButton* CDevPDADlg::Button(const QString& name) const {
    for (QPushButton* button : m_buttons)
        if (button->objectName() == name)
            return button;
    return nullptr;
}

// Starts from the model's own settings and overwrites the four that have edits. An unreadable gain
// keeps the model's value, while an unreadable double becomes 0.0.
service::PdaSettings CDevPDADlg::TakeSettings() const {
    service::PdaSettings values = m_model->State().settings;
    values.integrationMs = DoubleOf(m_settings[0]);
    values.scanMs = DoubleOf(m_settings[1]);
    values.offset = DoubleOf(m_settings[2]);
    values.gain = IntOf(m_settings[3], values.gain);
    return values;
}

void CDevPDADlg::ShowSettings(const service::PdaSettings& v) {
    // Compares with what was last shown, not with the text in the edits, so a value being typed
    // survives a Sync. If 10.0 was shown and the user has typed 12.5, a state that still says 10.0
    // returns early and leaves 12.5. When one of the four values differs, all four edits are
    // rewritten.
    const auto& s = m_shownSettings;
    if (v.integrationMs == s.integrationMs && v.scanMs == s.scanMs && v.offset == s.offset && v.gain == s.gain)
        return;
    m_shownSettings = v;
    m_settings[0]->SetDoubleValue(v.integrationMs);
    m_settings[1]->SetDoubleValue(v.scanMs);
    m_settings[2]->SetDoubleValue(v.offset);
    m_settings[3]->SetIntValue(v.gain);
}

// Starts a sample or dark run unless one is active. The callable returns whether the model
// accepted the run; if so NextStep takes over, otherwise the page goes back to idle.
void CDevPDADlg::BeginRun(std::function<bool()> start) {
    if (m_runActive)
        return;
    // Set before Sync, so that Start and Measure are disabled at once, before the model itself
    // reports that it is running.
    m_runActive = true;
    Sync();
    // The work writes this flag and the continuation reads it. Shared ownership keeps it alive for
    // both, whatever becomes of this function's frame.
    auto begun = std::make_shared<bool>(false);
    QPointer<CDevPDADlg> self(this);
    Run([start = std::move(start), begun] { *begun = start(); },
        [self, begun] {
            // The page may have been destroyed in the meantime; QPointer is then null and nothing
            // of the page may be touched.
            if (!self)
                return;
            if (*begun) {
                self->NextStep();
            } else {
                self->m_runActive = false;
                self->Sync();
            }
        });
}

// Does one step and then asks ContinueRun. A yes schedules the next call by timer, so the steps do
// not nest on the stack and the event loop can handle clicks such as Stop between them. A no leads
// to EndRun.
void CDevPDADlg::NextStep() {
    service::PdaPageModel* model = m_model;
    QPointer<CDevPDADlg> self(this);
    Run([model] { model->Step(); },
        [self, model] {
            if (!self)
                return;
            if (model->ContinueRun()) {
                // The page is the timer's context object, so the call is dropped if the page is
                // destroyed within the 10 ms.
                QTimer::singleShot(10, self.data(), [self] {
                    if (self)
                        self->NextStep();
                });
                return;
            }
            // m_runActive is cleared after EndRun, not after the last step. Otherwise Start would
            // be enabled while the old run was still being closed.
            self->Run([model] { model->EndRun(); },
                      [self] {
                          if (!self)
                              return;
                          self->m_runActive = false;
                          self->Sync();
                      });
        });
}

void CDevPDADlg::Sync() {
    // One snapshot serves the whole method, so values and enabled states belong to the same
    // moment.
    const service::PdaPageState s = m_model->State();
    m_status->setText(QString::fromStdString(s.status));
    m_head->setText(QString::fromStdString(s.headConnected));
    m_arraySize->setText(QString::number(s.arraySize));
    m_moduleId->setText(QString::number(s.moduleId));
    // An index outside 0 to 2 leaves the radio buttons as they are and keeps the array access in
    // bounds.
    if (s.preset >= 0 && s.preset < 3 && !m_presets[s.preset]->isChecked())
        m_presets[s.preset]->setChecked(true);
    ShowSettings(s.settings);
    const double cal[3] = {s.a0, s.a1, s.a2};
    // As with the settings, a field is rewritten when the model's value changes, which leaves
    // typed text alone. Ten significant digits are shown: one third appears as 0.3333333333.
    for (int i = 0; i < 3; ++i)
        if (cal[i] != m_shownCalibration[i]) {
            m_shownCalibration[i] = cal[i];
            m_calibration[i]->setText(QString::number(cal[i], 'g', 10));
        }
    m_lock->setChecked(s.lock);
    m_lock->setEnabled(s.lockBoxEnabled);
    for (int i = 0; i < 4; ++i) {
        m_settings[i]->setEnabled(s.setupEnabled);
        m_sliders[i]->setEnabled(s.setupEnabled);
        m_settingSet[i]->setEnabled(s.setupEnabled);
    }
    Button(QStringLiteral("setAll"))->setEnabled(s.setupEnabled);
    Button(QStringLiteral("default"))->setEnabled(s.defaultEnabled);
    Button(QStringLiteral("save"))->setEnabled(s.saveEnabled);
    Button(QStringLiteral("password"))->setEnabled(!s.serviceAccess);
    // Made read-only rather than disabled, so the coefficients can still be selected and copied.
    for (QLineEdit* edit : m_calibration)
        edit->setReadOnly(!s.calibrationEnabled);
    Button(QStringLiteral("setCalibration"))->setEnabled(s.calibrationEnabled);
    // Both flags are needed. m_runActive covers the time from the click until EndRun is done;
    // s.running is the model's own view and alone enables Stop.
    const bool idle = !s.running && !m_runActive;
    m_sampleCount->setEnabled(idle);
    Button(QStringLiteral("start"))->setEnabled(idle && s.testEnabled);
    Button(QStringLiteral("measure"))->setEnabled(idle && s.testEnabled);
    Button(QStringLiteral("stop"))->setEnabled(s.running);
    if (m_autoRepeat->isChecked() != s.autoRepeat) {
        // Without the blocker, setChecked would emit toggled and send the model's own value back
        // to it through SetAutoRepeat.
        const QSignalBlocker block(m_autoRepeat);
        m_autoRepeat->setChecked(s.autoRepeat);
    }
    m_testStatus->setText(QString::fromStdString(s.testStatus));
    // The plot is rebuilt when the version number differs from the one last drawn. A model change
    // to series or limits is therefore not drawn unless the version changes too.
    if (s.plotVersion != m_plotVersion) {
        m_plotVersion = s.plotVersion;
        m_plot->RemoveAllSeries();
        if (s.hasSeries) {
            std::vector<support::FloatPoint> points;
            points.reserve(s.series.size());
            for (const auto& [x, y] : s.series)
                points.push_back({static_cast<float>(x), static_cast<float>(y)});
            m_plot->AddSeriesAndFit(QStringLiteral("pda"), QColor(255, 0, 0), 0, std::move(points));
        }
        // Applied after the series is added and fitted, so that limits given by the model have the
        // last word on the axes.
        if (s.limitsSet) {
            m_plot->SetXMin(static_cast<float>(s.xMin));
            m_plot->SetXMax(static_cast<float>(s.xMax));
            m_plot->SetYMin(static_cast<float>(s.yMin));
            m_plot->SetYMax(static_cast<float>(s.yMax));
        }
        // Also needed when there is no series, since the old one has just been removed and must
        // vanish from view.
        m_plot->RedrawAll();
    }
    if (s.waitCursor)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}
