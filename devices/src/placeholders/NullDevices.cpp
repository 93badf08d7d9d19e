/*
 * Supplies placeholder devices so that callers can use a device object without testing for its
 * absence. Most calls take their arguments, do nothing and return a fixed result, but the classes
 * differ in whether they report success or failure. NullPDA does more: it builds a wavelength
 * table and remembers its settings. EmuLamp keeps a lamp state that can be switched on.
 */
#include "devices/NullDevices.h"

// ---------------------------------------------------------------- NullPEM

bool NullPEM::IsConnected() {
    return false;
}

// Succeeds although IsConnected says false and HasError says true, so success here does not mean
// that a device is present.
bool NullPEM::Initialise() {
    return true;
}

const char* NullPEM::GetName() {
    return "NullPEM";
}

void NullPEM::GetParameters(int*) {}

bool NullPEM::HasError() {
    return true;
}

int NullPEM::GetMode() {
    return 0;
}

int NullPEM::GetModuleSlot() {
    return -1;
}

int NullPEM::GetModuleWord() {
    return 0;
}

std::string NullPEM::GetModeName() {
    return "None";
}

// Both amplitude calls return their own error code, so a caller cannot take the amplitude as set.
ResultCode NullPEM::SetAmplitude(float) {
    return rc::kPemSetAmplitude;
}

ResultCode NullPEM::GetAmplitude(float* volts) {
    // The output is written even though the call fails, which leaves the caller with a defined
    // value.
    if (volts)
        *volts = 0.0f;
    return rc::kPemGetAmplitude;
}

// ---------------------------------------------------------------- NullStirrer

bool NullStirrer::Initialise() {
    return true;
}

const char* NullStirrer::GetName() {
    return "NullStirrer";
}

ResultCode NullStirrer::Stop() {
    return rc::kOk;
}

ResultCode NullStirrer::SetSpeed(int) {
    return rc::kOk;
}

// Reads 0 whatever was passed to SetSpeed, as the speed is not kept.
ResultCode NullStirrer::GetSpeed(uint32_t* speed) {
    if (speed)
        *speed = 0;
    return rc::kOk;
}

// ---------------------------------------------------------------- NullSSC

bool NullSSC::Initialise() {
    return true;
}

const char* NullSSC::GetName() {
    return "NullSSC";
}

ResultCode NullSSC::WriteConfig() {
    return rc::kOk;
}

ResultCode NullSSC::ReadConfig() {
    return rc::kOk;
}

void NullSSC::Invalidate() {}

bool NullSSC::IsBusy() {
    return false;
}

// Reports success but leaves the output untouched, unlike NullSHU, so the caller must give its
// variable a value beforehand. GetTemperatureInput behaves the same way.
ResultCode NullSSC::GetTemperature(float*) {
    return rc::kOk;
}

int NullSSC::QueryCapability(int) {
    return 0;
}

ResultCode NullSSC::GetTriggerState(int32_t* state) {
    if (state)
        *state = 0;
    return rc::kOk;
}

bool NullSSC::IsKinetic() {
    return false;
}

ResultCode NullSSC::ReadSwitch(int32_t* state) {
    if (state)
        *state = 0;
    return rc::kOk;
}

ResultCode NullSSC::SetTemperatureInput(int) {
    return rc::kOk;
}

ResultCode NullSSC::GetTemperatureInput(int32_t*) {
    return rc::kOk;
}

ResultCode NullSSC::Reserved17(int) {
    return rc::kOk;
}

// ---------------------------------------------------------------- NullSHU

namespace {

// A template so that signed and unsigned outputs share one null check. It returns success in all
// cases, which lets the getters below return its result directly.
template <class T> ResultCode WriteZero(T* out) {
    if (out)
        *out = 0;
    return rc::kOk;
}

} // namespace

bool NullSHU::IsConnected() {
    return false;
}

const char* NullSHU::GetName() {
    return "NullSHU";
}

