/*
 * Builds the widgets of six preference pages and copies their state to and from each page's values
 * member. BuildControls creates the controls and keeps pointers to them; DoDataExchange then works
 * in both directions, filling the controls on loading and reading them back on saving. It uses
 * those pointers, so the controls must be built first, hidden ones included. The helpers at the
 * top give the pages a common layout and wire their buttons and edits to SetModified.
 */
#include "shell/qt/PreferencePages.h"

#include "shell/qt/InstallationValues.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// The page's layout: group boxes one under the other, room left below.
QVBoxLayout* PageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    return layout;
}

// The group comes back with an empty vertical box layout already installed. AddButton depends on
// that, as it fetches the layout from the group and casts it without a check.
QGroupBox* AddGroup(QWidget* page, QVBoxLayout* pageLayout, const char* title) {
    auto* group = new QGroupBox(QString::fromUtf8(title), page);
    new QVBoxLayout(group);
    pageLayout->addWidget(group);
    return group;
}

// The cast holds only for groups whose layout is a QBoxLayout, as AddGroup makes them; a group
// with a grid must not be passed in. The button becomes a child of the group, and Qt makes radio
// buttons with the same parent exclusive, so one group box is one set of choices.
template <class Button> Button* AddButton(QGroupBox* group, const char* text) {
    auto* button = new Button(QString::fromUtf8(text), group);
    static_cast<QBoxLayout*>(group->layout())->addWidget(button);
    return button;
}

QCheckBox* AddCheck(QGroupBox* group, const char* text) {
    return AddButton<QCheckBox>(group, text);
}

QRadioButton* AddRadio(QGroupBox* group, const char* text) {
    return AddButton<QRadioButton>(group, text);
}

// An explicit hide lasts, so the widget stays out of sight when its page is shown later. A hidden
// control still exists, and DoDataExchange can go on using it. Returning the pointer lets the call
// wrap an Add helper and still be assigned to a member.
template <class Widget> Widget* Hidden(Widget* w) {
    w->setVisible(false);
    return w;
}

// The widget stays in view but takes no clicks, so the user sees the setting and cannot change it
// here.
template <class Widget> Widget* Disabled(Widget* w) {
    w->setEnabled(false);
    return w;
}

// Clicks on the page's buttons and text typed into its edits mark it modified.
void MarkModifiedOnChange(CPropertyPage* page) {
    // findChildren looks into the nested group boxes too, but finds only what exists at this
    // moment. setChecked and setText do not emit these signals, so filling the controls from
    // stored values leaves the page unmodified.
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
        QObject::connect(button, &QAbstractButton::clicked, page,
                         [page] { page->SetModified(true); });
    for (QLineEdit* edit : page->findChildren<QLineEdit*>())
        QObject::connect(edit, &QLineEdit::textEdited, page, [page] { page->SetModified(true); });
}

// Has to be the last step of BuildControls: the stretch must follow the last group to keep the
// groups at the top, and a button or edit added afterwards would not mark the page modified.
void Finish(CPropertyPage* page, QVBoxLayout* layout) {
    layout->addStretch(1);
    MarkModifiedOnChange(page);
}

} // namespace

// ---- Viewer ------------------------------------------------------------------------------------

CAppPrefsPage::CAppPrefsPage() : CPropertyPage(QStringLiteral("Viewer")) {}

void CAppPrefsPage::BuildControls() {
    QVBoxLayout* layout = PageLayout(this);
    QGroupBox* group = AddGroup(this, layout, "Qel-Data Viewer Preferences");
    autoScale = AddCheck(group, "Auto-scale plots during data acquisitions");
    suppressBlank = AddCheck(group, "Don't open blank graph window when starting Qel-Data Viewer");
    Finish(this, layout);
}

void CAppPrefsPage::DoDataExchange(DataExchange& dx) {
    dx.Check(autoScale, values.autoScale);
    dx.Check(suppressBlank, values.suppressBlank);
}

// ---- CD ----------------------------------------------------------------------------------------

CCDPrefsPage::CCDPrefsPage() : CPropertyPage(QStringLiteral("CD")) {}

void CCDPrefsPage::BuildControls() {
    QVBoxLayout* layout = PageLayout(this);
    QGroupBox* mode = AddGroup(this, layout, "Default Mode");
    modeDeltaA = AddRadio(mode, "&delta A");
    modeMillidegrees = AddRadio(mode, "millidegrees");
    // Molar is built although it is hidden and disabled, because DoDataExchange passes it to Radio
    // as the third button of the mode list.
    modeMolar = Disabled(Hidden(AddRadio(mode, "molar elipsisity")));
    QGroupBox* aux = AddGroup(this, layout, "Auxiliary Measurements");
    auxHT = Disabled(AddCheck(aux, "&HV"));
    auxFlu = Hidden(AddCheck(aux, "&Fluorescence"));
    auxCount = Hidden(AddCheck(aux, "Sampling Info (Count)"));
    // The group is hidden, and so is the AutoPM box inside it on its own account; showing the
    // group alone would give a titled frame with nothing in it.
    optionsGroup = Hidden(AddGroup(this, layout, "Default Options"));
    autoPM = Hidden(AddCheck(optionsGroup, "AutoPM"));
    QGroupBox* autoAbs = AddGroup(this, layout, "AutoAbsorbance");
    autoAbsorbance = AddCheck(autoAbs, "Enable AutoAbsorbance by default");
    Finish(this, layout);
}

