#pragma once
// The instrument builder: finds out what the electronics unit holds and
// creates one device object for every detector channel, modulator, motor,
// acquisition path, sample handler and accessory, with placeholders for what
// is absent and the accessories named in the configuration files.
//
// Initialise waits for the unit, creates the comms module object
// (g_EUComms), makes one module object per installed slot, derives the
// devices from them, publishes every device in the 48-entry device table
// and in the process-wide device pointers (devices/DevicePointers.h), and
// deletes the module objects again. Shutdown deletes every device and the
// comms module object; deleting the last electronics-unit object unloads the
// card library.
//
// Device table (entries not listed stay null):
//    1 EUAcquire                      g_Acquire
//    2 EUPdaAcquire                   g_PdaAcquire
//    4..12 motors 1..9                g_MotorByNumber, g_Motor1..9
//   13 EUAPD                          g_APD
//   14..18 detector channels 1..5     g_DetectorChannel, g_Channel1..5
//   19 EUPDA or NullPDA               g_PDA
//   20 EUPEM, EUAPDPEM or NullPEM     g_PEM
//   21 EmuLamp                        g_Lamp
//   31 EUAttenuator                   g_Attenuator
//   34 EUMono1, EUMono2 or NULLMono   g_Mono (and g_EUMono or g_NullMono)
//   35 EmMono                         g_EmMono
//   37 EUSSC when connected           g_SSC (else a NullSSC outside the table)
//   38 EUVR5K                         g_VR5K
//   39 EUKSHU                         g_KSHU
//   40 vSHU                           g_vSHU
//   41 EUKVR                          g_KVR
//   42 EUStirrer, NullStirrer or QNWStirrer   g_Stirrer
//   43 vCirculator                    g_Circulator
//   44 QnwCellchanger or NullCellchanger      g_CellChanger
//   45 the titrator                   g_Titrator
//   47 Orion                          g_Orion
// Outside the table, also owned here: the comms module object (g_EUComms),
// the CCD (g_CCD), the NullSSC placeholder and the NullSHU that stands in as
// the active sample handler when no real one answers (g_ActiveSHU).
//
// When several modules would give the same device, the one made last wins
// and the one it replaces is deleted. Waits (the start-up delays and the
// busy loop) go through the process clock (support/Clock.h).

#include "devices/Device.h"

#include <memory>
#include <string>
#include <vector>

class EUComms;
class EUModule;
class KSHU;
class OceanOpticsCCD;
class SSC;

class EUInstrument : public InstrumentBase {
public:
    static constexpr int kDeviceCount = 48;

    // Table entries.
    enum Entry : int {
        kAcquireEntry = 1,
        kPdaAcquireEntry = 2,
        kFirstMotorEntry = 4, // motor n at 3 + n
        kAPDEntry = 13,
        kFirstChannelEntry = 14, // detector n at 13 + n
        kPDAEntry = 19,
        kPEMEntry = 20,
        kLampEntry = 21,
        kAttenuatorEntry = 31,
        kMonoEntry = 34,
        kEmMonoEntry = 35,
        kSSCEntry = 37,
        kVR5KEntry = 38,
        kKSHUEntry = 39,
        kvSHUEntry = 40,
        kKVREntry = 41,
        kStirrerEntry = 42,
        kCirculatorEntry = 43,
        kCellChangerEntry = 44,
        kTitratorEntry = 45,
        kOrionEntry = 47,
    };

    // Module slots of the unit.
    static constexpr int kSlotCount = 10;
    // Start-up waits, in milliseconds.
    static constexpr int kFirstDelayMs = 600;
    static constexpr int kBusyPollMs = 500;
    static constexpr int kBusyWaitMs = 60000;

    // Clears g_EUComms, g_PdaAcquire and g_ActiveSHU.
    EUInstrument();
    // Shutdown.
    ~EUInstrument() override;

    bool IsConnected() override;       // false
    uint32_t QueryReserved() override; // 0
    // Builds the instrument (answers true at once once built). False when
    // the comms module cannot be made or initialised or the modules cannot
    // be listed (no message), or when a device's construction throws (its
    // text is shown, then everything made so far is shut down).
    bool Initialise() override;
    const char* GetName() override; // "EUInstrument"
    // Initialise of every table entry, in table order; true.
    bool InitialiseDevices() override;
    // The 48 entries, null before Initialise and after Shutdown.
    Device** GetDeviceTable() override;
    int GetDeviceCount() override; // 48
    // Shutdown.
    void ShutdownDevices() override;
    // SwitchOffHV of each detector channel 1..5 that exists.
    void SwitchOffDetectorHV() override;

    // Deletes every device this builder made, the module objects and the
    // comms module object, and clears the device pointers. The card library
    // is unloaded with the last electronics-unit object. Safe to call twice.
    void Shutdown();

    // The configured names, as read at the build ("None" and "" without
    // the files).
    const std::string& GetCirculatorName() const { return m_circulatorName; }
    const std::string& GetTitratorName() const { return m_titratorName; }
    bool IsBuilt() const { return m_initialised; }
    // The active sample handler is a placeholder made here.
    bool OwnsActiveSHU() const { return m_ownsNullSHU; }

    // Build steps, in the order Initialise runs them.
    bool CreateModules();
    void CreateDevices();
    void CreateConfiguredDevices();
    void DeleteModules();

    void CreateMotors();
    void CreateModulators();
    void CreateDetectors();
    void CreateSampleHandlers();
    bool CreateCirculator();
    void CreateTitrator();
    void CreateCCD();

private:
    // The module object of a slot (null when none).
    EUModule* Module(int slot) const;
    // Stores `device` in entry `index`, deleting a different device that
    // was there (a later module's device replaces an earlier one).
    void Put(int index, Device* device);
    // Deletes entry `index` and clears it.
    void DeleteEntry(int index);

    std::unique_ptr<Device*[]> m_table;
    std::vector<std::unique_ptr<EUModule>> m_modules; // by slot, during the build
    std::unique_ptr<EUComms> m_comms;
    std::unique_ptr<SSC> m_nullSSC;
    std::unique_ptr<KSHU> m_nullSHU;
    std::unique_ptr<OceanOpticsCCD> m_ccd;
    bool m_initialised = false;
    bool m_ownsNullSHU = false;
    std::string m_circulatorName;
    std::string m_titratorName;
};