ResultCode NullSHU::WriteConfig() {
    return rc::kOk;
}

void NullSHU::Invalidate() {}

bool NullSHU::IsBusy() {
    return false;
}

ResultCode NullSHU::GetTemperature(float* degrees) {
    if (degrees)
        *degrees = 0.0f;
    return rc::kOk;
}

// Answers 1 where NullSSC answers 0. Together with IsKinetic and HasTransducer, this makes the
// device look fully equipped although IsConnected is false.
int NullSHU::QueryCapability(int) {
    return 1;
}

ResultCode NullSHU::GetTriggerState(int32_t* state) {
    return WriteZero(state);
}

bool NullSHU::IsKinetic() {
    return true;
}

ResultCode NullSHU::StartTimers() {
    return rc::kOk;
}

ResultCode NullSHU::StartDelays() {
    return rc::kOk;
}

ResultCode NullSHU::GetTimerState(int32_t* state) {
    return WriteZero(state);
}

// The values are dropped, so GetTimer reads back zeros afterwards. The delay, enable and RAM
// setters work the same way.
ResultCode NullSHU::SetTimer(int, int32_t, int32_t) {
    return rc::kOk;
}

ResultCode NullSHU::GetTimer(int, int32_t* onTime, int32_t* offTime) {
    // This result can be ignored because WriteZero does not fail; either pointer may be null
    // independently of the other.
    WriteZero(onTime);
    return WriteZero(offTime);
}

ResultCode NullSHU::SetTimersAllOffTime(int32_t) {
    return rc::kOk;
}

ResultCode NullSHU::GetTimersAllOffTime(int32_t* time) {
    return WriteZero(time);
}

ResultCode NullSHU::SetPostTriggerDelay(int32_t) {
    return rc::kOk;
}

ResultCode NullSHU::GetPostTriggerDelay(int32_t* delay) {
    return WriteZero(delay);
}

ResultCode NullSHU::EnableTimers(uint32_t) {
    return rc::kOk;
}

ResultCode NullSHU::GetTimerEnables(uint32_t* enables) {
    return WriteZero(enables);
}

ResultCode NullSHU::SetDelay(int, int32_t, int32_t) {
    return rc::kOk;
}

ResultCode NullSHU::GetDelay(int, int32_t* onTime, int32_t* offTime) {
    WriteZero(onTime);
    return WriteZero(offTime);
}

ResultCode NullSHU::SetDelaysAllOffTime(int32_t) {
    return rc::kOk;
}

ResultCode NullSHU::GetDelaysAllOffTime(int32_t* time) {
    return WriteZero(time);
}

ResultCode NullSHU::EnableDelays(uint32_t) {
    return rc::kOk;
}

ResultCode NullSHU::GetDelayEnables(uint32_t* enables) {
    return WriteZero(enables);
}

ResultCode NullSHU::Reserved31() {
    return rc::kOk;
}

ResultCode NullSHU::Reserved32() {
    return rc::kOk;
}

ResultCode NullSHU::GetRamState(int, int32_t* state) {
    return WriteZero(state);
}

ResultCode NullSHU::SetRamState(int, int32_t) {
    return rc::kOk;
}

// The vectors are neither filled nor cleared, so whatever they held before the call remains in
// them despite the success code.
ResultCode NullSHU::ReadDriveProfile(int, std::vector<double>*, std::vector<double>*, int32_t) {
    return rc::kOk;
}

bool NullSHU::HasTransducer() {
    return true;
}

void NullSHU::Reserved42() {}

// ---------------------------------------------------------------- NullCellchanger

bool NullCellchanger::IsConnected() {
    return false;
}

// Fails, in contrast to the other Initialise methods here, and IsInitialised stays false to match.
bool NullCellchanger::Initialise() {
    return false;
}

const char* NullCellchanger::GetName() {
    return "NullCellchanger";
}

