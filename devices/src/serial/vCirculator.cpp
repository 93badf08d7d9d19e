/*
 * Puts a replaceable circulator driver behind one lasting object, so that callers and their
 * listeners stay in place when the driver changes. The driver is picked by name from a table, and
 * device calls are forwarded to it under m_lock. Notifications run the other way: the driver calls
 * Relayed, which fires the proxy's own m_heard lists under m_listenLock. SetDevice takes m_lock
 * first and m_listenLock inside it, an order that code needing both has to keep.
 * BindConfiguredCirculator builds the proxy from the configuration file and falls back to the null
 * driver when the configured one is not initialised.
 */
#include "devices/vCirculator.h"

#include "devices/Config.h"
#include "devices/EmuCirculators.h"
#include "devices/Mtca.h"
#include "devices/QnwTemperature.h"
#include "devices/Rte.h"
#include "devices/Sc150.h"
#include "devices/Tcm.h"

#include <algorithm>
#include <exception>

namespace {

// The drivers by the names the configuration file and the service page use.
struct DriverRow {
    std::string_view name;
    std::unique_ptr<Circulator> (*make)();
};

template <class T>
std::unique_ptr<Circulator> Make() {
    return std::make_unique<T>();
}

// Names match exactly, case included: "sc150" finds no row and ends as a NullCirculator. Two names
// may share a driver, as "QNW" and "QNWPeltier" do.
constexpr DriverRow kDrivers[] = {
    {"Test", &Make<EmuCirculator>},      {"EmuCirculator", &Make<EmuCirculator>},
    {"EmuPeltier", &Make<EmuPeltier>},   {"SC150", &Make<SC150>},
    {"RTE7", &Make<RTE7>},               {"RTE111", &Make<RTE111>},
    {"RTE200", &Make<RTE200>},           {"MTCA", &Make<MTCA>},
    {"QNW", &Make<QNWPeltier>},          {"QNWPeltier", &Make<QNWPeltier>},
    {"QNW4Cell", &Make<QNW4Cell>},       {"QNW6Cell", &Make<QNW6Cell>},
    {"TCM-Series", &Make<TCM>},
};

// The result points into the static table, so it stays valid for the whole run; nullptr means that
// no row has the name.
const DriverRow* FindDriver(std::string_view name) {
    for (const DriverRow& row : kDrivers)
        if (row.name == name)
            return &row;
    return nullptr;
}

std::unique_ptr<Circulator> BuildDriver(std::string_view name) {
    if (const DriverRow* row = FindDriver(name))
        return row->make();
    // "None", "NullCirculator" and every name not known.
    return std::make_unique<NullCirculator>();
}

} // namespace

// An unknown name still yields a NullCirculator, so nullptr here means that building the driver
// threw.
std::unique_ptr<Circulator> CreateCirculator(std::string_view name) {
    try {
        return BuildDriver(name);
    } catch (...) {
        return nullptr;
    }
}

vCirculator::vCirculator(std::string_view name) {
    // The relays are filled before SetDevice, which hands their addresses and channel numbers to
    // the driver. Those addresses also tie the proxy to its place in memory while a driver is
    // registered.
    for (int channel = 0; channel < kChannelCount; ++channel)
        m_relays[channel] = {this, channel};
    std::unique_ptr<Circulator> device = CreateCirculator(name);
    if (device)
        SetDevice(std::move(device));
    else
        ResetToNull();
}

// The driver goes first, while m_relays, m_heard and m_listenLock still exist, because a
// notification sent during its destruction would use all three.
vCirculator::~vCirculator() {
    SpinLockGuard hold(m_lock);
    m_device.reset();
}

