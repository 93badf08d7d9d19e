/*
 * Holds a page with three method buttons and three action buttons, and the modeless set-up dialog
 * it opens for the PDA. Page and dialog each have a model of their own and copy its state into
 * their widgets in UpdateControls. The dialog does not call the page directly: its model is given
 * a function that posts messages to it, and OnPageMessage passes the dark count and acquisition
 * messages to the page's model. Device notifications reach the dialog through its own message
 * handlers.
 */
#include "panes/qt/SigPDAWin.h"

#include "devices/Pda.h"
#include "panes/qt/DevicePageLink.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/SmartEdit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

// ---- Page ------------------------------------------------------------------------

CSigPDAWin::CSigPDAWin(SigPDAWinModel::Devices devices, std::string tempFolder)
    : CSignalPage(SigPDAWinModel::kPageId) {
    setObjectName(QStringLiteral("SigPDAWin"));
    SetModel(std::make_unique<SigPDAWinModel>(Host(), devices, std::move(tempFolder)));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    auto* group = new QButtonGroup(this);
    static const char* const names[3] = {"Abs", "Trans", "Volts"};
    for (int m = 0; m < 3; ++m) {
        m_method[m] = new QRadioButton(QString::fromLatin1(names[m]), this);
        m_method[m]->setObjectName(QStringLiteral("method%1").arg(m));
        // The button's id in the group is the method number, so idClicked delivers 0 for Abs, 1
        // for Trans and 2 for Volts.
        group->addButton(m_method[m], m);
        grid->addWidget(m_method[m], m, 0);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int m) { PdaModel().OnMethod(m); });
    m_background = new QPushButton(QStringLiteral("Background"), this);
    m_background->setObjectName(QStringLiteral("background"));
    m_recall = new QPushButton(QStringLiteral("Recall"), this);
    m_recall->setObjectName(QStringLiteral("recall"));
    m_setup = new QPushButton(QStringLiteral("Setup..."), this);
    m_setup->setObjectName(QStringLiteral("setup"));
    grid->addWidget(m_background, 0, 1);
    grid->addWidget(m_recall, 1, 1);
    grid->addWidget(m_setup, 2, 1);
    connect(m_background, &QPushButton::clicked, this, [this] {
        // Override cursors form a stack, so the set and the restore must stay paired. The wait
        // cursor shows for as long as the OnBackground call takes to return.
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        PdaModel().OnBackground();
        QApplication::restoreOverrideCursor();
    });
    connect(m_recall, &QPushButton::clicked, this, [this] { PdaModel().OnRecall(); });
    connect(m_setup, &QPushButton::clicked, this, [this] {
        // Without a PDA there is nothing to set up, and the click does nothing.
        if (!PdaModel().Pda()) return;
        // The dialog is modeless and sets WA_DeleteOnClose in its constructor, so the page keeps
        // no pointer to it and must not delete it.
        auto* dialog = new CPdaSetupDlg(this, PdaModel().Pda());
        dialog->show();
    });
    UpdateControls();
}

// The buttons form an exclusive group, where the checked one ignores setChecked(false) and gives
// way only when another is checked. Going from method 0 to 2, the pass for k = 0 changes nothing
// and the pass for k = 2 clears button 0. A method outside 0 to 2 leaves the old button lit.
void CSigPDAWin::UpdateControls() {
    SigPDAWinModel& m = PdaModel();
    for (int k = 0; k < 3; ++k) {
        const QSignalBlocker block(m_method[k]);
        m_method[k]->setChecked(m.method == k);
        m_method[k]->setEnabled(m.buttonsEnabled);
    }
    m_background->setEnabled(m.buttonsEnabled);
    m_recall->setEnabled(m.buttonsEnabled);
    m_setup->setEnabled(m.buttonsEnabled);
}

// The controls are refreshed after every message, including those the switch ignores, and the
// result is always 0.
intptr_t CSigPDAWin::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case WM_PDA_MEASURE_DARK:
        PdaModel().OnMeasureDark();
        break;
    case WM_PDA_CLEAR_DARK:
        PdaModel().OnClearDark();
        break;
    case WM_ACQUIRE_EVENT:
        PdaModel().OnAcquireEvent(static_cast<int>(wParam));
        break;
    default:
        break;
    }
    UpdateControls();
    return 0;
}

// ---- Set-up dialog ---------------------------------------------------------------------

namespace {

CSmartEdit* ValueEdit(QWidget* parent, const char* name) {
    auto* edit = new CSmartEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true); // the values are shown, not sent
    return edit;
}

} // namespace

