#include "panes/SigCDModel.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <numbers>
#include <sstream>

namespace {

std::tm Now() {
    const std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

bool Answers(PMU* channel) { return channel && channel->IsConnected(); }

} // namespace

SigCDModel::Devices SigCDModel::Devices::Current() {
    Devices d;
    d.pem = g_PEM;
    d.mono = g_Mono;
    for (int i = 1; i <= 5; ++i) d.channels[i] = g_DetectorChannel[i];
    return d;
}

// ---- Files ---------------------------------------------------------------------

bool SigCDModel::ReadNumberFile(const std::string& path, double& value) {
    std::ifstream in(path);
    if (!in) return false;
    in.imbue(std::locale::classic());
    double v = 0.0;
    if (!(in >> v)) return false;
    value = v;
    return true;
}

SigCDModel::CalibrationRead SigCDModel::ReadCalibrationFile(const std::string& path,
                                                             double& value) {
    std::ifstream probe(path);
    if (!probe) return CalibrationRead::Missing;
    double v = 0.0;
    if (!ReadNumberFile(path, v)) return CalibrationRead::Invalid;
    if (!std::isfinite(v) || v == 0.0 || std::fabs(v) > kMaxCalibration)
        return CalibrationRead::Invalid;
    value = v;
    return CalibrationRead::Ok;
}

bool SigCDModel::WriteCalibrationFile(const std::string& path, double value) {
    return support::WriteFileSafely(path, [value](std::ostream& out) {
        out.imbue(std::locale::classic());
        out << value << "\r\n";
    });
}

std::string SigCDModel::DatedBackgroundPath(const std::string& folder, const std::tm& when) {
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &when);
    std::string path = folder + "/" + stamp + ".dsx";
    for (int n = 2; std::filesystem::exists(path); ++n)
        path = folder + "/" + stamp + "_" + std::to_string(n) + ".dsx";
    return path;
}

bool SigCDModel::ReplaceBackground(const DataStore& store, const std::function<bool()>& runActive) {
    if (runActive && runActive()) {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", kRunActiveText);
        return false;
    }
    AcquireLock hold(AcquireCriticalSection());
    CDBaselineStore() = store;
    return true;
}

// ---- Construction ----------------------------------------------------------------

SigCDModel::SigCDModel(PaneHost& host, Environment env, Devices devices)
    : SigCDModel(host, std::move(env), devices, kPageId) {}

SigCDModel::SigCDModel(PaneHost& host, Environment env, Devices devices, int pageId)
    : SignalPageModel(host, pageId), m_env(std::move(env)), m_devices(devices) {
    if (!m_env.localTime) m_env.localTime = Now;
    SetUnitsCode(0);
}

SigCDModel::~SigCDModel() = default;

void SigCDModel::SetEnvironment(Environment env) {
    m_env = std::move(env);
    if (!m_env.localTime) m_env.localTime = Now;
}

void SigCDModel::OnInitDialog() {
    auxFluorescence = false;
    hidden = true;
    units = 1;
    autoPM = true;
    auxAbsorbance = true;
    Initialise();
}

void SigCDModel::SetPemForCD(PEM* pem) {
    if (!pem) return;
    float amplitude = 0.0f;
    pem->GetAmplitude(&amplitude);
    const PEM::ControlParameters p = pem->GetControlParameters();
    amplitude = static_cast<float>(2.0 * (p.PEMslope * 320.0 + p.PEMintcpt) * p.CDretard /
                                   std::numbers::pi);
    if (pem->IsConnected() && pem->SetAmplitude(amplitude) != 0)
        AppMessageBox(MB_OK, "%s", kPemAmplitudeText);
}

