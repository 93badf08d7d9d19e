#pragma once
// The signal-mode pane's model: the list of signal modes this installation
// offers (from the "SignalOptions" settings), the page of the chosen mode,
// the template exchange handed to that page, the signal reading and its
// units, the detector switch-off when a mode is left, and the AutoPM start
// and wait that pages ask for (timed steps on the host's clock, so the
// window keeps answering while a detector searches its voltage).
//
// Pages come from a factory; a page that is not built (yet) answers null
// and its mode is left out: no combo line, no template goes to it.

#include "panes/PaneHost.h"
#include "panes/SignalPageModel.h"

#include "datamodel/Dimension.h"
#include "shell/PreferenceRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class APD;
class DataStore;
class PDA;
class PMU;
class SSC;

struct SignalModeEntry {
    unsigned pageId;
    const char* channelKeyword;
    const char* displayName;
};

class SignalModeModel {
public:
    // The built-in table, in combo order of preference.
    static const std::vector<SignalModeEntry>& SignalModeTable();
    // Written when no mode list exists.
    static const std::vector<std::string>& DefaultModes();
    // The text shown for a units code; empty for an unknown code.
    static std::string UnitsText(int code);

    static constexpr int kFluorescencePage = 117;
    static constexpr int kPdaPage = 118;
    static constexpr int kLowGainPage = 352;
    static constexpr int kFdcdPage = 347;
    // The settings group and the value that counts its entries.
    static constexpr char kOptionsSection[] = "SignalOptions";
    static constexpr char kEntriesKey[] = "Entries";
    static constexpr char kOptionsPath[] = "Orvane Ltd/Quellmark/SignalOptions";

    static constexpr char kInvalidModeText[] = "Error!\n\nAn invalid signal mode was selected.\n";
    static constexpr char kNoPdaText[] = "Error!  The PDA is not installed.";
    static constexpr char kDeviceWindowsOpenText[] =
        "Please close the Device Windows before opening the Live Display window.\n";
    static constexpr char kLidOpenText[] =
        "The sample housing unit lid is open!\n\nPlease close it before continuing.\n";
    static constexpr char kBiasText[] = "The bias voltage could not be applied to the LAAPD device.";
    static constexpr char kBusyText[] =
        "The electronics has reported that it is busy performing another operation.\n\n"
        "Please try again!";
    static constexpr char kDetectorsBusyText[] =
        "The electronics are busy performing another operation.\n\n"
        "The detectors' high voltages have not been switched off.";
    static constexpr char kStartFailedText[] =
        "The AutoPM routine failed to start.\n\nEnsure the SHU lid is closed and try again.\n";
    static constexpr char kUnknownStartFormat[] =
        "Unknown error (%d). Press the \"Reset System\" button in the Electronics and "
        "Communications Device Window.";
    static constexpr char kTargetNotReachedText[] =
        "The AutoPM function failed to reach the target signal voltage\nwithin the specified "
        "timeout period.\n\nPlease check the AutoPM parameters and try again.\n";
    static constexpr char kUnknownWaitText[] =
        "An unknown error occurred.\nPress the \"System Reset\" button in Electronics and "
        "Communications Device Window.";

    // The devices the pane uses; null where there is none.
    struct Devices {
        PMU* channels[6] = {}; // by detector number 1..5
        APD* apd = nullptr;
        SSC* shu = nullptr;    // the sample-handling controller (lid switch)
        PDA* pda = nullptr;
        // The process-wide devices.
        static Devices Current();
    };

    // The page of an id, owned by the container; null when not built.
    using PageFactory = std::function<SignalPageModel*(int pageId)>;
    // Shows a page's window (the view raises it); may be empty.
    using PageShower = std::function<void(int pageId)>;
    // Posts to the live signal display while it is open.
    using DisplayPost = std::function<void(PrivateMessage)>;

