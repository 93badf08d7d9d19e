/*
 * Holds a signal page's units code, passes unit changes and engine-event subscriptions on, and
 * writes run information into a data store template. RunStoreHooks is the entry that picks between
 * the display and dimension hooks, while SetHvRemark adds one channel's high voltage as a remark.
 */
#include "panes/SignalPageModel.h"

#include "acquisition/HvRemarks.h"
#include "datamodel/DataStore.h"
#include "devices/Pmu.h"

SignalPageModel::SignalPageModel(PaneHost& host, int pageId) : m_host(host), m_pageId(pageId) {}

SignalPageModel::~SignalPageModel() {
    // The :: is needed, as the member of the same name hides the free function.
    if (m_subscribed) ::SubscribeEngineEvents(m_host, false);
}

void SignalPageModel::SetUnitsCode(int code) {
    m_unitsCode = code;
    m_unitsListeners.Fire(0, static_cast<uintptr_t>(static_cast<intptr_t>(code)));
}

void SignalPageModel::SubscribeEngineEvents(bool on) {
    ::SubscribeEngineEvents(m_host, on);
    m_subscribed = on;
}

std::string SignalPageModel::DetectorChannelName(int channel) {
    // The names the run's high-voltage remarks are written and found under.
    return hvremarks::ChannelName(channel);
}

void SignalPageModel::SetHvRemark(DataStore& templ, int channelNumber, PMU* channel,
                                  const char* unit) {
    if (!channel) return;
    const std::string name = "HV (" + DetectorChannelName(channelNumber) + " channel)";
    const float hv = static_cast<float>(channel->GetHVValue());
    if (unit)
        templ.SetRemarkFloatWithText(name, hv, unit);
    else
        templ.SetRemarkFloat(name, hv);
}

int SignalPageModel::RunStoreHooks(DataStore& templ, int what, int flag) {
    switch (what) {
    case 0: return BuildDisplaySpec(templ, flag);
    case 1: return AddDimensions(templ, flag);
    case 2: {
        const int r = BuildDisplaySpec(templ, flag);
        // Dimensions follow a display result of exactly 1; other results are returned as they are.
        return r == 1 ? AddDimensions(templ, flag) : r;
    }
    default: return 0;
    }
}
