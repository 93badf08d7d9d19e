/*
 * Drives the two advanced dialogs of a detector channel, one for DC and one for AC. The base model
 * they share keeps track of registered listeners, the busy mark and waits that can be stopped from
 * two sides. Each dialog reads the channel into its state, sends changes to the channel and tells
 * the user by message box about most refusals. Two commands take long: AutoPM starts a run in the
 * module and waits for its result, and AutoTunePhase searches for the best demodulation phase by
 * setting a phase and measuring the signal again and again.
 */
#include "service/ChannelDialogs.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace service {

// ---- Common -------------------------------------------------------------------------------------

ChannelDialogModel::ChannelDialogModel(std::string title, ServiceChannel& channel,
                                       support::Clock& clock)
    : DialogQelModel(std::move(title)), m_channel(channel), m_clock(clock) {}

// Old listeners are removed first, while m_context still holds the value they were registered
// with. Only entries that were new are remembered, so UnregisterListeners does not take away one
// that was already there before.
void ChannelDialogModel::RegisterListeners(const std::vector<Listener>& listeners,
                                           uintptr_t context) {
    UnregisterListeners();
    m_context = context;
    for (const Listener& l : listeners)
        // 1: a new entry (0: already there, negative: no such channel).
        if (m_channel.RegisterCallback(l.channel, l.callback, context) > 0)
            m_listeners.push_back(l);
}

void ChannelDialogModel::UnregisterListeners() {
    for (const Listener& l : m_listeners)
        m_channel.UnregisterCallback(l.channel, l.callback, m_context);
    m_listeners.clear();
}

// Does nothing when the dialog is already busy, so a command started inside another adds no second
// pause or busy mark.
void ChannelDialogModel::Begin(std::chrono::milliseconds after) {
    if (IsBusy())
        return;
    BeginBusy();
    Wait(after);
}

// Uses the clock's plain Sleep and not Wait, so the pause before the busy mark goes is not cut
// short by a stop.
void ChannelDialogModel::End(std::chrono::milliseconds before) {
    if (!IsBusy())
        return;
    m_clock.Sleep(before);
    EndBusy();
}

// Listens to two stop tokens, the one from the base model and the dialog's own m_stop, so either
// side can end the wait.
bool ChannelDialogModel::Wait(std::chrono::milliseconds duration) {
    return StopWaitEither(m_clock, duration, StopToken(), m_stop.get_token());
}

// ---- DC channel dialog ----------------------------------------------------------------------

PmuAdvModel::PmuAdvModel(ServiceChannel& channel, double startHV, std::function<bool()> lidOpen,
                         support::Clock& clock)
    : ChannelDialogModel("PMU - Advanced Controls", channel, clock), m_lidOpen(std::move(lidOpen)) {
    // A starting value for display; Init replaces it as soon as the channel can be read.
    m_state.Edit([&](PmuAdvState& s) { s.hv = startHV; });
}

// Kinds 1 and 6 have their values read; for any other kind the gain group is switched off and
// nothing more is asked. Only kind 1 has gain settings to fetch.
void PmuAdvModel::Init() {
    const int kind = m_channel.GetModuleWord2();
    if (kind != 1 && kind != 6) {
        Edit([&](PmuAdvState& s) { s.gainGroup = kind == 1; });
        return;
    }
    int errors = 0;
    double hv = 0.0, offset = 0.0;
    const bool hvRead = m_channel.GetHV(&hv) == rc::kOk;
    const bool offsetRead = m_channel.GetOffset(&offset) == rc::kOk;
    // Each failed read adds one, giving 0 to 2, and ReadGain carries the count on.
    errors += !hvRead + !offsetRead;
    AutoPMParameters p;
    p.target = m_channel.GetTarget();
    p.window = m_channel.GetFineWindow();
    p.settling = m_channel.GetSettlingTime();
    p.timeout = m_channel.GetTimeout();
    Edit([&](PmuAdvState& s) {
        s.hvValid = hvRead;
        if (hvRead)
            s.hv = s.resultHV = hv;
        s.offsetValid = offsetRead;
        if (offsetRead)
            s.offset = s.resultOffset = s.offsetEdit = offset;
        s.parameters = p;
        s.gainGroup = kind == 1;
        // Kind 6 shares voltage, offset and AutoPM settings with kind 1 but has no gain controls,
        // so both lists show no row, which is -1, and are disabled.
        if (kind != 1) {
            s.currentGain = s.maxAgcGain = -1;
            s.currentGainEnabled = s.maxAgcEnabled = false;
        }
    });
    if (kind != 1)
        return;
    ReadGain(&errors);
}

