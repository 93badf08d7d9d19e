#pragma once
// The photodiode array page: the array's status, its four acquisition
// settings (integration period, scan period, offset, gain), the three
// presets that hold them with the lock rules, the wavelength calibration
// (A0, A1, A2), test spectra, and the dark counts (measured with the lamp
// shutter closed, handed to the spectrum acquisition, kept in the user's
// "PDAdc" and recalled). Commands run on the service worker; a test run is
// one step per worker task, so settings commands interleave with it.

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include "devices/ResultCodes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PDA;
class Acquire;
class Attenuator;
namespace support {
class Clock;
}

namespace service {

class ServicePda {
public:
    virtual ~ServicePda() = default;
    virtual bool Initialise() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsAcquiring() = 0;
    virtual bool IsBusy() = 0;
    virtual void UseNormalScanning() = 0;
    virtual void UseFastScanning() = 0;
    virtual ResultCode SetIntegrationPeriod(int us) = 0;
    virtual ResultCode GetIntegrationPeriod(int* us) = 0;
    virtual ResultCode SetScanPeriod(int us) = 0;
    virtual ResultCode GetScanPeriod(int* us) = 0;
    virtual ResultCode SetOffset(double volts) = 0;
    virtual ResultCode GetOffset(double* volts) = 0;
    virtual ResultCode SetGain(int gain) = 0;
    virtual ResultCode GetGain(int* gain) = 0;
    virtual ResultCode SelectPreset(int index, bool notify) = 0;
    virtual bool WritePresetFile(double offset, int gain, int scanPeriod, int integrationPeriod,
                                 bool write) = 0;
    virtual void SetCalibration(double a0, double a1, double a2) = 0;
    virtual bool ComputeWavelengths() = 0;
    virtual ResultCode WriteConfig() = 0;
    virtual std::vector<float> GetWavelengths() = 0;
    virtual int GetArraySize() = 0;
    virtual int GetCurrentPreset() = 0;
    virtual double A0() = 0;
    virtual double A1() = 0;
    virtual double A2() = 0;
    virtual int GetModuleSlot() = 0; // -1 when unknown
};

// The spectrum acquisition.
class ServicePdaAcquire {
public:
    virtual ~ServicePdaAcquire() = default;
    virtual int GetMode() = 0;
    virtual ResultCode SetMode(int mode) = 0;
    virtual ResultCode SetSampleCount(int count) = 0;
    virtual ResultCode ReadFrames() = 0;
    virtual int GetChannelCount() = 0;
    virtual bool IsAcquiring() = 0;
    virtual int GetCurrentCopiedFrame() = 0;
    virtual std::vector<float> GetChannelData() = 0;
    virtual void SetDarkCounts(std::vector<float> dark) = 0;
    virtual std::vector<float> GetDarkCounts() = 0;
    // The configuration folder's copy.
    virtual ResultCode SaveDarkCurrent() = 0;
    virtual ResultCode LoadDarkCurrent() = 0;
};

// The lamp shutter (the attenuator).
class ServiceShutter {
public:
    virtual ~ServiceShutter() = default;
    virtual bool IsConnected() = 0;
    virtual bool IsClosed() = 0;
    virtual ResultCode Close() = 0;
};

std::unique_ptr<ServicePda> WrapPda(PDA* pda);
std::unique_ptr<ServicePdaAcquire> WrapPdaAcquire(Acquire* acquire); // null unless a spectrum device
std::unique_ptr<ServiceShutter> WrapShutter(Attenuator* attenuator);

// The one lock of the array for the whole process: settings commands and
// test acquisitions hold it.
std::recursive_mutex& PdaLock();

// "PDAdc": a little-endian 32-bit count, then that many little-endian
// 32-bit floats.
std::string EncodeDarkCounts(const std::vector<float>& dark);
// None when the count does not match the size of the bytes or arraySize.
std::optional<std::vector<float>> DecodeDarkCounts(const std::string& bytes, int arraySize);

inline constexpr char kPdaNotInstalledText[] = "Error!\n\nThe PDA Module is not installed.\n";
inline constexpr char kPdaNotConnectedText[] = "Error!\n\nThe PDA head is not connected.\n";
inline constexpr char kPdaAdminNotice[] =
    "Notice!\n\nYou are not currently logged in as an Administrator.\nYou will not be able to "
    "save presets between sessions.\n";
inline constexpr char kPdaOfflineText[] = "Error!  PDA offline.\n";
inline constexpr char kPdaNoArrayText[] = "Error!  No PDA or PDA offline.\n";
inline constexpr char kPdaSetAllFailedText[] =
    "Warning! Failed to set one-or-more PDA settings.  Please try again.\n";
inline constexpr char kPdaPresetUnsavedText[] =
    "Warning!\n\nThe current preset has not been saved.\nDo you want to save the current preset "
    "before you switch to a new preset?";
inline constexpr char kPdaPresetSaveFailedText[] = "Error!\n\nFailed to save preset settings.\n";
inline constexpr char kPdaSaveAdminOnlyText[] =
    "Sorry!\n\nOnly Administrators can save preset-configurations to disk.\n";
inline constexpr char kPdaSavePresetErrorText[] =
    "Sorry! There was an error assigning or saving the current preset.\n";
inline constexpr char kPdaCalNotSavedText[] =
    "Warning!\n\n\tThe PDA calibration values are NOT saved.\n\n\tPlease check file access "
    "permissions.\n";
inline constexpr char kPdaShutterQuestion[] =
    "Please ensure that the lamp shutter is closed.\n\nPress OK to continue...";
inline constexpr char kPdaDarkNotSavedText[] =
    "Warning!\n\nThe PDA dark-count data was not saved to disk.\nCheck file access and "
    "permissions.\n";
inline constexpr char kPdaRecallOkText[] =
    "The PDA Dark Count measurement was sucessully recalled.\n";
inline constexpr char kPdaRecallFailedText[] =
    "Warning!\n\nThere was an error recalling the PDA Dark Count measurement.\n";

enum class PdaSetting { IntegrationPeriod, ScanPeriod, Offset, Gain };

struct PdaSettings {
    double integrationMs = 0.0;
    double scanMs = 0.0;
    double offset = 0.0;
    int gain = 0;
};

struct PdaPageState {
    // Status.
    bool online = false;
    std::string status;
    std::string headConnected;
    int arraySize = 0;
    int moduleId = -1;
    // Settings, presets, calibration.
    int preset = 0;
    PdaSettings settings;
    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
    bool lock = true;
    bool serviceAccess = false;
    bool administrator = false;
    bool presetChanged = false;
    bool settingsWait = false;
    bool setupEnabled = false;
    bool saveEnabled = false;
    bool defaultEnabled = false;
    bool lockBoxEnabled = true;
    bool calibrationEnabled = false;
    bool testEnabled = false;
    bool waitCursor = false;
    // Test and dark counts.
    int sampleCount = 100;
    bool autoRepeat = false;
    bool running = false;
    bool darkRun = false;
    bool stop = false;
    bool step = false;
    std::string testStatus;
    // The plot: the page's one series ("pda", red) and the axis limits.
    std::vector<std::pair<double, double>> series;
    bool hasSeries = false;
    int plotVersion = 0;
    bool limitsSet = false; // the series was drawn with these limits
    double xMin = 200.0, xMax = 800.0, yMin = -0.1, yMax = 2.5;
};

class PdaPageModel : public DialogQelModel {
public:
    // Throws PageError without an array. userFolder: the per-user folder of
    // "PDAdc"; supportAddress names the support contact in messages.
    PdaPageModel(std::string title, std::unique_ptr<ServicePda> pda,
                 std::unique_ptr<ServicePdaAcquire> acquire, std::unique_ptr<ServiceShutter> shutter,
                 bool administrator, bool serviceAccess, std::string userFolder,
                 std::string supportAddress, support::Clock& clock, PageHooks hooks = {});

    PdaPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    std::string DarkCountPath() const;

    // Before the page shows: refuses a head that is not connected, then the
    // status reading and the lock rule (the notice for non-administrators).
    void InitialiseDevices() override;
    void ReadStatus();
    // Reads the four settings back; false without an array.
    bool ReadArray();

    // Settings (the edits' values as taken).
    void SetValue(PdaSetting which, const PdaSettings& values);
    void SetAll(const PdaSettings& values);
    // The radio of preset index; false when it stays on the old one.
    bool ChoosePreset(int index);
    bool SavePreset();
    void SetAsDefault(const PdaSettings& values);
    // The lock box: the state it ends in.
    bool SetLock(bool on);
    void GrantServiceAccess();
    // Calibration "&Set" (asks first).
    void SetCalibration(double a0, double a1, double a2);

    // Test runs. Start and MeasureDark: false when no run began. Step: one
    // acquisition step; then ContinueRun tells whether another step follows
    // (else EndRun).
    bool Start(int sampleCount, bool autoRepeat);
    bool MeasureDark();
    ResultCode Step();
    bool ContinueRun() const;
    void EndRun();
    void Stop(); // St&op (GUI thread): the run ends after the current step
    void SetAutoRepeat(bool on);

    // Dark counts. SaveDarkCounts writes the user's copy; when it cannot,
    // why (when given) holds the reason.
    bool SaveDarkCounts(std::string* why = nullptr);
    bool RecallDarkCounts();
    void Recall(); // &Recall with its box
    void Clear();
    void ShowDarkCounts();

private:
    void BeginBusy();
    void EndBusy();
    void BeginSettingsWait();
    void EndSettingsWait();
    void MarkPresetChanged(bool changed);
    void EnableSetup(bool on);
    void ApplyLockRule();
    void Plot(const std::vector<float>& wavelengths, const std::vector<float>& values);
    bool Wait(std::chrono::milliseconds duration);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    std::unique_ptr<ServicePda> m_pda;
    std::unique_ptr<ServicePdaAcquire> m_acquire;
    std::unique_ptr<ServiceShutter> m_shutter;
    std::string m_userFolder;
    std::string m_supportAddress;
    support::Clock& m_clock;
    PageHooks m_hooks;
    GuardedState<PdaPageState> m_state;
};

} // namespace service
