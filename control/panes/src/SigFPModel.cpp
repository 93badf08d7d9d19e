/*
 * Drives a polarisation page: page settings become the property strings of an acquisition spec,
 * run requests are posted to the view, and engine events later commit or drop the result. The
 * Variant supplies the channel numbers, shared constants, data stores and warning texts, so the
 * same code serves a standard and a four-channel set-up. A pending flag is set before its request
 * is posted, because BuildDisplaySpec picks the spec from these flags. OnEngineEvent clears them
 * when the run ends. BeginSetHV and BeginCalibrate save the old values that EndSetHV and
 * EndCalibrate put back on cancel, so each pair must be called in that order.
 */
#include "panes/SigFPModel.h"

#include "panes/PageStoreFiles.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Config.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace {

double ConfigNumber(Config& config, const char* key, double fallback) {
    const std::string text = config.Get(key);
    double v = 0.0;
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos || !config.Has(key)) return fallback;
    // from_chars does not accept a leading plus, so without this step "+1.72" would end up as the
    // fallback.
    if (text[at] == '+') ++at;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v);
    (void)end;
    // from_chars reads "inf" and "nan" without an error, so the finite test is needed beside the
    // error code.
    return ec == std::errc() && std::isfinite(v) ? v : fallback;
}

} // namespace

SigFPModel::Variant SigFPModel::Variant::Standard() {
    Variant v;
    v.acChannel = 5;
    v.dcChannel = 4;
    // These are pointers to shared objects, not copies: a change made through the page is seen by
    // everything else that reads the same constants.
    v.constants = &FPCalibration;
    v.hvStore = &FPHVStore;
    v.backgroundStore = &FPBackgroundStore;
    v.totalWarning =
        "Warning!\n\nDisabling the measurement of the total fluorescence will prevent the data "
        "being converted\nfrom Polarisation units to Anisotropy units and vice-versa.\n\n";
    v.unsavedText = "The new FP Calibration value has been successfully applied.\nHowever they "
                    "have not been saved.  Please check file permissions.\n\n";
    return v;
}

SigFPModel::Variant SigFPModel::Variant::FourChannel() {
    Variant v;
    v.acChannel = 2;
    v.dcChannel = 3;
    v.constants = &FP4Calibration;
    v.hvStore = &FP4HVStore;
    v.backgroundStore = &FP4BackgroundStore;
    v.totalWarning = "Warning!\n\nDisabling the measurement of the total fluorescence will "
                     "prevent the data being converted\n\t\t\t   from Polarisation units to "
                     "Anisotropy units and vice-versa.\n\n";
    v.unsavedText = "The new FP Calibration value has been successfully applied.\n\t\t\t\t\t\t\t"
                    "   However they have not been saved.  Please check file permissions.\n\n";
    // Turns on the detector and demodulation checks in OnPageActivated; the standard variant goes
    // without them.
    v.fourChannel = true;
    return v;
}

SigFPModel::SigFPModel(PaneHost& host, Variant variant, Devices devices, std::string tempFolder)
    : SignalPageModel(host, kPageId), m_variant(variant), m_devices(devices),
      m_tempFolder(std::move(tempFolder)), m_preferences(DefaultPreferences()) {}

SigFPModel::~SigFPModel() { Destroy(); }

// Ends the subscription that OnPageActivated made, so that no engine event is directed at a page
// that is going away.
void SigFPModel::Destroy() { SubscribeEngineEvents(false); }

std::string SigFPModel::ConfigFile() const { return ConfigPath(kConfigName); }

// ---- Constants --------------------------------------------------------------------------

void SigFPModel::LoadConstants() {
    // Each key falls back on its own, so a file holding just "Cal:1.2" gives 1.2, 1.72, 0 and
    // -0.4318. Without a readable file the same four defaults apply.
    Config config(kConfigName);
    if (config.Exists() && config.IsOpen()) {
        calValue = ConfigNumber(config, "Cal", 1.0);
        gChan = ConfigNumber(config, "Gchan", 1.72);
        j0 = ConfigNumber(config, "J0", 0.0);
        j2 = ConfigNumber(config, "J2", -0.4318);
    } else {
        calValue = 1.0;
        gChan = 1.72;
        j0 = 0.0;
        j2 = -0.4318;
    }
    // The shared constants are set even when the defaults were used, so they agree with the page's
    // fields after loading.
    if (m_variant.constants) m_variant.constants->Set(calValue, gChan, j0, j2);
}