// Adds its own failures to the caller's count and shows one box for all of them, so opening the
// dialog on a dead channel does not give a box for each value. The caller's count is then zeroed,
// as it has been reported.
void PmuAdvModel::ReadGain(int* errors) {
    int count = errors ? *errors : 0;
    int step = 0;
    const bool filterRead = m_channel.GetFilter(&step) == rc::kOk;
    uint32_t word = 0;
    const bool agcRead = m_channel.GetAgcEnables(&word) == rc::kOk;
    count += !filterRead + !agcRead;
    Edit([&](PmuAdvState& s) {
        // A step outside 0 to 7 has no row in the list, so it is shown as no selection.
        s.currentGain = filterRead && step >= 0 && step < 8 ? step : -1;
        if (!agcRead) {
            s.agc = false;
            s.maxAgcGain = -1;
            s.maxAgcEnabled = false;
        } else {
            // Bit 16 switches AGC on and the low three bits are the largest gain: 21 is 16 + 5, so
            // AGC on with row 5. The two gain lists exclude each other: with AGC on only the
            // maximum can be chosen, with it off only the current gain.
            s.agc = (word & 16) != 0;
            s.maxAgcGain = static_cast<int>(word % 8);
            s.maxAgcEnabled = s.agc;
            s.currentGainEnabled = !s.agc;
        }
    });
    if (count > 0)
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kReadErrorsText);
    if (errors)
        *errors = 0;
}

void PmuAdvModel::SendParameters(const AutoPMParameters& p) {
    m_channel.SetTarget(static_cast<float>(p.target));
    m_channel.SetFineWindow(static_cast<float>(p.window));
    m_channel.SetSettlingTime(static_cast<float>(p.settling));
    m_channel.SetTimeout(static_cast<float>(p.timeout));
    Edit([&](PmuAdvState& s) { s.parameters = p; });
}

// Goes through four steps: send the parameters, start the run, wait for it, then fetch results and
// read voltage and offset again. From Begin on, every return passes through End, or the dialog
// would stay busy.
ResultCode PmuAdvModel::AutoPM(const AutoPMParameters& parameters) {
    SendParameters(parameters);
    Begin(100ms);
    double hv = 0.0, offset = 0.0;
    const bool hvRead = m_channel.GetHV(&hv) == rc::kOk;
    const bool offsetRead = m_channel.GetOffset(&offset) == rc::kOk;
    Edit([&](PmuAdvState& s) {
        s.hvValid = hvRead;
        if (hvRead)
            s.resultHV = hv;
        s.offsetValid = offsetRead;
        if (offsetRead)
            s.resultOffset = s.offsetEdit = offset;
    });
    // An open lid only brings up a notice; the run is started anyway once the user has closed the
    // box.
    if (m_lidOpen && m_lidOpen())
        CommandBox(MB_OK | MB_ICONINFORMATION, "%s", kLidOpenText);
    ResultCode started = m_channel.StartAutoPM();
    // A module without AutoPM is reported through the return code alone, with no box.
    if (started == rc::kPmuNoAutoPM) {
        End(50ms);
        return started;
    }
    // A busy module gets one more chance after 20 ms; if it is still busy, the user is asked to
    // try again.
    if (started == rc::kEUBusy) {
        m_clock.Sleep(20ms);
        started = m_channel.StartAutoPM();
    }
    if (started != rc::kOk) {
        if (started == rc::kPmuAutoPMStart)
            CommandBox(MB_OK | MB_ICONWARNING, "The AutoPM function failed to start.\n");
        else if (started == rc::kEUBusy)
            CommandBox(MB_OK | MB_ICONWARNING, "Electronics is busy, try again!");
        else if (started == rc::kEUFailed)
            CommandBox(MB_OK | MB_ICONWARNING, "The AutoPM routine failed to start.\n\nEnsure "
                                                  "the SHU lid is closed and try again.\n");
        else
            CommandBox(
                MB_OK | MB_ICONWARNING,
                "Unknown error (%d). Press the \"Reset System\" button in the Electronics and "
                "Communications Device Window.",
                static_cast<int>(started & 0x1F));
        End(50ms);
        return started;
    }
    Edit([](PmuAdvState& s) {
        s.controls = false;
        s.waitCursor = true;
    });
    // The full timeout is waited out before the first question, and busy answers are then accepted
    // for up to the same time again. With a timeout of 5 s the result is asked for after about 5 s
    // and at the latest after about 10 s, unless a stop ends the waiting.
    const auto timeout = AutoPMTimeout(m_channel);
    Wait(timeout + 20ms);

    // The result step.
    const float target = m_channel.GetTarget();
    const auto deadline = m_clock.Now() + timeout;
    double signal = 0.0, waitHV = 0.0;
    for (;;) {
        const ResultCode r = m_channel.WaitAutoPM(&signal, &waitHV);
        if (r != rc::kEUBusy || m_clock.Now() >= deadline || Stopped())
            break;
        if (!Wait(10ms))
            break;
    }
    double error = 0.0, resultHV = 0.0;
    uint32_t missed = 0;
    ResultCode result = m_channel.GetAutoPMResults(&error, &resultHV, &missed);
    int flag = static_cast<int>(missed);
    if (result == rc::kEUFailed) {
        CommandBox(MB_OK | MB_ICONHAND, "%s", kAutoPMTimeoutText);
        flag = -1;
    } else {
        // A nonzero flag overrules a good result code, so such a run is treated as timed out. The
        // value -1 is set by hand in the other branches so that the status text below becomes
        // "Error".
        if (flag != 0)
            result = rc::kEUTimedOut;
        if (result == rc::kEUTimedOut) {
            CommandBox(MB_OK | MB_ICONHAND, "%s", kAutoPMTimeoutText);
        } else if (result == rc::kEUBusy) {
            CommandBox(MB_OK | MB_ICONHAND, "%s", kAutoPMTimeoutText);
            flag = -1;
        } else if (result != rc::kOk) {
            CommandBox(MB_OK | MB_ICONHAND, "%s", kAutoPMUnknownText);
            flag = -1;
        }
    }
    // The run changes voltage and offset, so both are read again. They go into the state only
    // after a successful run, and each only if its own read worked; otherwise the earlier values
    // stay.
    double hvAfter = 0.0, offsetAfter = 0.0;
    const bool hvOk = m_channel.GetHV(&hvAfter) == rc::kOk;
    const bool offsetOk = m_channel.GetOffset(&offsetAfter) == rc::kOk;
    Edit([&](PmuAdvState& s) {
        if (result == rc::kOk) {
            if (hvOk) {
                s.resultHV = s.hv = hvAfter;
                s.hvValid = true;
            }
            if (offsetOk) {
                s.resultOffset = s.offsetEdit = s.offset = offsetAfter;
                s.offsetValid = true;
            }
        }
        s.error = error;
        // The signal shown is worked out from target and error: a target of 1.0 with an error of
        // -0.02 gives 0.98. The value from WaitAutoPM serves only the polling.
        s.signal = static_cast<float>(target + error);
        s.autoPMStatus = flag == 0 ? "Success" : flag == 1 ? "Timeout" : "Error";
        s.waitCursor = false;
        s.controls = true;
    });
    End(50ms);
    return result;
}

