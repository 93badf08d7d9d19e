/*
 * Runs the service page of a PDA: it reads and changes array settings, presets and calibration,
 * performs test and dark count runs, and keeps dark counts in a user file. Thin adapters forward
 * the page's calls to the device classes, and the results land in one shared page state. A
 * settings change raises settingsWait, gives a running acquisition time to finish, and then talks
 * to the device. A run starts with Start or MeasureDark, reads frames in Step and closes with
 * EndRun; Step pauses while settingsWait or stop is set. PdaLock keeps settings changes and
 * acquisitions apart.
 */
#include "service/PdaPage.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "devices/Attenuator.h"
#include "devices/Pda.h"
#include "eu/EUModule.h"
#include "eu/EUPda.h"
#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

using namespace std::chrono_literals;

namespace service {

namespace {

// Holds a plain pointer and does not own the PDA, so the device must outlive the adapter.
class PdaAdapter : public ServicePda {
public:
    explicit PdaAdapter(PDA* pda) : m_pda(pda) {}
    bool Initialise() override { return m_pda->Initialise(); }
    bool IsConnected() override { return m_pda->IsConnected(); }
    bool IsAcquiring() override { return m_pda->IsAcquiring(); }
    bool IsBusy() override { return m_pda->IsBusy(); }
    void UseNormalScanning() override { m_pda->UseNormalScanning(); }
    void UseFastScanning() override { m_pda->UseFastScanning(); }
    ResultCode SetIntegrationPeriod(int us) override { return m_pda->SetIntegrationPeriod(us); }
    ResultCode GetIntegrationPeriod(int* us) override { return m_pda->GetIntegrationPeriod(us); }
    ResultCode SetScanPeriod(int us) override { return m_pda->SetScanPeriod(us); }
    ResultCode GetScanPeriod(int* us) override { return m_pda->GetScanPeriod(us); }
    ResultCode SetOffset(double v) override { return m_pda->SetOffset(v); }
    ResultCode GetOffset(double* v) override { return m_pda->GetOffset(v); }
    ResultCode SetGain(int g) override { return m_pda->SetGain(g); }
    ResultCode GetGain(int* g) override { return m_pda->GetGain(g); }
    ResultCode SelectPreset(int i, bool n) override { return m_pda->SelectPreset(i, n); }
    bool WritePresetFile(double o, int g, int s, int i, bool w) override {
        return m_pda->WritePresetFile(o, g, s, i, w);
    }
    void SetCalibration(double a0, double a1, double a2) override {
        m_pda->SetCalibration(a0, a1, a2);
    }
    bool ComputeWavelengths() override { return m_pda->ComputeWavelengths(); }
    ResultCode WriteConfig() override { return m_pda->WriteConfig(); }
    std::vector<float> GetWavelengths() override { return m_pda->GetWavelengths(); }
    int GetArraySize() override { return m_pda->GetArraySize(); }
    int GetCurrentPreset() override { return m_pda->GetCurrentPreset(); }
    double A0() override { return m_pda->A0(); }
    double A1() override { return m_pda->A1(); }
    double A2() override { return m_pda->A2(); }
    int GetModuleSlot() override {
        // The slot is read through EUModule, so a PDA that is not one reports -1, and that value
        // becomes the page's module id.
        auto* module = dynamic_cast<EUModule*>(m_pda);
        return module ? module->GetSlot() : -1;
    }

private:
    PDA* m_pda;
};

class PdaAcquireAdapter : public ServicePdaAcquire {
public:
    explicit PdaAcquireAdapter(EUPdaAcquire* acquire) : m_acquire(acquire) {}
    int GetMode() override { return m_acquire->GetMode(); }
    ResultCode SetMode(int m) override { return m_acquire->SetMode(m); }
    ResultCode SetSampleCount(int c) override { return m_acquire->SetSampleCount(c); }
    ResultCode ReadFrames() override { return m_acquire->ReadFrames(); }
    int GetChannelCount() override { return m_acquire->GetChannelCount(); }
    bool IsAcquiring() override { return m_acquire->IsAcquiring(); }
    int GetCurrentCopiedFrame() override { return m_acquire->GetCurrentCopiedFrame(); }
    std::vector<float> GetChannelData() override { return m_acquire->GetChannelData(); }
    // What the page calls dark counts is the dark current of the acquisition class; both names
    // stand for the same values.
    void SetDarkCounts(std::vector<float> dark) override {
        m_acquire->SetDarkCurrent(std::move(dark));
    }
    std::vector<float> GetDarkCounts() override { return m_acquire->GetDarkCurrent(); }
    ResultCode SaveDarkCurrent() override { return m_acquire->SaveDarkCurrent(); }
    ResultCode LoadDarkCurrent() override { return m_acquire->LoadDarkCurrent(); }

private:
    EUPdaAcquire* m_acquire;
};

class ShutterAdapter : public ServiceShutter {
public:
    explicit ShutterAdapter(Attenuator* a) : m_a(a) {}
    bool IsConnected() override { return m_a->IsConnected(); }
    bool IsClosed() override { return m_a->IsClosed(); }
    ResultCode Close() override { return m_a->Close(); }

private:
    Attenuator* m_a;
};

void Warn(const std::string& text) {
    CommandBox(MB_OK | MB_ICONWARNING, "%s", text.c_str());
}

int Microseconds(double ms) {
    return static_cast<int>(std::lround(ms * 1000.0));
}

} // namespace

// A null device gives a null wrapper, which the page constructor then turns into a PageError.
std::unique_ptr<ServicePda> WrapPda(PDA* pda) {
    if (!pda)
        return nullptr;
    return std::make_unique<PdaAdapter>(pda);
}

// The cast gives null both for a null pointer and for an acquisition of another type. The page
// still opens then, but testEnabled stays false and Start and MeasureDark refuse to run.
std::unique_ptr<ServicePdaAcquire> WrapPdaAcquire(Acquire* acquire) {
    auto* pda = dynamic_cast<EUPdaAcquire*>(acquire);
    if (!pda)
        return nullptr;
    return std::make_unique<PdaAcquireAdapter>(pda);
}

// Null means there is no shutter to drive; MeasureDark then asks the user instead of closing it.
std::unique_ptr<ServiceShutter> WrapShutter(Attenuator* attenuator) {
    if (!attenuator)
        return nullptr;
    return std::make_unique<ShutterAdapter>(attenuator);
}

// One mutex for the whole process, created on first use. It is recursive, so a thread that already
// holds it can enter another locked method without blocking itself.
std::recursive_mutex& PdaLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Writes the count and then the bit pattern of each float, all as 32-bit values with the low byte
// first, whatever the byte order of the host. Two values take 4 + 2 * 4 = 12 bytes; 1.0f is stored
// as 00 00 80 3F.
std::string EncodeDarkCounts(const std::vector<float>& dark) {
    std::string out;
    auto put = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(static_cast<uint32_t>(dark.size()));
    for (float f : dark) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        put(bits);
    }
    return out;
}