// Returns false after telling the user why the write failed. The values in memory stay in force
// either way.
bool SigFPModel::SaveConstants() {
    // Written where LoadConstants reads, so the next start finds it.
    const std::string path = ConfigFile();
    std::string why;
    const bool ok = support::WriteFileSafely(
        path,
        [this](std::ostream& out) {
            std::ostringstream text;
            // The classic locale keeps the decimal separator a point, which ConfigNumber needs:
            // "1,72" would be read back as 1. The stream's default precision writes six
            // significant digits, so 1.2345678 is stored as 1.23457.
            text.imbue(std::locale::classic());
            text << "# FPConf.conf\r\n#\r\n# Calibration and configuration parameters for "
                    "FP.\r\n#\r\n";
            text << "Cal:" << calValue << "\r\n";
            text << "Gchan:" << gChan << "\r\n";
            text << "J0:" << j0 << "\r\n";
            text << "J2:" << j2 << "\r\n\r\n";
            out << text.str();
        },
        support::IfExists::Replace, &why);
    if (!ok)
        AppMessageBox(MB_ICONEXCLAMATION, "%s",
                      support::WithWriteReason(m_variant.unsavedText, why).c_str());
    return ok;
}

bool SigFPModel::SaveStore(DataStore& (*store)(), const char* name) {
    const std::string path = m_tempFolder + "/" + name;
    std::string why;
    // The tests run left to right, so a null store function is not called, and an empty folder is
    // refused before the path, then just "/" and the name, can be used.
    if (!store || m_tempFolder.empty() ||
        !panes::WriteStoreFile(panes::CopyStore(store), path, &why)) {
        AppMessageBox(
            MB_ICONEXCLAMATION, "%s",
            support::WithWriteReason(support::Format(kFileErrorFormat, path.c_str()), why).c_str());
        return false;
    }
    return true;
}

// ---- Hooks --------------------------------------------------------------------------------

void SigFPModel::InitDialog() {
    LoadConstants();
    // Gives EndCalibrate a sound value to go back to, even before the first BeginCalibrate.
    savedCalValue = calValue;
    autoScale = m_preferences.autoScale != 0;
}

// Just keeps the record. autoScale follows the next time the page is shown or a display spec is
// built.
bool SigFPModel::ApplyPreferences(const PreferenceRecord& preferences) {
    m_preferences = preferences;
    return true;
}

// Mode 2 (raw) gives 4, mode 1 (anisotropy) gives 6, and other modes, taken as polarisation, give
// 5.
int SigFPModel::GetUnitsCode() const {
    return displayMode == 2 ? 4 : displayMode == 1 ? 6 : 5;
}

int SigFPModel::AddToTemplate(DataStore& templ) {
    // A page that is not showing leaves the template untouched but still reports success.
    if (!active) return 1;
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(std::string(kProperty) + (displayMode == 1 ? " -Ani" : " -Pol"));
    return 1;
}

// Writes one of three specs, according to what is pending. A normal run with displayMode 1,
// referenceHV and autoSubtract set yields the property name followed by " -refpm -autosub -Ani". A
// non-zero flag returns 0 before anything is changed.
int SigFPModel::BuildDisplaySpec(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    autoScale = m_preferences.autoScale != 0;
    const std::string hv = referenceHV ? " -refpm" : " -fixedhv";
    templ.properties = QLIB::Array<std::string>();
    // Auto-set is tested first and so wins over the other pending flags. Its spec carries -autopm
    // in place of the -refpm or -fixedhv choice, since the run itself finds the voltage.
    if (autoSetPending) {
        templ.AddProperty(std::string(kProperty) + " -autoset -autopm" +
                          (autoScale ? " -autoscale" : ""));
        templ.AddProperty("HV");
    } else if (backgroundPending || calibrationPending) {
        // Background and calibration runs record Voltage and leave out the display mode and total
        // fluorescence, so the user's display choices do not affect them.
        templ.AddProperty(kProperty + hv);
        templ.AddProperty("HV");
        templ.AddProperty("Voltage");
    } else {
        std::string p = kProperty + hv;
        if (autoSubtract) p += " -autosub";
        p += displayMode == 1 ? " -Ani" : displayMode == 2 ? " -Raw" : " -Pol";
        templ.AddProperty(p);
        if (totalFluorescence) templ.AddProperty("Fluorescence");
        templ.AddProperty("HV");
    }
    return 1;
}

