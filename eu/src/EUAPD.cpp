#include "eu/EUAPD.h"

#include "eu/EUModuleUnits.h"

#include "devices/Config.h"

#include "support/CText.h"
#include "support/Clock.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr const char* kConfigFile = "Devices/EUAPD.conf";

constexpr double kDefaultAutoZeroHV = 800.0;    // volts
constexpr double kDefaultAutoZeroTime = 2000.0; // milliseconds
constexpr double kMaxAutoZeroHV = 1000.0;       // volts
constexpr double kMinAutoZeroTime = 20.0;       // milliseconds
constexpr double kMaxAutoZeroTime = 20000.0;    // milliseconds
constexpr int kAutoZeroSettleMs = 100;          // after the auto-zero time
constexpr int kBiasSettleMs = 1000;             // after a bias change
constexpr int kAutoZeroFailurePauseMs = 250;

constexpr int kTemperatureReadings = 8;
constexpr double kLowestReading = 4.0;   // degrees C, exclusive
constexpr double kHighestReading = 80.0; // degrees C, exclusive
constexpr double kLowestSafe = 17.0;     // degrees C
constexpr double kHighestSafe = 63.0;    // degrees C
constexpr uint32_t kConnectedTemperatureWord = 2048;
// A reference temperature is taken only from readings inside this range.
constexpr double kReferenceLow = 0.0;
constexpr double kReferenceHigh = 100.0;

constexpr int kBusyPauseMs = 100;
constexpr int kDarkBusyPauseMs = 200;

} // namespace

EUAPD::EUAPD(int firstChannel, int secondChannel, int slot, int digital)
    : EUModule(slot), m_digital(digital != 0), m_firstChannel(firstChannel),
      m_secondChannel(secondChannel) {
    m_typeCode = m_digital ? EUModuleDigitalAPD : EUModuleLAAPD;
}

EUAPD::~EUAPD() = default;

const EUAPDWords& EUAPD::Words() const {
    return m_digital ? EUDigitalAPDWords : EUAnalogueAPDWords;
}

template <class Read> ResultCode EUAPD::RetryOnceWhenBusy(int pauseMs, Read read) {
    ResultCode result = read();
    if (result == rc::kEUBusy) {
        SleepMs(pauseMs);
        result = read();
    }
    return result;
}

// ---------------------------------------------------------------------------
// Status

ResultCode EUAPD::ReadStatus() {
    const ResultCode result = CaptureStatus([this](const uint16_t* block) {
        const EUAPDWords& w = Words();
        m_temperatureWord = block[w.temperature];
        if (m_digital) {
            m_digitalTemperatureHigh = block[w.temperatureHigh];
            m_digitalTemperatureLow = block[w.temperatureLow];
        }
        m_darkCurrentWord = block[w.darkCurrent];
        m_biasWord = block[w.bias];
        m_biasModeWord = block[w.biasMode];
        const uint32_t flags = block[w.flags];
        m_overload = (flags & EUAPDFlagOverload) ? 1 : 0;
        m_unipolarFlag = (flags & EUAPDFlagUnipolar) ? 1 : 0;
        m_lockFlag = (flags & EUAPDFlagLocked) ? 1 : 0;
        m_version = block[EUModuleWordTypeVersion1] & 0xFF;
    });
    if (result != rc::kOk)
        return result;
    RenewVersionBytes();
    return rc::kOk;
}

bool EUAPD::IsPresent() {
    return IsConnected();
}

bool EUAPD::IsBusy() {
    return ReadStatus() != rc::kOk;
}

int EUAPD::GetChannel1Number() {
    return m_firstChannel;
}

int EUAPD::GetDetectorNumber() {
    return m_firstChannel;
}

int EUAPD::GetChannel2Number() {
    return m_secondChannel;
}

// ---------------------------------------------------------------------------
// Device

const char* EUAPD::GetName() {
    return "APD";
}

bool EUAPD::Initialise() {
    const bool result = APD::ReadControlConfig();
    if (!m_configured) {
        m_autoZeroHV = kDefaultAutoZeroHV;
        m_autoZeroTime = kDefaultAutoZeroTime;
        Config config(kConfigFile);
        if (config.Exists()) {
            const double hv = devices::AtoF(config.Get("AutoZeroHv:800"));
            const double time = devices::AtoF(config.Get("AutoZeroTimeout:2000"));
            const double factor = devices::AtoF(config.Get("DarkCurrentCorrectionFactor:1.09"));
            if (hv > 0.0)
                m_autoZeroHV = hv;
            if (time > 0.0)
                m_autoZeroTime = time;
            if (factor > 0.0)
                m_correctionFactor = factor;
        }
        m_configured = true;
    }
    return result;
}

bool EUAPD::IsConnected() {
    Initialise();
    if (ReadStatus() != rc::kOk)
        return false;
    m_unipolar = static_cast<int32_t>(m_unipolarFlag);
    m_locked = static_cast<int32_t>(m_lockFlag);
    return m_temperatureWord >= kConnectedTemperatureWord;
}

void EUAPD::GetParameters(int* version) {
    if (version)
        *version = m_version;
}

