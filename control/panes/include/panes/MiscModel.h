#pragma once
// The misc pane (CMiscWin) without its widgets: the attenuator's shutter
// (open, close, its position as a picture), the detector high voltages
// switched off and back on ("Zero HV" / "Restore HV", refused while the
// sample chamber lid is open), and the auto-shutter choice that travels in
// the template as the method setting "Misc_AutoShutter". It also carries the
// method settings of a loaded template that no pane keeps into the
// templates built after it (panes/MethodSettings.h).
//
// The shutter and the high voltages are for the time between runs: while a
// run goes (engine events 0 to 2) Open, Close and Zero HV are refused and
// their buttons greyed, so that nothing changes the light or the detectors
// under the points being measured. The auto-shutter choice stays live: it
// is the next run's.

#include "panes/PaneHost.h"

#include "datamodel/Array.h"

#include <string>

class APD;
class Attenuator;
class DataStore;
class PMU;
class SSC;

class MiscModel {
public:
    static constexpr char kSettingName[] = "Misc_AutoShutter";
    static constexpr char kZeroText[] = "Zero HV";
    static constexpr char kRestoreText[] = "Restore HV";
    static constexpr char kCloseFailedText[] = "The Attenuator / Shutter mechanism failed to close.\n";
    static constexpr char kLidRestoreText[] =
        "The HV on the detector(s) can not be restored as the sample chamber lid is open.\nPlease "
        "close the sample chamber lid.\n";
    static constexpr char kLidZeroText[] =
        "The sample chamber lid is open. The HV will automatically be restored when the lid is "
        "closed.\n";
    static constexpr char kBiasErrorText[] =
        "There was an error setting the HV bias on the LAAPD detector.\n";
    static constexpr char kChannelErrorFormat[] = "There was an error setting the HV on the %s detector.\n";
    // Pictures: 0..10 the attenuator at that position, then the shutter.
    static constexpr int kShutterOpenPicture = 11, kShutterClosedPicture = 12;

    struct Devices {
        Attenuator* attenuator = nullptr;
        APD* apd = nullptr;
        SSC* shu = nullptr;    // the sample-handling selector (lid switch)
        PMU* channels[6] = {}; // by detector number 1..5
        static Devices Current();
    };

    MiscModel(PaneHost& host, Devices devices = Devices::Current());
    ~MiscModel();
    MiscModel(const MiscModel&) = delete;
    MiscModel& operator=(const MiscModel&) = delete;

    // Dialog initialisation: device callbacks, the engine's run events, the
    // APD's bias state, the HV of detector channels 1 and 4 switched off.
    void Init();
    // Leaves every device callback and the run events (before the window goes).
    void Shutdown();

    // Direction 1 loads "Misc_AutoShutter" and keeps the settings no pane
    // keeps; any other stores both.
    bool ExchangeDataStore(DataStore& templ, int direction);
    void OnClose();
    void OnOpen();
    void OnZeroHV();
    void ShowPosition(int position);
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    // WM_DETECTOR_HV.
    intptr_t OnMessageValue(const PrivateMessage& message);

    bool autoShutter = true;
    // The "AutoShutter" box clicked by the user: the value a template
    // without the setting leaves.
    void OnAutoShutterClicked(bool on) { autoShutter = m_ownAutoShutter = on; }
    int apdBiasState = 0;
    int shutterState = -1;
    // The last loaded template's settings that no pane keeps.
    QLIB::Array<std::string> carried;
    std::string hvButtonText = kZeroText;
    int picture = 0;
    // A run goes: Open, Close and Zero HV wait for its end.
    bool runGoing = false;

private:
    bool Watched(PMU* channel) const;
    bool m_ownAutoShutter = true;

    PaneHost& m_host;
    Devices m_devices;
    bool m_subscribed = false;
};