int SigFPModel::AddDimensions(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    // A calibration run is tagged with the monochromator's present wavelength. Without a
    // monochromator the dimension is left out and the call still succeeds.
    if (calibrationPending && m_devices.mono)
        templ.AddDimension(Dimension("Wavelength", static_cast<float>(m_devices.mono->GetWavelengthNm())));
    return 1;
}

int SigFPModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    // Any non-zero direction means loading from the template; zero means storing into it.
    if (direction != 0) return LoadChannelSpec(templ);
    templ.title = templ.UpdateLastModified();
    return RunStoreHooks(templ, what, 0);
}

// Restores the display mode and total fluorescence from a stored spec. An empty spec, or one
// belonging to another kind of page, leaves the settings as they are and still returns 1.
int SigFPModel::LoadChannelSpec(DataStore& templ) {
    if (templ.properties.GetCount() == 0) return 1;
    const std::string p = templ.properties[0];
    // The prefix test alone would also let T-format specs through, so the -tformat token is
    // checked separately.
    if (p.rfind(kProperty, 0) != 0 || p.find("-tformat") != std::string::npos) return 1;
    // A spec with neither token is taken as polarisation, mode 0.
    displayMode = p.find("-Raw") != std::string::npos   ? 2
                  : p.find("-Ani") != std::string::npos ? 1
                                                        : 0;
    totalFluorescence = templ.GetPropertyIndex("Fluorescence") >= 0;
    return 1;
}

void SigFPModel::OnPageActivated(bool shown) {
    active = shown;
    // Cleared on hiding as well as on showing, so a run asked for on an earlier visit cannot shape
    // the next spec.
    calibrationPending = autoSetPending = false;
    if (shown) {
        SetUnitsCode(GetUnitsCode());
        // Neither message stops the activation: the page still opens and subscribes when a
        // detector is missing or refuses the demodulation setting.
        if (m_variant.fourChannel) {
            if (!m_devices.ac || !m_devices.dc)
                AppMessageBox(MB_ICONEXCLAMATION, "%s<%s>.", kNotConfiguredText,
                              m_host.SupportAddress().c_str());
            if (m_devices.ac && m_devices.ac->SetDemodulationFrequency(1, 0) != 0)
                AppMessageBox(MB_ICONEXCLAMATION, "%s", kDemodulationText);
        }
        autoScale = m_preferences.autoScale != 0;
    }
    // The subscription follows visibility, so a hidden page does not react to runs started from
    // elsewhere.
    SubscribeEngineEvents(shown);
}

// ---- Controls and runs ----------------------------------------------------------------------

void SigFPModel::OnDisplayMode(int mode) {
    displayMode = mode;
    SetUnitsCode(mode == 1 ? 6 : 5);
}

void SigFPModel::OnTotalFluorescence(bool on) {
    totalFluorescence = on;
    // This is a notice, not a question: the setting has already changed when it appears.
    if (!on) AppMessageBox(MB_ICONEXCLAMATION, "%s", m_variant.totalWarning);
}

// Works as a toggle: the first call requests a background run, and a call while one is pending
// requests a stop. The stop leaves backgroundPending set; OnEngineEvent clears it once the engine
// reports the end.
void SigFPModel::OnBackground() {
    m_host.SetWaitCursor(true);
    // The same code goes with the start and the stop request: 3 when sequencingMode is 1,
    // otherwise 1.
    const uintptr_t code = sequencingMode == 1 ? 3 : 1;
    if (!backgroundPending) {
        backgroundPending = true;
        m_host.PostToView(WM_ACQUIRE_REQUEST, code, 0);
    } else {
        m_host.PostToView(WM_STOP_REQUEST, code, 0);
    }
    m_host.SetWaitCursor(false);
}

void SigFPModel::StartRun(bool calibration) {
    m_host.SetWaitCursor(true);
    (calibration ? calibrationPending : autoSetPending) = true;
    m_host.PostToView(WM_ACQUIRE_REQUEST, calibration ? 2 : 3, 0);
    m_host.SetWaitCursor(false);
}

