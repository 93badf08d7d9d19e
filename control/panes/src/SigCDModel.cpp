/*
 * Supplies what is particular to the circular dichroism page on top of BackgroundPageModel: its
 * traits table, its units and option tokens, and its calibration factor. Initialise reads the
 * factor from a file once, and StoreCalibration writes it back; both also set the shared
 * CDCalibrationFactor. Options travel to and from templates as tokens on the first property plus
 * separate properties for the extra signals. A derived page can reuse all this under its own page
 * id.
 */
#include "panes/SigCDModel.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "devices/Config.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <cmath>
#include <fstream>
#include <locale>

namespace {

const BackgroundPageModel::Traits kTraits{
    .pageId = SigCDModel::kPageId,
    .keyword = "CircularDichroism",
    .store = &CDBaselineStore,
    .backgroundFile = SigCDModel::kBackgroundFile,
    .archiveFolder = "/Orvane/Quellmark/baselines",
    .notSavedFormat = SigCDModel::kBackgroundNotSavedFormat,
    .busyText = SigCDModel::kRunActiveText,
    .autoAbsFactor = &AutoAbsFactor,
    .remarkUnit = true,
    .waitCursor = true,
    .notAdministratorText = SigCDModel::kNotAdministratorText,
    .calibrationRunMessage = WM_CD_CALIBRATION_RUN,
    .calibrationValue = &PrivateMessage::Value<WM_CD_CALIBRATION_VALUE>,
    .calibrationFactor = &CDCalibrationFactor,
    .calibrationEndsOnAbort = false,
    .calibrationAutoAbs = false,
};

// Works on a copy, so a derived page gets the same traits with another id and kTraits stays as it
// is.
BackgroundPageModel::Traits TraitsOfPage(int pageId) {
    BackgroundPageModel::Traits t = kTraits;
    t.pageId = pageId;
    return t;
}

} // namespace

// ---- Files ---------------------------------------------------------------------

bool SigCDModel::IsValidCalibration(double v) {
    // Zero, infinities and NaN are refused; negative factors are allowed within the same magnitude
    // limit.
    return std::isfinite(v) && v != 0.0 && std::fabs(v) <= kMaxCalibration;
}

SigCDModel::CalibrationRead SigCDModel::ReadCalibrationFile(const std::string& path,
                                                             double& value) {
    // Opened first just to tell a file that cannot be opened from one whose content is unusable,
    // since the caller reports the two differently. value is written on Ok alone.
    std::ifstream probe(path);
    if (!probe) return CalibrationRead::Missing;
    double v = 0.0;
    if (!ReadNumberFile(path, v) || !IsValidCalibration(v)) return CalibrationRead::Invalid;
    value = v;
    return CalibrationRead::Ok;
}

bool SigCDModel::WriteCalibrationFile(const std::string& path, double value, std::string* why) {
    return support::WriteFileSafely(
        path,
        [value](std::ostream& out) {
            // The classic locale fixes the decimal point, so 1.5 is written as "1.5" even where
            // the program's locale would use a comma.
            out.imbue(std::locale::classic());
            out << value << "\r\n";
        },
        support::IfExists::Replace, why);
}

// ---- Construction ----------------------------------------------------------------

SigCDModel::SigCDModel(PaneHost& host, Environment env, Devices devices)
    : SigCDModel(host, std::move(env), devices, kPageId) {}

SigCDModel::SigCDModel(PaneHost& host, Environment env, Devices devices, int pageId)
    : BackgroundPageModel(host, TraitsOfPage(pageId), std::move(env), devices) {
    SetUnitsCode(0);
}

SigCDModel::~SigCDModel() = default;

void SigCDModel::OnInitDialog() {
    // These defaults are set again at every call, whereas Initialise does its work just the first
    // time.
    auxFluorescence = false;
    hidden = true;
    units = 1;
    autoPM = true;
    auxAbsorbance = true;
    Initialise();
}

void SigCDModel::Initialise() {
    if (initialised) return;
    SetPemForCD(m_devices.pem);
    TakeAutoScale();
    calibrationEnabled = m_host.IsAdministrator();
    cdDetectorsReady = BothAnswer(m_devices.channels[4], m_devices.channels[5]);

    const std::string calPath = ConfigPath(kCalibrationFile);
    double value = 0.0;
    switch (ReadCalibrationFile(calPath, value)) {
    case CalibrationRead::Ok:
        calibrationValue = value;
        // The page's own value and the shared factor are set together, here and in
        // StoreCalibration, so that they agree.
        CDCalibrationFactor = value;
        break;
    case CalibrationRead::Missing:
        AppMessageBox(MB_ICONHAND, kNoCalibrationFormat, calPath.c_str());
        AppMessageBox(MB_ICONHAND, kInvalidCalibrationFormat, calPath.c_str());
        break;
    case CalibrationRead::Invalid:
        // The factor in force stays.
        AppMessageBox(MB_ICONHAND, kInvalidCalibrationFormat, calPath.c_str());
        break;
    }

    LoadAutoAbsorbance();
    fluorescenceEnabled = Answers(m_devices.channels[3]);
    RefreshAutoSubtract();
    initialised = true;
}

