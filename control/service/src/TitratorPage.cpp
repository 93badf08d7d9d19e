/*
 * Operates a titrator and its syringes from a service page. The page state holds a record of the
 * current syringe: LoadSyringe fills it from the device, SaveSyringe sends volume and valve back.
 * Volume commands run as a job on a thread of their own: StartCommand snapshots the state, RunJob
 * moves the syringe and waits for it, and JobFinished clears up and reports failure. While
 * m_jobActive is set, the methods that would talk to the syringe or rebuild it turn back at once,
 * so the job has it to itself. Syringe indexes count from 0, the record's number from 1, with 0
 * meaning never loaded.
 */
#include "service/TitratorPage.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "devices/Config.h"
#include "devices/Syringe.h"
#include "devices/Titrator.h"
#include "devices/Titrators.h"
#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace std::chrono_literals;

namespace service {

std::string TitratorTypeName(Titrator* titrator) {
    if (!titrator)
        return {};
    const std::string own = titrator->GetName();
    // "Device" is treated as a name that says nothing about the type, so the class is then found
    // by casting. If no cast fits, "Device" is returned after all.
    if (own != "Device")
        return own;
    if (dynamic_cast<ML600Titrator*>(titrator))
        return "ML600Titrator";
    if (dynamic_cast<ML500Titrator*>(titrator))
        return "ML500Titrator";
    if (dynamic_cast<EmuTitrator*>(titrator))
        return "EmuTitrator";
    return own;
}

int SyringeVolumeItem(double volume) {
    // The table holds texts, so each is turned into a number and compared with a small tolerance
    // rather than exactly. A volume that is not in the table gives -1.
    for (size_t i = 0; i < std::size(kSyringeVolumes); ++i)
        if (std::fabs(devices::AtoF(kSyringeVolumes[i]) - volume) <= 1e-6)
            return static_cast<int>(i);
    return -1;
}

ValveLeds TitratorValveLeds(const std::string& model, int syringeNumber, int valvePosition) {
    ValveLeds leds;
    // On models with ML600 in their name the meaning of a position depends on the syringe:
    // position 1 is input on syringe 1 but output on the others. Positions that match neither side
    // light no LED through this function.
    if (model.find("ML600") != std::string::npos) {
        if (syringeNumber == 1) {
            leds.input = valvePosition == 1;
            leds.output = valvePosition == 3;
        } else {
            leds.output = valvePosition == 1;
            leds.input = valvePosition == 2;
        }
    } else {
        leds.input = valvePosition == 1;
        leds.output = valvePosition == 2 || valvePosition == 4;
    }
    return leds;
}

std::chrono::milliseconds CommandBound(TitratorCommand command, double volume, double syringeVolume,
                                       uint32_t speedS) {
    // A volume that is not finite becomes 0, since converting such a value to milliseconds below
    // would be undefined.
    const double amount = std::isfinite(volume) ? std::clamp(volume, 0.0, 100.0) : 0.0;
    double strokes = 1.0;
    if (command == TitratorCommand::Add || command == TitratorCommand::Remove) {
        // Adding 25 with a syringe of 10 at S = 6 takes 3 fills, so 2 * (3 + 1) = 8 strokes of 7
        // seconds, which is 56 seconds plus kJobMargin. Pick-up and dispense count as one stroke.
        const double fills = syringeVolume > 0.0 ? std::ceil(amount / syringeVolume) : 1.0;
        strokes = 2.0 * (std::max(fills, 1.0) + 1.0);
    }
    // A stroke takes S seconds; each also turns the valve (a second at most).
    const double seconds = std::clamp<uint32_t>(speedS, 1, 40) + 1.0;
    return std::chrono::milliseconds(static_cast<int64_t>(strokes * seconds * 1000.0)) + kJobMargin;
}

TitratorPageModel::TitratorPageModel(std::string title, Titrator* titrator, support::Clock& clock,
                                     PageHooks hooks)
    : DialogQelModel(std::move(title)), m_titrator(titrator), m_clock(clock), m_hooks(std::move(hooks)) {}

TitratorPageModel::~TitratorPageModel() {
    // The jobs use this model: they end before its members go.
    TerminateJobs();
}

// Until the page is ready the index is -1, whatever the state's current field says. Callers must
// check the result for null.
Syringe* TitratorPageModel::CurrentSyringe() const {
    if (!m_titrator)
        return nullptr;
    const int current = m_state.Read([](const TitratorPageState& s) { return s.ready ? s.current : -1; });
    return m_titrator->GetSyringe(current);
}

void TitratorPageModel::InitialiseDevices() {
    if (!m_titrator) {
        Edit([](TitratorPageState& s) { s.hasTitrator = false; });
        return;
    }
    const bool ready = m_titrator->IsConnected();
    // The syringe count is asked only of a connected titrator; otherwise -1 stands for unknown.
    const int count = ready ? m_titrator->GetSyringeCount() : -1;
    const std::string model = TitratorTypeName(m_titrator);
    Edit([&](TitratorPageState& s) {
        s.hasTitrator = true;
        s.ready = ready;
        s.syringeCount = count;
        s.current = ready ? 0 : -1;
        s.model = model;
        s.setPortHidden = model == "ML600Titrator";
    });
    if (ready)
        RegisterListeners();
    if (m_titrator->IsConnected() && m_titrator->Initialise() && !m_titrator->IsIdle())
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kTitratorInitFailedText);
    LoadSyringe();
}

