/*
 * Runs titration steps on a set of syringes. SyringeTitrator owns the syringes, gives them the
 * titrant and withdrawing roles, and moves a step along: SetConcentration or SetVolume starts it,
 * and repeated GetState calls poll the pumps and start the next move. ML500Titrator and
 * ML600Titrator open their pump chain, build two syringes per unit on it and hand them to
 * StartSyringes. The syringes hold a plain pointer to the chain, so they are deleted before it is
 * closed or destroyed.
 */
#include "devices/Titrators.h"

#include "devices/Config.h"
#include "devices/HamChain.h"
#include "devices/HamChainCodec.h"
#include "devices/ML600Syringe.h"
#include "devices/MLSyringe.h"
#include "support/Clock.h"

#include <cmath>

namespace {

constexpr const char* kDefaultControllerAddress = "192.168.1.100";

} // namespace

// ---- SyringeTitrator

SyringeTitrator::SyringeTitrator() = default;

SyringeTitrator::~SyringeTitrator() {
    DeleteSyringes();
}

bool SyringeTitrator::IsConnected() {
    return m_connected;
}

bool SyringeTitrator::IsTitrating() {
    return m_stepState != kStepIdle;
}

void SyringeTitrator::Stop() {}

// Null both past the end and for a slot whose syringe was not built, so callers have one case to
// test.
Syringe* SyringeTitrator::SyringeAt(size_t index) const {
    return index < m_syringes.size() ? m_syringes[index] : nullptr;
}

void SyringeTitrator::DropRoles() {
    m_titrant = nullptr;
    m_withdrawing = nullptr;
    m_pair.reset();
    m_stepState = kStepIdle;
}

// Roles go first: m_titrant may point to m_pair, and m_pair was built on the syringes deleted
// below.
void SyringeTitrator::DeleteSyringes() {
    DropRoles();
    for (Syringe*& s : m_syringes) {
        delete s;
        s = nullptr;
    }
    m_syringes.clear();
    m_syringeRecords.clear();
}

bool SyringeTitrator::BuildSyringes(
    size_t count, const std::function<std::unique_ptr<Syringe>(size_t index)>& make) {
    DeleteSyringes();
    // Slots start as null and are filled in order. After a failure the syringes already built stay
    // in the list, where the next DeleteSyringes frees them.
    m_syringes.assign(count, nullptr);
    m_syringeRecords.assign(count, SyringeRecord{});
    for (size_t i = 0; i < count; ++i) {
        std::unique_ptr<Syringe> made;
        try {
            made = make(i);
        } catch (const std::exception&) {
            return false;
        }
        if (!made || !made->Initialise())
            return false;
        m_syringes[i] = made.release();
    }
    return true;
}

// Two syringes are titrant and withdrawing. With four, the first two act together as the titrant,
// the third withdraws and the fourth gets no role. Other counts fail, so a chain must have one or
// two units.
bool SyringeTitrator::AssignRoles() {
    switch (m_syringes.size()) {
    case 2:
        m_titrant = m_syringes[0];
        m_withdrawing = m_syringes[1];
        return true;
    case 4:
        m_pair = std::make_unique<DoubleSyringe>(m_syringes[0], m_syringes[1]);
        m_titrant = m_pair.get();
        m_withdrawing = m_syringes[2];
        return true;
    default:
        return false;
    }
}

// The flags are set only when every syringe started and the roles are filled, so m_connected
// implies usable roles.
bool SyringeTitrator::StartSyringes(
    size_t count, const std::function<std::unique_ptr<Syringe>(size_t index)>& make) {
    if (!BuildSyringes(count, make) || !AssignRoles())
        return false;
    m_ready = true;
    m_connected = true;
    return true;
}

// Leaves the syringe list alone; a caller that also wants the syringes gone calls DeleteSyringes
// first.
void SyringeTitrator::MarkClosed() {
    DropRoles();
    m_ready = false;
    m_connected = false;
}

bool SyringeTitrator::InitialiseSyringes() {
    for (Syringe* s : m_syringes)
        if (!s || !s->ReadConfig())
            return false;
    return true;
}

// count comes from the chain and may exceed the list; a missing syringe then counts as a failure.
// Stops at the first one that fails.
ResultCode SyringeTitrator::ResetListed(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        Syringe* s = SyringeAt(i);
        if (!s || s->Reset() != 0)
            return rc::kFailed;
    }
    return rc::kOk;
}

ResultCode SyringeTitrator::FlushTitrant(float volume, ResultCode withoutTitrant) {
    if (!m_titrant)
        return withoutTitrant;
    // Nothing is pushed out after a draw that failed.
    if (ResultCode status = m_titrant->Aspirate(volume))
        return status;
    return m_titrant->Dispense(volume);
}

