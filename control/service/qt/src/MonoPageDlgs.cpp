/*
 * Builds three Qt service pages that show and drive a monochromator: one with wavelength,
 * bandwidth and calibration details, one with a single wavelength in two kinds, and one with a
 * wavelength and two slits. Buttons read their edits in the click handler and hand plain numbers
 * to Run, whose command calls the page model. Device news comes the other way: a registered
 * callback posts a value to the page's handle, OnPageValue gives it to the model, and Sync paints
 * the widgets from a copy of the model's state. Constructors register callbacks after building the
 * widgets, and destructors must unregister the same slot, function and context.
 */
#include "service/qt/ServicePages.h"

#include "devices/Mono.h"
#include "shell/qt/SmartEdit.h"
#include "support/qt/Help.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The monochromator's listeners fire a double (nm) in their two words; the
// page hears it as its value.
template <unsigned M> void PostNanometres(uintptr_t context, uintptr_t a, uintptr_t b) {
    // The context stands for a message handle, not a page pointer, so the listener touches no
    // widget and just posts. The message number is a template argument because the callback's
    // fixed signature has no room for it.
    PostValueToHandle<M>(MessageHandle::FromContext(context), {devices::UnpackDouble(a, b)});
}
// These names are used for both registering and unregistering, so the two calls pass the same
// function pointer.
constexpr CBRegister::Callback PostWavelength = &PostNanometres<WM_PAGE_MONO_WAVELENGTH>;
constexpr CBRegister::Callback PostBandwidth = &PostNanometres<WM_PAGE_MONO_BANDWIDTH>;
constexpr CBRegister::Callback PostEmWavelength = &PostNanometres<WM_PAGE_EMMONO_WAVELENGTH>;
constexpr CBRegister::Callback PostSlit1 = &PostNanometres<WM_PAGE_MONO_SLIT1>;
constexpr CBRegister::Callback PostSlit2 = &PostNanometres<WM_PAGE_MONO_SLIT2>;

// An edit with its slider and spin in one row.
struct ValueRow {
    // Qt parents own the three widgets. The struct just carries the pointers back to a
    // constructor, which copies those it wants to keep.
    CSmartEdit* edit;
    CLinkSlider* slider;
    CLinkSpin* spin;
};
// Fills columns 0 to 3 of one grid row and leaves column 4 free, where the callers put a Set
// button. The edit is the centre of the row: it gets the range and step, and the slider and spin
// are attached to it.
ValueRow MakeValueRow(QWidget* parent, QGridLayout* grid, int row, const QString& label, double low,
                      double high, const char* format) {
    ValueRow r;
    r.slider = new CLinkSlider(Qt::Horizontal, parent);
    r.edit = new CSmartEdit(parent);
    r.spin = new CLinkSpin(parent);
    r.edit->SetDoubleRange(low, high, 10, format);
    r.edit->SetDoubleStep(0.1);
    r.edit->SetSlider(r.slider);
    r.edit->SetSpin(r.spin);
    r.edit->setMaximumWidth(80);
    grid->addWidget(new QLabel(label, parent), row, 0);
    grid->addWidget(r.slider, row, 1);
    grid->addWidget(r.edit, row, 2);
    grid->addWidget(r.spin, row, 3);
    return r;
}

// Null entries are skipped, so a caller can pass the result of Slider() or Spin() without testing
// it first.
void Enable(std::initializer_list<QWidget*> widgets, bool on) {
    for (QWidget* w : widgets)
        if (w)
            w->setEnabled(on);
}

// The result starts as the fallback, so it is a defined number even if GetDoubleValue leaves its
// argument unwritten.
double ValueOf(CSmartEdit* edit, double fallback) {
    double value = fallback;
    edit->GetDoubleValue(value);
    return value;
}

