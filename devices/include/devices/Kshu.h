#pragma once
// The kinetics (stopped-flow) sample handling unit: up to four drive
// syringes pushed by two rams through a mixer into the observation cell,
// optionally through an aging loop for a second mix, with an optional
// stop-syringe position transducer. The family keeps the description of the
// syringes and cell in "Devices/KSHU.conf", the shot counter, and analyses
// the recorded drive profiles into dead time, aging time, volumes and flow
// rate. Concrete units read the profiles and run the timers.
//
// Listener channels: 0 shot count (int), 1 temperature (float).

#include "devices/Shu.h"

#include <string>
#include <vector>

// Result of KSHU::ReadStopTransducer.
struct KshuTransducerRecord {
    uint8_t twoDrive = 0; // both rams drive (sequential mixing)
    uint8_t hasStopTransducer = 0;
    uint8_t reserved[2] = {0, 0};
    int32_t drives = 0; // drives read: bit 0 drive 1, bit 1 drive 2
    float cellVolume = 0.0f;
    float unused = 0.0f; // left as it was
    float agingVolume = 0.0f;
    float drive1Volume = 0.0f;
    float drive2Volume = 0.0f;
    float totalVolume = 0.0f;
    float deadTime = 0.0f;
    float agingTime = 0.0f;
    float flowRate = 0.0f;
};

// The unit's self-test record: the module id, six raw 12-bit supply
// readings (temperature-sensor supply, PWM solenoid-driver supply, -15 V,
// +15 V, +3.3 V, +2.5 V) and eleven test words (0xFFFF passed, otherwise the
// step at which the test failed). Filled by the concrete unit's Initialise.
struct KshuSelfTest {
    static constexpr int kSupplyCount = 6;
    static constexpr int kTestCount = 11;
    static constexpr uint32_t kPassed = 0xFFFF;
    int32_t moduleId = 0;
    uint32_t supplies[kSupplyCount] = {};
    uint32_t tests[kTestCount] = {};
};

class KSHU : public SHU {
public:
    static constexpr int kChannelCount = 2;
    static constexpr int kSyringeCount = 4;
    // Smallest syringe volume stored.
    static constexpr double kMinSyringeVolume = 1e-6;
    // Result codes of the drive-profile analysis.
    static constexpr ResultCode kNoTransducerData = 0x10271900;
    static constexpr ResultCode kDriveProfileError = 0x10271500;

    KSHU();
    ~KSHU() override;

    // Once: ReadConfig, shot count = maximum shots. True.
    bool Initialise() override;
    const char* GetName() override; // "Device"

    // Rewrites "Devices/KSHU.conf"; 1 when it cannot be written.
    ResultCode WriteConfig() override;
    // Reads "Devices/KSHU.conf" when it exists; 0.
    ResultCode ReadConfig() override;
    bool IsBusy() override; // false
    // When degrees is given, notifies channel 1 with its value; 0.
    ResultCode GetTemperature(float* degrees) override;
    int QueryCapability(int what) override; // 1
    bool IsKinetic() override;              // true

