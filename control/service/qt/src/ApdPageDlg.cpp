/*
 * Builds the service page for an avalanche or InGaAs photodiode detector and connects its widgets
 * to a page model. Clicks read the fields on the page, then hand the device call to Run or, for
 * the lengthy sequences, RunLong. In the other direction, device listeners post messages to the
 * page's handle, the message handlers pass the values to the model, and Sync copies the model's
 * state into the widgets. The model is owned by the base page, so it outlives the destructor body
 * that removes the listeners. Buttons are found by object name, which has to match wherever a
 * button is created, connected or enabled.
 */
#include "service/qt/DetectorPageDlgs.h"

#include "service/qt/DeviceThread.h"

#include "devices/Device.h"
#include "shell/qt/SmartEdit.h"
#include "support/Compliance.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The listeners convert the devices' words to the page's values: floats in
// a, the bias listeners' mode in a and voltage in b, the status word in a.
void PostHV(uintptr_t c, uintptr_t a, uintptr_t) {
    // The context word is the one given at registration, turned back into a message handle, so a
    // listener holds no pointer to the page and touches no widget itself.
    PostValueToHandle<WM_PAGE_APD_HV>(MessageHandle::FromContext(c), {devices::UnpackFloat(a)});
}
// The message number is a template argument because a listener is a plain function pointer and
// cannot capture it. The two instantiations serve device channels 0 and 1 and differ only in the
// message they post.
template <unsigned M> void PostBiasOf(uintptr_t c, uintptr_t a, uintptr_t b) {
    PostValueToHandle<M>(MessageHandle::FromContext(c), {devices::UnpackInt(a), devices::UnpackFloat(b)});
}
void PostDark(uintptr_t c, uintptr_t a, uintptr_t) {
    PostValueToHandle<WM_PAGE_APD_DARK_CURRENT>(MessageHandle::FromContext(c), {devices::UnpackFloat(a)});
}
void PostTemperature(uintptr_t c, uintptr_t a, uintptr_t) {
    PostValueToHandle<WM_PAGE_APD_TEMPERATURE>(MessageHandle::FromContext(c), {devices::UnpackFloat(a)});
}
// Unlike the other listeners this one forwards the raw words; OnPageMessage unpacks the status
// from the first and ignores the second.
void PostStatus(uintptr_t c, uintptr_t a, uintptr_t b) {
    PostToHandle(MessageHandle::FromContext(c), WM_PAGE_APD_STATUS, a, static_cast<intptr_t>(b));
}

// The LAAPD device's listeners by channel.
constexpr CBRegister::Callback kApdListeners[] = {&PostBiasOf<WM_PAGE_APD_BIAS>, &PostBiasOf<WM_PAGE_APD_BIAS2>,
                                                  &PostDark, &PostTemperature, &PostStatus};

