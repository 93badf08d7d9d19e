/*
 * Drives a temperature controller through a ModBus object, with temperatures held in 16-bit
 * registers as signed tenths of a degree. Initialise opens the bus, pings the controller and
 * brings its control parameters into line with the configuration; it must succeed in opening the
 * bus before the register methods can work, as they answer rc::kFailed without one. Reads and
 * writes go through ReadRegister and WriteRegister, which repeat failed exchanges with pauses.
 * StartRamp sets m_ramping, and SetSetpoint looks at that flag to end a ramp before it writes a
 * fixed set point.
 */
#include "devices/Mtca.h"

#include "devices/Config.h"
#include "support/Clock.h"

#include <cmath>
#include <exception>
#include <utility>

namespace mtca {

// Rounds to the nearest tenth, halves away from zero, and stores negatives in two's complement.
// 25.04 becomes 250.9 and so 250; -0.25 becomes -3.0 and so 65533.
uint16_t ToTenths(double degrees) {
    const double scaled = degrees >= 0 ? degrees * 10.0 + 0.5 : degrees * 10.0 - 0.5;
    // The integer part, taken modulo 65536.
    return static_cast<uint16_t>(devices::SaturatedInt32(std::trunc(scaled)));
}

// The cast to int16_t restores the sign before the division: 65533 becomes -3 and then -0.3, where
// the unsigned value would give 6553.3.
float FromTenths(uint16_t value) {
    return static_cast<float>(static_cast<int16_t>(value)) / 10.0f;
}

} // namespace mtca

namespace {

constexpr uint8_t kSlaveAddress = 1;
// One pause before each repeated read, so a register is read at most five times with 600 ms of
// waiting in total.
constexpr int kReadPausesMs[] = {50, 100, 200, 250};
constexpr int kWriteTries = 3;
constexpr int kWritePauseMs = 100;
constexpr int kSetpointPauseMs = 25;

// The integer part of a value in tenths, as a register.
uint16_t Whole(double tenths) {
    return static_cast<uint16_t>(devices::SaturatedInt32(std::trunc(tenths)));
}

} // namespace

MTCA::MTCA() = default;

MTCA::~MTCA() = default;

const char* MTCA::GetName() {
    return "MTCA";
}

ResultCode MTCA::ReadRegister(uint16_t reg, uint16_t* value) {
    if (!m_bus)
        return rc::kFailed;
    ResultCode status = m_bus->read(reg, value);
    for (int pause : kReadPausesMs) {
        // Tested before the pause, so a successful read returns without a further wait.
        if (status == 0)
            break;
        SleepMs(pause);
        status = m_bus->read(reg, value);
    }
    return status;
}

ResultCode MTCA::WriteRegister(uint16_t reg, uint16_t value) {
    if (!m_bus)
        return rc::kFailed;
    ResultCode status = m_bus->write(reg, value);
    // Counts from 1 because the first write has already been made: three writes at most, with two
    // pauses of 100 ms.
    for (int attempt = 1; attempt < kWriteTries && status != 0; ++attempt) {
        SleepMs(kWritePauseMs);
        status = m_bus->write(reg, value);
    }
    return status;
}

// Writes only the registers that differ from the configured values. A register that can't be read
// is written too, and a failure doesn't end the loop, so the remaining parameters still get their
// turn.
bool MTCA::WriteControlParameters() {
    const std::pair<uint16_t, uint32_t> parameters[] = {
        {500, m_p1}, {501, m_i1}, {503, m_d1}, {510, m_p2}, {511, m_i2}, {513, m_d2},
    };
    bool ok = true;
    for (const auto& [reg, configured] : parameters) {
        // Registers hold 16 bits, so only the low half of the configured value counts: 65537 would
        // be written as 1.
        const uint16_t wanted = static_cast<uint16_t>(configured);
        SleepMs(1);
        uint16_t current = 0;
        if (ReadRegister(reg, &current) == 0 && current == wanted)
            continue;
        bool written = false;
        // Each round is a WriteRegister call with its own three tries, which makes up to nine
        // writes for one register.
        for (int attempt = 0; attempt < 3 && !written; ++attempt) {
            if (attempt > 0)
                SleepMs(1);
            written = WriteRegister(reg, wanted) == 0;
        }
        if (!written)
            ok = false;
    }
    return ok;
}

