#pragma once
// The ML600 dual-syringe pump, driven through its automation server
// (devices/ML600PumpServer.h).
//
// ML600HamChain holds the server and opens the link to the pump controller
// at its network address. ML600Syringe is one of the pump's two syringes,
// "Left" or "Right", with 48000 steps per stroke; its settings file is
// "Devices/ML600<Left|Right>.conf" (the keys of the ML500 syringes).
//
// A server call that fails, or throws, is the failure of the operation that
// made it (1, or false for Initialise); nothing escapes to the caller.

#include "devices/Device.h"
#include "devices/ML600PumpServer.h"
#include "devices/Syringe.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ml600 {

inline constexpr const char* kValveType = "VTYPE_UNIVERSAL_DUAL_DISPENSE";
inline constexpr int32_t kStepsPerStroke = 48000;

// "VPOS_NONE", "VPOS_ONE" ... "VPOS_EIGHT", "VPOS_IN", "VPOS_OUT",
// "VPOS_EXTRA" for 0 to 11; "VPOS_INVALID" for any other number.
const char* ValvePositionName(uint32_t position);

} // namespace ml600

class ML600HamChain : public Device {
public:
    // With the server the factory creates (none on this platform unless a
    // factory was installed).
    ML600HamChain();
    explicit ML600HamChain(std::unique_ptr<ML600PumpServer> server);
    // Closes the link when there is a server.
    ~ML600HamChain() override;

    bool IsConnected() override; // the connected flag
    // Opens the link, initialises the pump and sets its valve types; the
    // connected flag is the answer. The unit count becomes 1.
    bool Initialise() override;
    const char* GetName() override; // "ML600HamChain"

    virtual void SetAddress(const std::string& address);
    virtual std::string GetAddress();

    // 1 without a server; else closes an open link; 0.
    int Disconnect();
    int32_t GetUnitCount() const { return m_unitCount; }
    bool HasServer() const { return m_server != nullptr; }
    bool IsLinkOpen() const { return m_link; }

    // Makes one server call: true when there is a server, the call's status
    // is a success and it threw nothing.
    bool Call(const std::function<ML600PumpServer::Status(ML600PumpServer&)>& call);

private:
    bool OpenConnection();

    std::unique_ptr<ML600PumpServer> m_server;
    bool m_connected = false;
    bool m_link = false;
    std::string m_address;
    int32_t m_unitCount = 0;
};

class ML600Syringe : public FileConfiguredSyringe {
public:
    // name: "Left" or "Right"; another throws
    // std::invalid_argument("Invalid syringe address value."). The chain is
    // not owned.
    ML600Syringe(const std::string& name, ML600HamChain* chain);

    bool IsConnected() override; // the chain's connected flag
    bool Initialise() override;  // resets the syringe once
    // Named "ML600" + name; the settings file (FileConfiguredSyringe) is
    // "Devices/ML600<name>.conf".

    // 1 without a connected chain with a server, or when the server fails.
    ResultCode Reset() override;
    std::string GetAddress() override; // the name
    // Nothing (0) unless 0 < volume <= the full-stroke volume; at least one
    // step; listeners are told after a success.
    ResultCode Aspirate(float volume) override;
    ResultCode Dispense(float volume) override;
    // No range test; listeners are not told.
    ResultCode MoveToVolume(float volume) override;
    // Full-stroke volume x the server's whole percentage / 100 (0 without a
    // server); 1 when the server fails to answer.
    ResultCode GetPosition(float* volume) override;
    ResultCode AspirateThenDispense(float volume) override; // 0
    ResultCode ValveIn() override;                          // "VPOS_IN"
    ResultCode ValveOut() override;                         // "VPOS_OUT"
    ResultCode ValveBypass() override;                      // "VPOS_THREE"
    ResultCode GetValvePosition(uint32_t* position) override;
    ResultCode SetValvePosition(uint32_t position) override;
    // The server speed's divisor of a stroke, 2 to 10.
    ResultCode GetParameterS(uint32_t* value) override;
    ResultCode SetParameterS(uint32_t value) override;
    ResultCode GetParameterN(uint32_t* value) override;
    ResultCode SetParameterN(uint32_t value) override;
    // Sets k to 1 and answers 0.
    ResultCode GetParameterM(uint32_t* value) override;
    // k = 2 for a non-zero value, else 1; always 0.
    ResultCode SetParameterM(uint32_t value) override;
    ResultCode GetParameterB(uint32_t* value) override;
    ResultCode SetParameterB(uint32_t value) override;
    // Always 0: the server does not report the pump busy.
    ResultCode GetStatus(uint32_t* busy) override;

    int32_t GetSide() const { return m_side; }
    int32_t GetStepMultiplier() const { return m_k; }
    const std::string& GetValvePositionText() const { return m_valveText; }

private:
    bool HasServer() const { return m_chain && m_chain->HasServer(); }
    bool Call(const std::function<ML600PumpServer::Status(ML600PumpServer&)>& call);
    ResultCode PlungerMove(bool aspirate, float volume);
    ResultCode ValveMove(const char* positionName, int pauseMs);
    int32_t SpeedLimit() const { return m_stepsPerStroke * 2 / 3; }

    ML600HamChain* m_chain;
    std::string m_syringeName;
    std::string m_valveText;
    int32_t m_side;
    int32_t m_stepsPerStroke = ml600::kStepsPerStroke;
    bool m_initialised = false;
    int32_t m_k = 1;
    uint32_t m_s = 0;
    uint32_t m_n = 0;
    uint32_t m_b = 0;
};