QLineEdit* ReadOnly(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

// The range and format belong to the field itself. A field whose value is read through Take also
// needs an object name, since the warning uses it.
CSmartEdit* Edit(QWidget* parent, double low, double high, const char* format) {
    auto* edit = new CSmartEdit(parent);
    edit->SetDoubleRange(low, high, 100, format);
    edit->setMaximumWidth(90);
    return edit;
}

// The value a field holds to be sent, or false after a warning that names
// the field (nothing is sent then).
bool Take(const CSmartEdit* edit, double& value) {
    // The object name is the label the user reads in the warning, which is why the constructor
    // gives these fields descriptive names. Callers must use value only when this returns true.
    return edit->TakeDoubleValue(edit->objectName().toStdString(), value);
}

// Shows value in the edit unless it already shows it (typing is left alone).
void ShowValue(CSmartEdit* edit, double value) {
    // The text is rewritten when it cannot be read as a number or differs by more than 0.000001.
    // With 250.0 shown, a value of 250.0000005 changes nothing, while 250.1 replaces the text.
    // Skipping equal values keeps the cursor and selection where they are.
    double shown = 0.0;
    if (!edit->GetDoubleValue(shown) || std::fabs(shown - value) > 1e-6)
        edit->SetDoubleValue(value);
}

// Runs while the base class is being constructed, before the page has any widgets. Throwing here
// means that no page comes into being and no listener is registered.
std::unique_ptr<service::ApdPageModel> MakeApdModel(const QString& title, CDeviceForm* owner,
                                                    std::unique_ptr<service::ServiceApd> apd,
                                                    const CDevAPDDlg::ChannelFor& channelFor,
                                                    bool modulatorPresent, support::Clock& clock) {
    // The null test comes first, so a missing owner is refused in the same way as a missing
    // password.
    if (!owner || !owner->EnsureAuthorised())
        throw service::PageError(
            "Sorry, Can't open dialog for the " + title.toStdString() + ".\n\nService password required.\n");
    // The flag is read once, as the page opens, and handed to the model as a plain bool; a later
    // change of the flag does not reach this copy.
    const bool administrator = GetComplianceFlags()->administrator.load() != 0;
    return std::make_unique<service::ApdPageModel>(title.toStdString(), std::move(apd), channelFor,
                                                   modulatorPresent, administrator,
                                                   service::LidSwitch(false), clock);
}

} // namespace

