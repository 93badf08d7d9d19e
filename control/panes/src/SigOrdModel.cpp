/*
 * Runs the optical-rotation page on top of BackgroundPageModel, with the calibration entries of
 * the traits table filled in. Configure is called from OnInitDialog and again on activation; the
 * first call puts the calibration value, gain, J0 and J2 into members and then into the ORD
 * globals. OnCalibrationValue changes one of these members and writes all four to the
 * configuration file, so Configure has to run before it. Showing and hiding the page also switches
 * the HV shutdown through the comms services.
 */
#include "panes/SigOrdModel.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <locale>
#include <sstream>

namespace {

const BackgroundPageModel::Traits kTraits{
    .pageId = SigOrdModel::kPageId,
    .keyword = "OpticalRotation -mdeg",
    .store = &ORDBaselineStore,
    .backgroundFile = SigOrdModel::kBackgroundFile,
    .archiveFolder = SigOrdModel::kArchiveFolder,
    .notSavedFormat = SigOrdModel::kBackgroundNotSavedFormat,
    .busyText = nullptr,
    .autoAbsFactor = &ORDAutoAbsFactor,
    .remarkUnit = false,
    .waitCursor = false,
    .notAdministratorText = SigOrdModel::kNotAdministratorText,
    .calibrationRunMessage = WM_ORD_CALIBRATION_RUN,
    .calibrationValue = &PrivateMessage::Value<WM_ORD_CALIBRATION_VALUE>,
    .calibrationFactor = &ORDCalibrationFactor,
    .calibrationEndsOnAbort = true,
    .calibrationAutoAbs = true,
};

// The classic locale fixes the decimal point, so 0.4318 does not become 0,4318 under a global
// locale with a decimal comma. Default stream precision gives six significant digits: 1.2345678 is
// written as 1.23457.
std::string Number(double v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

} // namespace

SigOrdModel::Devices SigOrdModel::Devices::Current() {
    Devices d;
    // Assigns just the base part of the struct; the two members added by this page follow.
    static_cast<PemPageModel::Devices&>(d) = PemPageModel::Devices::Current();
    d.comms = g_EUCommsServices;
    d.ssc = g_SSC;
    return d;
}

SigOrdModel::SigOrdModel(PaneHost& host, Environment env, Devices devices)
    : BackgroundPageModel(host, kTraits, std::move(env), devices),
      m_comms(devices.comms),
      m_ssc(devices.ssc) {
    // Unlike the linear-dichroism page, this page starts as if the HV had
    // been set by hand.
    hvChanged = true;
    SetUnitsCode(0);
}

SigOrdModel::~SigOrdModel() = default;

void SigOrdModel::OnInitDialog() {
    fluorescence = false;
    inactive = true;
    autoPM = true;
    absorbance = true;
    Configure();
}

void SigOrdModel::Configure() {
    if (configured) return;
    TakeAutoScale();
    calibrationEnabled = m_host.IsAdministrator();
    detectorsConnected = BothAnswer(m_devices.channels[4], m_devices.channels[5]);

    // Set before the file is looked for, so a missing file still leaves defined values: the user
    // sees a message and these defaults go on to the globals.
    calValue = 1.0, gChan = 1.0, j0 = 0.0, j2 = 0.4318;
    autoPM = true;
    Config conf(kConfigFile);
    if (conf.Exists()) {
        calValue = devices::AtoF(conf.Get("Cal:1.0"));
        gChan = devices::AtoF(conf.Get("Gchan:1.0"));
        j0 = devices::AtoF(conf.Get("J0:0"));
        j2 = devices::AtoF(conf.Get("J2:0.4318"));
    } else {
        AppMessageBox(MB_ICONHAND, kNoConfigFormat, conf.Path().c_str());
    }
    // Written in both cases from the members, which remain the copy that OnCalibrationValue
    // stores.
    ORDCalibrationFactor = calValue;
    ORDChannelGain = gChan;
    ORDJ0Factor = j0;
    ORDJ2Factor = j2;

    LoadAutoAbsorbance();
    fluorescenceEnabled = Answers(m_devices.channels[3]);
    autoSubtractEnabled = backgroundAvailable;
    absorbanceEnabled = backgroundAvailable;
    configured = true;
}

// ---- Template ----------------------------------------------------------------------

int SigOrdModel::AddToTemplate(DataStore& templ) {
    std::string p = "OpticalRotation -mdeg";
    // The constructor sets hvChanged, so the token stays out until that flag is cleared. With
    // autoSubtract on, the text is then "OpticalRotation -mdeg -autosub".
    if (autoPM && !hvChanged) p += " -autopm";
    if (autoSubtract) p += " -autosub";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    return 1;
}

int SigOrdModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    // Direction 1 loads and anything else stores, whereas the linear-dichroism page stores for 0
    // and loads for the rest.
    if (direction == 1) return LoadChannelSpec(templ);
    return StoreChannelSpec(templ, what, direction);
}