// The word uses the layout that ReadGain takes apart: AGC on with maximum row 5 sends 21. With AGC
// off the bit is clear, so the word is just the row and can go to SetFilter as well. A list with
// no selection, -1, counts as row 0.
void PmuAdvModel::SetAgc(bool on, int currentRow, int maxRow) {
    Edit([&](PmuAdvState& s) {
        s.agc = on;
        s.maxAgcEnabled = on;
        s.currentGainEnabled = !on;
    });
    const int row = std::max(0, on ? maxRow : currentRow);
    const int word = (on ? 16 : 0) | row;
    if (RetryBusy(m_clock, 20ms, [&] { return m_channel.SetAgcEnables(word); }) != rc::kOk) {
        CommandBox(MB_OK | MB_ICONWARNING,
                      "Error!\nFailed to set AGC/gain settings from electronics.\n");
        return;
    }
    if (!on && RetryBusy(m_clock, 20ms, [&] { return m_channel.SetFilter(word); }) != rc::kOk)
        CommandBox(MB_OK | MB_ICONWARNING,
                      "Error!\nFailed to read current AGC/gain settings from electronics.\n");
}

// The state changes only after the electronics accepted the step, so the list does not show a gain
// that was refused.
void PmuAdvModel::SelectCurrentGain(int row) {
    if (row < 0)
        return;
    if (RetryBusy(m_clock, 20ms, [&] { return m_channel.SetFilter(row); }) == rc::kOk)
        Edit([&](PmuAdvState& s) { s.currentGain = row; });
}

// Keeps the AGC bit as it is and changes only the maximum. ReadGain then fetches the settings
// again, so the dialog shows what the electronics hold.
void PmuAdvModel::SelectMaxAgcGain(int row) {
    if (row < 0)
        return;
    const int word = (State().agc ? 16 : 0) | row;
    if (RetryBusy(m_clock, 20ms, [&] { return m_channel.SetAgcEnables(word); }) == rc::kOk) {
        Edit([&](PmuAdvState& s) { s.maxAgcGain = word & 7; });
        int errors = 0;
        ReadGain(&errors);
    }
}