void SigCDModel::Initialise() {
    if (initialised) return;
    SetPemForCD(m_devices.pem);
    autoScale = m_preferences.autoScale != 0;
    calibrationEnabled = m_host.IsAdministrator();
    cdDetectorsReady = Answers(m_devices.channels[4]) && Answers(m_devices.channels[5]);

    const std::string calPath = ConfigPath(kCalibrationFile);
    double value = 0.0;
    switch (ReadCalibrationFile(calPath, value)) {
    case CalibrationRead::Ok:
        calibrationValue = value;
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

    const std::string absPath = ConfigPath(kAutoAbsFile);
    if (ReadNumberFile(absPath, value)) {
        autoAbsValue = value;
        AutoAbsFactor = value;
    } else {
        AppMessageBox(MB_ICONHAND, kNoAutoAbsFormat, absPath.c_str());
        auxAbsorbance = false;
    }
    fluorescenceEnabled = Answers(m_devices.channels[3]);
    autoSubtractEnabled = backgroundAvailable;
    initialised = true;
}

// ---- Template ----------------------------------------------------------------------

int SigCDModel::AddToTemplate(DataStore& templ) {
    std::string p = "CircularDichroism";
    if (autoPM && !hvChanged) p += " -autopm";
    p += units == 0 ? " -deltaa" : " -mdeg";
    if (autoSubtract) p += " -autosub";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    return 1;
}

int SigCDModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    if (direction != 0) return LoadChannelSpec(templ);
    if (!cdDetectorsReady) return 0;
    templateTitle = templ.UpdateLastModified();
    templ.title = templateTitle;
    switch (what) {
    case 0: return BuildDisplaySpec(templ, 0);
    case 1: return AddDimensions(templ, 0);
    case 2: {
        const int r = BuildDisplaySpec(templ, 0);
        return r == 1 ? AddDimensions(templ, 0) : r;
    }
    default: return 0;
    }
}

int SigCDModel::LoadChannelSpec(DataStore& templ) {
    templateTitle = templ.title;
    if (templ.GetPropertyCount() < 1) return 1;
    const std::string s = templ.GetPropertyName(0);
    if (s.rfind("CircularDichroism", 0) != 0) return 1;
    autoPM = s.find("-noautopm") == std::string::npos;
    units = s.find("-deltaa") != std::string::npos ? 0 : 1;
    autoSubtract = false;
    auxAbsorbance = templ.GetPropertyIndex("Absorbance") >= 0;
    auxFluorescence = templ.GetPropertyIndex("Fluorescence") >= 0;
    auxNco = templ.GetPropertyIndex("NCO") >= 0;
    return 1;
}

int SigCDModel::StoreProperties(DataStore& templ) {
    return SetPropertyEntry(templ.settings, "CDUnits", std::to_string(units)) ? 1 : 0;
}

bool SigCDModel::ApplyPreferences(const PreferenceRecord& preferences) {
    m_preferences = preferences;
    units = preferences.cdMode;
    auxAbsorbance = preferences.cdAutoAbsorbance != 0;
    auxFluorescence = preferences.cdAuxFlu != 0;
    return true;
}

std::string SigCDModel::ChannelRemark(int channel) const {
    return "HV (" + DetectorChannelName(channel) + " channel)";
}

int SigCDModel::BuildDisplaySpec(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    templ.properties = QLIB::Array<std::string>();
    if (calibrating) {
        std::string p = "CircularDichroism";
        p += autoPM ? " -autopm" : " -noautopm";
        p += units == 0 ? " -deltaa" : " -mdeg";
        templ.AddProperty(p);
        templ.AddProperty("HV");
        templ.AddProperty("Voltage");
        return 1;
    }
    autoScale = m_preferences.autoScale != 0;
    bool absorbance = false;
    if (backgroundRunning)
        auxAbsorbance = true;
    else
        absorbance = backgroundAvailable && auxAbsorbance;

    std::string p = "CircularDichroism";
    p += autoPM ? " -autopm" : " -noautopm";
    p += units == 0 ? " -deltaa" : " -mdeg";
    if (autoSubtract) p += " -autosub";
    if (auxAbsorbance) p += " -autoabs";
    if (autoScale) p += " -autoscale";
    if (noScan) p += " -noscan";
    templ.AddProperty(p);
    templ.AddProperty("HV");
    if (absorbance) templ.AddProperty("Absorbance");
    if (auxFluorescence) templ.AddProperty("Fluorescence");
    if (auxNco) templ.AddProperty("NCO");
    templ.AddProperty("Voltage");

    if (PMU* dc = m_devices.channels[4])
        templ.SetRemarkFloatWithText(ChannelRemark(4), static_cast<float>(dc->GetHVValue()), "v");
    if (auxFluorescence) {
        if (PMU* flu = m_devices.channels[3])
            templ.SetRemarkFloatWithText(ChannelRemark(3), static_cast<float>(flu->GetHVValue()),
                                         "v");
    }
    return 1;
}