// Hook called by GetState while a step is running; the subclasses sleep here so that a polling
// loop does not spin.
void SyringeTitrator::PauseWhileBusy() {}

// GetState answers -1 from the next call on, until a new step or a reset changes the state.
void SyringeTitrator::FailStep(int32_t error) {
    m_stepError = error;
    m_stepState = kStepError;
}

// Swaps part of the cell for titrant: one volume is withdrawn, and GetState later delivers the
// same volume, so the cell keeps its level. Zero is a reset to the initial concentration and moves
// nothing.
ResultCode SyringeTitrator::SetConcentration(float concentration) {
    m_cleared = 0.0f;
    if (concentration == 0.0f) {
        m_concentration = m_initialConcentration;
        m_stepState = kStepIdle;
        return rc::kOk;
    }
    // Written as a negation so that NaN is refused too.
    if (!(m_cellVolume > 0.0f))
        return rc::kTitratorConcentration;
    const double change = static_cast<double>(concentration) - m_concentration;
    const double room = static_cast<double>(m_titrantConcentration) - m_concentration;
    // Cell 10, concentration 1 to 2, titrant 11: 1 * 10 / 10 = 1. Taking out 1 leaves 9 at 1, and
    // adding 1 at 11 gives 20 / 10 = 2.
    const float step = static_cast<float>(change * m_cellVolume / room);
    // A titrant as concentrated as the sample cannot move it, and a negative
    // volume cannot be withdrawn: no step reaches that concentration.
    if (!std::isfinite(step) || step < 0.0f)
        return rc::kTitratorConcentration;
    if (!m_withdrawing || !m_titrant)
        return rc::kSyringeNotInitialised;
    m_stepVolume = step;
    m_lastStepVolume = step;
    const ResultCode started = m_withdrawing->WithdrawVolume(step);
    if (!syringe::MoveStarted(started)) {
        // Without the withdrawal there must be no delivery into the cell.
        FailStep(static_cast<int32_t>(started));
        return started;
    }
    m_concentration = concentration;
    m_stepState = kWithdrawing;
    return rc::kOk;
}

// volume is the total added so far, not an increment: with 2.0 already added, 3.5 delivers 1.5. A
// total below the amount already added is refused, since titrant cannot be taken back.
ResultCode SyringeTitrator::SetVolume(float volume) {
    m_cleared = 0.0f;
    // The isfinite test is needed for NaN, which would pass the comparison.
    if (!std::isfinite(volume) || m_addedVolume > volume) {
        m_stepState = kStepIdle;
        return rc::kTitratorVolume;
    }
    if (volume == 0.0f) {
        m_stepState = kStepIdle;
        return rc::kOk;
    }
    if (!m_titrant)
        return rc::kSyringeNotInitialised;
    const float step = volume - m_addedVolume;
    const ResultCode started = m_titrant->DeliverVolume(step);
    if (!syringe::MoveStarted(started)) {
        FailStep(static_cast<int32_t>(started));
        return started;
    }
    m_stepVolume = step;
    // Booked only once the move has started, so a refused move can be asked for again with the
    // same total.
    m_addedVolume = volume;
    m_stepState = kTitrantMoving;
    return rc::kOk;
}

// Answers 1 when idle or done, 0 while busy and -1 after an error. It also drives the step:
// without further calls a withdrawal is never followed by its delivery. An error found while
// polling a pump is stored and answered with 0; the following call gives -1.
int SyringeTitrator::GetState() {
    switch (m_stepState) {
    case kStepIdle:
        return 1;
    case kTitrantMoving: {
        if (!m_titrant) {
            FailStep(static_cast<int32_t>(rc::kSyringeNotInitialised));
            return -1;
        }
        const int poll = m_titrant->Poll();
        if (poll == 1)
            return 1;
        if (poll == -1)
            FailStep(m_titrant->GetError());
        PauseWhileBusy();
        return 0;
    }
    case kWithdrawing: {
        if (!m_titrant || !m_withdrawing) {
            FailStep(static_cast<int32_t>(rc::kSyringeNotInitialised));
            return -1;
        }
        const int poll = m_withdrawing->Poll();
        if (poll == -1) {
            FailStep(m_withdrawing->GetError());
        } else if (poll == 1) {
            // Delivery waits for the withdrawal to end, so the cell never holds more than it
            // started with.
            const ResultCode started = m_titrant->DeliverVolume(m_stepVolume);
            if (syringe::MoveStarted(started))
                m_stepState = kTitrantMoving;
            else
                FailStep(static_cast<int32_t>(started));
        }
        PauseWhileBusy();
        return 0;
    }
    default:
        return -1;
    }
}

