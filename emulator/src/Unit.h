// The emulated electronics unit: a fixed set of modules, motors and detector
// channels, a 256-word register file shared by request and reply, and the
// interpreter that runs the handler of each command.
#pragma once

#include <cstdint>
#include <memory>

#include "EmuSupport.h"
#include "Modules.h"

namespace koralsim {

class Engine;

class DEUDevice3 {
public:
    DEUDevice3();
    ~DEUDevice3();
    DEUDevice3(const DEUDevice3&) = delete;
    DEUDevice3& operator=(const DEUDevice3&) = delete;

    // Places the last count words of request right-aligned in the register
    // file, runs the command and copies the 256-word reply back into reply
    // (which may be the request buffer). 1 when count exceeds 256, else 0;
    // the unit result is the nibble in bits 8..11 of the reply's command word.
    int ProcessPacket(const uint16_t* request, uint16_t* reply, uint32_t count);

    // Wavelength of the monochromator in tenths of a nanometre, from the
    // position of motor 1; 0 without motor 1.
    int Wavelength();
    // Selected demodulator phase in tenths of a degree.
    int DemodulatorPhase() const;
    // Detector reference for the automatic HV setting: the engine's lamp
    // value, or fallback without an engine.
    int ReferenceValue(int fallback);

    void AttachEngine(Engine* engine) { engine_ = engine; }
    void DetachEngine() { engine_ = nullptr; }

    // Detector numbers in the order of the point-frame columns, as the
    // control program derives them from the comms slot records; answers the
    // number of columns (at most 5).
    int PointColumns(int* detectors) const;

    DEUComms& Comms() { return *comms_; }
    DEUMotor* Motor(int n) const { return n >= 0 && n < 10 ? motors_[n].get() : nullptr; }
    DEUDCPMU* DCChannel(int n) const { return n >= 0 && n < 10 ? dc_[n].get() : nullptr; }
    DEUACPMU* ACChannel(int n) const { return n >= 0 && n < 10 ? ac_[n].get() : nullptr; }
    DEUModule* ModuleAt(int slot) const {
        return slot >= 0 && slot < 10 ? modules_[slot].get() : nullptr;
    }

private:
    // The command handlers and the table that selects them by command code.
    struct Handlers;

    int Execute();

    uint16_t reg_[kWords] = {};
    Random15 random_;
    std::unique_ptr<DEUComms> comms_;
    std::unique_ptr<DEUModule> modules_[10];
    DEUKModule* kModule_ = nullptr;
    DEUPMUModule* pmuModule_ = nullptr;
    DEUAnaloguePEMModule* pemModule_ = nullptr;
    std::unique_ptr<DEUMotor> motors_[10];
    std::unique_ptr<DEUACPMU> ac_[10];
    std::unique_ptr<DEUDCPMU> dc_[10];
    Engine* engine_ = nullptr;
    int32_t phase50_ = 2000;
    int32_t phase100_ = 200;
    int32_t demodulatorSelector_ = 0;
    DownloadState download_;
};

} // namespace koralsim
