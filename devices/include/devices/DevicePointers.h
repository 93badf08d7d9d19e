#pragma once
// The process-wide device pointers: one per device role, typed by its family.
// The instrument builder sets them at start-up; every other component only
// reads them, tests them for null and never deletes through them (the
// builder's device table owns the objects). Roles that have a placeholder
// device hold it when the real device is absent.

#include "devices/ResultCodes.h"

#include <cstddef>
#include <cstdint>

class Device;
class Acquire;
class PMU;
class APD;
class PEM;
class Mono;
class Motor;
class Attenuator;
class Lamp;
class LampShutter;
class Pump;
class PDA;
class Stirrer;
class KVR;
class SHU;
class SSC;
class KSHU;
class SSHUDevice;
class vSHU;
class Circulator;
class AutoCellchanger;
class Titrator;
class OceanOpticsCCD;
class Orion;
class EUComms; // the electronics comms module, defined by the electronics-unit library

extern Mono* g_Mono;              // the active monochromator (EU monochromator, else NULLMono)
extern Mono* g_EUMono;            // the electronics-unit monochromator, else null
extern Mono* g_NullMono;          // the NULLMono placeholder
extern Mono* g_EmMono;            // the emission monochromator when motor 4 exists
extern Mono* g_StdMono;           // never set
extern Mono* g_QzMono;            // never set
extern Mono* g_AuxMono;           // never set
extern Acquire* g_Acquire;        // point acquisition
extern Acquire* g_PdaAcquire;     // photodiode-array acquisition
extern PMU* g_DetectorChannel[6]; // by detector number 1..5; element 0 stays null
extern PMU* g_Channel1;
extern PMU* g_Channel2;
extern PMU* g_Channel3;
extern PMU* g_Channel4;
extern PMU* g_Channel5;
extern PMU* g_Channel6; // never set
extern APD* g_APD;
extern PEM* g_PEM; // EU PEM or NullPEM
extern Attenuator* g_Attenuator;
extern Lamp* g_Lamp;          // the EmuLamp
extern LampShutter* g_LampModule; // never set
extern Device* g_FilterWheel; // stored as null
extern PDA* g_PDA;            // EU array or NullPDA
extern Stirrer* g_Stirrer;
extern KVR* g_KVR;
extern KSHU* g_KSHU;
extern SSC* g_SSC; // EU SSC or NullSSC
extern SSC* g_VR5K;
extern vSHU* g_vSHU;
extern SHU* g_ActiveSHU;
extern SSHUDevice* g_SSHU;         // never set
extern Motor* g_MotorByNumber[10]; // by motor number 1..9; element 0 stays null
extern Motor* g_Motor1;
extern Motor* g_Motor2;
extern Motor* g_Motor3;
extern Motor* g_Motor4;
extern Motor* g_Motor5;
extern Motor* g_Motor6;
extern Motor* g_Motor7;
extern Motor* g_Motor8;
extern Motor* g_Motor9;
extern Pump* g_Pump;             // never set
extern Circulator* g_Circulator; // the vCirculator selector
extern AutoCellchanger* g_CellChanger;
extern Titrator* g_Titrator;
extern OceanOpticsCCD* g_CCD;
extern Orion* g_Orion;
extern EUComms* g_EUComms;

// What device-model code asks of the electronics comms module. The comms
// module class derives from it; set it together with g_EUComms through
// SetEUComms so that both views of the object stay in step.
class EUCommsServices {
public:
    virtual ~EUCommsServices() = default;
    // Switches the unit's HV shutdown on (non-zero) or off.
    virtual ResultCode SetHVShutdown(uint8_t on) = 0;
    // System temperature 1 in degrees C; kEUBusy while the electronics are busy.
    virtual ResultCode GetSystemTemperature1(float* degrees) = 0;
};
extern EUCommsServices* g_EUCommsServices;

// Sets (or with null clears) g_EUComms and g_EUCommsServices together.
template <class CommsModule> inline void SetEUComms(CommsModule* comms) {
    g_EUComms = comms;
    g_EUCommsServices = comms;
}
inline void SetEUComms(std::nullptr_t) {
    g_EUComms = nullptr;
    g_EUCommsServices = nullptr;
}

// Copies g_DetectorChannel[1..5] into g_Channel1..5 and g_MotorByNumber[1..9]
// into g_Motor1..9.
void SyncDevicePointerCopies();

// Sets every pointer back to null (for tests and after instrument shutdown).
void ResetDevicePointers();
