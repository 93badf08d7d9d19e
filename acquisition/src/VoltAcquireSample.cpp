// VoltAcquire: the sample before the optics are set: titration (states 1,
// 2), stirring (3, 4), the temperature sequence (5, 6, 7), the cell changer
// (8) and the wait between repeats (9), with the actions that start them,
// and the temperature readers.
//
// The engine reads the sample temperature of every point. Titration,
// stirring, temperature control, cell changing and repeated measurements
// are not handled yet: a run that needs one of them ends at once, telling
// the user why, instead of measuring without it.

#include "acquisition/VoltAcquire.h"

#include "devices/Circulator.h"
#include "devices/DevicePointers.h"
#include "devices/Shu.h"
#include "support/Clock.h"

namespace {

constexpr float kNoReading = -99.99f;
constexpr int kSecondReadingDelayMs = 60;

constexpr const char* kTitration = "Titration";
constexpr const char* kTemperatureControl = "Temperature control";
constexpr const char* kCellChanging = "Cell changing";
constexpr const char* kRepeats = "Repeated measurement";

} // namespace

// ---- Temperature readers -------------------------------------------------------

ResultCode VoltAcquire::ReadTemperature(float& t) {
    float reading = kNoReading;
    ResultCode result = rc::kOk;
    if (g_vSHU) {
        result = g_vSHU->GetTemperature(&reading);
    }
    if (m_externalProbe && g_Circulator) {
        result = ReadCirculatorTemperature(reading);
    }
    t = reading;
    return result;
}

ResultCode VoltAcquire::ReadCirculatorTemperature(float& t) {
    if (!g_Circulator) {
        return rc::kNotPresent;
    }
    float reading = kNoReading;
    g_Circulator->GetTemperature(&reading);
    SleepMs(kSecondReadingDelayMs);
    if (g_Circulator->GetTemperature(&reading) == rc::kOk) {
        t = reading;
    }
    return rc::kOk;
}

// ---- Titration and stirring ------------------------------------------------------

void VoltAcquire::StartConcentrationChange() {
    Unsupported(kTitration);
}

void VoltAcquire::StartVolumeChange() {
    Unsupported(kTitration);
}

void VoltAcquire::HandleTitrationWait() {
    Unsupported(kTitration);
}

void VoltAcquire::HandleStirring() {
    Unsupported(kTitration);
}

void VoltAcquire::HandleStirrerStop() {
    Unsupported(kTitration);
}

// ---- Temperature sequence ------------------------------------------------------------

void VoltAcquire::StartTemperatureSequence() {
    Unsupported(kTemperatureControl);
}

void VoltAcquire::StartNextSetpoint() {
    Unsupported(kTemperatureControl);
}

void VoltAcquire::HandleRampStart() {
    Unsupported(kTemperatureControl);
}

void VoltAcquire::HandleTemperatureWait() {
    Unsupported(kTemperatureControl);
}

void VoltAcquire::HandleTemperatureReached() {
    Unsupported(kTemperatureControl);
}

// ---- Cells and repeats -----------------------------------------------------------------

void VoltAcquire::StartCellSequence() {
    Unsupported(kCellChanging);
}

void VoltAcquire::StartNextCell() {
    Unsupported(kCellChanging);
}

void VoltAcquire::HandleCellChange() {
    Unsupported(kCellChanging);
}

void VoltAcquire::StartRepeats() {
    Unsupported(kRepeats);
}

void VoltAcquire::StartNextRepeat() {
    Unsupported(kRepeats);
}

void VoltAcquire::HandleRepeatWait() {
    Unsupported(kRepeats);
}
