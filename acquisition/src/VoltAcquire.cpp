// VoltAcquire: construction, the dimension-layout check, the template's
// option tokens and method settings, and the channel set-up of the
// acquisition electronics.

#include "acquisition/VoltAcquire.h"

#include "ControllerReading.h"
#include "EngineSteps.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/HvRemarks.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/AutoCellchanger.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "devices/Titrator.h"
#include "support/CText.h"
#include "support/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kEngineFailedText = "Error creating data acquisition engine.";

// LookUpIndices uses the place in this table as the engine's dimension number, so the order has to
// follow the Dim constants.
constexpr const char* kDimNames[VoltAcquire::DimCount] = {
    vocabulary::kConcentration, vocabulary::kVolume,  vocabulary::kTemperature,
    vocabulary::kCell,          vocabulary::kRepeat,  vocabulary::kWavelength,
    vocabulary::kTime,          vocabulary::kChannel,
};
// Ordered by the Prop constants in the same way. At PropVoltage the signal property handed to
// LookUpIndices is used instead of the entry.
constexpr const char* kPropNames[VoltAcquire::PropCountOf] = {
    vocabulary::kHV, vocabulary::kVoltage, vocabulary::kCount, vocabulary::kTemperature, "pH",
    "NCO",
};

using enginesteps::IsDetectorValue;

