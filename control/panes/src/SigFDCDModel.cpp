#include "panes/SigFDCDModel.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "devices/Apd.h"
#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <cmath>
#include <locale>
#include <sstream>

SigFDCDModel::Devices SigFDCDModel::Devices::Current() {
    Devices d;
    static_cast<PemPageModel::Devices&>(d) = PemPageModel::Devices::Current();
    d.apd = g_APD;
    return d;
}

SigCDModel::CalibrationRead SigFDCDModel::ReadCalibration(double& value) {
    Config conf(kConfigFile);
    if (!conf.IsOpen()) return SigCDModel::CalibrationRead::Missing;
    const double v = devices::AtoF(conf.Get("Cal"));
    if (!SigCDModel::IsValidCalibration(v)) return SigCDModel::CalibrationRead::Invalid;
    value = v;
    return SigCDModel::CalibrationRead::Ok;
}

bool SigFDCDModel::WriteCalibration(double value) {
    std::ostringstream number;
    number.imbue(std::locale::classic());
    number << value;
    return devices::WriteConfigFile(
        Config(kConfigFile).Path(),
        {"#", "# Fluorescence Detected Circular Dichroism (FDCD) calibration file.", "#",
         "# THIS IS AN AUTOMATICALLY GENERATED FILE", "#     **** DO NOT EDIT ****", "#",
         "Cal:" + number.str(), "#"});
}

SigFDCDModel::SigFDCDModel(PaneHost& host, Devices devices)
    : PemPageModel(host, kPageId, devices), m_apd(devices.apd) {
    SetUnitsCode(0);
}

SigFDCDModel::~SigFDCDModel() = default;

void SigFDCDModel::OnInitDialog() {
    auxFluorescence = false;
    hidden = true;
    units = 1;
    autoPM = true;
    Initialise();
}

void SigFDCDModel::Initialise() {
    if (initialised) return;
    SetPemForCD(m_devices.pem);
    TakeAutoScale();
    calibrationEnabled = m_host.IsAdministrator();
    if (m_apd && m_apd->IsConnected()) {
        m_signal = m_devices.channels[3];
        m_second = m_devices.channels[2];
    } else {
        m_signal = m_devices.channels[4];
        m_second = m_devices.channels[5];
    }
    detectorsReady = BothAnswer(m_signal, m_second);

    const std::string path = Config(kConfigFile).Path();
    double value = 0.0;
    switch (ReadCalibration(value)) {
    case SigCDModel::CalibrationRead::Ok:
        calibrationValue = value;
        FDCDCalibrationFactor = value;
        break;
    case SigCDModel::CalibrationRead::Missing:
        AppMessageBox(MB_ICONHAND, SigCDModel::kNoCalibrationFormat, path.c_str());
        AppMessageBox(MB_ICONHAND, SigCDModel::kInvalidCalibrationFormat, path.c_str());
        calibrationValue = FDCDCalibrationFactor.load(); // the factor in force stays
        break;
    case SigCDModel::CalibrationRead::Invalid:
        AppMessageBox(MB_ICONHAND, SigCDModel::kInvalidCalibrationFormat, path.c_str());
        calibrationValue = FDCDCalibrationFactor.load();
        break;
    }
    initialised = true;
}

// ---- Template ----------------------------------------------------------------------

int SigFDCDModel::AddToTemplate(DataStore& templ) {
    // The idle template: its "-fdcd" makes the factory build the FDCD
    // client, with the FDCD detectors and calibration factor.
    std::string p = "CircularDichroism -fdcd";
    if (autoPM && !hvChanged) p += " -autopm";
    p += units == 0 ? " -deltaa" : " -mdeg";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    return 1;
}

int SigFDCDModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    if (direction != 0) return LoadChannelSpec(templ);
    if (!detectorsReady) return 0;
    return StoreChannelSpec(templ, what, 0);
}

