#pragma once
// The model of the KVR (laser kinetics) module page: each group of the page
// sends one module command when its values are in range (a value outside
// does nothing), and "Get Status" reads every value back from the module's
// status words.

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include "devices/ResultCodes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class KVR;

namespace service {

inline constexpr int kKVRADCWords = 250;   // reply words of one ADC data block
inline constexpr int kKVRStatusWords = 70; // the status words the device copies

// Status-copy indices of the values the page shows (the device copies
// module words 168..203 to indices 0..35, 205..220 to 36..51, ...).
namespace kvrword {
enum : int {
    HV = 0,
    TriggerLevel = 1,
    SyncLevel = 2,
    Mode = 3,
    Timebase = 4,
    LaserShutter = 5,
    LampShutter = 6,
    EnableADCStart = 7,
    EnableLaserSync = 8,
    EnableLaser2Trigger = 9,
    EnableLaser2Sync = 10,
    Samples = 11,
    GainIndex = 12,
    FlowFlashDelay = 13,
    KSHUDriveDelay = 14, // module word 182, kept doubled
    LaserTriggerDelay = 15,
    LaserSyncDelay = 16,
    LaserTriggerWidth = 17,
    LaserSyncWidth = 18,
    LampTriggerDelay = 19,
    ADCStartDelay = 20,
    LampTriggerWidth = 21,
    ADCStartWidth = 22,
    Laser2TriggerDelay = 23,
    Laser2SyncDelay = 24,
    Laser2TriggerWidth = 25,
    Laser2SyncWidth = 26,
    ADCSamplePeriod = 27,
    DataBlock = 28,
    SlowFlashSource = 29,
    TriggerCalibration = 30,
    SyncCalibration = 31,
    ExtendedDelay = 32,
    Inversions = 33,
    PulseGeneratorFlags = 34,
    PulseGeneratorDelayHigh = 36,
    PulseGeneratorDelayLow = 37,
    PulseGeneratorWidth = 38,
    RemoteWordA = 39,
    RemoteWordB = 40,
    RemoteSelect = 41, // bit 4 set: the remote flags come from word B
    AlignmentWord = 42,
};
}

// The KVR module operations the page uses.
class ServiceKVR {
public:
    virtual ~ServiceKVR();
    virtual ResultCode RestoreDefaults() = 0;
    virtual ResultCode SetPMTHV(double volts) = 0;
    virtual ResultCode SetTriggerSyncLevels(double trigger, double sync) = 0;
    virtual ResultCode SetLaserTriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                             double syncWidth) = 0;
    virtual ResultCode SetLampTriggerTiming(double lampDelay, double adcDelay, double lampWidth,
                                            double adcWidth) = 0;
    virtual ResultCode SetLaser2TriggerTiming(double triggerDelay, double syncDelay, double triggerWidth,
                                              double syncWidth) = 0;
    virtual ResultCode SetFlowFlashDelay(double kshuDriveDelay, double flowFlashDelay) = 0;
    virtual ResultCode SetOperationMode(int mode, int timebase) = 0;
    virtual ResultCode SetShutters(int lamp, int laser) = 0;
    virtual ResultCode EnableADC(int adcStart, int laserSync, int laser2Trigger, int laser2Sync) = 0;
    virtual ResultCode SetADCSampling(double period, int samples, int gainIndex) = 0;
    virtual ResultCode ReadADCData(int block, std::span<uint32_t, kKVRADCWords> reply) = 0;
    virtual ResultCode StartPulseSequence() = 0;
    virtual ResultCode EmulateRemoteControl(int word1, int word2) = 0;
    virtual ResultCode SetTriggerSyncCalibration(double trigger, double sync) = 0;
    virtual ResultCode SetSlowFlashSource(int source, int flag) = 0;
    virtual ResultCode SetLaserSyncExtendedDelay(double delay) = 0;
    virtual ResultCode SetTriggerSyncInverted(int word) = 0;
    virtual ResultCode SetPulseGenerator(double delay, double width, int inputInverted,
                                         int outputInverted) = 0;
    virtual ResultCode MarkStale() = 0;
    // Reads the module's status and copies its words.
    virtual ResultCode ReadStatus(std::array<uint32_t, kKVRStatusWords>* words) = 0;
};

