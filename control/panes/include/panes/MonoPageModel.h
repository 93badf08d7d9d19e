#pragma once
// The standard monochromator page's model: drives the monochromator to a
// wavelength and bandwidth, composes the experiment's Wavelength axis (a
// single wavelength, an evenly stepped range or a free list), writes it
// into the template and rebuilds the page from a template loaded back.
// Moves start on the page's thread; their short waits are timed steps on
// the host's clock, and their end is seen on refresh list 3.
//
// The edits are texts the view copies in (the wavelength edit through
// SetWavelengthText) and shows back; the enable flags and captions are the
// model's fields.

#include "panes/MonoListeners.h"
#include "panes/PaneHost.h"
#include "panes/RulerModel.h"
#include "panes/WavelengthAxis.h"

#include "datamodel/Dimension.h"
#include "devices/Device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AdvMonoSetupModel;
class DataStore;
class Mono;

class DisplayReader;

// A monochromator's temperature reading (it recalibrates the drive and takes
// eight samples 20 ms apart), made on a reader of its own, never by the page.
class MonoTemperatureReading {
public:
    MonoTemperatureReading();
    ~MonoTemperatureReading();
    MonoTemperatureReading(const MonoTemperatureReading&) = delete;
    MonoTemperatureReading& operator=(const MonoTemperatureReading&) = delete;

    // Begins a reading of mono unless one is out.
    void Measure(Mono* mono);
    bool Out() const;

private:
    std::unique_ptr<DisplayReader> m_reader;
    Mono* m_mono = nullptr;
};

class MonoPageModel {
public:
    static constexpr int kPageId = 302;
    static constexpr int kFluorescencePage = 117;
    static constexpr int kMoveRefreshList = 3;

    static constexpr char kNoMonoText[] =
        "ERROR!\nThere appears to be a problem with the Monochromator.\nTry peforming a "
        "self-test.\n\n";
    static constexpr char kMoveBusyText[] = "The Monochromator is busy.  Please try again.\n";
    static constexpr char kOutOfRangeFormat[] =
        "The wavelength value (%f) is out-of-range for this instrument.";
    static constexpr char kConfigErrorFormat[] = "Error in configuration file %s.\n";
    static constexpr char kElectronicsBusyText[] =
        "The electronics are busy performing another operation.";
    static constexpr char kWavelengthRangeText[] =
        "The wavelength value is out-of-range for this instrument.";
    static constexpr char kBandwidthRangeText[] =
        "The bandwidth value is out-of-range for this instrument.";
    static constexpr char kMonoErrorText[] =
        "The Monochromator reported that an error has occurred.\n\nTry performing a self "
        "test.\nReport any instrument failures to ORV Technical Support at ";
    static constexpr char kCalibrationText[] =
        "The monochromator reported that the calibration information was corrupt or the "
        "calibration file is missing. Please contac Orvane technical support at ";
    static constexpr char kSendErrorFormat[] =
        "The Monochromator reported an error has occurred sending the command to the "
        "electronics.\n\nError code = %d (0x%X)\n\nPlease try again.\n";
    static constexpr char kMonoCaption[] = "Monochromator";
    static constexpr char kExcitationCaption[] = "Excitation mono";

    // The monochromators of the roles the page may drive; null where none.
    struct Devices {
        Mono* active = nullptr;      // asked for its type
        Mono* placeholder = nullptr; // type 0
        Mono* standard = nullptr;    // type 1
        Mono* stoppedFlow = nullptr; // type 2
        Mono* auxiliary = nullptr;   // type 3
        Mono* electronics = nullptr; // type 5
        static Devices Current();
    };
    // What the page needs of the program beyond the host; each may be empty.
    struct Links {
        // Joins refresh list 3 (true) or leaves every list (false).
        std::function<void(bool join)> refreshList;
        // Locks (true) or unlocks the main form view's controls.
        std::function<void(bool lock)> lockView;
        // Hands a new wavelength to the device service window, if open.
        std::function<void(double nm, bool emission)> passWavelength;
    };

    MonoPageModel(PaneHost& host, Devices devices = Devices::Current(), Links links = {});
    virtual ~MonoPageModel();
    MonoPageModel(const MonoPageModel&) = delete;
    MonoPageModel& operator=(const MonoPageModel&) = delete;

    // ---- Page hooks ----------------------------------------------------------
    // Picks the device, reads the default axis and drives to its first value.
    void InitPage();
    // Picks the device by the active monochromator's type, initialises it and
    // takes its limits and edit ranges; false (the message shown) without one.
    bool InitDevice();
    static Mono* PickMono(const Devices& devices, int type);
    int AddToTemplate(DataStore& templ);
    // Direction non-zero loads the page from the template, zero stores it.
    int ExchangeDataStore(DataStore& templ, int direction);
    void OnPageActivated(bool shown);
    // Before the window goes: inactive, callbacks removed.
    void Shutdown();
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    // WM_MONO_WAVELENGTH and WM_MONO_BANDWIDTH from the monochromator.
    intptr_t OnMessageValue(const PrivateMessage& message);

    // ---- Commands --------------------------------------------------------------
    void OnSet();
    void OnSetRange();
    // Enter: focus in the wavelength or bandwidth edit sets, in the scan
    // edits builds the range.
    enum class Focus { Other, Wavelength, Bandwidth, ScanEdit };
    void OnEnter(Focus focus);
    // A change typed into High or Low, or into Step.
    void OnHighLowChanged();
    void OnStepChanged();
    // The advanced dialog: filled before it runs, read back after OK.
    void PrepareAdvanced(AdvMonoSetupModel& dialog);
    void AdvancedAccepted(const AdvMonoSetupModel& dialog);