CPdaSetupDlg::CPdaSetupDlg(QWidget* page, PDA* pda)
    : m_host(this, Handle()), m_page(page),
      m_model(m_host, pda,
              [this](unsigned m, uintptr_t w, intptr_t l) {
                  // The page is tested at each post because a modeless dialog can still be open
                  // when the page has gone; the message is then dropped.
                  if (m_page) PostPrivateMessage(m_page.data(), m, w, l);
              },
              [](int typeId) { OpenDeviceServicePage(typeId); }) {
    setObjectName(QStringLiteral("PdaSetupDlg"));
    setWindowTitle(QStringLiteral("PDA Configuration"));
    // Closing the dialog also deletes it, so it has to be created with new and never on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* presets = new QGroupBox(QStringLiteral("Preset"), this);
    auto* presetLayout = new QVBoxLayout(presets);
    auto* group = new QButtonGroup(this);
    static const char* const names[3] = {"Preset 1 - Xe lamp", "Preset 2 - D2 lamp",
                                         "Preset 3 - User settings"};
    for (int p = 0; p < 3; ++p) {
        m_preset[p] = new QRadioButton(QString::fromLatin1(names[p]), presets);
        m_preset[p]->setObjectName(QStringLiteral("preset%1").arg(p));
        group->addButton(m_preset[p], p);
        presetLayout->addWidget(m_preset[p]);
    }
    // Picking a preset can change the values below it, so the fields are loaded again from the
    // model at once.
    connect(group, &QButtonGroup::idClicked, this, [this](int p) {
        m_model.OnPreset(p);
        UpdateControls();
    });
    layout->addWidget(presets);

    auto* grid = new QGridLayout;
    m_integration = ValueEdit(this, "integration");
    m_integration->SetDoubleRange(0.0, 1000.0, 0, "%.3f");
    m_integration->SetDoubleStep(0.1);
    m_scan = ValueEdit(this, "scan");
    m_scan->SetDoubleRange(0.0, 1000.0, 0, "%.3f");
    m_scan->SetDoubleStep(0.1);
    m_offset = ValueEdit(this, "offset");
    m_offset->SetDoubleRange(-2.5, 2.5, 0, "%.3f");
    m_offset->SetDoubleStep(0.1);
    m_gain = ValueEdit(this, "gain");
    m_gain->SetIntRange(0, 255, 0);
    m_gain->SetIntStep(1);
    // One table pairs each label with its field, so the order of its entries is the order of the
    // rows on screen.
    const std::pair<const char*, CSmartEdit*> rows[] = {
        {"Integration Period (ms)", m_integration}, {"Scan period (ms)", m_scan},
        {"Offset (V)", m_offset}, {"Gain (0..255)", m_gain}};
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(new QLabel(QString::fromLatin1(rows[r].first), this), r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }
    layout->addLayout(grid);

    auto* buttons = new QGridLayout;
    m_measureDark = new QPushButton(QStringLiteral("Measure darkcount"), this);
    m_clearDark = new QPushButton(QStringLiteral("Clear darkcount"), this);
    m_configure = new QPushButton(QStringLiteral("Configure..."), this);
    m_default = new QPushButton(QStringLiteral("Set as &Default"), this);
    buttons->addWidget(m_measureDark, 0, 0);
    buttons->addWidget(m_clearDark, 0, 1);
    buttons->addWidget(m_configure, 1, 0);
    buttons->addWidget(m_default, 1, 1);
    layout->addLayout(buttons);
    connect(m_measureDark, &QPushButton::clicked, this, [this] { m_model.OnMeasureDark(); });
    connect(m_clearDark, &QPushButton::clicked, this, [this] { m_model.OnClearDark(); });
    connect(m_configure, &QPushButton::clicked, this, [this] { m_model.OnConfigure(); });
    connect(m_default, &QPushButton::clicked, this, [this] {
        m_model.OnSetAsDefault();
        UpdateControls();
    });
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // All widgets must exist by now, since UpdateControls writes to them without checking for
    // null.
    m_model.InitDialog();
    UpdateControls();
}

// Covers a dialog destroyed without passing through accept or reject. After either of those this
// is a repeated call, so Unsubscribe has to tolerate being called twice.
CPdaSetupDlg::~CPdaSetupDlg() { m_model.Unsubscribe(); }

// Copies one way, from model to widgets. Because the preset buttons are exclusive, a preset
// outside 0 to 2 lights none at first, but later leaves the last one lit.
void CPdaSetupDlg::UpdateControls() {
    for (int p = 0; p < 3; ++p) {
        const QSignalBlocker block(m_preset[p]);
        m_preset[p]->setChecked(m_model.preset == p);
    }
    m_integration->SetDoubleValue(m_model.integrationMs);
    m_scan->SetDoubleValue(m_model.scanMs);
    m_offset->SetDoubleValue(m_model.offset);
    m_gain->SetIntValue(m_model.gain);
    m_configure->setEnabled(m_model.configureEnabled);
    // The button is grey for as long as the model reports that it is setting the default, which
    // blocks a second click meanwhile.
    m_default->setEnabled(!m_model.settingDefault);
}

// The model unsubscribes before the dialog closes, not just in the destructor, because deletion on
// close is deferred to the event loop and messages could still come in between.
void CPdaSetupDlg::accept() {
    m_model.Unsubscribe();
    QDialog::accept();
    close();
}

// Cancel takes the same path as OK apart from the result code; nothing here puts back values
// already changed.
void CPdaSetupDlg::reject() {
    m_model.Unsubscribe();
    QDialog::reject();
    close();
}

intptr_t CPdaSetupDlg::OnPrivateMessage(unsigned message, uintptr_t wParam, intptr_t) {
    intptr_t result = 0;
    // Each channel has its own message number: WM_PDA_NOTIFY for channel 0, one more for channel
    // 1, up to kChannelCount - 1. The upper bound is excluded. Other messages return 0 but still
    // refresh the controls.
    if (message >= WM_PDA_NOTIFY && message < WM_PDA_NOTIFY + PDA::kChannelCount)
        result = m_model.OnNotify(message, wParam);
    UpdateControls();
    return result;
}

intptr_t CPdaSetupDlg::OnMessageValue(const PrivateMessage& message) {
    intptr_t result = 0;
    // A message that does not carry a WM_PDA_OFFSET value yields null here, and the result stays
    // 0.
    if (const msg::OffsetVolts* v = message.Value<WM_PDA_OFFSET>()) result = m_model.OnOffset(*v);
    UpdateControls();
    return result;
}