// The model moves into the base page, and m_model is only a typed view of it. The downcast holds
// because MakeApdModel creates exactly this type; passing another model to the base would break
// it.
CDevAPDDlg::CDevAPDDlg(const QString& title, CDeviceForm* owner, std::unique_ptr<service::ServiceApd> apd,
                       const ChannelFor& channelFor, bool modulatorPresent)
    : CServicePage(MakeApdModel(title, owner, std::move(apd), channelFor, modulatorPresent, WorkerClock()),
                   owner),
      m_model(static_cast<service::ApdPageModel*>(&Model())) {
    setObjectName(QStringLiteral("CDevAPDDlg"));
    setWindowTitle(QStringLiteral("Large Area Avalanche / InGaAs Photodiode Detector"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);

    auto* info = new QGridLayout;
    m_detectorType = ReadOnly(this);
    m_sensorType = ReadOnly(this);
    m_status = ReadOnly(this);
    info->addWidget(new QLabel(QStringLiteral("Detector type:"), this), 0, 0);
    info->addWidget(m_detectorType, 0, 1);
    info->addWidget(new QLabel(QStringLiteral("Sensor type:"), this), 0, 2);
    info->addWidget(m_sensorType, 0, 3);
    info->addWidget(new QLabel(QStringLiteral("Status information:"), this), 1, 0);
    info->addWidget(m_status, 1, 1, 1, 3);
    layout->addLayout(info);

    auto* hvGroup = new QGroupBox(QStringLiteral("Signal Gain (Emulated &HV):"), this);
    auto* hvGrid = new QGridLayout(hvGroup);
    m_slider = new CLinkSlider(Qt::Horizontal, hvGroup);
    m_hv = Edit(hvGroup, 0.0, 1000.0, "%5.1f");
    m_hv->setObjectName(QStringLiteral("Signal Gain (Emulated HV)"));
    // Ties the slider to the field, so the slots below need to read only the field.
    m_hv->SetSlider(m_slider);
    hvGrid->addWidget(m_slider, 0, 0, 1, 2);
    hvGrid->addWidget(m_hv, 0, 2);
    hvGrid->addWidget(AddButton(QStringLiteral("A&pply"), QStringLiteral("apply"), hvGroup), 1, 0);
    hvGrid->addWidget(AddButton(QStringLiteral("&Zero HV"), QStringLiteral("zero"), hvGroup), 1, 1);
    hvGrid->addWidget(AddButton(QStringLiteral("&AutoPM"), QStringLiteral("autoPM"), hvGroup), 1, 2);
    layout->addWidget(hvGroup);

    auto* biasGroup = new QGroupBox(QStringLiteral("APD Bias"), this);
    auto* biasGrid = new QGridLayout(biasGroup);
    m_biasMode = new QComboBox(biasGroup);
    m_biasMode->addItems({QStringLiteral("Off"), QStringLiteral("On"), QStringLiteral("Set")});
    // The names given to the editable fields here and below are not lookup keys like the button
    // names; they are the texts that Take puts into its warnings.
    m_biasVolts = Edit(biasGroup, 0.0, 2000.1, "%5.1f");
    m_biasVolts->setObjectName(QStringLiteral("APD bias voltage"));
    biasGrid->addWidget(new QLabel(QStringLiteral("APD bias mode:"), biasGroup), 0, 0);
    biasGrid->addWidget(m_biasMode, 0, 1);
    biasGrid->addWidget(AddButton(QStringLiteral("Bias ON"), QStringLiteral("biasOn"), biasGroup), 0, 2);
    biasGrid->addWidget(AddButton(QStringLiteral("Bias OFF"), QStringLiteral("biasOff"), biasGroup), 0, 3);
    biasGrid->addWidget(new QLabel(QStringLiteral("APD bias voltage:"), biasGroup), 1, 0);
    biasGrid->addWidget(m_biasVolts, 1, 1);
    biasGrid->addWidget(AddButton(QStringLiteral("Se&t"), QStringLiteral("setBias"), biasGroup), 1, 2);
    layout->addWidget(biasGroup);

    auto* darkGroup = new QGroupBox(QStringLiteral("Dark Current"), this);
    auto* darkGrid = new QGridLayout(darkGroup);
    m_backOff = Edit(darkGroup, -515.11, 1030.22, "%6.2f");
    m_autoZeroHV = Edit(darkGroup, 0.0, 1000.0, "%5.1f");
    m_autoZeroTimeout = Edit(darkGroup, 20.0, 20000.0, "%6.1f");
    m_factor = Edit(darkGroup, 0.0, 10.0, "%7.4f");
    m_backOff->setObjectName(QStringLiteral("Detector dark current backoff (nA)"));
    m_autoZeroHV->setObjectName(QStringLiteral("AutoZero emulated HV setting (V)"));
    m_autoZeroTimeout->setObjectName(QStringLiteral("AutoZero timeout setting (ms)"));
    m_factor->setObjectName(QStringLiteral("Dark-Current correction factor"));
    darkGrid->addWidget(new QLabel(QStringLiteral("Detector dark current backoff (nA):"), darkGroup), 0, 0);
    darkGrid->addWidget(m_backOff, 0, 1);
    darkGrid->addWidget(AddButton(QStringLiteral("S&et"), QStringLiteral("setBackOff"), darkGroup), 0, 2);
    darkGrid->addWidget(new QLabel(QStringLiteral("AutoZero emulated HV setting (V):"), darkGroup), 1, 0);
    darkGrid->addWidget(m_autoZeroHV, 1, 1);
    darkGrid->addWidget(AddButton(QStringLiteral("Auto &Zero"), QStringLiteral("autoZero"), darkGroup), 1, 2);
    darkGrid->addWidget(new QLabel(QStringLiteral("AutoZero timeout setting (ms):"), darkGroup), 2, 0);
    darkGrid->addWidget(m_autoZeroTimeout, 2, 1);
    darkGrid->addWidget(new QLabel(QStringLiteral("Dark-Current correction factor:"), darkGroup), 3, 0);
    darkGrid->addWidget(m_factor, 3, 1);
    darkGrid->addWidget(AddButton(QStringLiteral("Se&t"), QStringLiteral("setFactor"), darkGroup), 3, 2);
    layout->addWidget(darkGroup);

    auto* sensorGroup = new QGroupBox(QStringLiteral("Sensor"), this);
    auto* sensorGrid = new QGridLayout(sensorGroup);
    m_temperature = Edit(sensorGroup, -100.0, 100.0, "%6.3f");
    m_temperature->setReadOnly(true);
    m_overload = ReadOnly(sensorGroup);
    sensorGrid->addWidget(new QLabel(QStringLiteral("Sensor temperature (C):"), sensorGroup), 0, 0);
    sensorGrid->addWidget(m_temperature, 0, 1);
    sensorGrid->addWidget(AddButton(QStringLiteral("Update Temperature Reading"), QStringLiteral("temperature"),
                                    sensorGroup),
                          0, 2);
    sensorGrid->addWidget(new QLabel(QStringLiteral("Sensor overload status:"), sensorGroup), 1, 0);
    sensorGrid->addWidget(m_overload, 1, 1);
    sensorGrid->addWidget(AddButton(QStringLiteral("Update Overload Status Reading"), QStringLiteral("overload"),
                                    sensorGroup),
                          1, 2);
    layout->addWidget(sensorGroup);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AddButton(QStringLiteral("&Save"), QStringLiteral("save"), this));
    buttons->addWidget(AddButton(QStringLiteral("Adv..."), QStringLiteral("adv"), this));
    // The stretch of 1 gives the status text the spare width between the buttons on its left and
    // Close on its right.
    buttons->addWidget(MakeCommandStatus(), 1);
    buttons->addWidget(AddButton(QStringLiteral("&Close"), QStringLiteral("close"), this));
    layout->addLayout(buttons);

    // The slots copy this pointer and their numbers by value because the work may run after the
    // slot has returned. Work handed to Run must not touch the widgets, so fields are read before
    // it is queued.
    service::ApdPageModel* model = m_model;
    // Button must find the name, as its result is used unchecked. Having the page as context
    // object ends the connection when the page is destroyed.
    auto on = [this](const char* name, std::function<void()> slot) {
        connect(Button(QString::fromLatin1(name)), &QPushButton::clicked, this, std::move(slot));
    };
    // Typing only updates the model's edit value; the Apply button sends it.
    connect(m_hv, &QLineEdit::textChanged, this, [this, model] {
        double volts = 0.0;
        // The order of the tests matters: changes made by Sync are ignored, text that is not yet a
        // number passes silently, and only a readable number that the model refuses causes a beep.
        if (!m_syncing && m_hv->GetDoubleValue(volts) && !model->Hv().SetHVEdit(volts))
            QApplication::beep();
    });
    on("apply", [this, model] {
        double volts = 0.0;
        if (Take(m_hv, volts))
            Run([model, volts] { model->Hv().Apply(volts); });
    });
    on("zero", [this, model] { Run([model] { model->Hv().ZeroHV(); }); });
    on("autoPM", [this, model] { RunLong("AutoPM running...", [model] { model->Hv().AutoPM(); }); });
    on("biasOn", [this, model] { Run([model] { model->BiasOn(); }); });
    on("biasOff", [this, model] { Run([model] { model->BiasOff(); }); });
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so Sync
    // can move the box without sending a bias command back to the device.
    connect(m_biasMode, &QComboBox::activated, this,
            [this, model](int row) { Run([model, row] { model->SelectBiasMode(row); }); });
    on("setBias", [this, model] {
        const int row = m_biasMode->currentIndex();
        double volts = 0.0;
        if (!Take(m_biasVolts, volts))
            return;
        // The flag is shared because this slot returns before the work has run, so a local bool
        // would be gone by then. The first function stores the answer of SetBias, and the second,
        // run after it, beeps on a refusal.
        auto ok = std::make_shared<bool>(true);
        Run([model, row, volts, ok] { *ok = model->SetBias(row, volts); },
            [ok] {
                if (!*ok)
                    QApplication::beep();
            });
    });
    on("setBackOff", [this, model] {
        double nanoamps = 0.0;
        if (Take(m_backOff, nanoamps))
            Run([model, nanoamps] { model->SetBackOff(nanoamps); });
    });
    on("autoZero", [this, model] {
        double hv = 0.0;
        double timeout = 0.0;
        // The fields are checked in order and the first bad one stops the command, so the user
        // gets one warning at a time and no auto zero starts with half its settings.
        if (!Take(m_autoZeroHV, hv) || !Take(m_autoZeroTimeout, timeout))
            return;
        RunLong("Auto zero running...", [model, hv, timeout] { model->AutoZero(hv, timeout); });
    });
    on("setFactor", [this, model] {
        double factor = 0.0;
        if (Take(m_factor, factor))
            Run([model, factor] { model->SetFactor(factor); });
    });
    on("temperature", [this, model] { Run([model] { model->UpdateTemperature(); }); });
    on("overload", [this, model] { Run([model] { model->UpdateOverload(); }); });
    on("save", [this, model] { Run([model] { model->Save(); }); });
    on("close", [this] { RequestClose(); });

    // Listeners: the channel's HV and the LAAPD device's five.
    bool registered = m_model->Channel().RegisterCallback(0, &PostHV, Handle().Context()) > 0;
    // The registration call stands before the && so that it runs even after an earlier failure. If
    // channel 2 fails, channels 3 and 4 are still registered, but the result stays false. The
    // channel number is also the index into kApdListeners, so the table's order must follow the
    // device's channels.
    for (int channel = 0; channel < 5; ++channel)
        registered = m_model->Apd().RegisterCallback(channel, kApdListeners[channel], Handle().Context()) > 0 &&
                     registered;
    // True only if all six registrations succeeded; the page opens either way.
    m_registered = registered;
    // Fills the widgets from the model before the page is first shown.
    Sync();
}