// Seconds of a settings text to milliseconds, trunc(x x 1000 + 0.5).
int SecondsToMs(const std::string& text) {
    // Adding 0.5 before the cut rounds positive times to the nearest millisecond: 0.0126 s gives
    // 13.1 and so 13.
    const double ms = std::trunc(support::LeadingDouble(text) * 1000.0 + 0.5);
    // Converting NaN or an out-of-range double to int is undefined, hence this test and the limits
    // below.
    if (std::isnan(ms)) {
        return 0;
    }
    return static_cast<int>(
        std::clamp(ms, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// A whole number of a template within the range of int.
int ToInt(long value) {
    return static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// The order matters: ParseOptions needs the indices, and its success guarantees the raw store that
// ReadRunSettings dereferences. When it fails the constructor throws, so the destructor does not
// run and does not stop the acquisition.
VoltAcquire::VoltAcquire(AcquireClient* owner) : RawStoreEngine(owner, DimCount, PropCountOf) {
    LookUpIndices(vocabulary::kVoltage);
    if (!VoltAcquire::ParseOptions()) {
        throw std::runtime_error(kEngineFailedText);
    }
    ReadRunSettings();
    TakeHvRemarks();
}

// Only looks up the indices; options, settings and high-voltage remarks are left to the code that
// uses this constructor. With drivesElectronics false the destructor leaves the acquisition alone.
VoltAcquire::VoltAcquire(AcquireClient* owner, const char* signalProperty, bool drivesElectronics)
    : RawStoreEngine(owner, DimCount, PropCountOf), m_drivesElectronics(drivesElectronics) {
    LookUpIndices(signalProperty);
}

void VoltAcquire::LookUpIndices(const char* signalProperty) {
    m_controllerReading = std::make_unique<ControllerReading>(
        enginesteps::ReadControllerTemperature, std::chrono::milliseconds(kControllerReadingWaitMs));
    m_endStep = std::make_unique<enginesteps::EndStep>();
    m_handed = std::make_unique<enginesteps::HandedWork>();
    // The stores come first, since the names are looked up in the raw one. Without it the indices
    // keep the -1 of the base constructor.
    TakeStores();
    if (m_raw) {
        for (int d = 0; d < DimCount; ++d) {
            m_dim[d] = m_raw->GetDimensionIndex(kDimNames[d]);
        }
        for (int p = 0; p < PropCountOf; ++p) {
            m_prop[p] = m_raw->GetPropertyIndex(p == PropVoltage ? signalProperty : kPropNames[p]);
        }
    }
    m_stateEntry = m_dischargeEnd = Now();
    m_state = StateInitialising;
    m_remembered = StatePaused;
    LastLivePoint = -1;
}

void VoltAcquire::ReadRunSettings() {
    // Defaults for a template without these entries, the settling time in milliseconds. They have
    // to be set before ReadSettings, which would otherwise have its values overwritten.
    m_temperatureTolerance = static_cast<double>(0.2f);
    m_endTemperature = 20.0;
    m_settlingTime = 30000;
    ReadSettings(m_raw->settings);
}

VoltAcquire::~VoltAcquire() {
    if (m_state != StateEnd && m_drivesElectronics && g_Acquire) {
        g_Acquire->StopAcquisition();
    }
}

// ---- The channels' high-voltage remarks ------------------------------------

void VoltAcquire::TakeHvRemarks() {
    // What the template wrote is the voltage when it was built (the idle
    // monitor may have switched it off, AutoPM sets it later): the run
    // writes its own. The template (the result store) is not served yet.
    if (!m_raw) {
        return;
    }
    m_hvRemarks = hvremarks::TakeOut(*m_raw);
    // The remarks taken from the result store are not kept: only those of the raw store are
    // written again. One store in both roles is not searched twice.
    if (DataStore* result = m_client ? m_client->GetResultStore() : nullptr; result && result != m_raw) {
        hvremarks::TakeOut(*result);
    }
}

// Exchanging the list for an empty one makes further calls do nothing. Without a raw store the
// list is empty too, so m_raw is not dereferenced then.
void VoltAcquire::WriteHvRemarks() {
    // Once, at the run's first point: as the "HV" property holds it there.
    for (const hvremarks::Named& named : std::exchange(m_hvRemarks, {})) {
        for (int i = 0; i < Count(DimChannel); ++i) {
            PMU* channel = m_channels[static_cast<size_t>(i)];
            // The first channel with the remark's detector number supplies the voltage; a remark
            // whose detector has no such channel is not written.
            if (channel && DetectorOf(i) == named.detector) {
                hvremarks::Write(*m_raw, named, static_cast<float>(channel->GetHVValue()));
                break;
            }
        }
    }
}

// ---- Dimension helpers -----------------------------------------------------

int VoltAcquire::DetectorOf(int i) const {
    // Channel values are floats that stand for table indices. ParseOptions tests each with
    // IsDetectorValue before it uses the result as an index.
    return static_cast<int>(Value(DimChannel, i));
}

// ---- Dimension layout ------------------------------------------------------

bool VoltAcquire::CheckDimensions(bool channelRequired) {
    if (!m_raw || m_raw->GetDimensionCount() < 1 || m_raw->GetDimensionCount() > 4) {
        return false;
    }
    if ((channelRequired && !Has(DimChannel)) || (!Has(DimWavelength) && !Has(DimTime))) {
        return false;
    }
    // A cell dimension needs a changer and excludes titration. Together with Time it allows one
    // wavelength at most: Cell, Time and a single wavelength pass here, two wavelengths fail.
    if (Has(DimCell)) {
        if (!g_CellChanger || Has(DimConcentration) || Has(DimVolume)) {
            return false;
        }
        if (Has(DimTime) && Count(DimWavelength) > 1) {
            return false;
        }
        // This runs before ParseScanOptions, so a Temperature dimension counts here even if it has
        // no "-set" and is dropped later.
        if (Has(DimTime) && (Has(DimTemperature) || Has(DimRepeat))) {
            return false;
        }
    }
    if (Has(DimConcentration) && Has(DimVolume)) {
        return false;
    }
    if ((Has(DimConcentration) || Has(DimVolume)) && (!g_Titrator || !g_Titrator->IsConnected())) {
        return false;
    }
    return true;
}

// ---- Options ---------------------------------------------------------------

bool VoltAcquire::ParseOptions() {
    if (!CheckDimensions()) {
        return false;
    }
    if (g_Acquire) {
        ReportError(g_Acquire->SetTriggerMode(0));
    }
    if (!m_raw) {
        return false;
    }

    SelectMonochromator();

    // Detector channels, one per "Channel" value. A value that names no
    // detector of the table is refused rather than read past its end.
    const int channels = Count(DimChannel);
    m_channels.assign(static_cast<size_t>(channels), nullptr);
    for (int i = channels - 1; i >= 0; --i) {
        if (!IsDetectorValue(Value(DimChannel, i))) {
            return false;
        }
        m_channels[static_cast<size_t>(i)] = g_DetectorChannel[DetectorOf(i)];
    }

    m_autoPM = PropHasToken(PropVoltage, "-autopm");
    m_refAutoPM = PropHasToken(PropVoltage, "-refpm");

    if (g_Acquire && g_Acquire->GetDetectorLowHVLimit() > 0.0) {
        DetectorLowHVLimit = g_Acquire->GetDetectorLowHVLimit();
    }

    // Trigger, over-sampling and live kinetics.
    if (Has(DimTime)) {
        // With a Time dimension over-sampling is off unless "-ovs" asks for it; without one it is
        // on. The Count property can still switch it off through "-noovs ", so the electronics are
        // told only after that.
        m_autoRange = DimHasToken(DimTime, "-ovs");
        m_liveKinetic = LiveKineticSetting;
    } else {
        m_autoRange = true;
        m_liveKinetic = false;
    }
    ReadTriggerMode();

    // Sample sizes and sampling.
    if (HasProp(PropCount)) {
        const std::string& text = m_raw->properties[m_prop[PropCount]];
        // The flags tell a given 0 from an absent token: only values found in the text reach the
        // electronics.
        bool hasSize = false;
        bool hasMin = false;
        bool hasMax = false;
        bool hasPeriod = false;
        const long size = vocabulary::TokenInteger(text, "-current ", 0, &hasSize);
        const long minimum = vocabulary::TokenInteger(text, "-min ", 0, &hasMin);
        const long maximum = vocabulary::TokenInteger(text, "-max ", 0, &hasMax);
        const long period = vocabulary::TokenInteger(text, "-sampleperiod ", 0, &hasPeriod);
        // "-auto " wins when both tokens are there, and the deviation of "-adaptive " is then not
        // read.
        if (vocabulary::HasToken(text, "-auto ")) {
            m_autoSampleCount = true;
        } else if (vocabulary::HasToken(text, "-adaptive ")) {
            m_autoSampleCount = true;
            if (g_Acquire) {
                g_Acquire->SetStdDev(vocabulary::TokenValue(text, "-adaptive ", 0.0));
            }
        } else {
            m_autoSampleCount = false;
        }
        if (hasPeriod && g_Acquire) {
            // The token holds tenths: 25 becomes 2.5.
            ReportError(g_Acquire->SetSamplePeriod(static_cast<float>(period / 10.0)));
        }
        if (vocabulary::HasToken(text, "-noovs ")) {
            m_autoRange = false;
        }
        if (g_Acquire) {
            if (hasMin) {
                g_Acquire->SetMinSampleSize(ToInt(minimum));
            }
            if (hasMax) {
                g_Acquire->SetMaxSampleSize(ToInt(maximum));
            }
            if (hasSize) {
                g_Acquire->SetSampleSize(ToInt(size));
            }
        }
    }
    if (g_Acquire) {
        g_Acquire->SetAutoRange(m_autoRange);
    }

    return ParseScanOptions();
}

void VoltAcquire::SelectMonochromator() {
    // The emission monochromator is used only when it exists and the dimension asks for it.
    // Otherwise g_Mono is taken, which may be null, so m_mono is tested before use.
    if (Has(DimWavelength) && g_EmMono && DimHasToken(DimWavelength, "-emmono")) {
        m_mono = g_EmMono;
    } else {
        m_mono = g_Mono;
    }
}

void VoltAcquire::ReadTriggerMode() {
    m_triggerMode = 0;
    if (Has(DimTime)) {
        // The first token found decides, and the test at the end takes back a mode the present
        // unit does not match: "-trigger" gives 1, but ends as 0 when the unit is not kinetic.
        if (DimHasToken(DimTime, "-trigger")) {
            m_triggerMode = 1;
        } else if (DimHasToken(DimTime, "-remotetrigger")) {
            m_triggerMode = 2;
        } else if (DimHasToken(DimTime, "-pretrigger")) {
            m_triggerMode = 3;
        }
        SetPositionSync(DimTime, 0);
    }
    const bool kinetic = g_vSHU && g_vSHU->IsKinetic();
    const int selection = g_vSHU ? g_vSHU->GetSelection() : vSHU::kNone;
    if ((m_triggerMode == 1 && !kinetic) || (m_triggerMode == 2 && selection != vSHU::kVR5000) ||
        (m_triggerMode == 3 && selection != vSHU::kKSHU)) {
        m_triggerMode = 0;
    }
}

bool VoltAcquire::ParseScanOptions() {
    // Wavelength: bandwidth of the electronics-unit monochromator.
    if (Has(DimWavelength)) {
        // Relies on SelectMonochromator having set m_mono. With "-en 1.5" the bandwidth is set to
        // 15 tenths; without the token it is left as it is.
        if (m_mono && m_mono->GetMonoType() == 5 && g_EUMono) {
            bool found = false;
            const double nm = vocabulary::TokenValue(DimName(DimWavelength), "-en ", 0.0, &found);
            if (found) {
                ReportError(m_mono->SetBandwidth(RoundTenths(nm * 10.0)));
            }
        }
        SetPositionSync(DimWavelength, 0);
    }

    // Temperature: controlled and stepped only with "-set".
    if (Has(DimTemperature)) {
        if (!DimHasToken(DimTemperature, "-set")) {
            // Dropping the index makes the engine treat the dimension as absent from here on,
            // although the store keeps it.
            m_dim[DimTemperature] = -1;
        } else {
            if (DimHasToken(DimTemperature, "-ramp")) {
                m_ramp = true;
                // A bare "-ramp" keeps this rate; a number after it replaces it.
                m_rampRate = 1.0;
                bool found = false;
                const double rate =
                    vocabulary::TokenValue(DimName(DimTemperature), "-ramp ", 1.0, &found);
                if (found) {
                    m_rampRate = rate;
                }
            }
            m_overwriteTemperatures = true;
            // "-ovw" is tested last and so wins over "-noovw"; with neither, temperatures are
            // overwritten.
            if (DimHasToken(DimTemperature, "-noovw")) {
                m_overwriteTemperatures = false;
            }
            if (DimHasToken(DimTemperature, "-ovw")) {
                m_overwriteTemperatures = true;
            }
            SetPositionSync(DimTemperature, 0);
        }
    }

    // Titration.
    if (Has(DimConcentration)) {
        // A titration needs at least one value, since position 0, set next, does not exist in an
        // empty dimension.
        if (Count(DimConcentration) < 1) {
            return false;
        }
        SetPositionSync(DimConcentration, 0);
        if (g_Titrator) {
            ReportError(g_Titrator->SetConcentration(0.0f));
        }
    }
    if (Has(DimVolume)) {
        if (Count(DimVolume) < 1) {
            return false;
        }
        SetPositionSync(DimVolume, 0);
    }
    return true;
}

// A missing entry leaves its member as it was. Settling and stirring times are written in seconds
// and kept in milliseconds, so a stirring time of 2.5 becomes 2500; the tolerance and the end
// temperature are taken as written.
void VoltAcquire::ReadSettings(QLIB::Array<std::string> settings) {
    std::string value;
    if (GetPropertyEntryByName(settings, "ShuTemp_SettlingTime", value)) {
        m_settlingTime = SecondsToMs(value);
    }
    if (GetPropertyEntryByName(settings, "ShuTemp_TempTolerance", value)) {
        m_temperatureTolerance = support::LeadingDouble(value);
    }
    if (GetPropertyEntryByName(settings, "ShuTemp_EndTemp", value)) {
        m_endTemperature = support::LeadingDouble(value);
    }
    if (GetPropertyEntryByName(settings, "ShuStirrer_AutoStirrer", value)) {
        m_autoStirrerMode = support::LeadingInteger<int>(value);
    }
    if (GetPropertyEntryByName(settings, "ShuStirrer_StirTime", value)) {
        m_stirTime = SecondsToMs(value);
    }
    if (GetPropertyEntryByName(settings, "ShuStirrer_StirStopTime", value)) {
        m_stirStopTime = SecondsToMs(value);
    }
    ReadAutoShutterSetting(settings);
}

// ---- Channel set-up ----------------------------------------------------------

void VoltAcquire::ConfigureChannels() {
    // Needs the raw store and the channels that ParseOptions filled in. The dimension is passed as
    // the store's index, not as the engine's number DimChannel, because the store itself goes with
    // it.
    enginesteps::ConfigureChannelOffsets(*this, m_channels, *m_raw, m_dim[DimChannel]);
}
