#pragma once
// The stopped-flow unit's page of the sample-handling pane (CKSHUWin): the
// unit's whole configuration in one record, exchanged with the device and
// with the set-up sheet; the shot counter and temperature; the drive, the
// empty (waste) cycle and the drive that records the ram profiles, run as
// timed steps on the pane's host; the cell and temperature in the template.

#include "panes/DisplayReading.h"
#include "panes/DriveProfiles.h"
#include "panes/PaneHost.h"
#include "panes/StepSequence.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Acquire;
class DataStore;
class KSHU;
class KshuSheetModel;

struct KshuSetupRecord {
    int32_t maxShots = 0;
    double cellVolume = 0.0;
    double pathLength = 0.0;
    double deadVolume = 0.0;
    std::string cellType;
    std::string solutionName[4];
    double concentration[4] = {0.0, 0.0, 0.0, 0.0};
    int32_t concentrationUnits[4] = {0, 0, 0, 0};
    double syringeVolume[4] = {0.0, 0.0, 0.0, 0.0};
    double stopSyringeVolume = 0.0;
    int32_t ram1Start = 0, ram1End = 0;
    int32_t ram2Start = 0, ram2End = 0;
    int32_t sequential = 0;
    int32_t sequentialDelay = 0;
    int32_t driveTime = 0;
    int32_t timersAllOffTime = 0;
    double agingVolume = 0.0;
    int32_t emptyEnable[3] = {0, 0, 0};
    int32_t emptyOnTime[3] = {0, 0, 0};
    int32_t emptyDuration[3] = {0, 0, 0};
    int32_t emptyFinalOffTime = 0;
    int32_t transducersEnabled = 0;
    int32_t stopTransducer = 0;
    double ulsPerCountPerMl = 0.0;
};

// Concentration units: code 0..5 = "mg/ml", "ug/ml", "nM", "uM", "mM", "M".
const std::vector<std::string>& ConcentrationUnitTexts();
std::string UnitsText(int code); // "unset" outside the table
int UnitsCode(const std::string& text); // -1 outside the table (exact)

// Seconds to whole milliseconds, to the nearest.
int32_t SecondsToMs(double seconds);

class KshuPaneModel {
public:
    static constexpr int kPageId = 121;
    static constexpr int kBusyBoundMs = 10000;
    static constexpr char kSingleCaption[] = "KSHU (Single Mixing)";
    static constexpr char kSequentialCaption[] = "KSHU (Sequential Mixing)";
    static constexpr char kEmptySyringesText[] =
        "Error! The drive syringes are empty. Please refill and try again.\n";
    static constexpr char kPlainDriveErrorText[] =
        "Error! There was a problem sending the 'drive' command to the electronics.\n";
    static constexpr char kProfileDriveErrorText[] =
        "Error! There was a problem sending the Drive command to the electronics.\n";
    static constexpr char kTriggerModeText[] =
        "Error! There was a problem configuring the electronics to measure the drive "
        "profiles.\n";
    static constexpr char kTriggerWarningText[] =
        "Warning! The K-SHU trigger may not have been activated.\nCheck trigger and cables "
        "for correct operation.\n";
    static constexpr char kSaveConfigText[] =
        "Error!\n\nFailed to save KSHU configuration.  Check file attributes.\n";
    static constexpr char kWasteChangedText[] =
        "Warning!\n\nYou have changed some of the SHU waste cycle timings.\n";
    static constexpr char kBusyText[] =
        "The electronics has reported that it is busy performing another operation.\n\n"
        "Please try again!";

    // tempFolder: the program's temporary folder, where the drive profiles
    // go ("" when there is none).
    KshuPaneModel(PaneHost& host, KSHU* kshu, Acquire* acquire, std::string tempFolder);
    ~KshuPaneModel();
    KshuPaneModel(const KshuPaneModel&) = delete;
    KshuPaneModel& operator=(const KshuPaneModel&) = delete;

    // Dialog initialisation: shot count, the record from the device, the
    // caption and the Profiles button.
    void Init();
    // Device and engine listeners while the page is shown; the K-SHU is
    // selected in the unit selector when shown.
    void OnPageActivated(bool active);
    void RegisterListeners(bool on);

