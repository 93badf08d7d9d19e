/*
 * Turns detector voltages into absorbance or percent transmission for a result store shaped by a
 * template. The constructor reads the template's options, picks a detector, builds the raw store
 * and then hands the client to an engine. ProcessPoint converts a whole slice of raw data and
 * UpdateLiveSignal the current reading, both through Convert. Their I0 comes from the shared
 * reference store when one is in use, and a baseline run fills that store in OnFinished. A
 * baseline therefore has to finish before another run can be measured against it; without a
 * fitting reference the run becomes relative.
 */
#include "acquisition/AbsAcquire.h"

#include "acquisition/ApdPreparation.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/KIdleAcquire.h"
#include "acquisition/ProcessValues.h"
#include "acquisition/VoltAcquire.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"

#include <climits>
#include <cmath>
#include <stdexcept>

namespace {

constexpr const char* kRawTitle = "Absorbance Data";
constexpr const char* kPropertyText = "Error! Inappropriate Property name in AbsAcquire.";
constexpr const char* kNoPmuCdText = "Error! No suitable PMU for absorbance measurement.";
constexpr const char* kNoPmuText = "No suitable PMU for absorbance measurement.";

// The constructor fills m_prop from this list by position, so its order has to match the Prop
// enumerators.
constexpr const char* kPropNames[] = {
    vocabulary::kAbsorbance, vocabulary::kFluorescence, vocabulary::kHV,
    vocabulary::kCount,      vocabulary::kTemperature,  vocabulary::kVoltage,
};

// The absorbance where no ratio can be made.
constexpr double kNoRatioAbsorbance = 5.5;
// The I0 without a detector to ask for its target signal.
constexpr double kDefaultTarget = 8.0;
// From 1000 V on one sample is enough.
constexpr channelclient::HVCountRule kAbsCountRule{1000.0, true, 1e-06, 1e-06, 100.0};

} // namespace

// An unused mode becomes a baseline before the base class sees it. The template check and the
// detector choice can throw, and both come before the raw store is built and an engine is
// attached.
AbsAcquire::AbsAcquire(DataStore* templateStore, int mode)
    : RawStoreClient(templateStore, mode == AcquireModeUnused ? AcquireModeBaseline : mode,
                     "AbsAcquire needs a template.") {
    const DataStore& t = *m_result;
    for (int p = 0; p < PropCount; ++p) {
        m_prop[p] = t.GetPropertyIndex(kPropNames[p]);
    }
    if (PEM* pem = g_PEM) {
        pem->SetAmplitude(0.0f);
    }
    // The first property has to be the absorbance; containing the word is enough, so a name with
    // options behind it passes.
    if (t.GetPropertyCount() == 0 ||
        t.GetPropertyName(0, false).find(vocabulary::kAbsorbance) == std::string::npos) {
        throw std::runtime_error(kPropertyText);
    }
    const auto option = [&t](const char* token) {
        return t.HasOptionToken(vocabulary::kAbsorbance, token) == 1;
    };
    m_transmission = option("-tran");
    m_relative = option("-rel");
    m_useReference = m_useReferenceHV = !m_relative;
    // A baseline skips this check because it makes the reference itself. Other runs need a
    // reference that has a wavelength dimension and fits this run's wavelengths. If either is
    // lacking, the run goes on as a relative one instead of failing, and all three flags have to
    // change together.
    if (!m_relative && m_mode != AcquireModeBaseline) {
        m_referenceValid =
            AbsReferenceStore().GetDimensionIndex(vocabulary::kWavelength) >= 0 &&
            IsReferenceCompatible();
        if (!m_referenceValid) {
            m_relative = true;
            m_useReference = m_useReferenceHV = false;
        }
    }
    m_autoPM = option("-autopm");

    // Number 0 stands for no detector. With both channels fitted, "-cd" takes channel 4 and other
    // runs take channel 1; with only one fitted, either kind of run uses that one.
    if (option("-cd")) {
        m_detectorNumber = g_DetectorChannel[4] ? 4 : g_DetectorChannel[1] ? 1 : 0;
        if (m_detectorNumber == 0) {
            throw std::runtime_error(kNoPmuCdText);
        }
    } else {
        m_detectorNumber = g_DetectorChannel[1] ? 1 : g_DetectorChannel[4] ? 4 : 0;
        if (m_detectorNumber == 0) {
            throw std::runtime_error(kNoPmuText);
        }
    }
    m_detector = g_DetectorChannel[m_detectorNumber];

    // The order matters: the absorbance detector sits at channel position 0 and fluorescence
    // channel 3 at position 1. ProcessPoint and UpdateLiveSignal read them by these positions, and
    // AdjustSampleCount takes a count of two as the sign that fluorescence is recorded.
    std::vector<float> channels{static_cast<float>(m_detectorNumber)};
    if (m_prop[PFluo] >= 0) {
        channels.push_back(3.0f);
    }
    m_raw = channelclient::MakeRawStore(t, kRawTitle, -1, channels);
    if (m_prop[PAbs] >= 0) {
        // The property name carries the high voltage option on to the raw store. A relative run
        // with "-autopm" keeps the plain name, since "-refpm" needs a valid reference.
        const char* name = "Voltage";
        if (m_mode == AcquireModeBaseline) {
            name = m_autoPM ? "Voltage -autopm" : "Voltage";
        } else if (m_autoPM && m_referenceValid) {
            name = "Voltage -refpm";
        }
        m_raw->properties[m_prop[PAbs]] = name;
        m_raw->SetCurrentProperty(m_prop[PAbs]);
        m_result->SetCurrentProperty(m_prop[PAbs]);
    }
    ZeroPositions(*m_result);

    // This comes last because the engine receives a pointer to this client and needs the stores
    // and property positions in place.
    if (m_mode == AcquireModeIdle) {
        SetEngine(std::make_unique<KIdleAcquire>(this));
    } else {
        StartEngine(std::make_unique<VoltAcquire>(this));
    }
}

