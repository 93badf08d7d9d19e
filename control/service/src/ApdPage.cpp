/*
 * Keeps the APD page's state in step with the detector: it reads bias, back-off current,
 * temperature and status word into ApdPageState, and sends the user's settings to the device. High
 * voltage is left to a PmuChannelModel, m_hv, whose status line this model also writes to and
 * whose autoPM flag holds back ReadStatus and Save. Most commands put their device calls between
 * BeginBusy and EndBusy, which add short pauses around them. The Heard methods go the other way
 * and take values the detector reports. A page without its detector, channel or modulator is
 * refused in the constructor by a PageError.
 */
#include "service/ApdPage.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "devices/Apd.h"
#include "support/MessageBox.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace service {

namespace {

// Passes each call straight to an APD behind the ServiceApd interface. It holds a plain pointer
// and does not delete it, so the APD must outlive the adapter.
class ApdAdapter : public ServiceApd {
public:
    explicit ApdAdapter(APD* apd) : m_apd(apd) {}
    ResultCode SetBias(int mode, double volts) override { return m_apd->SetBias(mode, volts); }
    ResultCode GetBias(int* mode, double* volts) override { return m_apd->GetBias(mode, volts); }
    bool IsConnected() override { return m_apd->IsConnected(); }
    int GetDetectorNumber() override { return m_apd->GetDetectorNumber(); }
    ResultCode GetStatus(int* u, int* l) override { return m_apd->GetStatus(u, l); }
    ResultCode SetDarkCurrent(double v) override { return m_apd->SetDarkCurrent(v); }
    ResultCode GetDarkCurrent(double* v) override { return m_apd->GetDarkCurrent(v); }
    ResultCode SetAutoZeroParameters(double hv, double t) override {
        return m_apd->SetAutoZeroParameters(hv, t);
    }
    ResultCode GetTemperature(double* d) override { return m_apd->GetTemperature(d); }
    ResultCode GetStatusWord(int* w) override { return m_apd->GetStatusWord(w); }
    ResultCode CheckTemperature(double d) override { return m_apd->CheckTemperature(d); }
    double GetDarkCurrentCorrectionFactor() override {
        return m_apd->GetDarkCurrentCorrectionFactor();
    }
    void SetDarkCurrentCorrectionFactor(double f) override {
        m_apd->SetDarkCurrentCorrectionFactor(f);
    }
    ResultCode WriteConfig() override { return m_apd->WriteConfig(); }
    int RegisterCallback(int c, CBRegister::Callback f, uintptr_t x) override {
        return m_apd->RegisterCallback(c, f, x);
    }
    int UnregisterCallback(int c, CBRegister::Callback f, uintptr_t x) override {
        return m_apd->UnregisterCallback(c, f, x);
    }

private:
    APD* m_apd;
};

// The text goes in as an argument to "%s", so a percent sign in it is printed and not taken as a
// format.
void Warn(const char* text) {
    CommandBox(MB_OK | MB_ICONWARNING, "%s", text);
}

} // namespace

// A null detector gives a null wrapper rather than an adapter around nothing; the page's
// constructor turns that into its "not installed" error.
std::unique_ptr<ServiceApd> WrapApd(APD* apd) {
    if (!apd)
        return nullptr;
    return std::make_unique<ApdAdapter>(apd);
}

