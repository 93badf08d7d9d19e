#pragma once
// The stirrer dialog (CShuStirrerDlg): the speed goes to the stirrer at
// once; the three "ShuStirrer_*" method settings reach the pane on OK.
//
// The window never waits for the stirrer: it is set up, asked and sent its
// speed on a worker of the dialog's own (acquisition/DisplayReader.h), one
// exchange at a time. After each, the one told is called on that worker;
// it posts to the dialog, which takes what came back (Take) on its own
// thread. A speed not read is not known, and a stirrer that has not said
// it is connected is offered nothing.

#include "datamodel/PropertyEntries.h"
#include "panes/PaneHost.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DisplayReader;
class Stirrer;

class StirrerModel {
public:
    StirrerModel(PaneHost& host, Stirrer* stirrer);
    ~StirrerModel();

    int autoStirrer = 0;
    int speed = 0;
    int stirTime = 0;
    int stirStopTime = 0;
    PropertyList settings;

    // Shown state.
    bool connected = false;      // the stirrer controls are enabled
    bool speedKnown = false;     // speed is the stirrer's, as read or taken
    std::string stirTimeText;    // "----" without a stirrer
    std::string stirStopTimeText;
    // Empty once the stirrer has answered, or without a stirrer.
    std::string StatusText() const;
    static constexpr const char* kAskingText = "Asking the stirrer...";
    static constexpr const char* kNoAnswerText = "The stirrer does not answer.";

    // Called on the worker after each exchange with the stirrer.
    void SetTold(std::function<void()> told);
    // Opening: the settings read; the stirrer initialised and its speed read
    // on the worker.
    void Init();
    // On the dialog's thread after being told: what came back is taken.
    void Take();
    // An exchange with the stirrer is out.
    bool Busy() const;
    // The slider let go: the speed edit's value to the stirrer, tried up
    // to seven times on the worker; a speed the stirrer did not take is
    // reported at the Take after it, and the speed before it shown again.
    void ApplySpeed(int newSpeed);
    // WM_STIRRER_SPEED.
    void OnStirrerSpeed(uintptr_t wParam);
    // The "&Automatic stirrer control" box (the controls already taken).
    void OnAutoClicked();
    void WriteSettings();
    // OK: true when the pane takes the values (a connected stirrer).
    bool OnOK();
    // OK with the speed the speed edit shows (below 0: none shown). A speed
    // the stirrer has not taken yet is sent first, and OK waits for the
    // answer (Wait): once it has been taken OkReady answers true and OK may
    // end the dialog; one refused is reported at its Take, the stirrer's
    // speed shown again, and the dialog stays.
    enum class OkStep { Accept, Cancel, Wait };
    OkStep OnOK(int shownSpeed);
    bool OkReady() const { return m_okWaiting && !m_beforeSend; }
    // The time edits follow the automatic control.
    bool TimesEnabled() const { return connected && autoStirrer != 0; }

    static void SpeedCallback(uintptr_t context, uintptr_t speed, uintptr_t extra);

private:
    struct Shared;

    void ReadSettings();

    PaneHost& m_host;
    Stirrer* m_stirrer;
    bool m_listening = false;
    bool m_asked = false; // the stirrer has not answered the opening yet
    bool m_okWaiting = false; // OK waits for the speed sent at it
    // The speed shown before the sends out, and whether it was known.
    std::optional<std::pair<int, bool>> m_beforeSend;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<DisplayReader> m_worker;
    std::function<void()> m_told;
};