// ---- ML500Titrator

ML500Titrator::ML500Titrator() : m_chain(std::make_unique<HamChain>()) {}

// Must run here: m_chain is destroyed before the base destructor, and the syringes point to it.
// The base then finds an empty list.
ML500Titrator::~ML500Titrator() {
    DeleteSyringes();
}

void ML500Titrator::PauseWhileBusy() {
    SleepMs(1);
}

bool ML500Titrator::Initialise() {
    if (m_connected)
        return true;
    SetName("ML500Titrator");
    // A port already set wins over the file. If neither gives a number, the chain keeps the port
    // it has.
    int port = GetPort();
    if (port == -1) {
        Config config("ML500.conf");
        port = hamchain::PortNumberFromSetting(config.Get("port:COM1"));
    }
    if (port != -1)
        m_chain->SetPortNumber(port);
    if (!m_chain->Initialise())
        return false;
    HamChain* chain = m_chain.get();
    const size_t count = 2 * static_cast<size_t>(m_chain->GetUnitCount());
    return StartSyringes(count, [chain](size_t i) {
        // Chain addresses count from 1, so indexes 0 to 3 use positions 1 to 4.
        return std::make_unique<MLSyringe>(hamchain::AddressAt(static_cast<int>(i) + 1), chain);
    });
}

ResultCode ML500Titrator::ResetSyringes() {
    // The units get their addresses back before any syringe is spoken to.
    if (m_chain->Readdress() != 0)
        return rc::kFailed;
    return ResetListed(2 * static_cast<size_t>(m_chain->GetUnitCount()));
}

// May open the chain, unlike the ML600 version, which only reports the present state.
bool ML500Titrator::IsSyringeReady() {
    return Initialise() && m_ready;
}

ResultCode ML500Titrator::Close() {
    if (m_connected) {
        DeleteSyringes();
        m_chain->Close();
    }
    MarkClosed();
    return rc::kOk;
}

int ML500Titrator::GetSyringeCount() {
    return Initialise() ? static_cast<int>(m_syringes.size()) : 0;
}

ResultCode ML500Titrator::FlushSyringe(int volume) {
    return FlushTitrant(static_cast<float>(volume), rc::kFailed);
}

// ---- ML600Titrator

ML600Titrator::ML600Titrator() : m_chain(std::make_unique<ML600HamChain>()) {}

ML600Titrator::~ML600Titrator() {
    DeleteSyringes();
}

void ML600Titrator::PauseWhileBusy() {
    SleepMs(1);
}

std::string ML600Titrator::DefaultControllerAddress() {
    Config config("Devices/ML600.conf");
    if (!config.Exists())
        return kDefaultControllerAddress;
    return config.Get(std::string("address:") + kDefaultControllerAddress);
}

bool ML600Titrator::Initialise() {
    if (m_connected)
        return true;
    SetName("ML600Titrator");
    // Runs only while no description is set. The address is stored as the description, so a later
    // call does not read the file again.
    if (GetDescription().empty()) {
        const std::string address = DefaultControllerAddress();
        SetDescription(address);
        m_chain->SetAddress(address);
    }
    if (!m_chain->Initialise()) {
        m_connected = false;
        return false;
    }
    ML600HamChain* chain = m_chain.get();
    const size_t count = 2 * static_cast<size_t>(m_chain->GetUnitCount());
    return StartSyringes(count, [chain](size_t i) {
        return std::make_unique<ML600Syringe>(i == 0 ? "Left" : i == 1 ? "Right" : "", chain);
    });
}

ResultCode ML600Titrator::ResetSyringes() {
    return ResetListed(2 * static_cast<size_t>(m_chain->GetUnitCount()));
}

bool ML600Titrator::IsSyringeReady() {
    return m_connected && m_ready;
}

ResultCode ML600Titrator::Close() {
    if (!m_chain)
        return rc::kFailed;
    // Tests the link and not m_connected, so a chain that opened but whose syringes failed to
    // start is disconnected too.
    if (m_chain->IsLinkOpen()) {
        DeleteSyringes();
        m_chain->Disconnect();
    }
    MarkClosed();
    return rc::kOk;
}

int ML600Titrator::GetSyringeCount() {
    return IsConnected() ? static_cast<int>(m_syringes.size()) : 0;
}

// The volume is ignored and the answer is kOk in every case, even when no pump is connected or the
// flush fails.
ResultCode ML600Titrator::FlushSyringe(int) {
    if (m_chain->HasServer() && m_chain->IsConnected()) {
        int16_t ignored = 0;
        m_chain->Call([&](ML600PumpServer& s) { return s.Flush(&ignored); });
    }
    return rc::kOk;
}