    // ---- Internal operations, public for the other pages and tests ------------
    // True when neither file gave an axis and the built-in one was taken.
    bool LoadWavelengthDefaults();
    void BuildDimension();
    bool UpdateRulerRange(bool keepCurrent);
    void UpdateScanControls();
    virtual void EnableControls(bool enable);
    void OnSequencingMode(int mode);
    void SetPointCount(int n);
    void SetTargets(double wavelength, double bandwidth, double exitBandwidth);
    void OnMoveRequest(bool setBandwidth);
    // Starts a move; the outcome follows in timed steps.
    virtual void MoveMonochromator(double w, double b, double e, bool setBandwidth, bool separate);
    void OnRefresh();
    void NotifyDeviceThread(int type, double wavelength);
    void RegisterCallbacks(bool on);
    // The message of a move's failure code (empty for none).
    virtual std::string MoveFailureText(ResultCode code) const;
    // Names the axis for the bandwidth, type, options and scan mode.
    virtual void LabelAxis(double bandwidth, Dimension& axis);
    // The axis a template receives when the page is stored.
    virtual Dimension StoredAxis();
    // "Set" relabels the axis for the bandwidth before the move.
    virtual void RelabelForSet(double bandwidth);

    // ---- Edits -------------------------------------------------------------------
    void SetWavelengthText(const std::string& text) { wavelengthText = text; }
    // A wavelength the monochromator reported: shown (where show), or, when
    // not a number, marked as not known with the field left as it is.
    void TakeReportedWavelength(double nm, bool show = true);
    // The wavelength edit's number (what is typed, else the last value set).
    double WavelengthEditValue() const;
    double BandwidthEditValue() const;
    // Shows v in the wavelength edit and moves the ruler's line.
    void ShowWavelength(double v);

    // ---- State -------------------------------------------------------------------
    WavelengthAxisState axis;   // type, limits, bandwidths, scan fields, options
    Dimension wavelength;       // the axis as last built or loaded
    std::vector<double> rangeValues;
    Mono* mono = nullptr;
    double targetWavelength = 0.0, targetBandwidth = 0.0, targetExitBandwidth = 0.0;
    bool bandwidthBusy = false;
    bool firstMove = false;
    bool running = false;
    bool viewLocked = false;
    bool active = false;
    bool moving = false;
    bool ccdScan = false;
    int sequencingMode = -1;
    bool initialised = false;
    // High, Low or Step changed since the range was last set or loaded.
    bool rangeEdited = false;
    // Sequencing mode 4 scans the range (the standard page's CCD rule).
    bool rangeInModeFour = true;

    // ---- What the view shows -------------------------------------------------
    RulerModel ruler;
    RulerEditModel wavelengthEdit;
    std::string wavelengthText;
    std::string bandwidthText = "1.0";
    std::string highText, lowText, stepText;
    std::string groupCaption = kMonoCaption;
    // Set when the monochromator was parked or its drive moved alone (a
    // wavelength reported as not a number), until it reports one again; the
    // wavelength field keeps what the next Set or run moves to.
    bool wavelengthUnknown = false;
    static constexpr char kWavelengthUnknownSuffix[] = " - wavelength not known";
    // The group's caption, saying when the wavelength is not known.
    std::string Caption() const {
        return wavelengthUnknown ? groupCaption + kWavelengthUnknownSuffix : groupCaption;
    }
    bool wavelengthEnabled = true, bandwidthEnabled = true, setEnabled = true;
    bool setRangeEnabled = true, advEnabled = true;
    bool highEnabled = true, lowEnabled = true, stepEnabled = true;
    bool highSpinEnabled = true, lowSpinEnabled = true, stepSpinEnabled = true;
    bool stepSpinShown = true;
    MonoEditRanges editRanges;

    const Devices& GetDevices() const { return m_devices; }
    // A move's start is under way (its waits have not run yet).
    bool MoveStarting() const { return m_starting; }

    // The monochromator's temperature reading (it recalibrates the drive and
    // takes a while) is out on the page's reader.
    bool TemperatureReadingOut() const { return m_temperature.Out(); }

protected:
    virtual void MoveFailed(ResultCode code);
    // Reads the monochromator's temperature on the page's reader, not here.
    void MeasureTemperatureAside(Mono* mono) { m_temperature.Measure(mono); }
    void ApplyAxisTexts();
    PaneHost& m_host;
    Devices m_devices;
    Links m_links;

private:
    struct MoveCommand {
        double w, b, e;
        bool setBandwidth, separate;
    };
    ResultCode SendMove(const MoveCommand& c);
    void TryMove(MoveCommand c, support::Clock::TimePoint deadline);
    void TakeScanEdits();
    void FinishMoveStart(double w, double b, double e, ResultCode code);
    void AfterMoveWaits(double w);

    bool m_registered = false;
    Mono* m_registeredMono = nullptr;
    MonoListeners m_listeners{m_host};
    bool m_starting = false;
    MonoTemperatureReading m_temperature;
};

// An engine event (WM_ACQUIRE_EVENT) on a monochromator page: ready (0)
// starts the run and disables the page's controls, aborted or finished
// (1, 2) ends it and enables them again.
template <class Page> void OnMonoRunEvent(Page& page, uintptr_t event) {
    if (event == 0) {
        page.running = true;
        page.EnableControls(false);
    } else if (event == 1 || event == 2) {
        page.running = false;
        page.EnableControls(true);
    }
}