void TitratorPageModel::RegisterListeners() {
    if (!m_titrator || !m_listenerHook)
        return;
    const int count = m_titrator->GetSyringeCount();
    for (int i = 0; i < count; ++i) {
        Syringe* syringe = m_titrator->GetSyringe(i);
        // insert tells whether the syringe is new to the set, so calling this again from
        // InitialiseUnit does not register a syringe twice.
        if (syringe && m_listening.insert(syringe).second)
            m_listenerHook(syringe, true);
    }
}

void TitratorPageModel::ReleaseListeners() {
    if (m_titrator && m_listenerHook) {
        // Only syringes the titrator still holds are touched; nothing here
        // asks the titrator to start.
        for (int i = 0; Syringe* syringe = m_titrator->GetSyringe(i); ++i)
            if (m_listening.count(syringe))
                m_listenerHook(syringe, false);
    }
    // Emptied even when no hook is set. A syringe built later may get the address of a deleted
    // one, and a stale entry would keep it from being registered.
    m_listening.clear();
}

void TitratorPageModel::LoadSyringe() {
    if (!m_titrator)
        return;
    const std::string description = m_titrator->GetDescription();
    const std::string connection =
        description.empty() ? support::Format("COM%d", m_titrator->GetPort()) : description;
    // The connection text is updated even while a job runs; everything after this needs the
    // syringe and has to wait.
    Edit([&](TitratorPageState& s) { s.connection = connection; });
    Syringe* syringe = CurrentSyringe();
    if (!syringe || m_jobActive)
        return;
    // Starting from the present record keeps fields that are not read here, such as the entry, and
    // keeps the old valve position if the syringe does not give one.
    SyringeSettings r = m_state.Read([](const TitratorPageState& s) { return s.record; });
    r.number = m_state.Read([](const TitratorPageState& s) { return s.current; }) + 1;
    const std::string name = syringe->GetName();
    syringe->GetParameterS(&r.s);
    syringe->GetParameterN(&r.n);
    syringe->GetParameterB(&r.b);
    syringe->GetParameterM(&r.m);
    uint32_t valve = 0;
    if (syringe->GetValvePosition(&valve) == 0)
        r.valve = static_cast<int>(valve);
    r.volume = syringe->GetMaxVolume();
    // Record and LEDs change in one edit so that the LEDs always match the valve position shown.
    Edit([&](TitratorPageState& s) {
        s.syringeName = name;
        s.record = r;
        s.leds = TitratorValveLeds(s.model, r.number, r.valve);
    });
    // The syringe tells its volume (channel 2) as it answers.
    float position = 0.0f;
    if (syringe->GetPosition(&position) == 0)
        Edit([&](TitratorPageState& s) { s.record.current = position; });
}

// Sends to whichever syringe is current, so it must be called before the current index changes.
void TitratorPageModel::SaveSyringe() {
    Syringe* syringe = CurrentSyringe();
    if (!syringe || m_jobActive)
        return;
    const SyringeSettings r = m_state.Read([](const TitratorPageState& s) { return s.record; });
    if (r.number == 0)
        return; // never loaded
    syringe->SetMaxVolume(static_cast<float>(r.volume));
    syringe->SetValvePosition(static_cast<uint32_t>(r.valve));
}

