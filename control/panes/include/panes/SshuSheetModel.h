#pragma once
// The stepper-motor stopped-flow unit's set-up sheet (CSSHUSetup) and its
// eight pages: cell, solutions, drive initialisation, empty, fill, waste,
// drive and drive profiles. The view stores its controls into the page
// values before each operation and shows them after. Valve moves are not run
// here: the fill and empty requests go to the pane (WM_SSHU_FILL,
// WM_SSHU_EMPTY) through the pane's host. Without a unit (g_SSHU is null in
// this system) the pages do what they can without one.

#include "panes/PaneHost.h"
#include "panes/StepSequence.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SSHUDevice;

class SshuSheetModel {
public:
    static constexpr char kCaption[] = "S-SHU Setup";
    static constexpr int kInitBoundMs = 10000;
    static constexpr char kEmptyValvesText[] = "Please ensure the valves are in the EMPTY position.\n";
    static constexpr char kFillValvesText[] = "Please ensure the valves are in the FILL position.\n";
    static constexpr char kWasteStartText[] =
        "There was an error sending the command to start the Waste cycle.\n";

    // Page captions in the sheet's order.
    static const std::vector<std::string>& PageCaptions();
    // The mixing-ratio table: texts and ratios.
    static const std::vector<std::string>& RatioTexts();
    static const std::vector<int>& Ratios();

    // paneHost: the pane's host (requests for the pane are posted to it).
    SshuSheetModel(PaneHost& paneHost, SSHUDevice* device);
    SshuSheetModel(const SshuSheetModel&) = delete;
    SshuSheetModel& operator=(const SshuSheetModel&) = delete;

    // Page initialisation, each from the unit.
    void InitPages();

    // "Apply": the first page is not modified any more.
    void Apply() { solutions.modified = false; }

    struct Solutions {
        std::string name[4];
        double concentration[4] = {0, 0, 0, 0};
        int unit[4] = {-1, -1, -1, -1}; // row of the unit table; -1 none
        bool modified = false;
    } solutions;
    void InitSolutions();
    void OnSolutionsSet();

    struct Drives {
        bool enable[5] = {false, false, false, false, false}; // drives 1..5
    } drives;
    void InitDrives();
    void OnEnableClicked();
    // Initialise buttons: drive 1, 2, 3 or 5; 0 = all (1, 2, 3, then 5);
    // 4 does nothing.
    void OnInitialise(int drive);
    // False at once without a unit or when the unit refuses; done runs when
    // the unit is idle again or 10 s have passed.
    bool InitialiseOne(int drive, std::function<void()> done = {});

    struct Emptying {
        double speed = 0.0; // ml/s
    } emptying;
    void InitEmpty();
    bool StoreEmpty();
    // Syringe 1, 2, 3, or 0 for all.
    void OnEmptySyringe(int syringe);

    struct Filling {
        double speed = 0.0;             // ml/s
        double volume[4] = {0, 0, 0, 0}; // ml
        bool emptyFirst = false;
    } filling;
    void InitFill();
    void OnFillSet();
    void FillOne(int syringe);
    void OnFillEmptyAll();

    struct Wasting {
        double volumeUl = 0.0;
    } wasting;
    void OnWasteUpdate();
    void OnWaste();

    struct Driving {
        int ratioRow = 0;
        bool sequential = false;
        double sequentialDelay = 0.0; // 0 .. 100000 ms
        int partnerMode = -1;         // 0 "Use 1 && 2", 1 "Use 1 && 3"
        double volume[4] = {0, 0, 0, 0}; // ul
        double speed[4] = {0, 0, 0, 0};  // ul/ms
        double time[4] = {0, 0, 0, 0};   // ms
        double delay[4] = {0, 0, 0, 0};  // ms
        double current[4] = {0, 0, 0, 0}; // ml
        int32_t shotsLeft[4] = {0, 0, 0, 0};
        // Syringe 2's row only with partner 2, syringe 3's only with 3.
        bool RowEnabled(int syringe) const {
            return syringe == 2 ? partnerMode == 0 : syringe == 3 ? partnerMode == 1 : true;
        }
    } driving;
    static constexpr double kMaxSequentialDelay = 100000.0;
    void InitDrive();
    void OnRatioChanged(int row);
    void OnPartnerClicked();
    void OnDriveSet();
    void DriveRefresh();
    void ApplyShotVolumes();
    bool ApplyDriveSpeeds();
    void DriveCycle();

    struct Profiles {
        double total[3] = {0, 0, 0};
        double accel[3] = {0, 0, 0};
        double slew[3] = {0, 0, 0};
        double decel[3] = {0, 0, 0};
        double delay[3] = {0, 0, 0};
    } profiles;
    void OnProfilesUpdate();

    // Called after a timed step changed what the pages show.
    std::function<void()> onChanged;
    bool SequenceRunning() const { return m_sequence.Running(); }
    SSHUDevice* Device() const { return m_device; }

private:
    uint32_t DriveFlags() const;
    void Changed();

    PaneHost& m_host;
    SSHUDevice* m_device;
    StepSequence m_sequence;
};
