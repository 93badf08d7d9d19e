/*
 * Holds the global pointers through which code reaches the current devices; they start null,
 * meaning that no device has been set. Detector channels and motors can be reached in two ways, by
 * array slot or by named pointer. The arrays are the source: after they are filled,
 * SyncDevicePointerCopies has to run, or the named pointers keep their former values.
 * ResetDevicePointers clears arrays and names together but deletes nothing, so the devices must be
 * destroyed elsewhere.
 */
#include "devices/DevicePointers.h"

Mono* g_Mono = nullptr;
Mono* g_EUMono = nullptr;
Mono* g_NullMono = nullptr;
Mono* g_EmMono = nullptr;
Mono* g_StdMono = nullptr;
Mono* g_QzMono = nullptr;
Mono* g_AuxMono = nullptr;
Acquire* g_Acquire = nullptr;
Acquire* g_PdaAcquire = nullptr;
PMU* g_DetectorChannel[6] = {};
PMU* g_Channel1 = nullptr;
PMU* g_Channel2 = nullptr;
PMU* g_Channel3 = nullptr;
PMU* g_Channel4 = nullptr;
PMU* g_Channel5 = nullptr;
PMU* g_Channel6 = nullptr;
APD* g_APD = nullptr;
PEM* g_PEM = nullptr;
Attenuator* g_Attenuator = nullptr;
Lamp* g_Lamp = nullptr;
LampShutter* g_LampModule = nullptr;
Device* g_FilterWheel = nullptr;
PDA* g_PDA = nullptr;
Stirrer* g_Stirrer = nullptr;
KVR* g_KVR = nullptr;
KSHU* g_KSHU = nullptr;
SSC* g_SSC = nullptr;
SSC* g_VR5K = nullptr;
vSHU* g_vSHU = nullptr;
SHU* g_ActiveSHU = nullptr;
SSHUDevice* g_SSHU = nullptr;
// Ten slots let the index equal the motor number, 1 to 9; slot 0 has no named copy. EmMono takes
// its motor from slot 4.
Motor* g_MotorByNumber[10] = {};
Motor* g_Motor1 = nullptr;
Motor* g_Motor2 = nullptr;
Motor* g_Motor3 = nullptr;
Motor* g_Motor4 = nullptr;
Motor* g_Motor5 = nullptr;
Motor* g_Motor6 = nullptr;
Motor* g_Motor7 = nullptr;
Motor* g_Motor8 = nullptr;
Motor* g_Motor9 = nullptr;
Pump* g_Pump = nullptr;
Circulator* g_Circulator = nullptr;
AutoCellchanger* g_CellChanger = nullptr;
Titrator* g_Titrator = nullptr;
OceanOpticsCCD* g_CCD = nullptr;
Orion* g_Orion = nullptr;
EUComms* g_EUComms = nullptr;
EUCommsServices* g_EUCommsServices = nullptr;

// Copies one way, from slot to name. A later change to a slot stays invisible through its name
// until this runs again, and a null slot makes its name null.
void SyncDevicePointerCopies() {
    g_Channel1 = g_DetectorChannel[1];
    g_Channel2 = g_DetectorChannel[2];
    g_Channel3 = g_DetectorChannel[3];
    g_Channel4 = g_DetectorChannel[4];
    g_Channel5 = g_DetectorChannel[5];
    g_Motor1 = g_MotorByNumber[1];
    g_Motor2 = g_MotorByNumber[2];
    g_Motor3 = g_MotorByNumber[3];
    g_Motor4 = g_MotorByNumber[4];
    g_Motor5 = g_MotorByNumber[5];
    g_Motor6 = g_MotorByNumber[6];
    g_Motor7 = g_MotorByNumber[7];
    g_Motor8 = g_MotorByNumber[8];
    g_Motor9 = g_MotorByNumber[9];
}

void ResetDevicePointers() {
    g_Mono = g_EUMono = g_NullMono = g_EmMono = nullptr;
    g_StdMono = g_QzMono = g_AuxMono = nullptr;
    g_Acquire = g_PdaAcquire = nullptr;
    // The loop variable is a reference; a plain PMU* would clear a local copy and leave the slots
    // unchanged.
    for (PMU*& p : g_DetectorChannel)
        p = nullptr;
    g_Channel1 = g_Channel2 = g_Channel3 = g_Channel4 = g_Channel5 = g_Channel6 = nullptr;
    g_APD = nullptr;
    g_PEM = nullptr;
    g_Attenuator = nullptr;
    g_Lamp = nullptr;
    g_LampModule = nullptr;
    g_FilterWheel = nullptr;
    g_Pump = nullptr;
    g_PDA = nullptr;
    g_Stirrer = nullptr;
    g_KVR = nullptr;
    g_KSHU = nullptr;
    g_SSHU = nullptr;
    g_SSC = g_VR5K = nullptr;
    g_vSHU = nullptr;
    g_ActiveSHU = nullptr;
    for (Motor*& p : g_MotorByNumber)
        p = nullptr;
    g_Motor1 = g_Motor2 = g_Motor3 = g_Motor4 = g_Motor5 = nullptr;
    g_Motor6 = g_Motor7 = g_Motor8 = g_Motor9 = nullptr;
    g_Circulator = nullptr;
    g_CellChanger = nullptr;
    g_Titrator = nullptr;
    g_CCD = nullptr;
    g_Orion = nullptr;
    g_EUComms = nullptr;
    g_EUCommsServices = nullptr;
}
