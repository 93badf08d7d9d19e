/*
 * Builds a page for editing the on and off times of three timers and four delays and for reading
 * the unit's supply and test results. The model holds the data and the widgets only mirror it:
 * Sync copies one state into the widgets, and Typed gathers the entries back into a value that the
 * Set handlers pass to the model through Run. The constructor has to create each widget before it
 * calls Sync, which uses them all without null checks.
 */
#include "service/qt/SampleHandlingPages.h"

#include "devices/Kshu.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The explicit range matters because QSpinBox stops at 99 by default and setValue clamps. A stored
// time of 250 would show as 99, and Typed would then hand 99 back to the model.
QSpinBox* TimeSpin(QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(0, 1000000);
    return spin;
}

QLabel* Value(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumWidth(90);
    return label;
}

} // namespace

// The base class owns the model through the unique_ptr, and m_model is a plain typed pointer to
// it. The cast is valid because the base is initialised first with exactly this model type.
CDevSHUDlg::CDevSHUDlg(const QString& title, CDeviceForm* owner, KSHU* kshu)
    : CServicePage(std::make_unique<service::KshuPageModel>(title.toStdString(), kshu, WorkerClock()), owner),
      m_model(static_cast<service::KshuPageModel*>(&Model())) {
    setObjectName(QStringLiteral("CDevSHUDlg"));
    m_model->SetHooks(MakeHooks());

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    layout->addLayout(left);

    // Fills the caller's Row array in place and returns the spin box and button through
    // references, so one lambda serves both groups. Headings take grid row 0, entries rows 1 to
    // count, and the footer row count + 1, which is row 4 for the three timers and row 5 for the
    // four delays. The count must not exceed the array behind rows.
    auto rowsGroup = [this](const QString& caption, Row* rows, int count, const char* prefix,
                            QSpinBox*& allOff, QPushButton*& set, const QString& setText) {
        auto* group = new QGroupBox(caption, this);
        auto* grid = new QGridLayout(group);
        grid->addWidget(new QLabel(QStringLiteral("On (ms)"), group), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Off (ms)"), group), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("Duration (ms)"), group), 0, 3);
        for (int i = 0; i < count; ++i) {
            Row& row = rows[i];
            row.enable = new QCheckBox(QStringLiteral("%1 %2").arg(QLatin1String(prefix)).arg(i + 1), group);
            row.on = TimeSpin(group);
            row.off = TimeSpin(group);
            row.duration = Value(group);
            grid->addWidget(row.enable, i + 1, 0);
            grid->addWidget(row.on, i + 1, 1);
            grid->addWidget(row.off, i + 1, 2);
            grid->addWidget(row.duration, i + 1, 3);
        }
        allOff = TimeSpin(group);
        grid->addWidget(new QLabel(QStringLiteral("All off (ms)"), group), count + 1, 0);
        grid->addWidget(allOff, count + 1, 2);
        set = new QPushButton(setText, group);
        grid->addWidget(set, count + 1, 3);
        return group;
    };
    left->addWidget(rowsGroup(QStringLiteral("Timers"), m_timers.data(), 3, "Timer", m_timersAllOff,
                              m_setTimers, QStringLiteral("&Set")));
    left->addWidget(rowsGroup(QStringLiteral("Delays"), m_delays.data(), 4, "Delay", m_delaysAllOff,
                              m_setDelays, QStringLiteral("S&et")));
    left->addStretch();
    // The third timer is not used by the unit.
    for (QWidget* w : {static_cast<QWidget*>(m_timers[2].enable), static_cast<QWidget*>(m_timers[2].on),
                       static_cast<QWidget*>(m_timers[2].off)})
        w->setEnabled(false);

    auto* statusGroup = new QGroupBox(QStringLiteral("Status"), this);
    auto* grid = new QGridLayout(statusGroup);
    int r = 0;
    // Captures r by reference, so the order of calls is the order on screen: status 0, module ID
    // 1, supplies 2 to 7, tests 8 to 18, then the link and the test status on 19 and 20.
    auto add = [&](const QString& label) {
        QLabel* value = Value(statusGroup);
        grid->addWidget(new QLabel(label, statusGroup), r, 0);
        grid->addWidget(value, r, 1);
        ++r;
        return value;
    };
    m_status = add(QStringLiteral("Status"));
    m_moduleId = add(QStringLiteral("Module ID"));
    // Sync pairs these captions with the model's supply texts by index alone, so reordering them
    // would mislabel the readings. The test captions below depend on the same match.
    const char* const supplies[] = {"Tempr. Sensor Supply (v)", "PWM Solenoid Drivers Supply (v)",
                                    "-15V supply voltage", "+15V supply voltage",
                                    "+3.3V supply voltage", "+2.5V supply voltage"};
    for (int i = 0; i < 6; ++i)
        m_supplies[i] = add(QLatin1String(supplies[i]));
    const char* const tests[] = {"Data memory test", "Prog memory test", "Supply test", "Flash test",
                                 "DSP data bus test", "Digital I/O test", "System I/O test",
                                 "DC solenoid test", "PWM solenoid test", "Transducer A test",
                                 "Transducer B test"};
    for (int i = 0; i < 11; ++i)
        m_tests[i] = add(QLatin1String(tests[i]));
    m_sqLink = add(QStringLiteral("SQ Link"));
    m_testStatus = add(QStringLiteral("Test status"));

    auto* right = new QVBoxLayout;
    right->addWidget(statusGroup);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(MakeHelpButton(kKshuPageHelpPage));
    right->addLayout(buttons);
    layout->addLayout(right);

    connect(m_setTimers, &QPushButton::clicked, this, &CDevSHUDlg::OnSetTimers);
    connect(m_setDelays, &QPushButton::clicked, this, &CDevSHUDlg::OnSetDelays);
    connect(m_ok, &QPushButton::clicked, this, &CDevSHUDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &CDevSHUDlg::reject);
    Sync();
}

// Duration is a display label here, so its field is passed as 0. The disabled third timer is still
// read and carries the values that Sync last put there.
service::KshuTimes CDevSHUDlg::Typed() const {
    service::KshuTimes t;
    auto take = [](const Row& row) {
        return service::KshuRow{row.enable->isChecked(), row.on->value(), row.off->value(), 0};
    };
    for (int i = 0; i < 3; ++i)
        t.timers[i] = take(m_timers[i]);
    for (int i = 0; i < 4; ++i)
        t.delays[i] = take(m_delays[i]);
    t.timersAllOff = m_timersAllOff->value();
    t.delaysAllOff = m_delaysAllOff->value();
    return t;
}

void CDevSHUDlg::OnSetTimers() {
    service::KshuPageModel* model = m_model;
    // The entries are read before Run is called and captured by value, so the closure touches no
    // widget and later typing cannot change what is written.
    const service::KshuTimes typed = Typed();
    Run([model, typed] { model->WriteTimers(typed); });
}

void CDevSHUDlg::OnSetDelays() {
    service::KshuPageModel* model = m_model;
    const service::KshuTimes typed = Typed();
    Run([model, typed] { model->WriteDelays(typed); });
}

void CDevSHUDlg::OnOk() {
    service::KshuPageModel* model = m_model;
    // Both closures share this flag, which has to outlive the return of OnOk. The first stores the
    // model's answer and the second hides the page only if it is true; the QPointer turns null if
    // the dialog has been destroyed by then.
    auto ends = std::make_shared<bool>(false);
    QPointer<CDevSHUDlg> self(this);
    Run([model, ends] { *ends = model->Ok(); }, [self, ends] {
        if (self && *ends)
            self->hide();
    });
}

void CDevSHUDlg::Sync() {
    const service::KshuPageState s = m_model->State();
    m_status->setText(QString::fromStdString(s.status));
    // The caption comes from the model, so the "OK" given in the constructor lasts only until the
    // first Sync.
    m_ok->setText(QString::fromStdString(s.okText));
    // Without a device only the two Set buttons are disabled; the entries and the OK button keep
    // their state.
    m_setTimers->setEnabled(s.hasDevice);
    m_setDelays->setEnabled(s.hasDevice);
    auto show = [](const Row& row, const service::KshuRow& value) {
        row.enable->setChecked(value.enabled);
        row.on->setValue(value.on);
        row.off->setValue(value.off);
        row.duration->setText(QString::number(value.duration));
    };
    for (int i = 0; i < 3; ++i)
        show(m_timers[i], s.times.timers[i]);
    for (int i = 0; i < 4; ++i)
        show(m_delays[i], s.times.delays[i]);
    m_timersAllOff->setValue(s.times.timersAllOff);
    m_delaysAllOff->setValue(s.times.delaysAllOff);
    m_moduleId->setText(QString::fromStdString(s.texts.moduleId));
    for (int i = 0; i < 6; ++i)
        m_supplies[i]->setText(QString::fromStdString(s.texts.supplies[i]));
    for (int i = 0; i < 11; ++i)
        m_tests[i]->setText(QString::fromStdString(s.texts.tests[i]).trimmed());
    m_sqLink->setText(QString::fromStdString(s.texts.sqLink));
    m_testStatus->setText(QString::fromStdString(s.texts.testStatus));
}