int SigFDCDModel::LoadChannelSpec(DataStore& templ) {
    templateTitle = templ.title;
    if (templ.GetPropertyCount() < 1) return 1;
    const std::string s = templ.GetPropertyName(0);
    if (s.rfind("CircularDichroism", 0) != 0 || s.find("-fdcd") == std::string::npos) return 1;
    units = s.find("-deltaa") != std::string::npos ? 0 : 1;
    autoPM = s.find("-noautopm") == std::string::npos;
    auxFluorescence = templ.GetPropertyIndex("Fluorescence") >= 0;
    return 1;
}

int SigFDCDModel::StoreProperties(DataStore& templ) {
    return SetPropertyEntry(templ.settings, "CDUnits", std::to_string(units)) ? 1 : 0;
}

bool SigFDCDModel::ApplyPreferences(const PreferenceRecord& preferences) {
    PemPageModel::ApplyPreferences(preferences);
    units = preferences.cdMode;
    auxFluorescence = preferences.cdAuxFlu != 0;
    return true;
}

int SigFDCDModel::BuildDisplaySpec(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    TakeAutoScale();
    std::string p = "CircularDichroism -fdcd" + AutoPMToken();
    p += units == 0 ? " -deltaa" : " -mdeg";
    if (autoScale) p += " -autoscale";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    if (auxFluorescence) templ.AddProperty("Fluorescence");
    templ.AddProperty("HV");
    templ.AddProperty("Voltage");
    if (m_signal) SetHvRemark(templ, m_signal->GetModuleWord1(), m_signal, "v");
    return 1;
}

int SigFDCDModel::AddDimensions(DataStore&, int flag) { return flag == 0 ? 1 : 0; }

void SigFDCDModel::OnPageActivated(bool shown) {
    if (shown) {
        SetUnitsCode(units == 0 ? 1 : 0);
        if (detectorsReady && m_second && m_second->SetDemodulationFrequency(0, 0) != 0)
            AppMessageBox(MB_OK, "%s", SigCDModel::kDemodulationText);
    }
    SetShown(shown);
}

void SigFDCDModel::OnUnits(int value) {
    units = value == 0 ? 0 : 1;
    SetUnitsCode(units == 0 ? 1 : 0);
}

bool SigFDCDModel::IsPageDetector(intptr_t channel) const {
    return m_signal && m_signal->GetModuleWord1() == static_cast<int>(channel);
}

intptr_t SigFDCDModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message != WM_ACQUIRE_EVENT) return PemPageModel::OnMessage(message, wParam, lParam);
    if (hidden) return 0;
    // A run in progress: no calibration; afterwards again for those who may.
    calibrationEnabled = wParam != 0 && m_host.IsAdministrator();
    return 0;
}

// ---- Calibration dialog ------------------------------------------------------------

FDCDCalibModel::FDCDCalibModel(PaneHost& host) : m_host(host) {}

void FDCDCalibModel::OnInitDialog() {
    saveEnabled = m_host.IsAdministrator();
    applyEnabled = false;
    calValue = initialValue = FDCDCalibrationFactor.load();
}

void FDCDCalibModel::OnApply() {
    FDCDCalibrationFactor = calValue;
    applyEnabled = false;
}

void FDCDCalibModel::OnHelp() { AppMessageBox(MB_OK, "%s", kHelpText); }

bool FDCDCalibModel::OnSave() {
    FDCDCalibrationFactor = calValue;
    applyEnabled = false;
    if (!m_host.IsAdministrator()) {
        m_host.Beep();
        return false;
    }
    if (!SigFDCDModel::WriteCalibration(calValue)) {
        m_host.Beep();
        AppMessageBox(MB_OK, kNotSavedFormat, Config(SigFDCDModel::kConfigFile).Path().c_str());
        saved = false;
        return false;
    }
    AppMessageBox(MB_OK, "%s", kSavedText);
    saved = true;
    return true;
}

bool FDCDCalibModel::OnAccept() {
    FDCDCalibrationFactor = calValue;
    const float change = static_cast<float>(calValue - initialValue);
    if (m_host.IsAdministrator() && std::fabs(change) > 1.1920929e-7f && !saved) {
        const int answer =
            AppMessageBox(MB_YESNOCANCEL | MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_TASKMODAL,
                          "%s", kSaveQuestion);
        if (answer == IDCANCEL) return false;
        if (answer == IDYES) OnSave();
    }
    return true;
}
