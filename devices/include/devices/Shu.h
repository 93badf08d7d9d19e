#pragma once
// Sample handling units: the common family SHU, the steady-state cell family
// SSC (also the VR5000 rapid-kinetics unit) and the selector vSHU, which owns
// no hardware and forwards every unit operation to the unit the user chose.
// The kinetics (stopped-flow) unit KSHU is in "devices/Kshu.h".
//
// SSC listener channels: 0 temperature input (int), 1 temperature (float).

#include "devices/Device.h"

#include <vector>

class KSHU;
struct KshuTransducerRecord;

class SHU : public Device {
public:
    const char* GetName() override; // "Device"

    virtual ResultCode WriteConfig(); // 0
    virtual ResultCode ReadConfig();  // 0
    virtual void Invalidate() = 0;
    virtual bool IsBusy() = 0;
    virtual ResultCode GetTemperature(float* degrees) = 0;
    virtual int QueryCapability(int what); // 1
    virtual ResultCode GetTriggerState(int32_t* state) = 0;
    virtual bool IsKinetic(); // false
};

class SSC : public SHU {
public:
    static constexpr int kChannelCount = 2;

    SSC();
    ~SSC() override;

    bool IsConnected() override;    // false
    const char* GetName() override; // "NoSSC"

    void Invalidate() override; // nothing
    // When degrees is given, notifies channel 1 with its value; 0.
    ResultCode GetTemperature(float* degrees) override;
    int QueryCapability(int what) override; // 0
    // Writes 0 when state is given; 0.
    ResultCode GetTriggerState(int32_t* state) override;
    bool IsKinetic() override; // false

    // The state of the unit's switch inputs.
    virtual ResultCode ReadSwitch(int32_t* state) = 0;
    // Notifies channel 0 with (input, 0); 0. Units accept inputs 0..5.
    virtual ResultCode SetTemperatureInput(int input);
    virtual ResultCode GetTemperatureInput(int32_t* input) = 0;
    virtual ResultCode Reserved17(int value); // 0

    // Channels 0..1; a larger channel answers channel - 1.
    int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);
    int UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context);

protected:
    // Guarded: the probe is read on a display's reader while the page comes and goes.
    devices::GuardedChannels<kChannelCount> m_callbacks;
};

// The selector over the sample handling units (g_vSHU).
class vSHU : public SHU {
public:
    // Selections.
    static constexpr int kNone = -1;
    static constexpr int kSSC = 0;
    static constexpr int kKSHU = 1;
    static constexpr int kVR5000 = 2;
    static constexpr int kSSHU = 3;

    // Once: takes g_KSHU, g_SSC and g_VR5K and initialises those present.
    // Always true.
    bool Initialise() override;
    // The active unit's answers; false / "NoSHU" / 0 without one.
    bool IsConnected() override;
    const char* GetName() override;
    void Invalidate() override;
    bool IsBusy() override;
    ResultCode WriteConfig() override;
    ResultCode ReadConfig() override;
    ResultCode GetTemperature(float* degrees) override;
    // Forwarded only to the SSC (selection 0); else 0.
    int QueryCapability(int what) override;
    ResultCode GetTriggerState(int32_t* state) override;
    bool IsKinetic() override;

    // Selects the unit `index` (-1 none, 0 SSC, 1 K-SHU, 2 VR5000, 3 S-SHU)
    // when it exists and answers IsConnected; otherwise the selection stays.
    // Then switches the electronics' HV shutdown on when the unit active
    // after the call is the SSC or the VR5000 unit, else off. True when the
    // requested unit was selected.
    bool SelectDevice(int index);
    int GetSelection() const { return m_selection; }
    SHU* GetActiveUnit() const { return m_active; }

    // Unit-specific operations, forwarded to the selected unit. Without a
    // unit that has them they answer 0, or rc::kShuStatus where a K-SHU
    // setting is asked for.
    ResultCode SetTemperatureInput(int input);
    ResultCode ReadSwitch(int32_t* state);
    ResultCode ReadStopTransducer(KshuTransducerRecord* record);
    ResultCode StartTimers();
    ResultCode StartDelays();
    int GetShotCount();
    ResultCode EnableTimers(uint32_t enables);
    ResultCode GetTimerEnables(uint32_t* enables);
    ResultCode GetDelaysAllOffTime(int32_t* time);
    ResultCode SetPostTriggerDelay(int32_t delay);
    ResultCode ReadDriveProfile(int drive, std::vector<double>* times,
                                std::vector<double>* positions, int32_t reserved);

private:
    KSHU* SelectedKshu() const;
    SSC* SelectedSsc() const;

    bool m_initialised = false;
    int32_t m_selection = kNone;
    KSHU* m_kshu = nullptr;
    SHU* m_sshu = nullptr; // no stepper unit is ever created
    SSC* m_ssc = nullptr;
    SSC* m_vr5k = nullptr;
    SHU* m_active = nullptr;
};
