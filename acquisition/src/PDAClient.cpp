/*
 * Prepares the stores for a photodiode array run and turns the measured voltages into absorbance
 * or transmission, or leaves them as they are. The constructor builds a raw store shaped like the
 * template, reads the options and starts a PDAAcquire, which fills the raw store and calls
 * ProcessPoint with the wavelength dimension. ProcessPoint copies, converts and publishes, in that
 * order. OnFinished keeps a baseline as the reference for later runs and passes a calibration's
 * spectrum to the device as its dark current.
 */
#include "acquisition/PDAClient.h"

#include "acquisition/AcquireBase.h"
#include "acquisition/ChannelClientSupport.h"
#include "acquisition/PDAAcquire.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "datamodel/Vocabulary.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "devices/Pem.h"

#include <cmath>
#include <vector>

namespace {

double Ratio(double s, double ref) {
    return ref > 0.005 && (ref > 0.01 || s > 0.01) ? s / ref : 1.0;
}

} // namespace

// A signal at or below zero has no logarithm and is reported as 3.0, the absorbance of a ratio of
// 0.001. A ratio of 0.25 gives about 0.602.
float PDAClient::Absorbance(double s, double ref) {
    const double ratio = Ratio(s, ref);
    return ratio > 0.0 ? static_cast<float>(-std::log10(ratio)) : 3.0f;
}

float PDAClient::Transmission(double s, double ref) {
    return static_cast<float>(Ratio(s, ref) * 100.0);
}

PDAClient::PDAClient(DataStore* templateStore, int mode)
    : RawStoreClient(templateStore, mode == AcquireModeUnused ? AcquireModeBaseline : mode) {
    DataStore& t = *m_result;
    m_pda = t.GetPropertyIndex(vocabulary::kPhotodiodeArray);
    m_count = t.GetPropertyIndex(vocabulary::kCount);
    if (PEM* pem = g_PEM) {
        pem->SetAmplitude(0.0f); // the modulator is not used
    }
    const int n = t.GetDimensionCount();
    m_raw = std::make_unique<DataStore>("Photodiode Data", 1, n);
    DataStore& raw = *m_raw;
    // Copying the list keeps the property indexes equal in both stores, which lets ProcessPoint
    // read the raw store with m_pda. Only the first entry is renamed, to the voltage that the
    // engine looks up.
    raw.properties = t.properties;
    if (raw.GetPropertyCount() > 0) {
        raw.properties[0] = vocabulary::kVoltage;
    }
    for (int d = 0; d < n; ++d) {
        raw.dimensions[d] = t.dimensions[d];
    }
    raw.remarks = t.remarks;
    raw.settings = t.settings;
    raw.InitialiseStorage();

    const auto option = [&t](const char* token) {
        return t.HasOptionToken(vocabulary::kPhotodiodeArray, token) == 1;
    };
    if (option("-dc")) {
        m_dark = true;
        // The dark spectrum itself is measured without dark subtraction.
        if (Acquire* acquire = g_PdaAcquire) {
            acquire->SetDarkCurrent({});
        }
    }
    // The first match wins, and a dark or baseline run stays in volts even if -abs or -tran is
    // also given. Volts are the default too.
    if (m_dark || option("-base")) {
        m_volts = true;
    } else if (option("-abs")) {
        m_absorbance = true;
    } else if (option("-tran")) {
        m_transmission = true;
    } else {
        m_volts = true;
    }
    ZeroPositions(t);
    ZeroPositions(raw);
    if (IsIdleMonitor()) {
        return;
    }
    // Started last, because the engine reads the raw store in its constructor and calls back into
    // this client. An idle monitor has returned above and gets no PDAAcquire.
    StartEngine(std::make_unique<PDAAcquire>(this));
}

PDAClient::~PDAClient() = default;

ResultCode PDAClient::PrepareApd() {
    return SwitchOffApdBias();
}

