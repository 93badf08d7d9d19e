/*
 * Forwards engine events to a pane as posted messages. The host's address travels as the callback
 * context, so the host must outlive its subscription and the same host must be passed to
 * unsubscribe.
 */
#include "panes/PaneHost.h"

#include "acquisition/AcquireEvents.h"
#include "shell/PrivateMessages.h"

namespace {

void PostEngineEvent(uintptr_t context, uintptr_t first, uintptr_t second) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_ACQUIRE_EVENT, first,
                                                      static_cast<intptr_t>(second));
}

} // namespace

void SubscribeEngineEvents(PaneHost& host, bool on) {
    const auto context = reinterpret_cast<uintptr_t>(&host);
    // Relies on the event ids being consecutive from Ready to Finished.
    for (int id = EngineEventReady; id <= EngineEventFinished; ++id) {
        if (on) {
            RegisterEngineEvent(id, &PostEngineEvent, context);
        } else {
            UnregisterEngineEvent(id, &PostEngineEvent, context);
        }
    }
}