void PmuAdvModel::GetOffset() {
    double offset = 0.0;
    if (m_channel.GetOffset(&offset) == rc::kOk)
        Edit([&](PmuAdvState& s) {
            s.offset = s.resultOffset = s.offsetEdit = offset;
            s.offsetValid = true;
        });
    else
        Edit([](PmuAdvState& s) { s.offsetValid = false; });
}

void PmuAdvModel::SetOffset(double volts) {
    Begin(100ms);
    // Narrowed to float once, so that the value sent, the value shown and the value in the warning
    // are the same.
    const float value = static_cast<float>(volts);
    if (m_channel.SetOffset(value) != rc::kOk)
        CommandBox(MB_OK | MB_ICONWARNING, "Warning: Can't set offset to %5.1f volts.",
                      static_cast<double>(value));
    else
        Edit([&](PmuAdvState& s) {
            s.offset = s.resultOffset = s.offsetEdit = value;
            s.offsetValid = true;
        });
    End(50ms);
}

// The parameters must reach the channel before WriteConfig, so that the configuration is written
// with the edited values in place.
void PmuAdvModel::Save(const AutoPMParameters& parameters) {
    Begin(100ms);
    SendParameters(parameters);
    if (m_channel.WriteConfig() != rc::kOk)
        CommandBox(MB_OK | MB_ICONHAND, "%s", kSaveDeniedText);
    End(50ms);
}

// Sends the gain settings once more from a snapshot of the state, when the module has a gain
// group. The fixed gain follows only with AGC off; rows of -1 go out as 0.
void PmuAdvModel::Ok() {
    const PmuAdvState s = State();
    if (s.gainGroup) {
        const int word = (s.agc ? 16 : 0) | std::max(0, s.maxAgcGain);
        RetryBusy(m_clock, 20ms, [&] { return m_channel.SetAgcEnables(word); });
        if (!s.agc)
            RetryBusy(m_clock, 20ms,
                      [&] { return m_channel.SetFilter(std::max(0, s.currentGain)); });
    }
}

void PmuAdvModel::HeardHV(float volts) {
    Edit([&](PmuAdvState& s) {
        s.hv = s.resultHV = volts;
        s.hvValid = true;
    });
}

// All three offset fields are set together, so a reported offset also replaces a number being
// typed in the edit field.
void PmuAdvModel::HeardOffset(float volts) {
    Edit([&](PmuAdvState& s) {
        s.offset = s.resultOffset = s.offsetEdit = volts;
        s.offsetValid = true;
    });
}

void PmuAdvModel::HeardTarget(float volts) {
    Edit([&](PmuAdvState& s) { s.parameters.target = volts; });
}

// ---- AC channel dialog ----------------------------------------------------------------------

AcPmuAdvEnables AcEnables(const AcPmuAdvState& s) {
    // A locked dialog gets the defaults of the struct. Unlocked, the trims belong to analogue
    // modules and the subchannel and digital groups to digital ones, so they are not on together;
    // a digital module that gave no subchannel answer has neither.
    AcPmuAdvEnables e;
    if (s.locked)
        return e;
    e.settingsGroup = true;
    e.phase50 = s.frequency == 0;
    e.phase100 = s.frequency == 1;
    e.testModes = true;
    e.amplifiers = s.selectAmp;
    e.digital = s.digital && s.subchannels;
    e.subchannels = s.digital && s.subchannels;
    e.trims = !s.digital;
    return e;
}

AcPmuAdvModel::AcPmuAdvModel(ServiceChannel& channel,
                             std::function<std::unique_ptr<ServiceAcquire>()> acquire,
                             Amplitude pemAmplitude, support::Clock& clock)
    : ChannelDialogModel("AC PMU Advanced Controls", channel, clock),
      m_makeAcquire(std::move(acquire)), m_pemAmplitude(std::move(pemAmplitude)) {}

// The detector number is kept for MeasureSignal, which picks that detector's value from the
// acquired data. The dialog starts locked, so nothing can be changed before the user unlocks it.
void AcPmuAdvModel::Init() {
    m_detector = m_channel.GetModuleWord1();
    SetLocked(true);
    ReadStatus();
}

