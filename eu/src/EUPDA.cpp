/*
 * Reads and changes the settings of a PDA module by combining EUModule's status capture and
 * commands with the shared behaviour of PDA. The four setting getters take a fresh status block
 * and answer from the members it fills. A setter sends its command first, and only on success
 * stores the value, pauses and passes it to the PDA method of the same name. Presets run through
 * these same setters, with a bounded wait around each one.
 */
#include "eu/EUPda.h"
#include "eu/EUModuleUnits.h"

#include "support/Clock.h"

namespace {
constexpr int kPresetPauseMs = 2;
} // namespace

EUPDA::EUPDA(int slot) : EUModule(slot) {
    m_typeCode = EUModulePDA;
}

EUPDA::~EUPDA() = default;

// ---------------------------------------------------------------------------
// Status

ResultCode EUPDA::ReadStatus() {
    uint16_t sizeCode = 0;
    uint16_t offset = 0;
    // The size and offset words leave the lambda as raw codes and are converted only once the
    // capture has succeeded.
    const ResultCode result = CaptureStatus([&](const uint16_t* block) {
        m_acquiring = block[EUPDAWordAcquiring] == 1;
        m_integrationPeriod = EUPDAIntegrationUs(block[EUPDAWordIntegrationPeriod]);
        m_scanPeriod = EUPDAScanUs(block[EUPDAWordScanPeriod]);
        // The gain sits in the high byte, so a word of 0x0300 gives 3. SetGain shifts the other
        // way.
        m_gain = block[EUPDAWordGain] >> 8;
        sizeCode = block[EUPDAWordArraySizeCode];
        offset = block[EUPDAWordOffset];
    });
    if (result != rc::kOk)
        return result;
    const int size = EUPDAArraySize(sizeCode);
    // A size of 0 marks a code that EUPDAArraySize does not recognise. The read still succeeds
    // with the default size, but IsConnected then answers false.
    m_arraySizeValid = size != 0;
    m_statusArraySize = size != 0 ? size : EUPDADefaultArraySize;
    m_offset = EUPDAOffsetVolts(offset);
    return rc::kOk;
}

bool EUPDA::IsConnected() {
    // The read must come first, because it sets the flag tested after it.
    return ReadStatus() == rc::kOk && m_arraySizeValid;
}

bool EUPDA::IsPresent() {
    return IsConnected();
}

bool EUPDA::Initialise() {
    if (m_euInitialised)
        return true;
    if (ReadStatus() != rc::kOk)
        return false;
    // The working size is taken here, before PDA::Initialise runs; later status reads change only
    // m_statusArraySize. If a step fails, m_euInitialised stays false and the next call starts
    // again.
    m_arraySize = m_statusArraySize;
    if (!PDA::Initialise())
        return false;
    m_euInitialised = true;
    return true;
}

const char* EUPDA::GetName() {
    return "EUPDA";
}

ResultCode EUPDA::WriteConfig() {
    return PDA::WriteConfig();
}

bool EUPDA::IsBusy() {
    return EUModule::IsBusy();
}

bool EUPDA::IsAcquiring() {
    // This is the flag from the last ReadStatus; nothing is read here, so it can be out of date.
    return m_acquiring;
}

void EUPDA::UseNormalScanning() {
    m_fastBank = false;
}

void EUPDA::UseFastScanning() {
    m_fastBank = true;
}

// ---------------------------------------------------------------------------
// Settings

ResultCode EUPDA::SendFlashKey() {
    return SendCommand(EUCmdPDAFlashKey, GetSlot(), EUFlashKey);
}

ResultCode EUPDA::SendSetting(int32_t code, int32_t value) {
    // Settings for the normal bank are preceded by the flash key, while the fast bank goes without
    // it. The returned code is that of the setting command.
    if (!m_fastBank)
        SendFlashKey();
    return SendCommand(code, GetSlot(), value, m_fastBank ? EUPDABankFast : EUPDABankNormal);
}

ResultCode EUPDA::SetIntegrationPeriod(int us) {
    ResultCode result = SendSetting(EUCmdSetPDAIntegrationPeriod, EUPDAIntegrationWord(us));
    if (result != rc::kOk)
        return result;
    // The requested value stands until the next ReadStatus replaces it with the one decoded from
    // the module.
    m_integrationPeriod = us;
    SleepMs(kSettleMs);
    return PDA::SetIntegrationPeriod(us);
}