int SigOrdModel::LoadChannelSpec(DataStore& templ) {
    templateTitle = templ.title;
    if (templ.GetPropertyCount() < 1) return 1;
    const std::string s = templ.GetPropertyName(0);
    // Just the keyword is tested, so a template without -mdeg is accepted too. Another keyword
    // ends the load after the title has been taken.
    if (s.rfind("OpticalRotation", 0) != 0) return 1;
    autoPM = true;
    if (s.find("-noautopm") != std::string::npos) autoPM = false;
    autoSubtract = false;
    if (templ.GetPropertyIndex("Fluorescence") >= 0) fluorescence = true;
    return 1;
}

int SigOrdModel::StoreProperties(DataStore&) { return 1; }

bool SigOrdModel::ApplyPreferences(const PreferenceRecord& preferences) {
    // The base goes first so that the two settings below have the last word.
    BackgroundPageModel::ApplyPreferences(preferences);
    autoPM = preferences.ordAutoPM != 0;
    fluorescence = false;
    return true;
}

void SigOrdModel::OnPageActivated(bool shown) {
    if (shown) {
        Configure();
        SetUnitsCode(0);
        PMU* ac = m_devices.channels[5];
        const int type = ac ? ac->GetModuleWord2() : 0;
        if ((type == 2 || type == 4) && ac->SetDemodulationFrequency(1, 0) != 0)
            AppMessageBox(MB_OK, "%s", kDemodulationText);
    }
    SetShown(shown);
    // Without comms services the page still shows and hides. On hiding, the shutdown argument is 1
    // if the SSC unit is connected and 0 otherwise.
    if (!m_comms) return;
    // The electronics' HV shutdown is off while the page is shown.
    m_comms->SetHVShutdown(shown ? 0 : (m_ssc && m_ssc->IsConnected() ? 1 : 0));
}

// ---- Calibration -------------------------------------------------------------------

bool SigOrdModel::OnCalibrationValue(double value) {
    // Takes effect before the file is written, so a failed write returns false with the new factor
    // already in use.
    calValue = value;
    ORDCalibrationFactor = value;
    const std::string path = Config(kConfigFile).Path();
    // Passes the complete list of lines, with gain, J0 and J2 taken from the members. A further
    // parameter needs a line here as well as a read in Configure.
    const bool ok = devices::WriteConfigFile(
        path, {"# ORDConf.conf", "#", "# Calibration and configuration parameters for ORD.", "#",
               "Cal:" + Number(calValue), "Gchan:" + Number(gChan), "J0:" + Number(j0),
               "J2:" + Number(j2), ""});
    if (!ok) {
        AppMessageBox(MB_ICONHAND, kNotStoredFormat, path.c_str());
        return false;
    }
    AppMessageBox(MB_OK, "%s", kStoredText);
    return true;
}
