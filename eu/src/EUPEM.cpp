/*
 * Keeps a copy of a PEM module's status words, answers state queries from it and sends amplitude
 * changes as commands. The status fields are filled in CopyStatus, which the RefreshStatus
 * variants call with different options. Most queries refresh before they answer, so they cost a
 * status read and need a result for the case where it fails.
 */
#include "eu/EUPEM.h"

#include "eu/EUModuleUnits.h"

EUPEMBase::EUPEMBase(int firstChannel, int secondChannel, int slot, int typeCode)
    : EUModule(slot), m_firstChannel(firstChannel), m_secondChannel(secondChannel) {
    m_typeCode = typeCode;
}

EUPEMBase::~EUPEMBase() = default;

ResultCode EUPEMBase::CopyStatus(bool keep252) {
    const ResultCode result = CaptureStatus([this, keep252](const uint16_t* block) {
        m_amplitude = block[EUPEMWordAmplitude];
        m_status = block[EUPEMWordStatus];
        m_mode = block[EUPEMWordMode];
        m_word251 = block[EUPEMWord251];
        // Without keep252, m_word252 retains whatever an earlier copy left there.
        if (keep252)
            m_word252 = block[EUPEMWord252];
        m_statusBit1 = (m_status & EUPEMStatusFitted) != 0;
        // The version is the low byte of the word: 0x0203 gives 3.
        m_version = block[EUModuleWordTypeVersion1] & 0xFF;
    });
    if (result != rc::kOk)
        return result;
    RenewVersionBytes();
    return rc::kOk;
}

ResultCode EUPEMBase::RefreshStatus() {
    return CopyStatus(false);
}

bool EUPEMBase::Initialise() {
    const bool result = PEM::ReadControlConfig();
    // The flag records that initialisation was attempted, whatever the result. HasError and
    // GetMode test this flag, whereas IsConnected and GetAmplitude test the returned result.
    m_initialised = true;
    return result;
}

const char* EUPEMBase::GetName() {
    return "PEM";
}

bool EUPEMBase::IsConnected() {
    if (!Initialise())
        return false;
    // The whole word must equal the running value, so a further bit set beside it makes the module
    // count as not connected.
    return RefreshStatus() == rc::kOk && m_status == EUPEMStatusRunning;
}

bool EUPEMBase::IsPresent() {
    return IsConnected();
}

bool EUPEMBase::IsBusy() {
    // Busy here means that the status could not be refreshed; the status bits play no part.
    return RefreshStatus() != rc::kOk;
}

void EUPEMBase::GetParameters(int* version) {
    if (version)
        *version = m_version;
}

bool EUPEMBase::HasError() {
    // An unknown state is reported as an error, so false means the status was read and its error
    // bit was clear.
    if (!m_initialised || RefreshStatus() != rc::kOk)
        return true;
    return (m_status & EUPEMStatusError) != 0;
}

int EUPEMBase::GetMode() {
    // Zero is also the answer when the mode could not be read.
    if (!m_initialised || RefreshStatus() != rc::kOk)
        return 0;
    return static_cast<int>(m_mode);
}

int EUPEMBase::GetModuleSlot() {
    return GetSlot();
}

int EUPEMBase::GetModuleWord() {
    return m_typeCode;
}

std::string EUPEMBase::GetModeName() {
    return GetModuleTypeName();
}

ResultCode EUPEMBase::SetAmplitude(float volts) {
    // Both limits are allowed. Writing the test as a negated range also rejects NaN, for which
    // every ordered comparison is false.
    if (!(volts >= 0.0f && volts <= EUPEMMaxAmplitude))
        return rc::kPemAmplitudeRange;
    ResultCode result =
        SendCommand(EUCmdSetPEMAmplitude, m_secondChannel, EUPEMAmplitudeWord(volts));
    if (result != rc::kOk)
        return result;
    PEM::SetAmplitude(volts);
    return rc::kOk;
}

ResultCode EUPEMBase::GetAmplitude(float* volts) {
    if (!Initialise())
        return rc::kFailed;
    ResultCode result = RefreshStatus();
    if (result != rc::kOk)
        return result;
    if (volts)
        *volts = static_cast<float>(EUPEMAmplitudeVolts(m_amplitude));
    return rc::kOk;
}

// ---------------------------------------------------------------------------

EUPEM::EUPEM(int firstChannel, int secondChannel, int slot, int digital)
    : EUModule(slot), EUPEMBase(firstChannel, secondChannel, slot,
                                digital ? EUModuleDigitalPEM : EUModuleAnaloguePEM) {}

ResultCode EUPEM::RefreshStatus() {
    if (!Initialise())
        return rc::kFailed;
    return CopyStatus(false);
}

// EUModule is named again here because a virtual base is constructed by the most derived class,
// not by EUPEMBase.
EUAPDPEM::EUAPDPEM(int firstChannel, int secondChannel, int slot, int digital)
    : EUModule(slot),
      EUPEMBase(firstChannel, secondChannel, slot, digital ? EUModuleDigitalAPD : EUModuleLAAPD) {}

ResultCode EUAPDPEM::RefreshStatus() {
    return CopyStatus(true);
}

ResultCode EUAPDPEM::ReadStatus() {
    return RefreshStatus();
}
