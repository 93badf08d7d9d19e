#pragma once
// The stepper-motor stopped-flow unit's page of the sample-handling pane
// (CSSHUWin): manual fill, empty, waste and drive of the syringes, the shots
// left, and the drive settings in the experiment template. The unit is
// reached through g_SSHU, which is null in this system: the page then only
// shows its instructions and failure messages. Waits run as timed steps on
// the host, each busy poll bounded by kBusyBoundMs.

#include "panes/PaneHost.h"
#include "panes/StepSequence.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DataStore;
class SSHUDevice;

class SshuPaneModel {
public:
    static constexpr int kPageId = 288;
    static constexpr int kBusyBoundMs = 10000;
    static constexpr char kGroupText[] = "Stepper Motor Driven KSHU (DSF)";
    static constexpr char kSheetCaption[] = "S-SHU Setup";
    static constexpr char kFillErrorText[] =
        "There was an error sending the 'FILL' command to the electronics.\n";
    static constexpr char kEmptyErrorText[] =
        "There was an error sending the 'EMPTY' command to the electronics.\n";
    static constexpr char kWasteErrorText[] =
        "There was an error sending the 'Waste' command to the electronics.\n";
    static constexpr char kDriveErrorText[] =
        "There was an error sending the 'Drive' command to the electronics.\n";
    static constexpr char kSyringesEmptyText[] =
        "One or more of the Drive Syringes are empty. Please refill.\n";
    static constexpr char kDriveEmptyText[] =
        "One or more of the drive syringes are empty.  Please re-fill.\n";
    static constexpr char kOpenWasteText[] =
        "Please open the waste valve.\n\nPress OK to continue, Cancel to Abort.\n";
    static constexpr char kCloseWasteText[] =
        "Please close the waste valve.\n\nEnsure that the drive valves are in the DRIVE "
        "position. The drive will occur when you click on OK.\n\nPress OK to continue, Cancel "
        "to Abort.\n";
    static constexpr char kValveBackText[] = "Please switch the valved back to the DRIVE position!\n";
    static constexpr char kBusyText[] =
        "The electronics has reported that it is busy performing another operation.\n\n"
        "Please try again!";

    // The syringe list: the index is the syringe number (0 = all).
    static const std::vector<std::string>& SyringeTexts();

    SshuPaneModel(PaneHost& host, SSHUDevice* device);
    ~SshuPaneModel();
    SshuPaneModel(const SshuPaneModel&) = delete;
    SshuPaneModel& operator=(const SshuPaneModel&) = delete;

    void Init();
    // Listeners while shown; the unit becomes the active sample-handling
    // unit when shown.
    void OnPageActivated(bool shown);
    void RegisterListeners(bool on);
    // The messages the page handles; 0 when handled with a unit.
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

    void OnSyringeSelected(int index);
    void OnFill();
    void OnEmpty();
    void OnWaste();
    void DriveSequence();

    // Start the fill or empty of syringe n (0 = all); false when it could
    // not be started (no unit, or the unit refused). done(true) runs once
    // the unit is idle again, done(false) when the busy poll ran out.
    bool FillSyringe(int n, std::function<void(bool)> done = {});
    bool EmptySyringe(int n, std::function<void(bool)> done = {});

    bool ExchangeDataStore(DataStore& templ, int direction);

    int32_t shotsLeft = 0;
    int selectedSyringe = -1;
    bool refreshRegistered = false;
    std::function<void()> onChanged;

    SSHUDevice* Device() const { return m_device; }
    bool SequenceRunning() const { return m_sequence.Running(); }

private:
    void Changed();
    StepSequence::Step WaitIdle(int pollMs);

    PaneHost& m_host;
    SSHUDevice* m_device;
    StepSequence m_sequence;
    bool m_listening = false;
};