// A relative run has no reference to show, so callers must be ready for null.
DataStore* AbsAcquire::GetReferenceStore() {
    return m_relative ? nullptr : &AbsReferenceStore();
}

ResultCode AbsAcquire::PrepareApd() { return PrepareApdBeforeAcquiring(); }

ResultCode AbsAcquire::SetWavelength(int tenths) {
    if (!IsIdleMonitor()) {
        AcquireClient::SetWavelength(tenths);
    }
    return rc::kOk;
}

bool AbsAcquire::IsReferenceCompatible() {
    return channelclient::IsWavelengthCompatible(AbsReferenceStore(), *m_result);
}

// ---- Reference ------------------------------------------------------------------

void AbsAcquire::PositionReference() {
    // Moves the shared reference store to the wavelength nearest the raw store's current one. With
    // reference points at 200, 201 and 202, a reading at 201.3 selects 201. ReferenceVoltage reads
    // at whatever position is set, so this has to run before it.
    DataStore& reference = AbsReferenceStore();
    try {
        const float wavelength = m_raw->GetCurrentDimensionValueByName(vocabulary::kWavelength);
        const int index =
            reference.GetDimensionByName(vocabulary::kWavelength).FindNearestIndex(wavelength);
        reference.SetDimensionPositionByName(vocabulary::kWavelength, index);
    } catch (const std::exception&) {
        // The position stays where it was.
    }
}

// Returns the reference's voltage for this run's detector at the store's present position. The
// value 0.0 means there is none, whether the property is absent or the lookup threw, and Convert
// then makes no ratio from it.
double AbsAcquire::ReferenceVoltage() {
    DataStore& reference = AbsReferenceStore();
    try {
        const int voltage = reference.GetPropertyIndex(vocabulary::kVoltage);
        if (voltage < 0) {
            return 0.0;
        }
        const int k = reference.GetDimensionByName(vocabulary::kChannel)
                          .FindNearestIndex(static_cast<double>(m_detectorNumber));
        return reference.GetDataSliceByName(vocabulary::kChannel, voltage)[k];
    } catch (const std::exception&) {
        return 0.0;
    }
}

// With v = 0.8 and i0 = 8 the ratio is 0.1, which gives 10 percent transmission or an absorbance
// of 1. A ratio of zero or below has no logarithm, so it yields the fixed 5.5 in absorbance.
float AbsAcquire::Convert(double v, double i0, bool transmission) {
    // No light, or nothing to compare with: no ratio.
    const float ratio = v == 0.0 || i0 == 0.0 ? 0.0f : static_cast<float>(v / i0);
    if (transmission) {
        return 100.0f * ratio;
    }
    return ratio > 0.0f ? -std::log10(ratio) : static_cast<float>(kNoRatioAbsorbance);
}

// ---- Conversions ------------------------------------------------------------------

