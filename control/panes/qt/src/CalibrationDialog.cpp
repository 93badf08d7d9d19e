/*
 * Builds the calibration dialogs and runs their measurements: a click takes the typed numbers into
 * a model, lets the model act and draws its state back. PageRunDialog holds that cycle and the
 * acquisition events, CalibrationDialog lays out fields and buttons, and the SpinCalibrationDialog
 * template ties the layout to one model type. The model keeps the values between steps, so Take
 * comes before an action and Show after it. Derived constructors call Show themselves, once their
 * model exists.
 */
#include "panes/qt/CalibrationDialog.h"

#include "panes/CDCalibModel.h"
#include "panes/OrdDialogModels.h"
#include "shell/PrivateMessages.h"

#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include <utility>

// The validator is a child of the edit and is deleted with it. When bounded is false, low and high
// are ignored.
QLineEdit* NumberEdit(QWidget* parent, const char* name, double low, double high, bool bounded) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    auto* validator =
        bounded ? new QDoubleValidator(low, high, 6, edit) : new QDoubleValidator(edit);
    // The C locale keeps the point as decimal sign, matching the C locale parsing in Take on a
    // system set to a decimal comma.
    validator->setLocale(QLocale::c());
    edit->setValidator(validator);
    return edit;
}

// An empty handle gives an empty function; otherwise the lambda keeps its own copy of the handle.
PageRunModel::PagePost PostToPage(MessageHandle page) {
    if (!page.Context()) return {};
    return [page](PrivateMessage m) { PostToHandle(page, std::move(m)); };
}

PageRunDialog::PageRunDialog(QWidget* parent)
    : MessageWindow<QDialog>(parent), m_host(this, Handle()) {}

void PageRunDialog::SetRunControls(QPushButton* run, QPushButton* apply, QProgressBar* progress) {
    m_run = run;
    m_runApply = apply;
    m_runProgress = progress;
    // Take first, so the measurement starts from what is on screen; Show last, because OnMeasure
    // may change the button text and enabled states.
    connect(run, &QPushButton::clicked, this, [this] {
        Take();
        RunModel().OnMeasure();
        Show();
    });
    connect(apply, &QPushButton::clicked, this, [this] {
        Take();
        Apply();
        Show();
    });
}

// A button needs both the caller's editable flag and the model's consent. A range of 0 to 0 makes
// the bar run as a busy indicator while measuring, and 0 to 1 puts it back to rest. The bar is
// optional and may be null.
void PageRunDialog::ShowRun(bool editable) {
    const PageRunModel& m = RunModel();
    m_run->setText(QString::fromLatin1(m.measureText.c_str()));
    m_run->setEnabled(editable && m.measureEnabled);
    m_runApply->setEnabled(editable && m.applyEnabled);
    if (m_runProgress) m_runProgress->setRange(0, m.measuring ? 0 : 1);
}

// Handles WM_ACQUIRE_EVENT alone, with the event code in wParam; another message is answered with
// 0 and no redraw.
intptr_t PageRunDialog::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t) {
    if (message != WM_ACQUIRE_EVENT) return 0;
    const intptr_t result = RunModel().OnAcquireEvent(static_cast<int>(wParam));
    Show();
    return result;
}

