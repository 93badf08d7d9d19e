/*
 * Emulates a titrator with two in-memory syringes, created by the first call to Initialise or to a
 * query that goes through it.
 */
#include "devices/EmuSyringe.h"
#include "devices/HamChainCodec.h"
#include "devices/Titrators.h"

EmuTitrator::EmuTitrator() = default;

EmuTitrator::~EmuTitrator() = default;

bool EmuTitrator::Initialise() {
    if (m_connected)
        return true;
    // Syringe addresses count from 1 while the index counts from 0, so index 0 gets AddressAt(1).
    return StartSyringes(2, [](size_t i) {
        return std::make_unique<EmuSyringe>(hamchain::AddressAt(static_cast<int>(i) + 1));
    });
}

ResultCode EmuTitrator::ResetSyringes() {
    return ResetListed(2);
}

bool EmuTitrator::IsSyringeReady() {
    return Initialise() && m_ready;
}

ResultCode EmuTitrator::Close() {
    if (m_connected)
        DeleteSyringes();
    MarkClosed();
    return rc::kOk;
}

int EmuTitrator::GetSyringeCount() {
    return Initialise() ? static_cast<int>(m_syringes.size()) : 0;
}

ResultCode EmuTitrator::FlushSyringe(int volume) {
    return FlushTitrant(static_cast<float>(volume), rc::kOk);
}
