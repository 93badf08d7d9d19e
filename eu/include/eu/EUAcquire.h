#pragma once
// The point acquisition device: the card library's acquisition calls and the
// comms module's acquisition commands as one device of the Acquire family.
//   EUAcquireBase  what point and spectrum mode share: frame buffers, the
//                  per-frame sample counts, program flags, sample-size limits,
//                  start, stop, trigger mode, the zero-offset calibration
//   EUAcquire      point mode: up to five detector channels, configured from
//                  "Devices/Acquire.conf"
// The spectrum-mode sibling EUPdaAcquire is in eu/EUPda.h.
//
// Names. The Acquire family names its slots as the device model does; the
// acquisition engines call them by the names on the right (the family's
// aliases, devices/Acquire.h). One implementation stands behind both:
//   GetChannelCount       GetFrameCount
//   SetChannelCount(n)    SetFrameCount(n), SetFrameCountTo(n)
//   GetSamplePeriodLimit  GetCachedSamplePeriod
//   GetPreparedState      StartAcquisition
//   ClearAcquisition      ForceStopAcquisition
//   SetFrameCount(times)  SetFrameTimes(times)
//   ConfigureAcquisition(times)  StartTimedAcquisition(times)
//   ReadFrames            StartSinglePoint
//   ConfigureAcquisitionEx(offsets)  SetZeroOffsets(offsets)
//   ReleaseBuffers(dark)  SetDarkCurrent(dark)
//   GetChannelList        GetFrameSampleCounts
//   GetChannel(i)         GetFrameSampleCount(i)
// ConfigureAcquisition() without arguments is the channel scan of the
// device itself, not a family slot.
//
// Frames. Frame i of a point acquisition starts at word i x W of frame buffer
// 1 (W = configuration word 0, at most five columns); word j is the signed
// count of the detector in column j of the channel table; volts = count x
// 10/2^23 + that detector's zero offset (eu/EUModuleUnits.h).
//
// Frame timing (SetFrameTimes). From requested frame end times t_i (seconds)
// and the sample period P (microseconds): elapsed = 0; for each frame,
// c = 1 when t_i < elapsed, else trunc((t_i - elapsed) / 1e-6 / P + 0.5), at
// least 1; elapsed += c x P x 1e-6; t_i becomes the achieved end time and c
// the frame's sample count.
//
// Both classes are also comms-module objects (EUComms): a comms-module view
// of Initialise, GetName, the sample period and IsBusy answers as the
// acquisition does, while EUComms::StopAcquisition keeps sending the unit's
// stop command (0x3011).

#include "eu/EUComms.h"
#include "eu/EUProtocol.h"

#include "devices/Acquire.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Codes of this device that the result table holds.
inline constexpr ResultCode EUAcqBuffersLate = 0x10280400; // frames not copied in time
inline constexpr ResultCode EUAcqStartFailed = 0x10280500;

// The Acquire slot whose name the comms module uses for other work.
class EUAcquireSlots : public Acquire {
public:
    // Slot StopAcquisition: stops an acquisition this program started.
    ResultCode StopAcquisition() final;

protected:
    virtual ResultCode StopStartedAcquisition() = 0;
};

class EUAcquireBase : public EUAcquireSlots, public virtual EUComms {
public:
    // Frames a point acquisition may hold.
    static constexpr int kMaxPointFrames = ZIRVAN_MAX_POINT_FRAMES;
    // Poll interval and margin of WaitForFrames.
    static constexpr int kFrameWaitPollMs = 2;
    static constexpr int kFrameWaitMarginMs = 2000;
    static constexpr int kFrameWaitPerFrameMs = 20;
    // Time allowed for the zero-offset calibration, and its poll interval.
    static constexpr int kZeroOffsetTimeoutMs = 10000;

    ~EUAcquireBase() override;

    using EUAcquireSlots::StopAcquisition;

    // Device
    bool IsConnected() override; // true
    bool Initialise() override;  // true in the base
    const char* GetName() override;