CalibrationDialog::CalibrationDialog(const Layout& layout, QWidget* parent)
    : PageRunDialog(parent) {
    setObjectName(QString::fromLatin1(layout.objectName));
    setWindowTitle(QString::fromLatin1(layout.title));
    auto* grid = new QGridLayout(this);
    m_value = NumberEdit(this, "calibrationValue", -layout.valueLimit, layout.valueLimit,
                         layout.valueLimit > 0.0);
    if (layout.spin) {
        auto* spin = new QDoubleSpinBox(this);
        spin->setObjectName(QStringLiteral("desiredValue"));
        spin->setLocale(QLocale::c());
        spin->setRange(layout.desiredMin, layout.desiredMax);
        spin->setDecimals(2);
        spin->setSingleStep(0.01);
        m_desired = spin;
    } else {
        m_desired = NumberEdit(this, "desiredValue", layout.desiredMin, layout.desiredMax, true);
    }
    m_measure = new QPushButton(QStringLiteral("&Measure"), this);
    m_measure->setObjectName(QStringLiteral("measure"));
    m_apply = new QPushButton(QStringLiteral("&Apply"), this);
    m_apply->setObjectName(QStringLiteral("apply"));
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    QPushButton* recall =
        layout.recall ? new QPushButton(QStringLiteral("&Recall"), this) : nullptr;
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Qt makes buttons in a dialog auto-default. Turning that off here leaves OK as the one Enter
    // presses.
    for (QPushButton* b : {m_measure, m_apply, help, recall, m_cancel})
        if (b) b->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Calibration Value"), this), 0, 0);
    grid->addWidget(m_value, 1, 0);
    grid->addWidget(new QLabel(QString::fromLatin1(layout.desiredLabel), this), 0, 1);
    grid->addWidget(m_desired, 1, 1);
    grid->addWidget(m_measure, 2, 0);
    grid->addWidget(m_apply, 2, 1);
    int row = 3;
    QProgressBar* progress = nullptr;
    if (layout.progress) {
        progress = new QProgressBar(this);
        progress->setTextVisible(false);
        grid->addWidget(progress, row++, 0, 1, 2);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help);
    if (recall) buttons->addWidget(recall);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, row, 0, 1, 2);

    if (layout.editSignalsApply)
        connect(m_value, &QLineEdit::textEdited, this, [this] {
            // Apply alone is refreshed: a full Show would rewrite the field under the user's
            // cursor.
            ValueEdited();
            m_apply->setEnabled(RunModel().applyEnabled);
        });
    SetRunControls(m_measure, m_apply, progress);
    connect(help, &QPushButton::clicked, this, [this] { Help(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// ---- CD and ORD ------------------------------------------------------------------------

template <class M>
SpinCalibrationDialog<M>::SpinCalibrationDialog(const Layout& layout, MessageHandle page,
                                                QWidget* parent)
    : CalibrationDialog(layout, parent), m_model(m_host, PostToPage(page)) {
    m_model.OnInitDialog();
    Show();
}

template <class M> QDoubleSpinBox* SpinCalibrationDialog<M>::DesiredEdit() const {
    return static_cast<QDoubleSpinBox*>(DesiredWidget());
}

// Text that doesn't parse leaves the model's previous value in place.
template <class M> void SpinCalibrationDialog<M>::Take() {
    bool ok = false;
    const double v = QLocale::c().toDouble(ValueEdit()->text(), &ok);
    if (ok) m_model.Value() = static_cast<float>(v);
    // A model that checks what was typed gets an empty field as no number.
    if constexpr (requires { m_model.valueIsNumber; })
        m_model.valueIsNumber = ok;
    m_model.desiredValue = static_cast<float>(DesiredEdit()->value());
}

template <class M> void SpinCalibrationDialog<M>::Show() {
    const QSignalBlocker b1(ValueEdit()), b2(DesiredEdit());
    // Seven digits suit a float: 0.1f widens to about 0.10000000149, which prints as 0.1 here.
    ValueEdit()->setText(QString::number(double(m_model.Value()), 'g', 7));
    DesiredEdit()->setValue(m_model.desiredValue);
    ValueEdit()->setEnabled(m_model.Editable());
    DesiredEdit()->setEnabled(m_model.Editable());
    ShowRun(m_model.Editable());
}

// When OnOK returns false the dialog stays open and is redrawn. When it returns true the dialog
// closes, and the model's accepted flag picks the result code.
template <class M> void SpinCalibrationDialog<M>::accept() {
    Take();
    if (m_model.OnOK()) {
        if (m_model.accepted) QDialog::accept();
        else QDialog::reject();
    } else {
        Show();
    }
}

template <class M> void SpinCalibrationDialog<M>::reject() {
    if (m_model.OnCancel()) QDialog::reject();
    else Show();
}

// The template bodies live in this source file, so a further model type needs its own
// instantiation here or linking fails.
template class SpinCalibrationDialog<CDCalibModel>;
template class SpinCalibrationDialog<OrdCalibModel>;
