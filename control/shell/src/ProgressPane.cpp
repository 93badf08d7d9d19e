#include "shell/ProgressPane.h"

#include "acquisition/AcquireEvents.h"

bool ProgressPaneModel::AcquireEvent(int id, int value) {
    switch (id) {
    case EngineEventReady:
        active = true;
        return false;
    case EngineEventAborted:
    case EngineEventFinished:
        active = false;
        return false;
    case EngineEventStateChanged:
        if (!active)
            return false;
        status = AcquireStateName(value);
        return true;
    default:
        return false;
    }
}
