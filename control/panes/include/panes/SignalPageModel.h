#pragma once
// The model side of a signal page: what every page of the signal-mode pane
// offers (template writing and reading, method settings, preferences,
// display spec, fixed dimensions) and the units code with its listeners.
// The pages of the individual modes derive from it; the pane reaches them
// only through these hooks.

#include "panes/PaneHost.h"

#include "support/CBRegister.h"

#include <cstdint>
#include <string>

class DataStore;
class PMU;
struct PreferenceRecord;

class SignalPageModel {
public:
    // host: the page's own window (messages the pane posts to the page).
    SignalPageModel(PaneHost& host, int pageId);
    virtual ~SignalPageModel();
    SignalPageModel(const SignalPageModel&) = delete;
    SignalPageModel& operator=(const SignalPageModel&) = delete;

    int PageId() const { return m_pageId; }
    PaneHost& Host() { return m_host; }

    // Replaces the template's properties by the page's measurement property;
    // nonzero on success.
    virtual int AddToTemplate(DataStore& /*templ*/) { return 0; }
    // Direction 1 reads the page's options back from the template; 0 writes
    // what `what` selects (0 the properties, 1 the dimensions, 2 both).
    virtual int ExchangeChannelSpec(DataStore& templ, int what, int direction) = 0;
    // The page's method settings into the template.
    virtual int StoreProperties(DataStore& templ) = 0;
    virtual bool ApplyPreferences(const PreferenceRecord& preferences) = 0;
    // Shown (true) or hidden; prepares or releases the mode's detectors.
    virtual void OnPageActivated(bool /*shown*/) {}
    // The full property list of the mode and its channel remarks.
    virtual int BuildDisplaySpec(DataStore& templ, int flag) = 0;
    // The fixed dimensions the mode needs.
    virtual int AddDimensions(DataStore& templ, int flag) = 0;
    virtual int GetUnitsCode() const { return m_unitsCode; }
    // A message posted to the page's window; 0 as its result.
    virtual intptr_t OnMessage(unsigned /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/) {
        return 0;
    }
    // The same for a message with a typed value.
    virtual intptr_t OnMessageValue(const PrivateMessage& /*message*/) { return 0; }
    // The page's window is going: hidden for good.
    virtual void OnDestroy() {}

    // Stores the code and tells the listeners (0, code).
    void SetUnitsCode(int code);
    CBRegister& UnitsListeners() { return m_unitsListeners; }

    // Engine events 0, 1 and 2 posted to the page's window as
    // WM_ACQUIRE_EVENT while subscribed.
    void SubscribeEngineEvents(bool on);

    // The name of a detector channel in remark names.
    static std::string DetectorChannelName(int channel);

    // Copied from the "AutoScale" preference by each page; " -autoscale"
    // is written while it is set.
    bool autoScale = false;

protected:
    // The hooks a template being stored runs: `what` 0 BuildDisplaySpec, 1
    // AddDimensions, 2 both (AddDimensions only after a BuildDisplaySpec of
    // 1), each with flag. The last hook's result; 0 for any other `what`.
    int RunStoreHooks(DataStore& templ, int what, int flag);
    // The remark "HV (<channel name> channel)" with channel's high voltage,
    // followed by " <unit>" when unit is given; nothing without a channel.
    // It names the channel whose voltage a run states: the run writes it
    // again with the voltage of its first point, and a template saved
    // without a run holds none (acquisition/HvRemarks.h).
    static void SetHvRemark(DataStore& templ, int channelNumber, PMU* channel,
                            const char* unit = nullptr);

    PaneHost& m_host;
    int m_unitsCode = -1;

private:
    int m_pageId;
    CBRegister m_unitsListeners;
    bool m_subscribed = false;
};
