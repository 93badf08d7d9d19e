#pragma once
// The photodiode-array (PDA) module of the electronics unit:
//   EUPDA         the array itself (PDA family): integration and scan
//                 periods, offset, gain, two settings banks (normal, fast),
//                 the family's presets and the array size the module reports
//   EUPdaAcquire  spectrum-mode acquisition (an EUAcquireBase): each frame is
//                 a whole spectrum of P points (P = the array size), pixel i
//                 of frame f in word f x P + i of frame buffer 1;
//                 volts = word x 2.5/65536. A per-pixel dark array, kept in
//                 the configuration folder's file "PDAdc", is subtracted when
//                 it has exactly P values.
// Conversions: eu/EUModuleUnits.h.
//
// "PDAdc" holds a 4-byte little-endian count, then that many 32-bit floats.
// A file whose size does not match its count, or whose count exceeds the
// array size, is refused and the dark array in memory stays as it was.

#include "eu/EUAcquire.h"
#include "eu/EUModule.h"
#include "eu/EUProtocol.h"

#include "devices/Pda.h"

#include <cstdint>
#include <string>
#include <vector>

class EUPDA : public PDA, public virtual EUModule {
public:
    // Busy waits of a preset change.
    static constexpr int kBusyPollMs = 2;
    static constexpr int kPresetBusyWaitMs = 1000;
    static constexpr int kSettleMs = 20;

    explicit EUPDA(int slot);
    ~EUPDA() override;

    // Device
    // Refreshes the status; true when the array-size code was valid.
    bool IsConnected() override;
    // Once: the status read, the family's array size from it, then the
    // family's files (PDA.conf, presets, wavelengths).
    bool Initialise() override;
    const char* GetName() override; // "EUPDA"

    // PDA
    ResultCode WriteConfig() override;
    // The busy query (0x30FD) or the module status request answers busy.
    bool IsBusy() override;
    // The acquiring flag of the last status read.
    bool IsAcquiring() override;
    void UseNormalScanning() override;
    void UseFastScanning() override;
    // The setters send to the bank selected (after the flash key for the
    // normal bank), keep the value asked for, wait 20 ms and tell the
    // listeners. Failures: the command's code for the periods, 0x10240400
    // for the offset and 0x10240600 for the gain.
    ResultCode SetIntegrationPeriod(int us) override;
    ResultCode GetIntegrationPeriod(int* us) override;
    ResultCode SetScanPeriod(int us) override;
    ResultCode GetScanPeriod(int* us) override;
    // Clamped to -2.5 .. 2.49992 V.
    ResultCode SetOffset(double volts) override;
    ResultCode GetOffset(double* volts) override; // failure 0x10240500
    ResultCode SetGain(int gain) override;
    ResultCode GetGain(int* gain) override; // failure 0x10240700
    // A preset above 2 answers 1 and changes nothing; apply: also sends the
    // preset's settings (1 when any of them failed).
    ResultCode SelectPreset(int preset, bool apply) override;
    ResultCode GetWavelengthTable(uint32_t a, uint32_t b) override; // 0x10240100
    ResultCode Reserved23() override;                               // 0

    // Unit side
    // The status decoding: acquiring flag, periods, gain, offset and array size.
    ResultCode ReadStatus() override;
    bool IsPresent() override; // IsConnected

    // The array size and its validity as the last status read gave them.
    int GetStatusArraySize() const { return m_statusArraySize; }
    bool IsArraySizeValid() const { return m_arraySizeValid; }
    bool IsFastBank() const { return m_fastBank; }

private:
    ResultCode SendFlashKey();
    // Polls IsBusy every 2 ms for at most ms; true when the time ran out.
    bool WaitWhileBusy(int ms);
    ResultCode ApplyPreset();
    // The setting command to the selected bank, after the flash key for the
    // normal bank.
    ResultCode SendSetting(int32_t code, int32_t value);