void TitratorPageModel::TakeData(double syringeVolume, double entry, ValveChoice valve) {
    m_state.Edit([&](TitratorPageState& s) {
        if (!s.hasTitrator || !s.ready)
            return;
        s.record.volume = syringeVolume;
        // The entry is held between 0 and 100, and one that is not finite becomes 0.
        s.record.entry = std::isfinite(entry) ? std::clamp(entry, 0.0, 100.0) : 0.0;
        s.valve = valve;
    });
}

// Asks the syringe first and edits the state afterwards, so waiting for answers does not happen
// inside the edit. Each value is taken over only if its own question succeeded. Both the job's
// thread and OnRefresh come through here.
void TitratorPageModel::ReadStatus(Syringe* syringe) {
    uint32_t valve = 0;
    const bool valveRead = syringe->GetValvePosition(&valve) == 0;
    float position = 0.0f;
    const bool positionRead = syringe->GetPosition(&position) == 0;
    uint32_t status = 0;
    const bool statusRead = syringe->GetStatus(&status) == 0;
    Edit([&](TitratorPageState& s) {
        if (valveRead)
            s.record.valve = static_cast<int>(valve);
        if (positionRead)
            s.record.current = position;
        // The pings are counters, not flags: each status that reports the part as busy adds one.
        if (statusRead && (status & Syringe::kValveBusy))
            ++s.valvePings;
        if (statusRead && (status & Syringe::kPlungerBusy))
            ++s.syringePings;
        s.leds = TitratorValveLeds(s.model, s.record.number, s.record.valve);
    });
}

void TitratorPageModel::OnRefresh() {
    if (!m_titrator || m_jobActive)
        return; // a running job reports for itself
    if (Syringe* syringe = CurrentSyringe())
        ReadStatus(syringe);
}

const char* TitratorJobText(TitratorCommand command) {
    switch (command) {
    case TitratorCommand::Pickup:
        return "Pick-up running...";
    case TitratorCommand::Dispense:
        return "Dispense running...";
    case TitratorCommand::Add:
        return "Adding...";
    case TitratorCommand::Remove:
        return "Removing...";
    }
    return "";
}

void TitratorPageModel::StartCommand(TitratorCommand command) {
    const TitratorPageState before = m_state.Snapshot();
    // JobCount covers the gap in which a job has cleared m_jobActive but JobFinished has not
    // collected it yet.
    if (!before.ready || m_jobActive || JobCount() > 0)
        return;
    Syringe* syringe = CurrentSyringe();
    if (!syringe)
        return;
    const std::chrono::milliseconds bound =
        CommandBound(command, before.record.entry, before.record.volume, before.record.s);
    // Set before the job starts, because the job clears it at its end; setting it afterwards could
    // overwrite the clearing of a very short job and block the page.
    m_jobActive = true;
    m_jobFailed = false;
    Edit([command](TitratorPageState& s) {
        s.jobRunning = true;
        s.jobCommand = command;
    });
    // The syringe's fields and the automatic valve go first, on the job's
    // thread: the service worker never waits for the syringe.
    const unsigned id = Jobs().Start(
        [this, syringe, command, before, bound](std::stop_token stop) {
            bool ok = false;
            try {
                if (before.record.number > 0) {
                    syringe->SetMaxVolume(static_cast<float>(before.record.volume));
                    syringe->SetValvePosition(static_cast<uint32_t>(before.record.valve));
                }
                // Only pick-up and dispense get the automatic valve here; adding and removing go
                // through WithdrawVolume and DeliverVolume without it.
                if (before.valve == ValveChoice::Auto &&
                    (command == TitratorCommand::Pickup || command == TitratorCommand::Dispense))
                    syringe->ValveIn();
                ok = RunJob(stop, syringe, command, before.record.entry, bound);
            } catch (...) {
                ok = false;
            }
            // A job ended by a stop request is not a failure and brings up no message.
            if (!ok && !stop.stop_requested())
                m_jobFailed = true;
            m_jobActive = false;
        },
        [this](unsigned done) {
            if (m_jobDone)
                m_jobDone(done);
        });
    // Id 0 means no job was started, so nothing will clear the flags later and they are taken back
    // here.
    if (id == 0) {
        m_jobActive = false;
        Edit([](TitratorPageState& s) { s.jobRunning = false; });
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kJobStartFailedText);
        TerminateJobs();
        return;
    }
    // Matched by LeavePoll in JobFinished once no job is left.
    m_hooks.JoinPoll(1);
}