    // Messages and buttons.
    // WM_REFRESH: the temperature text, at once, from the last reading of
    // the unit's display reader (a new one is begun).
    void OnRefresh();
    // A reading has come back (told on the reader's thread, handled on the
    // page's): its text, nothing begun.
    void TakeReading();
    void SetReadingTold(std::function<void()> told) { m_reading.SetTold(std::move(told)); }
    bool ReadingOut() const { return m_reading.Busy(); }
    void OnTemperature(msg::Degrees t);     // WM_KSHU_TEMPERATURE
    void OnNotify();                        // WM_KSHU_NOTIFY
    void OnDriveClicked();
    void OnDrive(intptr_t showAfter);       // WM_KSHU_DRIVE
    void OnEmptyClicked();
    void OnEmpty();                         // WM_KSHU_EMPTY
    void OnReset(int maxShots);
    void OnSaveConfig();                    // WM_KSHU_SAVE_CONFIG
    // WM_KSHU_RELOAD_CONFIG: the unit reads its configuration file and the
    // record is read from the unit again.
    void OnReloadConfig();
    void OnAcquireEvent(int eventId);
    void OnSequencingMode(int mode);
    void EnableControls(bool on);

    // The set-up sheet: its pages filled from the record, and the values
    // taken back after OK; Apply (and OK) hand over a complete record.
    void FillSheet(KshuSheetModel& sheet) const;
    void OnSetupOk(const KshuSheetModel& sheet);
    void OnSetupApply(const KshuSetupRecord& record);

    // Loading takes the cell only from a template of this unit (or of none
    // known); a template without it leaves the unit's own cell (as read
    // from the unit or set in the set-up sheet), never an earlier
    // template's.
    bool ExchangeDataStore(DataStore& templ, int direction);

    void ReadFromDevice();
    void WriteToDevice();
    void PlainDrive();
    void ProfileDrive(bool showAfter);
    void RunEmptyCycle();
    // The drive-profile files from the unit's last drive.
    void SaveDriveProfiles();
    // What the viewer shows; nothing when there is nothing to show (the
    // messages have then been shown).
    std::optional<DriveProfilesView> ShowDriveProfiles();
    void UpdateProfilesButton();

    // Texts and states the view shows.
    std::string caption;
    std::string shotsText;
    std::string temperatureText;
    bool driveEnabled = true;
    bool setupEnabled = true;
    bool emptyEnabled = true;
    bool resetEnabled = true;
    bool profilesEnabled = false;

    KshuSetupRecord record;
    int32_t shotsShown = 0;
    int32_t sequencingMode = -1;
    bool wasteChanged = false;
    bool timersChanged = false;
    bool timersUnavailable = false;

    // Called after a timed step changed what the view shows.
    std::function<void()> onChanged;

    KSHU* Device() const { return m_kshu; }
    const std::string& TempFolder() const { return m_tempFolder; }
    bool SequenceRunning() const { return m_sequence.Running(); }
    // The device's unit text of a syringe whose text is not in the table.
    const std::string& KeptUnitsText(int syringe) const { return m_deviceUnits[syringe]; }

private:
    bool DeviceSequential();
    std::string SequentialCaption() const;
    void Changed();
    // On the worker: polls the unit every 10 ms until it is idle; after
    // kBusyBoundMs the sequence stops with *timedOut set (its finish shows
    // the busy box).
    StepSequence::Step WaitIdle(std::shared_ptr<bool> timedOut);
    // The first steps of a drive: wait cursor and busy, then 250 ms.
    void AddBusyStart(std::vector<StepSequence::Step>& steps);
    // A post-trigger delay set on the unit is cleared, and the drive waits
    // until the unit is idle, at most a second counted from waitedMs before
    // the first look.
    void AddClearPostTriggerDelay(std::vector<StepSequence::Step>& steps, int64_t waitedMs);

    PaneHost& m_host;
    KSHU* m_kshu;
    Acquire* m_acquire;
    std::string m_tempFolder;
    StepSequence m_sequence;
    bool m_listening = false;
    std::string m_deviceUnits[4];
    // The unit's own cell: the unit's or the set-up sheet's.
    std::string m_ownCellType;
    double m_ownPathLength = 0.0;
    void KeepCell();
    DisplayReading m_reading;
};