void AcPmuAdvModel::ReadStatus() {
    int step = 0;
    if (m_channel.GetFilter(&step) == rc::kOk && step >= 0 && step < 8)
        Edit([&](AcPmuAdvState& s) { s.gain = step; });
    uint32_t index = 0, reduced = 0, mode = 0, flag = 0, value = 0;
    // These four belong together: the first failure ends the chain, brings up one box and leaves
    // the rest of the state as it was. The gain above has been stored by then. The reads further
    // down are optional and leave or mark only their own fields.
    if (m_channel.GetDemodulationFrequency(&index, &reduced) != rc::kOk ||
        m_channel.GetACMode(&mode) != rc::kOk || m_channel.GetACStateFlag(&flag) != rc::kOk ||
        m_channel.GetACStateValue(&value) != rc::kOk) {
        CommandBox(MB_OK, "Error getting PMU Status.");
        return;
    }
    float p50 = 0.0f, p100 = 0.0f;
    const bool has50 = m_channel.Get50kHzPhaseAngle(&p50) == rc::kOk;
    const bool has100 = m_channel.Get100kHzPhaseAngle(&p100) == rc::kOk;
    uint32_t trims = 0;
    m_channel.GetDemodulatorOffsetTrims(&trims);
    uint32_t enables = 0;
    const bool subchannels = m_channel.GetSubchannelEnables(&enables) == rc::kOk;
    const bool digital = m_channel.IsDigital();
    uint32_t lowPass = 0, testDac = 0;
    bool lowPassRead = false, testDacRead = false;
    // Both status words are asked for on digital modules only; on others the read flags stay false
    // and the two lists keep their rows.
    if (digital) {
        lowPassRead = m_channel.GetACStatusWord1(&lowPass) == rc::kOk;
        testDacRead = m_channel.GetACStatusWord2(&testDac) == rc::kOk;
    }
    Edit([&](AcPmuAdvState& s) {
        s.frequency = static_cast<int>(index);
        s.reducedGain = reduced == 1;
        s.statusCode = mode & 0xFFFF;
        s.attached = flag == 1 ? "Yes" : "No";
        // 65535 is the pass value; any other number is shown as it is.
        s.testResult = value == 65535 ? "Passed." : std::to_string(value);
        if (has50) {
            s.phase50 = p50;
            s.phase50Text = support::Format("%4.1f", static_cast<double>(p50));
        }
        if (has100) {
            s.phase100 = p100;
            s.phase100Text = support::Format("%4.1f", static_cast<double>(p100));
        }
        // Two trims share one word, A in the low byte and B in the next: 0x1234 gives A = 52 and B
        // = 18. SetTrims packs them the same way.
        s.trimA = static_cast<int>(trims & 0xFF);
        s.trimB = static_cast<int>((trims >> 8) & 0xFF);
        s.subchannels = subchannels;
        if (subchannels) {
            s.x = enables & 1;
            s.y = enables & 2;
            s.xy = enables & 4;
        }
        s.digital = digital;
        // The value is used as a row in a table of texts, so one past the end is dropped and the
        // old row kept.
        if (lowPassRead && lowPass < kLowPassTexts.size())
            s.lowPass = static_cast<int>(lowPass);
        if (testDacRead && testDac < kTestDacTexts.size())
            s.testDac = static_cast<int>(testDac);
    });
}

// Unlocking marks the page busy and locking ends that, so the dialog counts as busy for as long as
// its controls are open. The setters below check the lock and only beep while it is on.
void AcPmuAdvModel::SetLocked(bool locked) {
    Edit([&](AcPmuAdvState& s) { s.locked = locked; });
    if (locked)
        EndBusy();
    else
        BeginBusy();
}

void AcPmuAdvModel::SetSelectAmp(bool on) {
    Edit([&](AcPmuAdvState& s) { s.selectAmp = on; });
}

void AcPmuAdvModel::SelectGain(int row) {
    if (row < 0 || row > 7)
        return;
    RetryBusy(m_clock, 20ms, [&] { return m_channel.SetFilter(row); });
    Edit([&](AcPmuAdvState& s) { s.gain = row; });
}

void AcPmuAdvModel::SetFrequency(int index, bool reducedGain) {
    Edit([&](AcPmuAdvState& s) {
        s.frequency = index;
        s.reducedGain = reducedGain;
    });
    if (m_channel.SetDemodulationFrequency(static_cast<uint32_t>(index), reducedGain ? 1 : 0) !=
        rc::kOk)
        CommandBox(MB_OK, "Failed to set demodulation frequency.");
}

