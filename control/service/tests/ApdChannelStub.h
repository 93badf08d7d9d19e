#pragma once
// The detector channel behind an LAAPD as its page tests see it: an AC
// channel (number 4) marked as the APD's, whose settings and AC-side calls
// answer fixed values. A fake derives from it and scripts HV and AutoPM.

#include "service/ChannelPages.h"

namespace service::test {

class ApdChannelStub : public ServiceChannel {
public:
    int GetModuleWord1() override { return 5; }
    int GetModuleWord2() override { return 2; } // an AC channel: the LAAPD rules ignore the kind
    bool IsApdChannel() override { return true; }
    int GetChannelNumber() override { return 4; }
    ResultCode GetFlags(uint32_t* a, uint32_t*, uint32_t*) override { return *a = 0; }
    float GetTarget() override { return 1.0f; }
    float GetFineWindow() override { return 1.0f; }
    double GetSettlingTime() override { return 1.0; }
    ResultCode SetTarget(float) override { return 0; }
    uint32_t SetFineWindow(float) override { return 0; }
    uint32_t SetSettlingTime(float) override { return 0; }
    uint32_t SetTimeout(float) override { return 0; }
    ResultCode GetFilter(int*) override { return 0; }
    ResultCode SetFilter(int) override { return 0; }
    ResultCode GetAgcEnables(uint32_t*) override { return 0; }
    ResultCode SetAgcEnables(int) override { return 0; }
    ResultCode WriteConfig() override { return 0; }
    ResultCode SetDemodulationFrequency(uint32_t, uint32_t) override { return 1; }
    ResultCode GetDemodulationFrequency(uint32_t*, uint32_t*) override { return 1; }
    ResultCode SetSubchannelEnables(uint32_t, uint32_t, uint32_t) override { return 1; }
    ResultCode GetSubchannelEnables(uint32_t*) override { return 1; }
    ResultCode SetLowPassFilter(uint32_t) override { return 1; }
    ResultCode SetTestDac(uint32_t) override { return 1; }
    ResultCode GetACStateFlag(uint32_t*) override { return 1; }
    ResultCode GetACMode(uint32_t*) override { return 1; }
    ResultCode GetACStateValue(uint32_t*) override { return 1; }
    ResultCode SetDemodulatorOffsetTrims(uint32_t) override { return 1; }
    ResultCode GetDemodulatorOffsetTrims(uint32_t*) override { return 1; }
    ResultCode Set50kHzPhaseAngle(float) override { return 1; }
    ResultCode Get50kHzPhaseAngle(float*) override { return 1; }
    ResultCode Set100kHzPhaseAngle(float) override { return 1; }
    ResultCode Get100kHzPhaseAngle(float*) override { return 1; }
    ResultCode EnableDemodulatorTestMode(uint32_t) override { return 1; }
    bool IsDigital() override { return false; }
    ResultCode GetACStatusWord1(uint32_t*) override { return 1; }
    ResultCode GetACStatusWord2(uint32_t*) override { return 1; }
};

} // namespace service::test