int SigCDModel::AddDimensions(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    if (calibrating) {
        const float nm = m_devices.mono ? static_cast<float>(m_devices.mono->GetWavelengthNm()) : 0.0f;
        templ.AddDimension(Dimension("Wavelength -set", nm));
    }
    return 1;
}

void SigCDModel::OnPageActivated(bool shown) {
    calibrating = false;
    if (shown) {
        SetUnitsCode(units == 1 ? 0 : 1);
        if (cdDetectorsReady && m_devices.channels[5] &&
            m_devices.channels[5]->SetDemodulationFrequency(0, 0) != 0)
            AppMessageBox(MB_OK, "%s", kDemodulationText);
        SubscribeEngineEvents(true);
        hidden = false;
    } else {
        hidden = true;
        SubscribeEngineEvents(false);
    }
}

// ---- Controls ------------------------------------------------------------------------

void SigCDModel::OnUnits(int value) {
    units = value == 0 ? 0 : 1;
    SetUnitsCode(units == 0 ? 1 : 0);
}

void SigCDModel::ApplyRefreshRule() {
    autoSubtractEnabled = backgroundAvailable;
    if (!backgroundAvailable) autoSubtract = false;
}

void SigCDModel::OnBackground() {
    m_host.SetWaitCursor(true);
    const int mode = sequencingMode == 1 ? 3 : 1;
    if (!backgroundRunning) {
        backgroundRunning = true;
        backgroundButton.enabled = true;
        autoSubtract = false;
        m_host.PostToView(WM_ACQUIRE_REQUEST, static_cast<uintptr_t>(mode), 0);
    } else {
        m_host.PostToView(WM_STOP_REQUEST, static_cast<uintptr_t>(mode), 0);
    }
    m_host.SetWaitCursor(false);
}

bool SigCDModel::CanShowBackground() const {
    AcquireLock hold(AcquireCriticalSection());
    const DataStore& s = CDBaselineStore();
    return s.GetDimensionIndex("Wavelength") >= 0 && s.GetDimensionIndex("Channel") >= 0;
}

bool SigCDModel::OnQuickViewAccepted(const DataStore& store) {
    if (!ReplaceBackground(store, m_env.runActive)) return false;
    backgroundAvailable = true;
    ApplyRefreshRule();
    return true;
}

bool SigCDModel::BeginCalibrationDialog() {
    if (!m_host.IsAdministrator()) {
        AppMessageBox(MB_OK, "%s", kNotAdministratorText);
        return false;
    }
    m_keptCalibration = calibrationValue;
    m_host.BeginBusy();
    return true;
}

void SigCDModel::EndCalibrationDialog(bool ok, double newValue) {
    calibrationValue = ok ? static_cast<double>(static_cast<float>(newValue)) : m_keptCalibration;
    CDCalibrationFactor = calibrationValue;
    m_host.EndBusy();
}

void SigCDModel::StoreCalibration(double value) {
    calibrationValue = value;
    CDCalibrationFactor = value;
    const std::string path = ConfigPath(kCalibrationFile);
    if (WriteCalibrationFile(path, value))
        AppMessageBox(MB_OK, "%s", kCalibrationStoredText);
    else
        AppMessageBox(MB_ICONHAND, kCalibrationNotStoredFormat, path.c_str());
}