void CCDPrefsPage::DoDataExchange(DataExchange& dx) {
    dx.Radio({modeDeltaA, modeMillidegrees, modeMolar}, values.mode);
    dx.Check(auxHT, values.auxHT);
    dx.Check(auxFlu, values.auxFlu);
    dx.Check(auxCount, values.auxCount);
    dx.Check(autoPM, values.autoPM);
    dx.Check(autoAbsorbance, values.autoAbsorbance);
}

// ---- Absorbance --------------------------------------------------------------------------------

CAbsPrefsPage::CAbsPrefsPage() : CPropertyPage(QStringLiteral("Absorbance")) {}

void CAbsPrefsPage::BuildControls() {
    QVBoxLayout* layout = PageLayout(this);
    QGroupBox* mode = AddGroup(this, layout, "Default Mode");
    modeAbsorbance = AddRadio(mode, "Absorbance");
    modeTransmission = AddRadio(mode, "Transmission");
    QGroupBox* aux = AddGroup(this, layout, "Auxiliary Measurements");
    auxTemperature = Disabled(AddCheck(aux, "&Temperature"));
    auxHT = Disabled(AddCheck(aux, "&HV"));
    auxCount = Hidden(AddCheck(aux, "Sampling Info (Count)"));
    QGroupBox* options = AddGroup(this, layout, "Default Options");
    // Unlike on the CD page, AutoPM can be seen and changed here. The two pages keep separate
    // values for it.
    autoPM = AddCheck(options, "AutoPM");
    Finish(this, layout);
}

void CAbsPrefsPage::DoDataExchange(DataExchange& dx) {
    dx.Radio({modeAbsorbance, modeTransmission}, values.mode);
    dx.Check(auxTemperature, values.auxTemperature);
    dx.Check(auxHT, values.auxHT);
    dx.Check(auxCount, values.auxCount);
    dx.Check(autoPM, values.autoPM);
}

// ---- Fluorescence ------------------------------------------------------------------------------

CFluPrefsPage::CFluPrefsPage() : CPropertyPage(QStringLiteral("Fluorescence")) {}

void CFluPrefsPage::BuildControls() {
    QVBoxLayout* layout = PageLayout(this);
    QGroupBox* aux = AddGroup(this, layout, "Auxiliary Measurements");
    // Both boxes are disabled, so the user has nothing to change on this page and no click here
    // can enable Apply.
    auxTemperature = Disabled(AddCheck(aux, "&Temperature"));
    auxHV = Disabled(AddCheck(aux, "&HV"));
    Finish(this, layout);
}

void CFluPrefsPage::DoDataExchange(DataExchange& dx) {
    dx.Check(auxTemperature, values.auxTemperature);
    dx.Check(auxHV, values.auxHV);
}

// ---- Data acquisition --------------------------------------------------------------------------

CDAQPrefsPage::CDAQPrefsPage() : CPropertyPage(QStringLiteral("Data Acquisition")) {}

// The first group is made by hand because its rows pair a label with an edit in a grid, which
// AddGroup and AddButton do not provide for. Rows 0 to 2 hold the delays, row 3 the sample period
// and row 4 the oversample box.
void CDAQPrefsPage::BuildControls() {
    QVBoxLayout* layout = PageLayout(this);
    auto* options = new QGroupBox(QStringLiteral("Spectrum/Spectra-Kinetics Mode Options"), this);
    auto* grid = new QGridLayout(options);
    int row = 0;
    // Adds one row and moves the shared counter on, so the order of the calls below is the order
    // of the rows. Both widgets are returned because hiding a row means hiding its label as well
    // as its edit.
    auto addEdit = [&](const char* text) {
        auto* label = new QLabel(QString::fromUtf8(text), options);
        auto* edit = new QLineEdit(options);
        edit->setMaximumWidth(80);
        edit->setAlignment(Qt::AlignRight);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
        return std::pair{label, edit};
    };
    preAcquisitionDelay = addEdit("Per-point acquisition delay (ms):").second;
    preScanAcquisitionDelay = addEdit("Pre-scan delay (ms):").second;
    postEndAcquisitionDelay = addEdit("Post-scan delay (ms):").second;
    auto [periodLabel, period] = addEdit("Sample period (us)");
    Hidden(periodLabel);
    samplePeriod = Hidden(period);
    oversampled = Hidden(new QCheckBox(QStringLiteral("Accumulate samples (oversample)"), options));
    grid->addWidget(oversampled, row++, 0, 1, 2);
    // Column 2 holds nothing. Giving it the stretch sends spare width to the right, so the labels
    // and edits stay next to each other.
    grid->setColumnStretch(2, 1);
    layout->addWidget(options);

    QGroupBox* protection = AddGroup(this, layout, "Detector protection");
    pmuProtection = AddCheck(protection, "PMU saturation protection");
    zeroHTAtStart = AddCheck(protection, "Zero HVs before spectrum scan");
    zeroHTOnFlyBack = AddCheck(protection, "Zero HVs on fly-back (spectrum mode)");
    QGroupBox* calibration = AddGroup(this, layout, "DAQ Calibration");
    calibrateZeroOffsets = AddCheck(calibration, "Calibrate zero offset errors at program startup");
    Finish(this, layout);
}

