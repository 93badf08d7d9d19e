#pragma once
// The ML600 dual-syringe pump is driven through its maker's automation
// server, which reaches the pump controller at a network address. The server
// is a component of the pump's own software and does not exist on this
// platform: ML600PumpServer is the set of calls the pump driver makes of it,
// so that a bridge to a server (or an emulation of one) can be put behind
// it. Without one, the stand-in factory creates nothing and says so once,
// and the pump reads as not connected.
//
// Each call answers the status of the call itself (0 when the server carried
// it out, a negative value when it failed, as an automation status) and
// delivers its value through its last argument. "side" is the syringe: 1
// left, 2 right. A 16-bit flag is non-zero for success. The comment of each
// call gives its position in the server's pump interface.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ML600PumpServer {
public:
    using Status = int32_t;

    virtual ~ML600PumpServer() = default;

    // 9: prepares the link (mode 5, an empty text).
    virtual Status PrepareLink(int32_t mode, const std::string& text, int16_t* ok) = 0;
    // 10: opens the link to the controller at the address.
    virtual Status OpenLink(const std::string& address, int16_t* ok) = 0;
    // 11: non-zero while the link is open.
    virtual Status IsLinkOpen(int16_t* open) = 0;
    // 12: closes the link.
    virtual Status CloseLink(int16_t* ignored) = 0;
    // 14: initialises the pump.
    virtual Status InitialisePump(int16_t* ignored) = 0;
    // 16: flushes the pump.
    virtual Status Flush(int16_t* ignored) = 0;
    // 19: moves the valves of the flagged sides to the named positions.
    virtual Status MoveValves(int16_t left, int16_t right, const std::string& leftPosition,
                              const std::string& rightPosition, int16_t* ok) = 0;
    // 22: the valve types of both sides and two further settings (1000 each).
    virtual Status ConfigureValves(const std::string& leftType, const std::string& rightType,
                                   int32_t leftSetting, int32_t rightSetting, int16_t* ok) = 0;
    // 27 and 28: plunger speed in steps per second.
    virtual Status SetSpeed(int32_t side, int32_t speed, int16_t* ok) = 0;
    virtual Status GetSpeed(int32_t side, int32_t* speed) = 0;
    // 29 and 30: backoff steps.
    virtual Status SetBackoff(int32_t side, int32_t steps, int16_t* ok) = 0;
    virtual Status GetBackoff(int32_t side, int32_t* steps) = 0;
    // 31 and 32: return steps.
    virtual Status SetReturnSteps(int32_t side, int32_t steps, int16_t* ok) = 0;
    virtual Status GetReturnSteps(int32_t side, int32_t* steps) = 0;
    // 33: the valve position number.
    virtual Status GetValvePosition(int32_t side, uint8_t* position) = 0;
    // 35: the plunger position in whole percent of the stroke.
    virtual Status GetPlungerPercent(int32_t side, uint8_t* percent) = 0;
    // 38: moves the plunger to an absolute step position.
    virtual Status MovePlunger(int32_t side, int32_t steps, int16_t* ok) = 0;
    // 42: initialises the syringe (plunger and valve home).
    virtual Status InitialiseSyringe(int32_t side, int16_t* ok) = 0;
    // 45 and 47: draws in or pushes out a number of steps.
    virtual Status Aspirate(int32_t side, int32_t steps, int16_t* ok) = 0;
    virtual Status Dispense(int32_t side, int32_t steps, int16_t* ok) = 0;
};

namespace ml600 {

// Creates the server's pump object; null when there is none.
using ServerFactory = std::function<std::unique_ptr<ML600PumpServer>()>;

// What the pump driver calls to create its server: the installed factory,
// or the stand-in, which reports once that no automation server is
// available on this system and creates nothing.
std::unique_ptr<ML600PumpServer> CreateServer();
// Installs a factory (tests, or a bridge to a server); an empty function
// puts the stand-in back.
void SetServerFactory(ServerFactory factory);

} // namespace ml600
