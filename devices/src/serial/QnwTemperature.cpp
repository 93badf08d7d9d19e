/*
 * Controls the temperature of QNW cell holders over the shared line of QNWDevice. The common class
 * handles the set point, the connection and a short-lived copy of the last temperature, while the
 * ramp classes differ in how they describe a ramp: QNW6Cell sends a rate, and
 * QnwSteppedRampController sends a step size and an interval. Both report a started ramp through
 * NoteRampStarted, whose m_ramping flag makes SetSetpoint stop the ramp first.
 */
#include "devices/QnwTemperature.h"

#include "devices/QnwCodec.h"
#include "support/Clock.h"

#include <chrono>

namespace {

constexpr auto kTemperatureCacheLife = std::chrono::milliseconds(1000);

// A target of 37 gives "[F1 TT S 37.00]".
std::string SetTarget(float degrees) {
    return qnw::Command("F1", "TT", "S " + qnw::FormatTemperature(degrees));
}

} // namespace

QnwTemperatureController::QnwTemperatureController() = default;

QnwTemperatureController::~QnwTemperatureController() = default;

bool QnwTemperatureController::IsConnected() {
    bool present = IsPresent();
    if (present)
        m_present = true;
    return present;
}

bool QnwTemperatureController::Initialise() {
    if (m_initialised)
        return true;
    // Has to come before the line is opened, since an open line keeps its port. With -1 the shared
    // number stays as it is.
    if (m_port != -1)
        QNWDevice::SetPortNumber(m_port);
    EnsureOpen();
    if (!IsPresent())
        return false;
    m_present = true;
    double value = 0;
    // This first reading also fills the stored copy, so a GetTemperature soon afterwards needs no
    // exchange.
    if (QueryFloat("[F1 CT ?]", &value) != 0)
        return false;
    m_lastTemperature = static_cast<float>(value);
    m_haveReading = true;
    m_time = support::SystemClock().Now();
    Circulator::GetTemperature(&m_lastTemperature);
    m_initialised = true;
    return true;
}

bool QnwTemperatureController::IsInitialised() {
    if (!Initialise())
        return false;
    return m_present;
}

ResultCode QnwTemperatureController::Close() {
    if (m_initialised)
        PurgePort();
    // The line is shared, so this closes it for the other QNW devices as well; their next command
    // opens it again.
    ClosePort();
    m_initialised = m_present = false;
    return rc::kOk;
}

// The value comes from the device and not from m_target; a null pointer still gets the status.
ResultCode QnwTemperatureController::GetSetpoint(float* degrees) {
    double value = 0;
    ResultCode status = QueryFloat("[F1 TT ?]", &value);
    if (status == 0 && degrees)
        *degrees = static_cast<float>(value);
    return status;
}

ResultCode QnwTemperatureController::SetSetpoint(float degrees) {
    if (m_ramping)
        StopRamp();
    ResultCode status = Send(SetTarget(degrees));
    if (status != 0)
        return status;
    // Control is switched on only after the target was accepted. If either command fails, m_target
    // and the base class keep the former set point.
    status = Send("[F1 TC +]");
    if (status != 0)
        return status;
    m_target = degrees;
    m_time = support::SystemClock().Now();
    Circulator::SetSetpoint(degrees);
    return rc::kOk;
}

ResultCode QnwTemperatureController::GetTemperature(float* degrees) {
    if (!degrees)
        return rc::kFailed;
    auto now = support::SystemClock().Now();
    // m_time is also renewed by SetSetpoint and NoteRampStarted, so the age counts from the latest
    // of these events and not from the reading alone.
    auto age = now - m_time;
    // A holder never read has nothing to answer from.
    if (m_haveReading && age < kTemperatureCacheLife) {
        *degrees = m_lastTemperature;
        return rc::kOk;
    }
    double value = 0;
    ResultCode status = QueryFloat("[F1 CT ?]", &value);
    // A failed query leaves the stored reading and its time as they were.
    if (status != 0)
        return status;
    m_lastTemperature = *degrees = static_cast<float>(value);
    m_haveReading = true;
    m_time = support::SystemClock().Now();
    Circulator::GetTemperature(degrees);
    return rc::kOk;
}

ResultCode QnwTemperatureController::GetProbe(int* /*probe*/) {
    return rc::kOk;
}

ResultCode QnwTemperatureController::SetProbe(int /*probe*/) {
    return rc::kOk;
}

ResultCode QnwTemperatureController::TemperatureControlOff() {
    // Cleared before sending, so the ramp counts as over even if the command fails.
    m_ramping = false;
    return Send("[F1 TC -]");
}

// Called by the ramp classes once their commands were accepted. The end of the ramp becomes the
// set point known to the base class.
void QnwTemperatureController::NoteRampStarted(float end, float rate) {
    m_target = end;
    m_ramping = true;
    m_rampRate = rate;
    m_time = support::SystemClock().Now();
    Circulator::SetSetpoint(end);
}

const char* QNW6Cell::GetName() {
    return "QNW6Cell";
}

// The start isn't used, so the ramp sets off from the present temperature. The rate goes out
// before the target, so that the target isn't sent under an older rate; 1.5 is sent as "[F1 RR S
// 1.50]".
ResultCode QNW6Cell::StartRamp(float /*start*/, float end, float rate) {
    SleepMs(20);
    ResultCode status = Send(qnw::Command("F1", "RR", "S " + qnw::FormatTemperature(rate)));
    if (status != 0)
        return status;
    SleepMs(100);
    status = Send(SetTarget(end));
    if (status != 0)
        return status;
    SleepMs(20);
    NoteRampStarted(end, rate);
    return rc::kOk;
}

// If the rate can't be set to zero, m_ramping stays set and the next SetSetpoint tries the stop
// again.
ResultCode QNW6Cell::StopRamp() {
    ResultCode status = Send("[F1 RR S 0.00]");
    if (status != 0)
        return status;
    SleepMs(20);
    TemperatureControlOff();
    m_ramping = false;
    return rc::kOk;
}

// Sends the ramp as hundredths of a degree per interval in seconds: a rate of 1.0 becomes "[F1 RT
// S 5]" and "[F1 RS S 3]". Control is switched off while the values change and on again by the
// last command.
ResultCode QnwSteppedRampController::StartRamp(float /*start*/, float end, float rate) {
    qnw::RampStep step = qnw::FindRampStep(rate);
    TemperatureControlOff();
    SleepMs(5);
    const std::string commands[] = {
        qnw::Command("F1", "RT", "S " + std::to_string(step.hundredths)),
        qnw::Command("F1", "RS", "S " + std::to_string(step.seconds)),
        SetTarget(end),
        "[F1 TC +]",
    };
    for (size_t i = 0; i < std::size(commands); ++i) {
        if (i > 0)
            SleepMs(5);
        ResultCode status = Send(commands[i]);
        // Leaving here skips the remaining commands, among them the one that switches control on,
        // and the ramp isn't noted as started.
        if (status != 0)
            return status;
    }
    NoteRampStarted(end, rate);
    return rc::kOk;
}

// Zeroes the interval and then the step before control goes off. A failure of either leaves
// m_ramping set.
ResultCode QnwSteppedRampController::StopRamp() {
    ResultCode status = Send("[F1 RS S 0]");
    if (status != 0)
        return status;
    SleepMs(5);
    status = Send("[F1 RT S 0]");
    if (status != 0)
        return status;
    TemperatureControlOff();
    m_ramping = false;
    return rc::kOk;
}

const char* QNW4Cell::GetName() {
    return "QNW4Cell";
}

const char* QNWPeltier::GetName() {
    return "QNWPeltier";
}