// For each delay Text comes before MinMaxInt, so that on saving the range is checked against the
// number just read and not the one stored earlier. A failed check makes UpdateData return false.
// The sample period has no range check.
void CDAQPrefsPage::DoDataExchange(DataExchange& dx) {
    dx.Text(preAcquisitionDelay, values.preAcquisitionDelay);
    dx.MinMaxInt(preAcquisitionDelay, values.preAcquisitionDelay, kDelayMinimum, kDelayMaximum);
    dx.Text(preScanAcquisitionDelay, values.preScanAcquisitionDelay);
    dx.MinMaxInt(preScanAcquisitionDelay, values.preScanAcquisitionDelay, kDelayMinimum,
                 kDelayMaximum);
    dx.Text(postEndAcquisitionDelay, values.postEndAcquisitionDelay);
    dx.MinMaxInt(postEndAcquisitionDelay, values.postEndAcquisitionDelay, kDelayMinimum,
                 kDelayMaximum);
    dx.Text(samplePeriod, values.samplePeriod);
    dx.Check(oversampled, values.oversampled);
    dx.Check(pmuProtection, values.pmuProtection);
    dx.Check(zeroHTAtStart, values.zeroHTAtStart);
    dx.Check(zeroHTOnFlyBack, values.zeroHTOnFlyBack);
    dx.Check(calibrateZeroOffsets, values.calibrateZeroOffsetsAtStartup);
}

// ---- Start-up ----------------------------------------------------------------------------------

CMiscPrefsPage::CMiscPrefsPage() : CPropertyPage(QStringLiteral("Startup Preferences")) {}

void CMiscPrefsPage::BuildControls() {
    QVBoxLayout* layout = PageLayout(this);
    QGroupBox* emulation = AddGroup(this, layout, "Emulation");
    startInEmulator = AddCheck(emulation, "Start in Emulator Mode by default");
    // Where the installation starts the emulator the user's choice changes
    // nothing: the box shows what runs, and why it cannot be changed here.
    m_installationStartsInEmulator = InstallationStartsInEmulator();
    // The answer is kept in a member, so DoDataExchange later follows the same decision that
    // disables the box here.
    if (m_installationStartsInEmulator) {
        startInEmulator->setEnabled(false);
        startInEmulator->setToolTip(QStringLiteral(
            "This installation always starts in emulator mode (StartInEmulator in the machine-wide settings)."));
    }
    QGroupBox* mode = AddGroup(this, layout, "Startup Control Panel Mode");
    static_cast<QBoxLayout*>(mode->layout())
        ->addWidget(new QLabel(QStringLiteral("Select the default Control Panel Mode"), mode));
    modeSpectrum = AddRadio(mode, "&Spectrum");
    modeKinetics = AddRadio(mode, "&Kinetics");
    modeSpectraKinetics = AddRadio(mode, "Spectra-Kinetics");
    // The row has no parent until addLayout hands it to the page layout below; its label and edit
    // are children of the page itself.
    auto* shuRow = new QHBoxLayout;
    auto* shuLabel = Hidden(new QLabel(QStringLiteral("Default SHU:"), this));
    defaultShu = Hidden(new QLineEdit(this));
    defaultShu->setReadOnly(true);
    defaultShu->setMaximumWidth(60);
    shuRow->addWidget(shuLabel);
    shuRow->addWidget(defaultShu);
    shuRow->addStretch(1);
    layout->addLayout(shuRow);
    Finish(this, layout);
}

// Say the installation forces emulation and values.startInEmulator is false: loading ticks the
// disabled box, and saving leaves the field false. Reading the box back would store true, a
// preference the user never chose.
void CMiscPrefsPage::DoDataExchange(DataExchange& dx) {
    if (m_installationStartsInEmulator) {
        // Shown ticked; the user's own preference stays as it was.
        if (!dx.Saving())
            startInEmulator->setChecked(true);
    } else {
        dx.Check(startInEmulator, values.startInEmulator);
    }
    dx.Radio({modeSpectrum, modeKinetics, modeSpectraKinetics}, values.startupMode);
    dx.Text(defaultShu, values.defaultShu);
}