// ---- Template ----------------------------------------------------------------------

int SigCDModel::AddToTemplate(DataStore& templ) {
    std::string p = "CircularDichroism";
    // A voltage changed by hand suppresses the token even while autoPM is still on.
    if (autoPM && !hvChanged) p += " -autopm";
    p += UnitsTokens();
    if (autoSubtract) p += " -autosub";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    return 1;
}

int SigCDModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    if (direction != 0) return LoadChannelSpec(templ);
    // Storing needs both CD detector channels, 4 and 5, to have answered at initialisation.
    // Loading does not, so a template can be read without them.
    if (!cdDetectorsReady) return 0;
    return StoreChannelSpec(templ, what, 0);
}

int SigCDModel::LoadChannelSpec(DataStore& templ) {
    templateTitle = templ.title;
    if (templ.GetPropertyCount() < 1) return 1;
    const std::string s = templ.GetPropertyName(0);
    if (s.rfind("CircularDichroism", 0) != 0) return 1;
    autoPM = s.find("-noautopm") == std::string::npos;
    // Any text without "-deltaa" loads as units 1, which UnitsTokens writes as "-mdeg".
    units = s.find("-deltaa") != std::string::npos ? 0 : 1;
    autoSubtract = false;
    // A template made without a background holds the token but not the
    // property: the tick follows the token as well.
    auxAbsorbance = templ.GetPropertyIndex("Absorbance") >= 0 ||
                    s.find("-autoabs") != std::string::npos;
    auxFluorescence = templ.GetPropertyIndex("Fluorescence") >= 0;
    auxNco = templ.GetPropertyIndex("NCO") >= 0;
    return 1;
}

int SigCDModel::StoreProperties(DataStore& templ) {
    return SetPropertyEntry(templ.settings, "CDUnits", std::to_string(units)) ? 1 : 0;
}

bool SigCDModel::ApplyPreferences(const PreferenceRecord& preferences) {
    BackgroundPageModel::ApplyPreferences(preferences);
    // The units code is not touched here; OnPageActivated derives it from units when the page is
    // shown.
    units = preferences.cdMode;
    auxAbsorbance = preferences.cdAutoAbsorbance != 0;
    auxFluorescence = preferences.cdAuxFlu != 0;
    return true;
}

std::string SigCDModel::UnitsTokens() const { return units == 0 ? " -deltaa" : " -mdeg"; }

void SigCDModel::AddOptionTokens(std::string& property) const {
    if (noScan) property += " -noscan";
}

void SigCDModel::AddOptionProperties(DataStore& templ) const {
    if (auxNco) templ.AddProperty("NCO");
}

void SigCDModel::OnPageActivated(bool shown) {
    // Cleared on hiding as well as on showing, so a calibration does not stay marked across a page
    // change.
    calibrating = false;
    if (shown) {
        // units and the units code run opposite ways: units 1 (mdeg) is code 0, and units 0 (delta
        // A) is code 1. OnUnits uses the same mapping.
        SetUnitsCode(units == 1 ? 0 : 1);
        // A nonzero result means the frequency was not set. The user is told, and the page is
        // still shown.
        if (cdDetectorsReady && m_devices.channels[5] &&
            m_devices.channels[5]->SetDemodulationFrequency(0, 0) != 0)
            AppMessageBox(MB_OK, "%s", kDemodulationText);
    }
    SetShown(shown);
}

// ---- Controls ------------------------------------------------------------------------

void SigCDModel::OnUnits(int value) {
    // Anything but 0 becomes 1, so units holds one of the two values that the tokens and the code
    // expect.
    units = value == 0 ? 0 : 1;
    SetUnitsCode(units == 0 ? 1 : 0);
}

// The round trip through float changes most decimals slightly: 0.1 comes back as about
// 0.1000000015. Comparing with the dialog's value needs the same rounding.
double SigCDModel::CalibrationDialogValue(double value) const {
    // The dialog holds its value as a 32-bit float.
    return static_cast<double>(static_cast<float>(value));
}

void SigCDModel::StoreCalibration(double value) {
    // The new factor takes effect before the file is written. If writing fails it stays in force
    // for this session, and the user is told that it was not stored, with the reason.
    calibrationValue = value;
    CDCalibrationFactor = value;
    const std::string path = ConfigPath(kCalibrationFile);
    std::string why;
    if (WriteCalibrationFile(path, value, &why))
        AppMessageBox(MB_OK, "%s", kCalibrationStoredText);
    else
        AppMessageBox(MB_ICONHAND, "%s",
                      support::WithWriteReason(
                          support::Format(kCalibrationNotStoredFormat, path.c_str()), why)
                          .c_str());
}