void vCirculator::SetDevice(std::unique_ptr<Circulator> device) {
    // Keeps m_device non-null once construction is done; the forwarding methods dereference it
    // without a check.
    if (!device)
        device = std::make_unique<NullCirculator>();
    SpinLockGuard hold(m_lock);
    // Every channel is hooked up before the swap, so the new driver already reports to the proxy
    // when the first forwarded call reaches it.
    for (Relay& relay : m_relays)
        device->RegisterCallback(relay.channel, &Relayed, reinterpret_cast<uintptr_t>(&relay));
    // Read before the move below, which leaves device empty.
    const char* name = device->GetName();
    std::unique_ptr<Circulator> previous = std::move(m_device);
    m_device = std::move(device);
    {
        // Held only for the name. A driver thread that is inside Relayed needs this mutex to
        // finish, so keeping it while the old driver is destroyed could deadlock if that
        // destructor waits for the thread.
        std::lock_guard<std::recursive_mutex> names(m_listenLock);
        m_name = name ? name : "";
    }
    previous.reset();
}

// The context is the address of a Relay, which gives back both the proxy and the channel. The
// mutex is recursive, so a listener may call GetName or RegisterCallback from its callback without
// blocking on its own thread.
void vCirculator::Relayed(uintptr_t relay, uintptr_t first, uintptr_t second) {
    const Relay& r = *reinterpret_cast<const Relay*>(relay);
    std::lock_guard<std::recursive_mutex> hold(r.proxy->m_listenLock);
    r.proxy->m_heard[r.channel].Fire(first, second);
}

void vCirculator::ResetToNull() {
    SetDevice(std::make_unique<NullCirculator>());
}

bool vCirculator::IsConnected() {
    SpinLockGuard hold(m_lock);
    return m_device->IsConnected();
}

bool vCirculator::Initialise() {
    SpinLockGuard hold(m_lock);
    return m_device->Initialise();
}

// Answers from the copy SetDevice took of the pointer, without m_lock, so it does not wait for a
// device call in progress.
const char* vCirculator::GetName() {
    std::lock_guard<std::recursive_mutex> hold(m_listenLock);
    return m_name;
}

uint32_t vCirculator::QueryReserved() {
    return 0;
}

ResultCode vCirculator::GetFlags(uint32_t* a, uint32_t* b, uint32_t* c) {
    return Circulator::GetFlags(a, b, c);
}

bool vCirculator::IsInitialised() {
    SpinLockGuard hold(m_lock);
    return m_device->IsInitialised();
}

ResultCode vCirculator::Close() {
    return rc::kOk;
}

ResultCode vCirculator::SetPort(int port) {
    SpinLockGuard hold(m_lock);
    return m_device->SetPort(port);
}

int vCirculator::GetPort() {
    SpinLockGuard hold(m_lock);
    return m_device->GetPort();
}

ResultCode vCirculator::GetSetpoint(float* degrees) {
    SpinLockGuard hold(m_lock);
    return m_device->GetSetpoint(degrees);
}

// The base class is told as well as the driver, and its result is dropped: the caller gets the
// driver's answer. SetHighLimit, SetLowLimit, SetProbe and Reset work the same way.
ResultCode vCirculator::SetSetpoint(float degrees) {
    SpinLockGuard hold(m_lock);
    Circulator::SetSetpoint(degrees);
    return m_device->SetSetpoint(degrees);
}

// Answered by the base class without asking the driver; PeekHighLimit is the one that returns the
// driver's own value.
float vCirculator::GetHighLimitValue() {
    return Circulator::GetHighLimitValue();
}

float vCirculator::GetLowLimitValue() {
    return Circulator::GetLowLimitValue();
}

ResultCode vCirculator::GetHighLimit(float* degrees) {
    SpinLockGuard hold(m_lock);
    return m_device->GetHighLimit(degrees);
}

ResultCode vCirculator::SetHighLimit(float degrees) {
    SpinLockGuard hold(m_lock);
    Circulator::SetHighLimit(degrees);
    return m_device->SetHighLimit(degrees);
}

ResultCode vCirculator::GetLowLimit(float* degrees) {
    SpinLockGuard hold(m_lock);
    return m_device->GetLowLimit(degrees);
}