ResultCode EUAPD::WriteConfig() {
    const std::vector<std::string> lines = {
        "######################################################",
        "#",
        "# EUAPD Configuration file.",
        "#",
        "# THIS IS AN AUTOMATICALLY GENERATED FILE",
        "#       **** DO NOT EDIT ****",
        "#",
        "# AutoZeroHv is the Emulated HV setting used during the",
        "# dark-current auto-zero routine. It should be set",
        "# 800 (volts).",
        "AutoZeroHv:" + support::NumberText(m_autoZeroHV),
        "",
        "# AutoZeroTimeout is the time in milliseconds that the",
        "# dark-current auto-zero routine will run for.",
        "# The default value is 2000 (ms).",
        "AutoZeroTimeout:" + support::NumberText(m_autoZeroTime),
        "",
        "# DarkCurrentCorrectionFactor is the correction factor",
        "# used to compensate for variation in dark-current with",
        "# sensor temperature. The default value is 1.09.",
        "DarkCurrentCorrectionFactor:" + support::NumberText(m_correctionFactor),
        "",
        "#",
        "#",
        "# End of EUAPD.conf",
        "######################################################",
        "",
    };
    return devices::WriteConfigFile(ConfigPath(kConfigFile), lines) ? rc::kOk : rc::kFailed;
}

// ---------------------------------------------------------------------------
// Flags and bias

bool EUAPD::IsOverloaded() {
    if (!m_configured)
        return true;
    int overload = 0;
    if (GetStatusWord(&overload) != rc::kOk)
        return true;
    return overload != 0;
}

bool EUAPD::IsDigital() {
    return m_digital;
}

ResultCode EUAPD::GetStatusWord(int* word) {
    ResultCode result = ReadStatus();
    if (result != rc::kOk)
        return result;
    int overload = static_cast<int>(m_overload);
    if (word)
        *word = overload;
    APD::GetStatusWord(&overload);
    return rc::kOk;
}

ResultCode EUAPD::GetStatus(int* unipolar, int* locked) {
    ResultCode result = ReadStatus();
    if (result == rc::kOk) {
        m_unipolar = static_cast<int32_t>(m_unipolarFlag);
        m_locked = static_cast<int32_t>(m_lockFlag);
    }
    if (unipolar)
        *unipolar = m_unipolar;
    if (locked)
        *locked = m_locked;
    return result;
}

ResultCode EUAPD::GetBias(int* mode, double* volts) {
    if (!Initialise())
        return rc::kFailed;
    if (m_lockFlag) {
        if (mode)
            *mode = EUAPDBiasOff;
        return rc::kOk;
    }
    ResultCode result = ReadStatus();
    if (result != rc::kOk)
        return result;
    if (mode)
        *mode = static_cast<int>(m_biasModeWord);
    if (volts)
        *volts = EUAPDBiasVolts(m_biasWord);
    return rc::kOk;
}

