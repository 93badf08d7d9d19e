/*
 * Wraps the EUInstrument that does the real work and builds it in the constructor. An Instrument
 * made after the process-wide flag is set gets no implementation, and its methods then answer
 * false, null or zero. Shutdown releases the implementation but leaves the flag set;
 * ResetProcessState is what clears it.
 */
#include "eu/Instrument.h"

#include "eu/EUInstrument.h"

#include "support/MessageBox.h"

#include <atomic>
#include <exception>
#include <stdexcept>

namespace {

std::atomic<bool>& BuiltFlag() {
    static std::atomic<bool> built{false};
    return built;
}

} // namespace

Instrument::Instrument() {
    if (BuiltFlag().load())
        return;
    try {
        m_impl = std::make_unique<EUInstrument>();
    } catch (const std::exception& e) {
        support::CurrentMessagePresenter().Show(MB_ICONWARNING | MB_SYSTEMMODAL, "", e.what());
        Shutdown();
        throw std::runtime_error("Error creating communication connection to instrument.");
    }
    // Set last, after the build succeeded, so that a failed attempt does not keep a later one from
    // trying.
    BuiltFlag().store(true);
}

Instrument::~Instrument() {
    Shutdown();
}

bool Instrument::Initialise() {
    return m_impl ? m_impl->Initialise() : false;
}

bool Instrument::InitialiseDevices() {
    return m_impl ? m_impl->InitialiseDevices() : false;
}

Device** Instrument::GetDeviceTable() {
    return m_impl ? m_impl->GetDeviceTable() : nullptr;
}

int Instrument::GetDeviceCount() {
    return m_impl ? m_impl->GetDeviceCount() : 0;
}

void Instrument::Shutdown() {
    if (!m_impl)
        return;
    m_impl->Shutdown();
    m_impl.reset();
}

void Instrument::SwitchOffDetectorHV() {
    if (m_impl)
        m_impl->SwitchOffDetectorHV();
}

bool Instrument::IsBuilt() {
    return BuiltFlag().load();
}

void Instrument::ResetProcessState() {
    BuiltFlag().store(false);
}
