#pragma once
// vCirculator: the one circulator every other component sees (g_Circulator).
// It forwards each operation to the concrete driver that CreateCirculator
// made from the configured name, under its own lock, so a driver is never
// used by two threads at once and is never destroyed while in use. The
// driver can be exchanged at run time without invalidating anyone's pointer;
// listeners registered through the proxy move to the new driver. A driver
// that fails to come up is replaced by NullCirculator, so callers never see
// a missing circulator. Its name and its listeners are the proxy's own,
// kept under a small lock of their own: asking the name, registering and
// unregistering a listener never wait for a driver call in progress (a
// controller that has stopped answering holds its driver for seconds).

#include "devices/Circulator.h"

#include "support/Locks.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The driver of a circulator name (compared exactly, case-sensitive):
//   "None", "NullCirculator"  NullCirculator     "RTE7"        RTE7
//   "Test", "EmuCirculator"   EmuCirculator      "RTE111"      RTE111
//   "EmuPeltier"              EmuPeltier         "RTE200"      RTE200
//   "SC150"                   SC150              "MTCA"        MTCA
//   "QNW", "QNWPeltier"       QNWPeltier         "QNW4Cell"    QNW4Cell
//   "QNW6Cell"                QNW6Cell           "TCM-Series"  TCM
//   any other                 NullCirculator
// Null when building the driver threw.
std::unique_ptr<Circulator> CreateCirculator(std::string_view name);

class vCirculator : public Circulator {
public:
    // The driver of the name, or NullCirculator when it cannot be built.
    explicit vCirculator(std::string_view name);
    ~vCirculator() override;

    // Takes the new driver (null puts NullCirculator in) and destroys the
    // previous one, under the lock. Listeners registered through the proxy
    // are registered on the new driver.
    void SetDevice(std::unique_ptr<Circulator> device);
    // SetDevice with a new NullCirculator.
    void ResetToNull();

    // Forwarded.
    bool IsConnected() override;
    bool Initialise() override;
    const char* GetName() override; // the driver's name, as it gave it when taken
    // The family's answers (0); not forwarded.
    uint32_t QueryReserved() override;
    ResultCode GetFlags(uint32_t* a, uint32_t* b, uint32_t* c) override;

    bool IsInitialised() override;
    // 0; the driver stays open.
    ResultCode Close() override;
    ResultCode SetPort(int port) override;
    int GetPort() override;
    ResultCode GetSetpoint(float* degrees) override;
    ResultCode SetSetpoint(float degrees) override;
    // The proxy's own copies of the limits, whatever the driver stored.
    float GetHighLimitValue() override;
    float GetLowLimitValue() override;
    ResultCode GetHighLimit(float* degrees) override;
    // Kept in the proxy's own copy, then forwarded.
    ResultCode SetHighLimit(float degrees) override;
    ResultCode GetLowLimit(float* degrees) override;
    ResultCode SetLowLimit(float degrees) override;
    ResultCode StartRamp(float start, float end, float rate) override;
    ResultCode StopRamp() override;
    ResultCode GetTemperature(float* degrees) override;
    ResultCode GetProbe(int* probe) override;
    ResultCode SetProbe(int probe) override;
    ResultCode Reset() override;
    // Listeners sit on the proxy's own registers, which hear every event of
    // the driver in place (an exchanged driver's too).
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) override;
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) override;

    // The limits the driver itself stored.
    virtual float PeekHighLimit();
    virtual float PeekLowLimit();

    // The driver, for inspection; use it only while holding Lock().
    Circulator* Driver() const { return m_device.get(); }
    RecursiveSpinLock& Lock() { return m_lock; }

private:
    // One channel of the driver heard by the proxy.
    struct Relay {
        vCirculator* proxy;
        int channel;
    };
    static void Relayed(uintptr_t relay, uintptr_t first, uintptr_t second);

    std::unique_ptr<Circulator> m_device;
    RecursiveSpinLock m_lock;
    // The listeners and the name; a listener may register from its callback.
    std::recursive_mutex m_listenLock;
    CBRegister m_heard[kChannelCount];
    Relay m_relays[kChannelCount];
    const char* m_name = "";
};

// The circulator the instrument starts with, from "Devices/Circulator.conf":
// the driver named by "Device" ("None" without the file), the port of
// "port" when it is not -1, NullCirculator (initialised) in place of a
// driver that does not initialise, and the limits "LowTemperature" and
// "HighTemperature" (4.0 and 95.0 when absent). The caller adds the
// accessories that come with the QNW holders.
struct CirculatorBinding {
    std::unique_ptr<vCirculator> circulator;
    std::string name; // as configured
    int port = -1;
    float lowLimit = 4.0f;
    float highLimit = 95.0f;
};
CirculatorBinding BindConfiguredCirculator();
