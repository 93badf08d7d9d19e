#include "panes/SigLDModel.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Config.h"
#include "devices/Pmu.h"
#include "panes/PageStoreFiles.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <fstream>

SigLDModel::SigLDModel(PaneHost& host, Environment env, Devices devices)
    : SignalPageModel(host, kPageId), m_env(std::move(env)), m_devices(devices) {}

SigLDModel::~SigLDModel() = default;

void SigLDModel::OnInitDialog() {
    fluorescence = false;
    inactive = true;
    autoPM = true;
    absorbance = true;
    Configure();
}

void SigLDModel::Configure() {
    if (configured) return;
    Config conf(kConfigFile);
    if (conf.Exists()) {
        LDCalibrationFactor = devices::AtoF(conf.Get("CalFac:1.235"));
        LDChannelGain = devices::AtoF(conf.Get("Gchan:1.0"));
        LDBesselJ0 = devices::AtoF(conf.Get("J0:0.0"));
        LDBesselJ2 = devices::AtoF(conf.Get("J2:0.4318"));
    }
    const std::string absPath = ConfigPath(SigCDModel::kAutoAbsFile);
    double value = 0.0;
    if (SigCDModel::ReadNumberFile(absPath, value)) {
        autoAbsValue = value;
        LDAutoAbsFactor = value;
    } else {
        AppMessageBox(MB_ICONHAND, SigCDModel::kNoAutoAbsFormat, absPath.c_str());
        absorbance = false;
    }
    PMU* flu = m_devices.channels[3];
    const int type = flu ? flu->GetModuleWord2() : 0;
    fluorescenceEnabled = type == 1 || type == 6;
    autoSubtractEnabled = backgroundAvailable;
    autoScale = m_preferences.autoScale != 0;
    configured = true;
}

// ---- Template ----------------------------------------------------------------------

int SigLDModel::AddToTemplate(DataStore& templ) {
    std::string p = "LinearDichroism";
    if (autoPM && !hvChanged) p += " -autopm";
    p += " -deltaa";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    return 1;
}

int SigLDModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    if (direction == 0) {
        templateTitle = templ.UpdateLastModified();
        templ.title = templateTitle;
        if (what == 1) return 1;
        BuildDisplaySpec(templ, 0);
        return 1;
    }
    templateTitle = templ.title;
    if (templ.GetPropertyCount() < 1) return 1;
    const std::string s = templ.GetPropertyName(0);
    if (s.rfind("LinearDichroism", 0) != 0) return 1;
    autoPM = true;
    if (s.find("-autopm") != std::string::npos) autoPM = true;
    if (s.find("-noautopm") != std::string::npos) autoPM = false;
    autoSubtract = false;
    if (templ.GetPropertyIndex("Absorbance") >= 0) absorbance = true;
    if (templ.GetPropertyIndex("Fluorescence") >= 0) fluorescence = true;
    return 1;
}

int SigLDModel::StoreProperties(DataStore&) { return 1; }

bool SigLDModel::ApplyPreferences(const PreferenceRecord& preferences) {
    m_preferences = preferences;
    return true;
}

int SigLDModel::BuildDisplaySpec(DataStore& templ, int flag) {
    autoScale = m_preferences.autoScale != 0;
    if (flag != 0) return 0;
    bool withAbs = false;
    if (backgroundPending)
        absorbance = true;
    else
        withAbs = backgroundAvailable && absorbance;
    std::string p = "LinearDichroism";
    p += autoPM ? " -autopm" : " -noautopm";
    p += " -deltaa";
    if (autoSubtract) p += " -autosub";
    if (absorbance) p += " -autoabs";
    if (autoScale) p += " -autoscale";
    templ.properties = QLIB::Array<std::string>();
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

int SigLDModel::AddDimensions(DataStore&, int flag) { return flag == 0 ? 1 : 0; }

void SigLDModel::OnPageActivated(bool shown) {
    if (shown) {
        SetUnitsCode(1);
        PMU* ac = m_devices.channels[5];
        const int type = ac ? ac->GetModuleWord2() : 0;
        if ((type == 2 || type == 4) && ac->SetDemodulationFrequency(1, 1) != 0)
            AppMessageBox(MB_OK, "%s", kDemodulationText);
        SubscribeEngineEvents(true);
        inactive = false;
    } else {
        inactive = true;
        SubscribeEngineEvents(false);
    }
}

// ---- Background --------------------------------------------------------------------

void SigLDModel::RefreshAutoSubtract() {
    autoSubtractEnabled = backgroundAvailable;
    if (!backgroundAvailable) autoSubtract = false;
}

void SigLDModel::OnBackground() {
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

bool SigLDModel::SaveBackground() {
    const std::string path = m_env.tempFolder + "/" + kBackgroundFile;
    if (m_env.tempFolder.empty() ||
        !panes::WriteStoreFile(panes::CopyStore(&LDBaselineStore), path)) {
        AppMessageBox(MB_ICONHAND, kBackgroundNotSavedFormat, path.c_str());
        return false;
    }
    return true;
}

bool SigLDModel::OnRecall() {
    const std::string path = m_env.tempFolder + "/" + kBackgroundFile;
    if (m_env.tempFolder.empty() || !std::ifstream(path, std::ios::binary)) {
        AppMessageBox(MB_ICONINFORMATION, kRecallOpenFormat, path.c_str());
        return false;
    }
    DataStore loaded;
    if (!panes::LoadStoreFile(path, loaded)) {
        AppMessageBox(MB_ICONINFORMATION, kRecallReadFormat, path.c_str());
        return false;
    }
    const bool ok = panes::ReplaceStore(&LDBaselineStore, loaded, m_env.runActive);
    if (ok) {
        backgroundAvailable = true;
        AppMessageBox(MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_TASKMODAL, "%s", kRecalledText);
    }
    // A store that could not be replaced keeps the state it had.
    autoSubtractEnabled = backgroundAvailable;
    return ok;
}

// ---- Messages ----------------------------------------------------------------------

void SigLDModel::OnEngineEvent(int id) {
    if (inactive) return;
    switch (id) {
    case 0:
        recallEnabled = false;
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
        recallEnabled = true;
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

intptr_t SigLDModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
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

void SigLDModel::OnDestroy() {
    inactive = true;
    SubscribeEngineEvents(false);
}