// The KVR device of g_KVR behind ServiceKVR; null when kvr is not a module device.
std::unique_ptr<ServiceKVR> MakeServiceKVR(KVR* kvr);

inline constexpr char kKVRPasswordText[] = "Cannot create dialog %s.  Service Password Required.\n";
inline constexpr char kKVRMissingText[] = "Error! Can't create dialog %s.\nThe KVR Module is not installed.\n";
inline constexpr char kKVRLevelWarningText[] =
    "Warning!\n\nLaser trigger or sync output levels below 2.5V are not accurate.\n";

struct KVRFields {
    double hv = 0, triggerLevel = 0, syncLevel = 0;
    double laserTriggerDelay = 0, laserSyncDelay = 0, laserTriggerWidth = 0, laserSyncWidth = 0;
    double kshuDriveDelay = 0, flowFlashDelay = 0;
    double lampTriggerDelay = 0, adcStartDelay = 0, lampTriggerWidth = 0, adcStartWidth = 0;
    double laser2TriggerDelay = 0, laser2SyncDelay = 0, laser2TriggerWidth = 0, laser2SyncWidth = 0;
    double adcSamplePeriod = 0;
    double triggerCalibration = 0, syncCalibration = 0;
    double extendedDelay = 0;
    double pulseDelay = 0, pulseWidth = 0;
    int mode = 0, timebase = 0, laserShutter = 0, lampShutter = 0;
    int enableADCStart = 0, enableLaserSync = 0, enableLaser2Trigger = 0, enableLaser2Sync = 0;
    int samples = 0, gainIndex = 0, dataBlock = 0;
    // Remote-control emulation (word 1) and alignment (word 2).
    int remoteStart = 0, remoteLampTrigger = 0, remoteLaserTrigger = 0;
    int remoteLampShutter = 0, remoteLaserShutter = 0; // 0 disabled, 1 normal, 2 open
    int remoteLampExternal = 0, remoteTiming = 0;      // timing: 0 "0.1s", 1 "1s", 2 "10s"
    int alignExtended = 0, alignIncrement = 0, alignDecrement = 0;
    int slowFlashSource = 0, startLFAcq = 0;
    int laserTriggerInverted = 0, laserSyncInverted = 0, laser2TriggerInverted = 0, laser2SyncInverted = 0;
    int pulseInputInverted = 0, pulseOutputInverted = 0;
};

// The remote-control words of the fields, and the fields of word 1.
int KVRRemoteWord1(const KVRFields& f);
int KVRRemoteWord2(const KVRFields& f);
void TakeKVRRemoteWord1(uint32_t word, KVRFields* f);

enum class KVRGroup {
    RestoreDefaults,
    DetectorHV,
    Levels,
    LaserTiming,
    LampTiming,
    Laser2Timing,
    FlowFlash,
    ModeAndTimebase,
    Shutters,
    EnableADC,
    ADCSampling,
    ReadADCData,
    StartPulseSequence,
    RemoteControl,
    Calibration,
    SlowFlashSource,
    ExtendedDelay,
    Inverted,
    PulseGenerator,
};

class KVRPageModel : public DialogQelModel {
public:
    KVRPageModel(std::string title, std::unique_ptr<ServiceKVR> device, PageHooks hooks = {});

    KVRFields Fields() const { return m_fields.Snapshot(); }
    void SetFields(const KVRFields& fields) { m_fields.Edit([&](KVRFields& f) { f = fields; }); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    ServiceKVR* Device() const { return m_device.get(); }

    // Whether the group's values are in range.
    static bool InRange(KVRGroup group, const KVRFields& f);
    // Sends the group's command when its values are in range; false when
    // nothing was sent.
    bool Send(KVRGroup group);
    // Reads the module's status into the fields; false when it could not be read.
    bool GetStatus();
    // The reply of the last "Read ADC Data".
    std::array<uint32_t, kKVRADCWords> LastADCData() const { return m_adc.Snapshot(); }

private:
    std::unique_ptr<ServiceKVR> m_device;
    PageHooks m_hooks;
    GuardedState<KVRFields> m_fields;
    GuardedState<std::array<uint32_t, kKVRADCWords>> m_adc;
};

} // namespace service
