#include "panes/SigOrdModel.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "panes/PageStoreFiles.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <locale>
#include <sstream>

namespace {

bool Answers(PMU* channel) { return channel && channel->IsConnected(); }

std::tm Now() {
    const std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

std::string Number(double v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

} // namespace

SigOrdModel::Devices SigOrdModel::Devices::Current() {
    Devices d;
    static_cast<SigCDModel::Devices&>(d) = SigCDModel::Devices::Current();
    d.comms = g_EUCommsServices;
    d.ssc = g_SSC;
    return d;
}

SigOrdModel::SigOrdModel(PaneHost& host, Environment env, Devices devices)
    : SignalPageModel(host, kPageId), m_devices(devices) {
    SetEnvironment(std::move(env));
    SetUnitsCode(0);
}

SigOrdModel::~SigOrdModel() = default;

void SigOrdModel::SetEnvironment(Environment env) {
    m_env = std::move(env);
    if (!m_env.localTime) m_env.localTime = Now;
}

void SigOrdModel::OnInitDialog() {
    fluorescence = false;
    inactive = true;
    autoPM = true;
    absorbance = true;
    Configure();
}

void SigOrdModel::Configure() {
    if (configured) return;
    autoScale = m_preferences.autoScale != 0;
    calibrationEnabled = m_host.IsAdministrator();
    detectorsConnected = Answers(m_devices.channels[4]) && Answers(m_devices.channels[5]);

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
    ORDCalibrationFactor = calValue;
    ORDChannelGain = gChan;
    ORDJ0Factor = j0;
    ORDJ2Factor = j2;

    const std::string absPath = ConfigPath(SigCDModel::kAutoAbsFile);
    double value = 0.0;
    if (SigCDModel::ReadNumberFile(absPath, value)) {
        autoAbsValue = value;
        ORDAutoAbsFactor = value;
    } else {
        AppMessageBox(MB_ICONHAND, SigCDModel::kNoAutoAbsFormat, absPath.c_str());
        absorbance = false;
    }
    fluorescenceEnabled = Answers(m_devices.channels[3]);
    autoSubtractEnabled = backgroundAvailable;
    configured = true;
}

// ---- Template ----------------------------------------------------------------------

int SigOrdModel::AddToTemplate(DataStore& templ) {
    std::string p = "OpticalRotation -mdeg";
    if (autoPM && !hvChanged) p += " -autopm";
    if (autoSubtract) p += " -autosub";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    return 1;
}

int SigOrdModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    if (direction == 1) return LoadChannelSpec(templ);
    templateTitle = templ.UpdateLastModified();
    templ.title = templateTitle;
    switch (what) {
    case 0: return BuildDisplaySpec(templ, direction);
    case 1: return AddDimensions(templ, direction);
    case 2: {
        const int r = BuildDisplaySpec(templ, direction);
        return r == 1 ? AddDimensions(templ, direction) : r;
    }
    default: return 0;
    }
}

int SigOrdModel::LoadChannelSpec(DataStore& templ) {
    templateTitle = templ.title;
    if (templ.GetPropertyCount() < 1) return 1;
    const std::string s = templ.GetPropertyName(0);
    if (s.rfind("OpticalRotation", 0) != 0) return 1;
    autoPM = true;
    if (s.find("-noautopm") != std::string::npos) autoPM = false;
    autoSubtract = false;
    if (templ.GetPropertyIndex("Fluorescence") >= 0) fluorescence = true;
    return 1;
}

int SigOrdModel::StoreProperties(DataStore&) { return 1; }

bool SigOrdModel::ApplyPreferences(const PreferenceRecord& preferences) {
    m_preferences = preferences;
    autoPM = preferences.ordAutoPM != 0;
    fluorescence = false;
    return true;
}

int SigOrdModel::BuildDisplaySpec(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    templ.properties = QLIB::Array<std::string>();
    std::string p = "OpticalRotation -mdeg";
    p += autoPM ? " -autopm" : " -noautopm";
    if (calibrationPending) {
        if (absorbance) p += " -autoabs";
        templ.AddProperty(p);
        templ.AddProperty("HV");
        templ.AddProperty("Voltage");
        return 1;
    }
    autoScale = m_preferences.autoScale != 0;
    bool withAbs = false;
    if (backgroundPending)
        absorbance = true;
    else
        withAbs = backgroundAvailable && absorbance;
    if (autoSubtract) p += " -autosub";
    if (absorbance) p += " -autoabs";
    if (autoScale) p += " -autoscale";
    templ.AddProperty(p);
    templ.AddProperty("HV");
    if (withAbs) templ.AddProperty("Absorbance");
    if (fluorescence) templ.AddProperty("Fluorescence");
    templ.AddProperty("Voltage");
    if (PMU* dc = m_devices.channels[4])
        templ.SetRemarkFloat("HV (" + DetectorChannelName(4) + " channel)",
                             static_cast<float>(dc->GetHVValue()));
    if (fluorescence) {
        if (PMU* flu = m_devices.channels[3])
            templ.SetRemarkFloat("HV (" + DetectorChannelName(3) + " channel)",
                                 static_cast<float>(flu->GetHVValue()));
    }
    return 1;
}

int SigOrdModel::AddDimensions(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    if (calibrationPending) {
        const float nm =
            m_devices.mono ? static_cast<float>(m_devices.mono->GetWavelengthNm()) : 0.0f;
        templ.AddDimension(Dimension("Wavelength -set", nm));
    }
    return 1;
}

void SigOrdModel::OnPageActivated(bool shown) {
    if (shown) {
        Configure();
        SetUnitsCode(0);
        PMU* ac = m_devices.channels[5];
        const int type = ac ? ac->GetModuleWord2() : 0;
        if ((type == 2 || type == 4) && ac->SetDemodulationFrequency(1, 0) != 0)
            AppMessageBox(MB_OK, "%s", kDemodulationText);
        SubscribeEngineEvents(true);
        inactive = false;
        if (m_devices.comms) m_devices.comms->SetHVShutdown(0);
    } else {
        inactive = true;
        SubscribeEngineEvents(false);
        if (m_devices.comms)
            m_devices.comms->SetHVShutdown(m_devices.ssc && m_devices.ssc->IsConnected() ? 1 : 0);
    }
}

// ---- Background --------------------------------------------------------------------

void SigOrdModel::RefreshAutoSubtract() {
    autoSubtractEnabled = backgroundAvailable;
    if (!backgroundAvailable) autoSubtract = false;
}

void SigOrdModel::OnBackground() {
    const int code = sequencingMode == 1 ? 3 : 1;
    if (!backgroundPending) {
        backgroundPending = true;
        backgroundButton.enabled = true;
        autoSubtract = false;
        m_host.PostToView(WM_ACQUIRE_REQUEST, static_cast<uintptr_t>(code), 0);
    } else {
        m_host.PostToView(WM_STOP_REQUEST, static_cast<uintptr_t>(code), 0);
    }
}

bool SigOrdModel::SaveBackground() {
    const DataStore copy = panes::CopyStore(&ORDBaselineStore);
    bool ok = true;
    const std::string first = m_env.tempFolder + "/" + kBackgroundFile;
    if (m_env.tempFolder.empty() || !panes::WriteStoreFile(copy, first)) {
        AppMessageBox(MB_ICONHAND, kBackgroundNotSavedFormat, first.c_str());
        ok = false;
    }
    const std::string folder = m_env.userDataFolder + kArchiveFolder;
    std::error_code ec;
    if (!m_env.userDataFolder.empty()) std::filesystem::create_directories(folder, ec);
    if (m_env.userDataFolder.empty() || !std::filesystem::is_directory(folder, ec)) {
        AppMessageBox(MB_ICONHAND, kBackgroundNotSavedFormat, folder.c_str());
        return false;
    }
    const std::string dated = SigCDModel::DatedBackgroundPath(folder, m_env.localTime());
    if (!panes::WriteStoreFile(copy, dated)) {
        AppMessageBox(MB_ICONHAND, kBackgroundNotSavedFormat, dated.c_str());
        return false;
    }
    return ok;
}

bool SigOrdModel::CanShowBackground() const {
    AcquireLock hold(AcquireCriticalSection());
    const DataStore& s = ORDBaselineStore();
    return s.GetDimensionIndex("Wavelength") >= 0 && s.GetDimensionIndex("Channel") >= 0;
}

bool SigOrdModel::OnQuickViewAccepted(const DataStore& store) {
    if (!panes::ReplaceStore(&ORDBaselineStore, store, m_env.runActive)) return false;
    backgroundAvailable = true;
    RefreshAutoSubtract();
    return true;
}

// ---- Calibration -------------------------------------------------------------------

bool SigOrdModel::BeginCalibrationDialog() {
    if (!m_host.IsAdministrator()) {
        AppMessageBox(MB_OK, "%s", kNotAdministratorText);
        return false;
    }
    m_keptCalibration = calValue;
    m_host.BeginBusy();
    return true;
}

void SigOrdModel::EndCalibrationDialog(bool ok, double value) {
    calValue = ok ? value : m_keptCalibration;
    ORDCalibrationFactor = calValue;
    m_host.EndBusy();
}

bool SigOrdModel::OnCalibrationValue(double value) {
    calValue = value;
    ORDCalibrationFactor = value;
    const std::string path = Config(kConfigFile).Path();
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

// ---- Messages ----------------------------------------------------------------------

void SigOrdModel::OnEngineEvent(int id) {
    if (inactive) return;
    switch (id) {
    case 0:
        showEnabled = false;
        if (backgroundPending) {
            backgroundButton = {true, "Stop"};
            backgroundAvailable = false;
            RefreshAutoSubtract();
        } else {
            backgroundButton.enabled = false;
        }
        break;
    case 1:
    case 2:
        showEnabled = true;
        if (calibrationPending) {
            // The client has left the new value in the shared constants.
            calibrationPending = false;
            calValue = ORDCalibrationFactor.load();
        }
        if (backgroundPending) {
            const bool finished = id == 2;
            if (finished) SaveBackground();
            backgroundButton.text = "&Background";
            if (!finished) autoSubtract = false;
            backgroundAvailable = finished;
            backgroundPending = false;
            RefreshAutoSubtract();
        } else {
            backgroundButton.enabled = true;
        }
        break;
    default:
        break;
    }
}

intptr_t SigOrdModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_ORD_CALIBRATION_RUN:
        if (wParam == 1) {
            m_host.SetWaitCursor(true);
            calibrationPending = true;
            m_host.PostToView(WM_ACQUIRE_REQUEST, 2, 0);
            m_host.SetWaitCursor(false);
        } else if (wParam == 2) {
            m_host.PostToView(WM_STOP_REQUEST, 0, 0);
        }
        return 0;
    case WM_ORD_CALIBRATION_VALUE: {
        const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(lParam)) << 32) |
                              static_cast<uint32_t>(wParam);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        OnCalibrationValue(value);
        return 0;
    }
    case WM_ACQUIRE_EVENT:
        OnEngineEvent(static_cast<int>(wParam));
        return 0;
    case WM_HV_SETUP_RESULT:
        if (lParam == 4) hvChanged = true;
        return 0;
    case WM_HV_SETUP_MODIFIED:
    case WM_HV_SETUP_CLOSED:
        hvChanged = true;
        return 0;
    case WM_REFRESH:
        RefreshAutoSubtract();
        return 0;
    case WM_SEQUENCING_MODE:
        sequencingMode = static_cast<int>(lParam);
        return 0;
    default:
        return 0;
    }
}

void SigOrdModel::OnDestroy() {
    inactive = true;
    SubscribeEngineEvents(false);
}
