/*
 * Hands out pump servers through one process-wide factory that SetServerFactory installs. With no
 * factory, CreateServer reports the lack once and returns null.
 */
#include "devices/ML600PumpServer.h"

#include "support/Diagnostics.h"

#include <mutex>

namespace {

struct Factory {
    std::mutex lock;
    ml600::ServerFactory create;
    bool told = false;
};

// Lives for the whole process.
Factory& Installed() {
    static auto* factory = new Factory;
    return *factory;
}

} // namespace

namespace ml600 {

std::unique_ptr<ML600PumpServer> CreateServer() {
    Factory& factory = Installed();
    ServerFactory create;
    {
        std::lock_guard<std::mutex> hold(factory.lock);
        create = factory.create;
        if (!create) {
            if (!factory.told)
                support::ReportDiagnostic("ML600 pump: the pump's automation server is not "
                                          "available on this system; the pump is not connected.");
            factory.told = true;
            return nullptr;
        }
    }
    // Runs on a copy after the lock is released, so a slow factory, or one that calls
    // SetServerFactory, does not block on it.
    return create();
}

void SetServerFactory(ServerFactory factory) {
    Factory& installed = Installed();
    std::lock_guard<std::mutex> hold(installed.lock);
    installed.create = std::move(factory);
    // A newly installed state earns its own report if it turns out to be empty.
    installed.told = false;
}

} // namespace ml600
