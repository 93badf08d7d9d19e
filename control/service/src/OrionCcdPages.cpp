/*
 * Drives two service pages, one for a pH meter and one for a CCD spectrometer. The pH page calls
 * the meter directly in each command and enables its buttons by the connection state. The CCD page
 * acquires in a background job: Start launches RunJob, which asks for a spectrum and waits on
 * m_event until TakeSpectrum sets m_done or Quit sets m_quit, both under m_eventLock. With autorun
 * on, the job repeats. JobFinished must then be called with the job's id to collect it and end the
 * busy state.
 */
#include "service/OrionCcdPages.h"
#include "service/CommandLife.h"

#include "devices/OceanOpticsCCD.h"
#include "devices/Orion.h"
#include "support/Diagnostics.h"
#include "support/Format.h"
#include "support/MessageBox.h"

namespace service {

namespace {

void Plain(const char* text) {
    support::CurrentMessagePresenter().Show(MB_OK | MB_ICONEXCLAMATION, support::kMessageBoxTitle, text);
}

// Ports count from 1, so anything lower means that no port is set.
std::string OrionPortText(int port) {
    return port < 1 ? std::string("----") : support::Format("COM%d", port);
}

} // namespace

// ---- pH meter ----------------------------------------------------------------------------------------

OrionPageModel::OrionPageModel(std::string title, Orion* meter, PageHooks hooks)
    : DialogQelModel(std::move(title)), m_meter(meter), m_hooks(std::move(hooks)) {}

// Connect is offered only while disconnected, and Disconnect and Save only while connected.
void OrionPageModel::ShowButtons(bool connected) {
    Edit([&](OrionPageState& s) {
        s.connectEnabled = !connected;
        s.disconnectEnabled = connected;
        s.saveEnabled = connected;
    });
}

void OrionPageModel::InitialiseDevices() {
    if (!m_meter) {
        Edit([](OrionPageState& s) { s.modelText = kOrionNotConnectedText; });
        return;
    }
    m_meter->Initialise();
    const bool connected = m_meter->IsConnected();
    Edit([&](OrionPageState& s) {
        s.connected = connected;
        s.portNumber = m_meter->GetPortNumber();
        s.portText = OrionPortText(s.portNumber);
        if (!connected)
            s.modelText = kOrionNotConnectedText;
    });
    if (!m_meter->EnsureConnected()) {
        ShowButtons(false);
        return;
    }
    if (m_meter->GetPortNumber() > 0) {
        // The query comes before the identification is read, so the text shows what the meter
        // holds after it. Entry 0 is used as the model and entry 2 as the serial number.
        m_meter->QuerySystem();
        const auto& id = m_meter->GetIdentification();
        Edit([&](OrionPageState& s) {
            s.portText = support::Format("COM%d\n", m_meter->GetPortNumber());
            s.modelText = support::Format("Orion Star %s. Serial number: %s.\n", id[0].c_str(), id[2].c_str());
        });
        ShowButtons(true);
    }
}

void OrionPageModel::PortChosen(int selection) {
    if (!m_meter)
        return;
    // The selection counts from 0, so 0 means COM1. This only sets the number; Connect is what
    // reconnects.
    m_meter->SetPortNumber(selection + 1);
    Edit([&](OrionPageState& s) {
        s.portNumber = selection + 1;
        s.portText = OrionPortText(s.portNumber);
    });
}

void OrionPageModel::Connect() {
    if (!m_meter)
        return;
    m_meter->Reconnect();
    const auto& id = m_meter->GetIdentification();
    Edit([&](OrionPageState& s) {
        s.modelText =
            support::Format("Thermo Orion Model: Star %s. Serial number: %s.\n", id[0].c_str(), id[2].c_str());
    });
    if (m_meter->EnsureConnected())
        ShowButtons(true);
}

void OrionPageModel::Disconnect() {
    if (!m_meter || !m_meter->EnsureConnected()) {
        Plain(kPhNotConnectedText);
        return;
    }
    m_meter->Close();
    // The buttons change only if the meter really reports itself disconnected after the close.
    if (!m_meter->EnsureConnected())
        ShowButtons(false);
}

void OrionPageModel::GetPh() {
    if (!m_meter || !m_meter->EnsureConnected()) {
        Plain(kPhNotConnectedText);
        return;
    }
    // A failed measurement leaves the last reading on the page.
    if (m_meter->ReadMeasurement() != 0) {
        Plain(kPhErrorText);
        return;
    }
    Edit([&](OrionPageState& s) { s.reading = m_meter->GetFirstReading(); });
}

void OrionPageModel::Save() {
    if (!m_meter || !m_meter->EnsureConnected()) {
        Plain(kPhNotConnectedText);
        return;
    }
    m_meter->WriteConfig();
}

// ---- CCD -----------------------------------------------------------------------------------------------

CcdPageModel::CcdPageModel(std::string title, OceanOpticsCCD* ccd, PageHooks hooks,
                           std::chrono::milliseconds margin)
    : DialogQelModel(std::move(title)), m_ccd(ccd), m_hooks(std::move(hooks)), m_margin(margin) {}

// Quit wakes a job that is waiting on m_event, and the jobs are then ended before the members they
// use are destroyed.
CcdPageModel::~CcdPageModel() {
    Quit();
    TerminateJobs();
}

// Needs a CCD, so callers test m_ccd first. It fills the state handed to it and is meant to be
// called inside an edit.
void CcdPageModel::ReadSettings(CcdPageState& s) const {
    s.integration = m_ccd->GetIntegrationTime();
    s.scans = m_ccd->GetScansToAverage();
    s.boxcar = m_ccd->GetBoxcarWidth();
}

void CcdPageModel::InitialiseDevices() {
    if (!m_ccd)
        return;
    const bool online = m_ccd->IsConnected();
    const std::string name = m_ccd->GetScopeName();
    Edit([&](CcdPageState& s) {
        s.online = online;
        s.name = name;
        ReadSettings(s); // offline too: what Save as default would write
    });
}

void CcdPageModel::Refresh() {
    if (!m_ccd)
        return;
    const bool online = m_ccd->IsConnected();
    const std::string name = m_ccd->GetScopeName();
    Edit([&](CcdPageState& s) {
        s.online = online;
        s.name = name;
        ReadSettings(s);
    });
}

// A value out of range never reaches the CCD. The refresh runs either way and puts the CCD's own
// setting back on the page, and the two setters below work alike.
void CcdPageModel::SetIntegrationTime(int ms) {
    if (m_ccd && InCcdRange(kIntegrationRange, ms))
        m_ccd->SetIntegrationTime(ms);
    Refresh();
}

void CcdPageModel::SetScansToAverage(int n) {
    if (m_ccd && InCcdRange(kScansRange, n))
        m_ccd->SetScansToAverage(n);
    Refresh();
}

void CcdPageModel::SetBoxcarWidth(int n) {
    if (m_ccd && InCcdRange(kBoxcarRange, n))
        m_ccd->SetBoxcarWidth(n);
    Refresh();
}

void CcdPageModel::Reconnect() {
    if (!m_ccd)
        return;
    // Only a successful initialisation resets the three settings to 1; after a failure they stay
    // as they were, and the refresh shows the result.
    if (m_ccd->InitialiseScope()) {
        m_ccd->SetIntegrationTime(1);
        m_ccd->SetScansToAverage(1);
        m_ccd->SetBoxcarWidth(1);
    }
    Refresh();
}

void CcdPageModel::SaveAsDefault() {
    if (!m_ccd)
        return;
    // Settings that were never read are not written as defaults; the user is told instead.
    if (!m_ccd->SettingsRead())
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kCcdNotReadText);
    else if (m_ccd->WriteConfig() != rc::kOk)
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kCcdNotWrittenText);
    Refresh();
}