    // Notifies channel 0 with the shot count; 0.
    virtual ResultCode StartTimers();
    virtual ResultCode StartDelays(); // 0
    virtual ResultCode GetTimerState(int32_t* state) = 0;
    // Timers 1..2 and delays 1..4: on and off times in milliseconds.
    virtual ResultCode SetTimer(int timer, int32_t onTime, int32_t offTime) = 0;
    virtual ResultCode GetTimer(int timer, int32_t* onTime, int32_t* offTime) = 0;
    virtual ResultCode SetTimersAllOffTime(int32_t time) = 0;
    virtual ResultCode GetTimersAllOffTime(int32_t* time) = 0;
    virtual ResultCode SetPostTriggerDelay(int32_t delay) = 0;
    virtual ResultCode GetPostTriggerDelay(int32_t* delay) = 0;
    virtual ResultCode EnableTimers(uint32_t enables) = 0;
    virtual ResultCode GetTimerEnables(uint32_t* enables) = 0;
    virtual ResultCode SetDelay(int delay, int32_t onTime, int32_t offTime) = 0;
    virtual ResultCode GetDelay(int delay, int32_t* onTime, int32_t* offTime) = 0;
    virtual ResultCode SetDelaysAllOffTime(int32_t time) = 0;
    virtual ResultCode GetDelaysAllOffTime(int32_t* time) = 0;
    virtual ResultCode EnableDelays(uint32_t enables) = 0;
    virtual ResultCode GetDelayEnables(uint32_t* enables) = 0;
    virtual ResultCode Reserved31() = 0;
    virtual ResultCode Reserved32() = 0;
    virtual ResultCode GetRamState(int ram, int32_t* state) = 0;
    virtual ResultCode SetRamState(int ram, int32_t state) = 0;
    // Sets the shot count and answers it.
    virtual int SetShotCount(int count);
    virtual int GetShotCount();
    virtual void SetMaxShots(int count);
    virtual int GetMaxShots();
    // Reads the drive profiles and analyses the last shot (see Kshu.cpp).
    virtual ResultCode ReadStopTransducer(KshuTransducerRecord* record);
    // Fills the sample times and ram positions of drive 1 or 2 (equal
    // counts; times rising, positions rising during the push). scaled 0:
    // positions in transducer counts; non-zero: volumes pushed in ul.
    virtual ResultCode ReadDriveProfile(int drive, std::vector<double>* times,
                                        std::vector<double>* positions, int32_t scaled) = 0;
    virtual bool HasTransducer(); // true
    virtual void Reserved42();    // nothing

    // Syringes 0..3; a setter with another index does nothing.
    void SetSolution(int syringe, const std::string& name);
    std::string GetSolution(int syringe) const; // "Invalid syringe" outside 0..3
    void SetConcentration(int syringe, double value);
    double GetConcentration(int syringe) const; // -1.0 outside 0..3
    void SetConcentrationUnits(int syringe, const std::string& units);
    std::string GetConcentrationUnits(int syringe) const; // "" outside 0..3
    // Values below 1e-6 are stored as 1e-6.
    void SetSyringeVolume(int syringe, double volume);
    double GetSyringeVolume(int syringe) const; // -1.0 outside 0..3

    void SetPathLength(double value) { m_pathLength = value; }
    double GetPathLength() const { return m_pathLength; }
    void SetCellType(const std::string& value) { m_cellType = value; }
    std::string GetCellType() const { return m_cellType; }
    void SetCellVolume(double value) { m_cellVolume = value; }
    double GetCellVolume() const { return m_cellVolume; }
    void SetDeadVolume(double value) { m_deadVolume = value; }
    double GetDeadVolume() const { return m_deadVolume; }
    void SetAgingVolume(double value) { m_agingVolume = value; }
    double GetAgingVolume() const { return m_agingVolume; }
    // Stored only when 0 or more.
    void SetStopSyringeVolume(double value);
    double GetStopSyringeVolume() const { return m_stopSyringeVolume; }
    void SetUlsPerCountPerMl(double value) { m_ulsPerCountPerMl = value; }
    double GetUlsPerCountPerMl() const { return m_ulsPerCountPerMl; }
    void SetHasStopTransducer(bool value) { m_hasStopTransducer = value; }
    bool HasStopTransducer() const { return m_hasStopTransducer; }

    // The self-test record as the unit's Initialise last read it (zeros
    // until then).
    const KshuSelfTest& GetSelfTestRecord() const { return m_selfTest; }

    bool IsTwoDrive() const { return m_twoDrive; }
    bool GetPtdAutomatic() const { return m_ptdAutomatic; }
    int GetPtdMaxHold() const { return m_ptdMaxHold; }
    int GetPtdOffset() const { return m_ptdOffset; }

    // Channels 0..1; a larger channel answers channel - 1.
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    // Set by the concrete unit when both rams drive.
    void SetTwoDrive(bool value) { m_twoDrive = value; }
    static bool ValidSyringe(int syringe) { return syringe >= 0 && syringe < kSyringeCount; }