ResultCode NullCellchanger::Home() {
    return rc::kOk;
}

// Every position is refused, while Home succeeds without doing anything.
ResultCode NullCellchanger::MoveToPosition(int) {
    return rc::kCellchangerPosition;
}

ResultCode NullCellchanger::GetPosition(int* position) {
    // Writes -1 along with the error, so the output cannot be mistaken for a position counted from
    // zero.
    if (position)
        *position = -1;
    return rc::kCellchangerPosition;
}

bool NullCellchanger::IsInitialised() {
    return false;
}

// ---------------------------------------------------------------- NullPDA

bool NullPDA::IsConnected() {
    return false;
}

const char* NullPDA::GetName() {
    return "NullPDA";
}

bool NullPDA::Initialise() {
    // The table is computed once; later calls keep it.
    if (m_initialised)
        return true;
    // The fixed polynomial, through the family's own table computation.
    m_a0 = kA0;
    m_a1 = kA1;
    m_a2 = kA2;
    m_arraySize = kPixels;
    // Has to follow the coefficients and the array size, which are set for this computation.
    ComputeWavelengths();
    m_initialised = true;
    return true;
}

ResultCode NullPDA::WriteConfig() {
    return rc::kOk;
}

bool NullPDA::IsBusy() {
    return false;
}

bool NullPDA::IsAcquiring() {
    return false;
}

void NullPDA::UseNormalScanning() {}

void NullPDA::UseFastScanning() {}

// Keeps its own copy for the getter and then lets the base class handle the value, whose result is
// returned. The scan period, offset and gain follow the same pattern, and the values are stored
// without a range check.
ResultCode NullPDA::SetIntegrationPeriod(int us) {
    m_integrationPeriod = us;
    return PDA::SetIntegrationPeriod(us);
}

ResultCode NullPDA::GetIntegrationPeriod(int* us) {
    if (us)
        *us = m_integrationPeriod;
    return rc::kOk;
}

ResultCode NullPDA::SetScanPeriod(int us) {
    m_scanPeriod = us;
    return PDA::SetScanPeriod(us);
}

ResultCode NullPDA::GetScanPeriod(int* us) {
    if (us)
        *us = m_scanPeriod;
    return rc::kOk;
}

ResultCode NullPDA::SetOffset(double volts) {
    m_offset = volts;
    return PDA::SetOffset(volts);
}

ResultCode NullPDA::GetOffset(double* volts) {
    if (volts)
        *volts = m_offset;
    return rc::kOk;
}

ResultCode NullPDA::SetGain(int gain) {
    m_gain = gain;
    return PDA::SetGain(gain);
}

ResultCode NullPDA::GetGain(int* gain) {
    if (gain)
        *gain = m_gain;
    return rc::kOk;
}

// Accepts the preset without changing the stored gain, periods or offset.
ResultCode NullPDA::SelectPreset(int, bool) {
    return rc::kOk;
}

// Returns an explicit error, so a caller cannot assume that a table was delivered.
ResultCode NullPDA::GetWavelengthTable(uint32_t, uint32_t) {
    return rc::kPdaNotImplemented;
}

ResultCode NullPDA::Reserved23() {
    return rc::kOk;
}

// ---------------------------------------------------------------- EmuLamp

bool EmuLamp::IsConnected() {
    return true;
}

bool EmuLamp::Initialise() {
    return true;
}

const char* EmuLamp::GetName() {
    return "EmuLamp";
}

ResultCode EmuLamp::TurnOn() {
    // The state is set before the base class call, so GetLampState already answers 1 while that
    // call runs.
    m_state = 1;
    return Lamp::TurnOn();
}

// Refuses and leaves the state alone, so a lamp that was turned on keeps reading 1.
ResultCode EmuLamp::TurnOff() {
    return rc::kFailed;
}

ResultCode EmuLamp::GetLampState(int* state) {
    if (state)
        *state = m_state;
    return rc::kOk;
}
