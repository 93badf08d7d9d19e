#pragma once
// MTCA: the circulator driver ("MTCA") of a Peltier temperature controller
// that is MODBUS slave 1 behind the ModBus master. Temperatures travel as
// signed 16-bit registers in tenths of a degree. Settings come from
// "Devices/MTCA.conf" (port, and the control parameters p1 i1 d1 p2 i2 d2).

#include "devices/Circulator.h"
#include "devices/ModBus.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mtca {

// Registers of the controller.
inline constexpr uint16_t kTemperature = 100; // measured, tenths
inline constexpr uint16_t kSetpoint = 300;    // tenths
inline constexpr uint16_t kLowLimit = 340;    // tenths
inline constexpr uint16_t kHighLimit = 341;   // tenths
inline constexpr uint16_t kReset = 901;       // write 1
inline constexpr uint16_t kRampMode = 1100;   // 2 on, 0 off
inline constexpr uint16_t kRampRate = 1101;   // tenths of a degree per minute
inline constexpr uint16_t kRampStart = 1102;  // 0 before the rate

// Degrees as a register: the integer part of (value x 10 + 0.5), or of
// (value x 10 - 0.5) below 0, modulo 65536.
uint16_t ToTenths(double degrees);
// A register as degrees: signed 16-bit divided by 10.
float FromTenths(uint16_t value);

} // namespace mtca

class MTCA : public Circulator {
public:
    MTCA();
    ~MTCA() override;

    // Initialises, then pings the controller.
    bool IsConnected() override;
    bool Initialise() override;
    const char* GetName() override; // "MTCA"

    bool IsInitialised() override;
    // Releases the bus; the next use initialises again.
    ResultCode Close() override;
    ResultCode GetSetpoint(float* degrees) override;
    // Stops a running ramp first.
    ResultCode SetSetpoint(float degrees) override;
    ResultCode GetHighLimit(float* degrees) override;
    ResultCode SetHighLimit(float degrees) override;
    ResultCode GetLowLimit(float* degrees) override;
    ResultCode SetLowLimit(float degrees) override;
    // 0 <= rate <= 99.9 degrees per minute, start and end in -50..150, else
    // rc::kMtcaParameterRange with nothing written.
    ResultCode StartRamp(float start, float end, float rate) override;
    ResultCode StopRamp() override;
    ResultCode GetTemperature(float* degrees) override;
    ResultCode GetProbe(int* probe) override; // always 1
    ResultCode SetProbe(int probe) override;  // 1 only, else rc::kMtcaProbe
    // Resets the controller.
    ResultCode Reset() override;

    bool IsRamping() const { return m_ramping; }
    uint32_t Identity() const { return m_identity; }
    const std::string& PortName() const { return m_portName; }

    // Register access with retries: a read up to 5 times (50, 100, 200 and
    // 250 ms apart), a write up to 3 times (100 ms apart). 1 without a bus.
    ResultCode ReadRegister(uint16_t reg, uint16_t* value);
    ResultCode WriteRegister(uint16_t reg, uint16_t value);

private:
    ResultCode ReadDegrees(uint16_t reg, float* degrees);
    // Writes the control parameters that differ from the controller's.
    bool WriteControlParameters();
    // Writes the value, reads it back and writes it once more when the read
    // fails or differs: the first write's status when it fails,
    // rc::kMtcaComms when the second write does.
    ResultCode WriteVerified(uint16_t reg, uint16_t value);

    bool m_initialised = false;
    uint32_t m_identity = 0;
    uint32_t m_register0 = 0;
    bool m_ramping = false;
    bool m_connected = false;
    bool m_pidConfigured = false;
    uint32_t m_p1 = 130, m_i1 = 200, m_d1 = 9;
    uint32_t m_p2 = 130, m_i2 = 200, m_d2 = 9;
    std::string m_portName;
    std::unique_ptr<ModBus> m_bus;
};
