#pragma once
// Acquisition device family: the electronics unit's point acquisition and its
// photodiode-array acquisition. The family implements the two notifications
// and leaves everything else to the concrete devices.
//
// Listener channels: 0 sample count (int), 1 sample period (double, low
// word in a, high word in b).

#include "devices/Device.h"

#include <utility>
#include <vector>

class Acquire : public Device {
public:
    static constexpr int kChannelCount = 2;

    Acquire();
    ~Acquire() override;

    // Frames an acquisition delivers.
    virtual int GetChannelCount() = 0;
    virtual ResultCode SetChannelCount(int frames) = 0;
    // Notifies channel 1 with the period (double, microseconds); 0.
    virtual ResultCode SetSamplePeriod(double periodUs);
    virtual ResultCode GetSamplePeriod(double* periodUs) = 0;
    // The last sample period set or read, in microseconds.
    virtual double GetSamplePeriodLimit() = 0;
    virtual ResultCode CancelPrepared() = 0;
    // Starts the prepared acquisition.
    virtual ResultCode GetPreparedState() = 0;
    virtual ResultCode StopAcquisition() = 0;
    // Stops whether or not an acquisition was started.
    virtual ResultCode ClearAcquisition() = 0;
    virtual ResultCode StopDataAcquisition() = 0;
    virtual ResultCode ResetElectronics() = 0;
    virtual int GetLinkVersion(); // 0
    virtual bool IsBusy() = 0;
    virtual ResultCode WriteConfig() = 0;
    virtual int GetMode() = 0;
    virtual ResultCode SetMode(int mode) = 0;
    // Fills the per-frame sample counts from a list of frame end times.
    virtual ResultCode SetFrameCount(std::vector<float>& frameTimes) = 0;
    // Prepares and starts a timed acquisition.
    virtual ResultCode ConfigureAcquisition(std::vector<float> frameTimes) = 0;
    virtual ResultCode SetTriggerMode(int mode) = 0;
    virtual ResultCode GetTriggerMode(int* mode) = 0;
    // Acquires one point (or one spectrum) with the present settings.
    virtual ResultCode ReadFrames() = 0;
    virtual std::vector<float> GetChannelData() = 0;
    virtual std::vector<float> GetChannelValues(int channel) = 0;
    virtual std::vector<float> FillChannelValues(int channel) = 0;
    virtual std::vector<float> FillChannelValues2(int channel) = 0;
    virtual std::vector<double> GetZeroOffsets() = 0;
    // Replaces the zero offsets.
    virtual void ConfigureAcquisitionEx(std::vector<double> zeroOffsets) = 0;
    // Takes the dark array; the family discards it.
    virtual void ReleaseBuffers(std::vector<float> values);
    virtual bool GetAutoRange() = 0;
    virtual void SetAutoRange(bool on) = 0;
    virtual int GetSampleSize() = 0;
    virtual void SetSampleSize(int size) = 0;
    virtual int GetMinSampleSize() = 0;
    virtual void SetMinSampleSize(int size) = 0;
    virtual int GetMaxSampleSize() = 0;
    virtual void SetMaxSampleSize(int size) = 0;
    virtual int GetSampleCount() = 0;
    // Notifies channel 0 with (count, 0); 0.
    virtual ResultCode SetSampleCount(int count);
    virtual bool GetAdaptive() = 0;
    virtual void SetAdaptive(bool on) = 0;
    virtual double GetStdDev() = 0;
    virtual void SetStdDev(double value) = 0;
    virtual bool GetMidPointCorrection() = 0;
    virtual void SetMidPointCorrection(bool on) = 0;
    virtual double GetDetectorLowHVLimit() = 0;
    // The per-frame sample counts.
    virtual std::vector<long> GetChannelList() = 0;
    virtual bool IsAcquiring() = 0;
    virtual int GetCurrentCount() = 0;
    virtual int GetCurrentFrame() = 0;
    // Index of the last frame copied from the card, negative while none.
    virtual int GetCurrentCopiedFrame() = 0;
    virtual int GetLinkReserved() = 0;
    // Sample count of frame i.
    virtual long GetChannel(int frame) = 0;
    virtual ResultCode CalibrateZeroOffsets() = 0;

    // Names under which the acquisition devices describe these slots.
    int GetFrameCount() { return GetChannelCount(); }
    ResultCode SetFrameCountTo(int frames) { return SetChannelCount(frames); }
    double GetCachedSamplePeriod() { return GetSamplePeriodLimit(); }
    ResultCode StartAcquisition() { return GetPreparedState(); }
    ResultCode ForceStopAcquisition() { return ClearAcquisition(); }
    ResultCode SetFrameTimes(std::vector<float>& times) { return SetFrameCount(times); }
    ResultCode StartTimedAcquisition(std::vector<float> times) {
        return ConfigureAcquisition(std::move(times));
    }
    ResultCode StartSinglePoint() { return ReadFrames(); }
    void SetZeroOffsets(std::vector<double> offsets) { ConfigureAcquisitionEx(std::move(offsets)); }
    void SetDarkCurrent(std::vector<float> dark) { ReleaseBuffers(std::move(dark)); }
    std::vector<long> GetFrameSampleCounts() { return GetChannelList(); }
    long GetFrameSampleCount(int frame) { return GetChannel(frame); }

    // Listener on channel 0..1; a larger channel answers channel - 1.
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    CBRegister m_callbacks[kChannelCount];
};
