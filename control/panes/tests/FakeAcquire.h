/*
 * Holds the device settings in public fields that a test presets or reads back. Calls that stop,
 * clear, cancel or reset answer 0 and do nothing, and data reads return empty vectors, so no
 * measurement comes out of it. Only setting the sample period and writing the configuration can be
 * scripted to fail.
 */
#pragma once
// An acquisition device with a settable sample period, for the models.

#include "devices/Acquire.h"

class FakeAcquire : public Acquire {
public:
    double period = 250.0;
    int channels = 0;
    // The bounds are stored but not enforced: SetSampleSize(0) is kept as 0 although minSize is 1.
    int sampleSize = 1000, minSize = 1, maxSize = 40000000;
    bool adaptive = false, autoRange = true;
    ResultCode periodCode = 0, writeCode = 0;
    int configWrites = 0;
    bool IsConnected() override { return true; }
    bool Initialise() override { return true; }
    int GetChannelCount() override { return 1; }
    // The number is kept for the test to inspect; GetChannelCount still answers 1 after
    // SetChannelCount(4).
    ResultCode SetChannelCount(int n) override { channels = n; return 0; }
    ResultCode GetSamplePeriod(double* p) override { *p = period; return 0; }
    // The limit follows the current period: 250 at first, and 100 once period has been set to 100.
    double GetSamplePeriodLimit() override { return period; }
    ResultCode CancelPrepared() override { return 0; }
    ResultCode GetPreparedState() override { return 0; }
    ResultCode StopAcquisition() override { return 0; }
    ResultCode ClearAcquisition() override { return 0; }
    ResultCode StopDataAcquisition() override { return 0; }
    ResultCode ResetElectronics() override { return 0; }
    bool IsBusy() override { return false; }
    // Counted before the code is returned, so a write scripted to fail counts too.
    ResultCode WriteConfig() override { ++configWrites; return writeCode; }
    ResultCode SetSamplePeriod(double p) override {
        // A refusal leaves period as it was and does not reach the base class.
        if (periodCode != 0) return periodCode;
        period = p;
        // The field is set before this call, so a GetSamplePeriod made during it already gives the
        // new value.
        return Acquire::SetSamplePeriod(p);
    }
    int GetMode() override { return 0; }
    // The mode is dropped, so GetMode answers 0 whatever was set.
    ResultCode SetMode(int) override { return 0; }
    ResultCode SetFrameCount(std::vector<float>&) override { return 0; }
    ResultCode ConfigureAcquisition(std::vector<float>) override { return 0; }
    ResultCode SetTriggerMode(int) override { return 0; }
    // Reports success without writing through the pointer; the caller's variable keeps what it
    // held.
    ResultCode GetTriggerMode(int*) override { return 0; }
    ResultCode ReadFrames() override { return 0; }
    std::vector<float> GetChannelData() override { return {}; }
    std::vector<float> GetChannelValues(int) override { return {}; }
    std::vector<float> FillChannelValues(int) override { return {}; }
    std::vector<float> FillChannelValues2(int) override { return {}; }
    std::vector<double> GetZeroOffsets() override { return {}; }
    void ConfigureAcquisitionEx(std::vector<double>) override {}
    bool GetAutoRange() override { return autoRange; }
    void SetAutoRange(bool on) override { autoRange = on; }
    int GetSampleSize() override { return sampleSize; }
    void SetSampleSize(int n) override { sampleSize = n; }
    int GetMinSampleSize() override { return minSize; }
    void SetMinSampleSize(int n) override { minSize = n; }
    int GetMaxSampleSize() override { return maxSize; }
    void SetMaxSampleSize(int n) override { maxSize = n; }
    int GetSampleCount() override { return 0; }
    bool GetAdaptive() override { return adaptive; }
    void SetAdaptive(bool on) override { adaptive = on; }
    double GetStdDev() override { return 0; }
    void SetStdDev(double) override {}
    bool GetMidPointCorrection() override { return false; }
    void SetMidPointCorrection(bool) override {}
    double GetDetectorLowHVLimit() override { return 190.0; }
    std::vector<long> GetChannelList() override { return {}; }
    bool IsAcquiring() override { return false; }
    int GetCurrentCount() override { return 0; }
    int GetCurrentFrame() override { return 0; }
    int GetCurrentCopiedFrame() override { return 0; }
    int GetLinkReserved() override { return 0; }
    long GetChannel(int) override { return 0; }
    ResultCode CalibrateZeroOffsets() override { return 0; }
};