void AcPmuAdvModel::SetPhase(int mode, double degrees) {
    if (Locked()) {
        Beep();
        // The typed number is replaced by dashes to show that it was not taken; the stored angle
        // does not change.
        Edit([&](AcPmuAdvState& s) { (mode == 0 ? s.phase50Text : s.phase100Text) = "----"; });
        return;
    }
    // 360 and above becomes 0, and anything between 359.8 and 360 is pulled down to 359.8: 365
    // gives 0, 359.9 gives 359.8. SetPhaseTenths stops at the same upper end, 3598 tenths.
    if (degrees >= 360.0)
        degrees = 0.0;
    else if (degrees > 359.8)
        degrees = 359.8;
    const float value = static_cast<float>(degrees);
    const ResultCode r =
        mode == 0 ? m_channel.Set50kHzPhaseAngle(value) : m_channel.Set100kHzPhaseAngle(value);
    if (r != rc::kOk) {
        CommandBox(MB_OK, mode == 0
                                 ? "Error! Failed to set the 50kHz demodulation phase angle.\n"
                                 : "Error! Failed to set the 100kHz demodulation phase angle.\n");
        return;
    }
    Edit([&](AcPmuAdvState& s) {
        (mode == 0 ? s.phase50 : s.phase100) = value;
        (mode == 0 ? s.phase50Text : s.phase100Text) =
            support::Format("%4.1f", static_cast<double>(value));
    });
}

void AcPmuAdvModel::SetTrims(int a, int b) {
    if (Locked()) {
        Beep();
        return;
    }
    Edit([&](AcPmuAdvState& s) {
        s.trimA = a;
        s.trimB = b;
    });
    if (State().digital) {
        CommandBox(
            MB_OK,
            "You cannot set demodulator offset trims on a digital PEM or digital APD module.");
        return;
    }
    // A goes into the low byte and B into the next: A = 52 and B = 18 give 18 * 256 + 52 = 4660.
    // The masks keep a number above 255 from spilling into the other trim.
    const uint32_t word = (static_cast<uint32_t>(b & 0xFF) << 8) + static_cast<uint32_t>(a & 0xFF);
    if (m_channel.SetDemodulatorOffsetTrims(word) != rc::kOk)
        CommandBox(MB_OK, "Failed to set demodulator offset trims.");
}

void AcPmuAdvModel::SetTestModes(bool pemInject, bool demodTest, bool selectAmp, int amplifier) {
    if (Locked()) {
        Beep();
        return;
    }
    Edit([&](AcPmuAdvState& s) {
        s.pemInject = pemInject;
        s.demodTest = demodTest;
        s.selectAmp = selectAmp;
        s.amplifier = amplifier;
    });
    // Bit 1 is the PEM injection, bit 2 the demodulator test, and the amplifier number starts at
    // bit 4. Amplifier 3 with the demodulator test gives 12 + 2 = 14. With selectAmp off the
    // number is left out of the word.
    const uint32_t word = (selectAmp ? static_cast<uint32_t>(amplifier) * 4 : 0) |
                          (demodTest ? 2u : 0u) | (pemInject ? 1u : 0u);
    if (m_channel.EnableDemodulatorTestMode(word) != rc::kOk)
        CommandBox(MB_OK, "Error! Failed to set demodulation frequency.");
}

void AcPmuAdvModel::SetDigital(bool x, bool y, bool xy, int lowPass, int testDac) {
    if (Locked()) {
        Beep();
        return;
    }
    // At least one subchannel has to be on, so clearing all three turns x back on, in the state as
    // well as in the module.
    if (!x && !y && !xy)
        x = true;
    Edit([&](AcPmuAdvState& s) {
        s.x = x;
        s.y = y;
        s.xy = xy;
        s.lowPass = lowPass;
        s.testDac = testDac;
    });
    // The three settings are sent one by one, each with its own box, so a refusal of one does not
    // keep the others from being sent.
    if (m_channel.SetSubchannelEnables(x, y, xy) != rc::kOk)
        CommandBox(MB_OK, "Error! Failed to set channel enables.");
    if (m_channel.SetLowPassFilter(static_cast<uint32_t>(std::max(0, lowPass))) != rc::kOk)
        CommandBox(MB_OK, "Error! Failed to set AC low pass filter.");
    if (m_channel.SetTestDac(static_cast<uint32_t>(std::max(0, testDac))) != rc::kOk)
        CommandBox(MB_OK, "Error! Failed to set AC channel test DAC.");
}

// Gets a tune ready: makes a new acquire object, checks that there is modulation and high voltage,
// and starts a first acquisition. False means that the tune must not go on.
bool AcPmuAdvModel::Prepare() {
    m_acquire = m_makeAcquire ? m_makeAcquire() : nullptr;
    if (!m_acquire || !m_acquire->Initialise() || !m_pemAmplitude)
        return false;
    float amplitude = 0.0f;
    if (m_pemAmplitude(&amplitude) != rc::kOk)
        return false;
    // Both zero checks run before the function gives up, so a user with no modulation and no
    // voltage sees both warnings in one go. The limits are about 0.000076 for the amplitude and
    // 0.0153 for the voltage, so a reading need not be exactly zero to be refused.
    bool ok = true;
    if (amplitude < 5.0f / 65536.0f) {
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kPemZeroText);
        ok = false;
    }
    double hv = 0.0;
    if (m_channel.GetHV(&hv) != rc::kOk)
        return false;
    if (hv < 1000.0 / 65536.0) {
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kHVZeroText);
        ok = false;
    }
    if (!ok)
        return false;
    m_acquire->SetTriggerMode(0);
    m_acquire->SetSampleCount(4000);
    m_acquire->SetAutoRange(true);
    m_acquire->ReadFrames();
    return true;
}

