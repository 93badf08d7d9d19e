/*
 * Runs a temperature controller through the framed serial exchange inherited from TCMComms.
 * m_params mirrors the controller's blocks: setters change the mirror and send a block from it,
 * and decoded replies are written back into it. Initialise opens the port and pushes the blocks,
 * so it comes before normal traffic. A request and its reply run under one hold of m_lock, so that
 * two threads cannot take each other's answers; the methods below take the lock again, so it has
 * to be re-entrant.
 */
#include "devices/Tcm.h"

#include "devices/Config.h"
#include "support/Clock.h"

#include <chrono>

namespace {

constexpr auto kTemperatureCacheLife = std::chrono::milliseconds(1000);
constexpr int kTemperatureTries = 7;
constexpr int kRetryPauseMs = 20;

} // namespace

TCM::TCM() = default;

TCM::~TCM() {
    Close();
}

// After a successful Initialise the flag answers without any traffic. Before that a status
// exchange probes the controller, and its success does not set m_connected.
bool TCM::IsConnected() {
    if (m_connected)
        return true;
    SpinLockGuard hold(m_lock);
    return RequestStatus() && ParseReply();
}

uint32_t TCM::QueryReserved() {
    return 0;
}

const char* TCM::GetName() {
    return "TCM-Series";
}

// portName is filled even when the file is missing; false then means that m_params was left as it
// was. Initialise ignores the result and sends whatever the mirror holds.
bool TCM::ReadConfiguration(std::string& portName) {
    Config config("Devices/TCM.conf");
    portName = PortDeviceName(config);
    if (!config.Exists())
        return false;

    tcm::SensorBlock& sensor = m_params.sensor;
    sensor.type = devices::AtoI(config.Get("sensor_type:1"));
    sensor.x2 = float(devices::AtoF(config.Get("sensor_x2:0.0")));
    sensor.x = float(devices::AtoF(config.Get("sensor_x:1.0")));
    sensor.constant = float(devices::AtoF(config.Get("sensor_c:0.0")));
    sensor.unit = 'C';
    sensor.averaging = devices::AtoI(config.Get("averaging:0")) != 0;

    tcm::OutputBlock& output = m_params.output;
    output.polarity = devices::AtoI(config.Get("polarity:1"));
    output.minimum = float(devices::AtoF(config.Get("output_min:-99.9")));
    output.maximum = float(devices::AtoF(config.Get("output_max:+99.9")));
    output.frequency = float(devices::AtoF(config.Get("output_freq:100.0")));

    m_params.hold.outputRate = float(devices::AtoF(config.Get("output_rate:100.0")));

    tcm::ControlBlock& control = m_params.control;
    control.mode = 4;
    control.gain = float(devices::AtoF(config.Get("gain:38.6")));
    control.integral = float(devices::AtoF(config.Get("integral:6.75")));
    control.derivative = float(devices::AtoF(config.Get("derivative:1.687")));
    control.derivativeTimeConstant = float(devices::AtoF(config.Get("derivative_TC:1.0")));
    control.deadBand = float(devices::AtoF(config.Get("dead_band:0.0")));

    tcm::AlarmBlock& alarms = m_params.alarms;
    alarms.mode = devices::AtoI(config.Get("alarm_mode:3"));
    alarms.alarmMin = float(devices::AtoF(config.Get("temp_alarm_min:-6.0")));
    alarms.alarmMax = float(devices::AtoF(config.Get("temp_alarm_max:109.0")));
    alarms.inBandMin = float(devices::AtoF(config.Get("temp_ok_min:-1.0")));
    alarms.inBandMax = float(devices::AtoF(config.Get("temp_ok_max:1.0")));
    alarms.absoluteMin = float(devices::AtoF(config.Get("temp_absolute_min:-10.0")));
    alarms.absoluteMax = float(devices::AtoF(config.Get("temp_absolute_max:110.0")));

    m_params.setpoint.mode = devices::AtoI(config.Get("setpoint_mode:1"));
    return true;
}

// Answers false when the controller is already up, so callers that just want it working go through
// IsInitialised.
bool TCM::Initialise() {
    if (m_initialised)
        return false;
    m_connected = false;
    SpinLockGuard hold(m_lock);

    std::string portName;
    ReadConfiguration(portName);
    if (!Open(portName))
        return false;

    // The acknowledge block goes first because it carries the flag by which SendBlock decides
    // whether to wait for a reply. The chain stops at the first failure. RequestAlarms only sends,
    // so its reply has to be collected here.
    bool ok = SendAcknowledge() && SendControl() && SendSensor() && SendSetpoint() &&
              SendOutput() && SendHold() && SendProfile() && RequestAlarms() && ParseReply();
    m_initialised = m_connected = ok;
    // A controller that did not come up releases its port, so that the next
    // attempt can open it again.
    if (!ok) {
        uint32_t error = m_lastError;
        TCMComms::Close();
        m_lastError = error;
    }
    return ok;
}

// Not a plain getter: on a controller that is not up, each call tries the whole start again.
bool TCM::IsInitialised() {
    if (!m_initialised)
        Initialise();
    return m_connected;
}

// The port is touched only after a successful Initialise, so a second call merely clears the flags
// again.
ResultCode TCM::Close() {
    if (m_initialised)
        TCMComms::Close();
    m_initialised = m_connected = false;
    return rc::kOk;
}