void AbsAcquire::ProcessPoint(int d) {
    // Rebuilds the result's slice along d from the raw store on each call, so every value in it is
    // converted again with the same I0.
    DataStore& raw = *m_raw;
    DataStore& result = *m_result;
    const int voltage = m_prop[PAbs];
    if (voltage < 0) {
        return;
    }
    const bool hasWavelength = raw.GetDimensionIndex(vocabulary::kWavelength) >= 0;
    if (hasWavelength && m_useReference) {
        PositionReference();
    }
    const bool referenceRun = m_mode == AcquireModeBaseline;
    double i0 = 0.0;
    // A baseline copies its voltages unchanged and needs no I0.
    if (!referenceRun) {
        i0 = m_useReference ? ReferenceVoltage()
                            : (m_detector ? m_detector->GetTarget() : kDefaultTarget);
    }
    raw.SetCurrentProperty(voltage);
    raw.SetDimensionPositionByName(vocabulary::kChannel, 0);
    const QLIB::Array<float> s = raw.GetCurrentDataSlice(d);
    const int64_t n = s.GetCount();
    QLIB::Array<float> out(static_cast<uint32_t>(n));
    // In a relative run the first value of the slice replaces the I0 chosen above. A slice of 8, 4
    // becomes absorbance 0 and about 0.301, and the first point is the zero line for the rest.
    if (m_relative && n > 0) {
        i0 = s[0];
    }
    for (int64_t k = 0; k < n; ++k) {
        out[k] = referenceRun ? s[k] : Convert(s[k], i0, m_transmission);
    }
    result.SetDataSlice(d, m_prop[PAbs], out);

    for (Prop p : {PVoltage, PHV}) {
        if (m_prop[p] >= 0) {
            result.SetDataSlice(d, m_prop[p], raw.GetDataSlice(d, m_prop[p]));
        }
    }
    // Fluorescence is the second channel of the raw store's voltage property, stored without
    // conversion. The channel position is put back to 0 further down, so that later readers find
    // the detector again.
    if (m_prop[PFluo] >= 0) {
        raw.SetDimensionPositionByName(vocabulary::kChannel, 1);
        result.SetDataSlice(d, m_prop[PFluo], raw.GetCurrentDataSlice(d));
    }
    if (m_prop[PCount] >= 0) {
        result.SetDataSlice(d, m_prop[PCount], raw.GetDataSlice(d, m_prop[PCount]));
    }
    raw.SetDimensionPositionByName(vocabulary::kChannel, 0);

    if (!IsIdleMonitor()) {
        AcquireClient::ProcessPoint(d);
        channelclient::AppendLivePointsAlong(result, d);
    }
}

// Both stores are left on the absorbance property between updates. Code that selects another
// property has to come back through here.
void AbsAcquire::ResetProperties() {
    m_raw->SetCurrentProperty(m_prop[PAbs]);
    m_result->SetCurrentProperty(m_prop[PAbs]);
}

void AbsAcquire::UpdateLiveSignal() {
    DataStore& raw = *m_raw;
    DataStore& result = *m_result;
    const int voltage = m_prop[PAbs];
    if (voltage < 0) {
        return;
    }
    // Without a usable reference the live value is measured against the detector's target signal,
    // not against the first sample as in ProcessPoint. The live and the stored value of a relative
    // run can therefore differ.
    const bool withReference = m_useReference && m_referenceValid;
    if (withReference && raw.GetDimensionIndex(vocabulary::kWavelength) >= 0) {
        PositionReference();
    }
    const double i0 =
        withReference ? ReferenceVoltage() : (m_detector ? m_detector->GetTarget() : 0.0);
    const auto rawAt = [&raw](int p, int k) {
        return raw.GetDataSliceByName(vocabulary::kChannel, p)[k];
    };
    const int channelIndex = raw.GetDimensionByName(vocabulary::kChannel)
                                 .FindNearestIndex(static_cast<double>(m_detectorNumber));
    const double v = rawAt(voltage, channelIndex);
    float value = static_cast<float>(v);
    // Absorbance is capped for display: a ratio of 0.000001 would give 6 and is shown as 5.5.
    // Transmission has no cap, and a baseline shows the bare voltage.
    if (m_mode != AcquireModeBaseline) {
        value = Convert(v, i0, m_transmission);
        if (!m_transmission) {
            value = std::min(value, static_cast<float>(kNoRatioAbsorbance));
        }
    }
    result.SetCurrentProperty(voltage);
    result.CurrentValue() = value;
    SetLiveSignal(value, 0.0f);

    const auto write = [&](Prop p, float x) {
        result.SetCurrentProperty(m_prop[p]);
        result.CurrentValue() = x;
        ResetProperties();
    };
    if (m_prop[PHV] >= 0) {
        write(PHV, rawAt(m_prop[PHV], 0));
    }
    if (m_prop[PFluo] >= 0) {
        write(PFluo, rawAt(voltage, 1));
    }
    if (m_prop[PCount] >= 0) {
        write(PCount, rawAt(m_prop[PCount], 0));
    }
    if (m_prop[PTemperature] >= 0) {
        write(PTemperature, rawAt(m_prop[PTemperature], 0));
    }
    ResetProperties();

    // The events follow after all properties are written, so a listener finds a complete set of
    // values.
    if (!IsIdleMonitor()) {
        AcquireClient::UpdateLiveSignal();
        channelclient::AppendLivePoint(result, -1, 0);
    }
}