// Both conditions are needed: an edit that has focus but is disabled cannot be typed into, so it
// is still refreshed.
void ShowValue(CSmartEdit* edit, double value) {
    if (edit->hasFocus() && edit->isEnabled())
        return; // the user is typing
    edit->SetDoubleValue(value);
}

// "-----" where the value is not known (its read failed).
void ShowValueOrDashes(CSmartEdit* edit, double value, bool unknown) {
    // A known value takes the normal path, which has its own check for typing.
    if (!unknown) {
        ShowValue(edit, value);
        return;
    }
    // Repeated here because the dashes are written with setText and so do not pass through
    // ShowValue.
    if (edit->hasFocus() && edit->isEnabled())
        return; // the user is typing
    edit->setText(QStringLiteral("-----"));
}

// The text spans columns 1 to 3, which keeps column 4 free for a button such as the recalibration
// one. The returned label starts empty and gets its words from Sync.
QLabel* AddText(QWidget* parent, QGridLayout* grid, int row, const QString& label) {
    grid->addWidget(new QLabel(label, parent), row, 0);
    auto* text = new QLabel(parent);
    text->setMinimumWidth(160);
    grid->addWidget(text, row, 1, 1, 3);
    return text;
}

} // namespace

// ---- Electronics-unit monochromator ---------------------------------------------------------

CDevEUMonoDlg::CDevEUMonoDlg(const QString& title, CDeviceForm* owner, Mono* mono)
    : CServicePage(std::make_unique<service::EUMonoPageModel>(title.toStdString(), service::WrapMono(mono),
                                                               WorkerClock(), SupportAddress()),
                   owner),
      m_model(static_cast<service::EUMonoPageModel*>(&Model())), m_mono(mono) {
    // The base class has received the model in a unique_ptr. m_model is the same object under its
    // concrete type, and the static_cast holds because this constructor passed exactly that type.
    setObjectName(QStringLiteral("CDevEUMonoDlg"));
    // The hooks are in place before any button or device callback can reach the model.
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);
    auto* values = new QGroupBox(QStringLiteral("Monochromator"), this);
    auto* grid = new QGridLayout(values);
    // The upper bound of 1750 is just a start. Sync replaces it when the model's maxWavelength
    // differs from m_maxShown.
    ValueRow w = MakeValueRow(values, grid, 0, QStringLiteral("Wavelength (nm)"), 0.0, 1750.0, "%4.1f");
    m_wavelength = w.edit;
    m_wavelengthSlider = w.slider;
    m_setWavelength = new QPushButton(QStringLiteral("&Set"), values);
    grid->addWidget(m_setWavelength, 0, 4);
    ValueRow b = MakeValueRow(values, grid, 1, QStringLiteral("Bandwidth (nm)"), 0.0, 16.0, "%3.1f");
    m_bandwidth = b.edit;
    m_bandwidthSlider = b.slider;
    m_setBandwidth = new QPushButton(QStringLiteral("S&et"), values);
    grid->addWidget(m_setBandwidth, 1, 4);
    layout->addWidget(values);

    auto* info = new QGroupBox(QStringLiteral("Status"), this);
    auto* infoGrid = new QGridLayout(info);
    m_status = AddText(info, infoGrid, 0, QStringLiteral("Current action:"));
    m_reached = AddText(info, infoGrid, 1, QStringLiteral("Reached target:"));
    m_monoId = AddText(info, infoGrid, 2, QStringLiteral("Mono ID:"));
    m_temperature = AddText(info, infoGrid, 3, QStringLiteral("Temperature (C):"));
    m_recalibrate = new QPushButton(QStringLiteral(".."), info);
    m_recalibrate->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_recalibrate->setToolTip(QStringLiteral("Thermal recalibration"));
    infoGrid->addWidget(m_recalibrate, 3, 4);
    m_calFile = AddText(info, infoGrid, 4, QStringLiteral("Calibration file:"));
    m_calTemp = AddText(info, infoGrid, 5, QStringLiteral("Calibration temperature:"));
    layout->addWidget(info);

    auto* buttons = new QHBoxLayout;
    m_reload = new QPushButton(QStringLiteral("Reload calibration"), this);
    m_reset = new QPushButton(QStringLiteral("&Reset"), this);
    m_park = new QPushButton(QStringLiteral("&Park Mono"), this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    QPushButton* help = MakeHelpButton(kMonoPageHelpPage);
    for (QPushButton* button : {m_reload, m_reset, m_park, ok, cancel, help})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    // The default button is the one that Enter presses in a dialog.
    ok->setDefault(true);

    // With this local copy the commands capture the model alone, so they hold no pointer to the
    // page.
    service::EUMonoPageModel* model = m_model;
    // The edit is read here, in the click handler, and just the number goes into the command.
    // Widgets may be used on the GUI thread only, so the read must not move inside the inner
    // lambda.
    connect(m_setWavelength, &QPushButton::clicked, this, [this, model] {
        const double nm = ValueOf(m_wavelength, 0.0);
        Run([model, nm] { model->SetWavelength(nm); });
    });
    connect(m_setBandwidth, &QPushButton::clicked, this, [this, model] {
        const double nm = ValueOf(m_bandwidth, 0.0);
        Run([model, nm] { model->SetBandwidth(nm); });
    });
    // Both wait on the worker until the drives have arrived; the current
    // action shows what runs.
    connect(m_reset, &QPushButton::clicked, this,
            [this, model] { RunLong("Resetting the monochromator...", [model] { model->Reset(); }); });
    connect(m_park, &QPushButton::clicked, this,
            [this, model] { RunLong("Parking the monochromator...", [model] { model->Park(); }); });
    connect(m_reload, &QPushButton::clicked, this,
            [this, model] { Run([model] { model->ReloadCalibration(); }); });
    connect(m_recalibrate, &QPushButton::clicked, this,
            [this, model] { Run([model] { model->ThermalRecalibration(); }); });
    connect(ok, &QPushButton::clicked, this, &CDevEUMonoDlg::OnOk);
    connect(cancel, &QPushButton::clicked, this, &CDevEUMonoDlg::reject);

    // Without a device there is nothing to listen to, and the page is still built. Slot 0 brings
    // the wavelength and slot 1 the bandwidth; the handle's context is what PostNanometres turns
    // back into a target.
    if (m_mono) {
        m_mono->RegisterCallback(0, PostWavelength, Handle().Context());
        m_mono->RegisterCallback(1, PostBandwidth, Handle().Context());
    }
    // Painting comes after registering, so a value fired in between is posted to the page instead
    // of being missed.
    Sync();
}