// Returns false when the syringe refuses, reports an error or runs past the deadline, and true
// when it is done or a stop was requested. One deadline covers both waiting loops.
bool TitratorPageModel::RunJob(const std::stop_token& stop, Syringe* syringe, TitratorCommand command,
                               double volume, std::chrono::milliseconds bound) {
    const auto deadline = m_clock.Now() + bound;
    const auto v = static_cast<float>(volume);
    ResultCode started = 0;
    switch (command) {
    case TitratorCommand::Pickup:
        started = syringe->Aspirate(v);
        break;
    case TitratorCommand::Dispense:
        started = syringe->Dispense(v);
        break;
    case TitratorCommand::Add:
    case TitratorCommand::Remove: {
        // Fill the syringe by the volume, or empty it by the volume, through
        // the move state machine that Poll advances.
        const ResultCode answer =
            command == TitratorCommand::Add ? syringe->WithdrawVolume(v) : syringe->DeliverVolume(v);
        // An answer of 0 without a started move is turned into 1, so that it counts as a failure
        // below.
        started = syringe::MoveStarted(answer) ? 0 : (answer ? answer : 1);
        break;
    }
    }
    if (started != 0)
        return false;
    if (command == TitratorCommand::Add || command == TitratorCommand::Remove) {
        for (int polls = 1;; ++polls) {
            // -1 is the error state, 0 means the move is still going on, and any other answer ends
            // the loop.
            const int answer = syringe->Poll();
            if (answer == -1)
                return false; // the syringe's error state
            if (answer != 0)
                break;
            // Only every tenth round reads the full status, about every 100 ms, so the page
            // follows the move without a flood of questions.
            if (polls % 10 == 0)
                ReadStatus(syringe);
            if (m_clock.Now() >= deadline)
                return false;
            if (!StopWait(m_clock, 10ms, stop))
                return true;
        }
    }
    if (!StopWait(m_clock, 100ms, stop))
        return true;
    for (int polls = 1;; ++polls) {
        uint32_t status = 0;
        // A syringe that does not answer counts as still busy, up to the bound.
        if (syringe->GetStatus(&status) == 0 && status == 0)
            break;
        if (polls % 10 == 0)
            ReadStatus(syringe);
        if (m_clock.Now() >= deadline)
            return false;
        if (!StopWait(m_clock, 10ms, stop))
            return true;
    }
    // One last reading puts the final position and valve on the page.
    ReadStatus(syringe);
    return true;
}

void TitratorPageModel::JobFinished(unsigned id) {
    Jobs().Collect(id);
    // With another job still counted, polling and the running mark stay on until the last one is
    // collected.
    if (JobCount() > 0)
        return;
    m_hooks.LeavePoll();
    Edit([](TitratorPageState& s) { s.jobRunning = false; });
    // Reading and clearing in one step means a failure is reported once.
    if (m_jobFailed.exchange(false))
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kTitratorRs232Text);
    OnRefresh();
}

void TitratorPageModel::HeardPosition(float volume) {
    Edit([&](TitratorPageState& s) { s.record.current = volume; });
}

void TitratorPageModel::SelectSyringe(int index) {
    const TitratorPageState s = m_state.Snapshot();
    if (!s.ready || m_jobActive || index < 0 || index >= s.syringeCount || index == s.current)
        return;
    // The old syringe gets its volume and valve while it is still the current one; after the edit
    // below they would go to the new one.
    SaveSyringe();
    Edit([&](TitratorPageState& st) { st.current = index; });
    Syringe* syringe = CurrentSyringe();
    // A failed start is only reported; the page still moves to the chosen syringe and loads what
    // it can.
    if (!syringe || !syringe->Initialise())
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kSyringeInitFailedText);
    LoadSyringe();
    Edit([](TitratorPageState& st) { st.valve = ValveChoice::Auto; });
    ApplyValve(ValveChoice::Auto);
}