// Sets one phase for the tune and waits for it to take effect. A running acquisition is allowed to
// end first, so that the phase does not change in the middle of the data; if it is still running
// at the bound, the phase is not touched.
bool AcPmuAdvModel::SetPhaseTenths(int mode, int tenths) {
    if (Locked()) {
        Beep();
        return false;
    }
    if (m_acquire &&
        !WaitWhileBusy(
            m_clock, StopToken(), [this] { return !Stopped() && m_acquire->IsAcquiring(); }, 50ms,
            kTuneAcquireBound)) {
        Beep();
        return false;
    }
    if (Stopped())
        return false;
    // Callers may pass angles outside one turn: 4500 becomes 900 and -50 becomes 3550. 3599 is
    // then lowered to 3598, the largest phase sent.
    while (tenths < 0)
        tenths += 3600;
    while (tenths >= 3600)
        tenths -= 3600;
    tenths = std::min(tenths, 3598);
    // Noted before it is sent, so that putBack knows the module's phase may have moved even if
    // this call fails.
    m_sent.push_back(tenths);
    const float degrees = static_cast<float>(tenths / 10.0);
    const ResultCode r =
        mode == 0 ? m_channel.Set50kHzPhaseAngle(degrees) : m_channel.Set100kHzPhaseAngle(degrees);
    if (r == rc::kOk)
        Edit([&](AcPmuAdvState& s) {
            (mode == 0 ? s.phase50 : s.phase100) = degrees;
            (mode == 0 ? s.phase50Text : s.phase100Text) =
                support::Format("%4.1f", static_cast<double>(degrees));
        });
    // A full second passes before anything is measured at the new phase. A stop during it counts
    // as failure even if the module took the phase.
    if (!Wait(1000ms))
        return false;
    return r == rc::kOk;
}

// No value means that the measurement was stopped or took too long, which ends the tune. 0.0 is
// given when there is no acquire object or the detector number is outside 1 to 5.
std::optional<double> AcPmuAdvModel::MeasureSignal() {
    if (!m_acquire)
        return 0.0;
    if (!Wait(50ms))
        return std::nullopt;
    // A stop makes the inner test false and so ends the wait early. That would look like a
    // finished acquisition, which is why Stopped is asked again afterwards.
    const auto busy = [this](const std::function<bool()>& test) {
        return WaitWhileBusy(
                   m_clock, StopToken(), [&] { return !Stopped() && test(); }, 50ms,
                   kTuneAcquireBound) &&
               !Stopped();
    };
    if (!busy([this] { return m_acquire->IsBusy(); }))
        return std::nullopt;
    m_acquire->SetTriggerMode(0);
    m_acquire->SetSampleCount(5000);
    m_acquire->SetAutoRange(true);
    m_acquire->ReadFrames();
    bool copied = false;
    // Looks up to 101 times, 50 ms apart, so for about 5 s, until a frame number of zero or more
    // shows that data has been copied.
    for (int poll = 0; poll < 101; ++poll) {
        if (m_acquire->GetCurrentCopiedFrame() >= 0) {
            copied = true;
            break;
        }
        if (!Wait(50ms))
            return std::nullopt;
    }
    if (!copied)
        return std::nullopt;
    if (!busy([this] { return m_acquire->IsAcquiring(); }))
        return std::nullopt;
    if (m_detector < 1 || m_detector > 5)
        return 0.0;
    return ChannelValue(m_acquire->GetChannelData(), m_detector);
}

std::string TunePhaseLeftText(float start, float now) {
    return support::Format("The phase could not be set back to %4.1f degrees: the module now has "
                           "%4.1f degrees.",
                           static_cast<double>(start), static_cast<double>(now));
}