// The longest wait for one spectrum: integration time times scans, plus the margin. With 100 ms
// and 10 scans that is 1000 ms plus m_margin. Values below 1 count as 1, and the product is formed
// in 64 bits so that it can't overflow an int.
std::chrono::milliseconds CcdPageModel::Bound() const {
    const CcdPageState s = State();
    return std::chrono::milliseconds(static_cast<long long>(std::max(s.integration, 1)) *
                                     std::max(s.scans, 1)) +
           m_margin;
}

bool CcdPageModel::Start(bool autorun) {
    // Set even when no new job is started, so calling this during a run changes whether that run
    // repeats.
    m_autorun = autorun;
    Edit([&](CcdPageState& s) { s.autorun = autorun; });
    if (!m_ccd || State().jobRunning)
        return false;
    {
        // Cleared before the job starts; a quit left over from earlier would otherwise end the new
        // run after its first wait.
        std::lock_guard lock(m_eventLock);
        m_done = m_quit = false;
    }
    BeginBusy();
    Edit([](CcdPageState& s) {
        s.jobRunning = true;
        s.acquiring = true;
    });
    const unsigned id = Jobs().Start([this](std::stop_token stop) { RunJob(stop); },
                                     [this](unsigned jobId) {
                                         if (m_finishedHook)
                                             m_finishedHook(jobId);
                                     });
    // An id of 0 means the job did not start, so the state and the busy mark set above are taken
    // back.
    if (id == 0) {
        Edit([](CcdPageState& s) {
            s.jobRunning = false;
            s.acquiring = false;
        });
        EndBusy();
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", "Windows system error;\n Try again");
        return false;
    }
    return true;
}