// Overwrites the voltages in the result store, so it may run only once after each copy from the
// raw store. Points are paired by wavelength index, not by value; the caller has checked that both
// axes have the same length.
void PDAClient::ConvertAgainstReference(DataStore& reference) {
    DataStore& t = *m_result;
    const int timeDim = t.GetDimensionIndex(vocabulary::kTime);
    const int w = t.GetDimensionIndex(vocabulary::kWavelength);
    const int times = timeDim >= 0 ? t.dimensions[timeDim].GetCount() : 0;
    const int refW = reference.GetDimensionIndex(vocabulary::kWavelength);
    const int refVoltage = reference.GetPropertyIndex(vocabulary::kVoltage);
    reference.SetCurrentProperty(refVoltage >= 0 ? refVoltage : 0);
    t.SetCurrentProperty(m_pda);
    const auto convert = [this](double s, double ref) {
        return m_absorbance ? Absorbance(s, ref) : Transmission(s, ref);
    };
    for (int j = t.dimensions[w].GetCount() - 1; j >= 0; --j) {
        t.SetDimensionPosition(w, j);
        reference.SetDimensionPosition(refW, j);
        const double ref = reference.CurrentValue();
        if (timeDim < 0) {
            t.CurrentValue() = convert(t.CurrentValue(), ref);
            continue;
        }
        // This holds the values of one wavelength along time, not a spectrum along wavelength.
        const QLIB::Array<float> spectrum = t.GetDataSlice(timeDim, m_pda);
        for (int k = times - 1; k >= 0; --k) {
            t.SetDataValue(timeDim, m_pda, k, convert(spectrum[k], ref));
        }
    }
}

void PDAClient::ProcessPoint(int d) {
    DataStore& t = *m_result;
    DataStore& raw = *m_raw;
    const int timeDim = t.GetDimensionIndex(vocabulary::kTime);
    const int rawTime = raw.GetDimensionIndex(vocabulary::kTime);
    const int times = timeDim >= 0 ? t.dimensions[timeDim].GetCount() : 0;
    // A dimension of -1, or one that either store lacks, copies and publishes nothing.
    const bool along = d >= 0 && d < t.GetDimensionCount() && d < raw.GetDimensionCount();
    for (int k = times - 1; k >= 0; --k) {
        raw.SetDimensionPosition(rawTime, k);
        t.SetDimensionPosition(timeDim, k);
        if (along && m_pda >= 0) {
            t.SetDataSlice(d, m_pda, raw.GetDataSlice(d, m_pda));
        }
    }

    if ((m_absorbance || m_transmission) && m_pda >= 0 && PDAReferenceStoreValid) {
        // A reference of another length belongs to another array set-up:
        // the voltages stay.
        DataStore& reference = PDAReferenceStore();
        const int w = t.GetDimensionIndex(vocabulary::kWavelength);
        const int refW = reference.GetDimensionIndex(vocabulary::kWavelength);
        if (w >= 0 && refW >= 0 &&
            reference.dimensions[refW].GetCount() == t.dimensions[w].GetCount()) {
            ConvertAgainstReference(reference);
        }
    }

    // Published only after the conversion, so the live points carry absorbance or transmission and
    // not the voltages they came from.
    if (!IsIdleMonitor() && along) {
        for (int k = times - 1; k >= 0; --k) {
            raw.SetDimensionPosition(rawTime, k);
            t.SetDimensionPosition(timeDim, k);
            for (int i = 0; i < t.dimensions[d].GetCount(); ++i) {
                channelclient::AppendLivePoint(t, d, i);
            }
        }
    }
    AcquireClient::ProcessPoint(d);
}

void PDAClient::OnFinished() {
    if (IsIdleMonitor()) {
        return;
    }
    if (m_mode == AcquireModeBaseline) {
        // The raw voltages are kept, not the result, since later runs divide their own voltages by
        // them.
        PDAReferenceStore() = *m_raw;
        PDAReferenceStoreValid = true;
    } else if (m_mode == AcquireModeCalibration) {
        DataStore& dark = PDASecondReferenceStore();
        dark = *m_raw;
        const int w = dark.GetDimensionIndex(vocabulary::kWavelength);
        const int voltage = dark.GetPropertyIndex(vocabulary::kVoltage);
        if (w >= 0 && g_PdaAcquire) {
            const QLIB::Array<float> spectrum = dark.GetDataSlice(w, voltage >= 0 ? voltage : 0);
            std::vector<float> values(spectrum.GetCount());
            for (uint32_t i = 0; i < spectrum.GetCount(); ++i) {
                values[i] = spectrum[i];
            }
            // The device takes the dark spectrum over from here on, until it is replaced or a
            // client with -dc clears it.
            g_PdaAcquire->SetDarkCurrent(std::move(values));
        }
    }
    RawStoreClient::OnFinished();
}