bool MTCA::Initialise() {
    // Set only at the very end, so a call after a failure goes through the whole sequence again.
    if (m_initialised)
        return true;

    Config config("Devices/MTCA.conf");
    m_portName = PortDeviceName(config);
    // Without the file m_pidConfigured isn't set here, and the controller keeps the parameters it
    // has.
    if (config.Exists()) {
        m_p1 = static_cast<uint32_t>(devices::AtoI(config.Get("p1:130")));
        m_i1 = static_cast<uint32_t>(devices::AtoI(config.Get("i1:200")));
        m_d1 = static_cast<uint32_t>(devices::AtoI(config.Get("d1:9")));
        m_p2 = static_cast<uint32_t>(devices::AtoI(config.Get("p2:130")));
        m_i2 = static_cast<uint32_t>(devices::AtoI(config.Get("i2:200")));
        m_d2 = static_cast<uint32_t>(devices::AtoI(config.Get("d2:9")));
        m_pidConfigured = true;
    }

    // A bus whose controller never answered is opened afresh.
    if (m_bus && !m_connected)
        m_bus.reset();
    if (!m_bus) {
        try {
            m_bus = std::make_unique<ModBus>(m_portName, kSlaveAddress);
        } catch (const std::exception&) {
            return false;
        }
    }

    // On failure the bus object stays, but m_connected is still false if no ping has succeeded
    // since the last Close, which makes the next call drop the bus and open a new one.
    if (!m_bus->Ping())
        return false;
    m_connected = true;
    uint16_t word = 0;
    // Identification is optional: a failed read here leaves the members as they were and doesn't
    // fail the initialisation. Register 1 is the high word, so 1 and 2 give 65538.
    if (ReadRegister(0, &word) == 0) {
        m_register0 = word;
        uint16_t high = 0;
        uint16_t low = 0;
        if (ReadRegister(1, &high) == 0 && ReadRegister(2, &low) == 0)
            m_identity = (uint32_t(high) << 16) | low;
    }

    // The second pass runs only when the first reports a failure, and it skips the registers that
    // by then read back as wanted.
    if (m_pidConfigured && !WriteControlParameters() && !WriteControlParameters())
        return false;
    m_initialised = true;
    return true;
}

// Tries to initialise first, then pings again, so that a controller lost after initialisation is
// noticed.
bool MTCA::IsConnected() {
    if (!Initialise() || !m_bus)
        return false;
    return m_bus->Ping();
}

bool MTCA::IsInitialised() {
    if (!Initialise())
        return false;
    return m_connected;
}

ResultCode MTCA::Close() {
    m_bus.reset();
    // With both flags down the next Initialise opens a new bus and checks the control parameters
    // again.
    m_initialised = m_connected = false;
    return rc::kOk;
}

// On failure the caller's value is left untouched. A null pointer still gets the status of the
// read.
ResultCode MTCA::ReadDegrees(uint16_t reg, float* degrees) {
    uint16_t value = 0;
    ResultCode status = ReadRegister(reg, &value);
    if (status != 0)
        return status;
    if (degrees)
        *degrees = mtca::FromTenths(value);
    return rc::kOk;
}

ResultCode MTCA::GetSetpoint(float* degrees) {
    return ReadDegrees(mtca::kSetpoint, degrees);
}

ResultCode MTCA::SetSetpoint(float degrees) {
    // The ramp mode is switched off before the new value goes out. If that fails, m_ramping stays
    // set and the next call tries again.
    if (m_ramping)
        StopRamp();
    ResultCode status = WriteRegister(mtca::kSetpoint, mtca::ToTenths(degrees));
    if (status != 0)
        return status;
    // Reached only after the controller took the value, so the base class isn't told of a set
    // point that failed.
    Circulator::SetSetpoint(degrees);
    return rc::kOk;
}

ResultCode MTCA::GetHighLimit(float* degrees) {
    return ReadDegrees(mtca::kHighLimit, degrees);
}

ResultCode MTCA::SetHighLimit(float degrees) {
    Circulator::SetHighLimit(degrees);
    return WriteRegister(mtca::kHighLimit, mtca::ToTenths(degrees));
}

ResultCode MTCA::GetLowLimit(float* degrees) {
    return ReadDegrees(mtca::kLowLimit, degrees);
}

