/*
 * Readies the APD for a measurement, switches its bias off, and converts a detector high voltage
 * into a relative gain. Preparation checks the lid, applies bias, lets it settle, checks for
 * overload, and zeroes the dark current only while the attenuator is closed. Without a connected
 * APD it succeeds at once.
 */
#include "acquisition/ApdPreparation.h"

#include "devices/Apd.h"
#include "devices/Attenuator.h"
#include "devices/DevicePointers.h"
#include "devices/Shu.h"
#include "support/Clock.h"

#include <cmath>

namespace {

constexpr int kSettleMs = 100;

// One call, and once more after kSettleMs when the electronics were busy.
template <class Call> ResultCode WithBusyRetry(Call call) {
    ResultCode result = call();
    if (result == rc::kEUBusy) {
        SleepMs(kSettleMs);
        result = call();
    }
    return result;
}

} // namespace

ResultCode PrepareApdBeforeAcquiring() {
    APD* apd = g_APD;
    if (!apd || !apd->IsConnected()) {
        return rc::kOk;
    }
    if (g_vSHU) {
        int32_t lid = 0;
        g_vSHU->ReadSwitch(&lid);
        if (lid == 1) {
            return rc::kShuLidOpen;
        }
    }
    ResultCode result = WithBusyRetry([apd] { return apd->SetBias(1, 0.0); });
    if (result != rc::kOk) {
        return result;
    }
    SleepMs(kSettleMs);
    // The overload flag is read only after the settling time, and the bias is taken off again
    // before the error is returned.
    if (apd->IsOverloaded()) {
        apd->SetBias(0, 0.0);
        return rc::kApdOverload;
    }
    if (g_Attenuator && g_Attenuator->IsClosed()) {
        result = WithBusyRetry([apd] { return apd->AutoZeroDarkCurrent(); });
        if (result != rc::kOk) {
            return result;
        }
        SleepMs(kSettleMs);
    }
    double temperature = 0.0;
    return apd->GetTemperature(&temperature);
}

ResultCode SwitchApdBiasOff(APD& apd) {
    return WithBusyRetry([&apd] { return apd.SetBias(0, 0.0); });
}

double DetectorGainAtHV(double hv) {
    const double code = std::trunc(hv * 65536.0 / 1000.0 + 0.5);
    if (!(code >= 12288.0)) {
        // Below the knee (and for NaN, which compares false): linear.
        return std::isnan(code) ? 0.0 : code / 24576.0;
    }
    // Every 4096 codes double the gain, with a straight line in between. Code 12288 (hv 187.5)
    // gives e = 3 and 0.5, which meets the linear branch; 16384 (hv 250) gives e = 4 and 1.0.
    const double e = std::trunc(code * 0.000244140625);
    return (code - 4096.0 * e + 4096.0) * 0.0001220703125 * std::exp2(e - 3.0);
}