// Sends the mirrored setpoint again and answers with setpointReading, which a decoded 'j' frame
// fills. SendSetpoint may send a hold first, so this read can act on a running ramp.
ResultCode TCM::GetSetpoint(float* degrees) {
    SpinLockGuard hold(m_lock);
    if (!SendSetpoint())
        return FailureStatus();
    if (degrees)
        *degrees = m_params.status.setpointReading;
    return rc::kOk;
}

ResultCode TCM::SetSetpoint(float degrees) {
    SpinLockGuard hold(m_lock);
    m_params.setpoint.mode = 1;
    m_params.setpoint.setpoint = degrees;
    if (!SendSetpoint())
        return FailureStatus();
    // The base class gets the controller's reading, not the requested value.
    Circulator::SetSetpoint(m_params.status.setpointReading);
    return rc::kOk;
}

// The member pointer picks one limit, so the high and low getters share this exchange. The reply
// refreshes the whole alarm block; the caller holds m_lock.
ResultCode TCM::ReadAlarmLimit(float tcm::AlarmBlock::*limit, float* degrees) {
    if (!(RequestAlarms() && ParseReply()))
        return FailureStatus();
    if (degrees)
        *degrees = m_params.alarms.*limit;
    return m_lastError;
}

// The block travels whole, so the other limits go out as the mirror has them.
ResultCode TCM::SendAlarmLimit(float tcm::AlarmBlock::*limit, float degrees) {
    m_params.alarms.*limit = degrees;
    if (!SendAlarms())
        return FailureStatus();
    return m_lastError;
}

ResultCode TCM::GetHighLimit(float* degrees) {
    SpinLockGuard hold(m_lock);
    return ReadAlarmLimit(&tcm::AlarmBlock::alarmMax, degrees);
}

ResultCode TCM::SetHighLimit(float degrees) {
    SpinLockGuard hold(m_lock);
    Circulator::SetHighLimit(degrees);
    return SendAlarmLimit(&tcm::AlarmBlock::alarmMax, degrees);
}

ResultCode TCM::GetLowLimit(float* degrees) {
    SpinLockGuard hold(m_lock);
    return ReadAlarmLimit(&tcm::AlarmBlock::alarmMin, degrees);
}

ResultCode TCM::SetLowLimit(float degrees) {
    SpinLockGuard hold(m_lock);
    Circulator::SetLowLimit(degrees);
    return SendAlarmLimit(&tcm::AlarmBlock::alarmMin, degrees);
}

ResultCode TCM::StartRamp(float start, float end, float rate) {
    SpinLockGuard hold(m_lock);
    tcm::ProfileBlock& profile = m_params.profile;
    profile.kind = 3;
    profile.p[0] = start;
    profile.p[1] = end;
    // A rate of 6.0 goes out as 0.1.
    profile.p[2] = rate / 60.0f;
    profile.p[3] = profile.p[4] = profile.p[5] = 0.0f;
    if (!SendProfile())
        return FailureStatus();
    // Cleared only once the profile is sent. The next SendSetpoint sees this and sends a hold
    // ahead of the setpoint.
    m_params.hold.hold = false;
    return rc::kOk;
}

ResultCode TCM::StopRamp() {
    SpinLockGuard hold(m_lock);
    m_params.hold.hold = true;
    if (!SendHold())
        return FailureStatus();
    return m_lastError;
}

ResultCode TCM::GetTemperature(float* degrees) {
    SpinLockGuard hold(m_lock);
    support::Clock& clock = support::SystemClock();
    // A controller never read has nothing to answer from.
    if (m_haveReading && clock.Now() - m_lastRead < kTemperatureCacheLife) {
        if (degrees)
            *degrees = m_lastTemperature;
        return rc::kOk;
    }
    bool ok = false;
    // Seven tries have at most six pauses between them, 120 ms in all, on top of the waits for
    // replies.
    for (int attempt = 0; attempt < kTemperatureTries && !ok; ++attempt) {
        if (attempt > 0)
            SleepMs(kRetryPauseMs);
        ok = RequestStatus() && ParseReply();
        // Only a status frame carries the temperature.
        if (ok && !LastReplyHadStatus()) {
            m_lastError = rc::kTcmCorrupt;
            ok = false;
        }
    }
    if (!ok)
        return FailureStatus();
    m_lastTemperature = m_params.status.temperatureReading;
    m_haveReading = true;
    // Timed after the reply, so that retries do not eat into the cache life.
    m_lastRead = clock.Now();
    if (degrees) {
        *degrees = m_lastTemperature;
        Circulator::GetTemperature(degrees);
    }
    return rc::kOk;
}

ResultCode TCM::GetProbe(int* probe) {
    if (probe)
        *probe = 0;
    return rc::kOk;
}

ResultCode TCM::SetProbe(int probe) {
    if (probe != 0)
        return rc::kTcmProbe;
    return Circulator::SetProbe(0);
}

// Success means that the controller took the block and also answered the request to read it back.
ResultCode TCM::Reset() {
    SpinLockGuard hold(m_lock);
    m_params.sensor.unit = 'C';
    if (SendSensor() && RequestSensor() && ParseReply())
        return rc::kOk;
    return FailureStatus();
}