// Undoes both registrations with the same three arguments. A registration left behind would go on
// posting to the handle of a page that is gone.
CDevEUMonoDlg::~CDevEUMonoDlg() {
    if (m_mono) {
        m_mono->UnregisterCallback(0, PostWavelength, Handle().Context());
        m_mono->UnregisterCallback(1, PostBandwidth, Handle().Context());
    }
}

// Sends both fields in one command and decides afterwards, from what SetBoth returned, whether the
// page closes or just hides.
void CDevEUMonoDlg::OnOk() {
    service::EUMonoPageModel* model = m_model;
    const double w = ValueOf(m_wavelength, 0.0);
    const double b = ValueOf(m_bandwidth, 0.0);
    // The answer is shared because OnOk may return before the two lambdas have run, when a local
    // bool would be gone. The command writes it and the completion step reads it.
    auto close = std::make_shared<bool>(false);
    // The page can be destroyed while the command is under way. The guarded pointer then turns
    // null and the completion step does nothing.
    QPointer<CDevEUMonoDlg> self(this);
    Run([model, w, b, close] { *close = model->SetBoth(w, b); },
        [self, close] {
            if (!self)
                return;
            // A true answer asks for the page to close. On false it is just hidden, so the object
            // and its callbacks stay alive.
            if (*close)
                self->RequestClose();
            else
                self->hide();
        });
}

