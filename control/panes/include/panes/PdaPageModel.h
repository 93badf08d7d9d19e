#pragma once
// The photodiode-array page of the signal-mode pane (SigPDAWinModel, page
// 118) and its set-up dialog (PdaSetupDlgModel).
//
// The page chooses the method (absorbance, transmission, volts), starts the
// reference ("background") and dark-count runs through the main form view,
// keeps the reference spectrum as "PDACal.dsx" in the program's temporary
// folder from one run of the program to the next, and writes the property
// "PhotodiodeArray" with the run's token and a "Wavelength" dimension from
// the array's pixel calibration. While the page is being activated it waits
// for the monochromator in timed steps, at most kMonoWait.
//
// The set-up dialog selects the array's operating preset and shows the
// settings the array reports (periods in ms; the array counts µs). Several
// can be open at once; each leaves the array's notifications once.

#include "panes/SignalPageModel.h"

#include <chrono>
#include <functional>
#include <string>

class Acquire;
class Mono;
class PDA;

class SigPDAWinModel : public SignalPageModel {
public:
    static constexpr int kPageId = 118;
    static constexpr char kProperty[] = "PhotodiodeArray";
    // The reference file in the program's temporary folder (one name for
    // saving and recalling).
    static constexpr char kReferenceName[] = "PDACal.dsx";
    static constexpr std::chrono::milliseconds kMonoPoll{100};
    static constexpr std::chrono::milliseconds kMonoWait{30000};

    static constexpr char kNoPdaText[] = "Error!  The PDA is not installed.";
    static constexpr char kRecalledText[] = "Previous Absorbance reference successfully loaded.";
    static constexpr char kRecallFailedFormat[] =
        "Can't open %s.\n\nCheck that the file exists and/or file permissions.";
    static constexpr char kSaveFailedFormat[] =
        "The absorbance reference could not be saved to %s.";
    static constexpr char kMonoBusyText[] =
        "The monochromator is still moving after 30 s.\n\nThe photodiode array page can be used, "
        "but check the monochromator before measuring.";

    struct Devices {
        PDA* pda = nullptr;
        Acquire* pdaAcquire = nullptr; // takes the dark-count array
        Mono* mono = nullptr;
        // The process-wide devices.
        static Devices Current();
    };

    // tempFolder: the program's temporary folder (no trailing slash).
    SigPDAWinModel(PaneHost& host, Devices devices, std::string tempFolder);
    ~SigPDAWinModel() override;

    int method = 0; // 0 absorbance, 1 transmission, 2 volts
    bool measuringBackground = false;
    bool measuringDark = false;
    bool pdaReady = false;
    // The method buttons, "Background", "Recall" and "Setup...".
    bool buttonsEnabled = true;
    // Waiting for the monochromator during activation.
    bool activating = false;

    // The array as the page was given it.
    PDA* Pda() const { return m_devices.pda; }
    std::string ReferencePath() const;

    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore&) override { return 1; }
    bool ApplyPreferences(const PreferenceRecord&) override { return true; }
    void OnPageActivated(bool shown) override;
    int BuildDisplaySpec(DataStore& templ, int direction) override;
    int AddDimensions(DataStore& templ, int direction) override;

    void OnMethod(int m);
    void OnBackground();
    // Loads the reference file into the array's reference store; false
    // (and the old reference kept) with a message when it cannot.
    bool OnRecall();
    // The set-up dialog's requests.
    void OnMeasureDark();
    void OnClearDark();
    // Engine events 1 (aborted) and 2 (finished).
    void OnAcquireEvent(int event);
    // Writes the reference store to the reference file; false with a
    // message naming the path when it cannot.
    bool SaveReference();

private:
    void PollMono(support::Clock::TimePoint deadline, unsigned generation);
    void EndActivation();

    Devices m_devices;
    std::string m_tempFolder;
    unsigned m_generation = 0;
};

class PdaSetupDlgModel {
public:
    static constexpr char kShutterText[] = "Please ensure the shutter is closed and press on \"OK\".\n";
    static constexpr int kDeviceWindowPage = 13; // the array's page of the device window
    static constexpr std::chrono::milliseconds kSettle{500};
    static constexpr std::chrono::milliseconds kBusyPoll{100};
    static constexpr std::chrono::milliseconds kBusyWait{5000};

    using Post = std::function<void(unsigned, uintptr_t, intptr_t)>;

    // host: the dialog's own window (notifications come back through it);
    // postToPage reaches the photodiode-array page; openDevicePage opens a
    // page of the device service window by its type id.
    PdaSetupDlgModel(PaneHost& host, PDA* pda, Post postToPage,
                     std::function<void(int)> openDevicePage = {});
    ~PdaSetupDlgModel();
    PdaSetupDlgModel(const PdaSetupDlgModel&) = delete;
    PdaSetupDlgModel& operator=(const PdaSetupDlgModel&) = delete;

    int preset = -1;
    double integrationMs = 0.0;
    double scanMs = 0.0;
    double offset = 0.0;
    int gain = 0;
    bool configureEnabled = false;
    // Set while "Set as Default" waits for the array.
    bool settingDefault = false;

    // Subscribes to the array's five channels and shows its settings.
    void InitDialog();
    // From the array's current preset, else its current settings.
    void ShowSettings();
    // A preset's radio button: program it into the array at once.
    void OnPreset(int index);
    // Programs the chosen preset as the array's default (timed steps).
    void OnSetAsDefault();
    void OnMeasureDark();
    void OnClearDark();
    void OnConfigure();
    // WM_PDA_NOTIFY + channel from the array: the integration and scan
    // periods (0, 1), the gain (3) and the preset (4).
    intptr_t OnNotify(unsigned message, uintptr_t wParam);
    // WM_PDA_OFFSET (channel 2).
    intptr_t OnOffset(msg::OffsetVolts volts);
    // "OK", "Cancel" and the window's end: leaves the notifications (once).
    void Unsubscribe();
    bool Subscribed() const { return m_subscribed; }

private:
    void WaitNotBusy(support::Clock::TimePoint deadline);
    void FinishDefault();

    PaneHost& m_host;
    PDA* m_pda;
    Post m_postToPage;
    std::function<void(int)> m_openDevicePage;
    bool m_subscribed = false;
};
