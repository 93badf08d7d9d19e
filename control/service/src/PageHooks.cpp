/*
 * Polls a busy condition at a fixed step until it clears, returning true, or until a stop request,
 * a failed wait or the deadline ends it with false.
 */
#include "service/PageHooks.h"

#include "service/ServiceWorker.h"

#include "support/Clock.h"

namespace service {

bool WaitWhileBusy(support::Clock& clock, const std::stop_token& stop,
                   const std::function<bool()>& busy, std::chrono::milliseconds step,
                   std::chrono::milliseconds bound) {
    const auto deadline = clock.Now() + bound;
    while (busy()) {
        if (stop.stop_requested() || clock.Now() >= deadline)
            return false;
        if (!StopWait(clock, step, stop))
            return false;
    }
    return true;
}

} // namespace service