void CcdPageModel::RunJob(const std::stop_token& stop) {
    // Worked out once for the run, so settings changed during autorun do not alter the wait.
    const auto bound = Bound();
    do {
        {
            // Cleared before the acquisition is requested, not after: a spectrum that arrives
            // before the wait begins then still counts, as the wait tests the flag first.
            std::lock_guard lock(m_eventLock);
            m_done = false;
        }
        Edit([](CcdPageState& s) { s.acquiring = true; });
        m_ccd->AcquireSpectrum();
        if (m_spectrumHook)
            m_spectrumHook();
        std::unique_lock lock(m_eventLock);
        // False means that the bound ran out or a stop was requested, with neither flag set. Only
        // the first is reported, and both end the run.
        const bool woke = m_event.wait_for(lock, stop, bound, [this] { return m_done || m_quit; });
        if (!woke) {
            if (!stop.stop_requested())
                support::ReportDiagnostic(support::Format(kCcdTimeoutText, static_cast<long long>(bound.count())));
            break;
        }
        if (m_quit) {
            m_quit = false;
            break;
        }
        m_done = false;
    } while (m_autorun.load() && !stop.stop_requested());
    m_autorun = false;
    // A CCD still busy after a quit gets the same bound to finish.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(m_eventLock);
    // The predicate is never true, so each wait lasts 100 ms unless a stop ends it early, and the
    // lock is free meanwhile. The CCD is thus polled about ten times a second.
    while (m_ccd->IsBusy() && !stop.stop_requested() && std::chrono::steady_clock::now() < deadline)
        m_event.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
}

void CcdPageModel::SetAutorun(bool autorun) {
    m_autorun = autorun;
    Edit([&](CcdPageState& s) { s.autorun = autorun; });
}

// Copies the finished spectrum into the state and then wakes the job. Without a CCD the points are
// simply empty.
void CcdPageModel::TakeSpectrum() {
    std::vector<std::pair<float, float>> points;
    if (m_ccd) {
        const std::vector<double> x = m_ccd->GetWavelengths();
        const std::vector<double> y = m_ccd->GetIntensities();
        // Pairs are made only as far as both lists reach: 2048 wavelengths and 2000 intensities
        // give 2000 points.
        const size_t n = std::min(x.size(), y.size());
        points.reserve(n);
        for (size_t i = 0; i < n; ++i)
            points.emplace_back(static_cast<float>(x[i]), static_cast<float>(y[i]));
    }
    Edit([&](CcdPageState& s) {
        s.points = std::move(points);
        s.acquiring = false;
        ++s.spectra;
    });
    {
        // Set after the points are stored, so the job can't start the next acquisition before this
        // spectrum is on the page.
        std::lock_guard lock(m_eventLock);
        m_done = true;
    }
    m_event.notify_all();
}

void CcdPageModel::ClearPoints() {
    Edit([](CcdPageState& s) { s.points.clear(); });
}

// Returns true once no job is left, and only then ends the busy state. While another job remains,
// the state is left alone.
bool CcdPageModel::JobFinished(unsigned id) {
    Jobs().Collect(id);
    if (JobCount() > 0)
        return false;
    Edit([](CcdPageState& s) {
        s.jobRunning = false;
        s.acquiring = false;
        s.autorun = false;
    });
    EndBusy();
    return true;
}

void CcdPageModel::Quit() {
    m_autorun = false;
    {
        // Setting the flag under the lock means a job about to wait can't miss it. The job ends at
        // its wait, and the acquisition under way is not aborted here.
        std::lock_guard lock(m_eventLock);
        m_quit = true;
    }
    m_event.notify_all();
}

} // namespace service