// Each removal repeats the channel, function and context of its registration. This happens in the
// destructor body because the model and the handle belong to the base class, which is destroyed
// afterwards.
CDevAPDDlg::~CDevAPDDlg() {
    m_model->Channel().UnregisterCallback(0, &PostHV, Handle().Context());
    for (int channel = 0; channel < 5; ++channel)
        m_model->Apd().UnregisterCallback(channel, kApdListeners[channel], Handle().Context());
}

QPushButton* CDevAPDDlg::AddButton(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // The list is what Button searches; a button created without AddButton cannot be found by
    // name.
    m_buttons.push_back(button);
    return button;
}

QPushButton* CDevAPDDlg::Button(const QString& name) const {
    // The match is exact and the first one wins, so names must be unique within the page. An
    // unknown name gives null.
    for (QPushButton* button : m_buttons)
        if (button->objectName() == name)
            return button;
    return nullptr;
}

void CDevAPDDlg::Sync() {
    // Both states are copied once at the start, so every widget set below is drawn from the same
    // two snapshots.
    const service::PmuChannelState hv = m_model->Hv().State();
    const service::ApdPageState s = m_model->State();
    // Setting the HV text fires textChanged at once, inside this call. The flag stops that slot
    // from handing the displayed value back to the model as if the user had typed it.
    m_syncing = true;
    m_status->setText(QString::fromStdString(hv.status));
    if (!hv.hvEditValid)
        m_hv->setText(QStringLiteral("----"));
    else
        ShowValue(m_hv, hv.hvEdit);
    m_detectorType->setText(QString::fromStdString(s.detectorType));
    m_sensorType->setText(QString::fromStdString(s.sensorType));
    // While the box has the focus the user may be choosing a row, so the model's mode is not
    // forced on it; a later Sync catches up.
    if (m_biasMode->currentIndex() != s.biasMode && !m_biasMode->hasFocus())
        m_biasMode->setCurrentIndex(s.biasMode);
    // A reading that is not valid is shown as dashes, so that an old number is not taken for a
    // current one.
    if (s.biasValid)
        ShowValue(m_biasVolts, s.biasVolts);
    else
        m_biasVolts->setText(QStringLiteral("----"));
    if (s.backOffValid)
        ShowValue(m_backOff, s.backOff);
    else
        m_backOff->setText(QStringLiteral("----"));
    if (s.temperatureValid)
        ShowValue(m_temperature, s.temperature);
    else
        m_temperature->setText(QStringLiteral("----"));
    m_overload->setText(QString::fromStdString(s.overload));
    m_syncing = false;
    // The auto-zero edits keep what is typed until the model's values change.
    if (s.autoZeroHV != m_shownAutoZero[0] || s.autoZeroTimeout != m_shownAutoZero[1]) {
        // The comparison is with the values last shown, not with the text in the fields. If 400
        // was shown and the user types 450, a Sync with the model still at 400 leaves 450 alone.
        // Once the model moves to 420, both fields are rewritten, including a timeout typed but
        // not yet used.
        m_shownAutoZero[0] = s.autoZeroHV;
        m_shownAutoZero[1] = s.autoZeroTimeout;
        m_autoZeroHV->SetDoubleValue(s.autoZeroHV);
        m_autoZeroTimeout->SetDoubleValue(s.autoZeroTimeout);
    }
    ShowValue(m_factor, s.factor);
    // Enabling comes before the focus request further down, because a disabled widget cannot take
    // the focus.
    m_biasVolts->setEnabled(s.biasVoltsEnabled);
    m_biasVolts->setReadOnly(s.biasVoltsReadOnly);
    Button(QStringLiteral("setBias"))->setEnabled(s.biasSetEnabled);
    // These three follow the sensor type alone, while the voltage field and its Set button have
    // flags of their own in the state.
    for (QWidget* w : std::initializer_list<QWidget*>{m_biasMode, Button(QStringLiteral("biasOn")),
                                                      Button(QStringLiteral("biasOff"))})
        w->setEnabled(!s.inGaAs);
    Button(QStringLiteral("setFactor"))->setEnabled(m_model->Administrator());
    Button(QStringLiteral("autoPM"))->setEnabled(hv.autoPMButton);
    // A one-time request: FocusTaken tells the model that it was met, so that later calls do not
    // pull the focus back and select the text again while the user works elsewhere.
    if (s.focusBiasVolts) {
        m_biasVolts->setFocus();
        m_biasVolts->selectAll();
        m_model->FocusTaken();
    }
    // Either model can ask for the wait cursor, and it goes only when neither does.
    if (s.waitCursor || hv.waitCursor)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void CDevAPDDlg::OnPageMessage(unsigned message, uintptr_t wParam, intptr_t) {
    // Only the status word arrives as a plain message; the typed values come through OnPageValue.
    if (message == WM_PAGE_APD_STATUS)
        m_model->HeardStatusWord(devices::UnpackInt(wParam));
}

void CDevAPDDlg::OnPageValue(const PrivateMessage& message) {
    service::ApdPageModel* model = m_model;
    // Value gives null when the message is of another kind, so each test picks out its own. HV and
    // dark current go straight to the model on this thread, without Run.
    if (const msg::Volts* hv = message.Value<WM_PAGE_APD_HV>())
        m_model->Hv().HeardHV(hv->volts);
    if (const msg::Nanoamps* dark = message.Value<WM_PAGE_APD_DARK_CURRENT>())
        m_model->HeardDarkCurrent(dark->nanoamps);
    // The bias notification reads the device back: on the worker.
    for (const msg::ApdBias* bias : {message.Value<WM_PAGE_APD_BIAS>(), message.Value<WM_PAGE_APD_BIAS2>()}) {
        // The bias is copied into the work because the message is only borrowed for this call and
        // the work may run later. Both bias messages end in the same HeardBias.
        if (bias)
            Run([model, heard = *bias] { model->HeardBias(heard.mode, heard.volts); });
    }
    // The temperature check asks the device: on the worker.
    if (const msg::Degrees* degrees = message.Value<WM_PAGE_APD_TEMPERATURE>())
        Run([model, celsius = degrees->celsius] { model->HeardTemperature(celsius); });
}