    // Acquire slots (see the table above for the engines' names)
    int GetChannelCount() override;
    // Stores n (a negative n counts as 0) and resizes the sample-count table,
    // keeping its first entries.
    ResultCode SetChannelCount(int frames) override;
    ResultCode SetFrameCount(int frames) { return SetChannelCount(frames); }
    // Command 0x300F (6.5 .. 6553.5 us); a success tells the period listeners.
    ResultCode SetSamplePeriod(double periodUs) override;
    ResultCode GetSamplePeriod(double* periodUs) override;
    double GetSamplePeriodLimit() override;
    double GetCachedSamplePeriod() override;
    ResultCode CancelPrepared() override;
    // StartAcquisition: the link's start; its success marks the acquisition
    // as started by this program.
    ResultCode GetPreparedState() override;
    // ForceStopAcquisition: stops whether or not this program started one:
    // 0, or 0x10280900 (the started mark stays).
    ResultCode ClearAcquisition() override;
    ResultCode StopDataAcquisition() override; // command 0x3011
    ResultCode ResetElectronics() override;    // command 0x3000
    int GetLinkVersion() override;
    // The busy query 0x30FD: true on any non-zero answer.
    bool IsBusy() override;
    ResultCode WriteConfig() override; // 0 in the base
    int GetMode() override;
    ResultCode SetMode(int mode) override;
    // SetFrameTimes: the frame timing rule above. 0x10280c00 for more frames
    // than GetMaxFrames(); 0x10280d00 when the period is not known or a
    // frame's count would pass the 32-bit range.
    ResultCode SetFrameCount(std::vector<float>& frameTimes) override;
    // StartTimedAcquisition: SetFrameTimes, PrepareAcquisition and the start.
    // 0x10280200 for more times than GetMaxFrames(); a failing start answers
    // 0x10280500.
    ResultCode ConfigureAcquisition(std::vector<float> frameTimes) override;
    // Modes 0..3 (else 1); mode 1 sends 0, the others 1.
    ResultCode SetTriggerMode(int mode) override;
    ResultCode GetTriggerMode(int* mode) override;
    std::vector<double> GetZeroOffsets() override;             // empty in the base
    void ConfigureAcquisitionEx(std::vector<double>) override; // SetZeroOffsets: ignored
    bool GetAutoRange() override;
    void SetAutoRange(bool on) override;
    int GetSampleSize() override;
    // The size clamped to the limits, and at least 1.
    void SetSampleSize(int size) override;
    int GetMinSampleSize() override;
    void SetMinSampleSize(int size) override;
    int GetMaxSampleSize() override;
    void SetMaxSampleSize(int size) override;
    int GetSampleCount() override;
    ResultCode SetSampleCount(int count) override;
    bool GetAdaptive() override;
    void SetAdaptive(bool on) override;
    double GetStdDev() override;
    // Values not above 0 are ignored.
    void SetStdDev(double value) override;
    bool GetMidPointCorrection() override;
    void SetMidPointCorrection(bool on) override;
    double GetDetectorLowHVLimit() override; // 0.0 in the base
    // GetFrameSampleCounts: with auto-range and mid-point correction entry j
    // is table[j] + table[j + 1] (the last 2 x table[n - 1]); with auto-range
    // alone a copy of the table; without auto-range 1 per frame.
    std::vector<long> GetChannelList() override;
    bool IsAcquiring() override;
    int GetCurrentCount() override;
    int GetCurrentFrame() override;
    int GetCurrentCopiedFrame() override;
    int GetLinkReserved() override;
    // GetFrameSampleCount(i): table[i]; for i equal to the table's length the
    // last entry again with auto-range and mid-point correction, else 1.
    // Throws std::runtime_error("Array out of bounds!") for other indexes.
    long GetChannel(int frame) override;
    // Command 0x300B (a busy answer is tried once more after 2 ms); on
    // success waits while the unit is busy, at most 10 s. The command's
    // answer.
    ResultCode CalibrateZeroOffsets() override;

    // Device operations of its own
    // The program for the next acquisition: frame count (+1 with mid-point
    // correction) step words, passed to the link; on acceptance the frames'
    // words of both buffers are cleared. 1 without a link.
    virtual ResultCode PrepareAcquisition();
    // The channel scan and configuration record passed to the link.
    virtual ResultCode ConfigureAcquisition() = 0;
    virtual int GetMaxFrames();
    // Comms-module view
    bool IsPresent() override; // true

    // Bounded frame wait: the expected length of the acquisition last
    // prepared (its step words times the frame period) and a wait for its
    // last frame.
    double ExpectedAcquisitionMs();
    // Waits until the card is idle and has copied the last frame prepared,
    // polling every 2 ms, for at most the expected length plus 2000 ms and
    // 20 ms per frame: 0, or 0x10280400 when the frames are late.
    ResultCode WaitForFrames();

    const AcquisitionConfig& GetConfigRecord() const { return m_config; }
    const std::vector<long>& GetSampleCountTable() const { return m_sampleCounts; }
    bool HasFrameBuffers() const { return m_buffer1 && m_buffer2; }

    // This program started an acquisition that has not been stopped.
    static bool AcquisitionStarted();
    // The trigger mode last set or read; -1 while not known.
    static int RememberedTriggerMode();
    static int InstanceCount();
    // Forgets the started mark and the trigger mode (tests).
    static void ResetProcessState();

protected:
    EUAcquireBase();

