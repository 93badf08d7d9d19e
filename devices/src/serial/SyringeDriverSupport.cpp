#include "SyringeDriverSupport.h"

#include "devices/Config.h"
#include "support/CText.h"
#include "support/Clock.h"

#include <utility>
#include <vector>

namespace {

constexpr int64_t kSettleAfterResetMs = 5000;
constexpr int kSettingsPauseMs = 100;
constexpr int kResetPauseMs = 20;

} // namespace

namespace syringe {

ResultCode WaitForIdle(Syringe& syringe, uint32_t mask, int pauseMs) {
    support::Clock& clock = support::SystemClock();
    const auto start = clock.Now();
    for (;;) {
        // A status the unit did not answer is not an idle one: the wait
        // ends as one the unit did not finish, so no move is sent to a unit
        // that may still be busy.
        uint32_t status = 0;
        if (syringe.GetStatus(&status) != 0)
            return rc::kRs232Timeout;
        SleepMs(pauseMs);
        if ((status & mask) == 0)
            return rc::kOk;
        if (clock.Now() - start >= kIdleWaitLimit)
            return rc::kRs232Timeout;
    }
}

bool SendSettings(Syringe& syringe, const std::string& name) {
    Config config("Devices/" + name + ".conf");
    if (!config.Exists())
        return false;
    syringe.SetMaxVolume(static_cast<float>(devices::AtoF(config.Get("maxVolume"))));
    auto value = [&](const char* key) {
        return static_cast<uint32_t>(devices::AtoI(config.Get(key)));
    };
    return syringe.SetParameterS(value("driveSpeed")) == 0 &&
           syringe.SetParameterN(value("returnSteps")) == 0 &&
           syringe.SetParameterB(value("backoffSteps")) == 0 &&
           syringe.SetParameterM(value("halfStep")) == 0;
}

ResultCode WriteSettings(Syringe& syringe, const std::string& name) {
    uint32_t s = 0;
    uint32_t n = 0;
    uint32_t b = 0;
    uint32_t m = 0;
    // A value the pump did not give is not written in place of another.
    if (syringe.GetParameterS(&s) != 0 || syringe.GetParameterN(&n) != 0 ||
        syringe.GetParameterB(&b) != 0 || syringe.GetParameterM(&m) != 0)
        return rc::kFailed;
    Config config("Devices/" + name + ".conf");
    const std::vector<std::string> lines = {
        "# Configuration file for " + name + " Syringe.",
        "maxVolume:" + support::NumberText(static_cast<double>(syringe.GetMaxVolume())),
        "driveSpeed:" + support::NumberText(s),
        "returnSteps:" + support::NumberText(n),
        "backoffSteps:" + support::NumberText(b),
        "halfStep:" + support::NumberText(m),
    };
    return devices::WriteConfigFile(config.Path(), lines) ? rc::kOk : rc::kFailed;
}

} // namespace syringe

// ---- FileConfiguredSyringe

FileConfiguredSyringe::FileConfiguredSyringe(std::string name) : m_name(std::move(name)) {}

const char* FileConfiguredSyringe::GetName() {
    return m_name.c_str();
}

void FileConfiguredSyringe::NoteReset() {
    m_resetTime = support::SystemClock().Ticks();
    SleepMs(kResetPauseMs);
}

bool FileConfiguredSyringe::ReadConfig() {
    if (m_configured)
        return true;
    if (!Initialise())
        return false;
    // The unit takes a while to finish its reset; the caller asks again.
    if (support::SystemClock().Ticks() - m_resetTime < kSettleAfterResetMs)
        return false;
    SleepMs(kSettingsPauseMs);
    if (!syringe::SendSettings(*this, m_name))
        return false;
    m_configured = true;
    return true;
}

ResultCode FileConfiguredSyringe::WriteConfig() {
    if (!Initialise())
        return rc::kFailed;
    return syringe::WriteSettings(*this, m_name);
}

void FileConfiguredSyringe::SetMaxVolume(float volume) {
    m_maxVolume = volume;
}

float FileConfiguredSyringe::GetMaxVolume() {
    return m_maxVolume;
}
