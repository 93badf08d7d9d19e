/*
 * Models two pages that choose among PMU channels 1 to 5 and store the ticked ones in a template
 * as a dimension of channel numbers. ExchangeChannelSpec is the shared way in: it either restores
 * the ticks from a template or builds one, taking the properties from the page's own
 * BuildDisplaySpec. The stopped-flow page also listens to engine events and greys its channels
 * while a run is on.
 */
#include "panes/VoltagePageModel.h"

#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
#include "devices/Pmu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

namespace {

// Clears the list first, so the given property lands at index 0, where ExchangeChannelSpec looks
// for it on loading.
void SetSingleProperty(DataStore& templ, std::string property) {
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(std::move(property));
}

} // namespace

// ---- Shared -------------------------------------------------------------------

SigVoltModel::SigVoltModel(PaneHost& host, int pageId, PMU* const channels[6])
    : SignalPageModel(host, pageId) {
    // Slot 0 is not copied: channel numbers serve directly as indexes 1 to 5. A null array leaves
    // all five channels absent.
    for (int i = 1; i <= 5; ++i) m_channels[i] = channels ? channels[i] : nullptr;
    m_unitsCode = 4;
}

int SigVoltModel::SelectedCount() const {
    int n = 0;
    for (int i = 1; i <= 5; ++i) n += channel[i] ? 1 : 0;
    return n;
}

void SigVoltModel::AddChannelDimension(DataStore& templ) const {
    // Sized by the same ticks the loop below tests, so k cannot run past the end. Ticks on 1, 3
    // and 4 give three entries: 1, 3, 4.
    Dimension dim(kDimension, SelectedCount());
    int k = 0;
    for (int i = 1; i <= 5; ++i) {
        if (channel[i]) dim[k++] = static_cast<float>(i);
    }
    templ.AddDimension(dim);
}

int SigVoltModel::AddToTemplate(DataStore& templ) {
    SetSingleProperty(templ, kProperty);
    // No message here, unlike AddDimensions; by now the template's properties have already been
    // replaced.
    if (SelectedCount() == 0) return 0;
    AddChannelDimension(templ);
    return 1;
}

int SigVoltModel::AddDimensions(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    if (SelectedCount() == 0) {
        AppMessageBox(MB_OK, "%s", kNoChannelText);
        return 0;
    }
    AddChannelDimension(templ);
    return 1;
}

int SigVoltModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    if (direction != 0) {
        // Only the start of the property is compared, so appended options such as " -noscan" still
        // match. A template of another kind leaves the ticks alone and still returns 1.
        if (templ.GetPropertyCount() < 1 || templ.GetPropertyName(0).rfind(kProperty, 0) != 0)
            return 1;
        const int d = templ.GetDimensionIndex(kDimension);
        if (d >= 0) {
            const Dimension& dim = templ.dimensions[d];
            // Each tick is rebuilt from the stored numbers: entries 2 and 5 tick just those two.
            // Repeated entries do no harm and numbers outside 1 to 5 are ignored. Without the
            // dimension the old ticks stay.
            for (int n = 1; n <= 5; ++n) {
                channel[n] = false;
                for (int k = 0; k < dim.GetCount(); ++k) {
                    if (dim[k] == static_cast<float>(n)) channel[n] = true;
                }
            }
        }
        m_host.PostToSelf(WM_REFRESH, 0, 0); // the window shows the loaded ticks
        return 1;
    }
    switch (what) {
    case 0: return BuildDisplaySpec(templ, 0);
    case 1: return AddDimensions(templ, 0);
    // The properties must go in first, since building them clears the list. With nothing ticked
    // the result is 0, but the properties are already written.
    case 2: return BuildDisplaySpec(templ, 0) == 1 ? AddDimensions(templ, 0) : 0;
    default: return 0;
    }
}

// ---- Voltage page ---------------------------------------------------------------