    std::string m_solution[kSyringeCount];
    double m_concentration[kSyringeCount] = {0.0, 0.0, 0.0, 0.0};
    std::string m_concentrationUnits[kSyringeCount] = {"mM", "mM", "mM", "mM"};
    double m_syringeVolume[kSyringeCount] = {1e-6, 1e-6, 1e-6, 1e-6};
    double m_pathLength = 10.0;
    std::string m_cellType = "Stopped Flow";
    double m_cellVolume = 20.0;
    double m_deadVolume = 9.0;
    double m_agingVolume = 126.2;
    double m_ulsPerCountPerMl = 0.0;
    double m_stopSyringeVolume = 1.0;
    bool m_hasStopTransducer = false;
    bool m_ptdAutomatic = false;
    int32_t m_ptdMaxHold = 0;
    int32_t m_ptdOffset = 0;
    int32_t m_shotCount = 25;
    int32_t m_maxShots = 25;
    bool m_twoDrive = false;
    // Guarded: the probe is read on a display's reader while the page comes and goes.
    devices::GuardedChannels<kChannelCount> m_callbacks;
    bool m_initialised = false;
    KshuSelfTest m_selfTest;
};

// Data holder of a stepper-motor kinetics unit; no such unit is created.
// Syringes 1..4 (other numbers: setters do nothing, getters answer
// "Invalid syringe", an empty text or -1.0).
class SSHU {
public:
    static constexpr int kSyringeCount = 4;

    SSHU();
    virtual ~SSHU();

    int GetStepMode() const { return m_stepMode; }
    int GetShotCount() const { return m_shotCount; }
    void SetSyringeName(int syringe, const std::string& name);
    std::string GetSyringeName(int syringe) const; // "Invalid syringe"
    void SetConcentration(int syringe, double value);
    double GetConcentration(int syringe) const; // -1.0
    void SetSolution(int syringe, const std::string& solution);
    std::string GetSolution(int syringe) const; // ""
    // At least 1e-6.
    void SetSyringeVolume(int syringe, double volume);
    double GetSyringeVolume(int syringe) const; // -1.0
    void SetRemainingVolume(int syringe, double volume);
    double GetRemainingVolume(int syringe) const; // -1.0
    // Then UpdateShotCount.
    void SetShotVolume(int syringe, double volume);
    double GetShotVolume(int syringe) const; // -1.0
    // Stored only when 0 or more.
    void SetFillVolume(int syringe, double volume);
    double GetFillVolume(int syringe) const; // -1.0
    // The delay before a syringe's drive starts, in ms.
    void SetDriveDelay(int syringe, double ms);
    double GetDriveDelay(int syringe) const; // -1.0
    // Volume ratio of drive 1 to its partner: 1, 2, 5, 10, 20, 50, 100 or
    // 200; another value is not stored.
    void SetMixingRatio(int ratio);
    int GetMixingRatio() const { return m_mixingRatio; }

    double emptySpeed = 0.0;  // ml/s
    double fillSpeed = 0.0;   // ml/s
    double wasteVolume = 0.0; // ml

    // Channels 1..4, one register each; other channels answer channel - 4.
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

    // Shots = the smallest truncate(remaining / shot volume + 1e-6) over the
    // syringes with a shot volume above 0 (10000 when none); above 9999 is
    // stored as 0. Answers the stored value.
    int UpdateShotCount();

private:
    struct Syringe {
        std::string name;
        std::string solution;
        double concentration = 0.0;
        double volume = 1e-6;
        double remaining = 0.0;
        double shot = 0.0;
        double fill = 0.0;
        double delay = 0.0;
    };
    static bool Valid(int syringe) { return syringe >= 1 && syringe <= kSyringeCount; }

    int32_t m_stepMode = 0;
    int32_t m_shotCount = 0;
    int32_t m_mixingRatio = 1;
    Syringe m_syringes[kSyringeCount];
    CBRegister m_callbacks[kSyringeCount];
};