ResultCode MTCA::SetLowLimit(float degrees) {
    Circulator::SetLowLimit(degrees);
    return WriteRegister(mtca::kLowLimit, mtca::ToTenths(degrees));
}

// Writes, reads back, and writes once more if the value differs or can't be read. The second write
// is judged by its status alone and isn't read back.
ResultCode MTCA::WriteVerified(uint16_t reg, uint16_t value) {
    ResultCode first = WriteRegister(reg, value);
    if (first != 0)
        return first;
    uint16_t back = 0;
    if (ReadRegister(reg, &back) != 0 || back != value) {
        if (WriteRegister(reg, value) != 0)
            return rc::kMtcaComms;
    }
    return rc::kOk;
}

ResultCode MTCA::StartRamp(float start, float end, float rate) {
    // Written as a negated range test so that NaN is refused as well: comparisons with NaN are
    // false.
    if (!(rate >= 0.0f && rate <= 99.9f && start >= -50.0f && start <= 150.0f && end >= -50.0f &&
          end <= 150.0f))
        return rc::kMtcaParameterRange;

    // Any failure of the mode answers rc::kMtcaComms; a first-write failure
    // of the start or the rate answers the write's own status.
    if (WriteVerified(mtca::kRampMode, 2) != 0)
        return rc::kMtcaComms;
    ResultCode status = WriteVerified(mtca::kRampStart, 0);
    if (status != 0)
        return status;
    // Whole cuts off the fraction, so the added 0.5 rounds to the nearest tenth: a rate of 1.25
    // gives 13.
    status = WriteVerified(mtca::kRampRate, Whole(double(rate) * 10.0 + 0.5));
    if (status != 0)
        return status;

    // Nudge the set point to the start, then step it towards the end, so
    // that the controller takes each as a change.
    const double s = double(start) * 10.0;
    // For a start of 20.0, s is 200: this writes 199 and the next write 200.
    WriteRegister(mtca::kSetpoint, Whole(s - 0.5));
    SleepMs(kSetpointPauseMs);
    if (WriteRegister(mtca::kSetpoint, Whole(s + 0.5)) != 0)
        WriteRegister(mtca::kSetpoint, Whole(s + 0.5));
    SleepMs(kSetpointPauseMs);

    const double e = double(end) * 10.0;
    // Approaches the end in three steps from the side of zero: 30.0 writes 298, 299 and 300, while
    // -10.0 writes -98, -99 and -100. Only the last step is repeated on failure and decides the
    // result.
    WriteRegister(mtca::kSetpoint, Whole(end >= 0 ? e - 1.5 : e + 1.5));
    SleepMs(kSetpointPauseMs);
    WriteRegister(mtca::kSetpoint, Whole(end > 0 ? e - 0.5 : e + 0.5));
    SleepMs(kSetpointPauseMs);
    const uint16_t last = Whole(end > 0 ? e + 0.5 : e - 0.5);
    if (WriteRegister(mtca::kSetpoint, last) != 0 && WriteRegister(mtca::kSetpoint, last) != 0)
        return rc::kMtcaComms;
    m_ramping = true;
    return rc::kOk;
}

// The flag falls only when the controller took the write, so a failed stop still counts as a ramp
// in progress.
ResultCode MTCA::StopRamp() {
    ResultCode status = WriteRegister(mtca::kRampMode, 0);
    if (status == 0)
        m_ramping = false;
    return status;
}

ResultCode MTCA::GetTemperature(float* degrees) {
    uint16_t value = 0;
    ResultCode status = ReadRegister(mtca::kTemperature, &value);
    if (status != 0)
        return status;
    SleepMs(20);
    if (degrees) {
        *degrees = mtca::FromTenths(value);
        Circulator::GetTemperature(degrees);
    }
    return rc::kOk;
}

ResultCode MTCA::GetProbe(int* probe) {
    if (probe)
        *probe = 1;
    return rc::kOk;
}

// The controller is treated as having a single probe, number 1, which is also what GetProbe
// reports.
ResultCode MTCA::SetProbe(int probe) {
    if (probe != 1)
        return rc::kMtcaProbe;
    return Circulator::SetProbe(1);
}

ResultCode MTCA::Reset() {
    if (!m_bus)
        return rc::kFailed;
    ResultCode status = WriteRegister(mtca::kReset, 1);
    if (status != 0)
        return status;
    return Circulator::Reset();
}