// Remembers the detector target and reference state for EndSetHV. With no detector it returns
// false and changes nothing, and the caller should not go on.
bool SigFPModel::BeginSetHV(float* oldTarget) {
    if (!m_devices.dc) {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", kNoDetectorText);
        return false;
    }
    m_oldTarget = m_devices.dc->GetTarget();
    m_oldReference = referenceHV;
    // Runs made while the voltage is being set therefore use -fixedhv and not the stored
    // reference.
    referenceHV = false;
    if (oldTarget) *oldTarget = m_oldTarget;
    return true;
}

void SigFPModel::EndSetHV(bool accepted, float target, bool autoSetDone) {
    if (!m_devices.dc) return;
    if (accepted) {
        m_devices.dc->SetTarget(target);
        // A target typed by hand has no reference data behind it, so the reference is used, and
        // its store saved, just when auto-set has run.
        referenceHV = autoSetDone;
        if (referenceHV) SaveStore(m_variant.hvStore, kHVFile);
    } else {
        m_devices.dc->SetTarget(m_oldTarget);
        // Cancelling brings back the old target, but a completed auto-set still leaves reference
        // mode on, even if m_oldReference was false.
        referenceHV = autoSetDone ? true : m_oldReference;
    }
}

double SigFPModel::BeginCalibrate() {
    savedCalValue = calValue;
    // The m_busy guard keeps BeginBusy and EndBusy paired when either method is called twice.
    if (!m_busy) m_host.BeginBusy();
    m_busy = true;
    return calValue;
}

// On cancel the saved value also goes back into the shared constants, undoing what a calibration
// run may have put there. Nothing is written to disk here; OnCalibrationValue does that.
void SigFPModel::EndCalibrate(bool accepted, double value) {
    calValue = accepted ? value : savedCalValue;
    if (m_variant.constants) m_variant.constants->Cal = calValue;
    if (m_busy) m_host.EndBusy();
    m_busy = false;
}

void SigFPModel::OnCalibrationValue(double value) {
    // Both limits are excluded, and the negated form also turns away NaN, for which every
    // comparison is false.
    if (!(value > 0.0 && value < 10.0)) {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", kBadValueText);
        return;
    }
    calValue = value;
    if (m_variant.constants) m_variant.constants->Cal = value;
    // SaveConstants reports its own failure, so just the success message is needed here.
    if (SaveConstants()) AppMessageBox(MB_ICONINFORMATION, "%s", kSavedText);
}

// Event 2 is treated as a completed run and its results are kept; event 1 drops the pending work
// without saving. Other events return early and leave the flags alone.
void SigFPModel::OnEngineEvent(int event) {
    if (event == 2) {
        if (backgroundPending) {
            SaveStore(m_variant.backgroundStore, kBackgroundFile);
            backgroundPending = false;
        }
        if (calibrationPending) {
            calibrationPending = false;
            // The result is read back from the shared constants, so the page shows the value now
            // in force.
            if (m_variant.constants) calValue = m_variant.constants->Cal;
        }
    } else if (event == 1) {
        backgroundPending = calibrationPending = false;
    } else {
        return;
    }
    autoSetPending = false;
}

intptr_t SigFPModel::OnMessageValue(const PrivateMessage& m) {
    if (const msg::CalibrationValue* v = m.Value<WM_FP_CALIBRATION_VALUE>())
        OnCalibrationValue(v->value);
    return 0;
}

intptr_t SigFPModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_FP_CALIBRATION_RUN:
    case WM_FP_AUTOSET_RUN:
        // For both run messages, wParam 1 starts and 2 asks for a stop; other values are ignored.
        // Stopping leaves the pending flag to OnEngineEvent.
        if (wParam == 1) StartRun(message == WM_FP_CALIBRATION_RUN);
        else if (wParam == 2) m_host.PostToView(WM_STOP_REQUEST, 0, 0);
        return 0;
    case WM_FP_HV_APPLIED:
        referenceHV = wParam != 0;
        if (referenceHV) SaveStore(m_variant.hvStore, kHVFile);
        AppMessageBox(MB_ICONINFORMATION, "%s", kHVAppliedText);
        return 0;
    case WM_ACQUIRE_EVENT: OnEngineEvent(static_cast<int>(wParam)); return 0;
    // The mode arrives in lParam, unlike the other messages here, and OnBackground uses it to
    // choose its request code.
    case WM_SEQUENCING_MODE: sequencingMode = static_cast<int>(lParam); return 0;
    default: return 0;
    }
}
