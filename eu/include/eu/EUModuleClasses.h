#pragma once
// The twelve module classes: one per module type (EUModule::CreateModule
// picks them). Each has its type code and id text ("EUCM1_2"), initialises
// once (reading the status and capturing the words it keeps) and answers its
// own reset, presence and flash-key operations.

#include "eu/EUKVRCodec.h"
#include "eu/EUModule.h"

#include <cstdint>
#include <span>

// PMT module (type 2): two DC detector channels.
class EUPMTModule final : public EUModule {
public:
    explicit EUPMTModule(int slot);
    bool Initialise() override;
    ResultCode Reset() override; // 0, nothing sent
    const char* GetName() override;
    bool IsPresent() override; // true
};

// The modules with a modulator or an APD: they keep the channel numbers and
// module words 180, 181 and 172; bit 1 of word 180 tells that the modulator
// (or the APD's PEM) is fitted.
class EUModulatorModule : public EUModule {
public:
    bool Initialise() override;
    ResultCode Reset() override; // 0, nothing sent
    const char* GetName() override;
    bool IsPresent() override; // status word 4 can be read
    // Initialise, then bit 1 of the captured word 180.
    bool GetStatusFlagBit1() override;

protected:
    EUModulatorModule(int slot, int typeCode, const char* idPrefix, const char* allocationMessage);
    virtual void Capture(const uint16_t* block);

    uint32_t m_word180 = 0;
    uint32_t m_word181 = 0;
    uint32_t m_word172 = 0;
};

// Analogue PEM module (type 3).
class EUPEMModule final : public EUModulatorModule {
public:
    explicit EUPEMModule(int slot);
};

// Digital PEM module (type 13).
class EUDigiPemMod final : public EUModulatorModule {
public:
    explicit EUDigiPemMod(int slot);
};

// Digital APD module (type 14).
class EUDigiAPDMod final : public EUModulatorModule {
public:
    explicit EUDigiAPDMod(int slot);
};

// Analogue APD module (type 10); also keeps bit 1 of word 171.
class EUAnalAPDMod final : public EUModulatorModule {
public:
    explicit EUAnalAPDMod(int slot);
    bool GetAPDFlag() const { return m_apdFlag; }

protected:
    void Capture(const uint16_t* block) override;

private:
    bool m_apdFlag = false;
};

// Digital PMT module (type 15): two channels; keeps words 164 and 163.
class EUDigiPMTMod final : public EUModule {
public:
    explicit EUDigiPMTMod(int slot);
    bool Initialise() override;
    ResultCode Reset() override; // 0
    const char* GetName() override;
    bool IsPresent() override; // status word 4 can be read
    uint32_t GetWord164() const { return m_word164; }
    uint32_t GetWord163() const { return m_word163; }

private:
    uint32_t m_word164 = 0;
    uint32_t m_word163 = 0;
};

// Photodiode-array module (type 7).
class EUPDAModule final : public EUModule {
public:
    explicit EUPDAModule(int slot);
    bool Initialise() override;
    ResultCode Reset() override;    // 0
    const char* GetName() override; // "EUPDAModule"
    bool IsPresent() override;      // true
};

// Control module 1 (type 4): two stepper motors.
class EUCM1 final : public EUModule {
public:
    explicit EUCM1(int slot);
    bool Initialise() override;
    // Moves motor 1 to its calibration switch.
    ResultCode Reset() override;
    const char* GetName() override;
    bool IsPresent() override; // false
    // Refreshes the module status and keeps the 26 words of EUCM1CopiedWords.
    ResultCode ReadStatus() override;
    // Motor 1's flash key, then (on success) its restore-defaults command.
    ResultCode SendFlashKey();
    // The kept words, in the order of EUCM1CopiedWords.
    std::span<const int32_t, 26> GetKeptWords() const { return m_kept; }

private:
    void Keep(const uint16_t* block);
    int32_t m_kept[26] = {};
};

// The modules that restore their defaults after their flash key: control
// module 2 (also made for the stirrer module), the K-SHU, DSF and KVR modules.
class EUFlashModule : public EUModule {
public:
    bool Initialise() override;
    ResultCode Reset() override; // RestoreDefaults
    const char* GetName() override;
    bool IsPresent() override; // false
    // The module's flash key with its slot.
    ResultCode SendFlashKey();
    // The flash key, then (on success) the restore-defaults command.
    ResultCode RestoreDefaults();

protected:
    EUFlashModule(int slot, int typeCode, const char* idPrefix, const char* allocationMessage,
                  uint16_t flashKeyCommand, uint16_t restoreCommand);

private:
    uint16_t m_flashKeyCommand;
    uint16_t m_restoreCommand;
};

// Control module 2 (type 5; also the stirrer module, type 9).
class EUCM2 final : public EUFlashModule {
public:
    explicit EUCM2(int slot);
};

// K-SHU module (type 6).
class EUKSHUModule final : public EUFlashModule {
public:
    explicit EUKSHUModule(int slot);
};

// DSF module (type 8).
class EUDSFModule final : public EUFlashModule {
public:
    explicit EUDSFModule(int slot);
};

// Laser kinetics module (type 12). Each setting goes to the module's slot with
// the conversions of EUKVRCodec.h; the answer is the command's result, or the
// flash key's failure where the setting needs the key (for the trigger levels
// and the laser timing a refused key is ignored and the setting sent anyway).
class EUKVRModule final : public EUFlashModule, public EUKVRSettings {
public:
    explicit EUKVRModule(int slot);

    // The settings: EUKVRSettings.

    // Sampled ADC data block `block`: reply words 1..250 go to data[1..250]
    // (data[0] is not written). The packet's result.
    ResultCode ReadADCData(int block, std::span<uint32_t, 251> data);

private:
    ResultCode Send(const EUKVRRequest& request) override;
};