// Reverses EncodeDarkCounts and accepts the bytes only if they fit the connected array exactly, so
// counts stored for an array of another size are refused.
std::optional<std::vector<float>> DecodeDarkCounts(const std::string& bytes, int arraySize) {
    auto get = [&bytes](size_t at) {
        uint32_t v = 0;
        // The cast to unsigned char matters where char is signed: byte 80 hex would otherwise
        // widen to FFFFFF80 and set all the higher bits of the result.
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return v;
    };
    if (bytes.size() < 4 || arraySize <= 0)
        return std::nullopt;
    const uint32_t count = get(0);
    // The stored count, the array size and the real length must agree. For an array of 2, 12 bytes
    // pass; 13 bytes also divide to 2 but leave a remainder of 1 and fail.
    if (count != static_cast<uint32_t>(arraySize) || (bytes.size() - 4) / 4 != count ||
        (bytes.size() - 4) % 4 != 0)
        return std::nullopt;
    std::vector<float> dark(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t bits = get(4 + 4 * size_t{i});
        std::memcpy(&dark[i], &bits, 4);
    }
    return dark;
}

// ---- The page ----------------------------------------------------------------------------------

PdaPageModel::PdaPageModel(std::string title, std::unique_ptr<ServicePda> pda,
                           std::unique_ptr<ServicePdaAcquire> acquire,
                           std::unique_ptr<ServiceShutter> shutter, bool administrator,
                           bool serviceAccess, std::string userFolder, std::string supportAddress,
                           support::Clock& clock, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_pda(std::move(pda)), m_acquire(std::move(acquire)),
      m_shutter(std::move(shutter)), m_userFolder(std::move(userFolder)),
      m_supportAddress(std::move(supportAddress)), m_clock(clock), m_hooks(std::move(hooks)) {
    // Tests the member because the parameter has already been moved from. Later methods use m_pda
    // without a null check and rely on this throw.
    if (!m_pda)
        throw PageError(kPdaNotInstalledText);
    m_state.Edit([&](PdaPageState& s) {
        s.administrator = administrator;
        s.serviceAccess = serviceAccess;
    });
}

std::string PdaPageModel::DarkCountPath() const {
    return (std::filesystem::path(m_userFolder) / "PDAdc").string();
}

// Hands on the result of StopWait. Step gives up its acquisition when this is false; the fixed
// pauses elsewhere ignore it.
bool PdaPageModel::Wait(std::chrono::milliseconds duration) {
    return StopWait(m_clock, duration, StopToken());
}

void PdaPageModel::BeginBusy() {
    DialogQelModel::BeginBusy();
    Wait(250ms);
}

// Does nothing if no mark is set, so EnableSetup(false) can call it whether or not the page is
// busy.
void PdaPageModel::EndBusy() {
    // The mark stays while the setup is unlocked.
    if (!State().lock || !IsBusy())
        return;
    Wait(50ms);
    DialogQelModel::EndBusy();
}

// Raises settingsWait before waiting, so that the next Step pauses while the current one gets time
// to finish. A nested call returns at once and does not wait again.
void PdaPageModel::BeginSettingsWait() {
    const PdaPageState s = State();
    if (s.settingsWait)
        return;
    Edit([](PdaPageState& st) { st.settingsWait = true; });
    BeginBusy();
    if (s.running) {
        // Waits about as long as one acquisition lasts, but at least 250 ms: 100 samples of 10 ms
        // give 1000 ms, while 10 samples of 5 ms give 50 and are raised to 250.
        const auto ms = static_cast<int64_t>(std::lround(s.sampleCount * s.settings.integrationMs));
        Wait(std::chrono::milliseconds(std::max<int64_t>(ms, 250)));
    } else {
        Wait(50ms);
    }
}

// The flag falls last, so Step keeps pausing until EndBusy has finished its own short wait.
void PdaPageModel::EndSettingsWait() {
    EndBusy();
    Edit([](PdaPageState& s) { s.settingsWait = false; });
}

// Saving needs a change, administrator rights, and either preset 2 or service access. The default
// button is its opposite: an administrator with a changed preset 2 can save but not set the
// default, while without administrator rights the default button stays on.
void PdaPageModel::MarkPresetChanged(bool changed) {
    Edit([&](PdaPageState& s) {
        s.presetChanged = changed;
        s.saveEnabled = changed && (s.preset == 2 || s.serviceAccess) && s.administrator;
        s.defaultEnabled = !s.saveEnabled;
    });
}

// Switches the setup controls together. Turning them off also tries to end the busy mark, which
// works only if lock is already true, so callers that lock the page set the flag first.
void PdaPageModel::EnableSetup(bool on) {
    Edit([&](PdaPageState& s) {
        s.setupEnabled = on;
        s.defaultEnabled = on;
        s.saveEnabled = on && s.administrator && s.presetChanged &&
                        (s.preset == 2 || s.serviceAccess);
        s.calibrationEnabled = on && s.serviceAccess && s.administrator;
    });
    if (!on)
        EndBusy();
}

// Without service access, presets 0 and 1 are held locked and the lock box itself is disabled, so
// the user cannot open them. Preset 2, or service access, makes the box usable but leaves the lock
// as it was.
void PdaPageModel::ApplyLockRule() {
    const PdaPageState s = State();
    if (!s.serviceAccess && s.preset < 2) {
        // Must come before EnableSetup(false), whose EndBusy returns early while the page is
        // unlocked.
        Edit([](PdaPageState& st) { st.lock = true; });
        EnableSetup(false);
        Edit([](PdaPageState& st) {
            st.lockBoxEnabled = false;
            st.defaultEnabled = false;
        });
    } else {
        Edit([](PdaPageState& st) {
            st.lockBoxEnabled = true;
            st.defaultEnabled = true;
        });
    }
}

// Throws when the PDA is not connected at the start; a connection lost later is handled by
// ReadStatus, which shows the page as offline.
void PdaPageModel::InitialiseDevices() {
    if (!m_pda->IsConnected())
        throw PageError(kPdaNotConnectedText);
    const int slot = m_pda->GetModuleSlot();
    Edit([&](PdaPageState& s) { s.moduleId = slot; });
    if (!State().administrator)
        CommandBox(MB_OK | MB_ICONINFORMATION, "%s", kPdaAdminNotice);
    ReadStatus();
    // ReadStatus may have enabled the default button through the lock rule, so the setup is
    // switched off after it. Service access then applies the lock rule once more.
    EnableSetup(false);
    if (State().serviceAccess)
        GrantServiceAccess();
}

// Initialises the PDA again before asking for its state. When it is offline, testing and setup are
// disabled and the old array values are left on the page.
void PdaPageModel::ReadStatus() {
    m_pda->Initialise();
    if (!m_pda->IsConnected()) {
        CommandBox(MB_OK | MB_ICONINFORMATION, "%s", kPdaOfflineText);
        Edit([](PdaPageState& s) {
            s.online = false;
            s.status = "Offline.";
            s.testEnabled = false;
        });
        EnableSetup(false);
        return;
    }
    const bool head = m_pda->IsAcquiring();
    const int size = m_pda->GetArraySize();
    const int preset = m_pda->GetCurrentPreset();
    const double a0 = m_pda->A0(), a1 = m_pda->A1(), a2 = m_pda->A2();
    Edit([&](PdaPageState& s) {
        s.online = true;
        s.status = "Online.";
        s.headConnected = head ? "Yes" : "No";
        s.arraySize = size;
        // A negative preset index is shown as preset 0, which also places it under the lock rule
        // for presets below 2.
        s.preset = preset < 0 ? 0 : preset;
        s.a0 = a0;
        s.a1 = a1;
        s.a2 = a2;
        s.testEnabled = m_acquire != nullptr;
        s.testStatus = "Ready";
    });
    ReadArray();
    ApplyLockRule();
}

// Refreshes the settings from the device, which works in microseconds while the page shows
// milliseconds: 1500 becomes 1.5.
bool PdaPageModel::ReadArray() {
    int integration = 0, scan = 0, gain = 0;
    double offset = 0.0;
    m_pda->GetIntegrationPeriod(&integration);
    m_pda->GetScanPeriod(&scan);
    m_pda->GetOffset(&offset);
    m_pda->GetGain(&gain);
    Edit([&](PdaPageState& s) {
        s.settings.integrationMs = integration / 1000.0;
        s.settings.scanMs = scan / 1000.0;
        s.settings.offset = offset;
        s.settings.gain = gain;
    });
    return true;
}

// Sends one setting to the device. The page takes over the whole of v first, though only the
// chosen value is sent, and the preset counts as changed even when the device reports a failure.
void PdaPageModel::SetValue(PdaSetting which, const PdaSettings& v) {
    Edit([](PdaPageState& s) { s.waitCursor = true; });
    BeginSettingsWait();
    Edit([&](PdaPageState& s) { s.settings = v; });
    ResultCode result = rc::kOk;
    {
        // Keeps an acquisition in Step from starting during the change; the wait stays inside the
        // lock so that the device has 250 ms to settle.
        std::lock_guard lock(PdaLock());
        switch (which) {
        case PdaSetting::IntegrationPeriod:
            result = m_pda->SetIntegrationPeriod(Microseconds(v.integrationMs));
            break;
        case PdaSetting::ScanPeriod:
            result = m_pda->SetScanPeriod(Microseconds(v.scanMs));
            break;
        case PdaSetting::Offset:
            result = m_pda->SetOffset(v.offset);
            break;
        case PdaSetting::Gain:
            result = m_pda->SetGain(v.gain);
            break;
        }
        Wait(250ms);
    }
    MarkPresetChanged(true);
    // Indexed by the value of PdaSetting, so the texts must stay in the order of its enumerators.
    static const char* const kFailed[] = {"Warning! Failed to set PDA Integration Period.\n",
                                          "Warning! Failed to set PDA Scan Period.\n",
                                          "Warning! Failed to set PDA Offset.\n",
                                          "Warning! Failed to set PDA Gain.\n"};
    if (result != rc::kOk)
        Warn(kFailed[static_cast<int>(which)]);
    // After a change of either period both are read back, so the page shows what the device
    // reports and not just what was asked for.
    if (which == PdaSetting::IntegrationPeriod || which == PdaSetting::ScanPeriod)
        ReadArray();
    Edit([](PdaPageState& s) { s.waitCursor = false; });
    EndSettingsWait();
}

// Sends all four settings in one locked pass. A failure does not stop the remaining calls; each
// adds 1 to the count, and a single warning covers them together.
void PdaPageModel::SetAll(const PdaSettings& v) {
    BeginSettingsWait();
    Edit([&](PdaPageState& s) { s.settings = v; });
    int failures = 0;
    {
        std::lock_guard lock(PdaLock());
        m_pda->UseFastScanning();
        failures += m_pda->SetScanPeriod(Microseconds(v.scanMs)) != rc::kOk;
        failures += m_pda->SetIntegrationPeriod(Microseconds(v.integrationMs)) != rc::kOk;
        failures += m_pda->SetOffset(v.offset) != rc::kOk;
        failures += m_pda->SetGain(v.gain) != rc::kOk;
        Wait(250ms);
    }
    MarkPresetChanged(true);
    if (failures > 0)
        Warn(kPdaSetAllFailedText);
    ReadArray();
    EndSettingsWait();
}

// Returns false when nothing was switched: for an index outside 0 to 2, for the current preset, on
// cancel, or when saving the old preset fails.
bool PdaPageModel::ChoosePreset(int index) {
    if (index < 0 || index > 2 || index == State().preset)
        return false;
    // Asked before anything changes. Yes must save successfully to go on, No drops the changes,
    // and Cancel keeps the current preset.
    if (State().presetChanged) {
        const int answer =
            CommandBox(MB_YESNOCANCEL | MB_ICONINFORMATION, "%s", kPdaPresetUnsavedText);
        if (answer == IDCANCEL)
            return false;
        if (answer == IDYES && !SavePreset()) {
            CommandBox(MB_OK | MB_ICONERROR, "%s", kPdaPresetSaveFailedText);
            return false;
        }
    }
    Edit([](PdaPageState& s) { s.waitCursor = true; });
    BeginSettingsWait();
    Wait(250ms);
    // Set before MarkPresetChanged and ApplyLockRule, which both decide by the preset held in the
    // state.
    Edit([&](PdaPageState& s) { s.preset = index; });
    {
        std::lock_guard lock(PdaLock());
        m_pda->UseFastScanning();
        m_pda->SelectPreset(index, true);
        Wait(250ms);
    }
    ReadArray();
    MarkPresetChanged(false);
    Edit([](PdaPageState& s) { s.waitCursor = false; });
    EndSettingsWait();
    // Comes last because MarkPresetChanged(false) has enabled the default button, which must be
    // off again for a locked preset.
    ApplyLockRule();
    return true;
}

// Writes the settings held in the page state to the current preset. The changed mark is cleared
// only on success, so a failed save still prompts on the next preset switch.
bool PdaPageModel::SavePreset() {
    const PdaPageState s = State();
    if (!s.administrator) {
        Warn(kPdaSaveAdminOnlyText);
        return false;
    }
    std::lock_guard lock(PdaLock());
    // The file is written only if selecting the preset succeeded. Scan time comes before
    // integration time in the arguments, and both are converted to microseconds.
    const bool ok = m_pda->SelectPreset(s.preset, false) == rc::kOk &&
                    m_pda->WritePresetFile(s.settings.offset, s.settings.gain,
                                           Microseconds(s.settings.scanMs),
                                           Microseconds(s.settings.integrationMs),
                                           s.administrator);
    if (!ok) {
        Warn(kPdaSavePresetErrorText);
        return false;
    }
    MarkPresetChanged(false);
    return true;
}

// Selects the current preset again under normal scanning and then returns to fast scanning. The
// final ReadArray replaces the values taken from v with those the device reports.
void PdaPageModel::SetAsDefault(const PdaSettings& v) {
    const int preset = State().preset;
    Edit([&](PdaPageState& s) { s.settings = v; });
    if (preset < 0 || preset > 2)
        return;
    Edit([](PdaPageState& s) { s.waitCursor = true; });
    BeginSettingsWait();
    {
        std::lock_guard lock(PdaLock());
        m_pda->UseNormalScanning();
        m_pda->SelectPreset(preset, true);
        Wait(1000ms);
        // After the fixed second, polls every 100 ms for at most 5 s. The result is not used, so
        // the page carries on after a timeout too.
        WaitWhileBusy(m_clock, StopToken(), [this] { return m_pda->IsBusy(); }, 100ms, 5000ms);
    }
    m_pda->UseFastScanning();
    ReadArray();
    Edit([](PdaPageState& s) { s.waitCursor = false; });
    EndSettingsWait();
}

// Returns the resulting lock state, not success: a request to unlock preset 0 or 1 without service
// access returns true because the page stays locked.
bool PdaPageModel::SetLock(bool on) {
    if (on) {
        Edit([](PdaPageState& s) { s.lock = true; });
        EnableSetup(false);
        return true;
    }
    const PdaPageState s = State();
    if (!s.serviceAccess && s.preset < 2) {
        Edit([](PdaPageState& st) { st.lock = true; });
        return true;
    }
    Edit([](PdaPageState& st) { st.lock = false; });
    // This busy mark is meant to last: EndBusy leaves it alone while lock is false, and locking
    // the page again removes it.
    BeginBusy();
    EnableSetup(true);
    return false;
}

// Applies the lock rule again so that the lock box becomes usable for presets 0 and 1. The page
// stays locked until SetLock(false).
void PdaPageModel::GrantServiceAccess() {
    Edit([](PdaPageState& s) { s.serviceAccess = true; });
    ApplyLockRule();
}

// Asks for confirmation, sets the coefficients and recomputes the wavelengths. Success is judged
// by ComputeWavelengths, and storing the values is a separate step for administrators only.
void PdaPageModel::SetCalibration(double a0, double a1, double a2) {
    Edit([](PdaPageState& s) { s.waitCursor = true; });
    BeginSettingsWait();
    const int answer = CommandBox(
        MB_YESNO | MB_ICONQUESTION,
        "You are about to change the PDA calibration values.\n\nThe new values are:\nA0:\t%+.10e\n"
        "A1:\t%+.10e\nA2:\t%+.10e\nAre you sure you want to change the PDA Settings?\n",
        a0, a1, a2);
    bool computed = false;
    if (answer == IDYES) {
        std::lock_guard lock(PdaLock());
        m_pda->SetCalibration(a0, a1, a2);
        computed = m_pda->ComputeWavelengths();
    }
    if (computed) {
        bool saved = false;
        if (State().administrator) {
            saved = m_pda->WriteConfig() == rc::kOk;
            m_pda->Initialise();
            if (!saved)
                Warn(support::Format("Warning!\n\nThe PDA calibration values could not be saved."
                                     "\nPlease contact %s.\n",
                                     m_supportAddress.c_str()));
        } else {
            CommandBox(MB_OK | MB_ICONINFORMATION,
                          "Notice!\n\nOnly users with administrative privileges can save the PDA "
                          "calibration values.\n");
        }
        // Reached both by users without administrator rights and after a failed write; the new
        // coefficients are still shown on the page.
        if (!saved)
            Warn(kPdaCalNotSavedText);
        Wait(100ms);
        Edit([&](PdaPageState& s) {
            s.a0 = a0;
            s.a1 = a1;
            s.a2 = a2;
        });
        ReadArray();
    } else {
        Warn(support::Format("Warning!\n\nThe PDA calibration values could not be set.\nPlease "
                             "contact %s.\n",
                             m_supportAddress.c_str()));
        // Takes the coefficients back from the device, so the page does not keep showing the
        // entered ones.
        Edit([&](PdaPageState& s) {
            s.a0 = m_pda->A0();
            s.a1 = m_pda->A1();
            s.a2 = m_pda->A2();
        });
    }
    Edit([](PdaPageState& s) { s.waitCursor = false; });
    EndSettingsWait();
}

// ---- Test runs and dark counts -----------------------------------------------------------------

bool PdaPageModel::Start(int sampleCount, bool autoRepeat) {
    // Only prepares the state for a run; the frames are read by Step. A second start is refused
    // until EndRun clears running.
    if (!m_acquire || State().running)
        return false;
    Edit([&](PdaPageState& s) {
        s.sampleCount = std::max(1, sampleCount);
        s.autoRepeat = autoRepeat;
        s.running = true;
        s.darkRun = false;
    });
    BeginBusy();
    Edit([](PdaPageState& s) { s.testStatus = "Running..."; });
    Wait(50ms);
    // Cleared last, so that a stop left from an earlier run makes Step pause until the new run is
    // fully set up.
    Edit([](PdaPageState& s) { s.stop = false; });
    return true;
}

// Prepares a run like Start, but with the light blocked first and darkRun set, which makes Step
// store its result as dark counts. Without a connected shutter the user has to confirm, and
// anything but OK undoes the busy mark.
bool PdaPageModel::MeasureDark() {
    if (!m_acquire || State().running)
        return false;
    BeginBusy();
    if (m_shutter && m_shutter->IsConnected()) {
        // A shutter that has to close gets 400 ms plus the common 100 ms; one already closed costs
        // only the 100 ms.
        if (!m_shutter->IsClosed()) {
            m_shutter->Close();
            Wait(400ms);
        }
        Wait(100ms);
    } else if (CommandBox(MB_OKCANCEL | MB_ICONINFORMATION, "%s", kPdaShutterQuestion) !=
               IDOK) {
        EndBusy();
        return false;
    }
    Edit([](PdaPageState& s) {
        s.running = true;
        s.darkRun = true;
        s.testStatus = "Measuring Darkcount...";
    });
    Wait(50ms);
    // With autoRepeat off, ContinueRun is false after the first Step, so a dark measurement is one
    // acquisition of 1000 samples.
    Edit([](PdaPageState& s) {
        s.stop = false;
        s.autoRepeat = false;
        s.sampleCount = 1000;
    });
    return true;
}

// Performs one acquisition and plots it. It works from a snapshot of the state, so a stop or a new
// sample count set meanwhile takes effect in the next Step. A pause or an unconfigured PDA also
// returns kOk; only an acquisition that did not finish returns an error.
ResultCode PdaPageModel::Step() {
    const PdaPageState s = State();
    if (s.settingsWait || s.stop) {
        Edit([](PdaPageState& st) { st.testStatus = "Paused..."; });
        Wait(500ms);
        return rc::kOk;
    }
    const std::vector<float> wavelengths = m_pda->GetWavelengths();
    const int size = m_pda->GetArraySize();
    if (wavelengths.empty() || size <= 0) {
        Edit([](PdaPageState& st) { st.testStatus = "PDA not configured!"; });
        return rc::kOk;
    }
    Edit([](PdaPageState& st) { st.step = true; });
    Wait(2ms);
    Edit([](PdaPageState& st) { st.testStatus = "Running"; });
    ResultCode result = rc::kOk;
    {
        // Held through the whole acquisition, so locked settings changes wait until the frames are
        // copied or the wait gives up.
        std::lock_guard lock(PdaLock());
        m_acquire->SetMode(m_acquire->GetMode() & ~32);
        m_acquire->SetSampleCount(s.sampleCount);
        m_acquire->ReadFrames();
        Wait(10ms);
        const int frames = m_acquire->GetChannelCount();
        // One acquisition takes the sample count times the integration
        // period; 5 s more is plenty for the copy.
        const auto bound = std::chrono::milliseconds(static_cast<int64_t>(
                               std::ceil(s.sampleCount * std::max(0.0, s.settings.integrationMs)))) +
                           5000ms;
        // One deadline covers both waits below: 100 samples of 10 ms allow 1000 + 5000 = 6000 ms
        // in total, not for each.
        const auto deadline = m_clock.Now() + bound;
        auto waitFor = [&](const std::function<bool()>& pending) {
            while (pending()) {
                if (m_clock.Now() >= deadline)
                    return false;
                if (!Wait(10ms))
                    return false;
            }
            return true;
        };
        // Waits first for the acquisition, then for the copy. The frame index counts from 0, so
        // with 4 frames the copy is complete at 3. An interrupted wait is reported as a timeout as
        // well.
        if (!waitFor([&] { return m_acquire->IsAcquiring(); }) ||
            !waitFor([&] { return m_acquire->GetCurrentCopiedFrame() < frames - 1; }))
            result = rc::kEUTimedOut;
    }
    if (result != rc::kOk) {
        Edit([](PdaPageState& st) {
            st.testStatus = "Acquisition timed out.";
            st.step = false;
        });
        return result;
    }
    std::vector<float> data = m_acquire->GetChannelData();
    // Makes the data match the array size: missing values become 0 and surplus ones are dropped.
    data.resize(static_cast<size_t>(size), 0.0f);
    if (s.darkRun) {
        // Must precede SaveDarkCounts, which reads the counts back from the acquisition to write
        // them. A failed save only warns, and the plot still follows.
        m_acquire->SetDarkCounts(data);
        std::string why;
        if (!SaveDarkCounts(&why))
            Warn(support::WithWriteReason(kPdaDarkNotSavedText, why));
    }
    Plot(wavelengths, data);
    Edit([](PdaPageState& st) { st.step = false; });
    return rc::kOk;
}

bool PdaPageModel::ContinueRun() const {
    const PdaPageState s = State();
    return s.running && !s.stop && s.autoRepeat;
}

// Clears the run flags before EndBusy. If the setup is unlocked, the busy mark outlasts the run.
void PdaPageModel::EndRun() {
    Edit([](PdaPageState& s) {
        s.testStatus = "Ready";
        s.running = false;
        s.darkRun = false;
    });
    EndBusy();
}

// Only sets a flag. An acquisition in progress finishes first, then ContinueRun turns false and a
// further Step would pause.
void PdaPageModel::Stop() {
    Edit([](PdaPageState& s) { s.stop = true; });
}

void PdaPageModel::SetAutoRepeat(bool on) {
    Edit([&](PdaPageState& s) { s.autoRepeat = on; });
}

// Makes one point per wavelength and uses 0 where values run short. The new plotVersion marks the
// series as changed.
void PdaPageModel::Plot(const std::vector<float>& wavelengths, const std::vector<float>& values) {
    std::vector<std::pair<double, double>> points;
    points.reserve(wavelengths.size());
    for (size_t i = 0; i < wavelengths.size(); ++i)
        points.emplace_back(wavelengths[i], i < values.size() ? values[i] : 0.0f);
    Edit([&](PdaPageState& s) {
        s.series = std::move(points);
        s.hasSeries = true;
        s.limitsSet = false;
        ++s.plotVersion;
    });
}

// Returns whether the user's own file was written; the device's copy, made for administrators
// only, does not affect the result. When why is given, it receives the reason for a failure.
bool PdaPageModel::SaveDarkCounts(std::string* why) {
    if (!m_acquire || m_pda->GetArraySize() < 1)
        return false;
    BeginSettingsWait();
    if (State().administrator)
        m_acquire->SaveDarkCurrent();
    std::error_code error;
    std::filesystem::create_directories(m_userFolder, error);
    if (error) {
        if (why)
            *why = m_userFolder + ": " + error.message();
        EndSettingsWait();
        return false;
    }
    const std::string bytes = EncodeDarkCounts(m_acquire->GetDarkCounts());
    const bool ok = support::WriteFileSafely(
        DarkCountPath(),
        [&](std::ostream& out) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        },
        support::IfExists::Replace, why);
    EndSettingsWait();
    return ok;
}

