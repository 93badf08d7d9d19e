#pragma once
// The voltage pages of the signal-mode pane: raw detector voltages of the
// ticked channels (detector channels 1..5) recorded side by side. The
// template gets the property "Voltage" and a "Channel" dimension listing the
// ticked channel numbers in increasing order.
//
// SigVoltWinModel (page 115) adds "Noscan" and "AutoPEM" options and, per
// channel, a high-voltage set-up and an AutoPM button for channels whose
// high voltage the electronics controls. SigVoltQZWinModel (page 255) is the
// stopped-flow instrument's variant with other channel names; it locks its
// boxes while a run goes on.

#include "panes/SignalPageModel.h"

#include <functional>

class PMU;

class SigVoltModel : public SignalPageModel {
public:
    static constexpr char kProperty[] = "Voltage";
    static constexpr char kDimension[] = "Channel";
    static constexpr char kNoChannelText[] =
        "Error!\n\nAt least one signal channel must be selected.\n";

    // channels: the detector channels by number 1..5 (element 0 unused).
    SigVoltModel(PaneHost& host, int pageId, PMU* const channels[6]);

    // Ticked channels, by number 1..5 (element 0 unused).
    bool channel[6] = {};

    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore&) override { return 1; }
    bool ApplyPreferences(const PreferenceRecord&) override { return true; }
    // Refuses (with a message) a template without a ticked channel.
    int AddDimensions(DataStore& templ, int flag) override;
    int GetUnitsCode() const override { return 4; }

    bool ChannelExists(int n) const { return n >= 1 && n <= 5 && m_channels[n] != nullptr; }
    int SelectedCount() const;

protected:
    void AddChannelDimension(DataStore& templ) const;
    PMU* m_channels[6] = {};
};

class SigVoltWinModel : public SigVoltModel {
public:
    static constexpr int kPageId = 115;

    // postToPane reaches the signal-mode pane (WM_AUTOPM_START).
    SigVoltWinModel(PaneHost& host, PMU* const channels[6],
                    std::function<void(unsigned, uintptr_t, intptr_t)> postToPane = {});

    bool noScan = false;
    bool autoPem = false;
    // What the boxes and buttons allow, by channel 1..5.
    bool channelEnabled[6] = {};
    bool hvEnabled[6] = {}; // the "PMU" and "AutoPM" buttons

    // Enables what exists and ticks the default channel (4, else 1, else 3).
    void InitDialog();
    int BuildDisplaySpec(DataStore& templ, int flag) override;

    // The device the "PMU" button of channel n sets up (null: none).
    PMU* HvSetupDevice(int n) const { return ChannelExists(n) ? m_channels[n] : nullptr; }
    // The "AutoPM" button of channel n: the pane starts AutoPM on it.
    void OnAutoPM(int n);

private:
    std::function<void(unsigned, uintptr_t, intptr_t)> m_postToPane;
};

class SigVoltQZWinModel : public SigVoltModel {
public:
    static constexpr int kPageId = 255;

    SigVoltQZWinModel(PaneHost& host, PMU* const channels[6]);
    ~SigVoltQZWinModel() override;

    bool channelEnabled[6] = {};

    // Enables what exists, ticks channel 1 and the first of 2, 3, 4, 5 that
    // exists, and follows the engine (events 0, 1, 2, 4 and 5).
    void InitDialog();
    // Leaves the engine events (again at destruction; once is enough).
    void Destroy();
    int BuildDisplaySpec(DataStore& templ, int flag) override;
    // Engine event 0 locks the boxes; 1 and 2 free those of existing channels.
    void OnAcquireEvent(int event);

private:
    void Subscribe(bool on);
    bool m_subscribed = false;
};
