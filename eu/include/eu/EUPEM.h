#pragma once
// The photoelastic modulator (PEM) drivers of the electronics unit:
//   EUPEM     the modulator of a PEM module (analogue type 3, digital 13)
//   EUAPDPEM  the modulator driver of an APD module (analogue 10, digital 14)
// They set and read the drive amplitude in volts (0 .. 5 V, 10/131072 V per
// count, eu/EUModuleUnits.h) and report the modulator's status and mode. The
// retardation coefficients belong to the PEM family ("Devices/PEMControl.conf").
//
// The modulator status word reads 2 while the modulator runs correctly; bit 0
// is its error flag.

#include "eu/EUModule.h"
#include "eu/EUProtocol.h"

#include "devices/Pem.h"

#include <cstdint>
#include <string>

// What the two drivers share.
class EUPEMBase : public PEM, public virtual EUModule {
public:
    ~EUPEMBase() override;

    // Device
    // Initialise, a successful status refresh and the status word 2.
    bool IsConnected() override;
    // The family's coefficients (read once); always true.
    bool Initialise() override;
    const char* GetName() override; // "PEM"

    // PEM
    void GetParameters(int* version) override;
    // True when not initialised, when the status cannot be read or when the
    // modulator's error bit is set.
    bool HasError() override;
    // The mode word; 0 when not initialised or when the status cannot be read.
    int GetMode() override;
    int GetModuleSlot() override;
    int GetModuleWord() override; // the module type code
    // "Analogue PEM Module", "LAAPD Module" and so on.
    std::string GetModeName() override;
    // 0 .. 5.0 V, else 0x10250100 and nothing is sent.
    ResultCode SetAmplitude(float volts) override;
    ResultCode GetAmplitude(float* volts) override;

    // Unit side
    bool IsPresent() override; // IsConnected
    bool IsBusy() override;    // the status refresh fails

    // The status refresh: the module status read and the words copied.
    virtual ResultCode RefreshStatus();

    uint32_t GetStatusWordCopy() const { return m_status; }
    bool GetStatusBit1Copy() const { return m_statusBit1; }
    int GetSecondChannel() const { return m_secondChannel; }

protected:
    EUPEMBase(int firstChannel, int secondChannel, int slot, int typeCode);
    // Reads the block and copies the words; keep252: also word 252.
    ResultCode CopyStatus(bool keep252);

    uint32_t m_amplitude = 0;
    uint32_t m_status = 0;
    uint32_t m_mode = 0;
    uint32_t m_word251 = 0;
    uint32_t m_word252 = 0;
    bool m_statusBit1 = false;
    int m_version = 0;
    int m_firstChannel;
    int m_secondChannel;
    bool m_initialised = false;
};

// The modulator of a PEM module. Its refresh initialises first (a failure
// answers 1); the unit-side status read stays the comms module's.
class EUPEM final : public EUPEMBase {
public:
    // digital: 1 on a digital PEM module (13), 0 on an analogue one (3).
    EUPEM(int firstChannel, int secondChannel, int slot, int digital);
    ResultCode RefreshStatus() override;
};

// The modulator driver of an APD module; it also keeps module word 252, and
// its unit-side status read is the refresh.
class EUAPDPEM final : public EUPEMBase {
public:
    // digital: 1 on a digital APD module (14), 0 on an analogue one (10).
    EUAPDPEM(int firstChannel, int secondChannel, int slot, int digital);
    ResultCode RefreshStatus() override;
    ResultCode ReadStatus() override;
    uint32_t GetWord252Copy() const { return m_word252; }
};