ResultCode EUPDA::GetIntegrationPeriod(int* us) {
    ResultCode result = ReadStatus();
    if (result != rc::kOk)
        return result;
    if (us)
        *us = m_integrationPeriod;
    return rc::kOk;
}

ResultCode EUPDA::SetScanPeriod(int us) {
    ResultCode result = SendSetting(EUCmdSetPDAScanPeriod, EUPDAScanWord(us));
    if (result != rc::kOk)
        return result;
    m_scanPeriod = us;
    SleepMs(kSettleMs);
    return PDA::SetScanPeriod(us);
}

ResultCode EUPDA::GetScanPeriod(int* us) {
    ResultCode result = ReadStatus();
    if (result != rc::kOk)
        return result;
    if (us)
        *us = m_scanPeriod;
    return rc::kOk;
}

ResultCode EUPDA::SetOffset(double volts) {
    // The command, the member and PDA all get the clamped voltage, so they agree when the request
    // was out of range.
    const double clamped = EUPDAClampOffset(volts);
    if (SendSetting(EUCmdSetPDAOffset, EUPDAOffsetWord(clamped)) != rc::kOk)
        return rc::kPdaSetOffset;
    m_offset = clamped;
    SleepMs(kSettleMs);
    return PDA::SetOffset(clamped);
}

ResultCode EUPDA::GetOffset(double* volts) {
    if (ReadStatus() != rc::kOk)
        return rc::kPdaGetOffset;
    if (volts)
        *volts = m_offset;
    return rc::kOk;
}

ResultCode EUPDA::SetGain(int gain) {
    // Shifting as unsigned keeps a negative gain well defined. A gain of 3 is sent as 768 (0x300).
    const auto word = static_cast<int32_t>(static_cast<uint32_t>(gain) << 8);
    if (SendSetting(EUCmdSetPDAGain, word) != rc::kOk)
        return rc::kPdaSetGain;
    m_gain = gain;
    SleepMs(kSettleMs);
    return PDA::SetGain(gain);
}

ResultCode EUPDA::GetGain(int* gain) {
    if (ReadStatus() != rc::kOk)
        return rc::kPdaGetGain;
    if (gain)
        *gain = m_gain;
    return rc::kOk;
}

ResultCode EUPDA::GetWavelengthTable(uint32_t, uint32_t) {
    return rc::kPdaNotImplemented;
}

ResultCode EUPDA::Reserved23() {
    return rc::kOk;
}

// ---------------------------------------------------------------------------
// Presets

bool EUPDA::WaitWhileBusy(int ms) {
    // The result is true when time runs out and false once the module is idle. The state is polled
    // before the bound is checked, so even a zero wait polls once.
    const Timeout bound(ms / 1000.0f);
    while (IsBusy()) {
        if (!bound.IsPending())
            return true;
        SleepMs(kBusyPollMs);
    }
    return false;
}

ResultCode EUPDA::SelectPreset(int preset, bool apply) {
    if (preset > 2)
        return rc::kFailed;
    ResultCode result = PDA::SelectPreset(preset, apply);
    if (result == rc::kOk && apply)
        return ApplyPreset();
    return result;
}

ResultCode EUPDA::ApplyPreset() {
    // All four values are copied before the first setter runs, so nothing a setter stores can
    // alter those still to be sent.
    const int integration = GetPresetIntegrationPeriod();
    const int scan = GetPresetScanPeriod();
    const double offset = GetPresetOffset();
    const int gain = GetPresetGain();
    auto settle = [this] {
        SleepMs(kPresetPauseMs);
        WaitWhileBusy(kPresetBusyWaitMs); // a wait that runs out is not a failure
    };
    settle();
    // Failures are counted instead of returned at once, so one refused setting does not stop the
    // others. kFailed can therefore mean that some of the preset was applied.
    int failed = 0;
    failed += SetIntegrationPeriod(integration) != rc::kOk;
    settle();
    failed += SetScanPeriod(scan) != rc::kOk;
    settle();
    failed += SetGain(gain) != rc::kOk;
    settle();
    failed += SetOffset(offset) != rc::kOk;
    settle();
    return failed > 0 ? rc::kFailed : rc::kOk;
}
