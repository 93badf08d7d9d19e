#pragma once
// The monochromator pages' models: the electronics-unit monochromator page
// (wavelength and bandwidth, park, reset, calibration), the emission and
// QZ-series pages (wavelength only) and the slit page (entrance and exit
// slits). Each command runs on the service worker with its busy retries and
// waits, and the page's state (texts, values, enabled groups) is updated
// after each step for the window to show. Values are nanometres on the page
// and tenths of a nanometre at the device: v is sent as trunc(v x 10 + 0.5).

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include "devices/ResultCodes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

class Mono;
namespace support {
class Clock;
}

namespace service {

// What the monochromator pages use of a monochromator (the family's names).
class ServiceMono {
public:
    virtual ~ServiceMono() = default;
    virtual bool Initialise() = 0;
    virtual bool IsConnected() = 0;
    virtual std::string GetName() = 0;
    virtual bool IsBusy() = 0;
    virtual bool IsReady() = 0;
    virtual ResultCode GetWavelength(int32_t* tenths) = 0;
    virtual ResultCode SetWavelength(int32_t tenths) = 0;
    virtual ResultCode GetBandwidth(int32_t* tenths) = 0;
    virtual ResultCode SetBandwidth(int32_t tenths) = 0;
    virtual ResultCode MoveTo(int32_t wavelength, int32_t bandwidth) = 0;
    virtual ResultCode GetSlit1(int32_t* tenths) = 0;
    virtual ResultCode SetSlit1(int32_t tenths) = 0;
    virtual ResultCode GetSlit2(int32_t* tenths) = 0;
    virtual ResultCode SetSlit2(int32_t tenths) = 0;
    virtual void GetMinWavelength(int32_t* tenths) = 0;
    virtual void GetMaxWavelength(int32_t* tenths) = 0;
    virtual ResultCode MeasureTemperature() = 0;
    virtual ResultCode GetTemperature(float* degrees) = 0;
    // True when a drive failed.
    virtual bool Park() = 0;
    // The last park put every drive at its parking position and nothing has
    // moved since (false where the monochromator cannot tell).
    virtual bool IsParked() = 0;
    // The electronics-unit monochromator's own operations (others answer 1
    // or nothing).
    virtual ResultCode HomeDrives() = 0;
    virtual void MarkPositionUnknown() = 0;
    virtual std::string GetCalibrationPath() = 0;
    virtual float GetCalTemp() = 0;
    virtual ResultCode ReloadCalibration() = 0;
    // The slit motor exists and stands at its target.
    virtual bool SlitAtTarget() = 0;
};

// A monochromator of the device families; null when the role is empty.
std::unique_ptr<ServiceMono> WrapMono(Mono* mono);

// Tenths of a nanometre for a value in nm.
int32_t MonoTenths(double nm);

inline constexpr char kMonoBusyText[] = "The electronics are busy performing another operation.";
inline constexpr char kWavelengthRangeText[] = "The wavelength value is out-of-range for this instrument.";
inline constexpr char kBandwidthRangeText[] = "The bandwidth value is out-of-range for this instrument.";
std::string MonoErrorText(const std::string& supportAddress);
std::string MonoInitFailedText(const std::string& supportAddress);
std::string SlitDriveErrorText(const std::string& supportAddress);
std::string MonoCalibrationLoadText(const std::string& supportAddress);
inline constexpr char kMonoCalibrationLoadedText[] =
    "The Monochromator calibration file was successfully (re)loaded.\n";
inline constexpr char kThermalRecalibrationText[] =
    "Warning!\n\nThe monochromator reported an error when applying the thermal recalibration.\n\n"
    "Check the measured cell-block temperature.  Check the mono temperature probe cable.\n\n";
inline constexpr char kMonoResetErrorText[] =
    "There was an error resetting the mono.\n\nTry resetting the electronics by pressing \"Reset "
    "System\" in the main Device Window.\n";

// How long a monochromator may stay busy after a reset or park.
inline constexpr std::chrono::milliseconds kMonoIdleBound{120000};

// ---- Electronics-unit monochromator page ---------------------------------------------

struct EUMonoPageState {
    double wavelength = 0.0; // nm
    double bandwidth = 0.0;  // nm
    double maxWavelength = 1750.0;
    bool wavelengthGroup = false; // group 1
    bool bandwidthGroup = false;  // group 4
    bool dashes = false;          // "-----" in both value edits
    // The last read of the value failed: its edit shows "-----", not a value
    // the monochromator may have left.
    bool wavelengthUnknown = false;
    bool bandwidthUnknown = false;
    std::string status;
    std::string reached;
    std::string monoId;
    std::string temperature;
    std::string calibrationFile;
    std::string calibrationTemperature;
    bool wavelengthPending = false;
    bool bandwidthPending = false;
    bool moving = false;
    bool parked = false;
    bool ready = false; // the device information was read
};

class EUMonoPageModel : public DialogQelModel {
public:
    EUMonoPageModel(std::string title, std::unique_ptr<ServiceMono> mono, support::Clock& clock,
                    std::string supportAddress, PageHooks hooks = {});

