#pragma once
// Stand-ins for the electronics comms module, and the scripted answers the
// test doubles share.

#include "devices/DevicePointers.h"

#include <cstdint>
#include <deque>
#include <vector>

// The next of a list of scripted answers, 0 once the list is used up.
inline ResultCode NextResult(std::deque<ResultCode>& results) {
    if (results.empty())
        return 0;
    ResultCode r = results.front();
    results.pop_front();
    return r;
}

// The comms module as device-model code sees it.
class FakeCommsServices : public EUCommsServices {
public:
    ResultCode SetHVShutdown(uint8_t on) override {
        hvShutdown.push_back(on);
        return 0;
    }
    ResultCode GetSystemTemperature1(float* degrees) override {
        ++temperatureReads;
        if (ResultCode r = NextResult(temperatureResults))
            return r;
        if (degrees)
            *degrees = temperature;
        return 0;
    }
    std::vector<uint8_t> hvShutdown;
    std::deque<ResultCode> temperatureResults;
    float temperature = 25.0f;
    int temperatureReads = 0;
};

// Installs the comms services for a test and restores the pointers after.
class ScopedCommsServices {
public:
    explicit ScopedCommsServices(EUCommsServices* comms) : m_previous(g_EUCommsServices) {
        g_EUCommsServices = comms;
    }
    ~ScopedCommsServices() { g_EUCommsServices = m_previous; }
    ScopedCommsServices(const ScopedCommsServices&) = delete;
    ScopedCommsServices& operator=(const ScopedCommsServices&) = delete;

private:
    EUCommsServices* m_previous;
};