bool SigCDModel::SaveBackground() {
    DataStore copy;
    {
        AcquireLock hold(AcquireCriticalSection());
        copy = CDBaselineStore();
    }
    auto write = [&copy](const std::string& path) {
        try {
            return copy.WriteQelBinaryXFile(path);
        } catch (const std::exception&) {
            return false;
        }
    };
    bool ok = true;
    const std::string first = m_env.tempFolder + "/" + kBackgroundFile;
    if (m_env.tempFolder.empty() || !write(first)) {
        AppMessageBox(MB_ICONHAND, kBackgroundNotSavedFormat, first.c_str());
        ok = false;
    }
    const std::string folder = m_env.userDataFolder + "/Orvane/Quellmark/baselines";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (m_env.userDataFolder.empty() || !std::filesystem::is_directory(folder, ec)) {
        AppMessageBox(MB_ICONHAND, kBackgroundNotSavedFormat, folder.c_str());
        return false;
    }
    const std::string dated = DatedBackgroundPath(folder, m_env.localTime());
    if (!write(dated)) {
        AppMessageBox(MB_ICONHAND, kBackgroundNotSavedFormat, dated.c_str());
        return false;
    }
    return ok;
}

// ---- Messages ------------------------------------------------------------------------

void SigCDModel::OnEngineEvent(int id) {
    if (hidden) return;
    switch (id) {
    case 0:
        showEnabled = false;
        if (!backgroundRunning) {
            backgroundButton.enabled = false;
        } else {
            backgroundButton = {true, "Stop"};
            backgroundAvailable = false;
            ApplyRefreshRule();
        }
        break;
    case 1:
        showEnabled = true;
        if (!backgroundRunning) {
            backgroundButton.enabled = true;
        } else {
            backgroundButton.text = "&Background";
            autoSubtract = false;
            backgroundAvailable = false;
            backgroundRunning = false;
            ApplyRefreshRule();
        }
        break;
    case 2:
        showEnabled = true;
        if (calibrating) {
            calibrating = false;
            calibrationValue = CDCalibrationFactor.load();
        }
        if (!backgroundRunning) {
            backgroundButton.enabled = true;
        } else {
            SaveBackground();
            backgroundButton.text = "&Background";
            backgroundAvailable = true;
            backgroundRunning = false;
            ApplyRefreshRule();
        }
        break;
    default:
        break;
    }
}

intptr_t SigCDModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_REFRESH:
        ApplyRefreshRule();
        return 0;
    case WM_SEQUENCING_MODE:
        sequencingMode = static_cast<int>(lParam);
        return 0;
    case WM_HV_SETUP_RESULT:
        if (lParam == 4) hvChanged = true;
        return 0;
    case WM_HV_SETUP_MODIFIED:
    case WM_HV_SETUP_CLOSED:
        hvChanged = true;
        return 0;
    case WM_CD_CALIBRATION_RUN:
        if (wParam == 1) {
            calibrating = true;
            m_host.SetWaitCursor(true);
            m_host.PostToView(WM_ACQUIRE_REQUEST, 2, 0);
            m_host.SetWaitCursor(false);
        } else if (wParam == 2) {
            m_host.PostToView(WM_STOP_REQUEST, 0, 0);
        }
        return 0;
    case WM_CD_CALIBRATION_VALUE: {
        const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(lParam)) << 32) |
                              static_cast<uint32_t>(wParam);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        StoreCalibration(value);
        return 0;
    }
    case WM_ACQUIRE_EVENT:
        OnEngineEvent(static_cast<int>(wParam));
        return 0;
    default:
        return 0;
    }
}

void SigCDModel::OnDestroy() {
    hidden = true;
    SubscribeEngineEvents(false);
}