    ResultCode StopStartedAcquisition() override;
    // The words one frame takes in the frame buffers.
    virtual int FrameWords() = 0;
    // The program flags of PrepareAcquisition.
    virtual uint32_t PreparedFlags();
    // The sample period the frame timing and the frame wait use, in us.
    virtual double FramePeriodUs();
    // The frame timing rule with period periodUs.
    ResultCode FillFrameCounts(std::vector<float>& frameTimes, double periodUs);
    // Fetches the two frame buffers: the link's answer.
    ResultCode FetchFrameBuffers();
    // Clears `words` words of both buffers (no more than they hold).
    void ClearFrameWords(int64_t words);
    // Frame word `index` of buffer 1, 0 outside it.
    int32_t FrameWord(int64_t index) const;
    // Remembers the program the link accepted, for the frame wait.
    void NotePrepared(int frames, double samples);
    // For the destructor of an engine that counts its objects in instances:
    // the last one stops an acquisition this program started, waits
    // settleMs, and clears the acquisition when the stop answered an abort.
    void ReleaseInstance(std::atomic<int>& instances, int settleMs);

    AcquisitionConfig m_config{};
    int32_t* m_buffer1 = nullptr;
    int32_t* m_buffer2 = nullptr;
    bool m_autoRange = true;
    std::vector<long> m_sampleCounts;
    int m_sampleSize = 10000;
    int m_minSampleSize = 1;
    int m_maxSampleSize = 2147483647;
    int m_sampleCount = 10000;
    bool m_adaptive = false;
    double m_stdDev = 0.1;
    bool m_zeroOffsets = false;
    bool m_midPointCorrection = false;
    int m_frameCount = 1;
    int m_mode = 0;
    int m_preparedFrames = 1;
    double m_preparedSamples = 0.0;
};

class EUAcquire : public EUAcquireBase {
public:
    // Detector columns of a point frame.
    static constexpr int kColumns = ZIRVAN_MAX_POINT_STRIDE;
    // Elements of the zero offsets and of GetChannelData (0 and detectors 1..5).
    static constexpr int kChannels = 6;

    // The first EUAcquire of the process throws std::runtime_error("Error! No
    // communications object.\n") when there is no link.
    EUAcquire();
    ~EUAcquire() override;

    // Once: the channel scan, then the configuration file. False without a
    // link.
    bool Initialise() override;
    const char* GetName() override; // "EUAcquire"
    // Rewrites "Devices/Acquire.conf": 0, or 1 when it cannot be written.
    ResultCode WriteConfig() override;
    // StartSinglePoint: one frame of `sample count` samples. Prepare and start
    // under the link lock; a failed start cancels the preparation. The
    // prepare or start answer.
    ResultCode ReadFrames() override;
    // Element 0: the first frame's sample count; element k: the volts of
    // detector k in frame 0 (0.0 for a detector without a column).
    std::vector<float> GetChannelData() override;
    // One value per frame: channel 0 the per-frame sample counts (1.0 each
    // without auto-range), channel 1..5 the detector's volts. Throws
    // std::runtime_error("Array out of bounds!") for other channels.
    std::vector<float> GetChannelValues(int channel) override;
    std::vector<float> FillChannelValues(int channel) override;
    std::vector<float> FillChannelValues2(int channel) override;
    std::vector<double> GetZeroOffsets() override;
    // SetZeroOffsets: replaced only by exactly six values.
    void ConfigureAcquisitionEx(std::vector<double> offsets) override;
    double GetDetectorLowHVLimit() override;

    // The channel scan of the comms status block: which detector stands in
    // which column (at most five), the K-SHU transducers and the PDA module.
    // Too many channels show a warning and answer 0x10280100 (the record
    // then holds the five columns the table has); a failed status read
    // answers its code. The record goes to the link either way.
    ResultCode ConfigureAcquisition() override;
    using EUAcquireBase::ConfigureAcquisition;
    // Reads "Devices/Acquire.conf" (defaults without it) and sets the sample
    // period, raising it by 2 us while the unit answers "failed". The last
    // sample-period answer.
    virtual ResultCode LoadConfig();

    // Entry j: the zero-based detector channel in column j, or -1.
    const int* GetChannelTable() const { return m_channelTable; }

protected:
    int FrameWords() override;

private:
    // The column of detector 1..5 in a point frame, -1 when it has none.
    int ColumnOf(int detector) const;

    std::vector<double> m_zeroOffsetValues = std::vector<double>(kChannels, 0.0);
    double m_detectorLowHVLimit = 230.0;
    bool m_initialised = false;
    int m_channelTable[kColumns] = {-1, -1, -1, -1, -1};
};