// Finds the phase where the signal crosses zero and sets the phase 90 degrees away from it, where
// a signal that follows a sine is largest. Probes at the start, 90 and if need be 180 degrees
// further on enclose the crossing, and halving narrows it down. Every failure leaves through fail,
// which restores the phase and clears the tuning marks.
bool AcPmuAdvModel::AutoTunePhase(int mode) {
    m_sent.clear();
    // Taken before any probe, because SetPhaseTenths overwrites the phase in the state each time.
    const float startPhase = mode == 0 ? State().phase50 : State().phase100;
    // A tune that does not finish (closed, refused, a probe that failed)
    // leaves no probe's phase behind: the starting phase goes back, or the
    // user is told which phase the module now has.
    const auto putBack = [this, mode, startPhase] {
        // With nothing sent the module's phase has not moved, so there is nothing to restore.
        if (m_sent.empty())
            return;
        const ResultCode r = mode == 0 ? m_channel.Set50kHzPhaseAngle(startPhase)
                                       : m_channel.Set100kHzPhaseAngle(startPhase);
        // If the module refuses the old phase, the last one sent is the best knowledge of where it
        // stands, so that is what the state and the message give.
        const float now = r == rc::kOk ? startPhase : static_cast<float>(m_sent.back() / 10.0);
        Edit([&](AcPmuAdvState& s) {
            (mode == 0 ? s.phase50 : s.phase100) = now;
            (mode == 0 ? s.phase50Text : s.phase100Text) =
                support::Format("%4.1f", static_cast<double>(now));
        });
        if (r != rc::kOk)
            CommandBox(MB_OK | MB_ICONWARNING, "%s",
                       TunePhaseLeftText(startPhase, now).c_str());
    };
    const auto fail = [this, putBack] {
        putBack();
        Edit([](AcPmuAdvState& s) {
            s.waitCursor = false;
            s.tuning = false;
        });
        if (!Stopped())
            CommandBox(MB_OK, "%s", kTuneFailedText);
        return false;
    };
    if (Locked()) {
        Beep();
        return fail();
    }
    Edit([](AcPmuAdvState& s) {
        s.waitCursor = true;
        s.tuning = true;
    });
    m_sent.clear();
    if (!Prepare()) {
        CommandBox(MB_OK, "%s", kTuneInitText);
        return fail();
    }
    // The search runs on unwrapped tenths; only what is sent is brought
    // into 0..3598, so an interval across the wrap keeps its ends in order.
    const auto probe = [&](int tenths) -> std::optional<double> {
        if (!SetPhaseTenths(mode, tenths))
            return std::nullopt;
        return MeasureSignal();
    };
    const float cache = mode == 0 ? State().phase50 : State().phase100;
    // Works in whole tenths of a degree; adding 0.5 rounds, so 45.0 becomes 450 even if the float
    // lies a little below it.
    const int p = static_cast<int>(cache * 10.0f + 0.5f);
    const auto sp = probe(p);
    if (!sp)
        return fail();
    const int q = p + 900;
    const auto sq = probe(q);
    if (!sq)
        return fail();
    int low = p, high = q;
    double end = *sq;
    // The same sign at both ends means that there is no crossing between them, so the next 90
    // degrees are taken. From a start of 450 the interval is 450 to 1350, or else 1350 to 2250. In
    // both cases end is the signal at high.
    if (*sp * *sq > 0.0) {
        const int r = p + 1800;
        const auto sr = probe(r);
        if (!sr)
            return fail();
        low = q;
        high = r;
        end = *sr;
    }
    int m = (low + high) / 2;
    // high is the point probed last, end is its signal, and low lies on the other side of the
    // crossing; low may be the larger of the two. The search is over when the midpoint falls on
    // high. An interval of 900 tenths takes about ten halvings, so the limit of 20 is only a stop
    // for the loop.
    for (int halvings = 0; m != high; ++halvings) {
        if (halvings == 20)
            return fail();
        const auto sm = probe(m);
        if (!sm)
            return fail();
        // Opposite signs put the crossing between the midpoint and the old high, which therefore
        // becomes low. With 450 to 1350 and a crossing at 1000, the probe at 900 differs in sign
        // from 1350, so low becomes 1350, high 900, and the next probe is 1125.
        if (*sm * end < 0.0)
            low = high;
        high = m;
        end = *sm;
        m = (high + low) / 2;
    }
    // Brings the unwrapped result back into one turn: 4100 becomes 500.
    int crossing = m % 3600;
    if (crossing < 0)
        crossing += 3600;
    // Of the two phases 90 degrees from the crossing, this takes the one that needs no wrapping:
    // 500 gives 1400 and 2700 gives 1800. The result lies between 900 and 2699, so 90.0 to 269.9
    // degrees.
    const int final = crossing < 1800 ? crossing + 900 : crossing - 900;
    // This last probe is what sets the final phase in the module and the state. Its signal is not
    // used, but it must be measurable for the tune to count as done.
    if (!probe(final))
        return fail();
    Edit([](AcPmuAdvState& s) {
        s.waitCursor = false;
        s.tuning = false;
    });
    return true;
}

} // namespace service