    int m_statusArraySize = 256;
    bool m_fastBank = true;
    bool m_acquiring = false;
    bool m_arraySizeValid = false;
    bool m_euInitialised = false;
};

class EUPdaAcquire : public EUAcquireBase {
public:
    // Spectra a program may hold.
    static constexpr int kMaxSpectrumFrames = ZIRVAN_MAX_SPECTRUM_FRAMES;

    // The first EUPdaAcquire of the process throws std::runtime_error
    // "Error! No communications object.\n" without a link and
    // "Error! No PDA object.\n" without g_PDA.
    EUPdaAcquire();
    ~EUPdaAcquire() override;

    // Once: the PDA's initialisation, P = its array size, the buffers, the
    // sample sizes of "Devices/PDAAcquire.conf" and the dark array. False
    // without a link or without g_PDA.
    bool Initialise() override;
    const char* GetName() override; // "EUPdaAcquire"
    // The PDA's own periods rule spectrum timing: 0x10280b00 and 0.0.
    ResultCode SetSamplePeriod(double periodUs) override;
    ResultCode GetSamplePeriod(double* periodUs) override;
    double GetCachedSamplePeriod() override;
    double GetDetectorLowHVLimit() override;
    // SetFrameTimes with the PDA's integration period as the sample period;
    // 1 without g_PDA, 0x10280c00 for more than 1024 spectra.
    ResultCode SetFrameCount(std::vector<float>& frameTimes) override;
    using EUAcquireBase::SetFrameCount;
    // StartSinglePoint: one spectrum; 0x10280200 while the frame buffers are
    // not known, 0x10280500 when the start is refused.
    ResultCode ReadFrames() override;
    // P values: spectrum 0 in volts, no dark subtraction.
    std::vector<float> GetChannelData() override;
    // P values: spectrum `frame` in volts less the dark array (when it has P
    // values). Throws std::runtime_error("Array out of bounds!") for a frame
    // outside the acquisition or the frame buffer.
    std::vector<float> FillChannelValues(int frame) override;
    // No meaning in spectrum mode: empty.
    std::vector<float> GetChannelValues(int channel) override;
    std::vector<float> FillChannelValues2(int channel) override;
    // SetDarkCurrent: replaces the dark array.
    void ReleaseBuffers(std::vector<float> dark) override;
    // Fetches the frame buffers (P = the PDA's array size when it answers);
    // no configuration record is passed. 1 without a link.
    ResultCode ConfigureAcquisition() override;
    using EUAcquireBase::ConfigureAcquisition;
    int GetMaxFrames() override; // 1024
    // Rewrites "Devices/PDAAcquire.conf": 0, or 1 when it cannot be written.
    ResultCode WriteConfig() override;
    // The stopped-flow drive profiles are not the spectrum device's: 0x10271600.
    ResultCode DriveProfiles(int32_t drive, int32_t* count, int32_t capacity,
                             int32_t* points) override;

    // Reads "PDAdc" when g_PDA's array size equals P and the file exists: 0
    // (also when nothing was to be read), or 1 with a message in *error (and
    // a diagnostic line) for a damaged file, the dark array unchanged.
    ResultCode LoadDarkCurrent(std::string* error = nullptr);
    // Writes the dark array to "PDAdc" under the same condition, through the
    // safe writer: 0, or 1 when it cannot be written.
    ResultCode SaveDarkCurrent();

    int GetPointsPerFrame() const { return m_pointsPerFrame; }
    const std::vector<float>& GetDarkCurrent() const { return m_dark; }

protected:
    int FrameWords() override;
    uint32_t PreparedFlags() override;
    double FramePeriodUs() override;

private:
    // Spectrum `frame` in volts; subtract: less the dark array.
    std::vector<float> Spectrum(int frame, bool subtract);

    int m_pointsPerFrame = 256;
    std::vector<float> m_dark;
    bool m_initialised = false;
};