    SignalModeModel(PaneHost& host, PageFactory factory, Devices devices = Devices::Current());
    ~SignalModeModel();
    SignalModeModel(const SignalModeModel&) = delete;
    SignalModeModel& operator=(const SignalModeModel&) = delete;

    void SetPageShower(PageShower shower) { m_shower = std::move(shower); }

    // Dialog initialisation: the mode list from the settings (machine-wide
    // first, else the user's, created there with the defaults; either may
    // be null), its pages, the first page shown, engine events subscribed.
    void Init(PreferenceProfile* machine, PreferenceProfile* user);
    // Number of modes listed.
    int LoadSignalModes(PreferenceProfile* machine, PreferenceProfile* user);

    bool SelectSignalMode(int index);
    // The combo's selection changed to index.
    void OnModeSelChange(int index);
    // The stacked dialog's page change: shows the page without choosing its mode.
    void SelectPage(int pageId);
    void OnPageChanged(int pageId, bool shown);
    SignalPageModel* FindSignalPage(int pageId) const;

    // Direction 1 loads (chooses the mode from the template); 0 stores.
    int ExchangeDataStore(DataStore& templ, int what, int direction);
    int GetChannelSpec(DataStore& templ, int withTime);
    bool ApplyPreferences(const PreferenceRecord& preferences);
    // A reading arrived; true when the shown text changed.
    bool ShowSignalValue(double value);
    void SwitchOffDetectors();

    // The live display button: true when the view is to create (or focus)
    // the display; false after a message.
    bool OnLiveDisplay();
    // The view created the display (post is how to reach it).
    void LiveDisplayShown(DisplayPost post);

    // AutoPM on detector channel 1..5: 1 when refused or failed at once,
    // 0 when the start goes on in timed steps (then the wait follows).
    int OnStartAutoPM(int channel);
    // Starts the timed wait; 1 when there is no such channel, else 0. The
    // final code is LastAutoPMCode() once AutoPMActive() is false.
    int OnWaitAutoPM(int channel);
    bool AutoPMActive() const { return m_autoPM; }
    unsigned LastAutoPMCode() const { return m_autoPMCode; }

    // The pane's messages (WM_REFRESH, WM_SEQUENCING_MODE, WM_ACQUIRE_EVENT, ...).
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    // Leaves engine events and the active page's units listeners.
    void Shutdown();

    // State shown.
    const std::vector<SignalModeEntry>& Modes() const { return m_modes; }
    std::vector<std::string> ComboLines() const;
    int comboIndex = -1;
    bool comboEnabled = true;
    bool liveEnabled = true;
    std::string valueText;
    std::string unitsText;

    Dimension timeDimension;
    int fallbackIndex = 0;
    uintptr_t viewState = 1;
    int sequencingMode = -1;
    bool running = false;
    int CurrentPageId() const { return m_currentPageId; }
    SignalPageModel* ActivePage() const { return m_activePage; }
    bool LiveDisplayOpen() const { return static_cast<bool>(m_display); }
    const PreferenceRecord& Preferences() const { return m_preferences; }

private:
    void ShowUnits(int code);
    void PostToActivePage(unsigned message, uintptr_t wParam, intptr_t lParam);
    void StartAutoPMStep(int channel, bool retried);
    void EndAutoPMStart(unsigned code);
    void PollAutoPM(int channel, support::Clock::TimePoint deadline);
    void FinishAutoPM(int channel);
    void EndAutoPMWait(unsigned code);
    static void OnUnits(uintptr_t context, uintptr_t first, uintptr_t second);

    PaneHost& m_host;
    PageFactory m_factory;
    PageShower m_shower;
    Devices m_devices;
    std::vector<SignalModeEntry> m_modes;
    std::map<int, SignalPageModel*> m_pages;
    SignalPageModel* m_activePage = nullptr;
    int m_shownPageId = -1;
    int m_currentPageId = -1;
    PreferenceRecord m_preferences{};
    DisplayPost m_display;
    bool m_subscribed = false;
    bool m_autoPM = false;
    unsigned m_autoPMCode = 0;
};
