#pragma once
// The stirrer dialog (CShuStirrerDlg): the speed goes to the stirrer at
// once; the three "ShuStirrer_*" method settings reach the pane on OK.

#include "datamodel/PropertyEntries.h"
#include "panes/PaneHost.h"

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
    std::string stirTimeText;    // "----" without a stirrer
    std::string stirStopTimeText;

    // Opening: the stirrer initialised, its speed and the settings read.
    void Init();
    // The slider let go: the speed edit's value to the stirrer.
    void ApplySpeed(int newSpeed);
    // WM_STIRRER_SPEED.
    void OnStirrerSpeed(uintptr_t wParam);
    // The "&Automatic stirrer control" box (the controls already taken).
    void OnAutoClicked();
    void WriteSettings();
    // OK: true when the pane takes the values (a connected stirrer).
    bool OnOK();
    // The time edits follow the automatic control.
    bool TimesEnabled() const { return connected && autoStirrer != 0; }

    static void SpeedCallback(uintptr_t context, uintptr_t speed, uintptr_t extra);

private:
    PaneHost& m_host;
    Stirrer* m_stirrer;
    bool m_listening = false;
};
