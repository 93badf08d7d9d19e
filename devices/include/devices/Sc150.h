#pragma once
// SC150: the circulator driver ("SC150") of a bath controller that takes
// read and write commands as text lines (devices/Sc150Codec.h). The port is
// the number set, else the "port" of "Devices/SC150.conf". No ramp of its
// own (SerialBath); probe selection and reset are not supported.

#include "devices/SerialBath.h"
#include "devices/SerialLineReaders.h"

#include <string>

class SC150 : public SerialBath {
public:
    SC150();
    ~SC150() override;

    // Connected, or the controller accepts "GO 1".
    bool IsConnected() override;
    const char* GetName() override; // "SC150"

    ResultCode GetSetpoint(float* degrees) override;
    ResultCode SetSetpoint(float degrees) override;
    ResultCode GetHighLimit(float* degrees) override;
    ResultCode SetHighLimit(float degrees) override;
    ResultCode GetLowLimit(float* degrees) override;
    ResultCode SetLowLimit(float degrees) override;
    ResultCode GetTemperature(float* degrees) override;
    ResultCode GetProbe(int* probe) override; // always rc::kBathGetProbe
    ResultCode SetProbe(int probe) override;  // always rc::kBathSetProbe
    ResultCode Reset() override;              // always rc::kBathCelsius

    // The last fault the controller reported (0, 1, 2; -1 for a reply not
    // understood).
    int DeviceStatus() const { return m_deviceStatus; }

    // A write: up to 6 writes of the command, then one reply line; 0 when
    // the controller accepts it, else rc::kBathSend.
    ResultCode WriteCommand(const std::string& code, double value);
    // A read: up to 8 writes of the command 20 ms apart, then one reply line;
    // rc::kBathReceive on any failure.
    ResultCode ReadCommand(const std::string& code, float* value);

protected:
    SerialLine& Line() override { return m_line; }
    int32_t OpenPort(const std::string& deviceName) override { return m_line.Open(deviceName); }

private:
    CSerialEx m_line;
    int m_deviceStatus = 0;
};