// Tries the user's file first and falls back to the dark current kept by the acquisition, which is
// then saved as the user's file for the next recall.
bool PdaPageModel::RecallDarkCounts() {
    const int size = m_pda->GetArraySize();
    if (!m_acquire || size <= 0)
        return false;
    std::ifstream in(DarkCountPath(), std::ios::binary);
    if (in) {
        // Never more than the array's file can hold.
        const size_t limit = 4 + 4 * static_cast<size_t>(size);
        // The extra byte exposes a file that is too long: for 512 values the limit is 2052, and
        // 2053 bytes read leave a remainder in DecodeDarkCounts, which refuses them.
        std::string bytes(limit + 1, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
        if (auto dark = DecodeDarkCounts(bytes, size)) {
            m_acquire->SetDarkCounts(std::move(*dark));
            return true;
        }
    }
    if (m_acquire->LoadDarkCurrent() != rc::kOk)
        return false;
    return SaveDarkCounts();
}

void PdaPageModel::Recall() {
    Edit([](PdaPageState& s) { s.waitCursor = true; });
    BeginSettingsWait();
    ReadArray();
    const bool ok = RecallDarkCounts();
    CommandBox(MB_OK | MB_ICONINFORMATION, "%s", ok ? kPdaRecallOkText : kPdaRecallFailedText);
    ShowDarkCounts();
    Edit([](PdaPageState& s) { s.waitCursor = false; });
    EndSettingsWait();
}

void PdaPageModel::Clear() {
    if (!m_acquire)
        return;
    Edit([](PdaPageState& s) { s.waitCursor = true; });
    BeginSettingsWait();
    // Replaces the counts in the acquisition with zeros and leaves the saved file alone, so Recall
    // can bring them back. The max keeps a negative size from turning into a huge vector length.
    m_acquire->SetDarkCounts(std::vector<float>(static_cast<size_t>(std::max(0, m_pda->GetArraySize())), 0.0f));
    ReadArray();
    Edit([](PdaPageState& s) { s.waitCursor = false; });
    EndSettingsWait();
}

void PdaPageModel::ShowDarkCounts() {
    const std::vector<float> wavelengths = m_pda->GetWavelengths();
    if (wavelengths.empty()) {
        Edit([](PdaPageState& s) { s.testStatus = "PDA not configured!"; });
        return;
    }
    const std::vector<float> dark = m_acquire ? m_acquire->GetDarkCounts() : std::vector<float>{};
    // The limits start reversed so that ordinary points pull them into place; if they do not end
    // up apart, the fixed ranges below are used.
    double xMin = 1000.0, xMax = 0.0, yMin = 2.5, yMax = -2.5;
    for (size_t i = 0; i < wavelengths.size(); ++i) {
        const double x = wavelengths[i];
        const double y = i < dark.size() ? dark[i] : 0.0;
        xMin = std::min(xMin, x);
        xMax = std::max(xMax, x);
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    }
    if (!(xMax > xMin)) {
        xMin = 160.0;
        xMax = 780.0;
    }
    // With no dark counts every y is 0, so both limits meet at 0 and the axis is opened to -0.1 to
    // 0.1.
    if (!(yMax > yMin)) {
        yMin = -0.1;
        yMax = 0.1;
    }
    // Has to run before the limits are stored, because Plot resets limitsSet.
    Plot(wavelengths, dark);
    Edit([&](PdaPageState& s) {
        s.xMin = xMin;
        s.xMax = xMax;
        s.yMin = yMin;
        s.yMax = yMax;
        s.limitsSet = true;
    });
}

} // namespace service
