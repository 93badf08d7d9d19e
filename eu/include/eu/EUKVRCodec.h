#pragma once
// The setting commands of the laser kinetics (KVR) module: each function
// turns the caller's values into the command code and its parameters 2..6
// (parameter 1 is always the module's slot), with the module's scales,
// limits and masks. The module object and the KVR device send them alike.
//
// Conversions round half up (value + 0.5, truncated); a value that is not a
// number converts as 0. Parameters travel as 16-bit words.

#include "devices/ResultCodes.h"

#include <cstdint>

struct EUKVRRequest {
    uint16_t code;
    int32_t p[5];       // parameters 2..6
    bool flashKeyFirst; // the module's flash key is sent before the command
};

// HV in volts, 0..1200 (0.03288572211564812 V per count).
EUKVRRequest EUKVRSetPMTHV(double volts);
// Trigger and sync output levels in volts, 1.77..16 (codes 0..255; a lower
// level is sent as code 0).
EUKVRRequest EUKVRSetTriggerSyncLevels(double trigger, double sync);
// Laser trigger and sync timing: delays 1..24999 (whole units), widths
// 0.5..6553.5 (sent in tenths).
EUKVRRequest EUKVRSetLaserTriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                        double syncWidth);
// Lamp trigger and ADC start timing; the second laser's timing: delays
// 1..24999, widths in tenths 5..65535.
EUKVRRequest EUKVRSetLampTriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                       double syncWidth);
EUKVRRequest EUKVRSetLaser2TriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                         double syncWidth);
// Flow-flash start delay (sent halved, 0..65535) and K-SHU drive delay 0..50.
EUKVRRequest EUKVRSetFlowFlashDelay(double delay, double driveDelay);
EUKVRRequest EUKVRSetOperationMode(int mode, int timebase);
EUKVRRequest EUKVRSetShutters(int laser, int lamp);
// Four enables, bit 0 of each.
EUKVRRequest EUKVREnableADC(int a, int b, int c, int d);
// Sample period in microseconds (tenths 40..2000), samples 1..5000, gain 0..3.
EUKVRRequest EUKVRSetADCSampling(double period, int samples, int gain);
EUKVRRequest EUKVRStartPulseSequence();
EUKVRRequest EUKVRRemoteControl(int key, int code);
// Calibrations in hundredths.
EUKVRRequest EUKVRSetTriggerSyncCalibration(double trigger, double sync);
EUKVRRequest EUKVRSetSlowFlashSource(int source, int flag);
// Delay 1..24999.
EUKVRRequest EUKVRSetLaserSyncExtendedDelay(double delay);
EUKVRRequest EUKVRSetTriggerSyncInverted(int flags);
// Period in units of 1/35 (a 32-bit count sent high half first), width, and
// the input (A) and output (B) inversion flags.
EUKVRRequest EUKVRSetPulseGenerator(double period, double width, int flagA, int flagB);

// The settings of the module, each turned into its request above and handed
// to Send, which the module object and the KVR device each provide (they
// differ in how a refused flash key is treated). Every setting answers what
// Send answers.
class EUKVRSettings {
public:
    virtual ~EUKVRSettings();

    ResultCode SetPMTHV(double volts);
    ResultCode SetTriggerSyncLevels(double trigger, double sync);
    ResultCode SetLaserTriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                     double syncWidth);
    ResultCode SetLampTriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                    double syncWidth);
    ResultCode SetLaser2TriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                      double syncWidth);
    ResultCode SetFlowFlashDelay(double delay, double driveDelay);
    ResultCode SetOperationMode(int mode, int timebase);
    ResultCode SetShutters(int laser, int lamp);
    ResultCode EnableADC(int a, int b, int c, int d);
    ResultCode SetADCSampling(double period, int samples, int gain);
    ResultCode StartPulseSequence();
    ResultCode EmulateRemoteControl(int key, int code);
    ResultCode SetTriggerSyncCalibration(double trigger, double sync);
    ResultCode SetSlowFlashSource(int source, int flag);
    ResultCode SetLaserSyncExtendedDelay(double delay);
    ResultCode SetTriggerSyncInverted(int flags);
    ResultCode SetPulseGenerator(double period, double width, int flagA, int flagB);

protected:
    // Sends the request to the module's slot: the command's result, or the
    // flash key's failure where the setting is refused for it.
    virtual ResultCode Send(const EUKVRRequest& request) = 0;
};