ResultCode EUAPD::SetBias(int mode, double volts) {
    if (m_lockFlag)
        return rc::kOk;
    if (mode < EUAPDBiasOff || mode > EUAPDBiasSet)
        return rc::kFailed;
    uint32_t value = 0;
    if (mode == EUAPDBiasSet) {
        value = EUAPDBiasWord(volts);
        // The bias is a flash setting; a refused key leaves the unit to refuse
        // the setting itself.
        SendCommand(EUCmdChannelFlashKey, m_firstChannel, EUChannelDC, EUFlashKey);
    } else if (mode == EUAPDBiasPresent) {
        value = m_biasWord;
    }
    ResultCode result =
        SendCommand(EUCmdSetAPDBiasMode, m_firstChannel, mode, static_cast<int32_t>(value));
    if (result != rc::kOk)
        return result;
    if (mode == EUAPDBiasSet)
        SleepMs(kBiasSettleMs);
    APD::SetBias(mode, volts);
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// Dark current

ResultCode EUAPD::SetDarkCurrent(double value) {
    uint16_t word = 0;
    if (!m_lockFlag && m_unipolarFlag == 1) {
        if (!(value >= 0.0 && value <= EUAPDMaxUnipolarDark))
            return rc::kEUBadParameters;
        word = EUAPDUnipolarDarkWord(value);
    } else if (!m_lockFlag && m_unipolarFlag != 0) {
        return rc::kEUFailed;
    } else {
        if (!(value >= -EUAPDMaxBipolarDark && value <= EUAPDMaxBipolarDark))
            return rc::kEUBadParameters;
        word = EUAPDBipolarDarkWord(value);
    }
    ResultCode result = SendCommand(EUCmdSetAPDDarkCurrent, m_firstChannel, word);
    if (result != rc::kOk)
        return result;
    APD::SetDarkCurrent(value);
    return rc::kOk;
}

ResultCode EUAPD::GetDarkCurrent(double* value) {
    ResultCode result = ReadStatus();
    if (result != rc::kOk)
        return result;
    double current = 0.0;
    if (m_lockFlag || m_unipolarFlag == 0)
        current = EUAPDBipolarDark(m_darkCurrentWord);
    else if (m_unipolarFlag == 1)
        current = EUAPDUnipolarDark(m_darkCurrentWord);
    else
        return rc::kFailed;
    const float rounded = static_cast<float>(current);
    if (value)
        *value = rounded;
    APD::SetDarkCurrent(rounded); // tells the dark-current listeners
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// Temperature

ResultCode EUAPD::CheckTemperature(double degrees) {
    return degrees >= kLowestSafe && degrees <= kHighestSafe ? rc::kOk : rc::kApdTemperature;
}

ResultCode EUAPD::GetTemperature(double* degrees) {
    double sum = 0.0;
    int counted = 0;
    for (int i = 0; i < kTemperatureReadings; ++i) {
        if (ReadStatus() != rc::kOk)
            continue;
        double t = 0.0;
        if (m_digital) {
            const uint32_t code =
                EUAPDDigitalTemperatureCode(m_digitalTemperatureHigh, m_digitalTemperatureLow);
            if (EUAPDIsNoReadingCode(code))
                continue;
            t = EUAPDDigitalTemperature(code);
        } else {
            t = EUAPDAnalogueTemperature(m_temperatureWord);
        }
        if (t > kLowestReading && t < kHighestReading) {
            sum += t;
            ++counted;
        }
    }
    if (degrees) {
        if (counted > 0)
            *degrees = sum / counted;
        else if (!m_digital)
            *degrees = 0.0; // the digital module leaves the caller's value
    }
    APD::GetTemperature(degrees);
    return CheckTemperature(degrees ? *degrees : 0.0);
}

// ---------------------------------------------------------------------------
// Auto-zero and compensation

ResultCode EUAPD::SetAutoZeroParameters(double hv, double timeMs) {
    if (!(hv >= 0.0 && hv <= kMaxAutoZeroHV && timeMs >= kMinAutoZeroTime &&
          timeMs <= kMaxAutoZeroTime)) {
        m_autoZeroHV = kDefaultAutoZeroHV;
        m_autoZeroTime = kDefaultAutoZeroTime;
    } else {
        m_autoZeroHV = hv;
        m_autoZeroTime = timeMs;
    }
    ResultCode result = AutoZeroDarkCurrent();
    if (result != rc::kOk) {
        SleepMs(kAutoZeroFailurePauseMs);
        return result;
    }
    return rc::kOk;
}

ResultCode EUAPD::AutoZeroDarkCurrent() {
    double t1 = 0.0;
    ResultCode result = RetryOnceWhenBusy(kBusyPauseMs, [&] { return GetTemperature(&t1); });
    if (result != rc::kOk)
        return result;

    const uint16_t timeWord = EUAPDAutoZeroTimeWord(m_autoZeroTime);
    result =
        SendCommand(EUCmdAPDAutoZero, m_firstChannel, EUAPDAutoZeroHVWord(m_autoZeroHV), timeWord);
    if (result != rc::kOk)
        return result;
    // The unit runs for at most its largest time word, so a longer time from
    // the configuration file does not keep the caller waiting longer.
    const double runMs =
        std::fmin(m_autoZeroTime, EUAPDMaxAutoZeroTimeWord * EUAPDAutoZeroMsPerCount);
    SleepMs(static_cast<int>(runMs) + kAutoZeroSettleMs);

    double t2 = 0.0;
    result = RetryOnceWhenBusy(kBusyPauseMs, [&] { return GetTemperature(&t2); });
    if (result != rc::kOk)
        return result;
    double dark = 0.0;
    result = RetryOnceWhenBusy(kBusyPauseMs, [&] { return GetDarkCurrent(&dark); });
    if (result != rc::kOk)
        return result;
    m_referenceDarkCurrent = dark;
    auto usable = [](double t) { return t > kReferenceLow && t < kReferenceHigh; };
    if (usable(t1) || usable(t2))
        m_referenceTemperature = (t1 + t2) / 2.0;
    return rc::kOk;
}

ResultCode EUAPD::CalibrateDarkCurrent() {
    double dark = 0.0;
    ResultCode result = RetryOnceWhenBusy(kDarkBusyPauseMs, [&] { return GetDarkCurrent(&dark); });
    if (result != rc::kOk)
        return result;
    double t = 0.0;
    result = RetryOnceWhenBusy(kBusyPauseMs, [&] { return GetTemperature(&t); });
    if (result != rc::kOk)
        return result;
    const double target =
        m_referenceDarkCurrent * std::pow(m_correctionFactor, t - m_referenceTemperature);
    result = RetryOnceWhenBusy(kDarkBusyPauseMs, [&] { return SetDarkCurrent(target); });
    if (result == rc::kEUBadParameters)
        return rc::kApdBackOffLimit;
    if (result != rc::kOk)
        return result;
    return RetryOnceWhenBusy(kDarkBusyPauseMs, [&] { return GetDarkCurrent(&dark); });
}

double EUAPD::GetDarkCurrentCorrectionFactor() {
    return m_correctionFactor;
}

void EUAPD::SetDarkCurrentCorrectionFactor(double factor) {
    if (factor > 0.0)
        m_correctionFactor = factor;
}