ResultCode vCirculator::SetLowLimit(float degrees) {
    SpinLockGuard hold(m_lock);
    Circulator::SetLowLimit(degrees);
    return m_device->SetLowLimit(degrees);
}

ResultCode vCirculator::StartRamp(float start, float end, float rate) {
    SpinLockGuard hold(m_lock);
    return m_device->StartRamp(start, end, rate);
}

ResultCode vCirculator::StopRamp() {
    SpinLockGuard hold(m_lock);
    return m_device->StopRamp();
}

ResultCode vCirculator::GetTemperature(float* degrees) {
    SpinLockGuard hold(m_lock);
    return m_device->GetTemperature(degrees);
}

ResultCode vCirculator::GetProbe(int* probe) {
    SpinLockGuard hold(m_lock);
    return m_device->GetProbe(probe);
}

ResultCode vCirculator::SetProbe(int probe) {
    SpinLockGuard hold(m_lock);
    Circulator::SetProbe(probe);
    return m_device->SetProbe(probe);
}

ResultCode vCirculator::Reset() {
    SpinLockGuard hold(m_lock);
    Circulator::Reset();
    return m_device->Reset();
}

// Listeners are kept in the proxy and not in the driver, so they survive SetDevice and need not
// register again.
int vCirculator::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    std::lock_guard<std::recursive_mutex> hold(m_listenLock);
    return devices::RegisterOn(m_heard, kChannelCount, channel, callback, context);
}

int vCirculator::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    std::lock_guard<std::recursive_mutex> hold(m_listenLock);
    return devices::UnregisterOn(m_heard, kChannelCount, channel, callback, context);
}

float vCirculator::PeekHighLimit() {
    SpinLockGuard hold(m_lock);
    return m_device->GetHighLimitValue();
}

float vCirculator::PeekLowLimit() {
    SpinLockGuard hold(m_lock);
    return m_device->GetLowLimitValue();
}

CirculatorBinding BindConfiguredCirculator() {
    CirculatorBinding binding;
    binding.name = "None";
    Config config("Devices/Circulator.conf");
    if (config.Exists()) {
        // With "Device:Bath A" and "Circulator:SC150", no row matches "Bath A" but one matches
        // "SC150", so the name becomes "SC150". If neither matches, the text of "Device" stays and
        // the null driver is built.
        binding.name = config.Get("Device");
        // The service page writes the unit's description under "Device" and
        // its driver name under "Circulator": a description no driver
        // answers to gives way to the driver name, so what the page saved
        // comes back at the next start.
        if (FindDriver(binding.name) == nullptr && config.Has("Circulator") &&
            FindDriver(config.Get("Circulator")) != nullptr)
            binding.name = config.Get("Circulator");
        // Without a port line this yields the default "-1", and SetPort is then skipped below.
        binding.port = devices::AtoI(config.Get("port:-1"));
        if (config.Has("LowTemperature"))
            binding.lowLimit = static_cast<float>(devices::AtoF(config.Get("LowTemperature")));
        if (config.Has("HighTemperature"))
            binding.highLimit = static_cast<float>(devices::AtoF(config.Get("HighTemperature")));
    }
    binding.circulator = std::make_unique<vCirculator>(binding.name);
    vCirculator& circulator = *binding.circulator;
    if (binding.port != -1)
        circulator.SetPort(binding.port);
    // Asked after SetPort, so the driver is judged on its configured port. After a fallback,
    // binding.name and binding.port still hold what was configured, not what is running.
    if (!circulator.IsInitialised()) {
        circulator.ResetToNull();
        circulator.Initialise();
    }
    // Set last because ResetToNull replaces the driver: limits given earlier would have gone to
    // the discarded one.
    circulator.SetLowLimit(binding.lowLimit);
    circulator.SetHighLimit(binding.highLimit);
    return binding;
}