    EUMonoPageState State() const { return m_state.Snapshot(); }
    bool HasDevice() const { return m_mono != nullptr; }
    ServiceMono* Device() const { return m_mono.get(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }

    // The constructor's and initialisation's device work: Initialise, the
    // range, the device information (a failure shows the initialisation
    // message).
    void InitialiseDevices() override;
    bool ReadDeviceInfo();
    void ReadAll();

    void SetWavelength(double nm);
    void SetBandwidth(double nm);
    // OK: true when the page should close (it is parked); otherwise both
    // values are set and the page hides.
    bool SetBoth(double wavelength, double bandwidth);
    void Reset();
    void Park();
    void ReloadCalibration();
    void ThermalRecalibration();
    void OnRefresh() override;
    void UpdateStatus();
    void UpdateSecondStatus();

    // The listeners' values (any thread).
    void HeardWavelength(double nm);
    void HeardBandwidth(double nm);

    static std::atomic<bool>& FinalRead();

private:
    // One axis's status read: the wavelength, or the bandwidth when asked.
    void UpdateAxis(bool bandwidth);
    // A read's answer in the state: the value, or that it is not known.
    static void ShowWavelengthRead(EUMonoPageState& s, ResultCode rc, int32_t tenths);
    static void ShowBandwidthRead(EUMonoPageState& s, ResultCode rc, int32_t tenths);
    static void ShowParked(EUMonoPageState& s);
    void WaitIdle(int kind);
    void SetAll(EUMonoPageState& s, bool enabled) { s.wavelengthGroup = s.bandwidthGroup = enabled; }
    void ShowCode(ResultCode rc);
    void Sleep(int ms);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    std::unique_ptr<ServiceMono> m_mono;
    support::Clock& m_clock;
    std::string m_address;
    PageHooks m_hooks;
    GuardedState<EUMonoPageState> m_state;
};

// ---- Emission and QZ-series pages -----------------------------------------------------

struct WavelengthPageState {
    double wavelength = 0.0;
    double minWavelength = 0.0;
    double maxWavelength = 1000.0;
    bool wavelengthGroup = false;
    std::string status;
    std::string reached;
    bool pending = false;
    bool moving = false;
    bool announce = false;
};

class WavelengthMonoPageModel : public DialogQelModel {
public:
    enum class Kind { Emission, Qz };

    WavelengthMonoPageModel(Kind kind, std::string title, std::unique_ptr<ServiceMono> mono,
                            support::Clock& clock, std::string supportAddress, PageHooks hooks = {});

    Kind PageKind() const { return m_kind; }
    WavelengthPageState State() const { return m_state.Snapshot(); }
    bool HasDevice() const { return m_mono != nullptr; }
    ServiceMono* Device() const { return m_mono.get(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    // The message the main window gets after a Set.
    unsigned MainMessage() const;

    void InitialiseDevices() override;
    void Set(double nm);
    void OnRefresh() override;
    void UpdateStatus();
    void FullRead();
    void HeardWavelength(double nm);

    std::atomic<bool>& FinalRead() const;

private:
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    Kind m_kind;
    std::unique_ptr<ServiceMono> m_mono;
    support::Clock& m_clock;
    std::string m_address;
    PageHooks m_hooks;
    GuardedState<WavelengthPageState> m_state;
};

// ---- Slit page ---------------------------------------------------------------------------

struct SlitMonoPageState {
    double wavelength = 0.0;
    double entrance = 0.0;
    double exit = 0.0;
    bool wavelengthGroup = false; // group 1
    bool entranceGroup = false;   // group 4
    bool exitGroup = false;       // group 8
    std::string status;
    std::string reached;
    bool wavelengthPending = false;
    bool slitsPending = false;
    bool moving = false;
    bool setting = false;
};

class SlitMonoPageModel : public DialogQelModel {
public:
    SlitMonoPageModel(std::string title, std::unique_ptr<ServiceMono> mono, support::Clock& clock,
                      std::string supportAddress, PageHooks hooks = {});

    SlitMonoPageState State() const { return m_state.Snapshot(); }
    bool HasDevice() const { return m_mono != nullptr; }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }

    void InitialiseDevices() override;
    void SetWavelength(double nm);
    void SetSlits(double entrance, double exit);
    void SetAll(double wavelength, double entrance, double exit);
    void Reset();
    void OnRefresh() override;
    void HeardWavelength(double nm);
    void HeardBandwidth(double nm);
    void HeardSlit(int slit, double nm);

private:
    void MarkBusy();
    ResultCode Retry(const std::function<ResultCode()>& call);
    ResultCode SendSlits(double entrance, double exit);
    // After a command: a failure gives the busy mark back and says why; a
    // command taken marks the state, joins the poll and tells the main window.
    void Sent(ResultCode rc, unsigned message, double value,
              const std::function<void(SlitMonoPageState&)>& mark);
    void ShowCode(ResultCode rc);
    void StatusRead(bool slits);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    std::unique_ptr<ServiceMono> m_mono;
    support::Clock& m_clock;
    std::string m_address;
    PageHooks m_hooks;
    GuardedState<SlitMonoPageState> m_state;
};

} // namespace service