// Hides the page without sending the fields. The page object is kept and goes on hearing the
// device.
void CDevEUMonoDlg::reject() {
    hide();
}

// Paints from one copy of the state, so the widgets agree with each other even if the model
// changes meanwhile.
void CDevEUMonoDlg::Sync() {
    const service::EUMonoPageState s = m_model->State();
    // The range is set again just when the limit has changed. If it goes from 1750 to 1100, this
    // pass sets 0 to 1100 and stores 1100; the next pass finds them equal and leaves the edit
    // alone.
    if (s.maxWavelength != m_maxShown) {
        m_maxShown = s.maxWavelength;
        m_wavelength->SetDoubleRange(0.0, s.maxWavelength, 10, "%4.1f");
    }
    // This flag covers both fields at once and overwrites them even while they have focus. The
    // separate unknown flags count only when it is off.
    if (s.dashes) {
        m_wavelength->setText(QStringLiteral("-----"));
        m_bandwidth->setText(QStringLiteral("-----"));
    } else {
        ShowValueOrDashes(m_wavelength, s.wavelength, s.wavelengthUnknown);
        ShowValueOrDashes(m_bandwidth, s.bandwidth, s.bandwidthUnknown);
    }
    // Dashes switch both rows off as well, whatever the group flags say, so the placeholder cannot
    // be edited or sent with the row's own Set button.
    const bool w = s.wavelengthGroup && !s.dashes;
    const bool b = s.bandwidthGroup && !s.dashes;
    // The spin has no member of its own, so it is fetched through the edit it was attached to.
    Enable({m_wavelength, m_wavelengthSlider, m_wavelength->Spin(), m_setWavelength}, w);
    Enable({m_bandwidth, m_bandwidthSlider, m_bandwidth->Spin(), m_setBandwidth}, b);
    m_status->setText(QString::fromStdString(s.status));
    m_reached->setText(QString::fromStdString(s.reached));
    m_monoId->setText(QString::fromStdString(s.monoId));
    m_temperature->setText(QString::fromStdString(s.temperature));
    m_calFile->setText(QString::fromStdString(s.calibrationFile));
    m_calTemp->setText(QString::fromStdString(s.calibrationTemperature));
}

// Value gives null for a message of another kind, so at most one branch runs and other messages
// pass without effect. The number goes to the model and not straight to an edit, which leaves the
// display rules to Sync.
void CDevEUMonoDlg::OnPageValue(const PrivateMessage& message) {
    if (const msg::Nanometres* nm = message.Value<WM_PAGE_MONO_WAVELENGTH>())
        m_model->HeardWavelength(nm->nm);
    else if (const msg::Nanometres* bandwidth = message.Value<WM_PAGE_MONO_BANDWIDTH>())
        m_model->HeardBandwidth(bandwidth->nm);
}

// ---- Emission and QZ-series ----------------------------------------------------------------------