void TitratorPageModel::ChangeValve(ValveChoice valve) {
    if (m_jobActive)
        return;
    Edit([&](TitratorPageState& s) { s.valve = valve; });
    ApplyValve(valve);
}

void TitratorPageModel::ApplyValve(ValveChoice valve) {
    Syringe* syringe = CurrentSyringe();
    if (!syringe)
        return;
    // Auto and in both turn the valve to the input side; only the choice of out differs.
    if (valve == ValveChoice::Out)
        syringe->ValveOut();
    else
        syringe->ValveIn();
    Edit([](TitratorPageState& s) { ++s.valvePings; });
    OnRefresh();
}

void TitratorPageModel::ChangeSyringeVolume(double volume) {
    if (m_jobActive)
        return;
    Edit([&](TitratorPageState& s) { s.record.volume = volume; });
    Syringe* syringe = CurrentSyringe();
    // A syringe was found, so m_titrator cannot be null here.
    if (syringe && m_titrator->IsConnected())
        syringe->SetMaxVolume(static_cast<float>(volume));
}

void TitratorPageModel::Reset() {
    if (m_jobActive)
        return;
    Edit([](TitratorPageState& s) { s.record.current = 0.0; });
    Syringe* syringe = CurrentSyringe();
    if (!syringe)
        return;
    if (syringe->Reset() != 0) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kTitratorRs232Text);
        return;
    }
    // The syringe gets five seconds after the reset before it is asked for its values; a stop
    // during that time leaves the page without the new reading.
    if (!StopWait(m_clock, 5000ms, StopToken()))
        return;
    LoadSyringe();
}

void TitratorPageModel::InitialiseUnit() {
    if (m_jobActive)
        return;
    if (!m_titrator || !m_titrator->Initialise()) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kTitratorCannotInitText);
        return;
    }
    if (!m_titrator->Initialise()) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kTitratorConnectionText);
        return;
    }
    if (!StopWait(m_clock, 500ms, StopToken()))
        return;
    // Asks every 50 ms, for 10 seconds at most. The result is not used, so the page goes on with a
    // titrator that is still busy.
    WaitWhileBusy(m_clock, StopToken(), [this] { return !m_titrator->IsIdle(); }, 50ms, 10000ms);
    const int count = m_titrator->GetSyringeCount();
    // Ready must be set before LoadSyringe, which finds no syringe without it. The choice is kept
    // where possible: index 1 stays with two syringes, becomes 0 with one and -1 with none.
    Edit([&](TitratorPageState& s) {
        s.ready = true;
        s.syringeCount = count;
        if (s.current < 0 || s.current >= count)
            s.current = count > 0 ? 0 : -1;
    });
    RegisterListeners();
    LoadSyringe();
}

void TitratorPageModel::Save() {
    if (m_jobActive)
        return;
    if (!m_titrator || !m_titrator->IsConnected()) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kTitratorSaveOfflineText);
        return;
    }
    // The page's volume and valve go to the syringe first, so that WriteConfig works on a syringe
    // that already has them.
    SaveSyringe();
    Syringe* syringe = CurrentSyringe();
    if (syringe && syringe->WriteConfig() != 0)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, kSyringeSaveFailedText, syringe->GetName());
}

void TitratorPageModel::ChangePort(int index) {
    if (!m_titrator || m_jobActive || index < 0)
        return;
    // The syringes are deleted and built again: no other thread may be
    // asking the titrator meanwhile.
    std::lock_guard<std::recursive_mutex> exchange(m_titrator->Exchange());
    if (m_titrator->IsConnected()) {
        // The listeners must go before ReleaseSyringes deletes the objects they are attached to.
        ReleaseListeners();
        m_titrator->ReleaseSyringes();
    }
    Edit([&](TitratorPageState& s) { s.connection = support::Format("COM%d", index + 1); });
    // The list counts from 0 and ports from 1: index 2 selects COM3.
    m_titrator->SetPort(index + 1);
    m_titrator->Initialise();
}

void TitratorPageModel::Close() {
    SaveSyringe();
}

} // namespace service