// The checks run in the order detector, channel, modulator, and the first one missing decides the
// error text. The hooks are copied into m_hooks here because the parameter is moved from further
// down.
ApdPageModel::ApdPageModel(std::string title, std::unique_ptr<ServiceApd> apd,
                           const std::function<std::unique_ptr<ServiceChannel>(int)>& channelFor,
                           bool modulatorPresent, bool administrator,
                           std::function<bool()> lidOpen, support::Clock& clock, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_apd(std::move(apd)), m_administrator(administrator),
      m_clock(clock), m_hooks(hooks) {
    if (!m_apd)
        throw PageError("APD is not installed.\n");
    const int number = m_apd->GetDetectorNumber();
    // With no channel factory m_channel stays null, and the check below reports it just like a
    // factory that found no channel.
    if (channelFor)
        m_channel = channelFor(number);
    if (!m_channel)
        throw PageError(ChannelMissingText(number, Title()));
    if (!modulatorPresent)
        throw PageError("PEM is not installed.\n");
    // Built last, since it is handed references to this page and the channel and a raw pointer to
    // the detector, all of which must be there by now.
    m_hv = std::make_unique<PmuChannelModel>(*this, *m_channel, m_apd.get(), std::move(lidOpen),
                                             clock, std::move(hooks));
    m_hv->UseLaapdRules();
}

// Both models need the same hooks: this one keeps a copy and the channel model takes the original.
void ApdPageModel::SetHooks(PageHooks hooks) {
    m_hooks = hooks;
    m_hv->SetHooks(std::move(hooks));
}

// The page is marked busy first and then pauses 250 ms, so the caller's device call comes after
// the pause with the page already busy.
void ApdPageModel::BeginBusy() {
    DialogQelModel::BeginBusy();
    Wait(250ms);
}

// Pauses only when the page really is busy, so an extra call costs no delay.
void ApdPageModel::EndBusy() {
    if (IsBusy())
        Wait(50ms);
    DialogQelModel::EndBusy();
}

// Gives the wait the page's stop token along with the clock, so it is tied to the page's life and
// not to time alone.
bool ApdPageModel::Wait(std::chrono::milliseconds duration) {
    return StopWait(m_clock, duration, StopToken());
}

void ApdPageModel::InitialiseDevices() {
    m_hv->SetStatus("Please wait...");
    ReadStatus();
    m_hv->SetStatus("Ready.");
}

// Reads one item after another. A failed read marks its own field, writes a status text and goes
// on, so one bad answer does not hide the rest. While AutoPM runs on the high voltage nothing is
// read at all.
void ApdPageModel::ReadStatus() {
    if (m_hv->State().autoPM)
        return;
    m_hv->ReadHV(kApdReadFailedText);

    // Starting at -1 means that a value the detector leaves unset, or one other than 0 and 1, is
    // shown as "Unknown" and not as a real type.
    int unipolar = -1, locked = -1;
    if (m_apd->GetStatus(&unipolar, &locked) != rc::kOk) {
        Edit([](ApdPageState& s) { s.detectorType = s.sensorType = "Error!"; });
        m_hv->SetStatus(kApdReadFailedText);
    } else {
        Edit([&](ApdPageState& s) {
            s.detectorType = unipolar == 0 ? "CD" : unipolar == 1 ? "CD/LD/ORD" : "Unknown";
            s.sensorType = locked == 0 ? "LAAPD" : locked == 1 ? "InGaAs" : "Unknown";
            // With this sensor the bias can be looked at but not changed from the page, so the
            // volts field is read-only and Set is off.
            if (locked == 1) {
                s.inGaAs = true;
                s.biasVoltsReadOnly = true;
                s.biasSetEnabled = false;
            }
        });
    }

    int mode = -1;
    double volts = 0.0;
    if (m_apd->GetBias(&mode, &volts) != rc::kOk) {
        Edit([](ApdPageState& s) { s.biasValid = false; });
        m_hv->SetStatus(kApdReadFailedText);
    } else {
        Edit([&](ApdPageState& s) {
            // Mode 2 is shown as row 1 after a read, with the volts visible but locked. For
            // example mode 2 at 150 V gives row 1 and 150 in the field. Editing starts only when
            // the user picks row 2, which then differs from biasMode and gets past the early
            // return in SelectBiasMode.
            const int shown = mode == 2 ? 1 : mode;
            if (shown >= 0 && shown <= 2) {
                s.biasMode = shown;
                s.biasVoltsEnabled = shown != 0;
                s.biasVoltsReadOnly = true;
            }
            // Mode 0 leaves the volts field as it was. A mode outside 0 to 2 keeps the old row but
            // still takes the volts.
            if (shown != 0) {
                s.biasVolts = volts;
                s.biasValid = true;
            }
        });
    }

    double dark = 0.0;
    if (m_apd->GetDarkCurrent(&dark) != rc::kOk) {
        Edit([](ApdPageState& s) { s.backOffValid = false; });
        m_hv->SetStatus(kApdReadFailedText);
    } else {
        Edit([&](ApdPageState& s) {
            s.backOff = dark;
            s.backOffValid = true;
        });
    }

    // This getter has no result code, so the factor has no valid flag as the other values do.
    const double factor = m_apd->GetDarkCurrentCorrectionFactor();
    Edit([&](ApdPageState& s) { s.factor = factor; });

    double degrees = 0.0;
    if (m_apd->GetTemperature(&degrees) != rc::kOk) {
        Edit([](ApdPageState& s) { s.temperatureValid = false; });
        m_hv->SetStatus("Failed to read APD sensor temperature.");
    } else {
        Edit([&](ApdPageState& s) {
            s.temperature = degrees;
            s.temperatureValid = true;
        });
    }

    int word = 0;
    if (m_apd->GetStatusWord(&word) != rc::kOk) {
        m_hv->SetStatus(kApdStatusReadText);
        Edit([](ApdPageState& s) { s.overload = "Error"; });
    } else {
        // Zero is the one good status word; any bit set shows as "Error".
        Edit([&](ApdPageState& s) { s.overload = word == 0 ? "OK" : "Error"; });
    }
}

// Fetches the volts alone and ignores the mode. When the read fails the old volts stay in the
// field.
void ApdPageModel::ReadBiasInto() {
    int mode = 0;
    double volts = 0.0;
    if (m_apd->GetBias(&mode, &volts) == rc::kOk)
        Edit([&](ApdPageState& s) { s.biasVolts = volts; });
}

// Only mode 0 has a known voltage, so 0.0 is shown at once for it; for the other modes the field
// is left alone. On refusal the box comes up before EndBusy, so the page stays busy until the user
// has answered.
void ApdPageModel::SetBiasMode(int mode) {
    Edit([](ApdPageState& s) { s.waitCursor = true; });
    BeginBusy();
    if (m_apd->SetBias(mode, 0.0) != rc::kOk) {
        Edit([](ApdPageState& s) { s.waitCursor = false; });
        Warn(kApdBiasNotAppliedText);
        EndBusy();
        return;
    }
    Edit([&](ApdPageState& s) {
        if (mode == 0) {
            s.biasVolts = 0.0;
            s.biasValid = true;
        }
        s.waitCursor = false;
    });
    EndBusy();
}

void ApdPageModel::SelectBiasMode(int row) {
    if (row < 0 || row > 2)
        return;
    // Row 0 disables the volts, row 1 shows them read-only, row 2 lets them be typed and turns Set
    // on. This comes before the same-row check, so choosing the current row again still puts the
    // fields right.
    Edit([&](ApdPageState& s) {
        s.biasVoltsEnabled = row != 0;
        s.biasVoltsReadOnly = row < 2;
        s.biasSetEnabled = row == 2;
    });
    if (row == State().biasMode)
        return;
    int mode = 0;
    double volts = 0.0;
    m_apd->GetBias(&mode, &volts);
    // Rows 0 and 1 take effect on selection. Row 2 sends nothing yet: the device is told in
    // SetBias, once the user has given a voltage.
    if (row != 2) {
        if (m_apd->SetBias(row, 0.0) != rc::kOk) {
            Warn(kApdBiasNotAppliedText);
            return;
        }
        Wait(100ms);
    }
    ReadBiasInto();
    Edit([&](ApdPageState& s) {
        s.biasMode = row;
        s.biasValid = true;
        // Asks the view to move the focus to the volts field, as row 2 needs a number next;
        // FocusTaken withdraws the request.
        s.focusBiasVolts = row == 2;
    });
}

// The result tells whether the row was valid, not whether the device agreed: a refused bias shows
// a warning and still returns true.
bool ApdPageModel::SetBias(int row, double volts) {
    if (row < 0 || row > 2)
        return false;
    // Typed volts are held to 0 to 2000 before they are shown or sent, so 2500 becomes 2000 and -5
    // becomes 0.
    if (row == 2)
        volts = std::clamp(volts, 0.0, 2000.0);
    Edit([&](ApdPageState& s) {
        s.biasVolts = volts;
        s.biasValid = true;
        s.waitCursor = true;
    });
    BeginBusy();
    if (m_apd->SetBias(row, volts) != rc::kOk) {
        Edit([](ApdPageState& s) { s.waitCursor = false; });
        Warn(kApdBiasSetNotAppliedText);
        EndBusy();
        return true;
    }
    // A typed voltage gets 2.5 s before it is read back, so the field ends up with what the
    // detector reports and not with what was asked for.
    if (row == 2) {
        Wait(2500ms);
        ReadBiasInto();
    }
    Edit([](ApdPageState& s) { s.waitCursor = false; });
    EndBusy();
    return true;
}

void ApdPageModel::SetBackOff(double nanoamps) {
    Edit([](ApdPageState& s) { s.waitCursor = true; });
    BeginBusy();
    ResultCode result = m_apd->SetDarkCurrent(nanoamps);
    // Two codes mean that the value is out of range; they are joined here so that both lead to the
    // same range text.
    if (result == rc::kEUBadParameters)
        result = rc::kApdBackOffLimit;
    if (result == rc::kApdBackOffLimit)
        CommandBox(MB_OK | MB_ICONERROR, "%s", kApdBackOffRangeText);
    else if (result == rc::kOk)
        Edit([&](ApdPageState& s) {
            s.backOff = nanoamps;
            s.backOffValid = true;
        });
    else
        Warn(kApdBackOffNotAppliedText);
    Edit([](ApdPageState& s) { s.waitCursor = false; });
    EndBusy();
}

void ApdPageModel::AutoZero(double hv, double timeoutMs) {
    Edit([](ApdPageState& s) { s.waitCursor = true; });
    BeginBusy();
    // Every way out after BeginBusy must run this, or the wait cursor and the busy mark would stay
    // on.
    const auto done = [this] {
        Edit([](ApdPageState& s) { s.waitCursor = false; });
        EndBusy();
    };
    if (m_apd->SetAutoZeroParameters(hv, timeoutMs) != rc::kOk) {
        Warn(kApdAutoZeroSetText);
        done();
        return;
    }
    double dark = 0.0;
    // The new back-off is read with retries for a busy detector. The state takes it, and the two
    // parameters, only when both the set and the read worked; otherwise the old values remain.
    const ResultCode read =
        RetryBusy(m_clock, 250ms, [&] { return m_apd->GetDarkCurrent(&dark); });
    if (read != rc::kOk) {
        Warn(kApdAutoZeroReadText);
        done();
        return;
    }
    Edit([&](ApdPageState& s) {
        s.backOff = dark;
        s.backOffValid = true;
        s.autoZeroHV = hv;
        s.autoZeroTimeout = timeoutMs;
    });
    done();
}

// Without administrator rights the call does nothing. Zero, negative and NaN factors fail the
// comparison and leave both device and state alone.
void ApdPageModel::SetFactor(double factor) {
    if (!m_administrator)
        return;
    BeginBusy();
    if (factor > 0.0) {
        m_apd->SetDarkCurrentCorrectionFactor(factor);
        Edit([&](ApdPageState& s) { s.factor = factor; });
    }
    EndBusy();
}

void ApdPageModel::UpdateTemperature() {
    BeginBusy();
    double degrees = 0.0;
    const ResultCode result = m_apd->GetTemperature(&degrees);
    EndBusy();
    // After a failed read the last temperature stays in the state and only the valid flag is
    // cleared.
    Edit([&](ApdPageState& s) {
        s.temperatureValid = result == rc::kOk;
        if (s.temperatureValid)
            s.temperature = degrees;
    });
}

void ApdPageModel::UpdateOverload() {
    BeginBusy();
    int word = 0;
    const ResultCode result = m_apd->GetStatusWord(&word);
    EndBusy();
    if (result != rc::kOk) {
        m_hv->SetStatus(kApdStatusReadText);
        Edit([](ApdPageState& s) { s.overload = "Error"; });
    } else {
        Edit([&](ApdPageState& s) { s.overload = word == 0 ? "OK" : "Error"; });
    }
}

// The AutoPM test comes first, so every user is told about a running AutoPM; after that a user who
// is not an administrator gets no message and nothing is written.
void ApdPageModel::Save() {
    if (m_hv->State().autoPM) {
        CommandBox(MB_OK | MB_ICONERROR, "%s", kApdBusyAutoPMText);
        return;
    }
    if (!m_administrator)
        return;
    if (m_apd->WriteConfig() != rc::kOk)
        CommandBox(MB_OK | MB_ICONERROR, "%s", kApdSaveDeniedText);
}

// Takes the reported bias first and then asks the device, whose answer wins if it gives one. The
// report is clamped to a row, so 5 becomes 2 and -1 becomes 0. Unlike ReadStatus, mode 2 is shown
// here as row 2.
void ApdPageModel::HeardBias(int mode, float volts) {
    Edit([&](ApdPageState& s) {
        s.biasMode = std::clamp(mode, 0, 2);
        if (mode == 2)
            s.biasVolts = volts;
    });
    int readMode = 0;
    double readVolts = 0.0;
    if (m_apd->GetBias(&readMode, &readVolts) == rc::kOk)
        Edit([&](ApdPageState& s) {
            if (readMode >= 0 && readMode <= 2)
                s.biasMode = readMode;
            s.biasVolts = readVolts;
            s.biasValid = true;
        });
    // Runs last so that the field flags follow whichever mode won above. Set stays off until row 2
    // is selected again.
    Edit([](ApdPageState& s) {
        s.biasVoltsReadOnly = s.biasMode < 2;
        s.biasVoltsEnabled = s.biasMode != 0;
        s.biasSetEnabled = false;
    });
}

void ApdPageModel::HeardDarkCurrent(float nanoamps) {
    Edit([&](ApdPageState& s) {
        s.backOff = nanoamps;
        s.backOffValid = true;
    });
}

// The value is shown either way, but it is marked invalid when a connected detector rejects it. A
// detector that is not connected is not asked, and the value then counts as valid.
void ApdPageModel::HeardTemperature(float degrees) {
    const bool rejected =
        m_apd->IsConnected() && m_apd->CheckTemperature(degrees) != rc::kOk;
    Edit([&](ApdPageState& s) {
        s.temperature = degrees;
        s.temperatureValid = !rejected;
    });
}

void ApdPageModel::HeardStatusWord(int word) {
    Edit([&](ApdPageState& s) { s.overload = word == 0 ? "OK" : "Error"; });
}

// Clears the one-time focus request made for row 2, so that a later refresh of the state does not
// pull the focus back to the volts field.
void ApdPageModel::FocusTaken() {
    m_state.Edit([](ApdPageState& s) { s.focusBiasVolts = false; });
}

} // namespace service
