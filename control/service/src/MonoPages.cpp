/*
 * Runs the service pages of monochromators: an electronics-unit page, an emission/QZ page and a
 * page with two slits. A page talks to its device through ServiceMono, which WrapMono builds
 * around a device object, and keeps what it shows in a state changed through Edit. A set command
 * marks the state as moving, sends tenths of a nanometre, joins the poll and posts the new value
 * to the main window. OnRefresh then follows the move, and when the drives have arrived a
 * process-wide flag per page kind asks for one last full read. The Heard methods take in moves
 * started elsewhere by marking them pending, so that the next OnRefresh follows them too.
 */
#include "service/MonoPages.h"
#include "service/CommandLife.h"

#include "service/ServiceWorker.h"

#include "devices/EUMono.h"
#include "devices/Motor.h"
#include "support/Clock.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <cmath>
#include <limits>
#include <utility>

using namespace std::chrono_literals;

namespace service {

namespace {

// A monochromator of the device families.
class FamilyMono : public ServiceMono {
public:
    // The cast gives null for a monochromator that is not an EUMono; the methods that need one
    // then answer with a fixed default instead of failing.
    explicit FamilyMono(Mono& mono) : m_mono(mono), m_eu(dynamic_cast<EUMono*>(&mono)) {}

    bool Initialise() override { return m_mono.Initialise(); }
    bool IsConnected() override { return m_mono.IsConnected(); }
    // A null name becomes an empty string, because building a std::string from a null pointer is
    // undefined.
    std::string GetName() override {
        const char* name = m_mono.GetName();
        return name ? name : "";
    }
    bool IsBusy() override { return m_mono.IsBusy(); }
    bool IsReady() override { return m_mono.IsReady(); }
    ResultCode GetWavelength(int32_t* tenths) override { return m_mono.GetWavelength(tenths); }
    ResultCode SetWavelength(int32_t tenths) override { return m_mono.SetWavelength(tenths); }
    ResultCode GetBandwidth(int32_t* tenths) override { return m_mono.GetBandwidth(tenths); }
    ResultCode SetBandwidth(int32_t tenths) override { return m_mono.SetBandwidth(tenths); }
    ResultCode MoveTo(int32_t wavelength, int32_t bandwidth) override {
        return m_mono.MoveTo(wavelength, bandwidth);
    }
    ResultCode GetSlit1(int32_t* tenths) override { return m_mono.GetSlit1(tenths); }
    ResultCode SetSlit1(int32_t tenths) override { return m_mono.SetSlit1(tenths); }
    ResultCode GetSlit2(int32_t* tenths) override { return m_mono.GetSlit2(tenths); }
    ResultCode SetSlit2(int32_t tenths) override { return m_mono.SetSlit2(tenths); }
    void GetMinWavelength(int32_t* tenths) override { m_mono.GetMinWavelength(tenths); }
    void GetMaxWavelength(int32_t* tenths) override { m_mono.GetMaxWavelength(tenths); }
    ResultCode MeasureTemperature() override { return m_mono.MeasureTemperature(); }
    ResultCode GetTemperature(float* degrees) override { return m_mono.GetTemperature(degrees); }
    bool Park() override { return m_mono.Park(); }
    // Without an EUMono nothing counts as parked, so a page over such a device does not enter its
    // parked display through this query.
    bool IsParked() override { return m_eu && m_eu->IsParked(); }
    ResultCode HomeDrives() override { return m_eu ? m_eu->HomeDrives() : 1; }
    void MarkPositionUnknown() override {
        if (m_eu)
            m_eu->MarkPositionUnknown();
    }
    std::string GetCalibrationPath() override { return m_eu ? m_eu->GetCalibrationPath() : ""; }
    float GetCalTemp() override { return m_eu ? m_eu->GetCalTemp() : 0.0f; }
    ResultCode ReloadCalibration() override { return m_eu ? m_eu->ReloadCalibration() : 1; }
    // False also when there is no EUMono or no slit motor, so a caller cannot tell a missing slit
    // drive from one still under way.
    bool SlitAtTarget() override {
        Motor* slit = m_eu ? m_eu->GetSlitMotor() : nullptr;
        return slit && slit->IsAtTarget();
    }

private:
    // Borrowed, not owned: the device must outlive this wrapper, and destroying the wrapper leaves
    // the device alone.
    Mono& m_mono;
    // The same object as m_mono, seen as an EUMono, or null.
    EUMono* m_eu;
};

// Sends once more after pause when the first answer is busy.
template <class Fn> ResultCode WithBusyRetry(support::Clock& clock, std::chrono::milliseconds pause, Fn call) {
    // At most two sends are made. The second answer goes back as it is, even if it is busy again,
    // so callers still have to handle kEUBusy.
    ResultCode rc = call();
    if (rc == rc::kEUBusy) {
        clock.Sleep(pause);
        rc = call();
    }
    return rc;
}

void Box(unsigned style, const std::string& text) {
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands.
    CommandBox(style, "%s", text.c_str());
}

} // namespace

// Null in gives null out, and the page models take a null ServiceMono as no monochromator at all.
std::unique_ptr<ServiceMono> WrapMono(Mono* mono) {
    if (!mono)
        return nullptr;
    return std::make_unique<FamilyMono>(*mono);
}

// Turns nanometres into the tenths the devices take, rounded to the nearest for positive values:
// 500.06 gives 5000.6, plus 0.5 is 5001.1, cut to 5001, while 500.04 gives 5000.9 and is cut to
// 5000. Values beyond int32_t are held at its ends.
int32_t MonoTenths(double nm) {
    const double tenths = std::trunc(nm * 10.0 + 0.5);
    // Written as a negation so that NaN, for which every comparison is false, lands here too.
    // Casting NaN or a value out of range to an integer would be undefined.
    if (!(tenths > std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (tenths >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(tenths);
}

std::string MonoErrorText(const std::string& supportAddress) {
    return "The Monochromator reported that an error has occurred.\n\nTry performing a self test.\n"
           "Report any instrument failures to ORV Technical Support at " +
           supportAddress;
}

std::string MonoInitFailedText(const std::string& supportAddress) {
    return "The Monochromator failed to initialise.\n\nTry re-initialising the instrument.  If "
           "necessary perform a self-test.\nIf the intrument shows any failed tests contact ORV "
           "technical support at " +
           supportAddress + ".";
}

std::string SlitDriveErrorText(const std::string& supportAddress) {
    return "The Monochromator reported that the slit drive mechanism is showing an error "
           "condition.\n\nTry shutting down the Qel-Data software and restarting the "
           "electronics.\n\nIf the problem persists contact ORV technical support at " +
           supportAddress;
}

std::string MonoCalibrationLoadText(const std::string& supportAddress) {
    return "There was a problem loading the calibration file for the monochromator.\n\nPlease "
           "contact Technical Support at " +
           supportAddress;
}

// ---- Electronics-unit monochromator page ---------------------------------------------

EUMonoPageModel::EUMonoPageModel(std::string title, std::unique_ptr<ServiceMono> mono,
                                 support::Clock& clock, std::string supportAddress, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_mono(std::move(mono)), m_clock(clock),
      m_address(std::move(supportAddress)), m_hooks(std::move(hooks)) {}

// One flag for the whole process, shared by all pages of this class. OnRefresh raises it while it
// follows a move and lowers it after the one full read that comes once the move is over.
std::atomic<bool>& EUMonoPageModel::FinalRead() {
    static std::atomic<bool> flag{false};
    return flag;
}

// Hands over the page's stop token with the time, which the plain m_clock.Sleep used between
// retries does not get.
void EUMonoPageModel::Sleep(int ms) {
    StopWait(m_clock, std::chrono::milliseconds(ms), StopToken());
}

// The three expected refusals get a plain box with their own text; any other code is shown as an
// instrument error. kNoSlitDrive has no text here, since SetBandwidth returns before it would be
// shown.
void EUMonoPageModel::ShowCode(ResultCode rc) {
    if (rc == rc::kEUBusy)
        Box(MB_OK, kMonoBusyText);
    else if (rc == rc::kMonoIllegalWavelength)
        Box(MB_OK, kWavelengthRangeText);
    else if (rc == rc::kMonoIllegalBandwidth)
        Box(MB_OK, kBandwidthRangeText);
    else
        Box(MB_OK | MB_ICONERROR, MonoErrorText(m_address));
}

void EUMonoPageModel::InitialiseDevices() {
    // This limit stands when there is no monochromator or it fails to initialise. Otherwise the
    // device's own maximum replaces it, for example 11000 tenths becoming 1100.0.
    double maximum = 1750.0;
    if (m_mono && m_mono->Initialise()) {
        int32_t tenths = 0;
        m_mono->GetMaxWavelength(&tenths);
        maximum = tenths / 10.0;
    }
    Edit([&](EUMonoPageState& s) { s.maxWavelength = maximum; });
    // False means either a failed initialisation or a device that initialised but is not
    // connected; both leave the controls disabled.
    if (!ReadDeviceInfo()) {
        Edit([&](EUMonoPageState& s) { SetAll(s, false); });
        Box(MB_OK | MB_ICONERROR, MonoInitFailedText(m_address));
    }
}

// Fills in the identity and calibration fields and then the live readings. The device is asked
// before Edit is entered, so the edit itself just copies values. Returns true only for a device
// that is both initialised and connected.
bool EUMonoPageModel::ReadDeviceInfo() {
    if (m_mono && m_mono->Initialise()) {
        const std::string file = m_mono->GetCalibrationPath();
        const float calTemp = m_mono->GetCalTemp();
        float degrees = 0.0f;
        const bool haveTemp = m_mono->GetTemperature(&degrees) == rc::kOk;
        const std::string name = m_mono->GetName();
        Edit([&](EUMonoPageState& s) {
            s.calibrationFile = file;
            s.calibrationTemperature = support::Format("%.2f C", calTemp);
            // A failed temperature read leaves the earlier text in place rather than showing 0.0.
            if (haveTemp)
                s.temperature = support::Format("%.1f", degrees);
            s.status = "Ready.";
            s.monoId = name;
            s.ready = true;
        });
        // Comes after the edit above on purpose: it replaces "Ready." with "Parked.", "Updating."
        // or "Error." where one of these applies.
        ReadAll();
        if (m_mono->IsConnected()) {
            // The temperature text set above was read before this measurement, so it does not show
            // this result.
            m_mono->MeasureTemperature();
            return true;
        }
        Edit([](EUMonoPageState& s) { s.status = "Offline."; });
        return false;
    }
    Edit([](EUMonoPageState& s) { s.status = "Initialisation Failure."; });
    return false;
}

// The full read of both axes. The order of the checks matters: a lost connection ends it first,
// then a parked monochromator, whose readings are not shown, and only then are busy and ready
// looked at.
void EUMonoPageModel::ReadAll() {
    if (!m_mono)
        return;
    if (!m_mono->IsConnected()) {
        Edit([&](EUMonoPageState& s) {
            SetAll(s, false);
            s.status = "Error.";
        });
        Box(MB_OK | MB_ICONERROR, MonoErrorText(m_address));
        return;
    }
    if (m_mono->IsParked()) {
        // Parked by this page before it closed, or by another: the page
        // shows it parked as the page that parked it does.
        Edit([](EUMonoPageState& s) { ShowParked(s); });
        return;
    }
    // Asked once and kept, so that the state, the early return in the last edit and the joining of
    // the poll all agree even if the drives arrive in between.
    const bool busy = m_mono->IsBusy();
    // A device that is neither busy nor ready takes neither branch and keeps its status text; the
    // reads below still go ahead.
    if (!busy && m_mono->IsReady())
        Edit([&](EUMonoPageState& s) {
            SetAll(s, true);
            s.moving = false;
            s.reached = "Yes";
            s.status = "Ready.";
            s.wavelengthPending = s.bandwidthPending = false;
        });
    else if (busy)
        // A move started before the page opened (by a page closed while it
        // went on, or a run): the page follows it to its end.
        Edit([&](EUMonoPageState& s) {
            SetAll(s, false);
            s.moving = s.wavelengthPending = true;
            s.reached = "No";
            s.status = "Updating.";
        });
    int32_t wavelength = 0;
    const ResultCode wrc = m_mono->GetWavelength(&wavelength);
    int32_t bandwidth = 0;
    const ResultCode brc = m_mono->GetBandwidth(&bandwidth);
    const bool ready = m_mono->IsReady();
    const bool slitThere = m_mono->SlitAtTarget();
    Edit([&](EUMonoPageState& s) {
        // This must run before the ready check further down. A failed read disables the group, but
        // a ready drive gets it back, so the user can still send a new wavelength while the old
        // one is marked unknown.
        ShowWavelengthRead(s, wrc, wavelength);
        // No slit drive is a property of the instrument and not a failed read: the group is
        // switched off, but the bandwidth is not marked unknown.
        if (brc != rc::kNoSlitDrive)
            ShowBandwidthRead(s, brc, bandwidth);
        else
            s.bandwidthGroup = false;
        if (busy)
            return; // the poll enables the groups when the drives arrive
        if (ready) {
            s.wavelengthGroup = true;
            s.wavelengthPending = false;
        }
        if (slitThere) {
            s.bandwidthGroup = true;
            s.bandwidthPending = false;
        }
    });
    if (busy)
        m_hooks.JoinPoll(2);
}

// A good read also ends the dashes left by a park. A failed one keeps the old number in the state
// but marks it unknown, so code that uses wavelength must check wavelengthUnknown first.
void EUMonoPageModel::ShowWavelengthRead(EUMonoPageState& s, ResultCode rc, int32_t tenths) {
    if (rc == rc::kOk) {
        s.wavelength = tenths / 10.0;
        s.wavelengthUnknown = false;
        s.dashes = false;
        return;
    }
    s.wavelengthGroup = false;
    s.wavelengthUnknown = true;
    // The drives stand at their targets, but at which wavelength is not
    // known: no "Yes" beside a value that was not read.
    if (s.reached == "Yes")
        s.reached = "Unknown";
}

// Works like the wavelength version, except that a failure leaves "reached" alone.
void EUMonoPageModel::ShowBandwidthRead(EUMonoPageState& s, ResultCode rc, int32_t tenths) {
    if (rc == rc::kOk) {
        s.bandwidth = tenths / 10.0;
        s.bandwidthUnknown = false;
        s.dashes = false;
        return;
    }
    s.bandwidthGroup = false;
    s.bandwidthUnknown = true;
}

// The one description of a parked page, used by the page that parked and by pages that find the
// device parked. It leaves the wavelength and bandwidth numbers as they are; dashes says that they
// are not to be shown or relied on.
void EUMonoPageModel::ShowParked(EUMonoPageState& s) {
    s.wavelengthGroup = s.bandwidthGroup = false;
    s.parked = true;
    s.moving = false;
    s.wavelengthPending = s.bandwidthPending = false;
    s.status = "Parked.";
    s.reached = "Yes";
    s.dashes = true;
}

// Shows the move as begun before anything is sent, holds the busy mark just for the send, and
// leaves the arrival to the poll. A refusal leads to a new read of the device, since the state
// already shows a wavelength that was not accepted.
void EUMonoPageModel::SetWavelength(double nm) {
    if (!m_mono)
        return;
    Edit([&](EUMonoPageState& s) {
        s.status = "Setting wavelength.";
        s.wavelength = nm;
        s.dashes = s.wavelengthUnknown = false;
        s.reached = "No";
        SetAll(s, false);
        s.wavelengthPending = s.moving = true;
    });
    BeginBusy();
    const int32_t tenths = MonoTenths(nm);
    const ResultCode rc = WithBusyRetry(m_clock, 2ms, [&] { return m_mono->SetWavelength(tenths); });
    EndBusy();
    if (rc != rc::kOk) {
        ShowCode(rc);
        // The update request: the page reads its monochromator again.
        if (m_mono->IsConnected()) {
            // wavelengthPending is still true at this point, so OnRefresh goes to UpdateStatus,
            // which enables the groups again if the drives stand ready.
            OnRefresh();
        } else {
            Edit([&](EUMonoPageState& s) {
                SetAll(s, false);
                s.status = "Error.";
            });
            Box(MB_OK | MB_ICONERROR, MonoErrorText(m_address));
        }
        return;
    }
    // Reached only when the device took the command, so a refused wavelength is not announced to
    // the main window.
    m_hooks.JoinPoll(2);
    m_hooks.PostMain(kMainMonoWavelength, nm);
}

// Disables the bandwidth group alone and sets moving without bandwidthPending. OnRefresh therefore
// follows this move through UpdateStatus, and the new bandwidth is read back by the final ReadAll.
void EUMonoPageModel::SetBandwidth(double nm) {
    if (!m_mono)
        return;
    Edit([&](EUMonoPageState& s) {
        s.status = "Setting bandwidth.";
        s.bandwidth = nm;
        s.dashes = s.bandwidthUnknown = false;
        s.bandwidthGroup = false;
        s.moving = true;
        s.reached = "No";
    });
    BeginBusy();
    const int32_t tenths = MonoTenths(nm);
    const ResultCode rc = WithBusyRetry(m_clock, 25ms, [&] { return m_mono->SetBandwidth(tenths); });
    EndBusy();
    if (rc == rc::kNoSlitDrive)
        return;
    if (rc != rc::kOk) {
        ShowCode(rc);
        return;
    }
    m_hooks.JoinPoll(2);
    m_hooks.PostMain(kMainMonoBandwidth, nm);
}

// Returns true only when the page is parked and nothing was sent. False covers a move that started
// as well as a missing device and a refusal, so it does not tell the caller that the move is under
// way.
bool EUMonoPageModel::SetBoth(double wavelength, double bandwidth) {
    if (m_state.Read([](const EUMonoPageState& s) { return s.parked; }))
        return true;
    if (!m_mono || !m_mono->Initialise())
        return false;
    Edit([&](EUMonoPageState& s) {
        s.wavelength = wavelength;
        s.bandwidth = bandwidth;
        s.dashes = s.wavelengthUnknown = s.bandwidthUnknown = false;
        s.status = "Setting mono.";
        s.moving = s.wavelengthPending = true;
        s.reached = "No";
        SetAll(s, false);
    });
    BeginBusy();
    const int32_t w = MonoTenths(wavelength);
    ResultCode rc = m_mono->MoveTo(w, MonoTenths(bandwidth));
    // A busy unit is sent the wavelength alone: the bandwidth stays as it was.
    const bool bandwidthSent = rc == rc::kOk;
    if (rc == rc::kEUBusy) {
        m_clock.Sleep(20ms);
        // The answer to this second send is final: another busy answer is shown to the user and
        // ends the call.
        rc = m_mono->SetWavelength(w);
    }
    EndBusy();
    if (rc != rc::kOk) {
        ShowCode(rc);
        return false;
    }
    m_hooks.JoinPoll(2);
    m_hooks.PostMain(kMainMonoWavelength, wavelength);
    // Announced only if MoveTo was accepted. After the fallback to the wavelength alone, the main
    // window would otherwise hear of a bandwidth that was never sent.
    if (bandwidthSent)
        m_hooks.PostMain(kMainMonoBandwidth, bandwidth);
    return false;
}

// Picks one step per call. After SetWavelength, calls go to UpdateStatus and raise FinalRead;
// arrival clears wavelengthPending and moving; the next call finds all idle, does one ReadAll and
// lowers the flag; later calls then do nothing until something moves. A pending wavelength is
// dealt with before a pending bandwidth.
void EUMonoPageModel::OnRefresh() {
    if (!m_mono)
        return;
    const EUMonoPageState s = m_state.Snapshot();
    if (s.parked) {
        // A parked monochromator stays parked (and shown so) until it moves:
        // by a reset here, or by a run or another window.
        // Until then the page keeps looking, at its slowest list: a drive
        // moved from its motor's page ends the park as well.
        if (m_mono->IsParked())
            return;
        // The park has ended elsewhere. The flags are cleared first because ReadAll does not clear
        // parked itself, and the next refresh would come back to this branch.
        Edit([](EUMonoPageState& t) {
            t.parked = t.dashes = false;
            t.status = "Updating.";
            t.reached = "No";
        });
        ReadAll();
        return;
    }
    if (!s.moving)
        m_hooks.LeavePoll();
    if (s.wavelengthPending) {
        UpdateStatus();
    } else if (s.bandwidthPending) {
        UpdateSecondStatus();
    } else if (!s.moving && !m_mono->IsBusy()) {
        // moving is read afresh, because the snapshot is older than the call to IsBusy: a command
        // begun in between must not have its state overwritten by a full read meant for the move
        // before it.
        if (FinalRead().load() && !m_state.Read([](const EUMonoPageState& t) { return t.moving; })) {
            ReadAll();
            FinalRead() = false;
        }
        return;
    } else {
        UpdateStatus();
    }
    // Reached by the branches that were following something, so each of them owes the page one
    // full read once all is quiet.
    FinalRead() = true;
}

void EUMonoPageModel::UpdateStatus() {
    UpdateAxis(false);
}

void EUMonoPageModel::UpdateSecondStatus() {
    UpdateAxis(true);
}

// One step in following a move. Arrival of the wavelength is judged by IsReady and that of the
// bandwidth by SlitAtTarget, each only when the unit is not busy. Just the flag of the axis asked
// for is cleared, so when both are pending one call finishes the wavelength and a later one the
// bandwidth.
void EUMonoPageModel::UpdateAxis(bool bandwidth) {
    if (!m_mono)
        return;
    // Unlike ReadAll this shows no message box, which would come up again at each refresh while
    // the connection is down.
    if (!m_mono->IsConnected()) {
        Edit([&](EUMonoPageState& s) {
            SetAll(s, false);
            s.status = "Error.";
        });
        return;
    }
    if (!m_mono->IsBusy() && (bandwidth ? m_mono->SlitAtTarget() : m_mono->IsReady())) {
        // Arrived at the parking position (a park under way when the page
        // opened): shown parked, as by the page that parked it.
        if (!bandwidth && m_mono->IsParked()) {
            Edit([](EUMonoPageState& s) { ShowParked(s); });
            return;
        }
        Edit([&](EUMonoPageState& s) {
            s.moving = false;
            SetAll(s, true);
            s.reached = "Yes";
            s.status = "Ready.";
            (bandwidth ? s.bandwidthPending : s.wavelengthPending) = false;
        });
    }
    // Read before arrival too, so the page shows the value during the move. After arrival the read
    // comes second, so that a failure can disable the group that was just enabled.
    int32_t tenths = 0;
    const ResultCode rc =
        bandwidth ? m_mono->GetBandwidth(&tenths) : m_mono->GetWavelength(&tenths);
    Edit([&](EUMonoPageState& s) {
        if (bandwidth)
            ShowBandwidthRead(s, rc, tenths);
        else
            ShowWavelengthRead(s, rc, tenths);
    });
}

// A move made elsewhere. Nothing is sent; the pending flag makes the next OnRefresh go to
// UpdateStatus, which replaces the announced value by the one read from the device.
void EUMonoPageModel::HeardWavelength(double nm) {
    Edit([&](EUMonoPageState& s) {
        s.wavelength = nm;
        s.dashes = s.wavelengthUnknown = false;
        s.parked = false; // it moved
        s.status = "Updating.";
        s.wavelengthPending = true;
    });
}

// Does not touch parked, so on a parked page OnRefresh still handles the park first.
void EUMonoPageModel::HeardBandwidth(double nm) {
    Edit([&](EUMonoPageState& s) {
        s.bandwidth = nm;
        s.dashes = s.bandwidthUnknown = false;
        s.status = "Updating.";
        s.bandwidthPending = true;
    });
}

// Homes the drives and stays here until they are idle. The page leaves the poll first, and
// WaitIdle gives back the busy mark taken here.
void EUMonoPageModel::Reset() {
    if (!m_mono)
        return;
    Edit([&](EUMonoPageState& s) {
        s.status = "Resetting.";
        s.reached = "No";
        SetAll(s, false);
        s.wavelength = s.bandwidth = 0.0;
        s.dashes = s.wavelengthUnknown = s.bandwidthUnknown = false;
        s.wavelengthPending = s.bandwidthPending = s.moving = true;
        s.parked = false;
    });
    m_hooks.LeavePoll(); // the reset waits for the monochromator itself
    BeginBusy();
    // Marked and announced before the drives start, so the old wavelength is not kept as valid
    // while they travel.
    m_mono->MarkPositionUnknown();
    m_hooks.PostMain(kMainMonoWavelength, kWavelengthNotKnown);
    m_mono->HomeDrives();
    WaitIdle(1);
}

// Parks the drives and waits as Reset does. The numbers go to 0.0 but are covered by dashes, which
// also keeps ThermalRecalibration from taking 0.0 as a real position.
void EUMonoPageModel::Park() {
    if (!m_mono)
        return;
    Edit([&](EUMonoPageState& s) {
        SetAll(s, false);
        s.wavelength = s.bandwidth = 0.0;
        s.dashes = true;
        s.status = "Parking....";
        s.reached = "No";
        s.wavelengthPending = s.bandwidthPending = s.moving = true;
    });
    m_hooks.LeavePoll(); // the park waits for the monochromator itself
    BeginBusy();
    m_mono->MarkPositionUnknown();
    m_hooks.PostMain(kMainMonoWavelength, kWavelengthNotKnown);
    // Here true means failure, the reverse of Initialise.
    if (m_mono->Park()) {
        // A drive refused or never arrived: the page says so instead of
        // claiming the monochromator parked.
        EndBusy();
        Box(MB_OK | MB_ICONERROR, MonoErrorText(m_address));
        OnRefresh();
        return;
    }
    // Set before the wait, so SetBoth sends nothing from now on. WaitIdle clears it again if the
    // drives do not come to rest in time.
    Edit([](EUMonoPageState& s) { s.parked = true; });
    WaitIdle(2);
}

// Shared end of Reset (kind 1) and Park (kind 2). It expects a monochromator and a busy mark
// already taken, and gives the mark back on every path.
void EUMonoPageModel::WaitIdle(int kind) {
    // Lets the drives get going before the first question; asked too early, IsBusy could still say
    // idle and the wait would end before the motion began.
    Sleep(500);
    const bool idle = WaitWhileBusy(
        m_clock, StopToken(), [this] { return m_mono->IsBusy(); }, 100ms, kMonoIdleBound);
    Sleep(100);
    EndBusy();
    if (!idle) {
        // A false answer can mean a stop as well as a timeout. On a stop the page shows no box and
        // asks the device nothing more.
        if (StopToken().stop_requested())
            return;
        Edit([](EUMonoPageState& s) { s.parked = false; });
        Box(MB_OK | MB_ICONERROR, MonoErrorText(m_address));
        OnRefresh();
        return;
    }
    if (kind == 1) {
        OnRefresh();
        return;
    }
    // ShowParked also clears the pending and moving flags set by Park. The page then joins list 0,
    // not the 2 used for moves, since all it waits for is the end of the park.
    Edit([](EUMonoPageState& s) { ShowParked(s); });
    m_hooks.JoinPoll(0);
}

void EUMonoPageModel::ReloadCalibration() {
    if (!m_mono)
        return;
    if (m_mono->ReloadCalibration() != rc::kOk)
        Box(MB_OK | MB_ICONERROR, MonoCalibrationLoadText(m_address));
    else
        Box(MB_OK | MB_ICONINFORMATION, kMonoCalibrationLoadedText);
    // Done after a failed load as well, so the page shows the temperature of whatever calibration
    // the device now holds.
    const float calTemp = m_mono->GetCalTemp();
    Edit([&](EUMonoPageState& s) { s.calibrationTemperature = support::Format("%.2f C", calTemp); });
    m_mono->MeasureTemperature();
    OnRefresh();
}

// Measures the temperature and then sends the current wavelength again. If the measurement fails
// nothing is moved; if only reading the value back fails, the old text stays and the move still
// goes out.
void EUMonoPageModel::ThermalRecalibration() {
    if (!m_mono)
        return;
    BeginBusy();
    if (m_mono->MeasureTemperature() != rc::kOk) {
        EndBusy();
        Box(MB_OK | MB_ICONWARNING, kThermalRecalibrationText);
        return;
    }
    float degrees = 0.0f;
    if (m_mono->GetTemperature(&degrees) == rc::kOk)
        Edit([&](EUMonoPageState& s) { s.temperature = support::Format("%.1f", degrees); });
    Sleep(150);
    // The move takes the new temperature where the monochromator stands; a
    // page that does not know where (parked, or a failed read) moves nothing.
    const auto [nm, known] = m_state.Read([](const EUMonoPageState& s) {
        return std::pair(s.wavelength, !s.dashes && !s.wavelengthUnknown && !s.parked);
    });
    if (known)
        SetWavelength(nm);
    Sleep(250);
    EndBusy();
}

// ---- Emission and QZ-series pages -----------------------------------------------------

WavelengthMonoPageModel::WavelengthMonoPageModel(Kind kind, std::string title,
                                                 std::unique_ptr<ServiceMono> mono,
                                                 support::Clock& clock, std::string supportAddress,
                                                 PageHooks hooks)
    : DialogQelModel(std::move(title)), m_kind(kind), m_mono(std::move(mono)), m_clock(clock),
      m_address(std::move(supportAddress)), m_hooks(std::move(hooks)) {}

unsigned WavelengthMonoPageModel::MainMessage() const {
    return m_kind == Kind::Emission ? kMainEmMonoWavelength : kMainMonoWavelength;
}

// One flag per kind, so a move on an emission page does not make a QZ page do a full read, or the
// reverse.
std::atomic<bool>& WavelengthMonoPageModel::FinalRead() const {
    static std::atomic<bool> emission{false};
    static std::atomic<bool> qz{false};
    return m_kind == Kind::Emission ? emission : qz;
}

// A failed Initialise alone only leaves the wavelength limits as they were; it is IsConnected that
// decides whether the page is shown offline.
void WavelengthMonoPageModel::InitialiseDevices() {
    if (!m_mono) {
        Edit([](WavelengthPageState& s) {
            s.wavelengthGroup = false;
            s.status = "Not installed.";
        });
        return;
    }
    if (m_mono->Initialise()) {
        int32_t low = 0;
        int32_t high = 0;
        m_mono->GetMinWavelength(&low);
        m_mono->GetMaxWavelength(&high);
        Edit([&](WavelengthPageState& s) {
            s.minWavelength = low / 10.0;
            s.maxWavelength = high / 10.0;
        });
    }
    if (!m_mono->IsConnected()) {
        Edit([](WavelengthPageState& s) {
            s.wavelengthGroup = false;
            s.status = "Offline.";
        });
        Box(MB_OK | MB_ICONERROR, MonoInitFailedText(m_address));
        return;
    }
    int32_t tenths = 0;
    if (m_mono->GetWavelength(&tenths) != rc::kOk) {
        Edit([](WavelengthPageState& s) { s.status = "Error."; });
        return;
    }
    const bool busy = m_mono->IsBusy();
    Edit([&](WavelengthPageState& s) {
        // Status, "reached", the group and the following flags all come from the one busy answer,
        // so they cannot contradict each other.
        s.status = busy ? "Updating." : "Ready.";
        s.wavelength = tenths / 10.0;
        s.reached = busy ? "No" : "Yes";
        s.wavelengthGroup = !busy;
        // A move that started before the page opened: followed to its end.
        s.moving = s.pending = busy;
    });
    if (busy)
        m_hooks.JoinPoll(2);
}

// On success the busy mark stays taken after this returns; FullRead gives it back once the move is
// over. A failure gives it back here.
void WavelengthMonoPageModel::Set(double nm) {
    if (!m_mono)
        return;
    Edit([&](WavelengthPageState& s) {
        s.status = "Setting wavelength.";
        s.wavelength = nm;
        s.reached = "No";
        s.wavelengthGroup = false;
        s.pending = s.moving = true;
    });
    BeginBusy();
    const int32_t tenths = MonoTenths(nm);
    const ResultCode rc = WithBusyRetry(m_clock, 2ms, [&] { return m_mono->SetWavelength(tenths); });
    if (rc != rc::kOk) {
        // Every failure gives the busy mark back, and the page reads its
        // monochromator again so that its controls do not stay disabled.
        EndBusy();
        // A QZ page shows nothing for kNoSlitDrive; on an emission page the same code is shown as
        // an instrument error.
        if (rc == rc::kEUBusy)
            Box(MB_OK, kMonoBusyText);
        else if (rc == rc::kMonoIllegalWavelength)
            Box(MB_OK, kWavelengthRangeText);
        else if (!(m_kind == Kind::Qz && rc == rc::kNoSlitDrive))
            Box(MB_OK | MB_ICONERROR, MonoErrorText(m_address));
        // No move began, so the page must not go on following one. UpdateStatus then enables the
        // group only if the device is ready.
        Edit([](WavelengthPageState& s) { s.moving = s.pending = false; });
        UpdateStatus();
        return;
    }
    // Set before the message is posted, so that an emission page ignores its own announcement if
    // it comes back through HeardWavelength.
    Edit([](WavelengthPageState& s) { s.announce = true; });
    m_hooks.JoinPoll(2);
    m_hooks.PostMain(MainMessage(), nm);
}

void WavelengthMonoPageModel::OnRefresh() {
    if (!m_mono)
        return;
    const WavelengthPageState s = m_state.Snapshot();
    // A QZ page also waits for the device to be idle before it leaves the poll, while an emission
    // page goes by its own moving flag.
    const bool idle = m_kind == Kind::Qz ? !s.moving && !m_mono->IsBusy() : !s.moving;
    if (idle) {
        m_hooks.LeavePoll();
        // From here on an emission page listens to announced wavelengths again.
        Edit([](WavelengthPageState& t) { t.announce = false; });
    }
    // The full read needs both the flags and the device to be quiet. It runs once per followed
    // move, because FullRead is followed by lowering the flag.
    if (!s.pending && !s.moving && !m_mono->IsBusy()) {
        if (FinalRead().load()) {
            FullRead();
            FinalRead() = false;
        }
        return;
    }
    UpdateStatus();
    FinalRead() = true;
}

void WavelengthMonoPageModel::UpdateStatus() {
    if (!m_mono)
        return;
    if (!m_mono->IsConnected()) {
        Edit([](WavelengthPageState& s) {
            s.wavelengthGroup = false;
            s.status = "Error.";
        });
        return;
    }
    if (!m_mono->IsBusy() && m_mono->IsReady())
        Edit([](WavelengthPageState& s) {
            s.moving = false;
            s.wavelengthGroup = true;
            s.reached = "Yes";
            s.status = "Ready.";
            s.pending = false;
        });
    int32_t tenths = 0;
    const ResultCode rc = m_mono->GetWavelength(&tenths);
    // Comes after the arrival edit, so a failed read takes the group away again even from a ready
    // device.
    Edit([&](WavelengthPageState& s) {
        if (rc == rc::kOk)
            s.wavelength = tenths / 10.0;
        else
            s.wavelengthGroup = false;
    });
}

void WavelengthMonoPageModel::FullRead() {
    if (!m_mono)
        return;
    if (!m_mono->IsConnected()) {
        Edit([](WavelengthPageState& s) {
            s.wavelengthGroup = false;
            s.status = "Error.";
        });
        Box(MB_OK | MB_ICONERROR, MonoErrorText(m_address));
        return;
    }
    // UpdateStatus may have disabled the group over a failed read. For a device at rest the edit
    // below enables it again, so the page does not end a move with its control locked.
    UpdateStatus();
    if (!m_mono->IsBusy() && m_mono->IsReady())
        Edit([](WavelengthPageState& s) { s.wavelengthGroup = true; });
    // The counterpart of the BeginBusy in a successful Set.
    EndBusy();
}

void WavelengthMonoPageModel::HeardWavelength(double nm) {
    Edit([&](WavelengthPageState& s) {
        // While announce is set, the value is taken to be this page's own; accepting it would mark
        // the wavelength pending again. A QZ page accepts every announcement.
        if (m_kind == Kind::Emission && s.announce)
            return;
        s.wavelength = nm;
        s.status = "Updating.";
        s.pending = true;
    });
}

// ---- Slit page ---------------------------------------------------------------------------

SlitMonoPageModel::SlitMonoPageModel(std::string title, std::unique_ptr<ServiceMono> mono,
                                     support::Clock& clock, std::string supportAddress,
                                     PageHooks hooks)
    : DialogQelModel(std::move(title)), m_mono(std::move(mono)), m_clock(clock),
      m_address(std::move(supportAddress)), m_hooks(std::move(hooks)) {}

namespace {
// Shared by all slit pages in the process and used by OnRefresh as on the other pages.
std::atomic<bool>& SlitFinalRead() {
    static std::atomic<bool> flag{false};
    return flag;
}
void SetGroups(SlitMonoPageState& s, bool on) {
    s.wavelengthGroup = s.entranceGroup = s.exitGroup = on;
}
} // namespace

void SlitMonoPageModel::InitialiseDevices() {
    if (!m_mono) {
        Edit([](SlitMonoPageState& s) {
            SetGroups(s, false);
            s.status = "Not installed.";
        });
        return;
    }
    if (!m_mono->Initialise() || !m_mono->IsConnected()) {
        Edit([](SlitMonoPageState& s) {
            SetGroups(s, false);
            s.status = "Offline.";
        });
        Box(MB_OK | MB_ICONERROR, MonoInitFailedText(m_address));
        return;
    }
    Edit([](SlitMonoPageState& s) {
        SetGroups(s, true);
        s.status = "Ready.";
    });
    // Replaces the assumed "Ready." with what the device reports, slits included.
    StatusRead(true);
}

// The mark outlives the command. It is given back by Sent or Reset on a failure, and otherwise by
// StatusRead on arrival or OnRefresh when all is idle, so a new command must end in one of these.
void SlitMonoPageModel::MarkBusy() {
    BeginBusy();
    StopWait(m_clock, 50ms, StopToken());
}

ResultCode SlitMonoPageModel::Retry(const std::function<ResultCode()>& call) {
    return WithBusyRetry(m_clock, 2ms, call);
}

// Has its own text for a slit drive error, because slit commands on this page pass kNoSlitDrive on
// to here.
void SlitMonoPageModel::ShowCode(ResultCode rc) {
    if (rc == rc::kEUBusy)
        Box(MB_OK | MB_ICONINFORMATION, kMonoBusyText);
    else if (rc == rc::kMonoIllegalWavelength)
        Box(MB_OK, kWavelengthRangeText);
    else if (rc == rc::kNoSlitDrive)
        Box(MB_OK, SlitDriveErrorText(m_address));
    else
        Box(MB_OK | MB_ICONERROR, MonoErrorText(m_address));
}

// Slits that differ by less than 0.001 go out as one bandwidth: 2.0 and 2.0005 become a single
// SetBandwidth of 20 tenths. 2.0 and 2.1 become SetSlit1 with 20 and then SetSlit2 with 21.
ResultCode SlitMonoPageModel::SendSlits(double entrance, double exit) {
    if (std::fabs(entrance - exit) < 0.001)
        return Retry([&] { return m_mono->SetBandwidth(MonoTenths(entrance)); });
    ResultCode rc = Retry([&] { return m_mono->SetSlit1(MonoTenths(entrance)); });
    // The second slit is not sent after the first was refused. If it is the second that fails, the
    // first has already been accepted and is not taken back.
    if (rc != rc::kOk)
        return rc;
    m_clock.Sleep(2ms);
    return Retry([&] { return m_mono->SetSlit2(MonoTenths(exit)); });
}

// Common end of the set commands. The moving and pending flags in mark are applied only after
// success, so a refused command leaves the groups as they were and starts no following.
void SlitMonoPageModel::Sent(ResultCode rc, unsigned message, double value,
                             const std::function<void(SlitMonoPageState&)>& mark) {
    if (rc != rc::kOk) {
        EndBusy();
        ShowCode(rc);
        return;
    }
    Edit(mark);
    m_hooks.JoinPoll(2);
    m_hooks.PostMain(message, value);
}

void SlitMonoPageModel::SetWavelength(double nm) {
    if (!m_mono)
        return;
    MarkBusy();
    Edit([&](SlitMonoPageState& s) {
        s.status = "Setting wavelength.";
        s.reached = "No";
        s.wavelength = nm;
    });
    const ResultCode rc = Retry([&] { return m_mono->SetWavelength(MonoTenths(nm)); });
    Sent(rc, kMainMonoWavelength, nm, [](SlitMonoPageState& s) {
        // setting makes the page deaf to Heard calls, its own announcement among them, until
        // OnRefresh finds everything idle.
        s.wavelengthPending = s.moving = s.setting = true;
        SetGroups(s, false);
    });
}

void SlitMonoPageModel::SetSlits(double entrance, double exit) {
    if (!m_mono)
        return;
    MarkBusy();
    Edit([&](SlitMonoPageState& s) {
        s.status = "Setting bandwidth.";
        s.reached = "No";
        s.entrance = entrance;
        s.exit = exit;
    });
    const ResultCode rc = SendSlits(entrance, exit);
    // The message has room for one value, so it carries the exit slit even when the two differ.
    Sent(rc, kMainMonoBandwidth, exit, [](SlitMonoPageState& s) {
        s.slitsPending = s.moving = s.setting = true;
        s.entranceGroup = s.exitGroup = false;
    });
}

void SlitMonoPageModel::SetAll(double wavelength, double entrance, double exit) {
    if (!m_mono)
        return;
    MarkBusy();
    Edit([&](SlitMonoPageState& s) {
        s.status = "Setting mono.";
        s.reached = "No";
        s.wavelength = wavelength;
        s.entrance = entrance;
        s.exit = exit;
    });
    ResultCode rc = Retry([&] { return m_mono->SetWavelength(MonoTenths(wavelength)); });
    // The slits follow only if the wavelength was accepted; a single code, that of the last
    // command sent, goes to Sent.
    if (rc == rc::kOk) {
        m_clock.Sleep(2ms);
        rc = SendSlits(entrance, exit);
    }
    Sent(rc, kMainMonoWavelength, wavelength, [](SlitMonoPageState& s) {
        s.wavelengthPending = s.slitsPending = s.moving = s.setting = true;
        SetGroups(s, false);
    });
}

// Starts the homing and leaves the waiting to the poll, unlike the electronics-unit page. moving
// is set with nothing pending, so OnRefresh uses StatusRead(false) until arrival, and the slits
// are read back by the final StatusRead(true).
void SlitMonoPageModel::Reset() {
    if (!m_mono)
        return;
    MarkBusy();
    Edit([](SlitMonoPageState& s) {
        s.status = "Resetting mono...";
        s.reached = "No";
        s.wavelength = s.entrance = s.exit = 0.0;
        SetGroups(s, false);
        s.moving = s.setting = true;
    });
    if (m_mono->HomeDrives() != rc::kOk) {
        Box(MB_OK | MB_ICONWARNING, kMonoResetErrorText);
        EndBusy();
        return;
    }
    m_hooks.JoinPoll(2);
    m_hooks.PostMain(kMainMonoWavelength, kWavelengthNotKnown);
    m_hooks.PostMain(kMainMonoBandwidth, 0.0);
}

// Needs a monochromator: the callers check for null. With slits false only the wavelength is read,
// which spares two device calls at each step of a wavelength move.
void SlitMonoPageModel::StatusRead(bool slits) {
    if (!m_mono->IsConnected()) {
        Edit([](SlitMonoPageState& s) {
            SetGroups(s, false);
            s.status = "Error.";
        });
        return;
    }
    if (!m_mono->IsBusy() && m_mono->IsReady()) {
        Edit([](SlitMonoPageState& s) {
            s.moving = false;
            SetGroups(s, true);
            s.reached = "Yes";
            s.status = "Ready.";
            // The unit as a whole is at rest, so both flags go, whichever axis was being followed.
            s.wavelengthPending = s.slitsPending = false;
        });
        EndBusy();
    }
    int32_t w = 0;
    const ResultCode wrc = m_mono->GetWavelength(&w);
    int32_t a = 0;
    int32_t b = 0;
    // When the slits are not asked for, the kOk given here has no effect, because the edit below
    // skips them and leaves the shown values alone.
    const ResultCode arc = slits ? m_mono->GetSlit1(&a) : rc::kOk;
    const ResultCode brc = slits ? m_mono->GetSlit2(&b) : rc::kOk;
    Edit([&](SlitMonoPageState& s) {
        if (wrc == rc::kOk)
            s.wavelength = w / 10.0;
        else
            s.wavelengthGroup = false;
        if (slits) {
            if (arc == rc::kOk)
                s.entrance = a / 10.0;
            else
                s.entranceGroup = false;
            if (brc == rc::kOk)
                s.exit = b / 10.0;
            else
                s.exitGroup = false;
        }
    });
}

void SlitMonoPageModel::OnRefresh() {
    if (!m_mono)
        return;
    const SlitMonoPageState s = m_state.Snapshot();
    const bool busy = m_mono->IsBusy();
    if (!busy && !s.moving) {
        m_hooks.LeavePoll();
        Edit([](SlitMonoPageState& t) { t.setting = false; });
        EndBusy();
    }
    // The slits are read during a move only when they alone are pending. With the wavelength
    // pending too, they wait for the final read.
    if (!s.wavelengthPending && s.slitsPending) {
        StatusRead(true);
    } else if (!s.wavelengthPending && !s.slitsPending && !s.moving && !busy) {
        if (SlitFinalRead().load()) {
            StatusRead(true);
            SlitFinalRead() = false;
        }
        return;
    } else {
        // Also reached when nothing is pending but the unit is busy or moving is set, as after
        // Reset.
        StatusRead(false);
    }
    SlitFinalRead() = true;
}

void SlitMonoPageModel::HeardWavelength(double nm) {
    Edit([&](SlitMonoPageState& s) {
        // Until the page's own command is over, announcements from elsewhere are dropped as well;
        // the final read then brings in where the device really stands.
        if (s.setting)
            return;
        s.wavelength = nm;
        s.wavelengthPending = true;
        s.status = "Updating.";
    });
}

void SlitMonoPageModel::HeardBandwidth(double nm) {
    Edit([&](SlitMonoPageState& s) {
        if (s.setting)
            return;
        // One bandwidth stands for both slits, matching SendSlits, which sends equal slits as a
        // bandwidth.
        s.entrance = s.exit = nm;
        s.slitsPending = true;
        s.status = "Updating.";
    });
}

// Slit 1 is the entrance; any other number is taken as the exit.
void SlitMonoPageModel::HeardSlit(int slit, double nm) {
    Edit([&](SlitMonoPageState& s) {
        if (s.setting)
            return;
        (slit == 1 ? s.entrance : s.exit) = nm;
        s.slitsPending = true;
        s.status = "Updating.";
    });
}

} // namespace service