SigVoltWinModel::SigVoltWinModel(PaneHost& host, PMU* const channels[6],
                                 std::function<void(unsigned, uintptr_t, intptr_t)> postToPane)
    : SigVoltModel(host, kPageId, channels), m_postToPane(std::move(postToPane)) {}

void SigVoltWinModel::InitDialog() {
    for (int n = 1; n <= 5; ++n) {
        channelEnabled[n] = ChannelExists(n);
        const int type = ChannelExists(n) ? m_channels[n]->GetModuleWord2() : 0;
        hvEnabled[n] = ChannelExists(n) && (type == 1 || type == 6);
    }
    // Ticks the first channel present in the order 4, 1, 3; with only 2 or 5 present nothing is
    // ticked.
    for (int n : {4, 1, 3}) {
        if (ChannelExists(n)) {
            channel[n] = true;
            break;
        }
    }
}

int SigVoltWinModel::BuildDisplaySpec(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    std::string property = kProperty;
    if (noScan) property += " -noscan";
    if (autoPem) property += " -autopem";
    SetSingleProperty(templ, property);
    // Added after SetSingleProperty, which would otherwise wipe it.
    templ.AddProperty("HV");
    return 1;
}

void SigVoltWinModel::OnAutoPM(int n) {
    if (m_postToPane) m_postToPane(WM_AUTOPM_START, static_cast<uintptr_t>(n), 0);
}

// ---- Stopped-flow voltage page ---------------------------------------------------

namespace {

// The context is the PaneHost's address, passed as an integer. The event is only posted on to the
// host, so the model is not touched from within the engine's callback.
void PostQzEvent(uintptr_t context, uintptr_t first, uintptr_t second) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_ACQUIRE_EVENT, first,
                                                      static_cast<intptr_t>(second));
}

constexpr int kQzEvents[] = {EngineEventReady, EngineEventAborted, EngineEventFinished,
                             EngineEventPaused, EngineEventResumed};

} // namespace

SigVoltQZWinModel::SigVoltQZWinModel(PaneHost& host, PMU* const channels[6])
    : SigVoltModel(host, kPageId, channels) {}

// The engine holds the host's address for as long as the events are registered, so they are
// withdrawn here if Destroy was not called before.
SigVoltQZWinModel::~SigVoltQZWinModel() { Destroy(); }

void SigVoltQZWinModel::Subscribe(bool on) {
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    // Registering and unregistering walk the same list with the same callback and context, so
    // every registration has its matching removal.
    for (int id : kQzEvents) {
        if (on) {
            RegisterEngineEvent(id, &PostQzEvent, context);
        } else {
            UnregisterEngineEvent(id, &PostQzEvent, context);
        }
    }
    m_subscribed = on;
}

void SigVoltQZWinModel::InitDialog() {
    for (int n = 1; n <= 5; ++n) channelEnabled[n] = ChannelExists(n);
    if (ChannelExists(1)) channel[1] = true;
    // Besides channel 1, the first one present from 2 upwards is ticked: with 1, 3 and 5 present,
    // the ticks are 1 and 3.
    for (int n : {2, 3, 4, 5}) {
        if (ChannelExists(n)) {
            channel[n] = true;
            break;
        }
    }
    // A repeated InitDialog must not register the events twice.
    if (!m_subscribed) Subscribe(true);
}

void SigVoltQZWinModel::Destroy() {
    if (m_subscribed) Subscribe(false);
}

int SigVoltQZWinModel::BuildDisplaySpec(DataStore& templ, int flag) {
    if (flag != 0) return 0;
    SetSingleProperty(templ, kProperty);
    return 1;
}

void SigVoltQZWinModel::OnAcquireEvent(int event) {
    // Only the enabled flags change; the ticks keep the user's choice through the run. Paused and
    // resumed events alter nothing here.
    if (event == EngineEventReady) {
        for (int n = 1; n <= 5; ++n) channelEnabled[n] = false;
    } else if (event == EngineEventAborted || event == EngineEventFinished) {
        for (int n = 1; n <= 5; ++n) channelEnabled[n] = ChannelExists(n);
    }
}
