#pragma once
// The time-base page's model: how a kinetic run is sampled in time. It
// builds the template's Time dimension (the time of every point in seconds,
// each ending on a whole number of sample periods), its option tokens, the
// Count property with the sample period and two remarks, and reads them
// back from a loaded template.
//
// The texts of the time and points boxes are the model's fields; the view
// copies the user's typing in and shows them back.

#include "panes/PaneHost.h"

#include "datamodel/Dimension.h"

#include <atomic>
#include <string>
#include <vector>

class Acquire;
class DataStore;
class PDA;
class PreferenceProfile;

class TimeBaseModel {
public:
    static constexpr double kMaxSpan = 360000.0;
    static constexpr int kMaxPoints = 16000;
    static constexpr int kMaxValues = 16384;
    static constexpr char kTimebaseErrorText[] =
        "Timebase error.  Failed to calculate the timebase from the given parameters.\n";
    static constexpr char kNoTriggerText[] = "No external/pre-trigger available.";
    static const std::vector<std::string>& TimeItems();
    static const std::vector<std::string>& PointsItems();
    static const std::vector<std::string>& TriggerItems();

    static constexpr char kProfileSection[] = "Preferences\\Timebase";
    static constexpr char kDefaultsFile[] = "Time.conf";
    static constexpr char kNoAcquireFormat[] =
        "There doesn't appear to be an acquisition object.\nPlease contact ORV Technical Support "
        "at <%s>.\n";
    static constexpr char kNoPdaAcquireFormat[] =
        "There doesn't appear to be a PDA acquisition object.\nPlease contact ORV Technical "
        "Support at <%s>.\n";

    // The devices are the process-wide ones; any may be null.
    TimeBaseModel(PaneHost& host, Acquire* acquire, Acquire* pdaAcquire, PDA* pda);
    ~TimeBaseModel();
    TimeBaseModel(const TimeBaseModel&) = delete;
    TimeBaseModel& operator=(const TimeBaseModel&) = delete;

    // Dialog initialisation: the unit type, the defaults (profile, else the
    // defaults file, else built in; the profile written back then), the
    // missing devices reported, the sample period read.
    void Init(PreferenceProfile* profile, int shuTypeNow);
    void ReadProfile(PreferenceProfile& profile);
    void WriteProfile(PreferenceProfile& profile) const;
    // The Time defaults file: the user's, else the configuration folder's;
    // false when neither reads with at least one value.
    bool LoadDefaultDimension(Dimension& out) const;
    // The default Time dimension into the store (replacing one of the same
    // keyword); false when none could be had.
    bool StoreProperties(DataStore& store);
    // Shown: notifications on, the view's mode, the sample period afresh,
    // the point count to the view. Hidden: notifications off.
    void OnPageActivated(bool shown);
    // The sample period (channel 1 of the acquisition device), the PDA's
    // integration period (channel 0) and engine events, posted to the
    // page's window while on.
    void RegisterNotifications(bool on);
    // The point count to the view.
    void PostPointCount();
    // The page's messages: WM_TIMEBASE_RECALC, WM_PDA_NOTIFY,
    // WM_SEQUENCING_MODE, WM_SHU_CHANGED, WM_ACQUIRE_EVENT; and, with its
    // value, WM_SAMPLE_PERIOD_CHANGED.
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    intptr_t OnMessageValue(const PrivateMessage& message);
    // Controls frozen while a run goes.
    bool controlsEnabled = true;

    // Rebuilds the times from the boxes' texts; bit 0 of how: leave the
    // first time box as typed.
    void RecalculateTimebase(int how);
    void BuildTimeValues();
    // Quantises the times to whole sample periods; false on failure.
    bool QuantiseTimes();
    bool BuildTimeDimension();
    // Direction 1 loads, any other stores.
    bool ExchangeDataStore(DataStore& templ, int direction);
    void ParseTimeDimension();
    // The fields into the boxes' texts.
    void ShowFields();
    // Trigger choice; false (and "Internal" again) when refused.
    bool SelectTrigger(int index);
    void OnLogClicked(bool checked);
    void OnSplitClicked(bool checked);
    void OnSequencingMode(int mode);
    void OnSamplePeriodChanged(double periodUs);

    static Dimension FallbackDimension();
    // The sample period text shown ("%.1f us" / "%.2f ms").
    std::string PeriodText() const;

    // Fields.
    int trigger = 0;
    bool pressureHold = false;
    double time = 1.0;
    int points = 100;
    bool log = false;
    bool split = false;
    double time2 = 2.0;
    int points2 = 100;
    bool noOversampling = false;
    int seqMode = 1;
    int shuType = -1;
    double samplePeriod = 0.0;
    bool defaultsRead = false;
    int samplesPerPoint = 400;
    int samplesPerPoint2 = 800;
    int maxPdaPoints = kMaxPoints;
    std::vector<double> times;
    Dimension timeDimension;

    // Texts of the boxes.
    std::string timeText, pointsText, time2Text, points2Text;
    std::string samplesText, samples2Text, periodText;

private:
    static void OnPeriod(uintptr_t context, uintptr_t first, uintptr_t second);
    static void OnPdaPeriod(uintptr_t context, uintptr_t first, uintptr_t second);
    void RefreshSamplePeriod();
    // A photodiode-array run holds at most maxPdaPoints: the second span
    // takes what the first leaves, or goes. True when it had to.
    bool FitPdaPoints();
    // One section of the time base (first or second span): a span above the
    // longest (beep) or a count below one made good, values and texts.
    void LimitSpan(double& span, std::string& spanText, int& count, std::string& countText);
    // A count above the most points (beep).
    void LimitPoints(int& count, std::string& countText);
    // The span made a whole number of samples per point at the sample period.
    void WholeSamples(double& span, std::string& spanText, int count, int& perPoint, int how) const;

    bool m_registered = false;
    PaneHost& m_host;
    Acquire* m_acquire;
    Acquire* m_pdaAcquire;
    PDA* m_pda;
};
