#pragma once
// The VR5000 rapid-kinetics accessory's page of the sample-handling pane
// (CVRSHUWin): whether the unit is on line, and a test of its trigger input.
// It adds nothing to the experiment template but its unit's name.

#include <string>

class DataStore;
class SSC;

class VRShuModel {
public:
    static constexpr int kPageId = 252;

    // device: the VR5000 unit (g_VR5K), or null.
    explicit VRShuModel(SSC* device) : m_device(device) {}

    // Dialog initialisation: "Online." when the unit's name names it.
    void Init();
    // "Test trigger status": "----" without a unit, "Error!" when the read
    // fails, else "Triggered" or "NOT Triggered"; read afresh each time.
    void OnTestTrigger();
    // Storing names the unit in the template; loading takes nothing.
    bool ExchangeDataStore(DataStore& templ, int direction);
    // Shown: the unit becomes the selected sample-handling unit.
    void OnPageActivated(bool active);

    std::string statusText;
    std::string triggerText;

private:
    SSC* m_device;
};
