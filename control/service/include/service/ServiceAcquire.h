#pragma once
// What the service pages use of the point acquisition device, and the
// bounded wait for one acquired point.

#include "devices/ResultCodes.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class Acquire;
namespace support {
class Clock;
}

namespace service {

class ServiceAcquire {
public:
    virtual ~ServiceAcquire() = default;
    virtual bool Initialise() = 0;
    virtual bool IsBusy() = 0;
    virtual bool IsAcquiring() = 0;
    virtual ResultCode SetTriggerMode(int mode) = 0;
    virtual ResultCode SetSampleCount(int count) = 0;
    virtual void SetAutoRange(bool on) = 0;
    virtual bool GetAutoRange() = 0;
    virtual ResultCode ReadFrames() = 0;
    // Stops the acquisition ReadFrames started, if it still runs.
    virtual ResultCode StopAcquisition() = 0;
    virtual int GetCurrentCopiedFrame() = 0;
    virtual std::vector<float> GetChannelData() = 0;
    virtual double GetSamplePeriodLimit() = 0;
    virtual ResultCode SetSamplePeriod(double periodUs) = 0;
};

// The acquisition device; null for null.
std::unique_ptr<ServiceAcquire> WrapAcquire(Acquire* acquire);

// The value of detector channel `channel` in one reading of the channel
// data: none when the reading holds no such element.
std::optional<double> ChannelValue(const std::vector<float>& data, int channel);

} // namespace service