CDevEmMonoDlg::CDevEmMonoDlg(service::WavelengthMonoPageModel::Kind kind, const QString& title,
                             CDeviceForm* owner, Mono* mono)
    : CServicePage(std::make_unique<service::WavelengthMonoPageModel>(
                       kind, title.toStdString(), service::WrapMono(mono), WorkerClock(),
                       SupportAddress()),
                   owner),
      m_model(static_cast<service::WavelengthMonoPageModel*>(&Model())), m_mono(mono) {
    // The kind decides the object name and which message the device callback posts. The widgets
    // are the same for both.
    const bool emission = kind == service::WavelengthMonoPageModel::Kind::Emission;
    setObjectName(emission ? QStringLiteral("CDevEmMonoDlg") : QStringLiteral("CDevQzMonoDlg"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Wavelength (nm)"), this);
    auto* grid = new QGridLayout(group);
    // The label is empty because the group's title already names the value. The range of 0 to 1000
    // is replaced once Sync sees other limits in the model.
    ValueRow w = MakeValueRow(group, grid, 0, QString(), 0.0, 1000.0, "%4.1f");
    m_wavelength = w.edit;
    m_slider = w.slider;
    m_set = new QPushButton(QStringLiteral("&Set"), group);
    grid->addWidget(m_set, 0, 4);
    layout->addWidget(group);
    auto* status = new QGroupBox(QStringLiteral("Status"), this);
    auto* statusGrid = new QGridLayout(status);
    m_status = AddText(status, statusGrid, 0, QStringLiteral("Current action:"));
    m_reached = AddText(status, statusGrid, 1, QStringLiteral("Reached target:"));
    layout->addWidget(status);
    const auto [buttons, ok, cancel] = MakeOkCancelRow();
    layout->addLayout(buttons);

    service::WavelengthMonoPageModel* model = m_model;
    connect(m_set, &QPushButton::clicked, this, [this, model] {
        const double nm = ValueOf(m_wavelength, 0.0);
        Run([model, nm] { model->Set(nm); });
    });
    // OK sends the wavelength only when there is a device, and hides at once without waiting for
    // the command. The field is read before the page hides.
    connect(ok, &QPushButton::clicked, this, [this, model] {
        if (model->HasDevice()) {
            const double nm = ValueOf(m_wavelength, 0.0);
            Run([model, nm] { model->Set(nm); });
        }
        hide();
    });
    connect(cancel, &QPushButton::clicked, this, &CDevEmMonoDlg::reject);
    // Both kinds listen on slot 0, but each posts its own message. The destructor has to make the
    // same choice, or it would ask to remove a function that was not registered.
    if (m_mono)
        m_mono->RegisterCallback(0, emission ? PostEmWavelength : PostWavelength, Handle().Context());
    Sync();
}

CDevEmMonoDlg::~CDevEmMonoDlg() {
    if (m_mono) {
        // The constructor's kind is not kept in the page, so the model is asked for it. That still
        // works here because the base class, which was given the model, is destroyed after this
        // body.
        const bool emission = m_model->PageKind() == service::WavelengthMonoPageModel::Kind::Emission;
        m_mono->UnregisterCallback(0, emission ? PostEmWavelength : PostWavelength, Handle().Context());
    }
}

// The Qz kind also sends EndBusy through Run before hiding, and the page does not wait for it. The
// emission kind just hides.
void CDevEmMonoDlg::reject() {
    if (m_model->PageKind() == service::WavelengthMonoPageModel::Kind::Qz) {
        service::WavelengthMonoPageModel* model = m_model;
        Run([model] { model->EndBusy(); });
    }
    hide();
}

void CDevEmMonoDlg::Sync() {
    const service::WavelengthPageState s = m_model->State();
    // A change in either limit sets the whole range again, as SetDoubleRange takes both ends
    // together. Element 0 holds the low end last shown and element 1 the high end.
    if (s.minWavelength != m_rangeShown[0] || s.maxWavelength != m_rangeShown[1]) {
        m_rangeShown[0] = s.minWavelength;
        m_rangeShown[1] = s.maxWavelength;
        m_wavelength->SetDoubleRange(s.minWavelength, s.maxWavelength, 10, "%4.1f");
    }
    ShowValue(m_wavelength, s.wavelength);
    Enable({m_wavelength, m_slider, m_wavelength->Spin(), m_set}, s.wavelengthGroup);
    m_status->setText(QString::fromStdString(s.status));
    m_reached->setText(QString::fromStdString(s.reached));
}

// Tries the emission message first and then the plain wavelength one. Both lead to the same model
// call, so the page's kind need not be looked up.
void CDevEmMonoDlg::OnPageValue(const PrivateMessage& message) {
    const msg::Nanometres* nm = message.Value<WM_PAGE_EMMONO_WAVELENGTH>();
    if (!nm)
        nm = message.Value<WM_PAGE_MONO_WAVELENGTH>();
    if (nm)
        m_model->HeardWavelength(nm->nm);
}

// ---- Slit monochromator ----------------------------------------------------------------------------

CDevMonoDlg::CDevMonoDlg(const QString& title, CDeviceForm* owner, Mono* mono)
    : CServicePage(std::make_unique<service::SlitMonoPageModel>(title.toStdString(), service::WrapMono(mono),
                                                                 WorkerClock(), SupportAddress()),
                   owner),
      m_model(static_cast<service::SlitMonoPageModel*>(&Model())), m_mono(mono) {
    setObjectName(QStringLiteral("CDevMonoDlg"));
    m_model->SetHooks(MakeHooks());
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Wavelength (nm)"), this);
    auto* grid = new QGridLayout(group);
    // Just the edit is kept from each row, since Sync can reach the slider and spin through it.
    // The index order is wavelength, entrance slit, exit slit, and the click handlers and Sync
    // depend on it.
    m_edits[0] = MakeValueRow(group, grid, 0, QString(), 0.0, 1000.0, "%4.1f").edit;
    m_setWavelength = new QPushButton(QStringLiteral("&Set"), group);
    grid->addWidget(m_setWavelength, 0, 4);
    layout->addWidget(group);
    auto* slits = new QGroupBox(QStringLiteral("Bandwidth (nm)"), this);
    auto* slitGrid = new QGridLayout(slits);
    m_edits[1] = MakeValueRow(slits, slitGrid, 0, QStringLiteral("E&ntrance slit"), 0.0, 10.0, "%3.1f").edit;
    m_edits[2] = MakeValueRow(slits, slitGrid, 1, QStringLiteral("E&xit slit"), 0.0, 10.0, "%3.1f").edit;
    m_setSlits = new QPushButton(QStringLiteral("S&et"), slits);
    // The button spans both slit rows because one command sends the two values together.
    slitGrid->addWidget(m_setSlits, 0, 4, 2, 1);
    layout->addWidget(slits);
    auto* status = new QGroupBox(QStringLiteral("Status"), this);
    auto* statusGrid = new QGridLayout(status);
    m_status = AddText(status, statusGrid, 0, QStringLiteral("Current action:"));
    m_reached = AddText(status, statusGrid, 1, QStringLiteral("Reached target:"));
    layout->addWidget(status);
    auto* buttons = new QHBoxLayout;
    m_setAll = new QPushButton(QStringLiteral("Se&t"), this);
    m_reset = new QPushButton(QStringLiteral("&Reset"), this);
    auto* update = new QPushButton(QStringLiteral("&Update"), this);
    QPushButton* help = MakeHelpButton(kSlitMonoPageHelpPage);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* button : {m_setAll, m_reset, update, help, ok, cancel})
        buttons->addWidget(button);
    layout->addLayout(buttons);

    service::SlitMonoPageModel* model = m_model;
    // Reads the three fields in the order of m_edits. It uses widgets, so it is called in the
    // click handler before the command is made, not inside the command.
    auto values = [this] {
        return std::array<double, 3>{ValueOf(m_edits[0], 0.0), ValueOf(m_edits[1], 0.0), ValueOf(m_edits[2], 0.0)};
    };
    connect(m_setWavelength, &QPushButton::clicked, this, [this, model, values] {
        const double w = values()[0];
        Run([model, w] { model->SetWavelength(w); });
    });
    // The array is copied into the command, so typing after the click does not change what is
    // sent. Element 1 is the entrance slit and element 2 the exit slit.
    connect(m_setSlits, &QPushButton::clicked, this, [this, model, values] {
        const auto v = values();
        Run([model, v] { model->SetSlits(v[1], v[2]); });
    });
    // Shared by the Set button for the whole page and by OK, so both send the three values in the
    // same way.
    auto setAll = [this, model, values] {
        const auto v = values();
        Run([model, v] { model->SetAll(v[0], v[1], v[2]); });
    };
    connect(m_setAll, &QPushButton::clicked, this, setAll);
    connect(m_reset, &QPushButton::clicked, this, [this, model] { Run([model] { model->Reset(); }); });
    connect(update, &QPushButton::clicked, this, [this] { OnRefresh(); });
    // Without a device OK simply hides the page. With one it hands over the values first and hides
    // without waiting for the result.
    connect(ok, &QPushButton::clicked, this, [this, model, setAll] {
        if (model->HasDevice())
            setAll();
        hide();
    });
    connect(cancel, &QPushButton::clicked, this, &CDevMonoDlg::reject);
    // Each slot is paired with its own message, which is all that OnPageValue has to tell the four
    // numbers apart. A new slot needs a message, a branch there and a matching line in the
    // destructor.
    if (m_mono) {
        m_mono->RegisterCallback(0, PostWavelength, Handle().Context());
        m_mono->RegisterCallback(1, PostBandwidth, Handle().Context());
        m_mono->RegisterCallback(2, PostSlit1, Handle().Context());
        m_mono->RegisterCallback(3, PostSlit2, Handle().Context());
    }
    Sync();
}

// Mirrors the four registrations of the constructor, under the same test for a device.
CDevMonoDlg::~CDevMonoDlg() {
    if (m_mono) {
        m_mono->UnregisterCallback(0, PostWavelength, Handle().Context());
        m_mono->UnregisterCallback(1, PostBandwidth, Handle().Context());
        m_mono->UnregisterCallback(2, PostSlit1, Handle().Context());
        m_mono->UnregisterCallback(3, PostSlit2, Handle().Context());
    }
}

// Leaves without sending the fields; the page stays registered with the device while hidden.
void CDevMonoDlg::reject() {
    hide();
}

void CDevMonoDlg::Sync() {
    const service::SlitMonoPageState s = m_model->State();
    // Both arrays follow the index order of m_edits, so one loop serves the three rows.
    const double values[3] = {s.wavelength, s.entrance, s.exit};
    const bool groups[3] = {s.wavelengthGroup, s.entranceGroup, s.exitGroup};
    for (int i = 0; i < 3; ++i) {
        ShowValue(m_edits[i], values[i]);
        Enable({m_edits[i], m_edits[i]->Slider(), m_edits[i]->Spin()}, groups[i]);
    }
    m_setWavelength->setEnabled(s.wavelengthGroup);
    // One button serves both slits, so it is live as soon as either of them can be changed.
    m_setSlits->setEnabled(s.entranceGroup || s.exitGroup);
    // These two follow the presence of a device and not the groups, so they stay live even while
    // every row is disabled.
    m_setAll->setEnabled(m_model->HasDevice());
    m_reset->setEnabled(m_model->HasDevice());
    m_status->setText(QString::fromStdString(s.status));
    m_reached->setText(QString::fromStdString(s.reached));
}

// The model counts the slits from 1, while their callback slots are 2 and 3: slot 2 arrives as the
// SLIT1 message and is passed on as slit 1.
void CDevMonoDlg::OnPageValue(const PrivateMessage& message) {
    if (const msg::Nanometres* nm = message.Value<WM_PAGE_MONO_WAVELENGTH>())
        m_model->HeardWavelength(nm->nm);
    else if (const msg::Nanometres* bandwidth = message.Value<WM_PAGE_MONO_BANDWIDTH>())
        m_model->HeardBandwidth(bandwidth->nm);
    else if (const msg::Nanometres* slit = message.Value<WM_PAGE_MONO_SLIT1>())
        m_model->HeardSlit(1, slit->nm);
    else if (const msg::Nanometres* slit2 = message.Value<WM_PAGE_MONO_SLIT2>())
        m_model->HeardSlit(2, slit2->nm);
}