// Acts only for "-autopm" runs other than a baseline. With a valid reference the detector gets the
// high voltage recorded there at the reference's present position, or 0.0 if none can be read.
void AbsAcquire::OnTargetSignalReached() {
    if (!m_detector || m_mode == AcquireModeBaseline || !m_autoPM) {
        return;
    }
    if (!(m_useReferenceHV && m_referenceValid)) {
        m_detector->SwitchOffHV();
        return;
    }
    DataStore& reference = AbsReferenceStore();
    double hv = 0.0;
    try {
        const int k = reference.GetDimensionByName(vocabulary::kChannel)
                          .FindNearestIndex(static_cast<double>(m_detectorNumber));
        const int p = reference.GetPropertyIndex(vocabulary::kHV);
        if (k >= 0 && p >= 0) {
            hv = reference.GetDataSliceByName(vocabulary::kChannel, p)[k];
        }
    } catch (const std::exception&) {
        hv = 0.0;
    }
    m_detector->SetHV(hv);
}

// ---- Sample counts ------------------------------------------------------------------

void AbsAcquire::PrepareSampleCount() {
    channelclient::PrepareSampleCountFor(m_detector, kAbsCountRule);
}

// Converts a set of readings to the unit of the result and lets NoiseSampleCount work out from
// their scatter how many samples meet the target. When it gives no number, the sample count stays
// as it was.
void AbsAcquire::AdjustSampleCount(double target) {
    Acquire* acquire = g_Acquire;
    if (!acquire) {
        return;
    }
    DataStore& reference = AbsReferenceStore();
    if (m_raw->GetDimensionIndex(vocabulary::kWavelength) >= 0 && !m_relative) {
        PositionReference();
    }
    const bool fluorescence = m_raw->GetDimensionByName(vocabulary::kChannel).GetCount() == 2;
    double rd = 0.0;
    double rf = 0.0;
    if (m_useReference) {
        rd = ReferenceVoltage();
        if (fluorescence) {
            try {
                const int p = reference.GetPropertyIndex(vocabulary::kVoltage);
                const int k = reference.GetDimensionByName(vocabulary::kChannel).FindNearestIndex(3.0);
                rf = p >= 0 ? reference.GetDataSliceByName(vocabulary::kChannel, p)[k] : 0.0;
            } catch (const std::exception&) {
                rf = 0.0;
            }
        }
    }
    const std::vector<float> dv = acquire->FillChannelValues2(m_detectorNumber);
    std::vector<double> values(dv.size(), 0.0);
    // Each reading is divided by the fluorescence reading taken with it, so a change common to
    // both cancels out. The factor q0 scales the quotient to the reference, or to the first pair
    // in a relative run. With rd = 8 and rf = 2, q0 is 0.25; readings of 4 and 2 then give 4 / 2 x
    // 0.25 = 0.5, an absorbance of about 0.301.
    if (fluorescence) {
        const std::vector<float> fv = acquire->FillChannelValues2(3);
        double q0 = 0.0;
        if (m_relative) {
            q0 = !dv.empty() && !fv.empty() && dv[0] != 0.0f ? fv[0] / dv[0] : 0.0;
        } else {
            q0 = rd != 0.0 ? rf / rd : 0.0;
        }
        for (size_t i = 0; i < dv.size() && i < fv.size(); ++i) {
            values[i] = dv[i] > 0.0f && fv[i] > 0.0f && q0 != 0.0
                            ? static_cast<double>(dv[i]) / fv[i] * q0
                            : 0.0;
        }
    } else {
        // A reading without a usable divisor keeps the value 0, which the next loop turns into
        // 5.5, or into 0 percent.
        for (size_t i = 0; i < dv.size(); ++i) {
            if (m_relative && dv[0] > 0.0f) {
                values[i] = static_cast<double>(dv[i]) / dv[0];
            } else if (!m_relative && rd > 0.0 && dv[i] > 0.0f) {
                values[i] = dv[i] / rd;
            }
        }
    }
    for (double& x : values) {
        x = m_transmission ? 100.0 * x : (x > 0.0 ? -std::log10(x) : kNoRatioAbsorbance);
    }
    if (const std::optional<int> n = channelclient::NoiseSampleCount(values, target)) {
        acquire->SetSampleCount(*n);
    }
}

// ---- End of run ------------------------------------------------------------------------

void AbsAcquire::OnFinished() {
    // The stores are brought up to date before the base class fires its finished event, so
    // listeners see the final remarks or the new reference. A baseline replaces the whole shared
    // reference store with its raw data.
    if (IsIdleMonitor()) {
        return;
    }
    if (m_mode == AcquireModeMeasurement) {
        m_result->remarks = m_raw->remarks;
    } else if (m_mode == AcquireModeBaseline) {
        AbsReferenceStore() = *m_raw;
    }
    AcquireClient::OnFinished();
}
