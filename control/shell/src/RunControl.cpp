#include "shell/RunControl.h"

#include "acquisition/AcquireClient.h"
#include "acquisition/ClientFactory.h"
#include "acquisition/LivePointTable.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Acquire.h"
#include "devices/DevicePointers.h"
#include "shell/AppFiles.h"
#include "shell/DocumentData.h"
#include "shell/PrivateMessages.h"
#include "shell/RunJournal.h"
#include "shell/TaskWorker.h"
#include "shell/TemplateExchange.h"
#include "support/Compliance.h"
#include "support/Diagnostics.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"
#include "support/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

constexpr char kCannotStartFormat[] =
    "Error! Can't start acquisition.\n(%s)\nCheck configuration and electronics.\n"
    "If the problem persists, please contact technical support.";
constexpr char kStoreFailedFormat[] =
    "Error! The run could not be stored as\n%s\n(%s)\nA copy is kept in\n%s\n"
    "Use \"Save As...\" to store it elsewhere.\n";
constexpr char kStoreAndCopyFailedFormat[] =
    "Error! The run could not be stored as\n%s\n(%s)\nNo copy of it could be written either "
    "(tried in %s).\nUse \"Save As...\" to store it elsewhere before the next run starts.\n";

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string MakeDataFileName(std::string_view seed, int index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%5d", index);
    for (char* c = digits; *c; ++c) {
        if (*c == ' ')
            *c = '0';
    }
    return std::string(seed) + digits + ".dsx";
}

RunNaming NameRun(int clientMode, int sequencingMode) {
    switch (clientMode) {
    case 0:
        switch (sequencingMode) {
        case 1: return {SeedKinetics, true};
        case 2: return {SeedSpeckin, true};
        case 3: return {SeedPda, true};
        case 4: return {SeedCcd, true};
        default: return {SeedSpectrum, true};
        }
    case 1:
    case 3: {
        const bool viewer = clientMode == 1;
        switch (sequencingMode) {
        case 3: return {SeedPdabase, viewer};
        case 4: return {SeedCcd, viewer};
        default: return {SeedBaseline, viewer};
        }
    }
    case 2:
    case 4:
        return {kNameUnchanged, false};
    default:
        return {kNameEmpty, false};
    }
}

int SeedKindToAdvance(int clientMode, int sequencingMode) {
    if (clientMode == 0) {
        switch (sequencingMode) {
        case 0: return SeedSpectrum;
        case 1: return SeedKinetics;
        case 2: return SeedSpeckin;
        case 3: return SeedPda;
        case 4: return SeedCcd;
        default: return -1;
        }
    }
    if (clientMode == 1 || clientMode == 3) {
        switch (sequencingMode) {
        case 0:
        case 1:
        case 2: return SeedBaseline;
        case 3: return SeedPdabase;
        case 4: return SeedCcd;
        default: return -1;
        }
    }
    return -1;
}

bool StoresRunUnderName(int clientMode) {
    return clientMode == 0 || clientMode == 1 || clientMode == 3;
}

int FirstFreeIndex(const std::string& folder, std::string_view seed, int index) {
    for (int tried = 0; tried < kFreeIndexSearch; ++tried, ++index) {
        if (!Exists(Join(folder, MakeDataFileName(seed, index))))
            break;
    }
    return index;
}

std::string MakeFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return folder + ": " + error.message();
    if (!std::filesystem::is_directory(folder, error))
        return folder + ": not a folder";
    return {};
}

namespace {

// Why a store could not be written to path by write(why) (a writer that
// says why it failed, or throws): empty when it was written.
template <class Write> std::string WhyNotWritten(const std::string& path, Write&& write) {
    std::string why;
    try {
        if (write(why))
            return {};
    } catch (const std::exception& e) {
        why = e.what();
    }
    return why.empty() ? path + ": the file could not be written" : why;
}

// As WriteStoreNoReplace, into a folder held open.
std::string WriteStoreNoReplaceIn(DataStore& store, const support::HeldFolder& folder, const std::string& name) {
    return WhyNotWritten(folder.path + "/" + name, [&](std::string& why) {
        return support::WriteFileSafelyIn(
            folder.Fd(), folder.path, name, [&](std::ostream& out) { store.WriteQelBinaryX(out, false); },
            support::IfExists::Refuse, &why);
    });
}

} // namespace

std::string WriteStoreNoReplace(DataStore& store, const std::string& path, bool headerOnly) {
    return WhyNotWritten(path, [&](std::string& why) {
        return support::WriteFileSafely(
            path, [&](std::ostream& out) { store.WriteQelBinaryX(out, headerOnly); }, support::IfExists::Refuse,
            &why);
    });
}

std::string TimeStampName(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

std::string WriteRunBackup(DataStore& store, const std::string& folder,
                           std::chrono::system_clock::time_point now) {
    support::HeldFolder held;
    held.path = folder;
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    held.fd = std::make_shared<const support::UniqueFd>(fd);
    return WriteRunBackup(store, held, now);
}

std::string WriteRunBackup(DataStore& store, const support::HeldFolder& folder,
                           std::chrono::system_clock::time_point now) {
    if (!folder.IsOpen())
        return {};
    const std::string base = "tmp" + TimeStampName(now);
    auto taken = [&](const std::string& name) {
        struct stat st {};
        return ::fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    for (int n = 1; n <= 100; ++n) {
        const std::string name = n == 1 ? base + ".dsx" : base + "_" + std::to_string(n) + ".dsx";
        if (taken(name))
            continue;
        if (WriteStoreNoReplaceIn(store, folder, name).empty())
            return folder.path + "/" + name;
        if (taken(name))
            continue; // taken in between
        return {};
    }
    return {};
}

// ---- Room for a run ------------------------------------------------------------------------

std::optional<uint64_t> FreeSpaceOf(const std::string& folder) {
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

uint64_t EstimatedFileSize(DataStore& store) {
    std::ostringstream header(std::ios::out | std::ios::binary);
    try {
        store.WriteQelBinaryX(header, true);
    } catch (const std::exception&) {
        // The header is checked when the run is stored; the values count here.
    }
    const std::streamoff headerBytes = header.tellp();
    const int64_t values = store.GetPointCount() * store.GetPropertyCount();
    // What a full file adds to its header besides the values (their range,
    // the remarks a run's end adds) stays well within a few kilobytes.
    constexpr uint64_t kAllowance = 4096;
    return static_cast<uint64_t>(headerBytes > 0 ? headerBytes : 0) +
           static_cast<uint64_t>(values > 0 ? values : 0) * sizeof(float) + kAllowance;
}

std::string SizeText(uint64_t bytes) {
    char text[48];
    const double b = static_cast<double>(bytes);
    if (bytes < 1000)
        std::snprintf(text, sizeof text, "%u bytes", static_cast<unsigned>(bytes));
    else if (bytes < 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f kB", b / 1e3);
    else if (bytes < uint64_t{1000} * 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f GB", b / 1e9);
    return text;
}

std::string CheckFolderTakes(const std::string& folder, uint64_t bytes, const FreeSpaceProbe& probe,
                             bool* noRoom) {
    if (noRoom)
        *noRoom = false;
    std::string why = MakeFolder(folder);
    if (!why.empty())
        return why;
    // Only a file made there tells: a read-only mount or a folder of
    // another owner answers here, whatever the mode bits say.
    std::string trial = Join(folder, ".qmXXXXXX");
    const int fd = ::mkostemp(trial.data(), O_CLOEXEC);
    if (fd < 0)
        return folder + ": no file can be made there (" + std::strerror(errno) + ")";
    ::close(fd);
    ::unlink(trial.c_str());
    const std::optional<uint64_t> free = probe ? probe(folder) : FreeSpaceOf(folder);
    if (free && *free < bytes) {
        if (noRoom)
            *noRoom = true;
        return folder + ": " + SizeText(*free) + " free, the run needs about " + SizeText(bytes);
    }
    return {};
}

// ---- Run control ---------------------------------------------------------------------------

RunControl::RunControl(RunHost& host)
    : m_host(host), m_seeds(DefaultPreferences().seeds), m_dataFileName(MakeDataFileName("Run", 0)) {}

RunControl::~RunControl() {
    ReleaseForShutdown();
}

// ---- The client slot -----------------------------------------------------------------------

bool RunControl::MakeClient(DataStore* templ, int mode, std::string* why) {
    try {
        m_client.reset(m_factory ? m_factory(templ, mode) : CreateAcquireClient(templ, mode));
    } catch (const std::exception& e) {
        if (why)
            *why = e.what();
        m_client.reset();
    }
    return m_client != nullptr;
}

bool RunControl::HandOver(int mode) {
    TaskWorker* worker = m_settings.worker;
    m_tasksTakenBefore = worker ? worker->TasksTaken() : 0;
    if (!m_client || !worker || !worker->RunTask(m_client.get()))
        return false;
    m_taskHanded = true;
    m_clientMode = mode;
    return true;
}

void RunControl::DropClient() {
    m_client.reset();
}

bool RunControl::TaskDone() const {
    TaskWorker* worker = m_settings.worker;
    if (!worker || !m_taskHanded)
        return true;
    // Handed over but not taken yet, or taken and still stepping.
    return worker->TasksTaken() > m_tasksTakenBefore && !worker->IsTaskRunning();
}

void RunControl::FinishTask() {
    if (m_settings.worker)
        m_settings.worker->ClearTask();
    m_taskHanded = false;
}

void RunControl::ReleaseClient(std::function<void(bool)> done) {
    if (!m_client) {
        done(false);
        return;
    }
    m_releasing = true;
    ReleaseStep(0, std::chrono::steady_clock::now(), std::move(done));
}

// Stage 0 waits for the worker's end, 1 and 2 wait after a Stop.
void RunControl::ReleaseStep(int stage, std::chrono::steady_clock::time_point since,
                             std::function<void(bool)> done) {
    auto finish = [this, done](bool released) {
        m_releasing = false;
        done(released);
        // A start asked for while an idle client was let go follows now; one
        // asked for while a run ended follows that run's end (EndRun).
        if (!m_ending && !m_releasing && !m_runActive)
            MakeQueuedRequest();
    };
    if (TaskDone()) {
        FinishTask();
        if (m_ending)
            SettleClientEnd();
        m_client.reset();
        finish(true);
        return;
    }
    const auto waited = std::chrono::steady_clock::now() - since;
    const auto bound = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        stage == 0 ? m_releaseDoneBound : m_releaseStopWait);
    if (waited >= bound) {
        if (stage == 2) {
            finish(false); // the task still runs: the client stays
            return;
        }
        m_client->Stop();
        m_host.BeginBusy();
        m_host.After(m_releaseStopWait, [this, stage, done] {
            m_host.EndBusy();
            ReleaseStep(stage + 1, std::chrono::steady_clock::now() - m_releaseStopWait, done);
        });
        return;
    }
    m_host.After(kReleasePoll, [this, stage, since, done] { ReleaseStep(stage, since, done); });
}

void RunControl::SettleClientEnd() {
    // The worker has let go of the client. A run it never stepped to its
    // end (stopped before its first step, or before the worker took it) is
    // ended here as a stop ends it, so that it is recorded and told once.
    if (m_client->GetRunEnd() == AcquireRunEnd::None) {
        try {
            m_client->Abort();
        } catch (const std::exception& e) {
            support::DiagnosticLine() << "run control: the stopped run's client failed to end: " << e.what();
        }
    }
    m_lastRunEnd = m_client->GetRunEnd();
}

void RunControl::AbortAndRelease(std::function<void(bool)> done) {
    if (!m_client) {
        done(false);
        return;
    }
    if (m_settings.worker)
        m_settings.worker->AbortTask();
    // The process priority stays as it is: no run raises it.
    ReleaseClient(std::move(done));
}

// ---- Starting ------------------------------------------------------------------------------

void RunControl::Request(int mode, int runs) {
    if (m_releasing || m_ending || (m_runActive && m_client && m_client->GetRunEnd() != AcquireRunEnd::None)) {
        // The previous run is ending: this start follows once it has ended.
        m_queuedRequest = QueuedRequest{mode, runs};
        return;
    }
    if (m_runActive && m_client) {
        AppMessageBox(MB_OK, "%s", kStopFirstText);
        m_host.RestoreTitle();
        m_host.RelayToPanes(WM_SEQUENCER_RESET, 0);
        return;
    }
    // A repeat still waiting gives way to the new start.
    StopRepeat();
    m_seriesRuns = runs;
    m_sequence.repeatPending = false;
    ReleaseClient([this, mode, runs](bool) {
        if (m_client) {
            // Two clients on one worker would step each other's devices.
            AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, "%s", kReleaseFailedText);
            m_sequence.Stop();
            m_host.RestoreTitle();
            m_host.RelayToPanes(WM_SEQUENCER_RESET, 0);
            m_host.FreeControls();
            return;
        }
        m_host.PostToSelf(WM_START_ACQUISITION, static_cast<uintptr_t>(mode), runs);
    });
}

void RunControl::TellRunEnded(const std::string& storedPath) {
    if (m_followedRun == 0)
        return;
    m_host.LiveRunEnded(m_followedRun, storedPath);
    m_followedRun = 0;
}

void RunControl::FailStart(const char* text) {
    if (text)
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, "%s", text);
    // A run the viewers were told of ends for them, stored nowhere.
    TellRunEnded({});
    m_runStore.reset();
    m_host.LiveRunEnds();
    if (m_settings.document)
        m_settings.document->SetStore(nullptr);
    m_sequence.Stop();
    SetRunActive(false);
    m_host.ProgressSeriesEnds();
    m_host.RestoreTitle();
    m_host.RelayToPanes(WM_SEQUENCER_RESET, 0);
    m_host.FreeControls();
    m_host.EndBusy();
}

void RunControl::SetRunActive(bool active) {
    if (m_runActive == active)
        return;
    m_runActive = active;
    m_host.RunActivityChanged(active);
}

void RunControl::Start(int mode, int runs) {
    if (m_client) {
        // Only a released slot starts; a request that raced a start ends here.
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, "%s", kReleaseFailedText);
        return;
    }
    SetRunActive(true);
    m_clientMode = mode;
    m_sequence.Begin(runs);
    if (runs > m_seriesRuns)
        m_seriesRuns = runs;

    auto store = std::make_shared<DataStore>();
    if (!m_host.BuildRunTemplate(*store)) {
        FailStart(nullptr);
        return;
    }
    // A template that cannot be measured never becomes a run: no name is
    // taken, no client made.
    std::string unusable = CheckRunTemplate(*store);
    if (unusable.empty()) {
        try {
            store->InitialiseStorage();
        } catch (const std::exception& e) {
            unusable = std::string("Error! The experiment cannot start: ") + e.what() + "\n";
        }
    }
    if (!unusable.empty()) {
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL, "%s", unusable.c_str());
        FailStart(nullptr);
        return;
    }
    // Every run is a new file with an ID of its own, made before anyone sees
    // the store: the file stored at the end keeps it, and the copies the
    // live-data server sends name it as their parent's, so the viewer knows
    // the stored file for the run it followed.
    store->attributes.Restamp(FileAttributes(), false, GetComplianceFlags()->cfrCompliant != 0);
    // A run that could not be stored at its end does not start: the data
    // folder must take a file of the run's size, and the template must reach
    // the temporary folder, where the run's backup goes too.
    if (StoresRunUnderName(mode) && !m_settings.dataFolder.empty()) {
        bool noRoom = false;
        const std::string why = CheckFolderTakes(m_settings.dataFolder, EstimatedFileSize(*store),
                                                 m_settings.freeSpace, &noRoom);
        if (!why.empty()) {
            AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, kDataFolderCannotTakeFormat,
                          m_settings.dataFolder.c_str(), why.c_str(),
                          noRoom ? kFreeSomeSpaceText : kChooseAnotherFolderText);
            FailStart(nullptr);
            return;
        }
    }
    if (!m_settings.tempFolder.empty()) {
        DataStore copy(*store);
        const std::string templatePath =
            Join(m_settings.tempFolder, TemplateFileName(TimeStampName(std::chrono::system_clock::now()),
                                                         ::getpid()));
        std::string why;
        try {
            // The template is removed when the program ends, and after a crash
            // by the next start: it need not wait for a busy disk to hold it.
            if (support::WriteFileSafely(
                    templatePath, [&](std::ostream& out) { copy.WriteQelDataStore(out); },
                    support::IfExists::Replace, &why, support::Sync::Scratch))
                m_temporaryFiles.push_back({templatePath, {}, {}});
            else if (why.empty())
                why = "the file could not be written";
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!why.empty()) {
            ::unlink(templatePath.c_str());
            AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, kTemplateNotWrittenFormat,
                          m_settings.tempFolder.c_str(), why.c_str());
            FailStart(nullptr);
            return;
        }
    }

    const RunNaming naming = NameRun(mode, m_sequencingMode);
    m_runSeedKind = naming.seedKind;
    if (naming.seedKind >= 0) {
        int index = m_seeds.seedIndex[naming.seedKind];
        if (StoresRunUnderName(mode) && !m_settings.dataFolder.empty())
            index = FirstFreeIndex(m_settings.dataFolder, m_seeds.Seed(naming.seedKind), index);
        m_seeds.seedIndex[naming.seedKind] = index;
        m_dataFileName = MakeDataFileName(m_seeds.Seed(naming.seedKind), index);
    } else if (naming.seedKind == kNameEmpty) {
        m_dataFileName = MakeDataFileName("", 0);
    }
    if (m_settings.document) {
        m_settings.document->SetStore(store);
        m_host.SetDocumentPathName(m_dataFileName);
    }
    m_runStore = store;

    std::string why = "no measurement client for this template";
    if (!MakeClient(store.get(), mode, &why)) {
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, kCannotStartFormat, why.c_str());
        FailStart(nullptr);
        return;
    }
    // The live-point rows are positions in the client's result store: that
    // store is served. One the client owns alone cannot be shared with the
    // live-data sessions, so nothing is served then.
    DataStore* result = m_client->GetResultStore();
    std::shared_ptr<DataStore> served = !result || result == store.get() ? store : nullptr;
    m_host.LiveRunBegins(served, m_dataFileName);
    m_host.ProgressRunBegins(m_seriesRuns - runs, m_seriesRuns);
    ++m_runNumber;
    if (naming.startViewer) {
        // A viewer already open follows the run even when none is started.
        m_followedRun = m_runNumber;
        m_host.LiveRunStarted(m_runNumber, served, m_dataFileName);
    }
    if (naming.startViewer && m_settings.startViewerOnRun) {
        m_host.LaunchViewer();
        m_host.RemoteEvent(0, true);
    }
    m_host.After(kStartDelay, [this] { StartClientTask(); });
}

void RunControl::StartClientTask() {
    if (!m_client || m_taskHanded)
        return;
    if (!HandOver(m_clientMode)) {
        // Nothing steps the client: it goes, and the run with it.
        m_client.reset();
        FailStart(kTaskNotStartedText);
        return;
    }
    StartJournal();
}

// ---- What a run has measured, kept while it runs ---------------------------------------

void RunControl::SetSettings(RunSettings settings) {
    m_settings = std::move(settings);
    if (m_settings.backupHeld.path != BackupFolder())
        m_settings.backupHeld = {}; // held for another folder than the one named
    if (!m_settings.backupHeld.IsOpen() && !BackupFolder().empty()) {
        // Held from now on, as a caller that checked it would hand it over.
        const int fd = ::open(BackupFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            m_settings.backupHeld = {BackupFolder(), std::make_shared<const support::UniqueFd>(fd)};
    }
}

std::string RunControl::BackupFolder() const {
    return m_settings.backupFolder.empty() ? m_settings.tempFolder : m_settings.backupFolder;
}

void RunControl::StartJournal() {
    m_journal.reset();
    const std::string folder = BackupFolder();
    if (folder.empty() || !m_runStore)
        return;
    // Named as the start-up knows the files of a program that may still run.
    const std::string name =
        "tmp" + TimeStampName(std::chrono::system_clock::now()) + "-p" + std::to_string(::getpid()) + ".dsx";
    m_journal = m_settings.backupHeld.IsOpen()
                    ? std::make_unique<RunJournal>(m_settings.backupHeld, name, m_journalInterval)
                    : std::make_unique<RunJournal>(Join(folder, name), m_journalInterval);
    const unsigned generation = ++m_journalGeneration;
    m_host.After(kJournalPoll, [this, generation] { JournalTick(generation); });
}

void RunControl::JournalTick(unsigned generation) {
    if (generation != m_journalGeneration || !m_journal || !m_runActive || m_ending || !m_client)
        return;
    if (m_journal->Due(std::chrono::steady_clock::now()))
        m_journal->Keep(m_runStore);
    m_host.After(kJournalPoll, [this, generation] { JournalTick(generation); });
}

void RunControl::EndJournal(bool keptElsewhere) {
    ++m_journalGeneration;
    if (!m_journal)
        return;
    if (keptElsewhere) {
        m_journal->Remove();
    } else {
        m_journal->Wait(); // the copy on the disk may be the only one: it stays
    }
    m_journal.reset();
}

// ---- Ending --------------------------------------------------------------------------------

void RunControl::StopRepeat() {
    m_repeatArmed = false;
    ++m_repeatArming;
}

void RunControl::Stop() {
    // A start asked for while the previous run ended does not follow a stop.
    m_queuedRequest.reset();
    if (m_ending || m_releasing) {
        // The run's end is under way: no further run of the series follows.
        m_sequence.Stop();
        StopRepeat();
        return;
    }
    if (!m_client || !m_runActive) {
        if (m_runActive && (m_sequence.repeatPending || m_repeatArmed)) {
            // Stopped in the pause between repeats: the next run never starts.
            StopRepeat();
            m_sequence.Stop();
            EndRun();
            return;
        }
        if (g_Acquire)
            g_Acquire->ClearAcquisition();
        // Nothing runs: whatever the panes still show, they are idle.
        if (!m_runActive)
            m_host.RelayToPanes(WM_SEQUENCER_RESET, 0);
        return;
    }
    if (m_sequencingMode == 4)
        m_client->Abort();
    EndRunOnce(true);
}

void RunControl::EngineFinished() {
    if (!m_client || !m_runActive || m_ending || m_releasing)
        return;
    // Only the end of this run's client counts: a late message of an
    // earlier run's end finds a run that goes on.
    const AcquireRunEnd end = m_client->GetRunEnd();
    if (end == AcquireRunEnd::None)
        return;
    // A run that a failure ended ends its series; the failure's own box has
    // told the user.
    EndRunOnce(end != AcquireRunEnd::Finished);
}

void RunControl::EndRunOnce(bool seriesEnds) {
    if (seriesEnds)
        m_sequence.Stop();
    StopRepeat();
    if (m_ending)
        return;
    m_ending = true;
    m_lastRunEnd = AcquireRunEnd::None;
    AbortAndRelease([this](bool) {
        // Released, or (a task that never ends) kept: either way the run has
        // ended for the program, and it is kept as it stands.
        const bool finished = m_lastRunEnd == AcquireRunEnd::Finished;
        KeepRun();
        m_host.LiveRunStored(m_lastStored);
        TellRunEnded(m_lastStored);
        if (!finished)
            m_host.RemoteEvent(3, true);
        m_host.RemoteEvent(2, true);
        m_host.RemoteEvent(0, false);
        m_ending = false;
        if (finished && !m_queuedRequest && m_sequence.RunEnded()) {
            m_host.PostToSelf(WM_START_AFTER_DELAY, 0, m_sequence.runsRemaining);
            return;
        }
        m_sequence.Stop();
        EndRun();
    });
}

void RunControl::StopRunThen(std::function<void()> then) {
    if (!m_runActive) {
        then();
        return;
    }
    m_afterRun = std::move(then);
    Stop();
    if (m_runActive && !m_client && !m_releasing && !m_ending)
        EndRun(); // nothing was left to stop
}

void RunControl::StartAfterDelay(int mode, int runs) {
    m_sequence.runsRemaining = runs;
    m_sequence.repeatPending = true;
    m_repeatMode = mode;
    StopRepeat();
    m_repeatArmed = true;
    const unsigned arming = m_repeatArming;
    m_host.After(m_repeatPause, [this, arming] {
        if (!m_repeatArmed || arming != m_repeatArming)
            return;
        m_repeatArmed = false;
        if (m_sequence.TakeRepeat())
            m_host.PostToSelf(WM_START_ACQUISITION, static_cast<uintptr_t>(m_repeatMode),
                              m_sequence.runsRemaining);
    });
}

void RunControl::EndRun() {
    SetRunActive(false);
    m_host.ProgressSeriesEnds();
    m_host.LiveRunEnds();
    m_host.RestoreTitle();
    m_host.UnlockControls();
    m_host.EndBusy();
    m_host.RelayToPanes(WM_PROGRESS_RESET, 0);
    // However the run ended, the sequencer is ready for the next one.
    m_host.RelayToPanes(WM_SEQUENCER_RESET, 0);
    if (m_afterRun) {
        m_queuedRequest.reset(); // the program goes on to close, not to a run
        auto then = std::move(m_afterRun);
        m_afterRun = nullptr;
        m_host.After(std::chrono::milliseconds(0), std::move(then));
        return;
    }
    MakeQueuedRequest();
}

void RunControl::MakeQueuedRequest() {
    if (!m_queuedRequest)
        return;
    const QueuedRequest request = *m_queuedRequest;
    m_queuedRequest.reset();
    m_host.After(std::chrono::milliseconds(0), [this, request] { Request(request.mode, request.runs); });
}

bool RunControl::SaveRun() {
    ++m_runsEnded;
    m_lastStored.clear();
    m_lastBackup.clear();
    if (!m_settings.document) {
        EndJournal(true);
        return true;
    }
    // The store the run's client filled, even if a file was opened meanwhile.
    DataStore* run = m_runStore ? m_settings.document->TakeLastRun(*m_runStore)
                                : m_settings.document->TakeLastRun();
    if (!run) {
        EndJournal(true);
        return true;
    }
    const auto now = std::chrono::system_clock::now();
    if (m_settings.backupHeld.IsOpen())
        m_lastBackup = WriteRunBackup(*run, m_settings.backupHeld, now);
    // The run's copy written while it ran goes once a whole one is kept.
    EndJournal(!m_lastBackup.empty());
    if (!StoresRunUnderName(m_clientMode) || m_dataFileName.empty() || m_settings.dataFolder.empty())
        return true;
    std::string path = Join(m_settings.dataFolder, m_dataFileName);
    std::string why = MakeFolder(m_settings.dataFolder);
    if (why.empty())
        why = StoreUnderFreeName(*run, path);
    if (why.empty()) {
        m_lastStored = path;
        // Its backup says so, so that a start after a crash does not take
        // it for the only copy of the run.
        const support::HeldFolder& held = m_settings.backupHeld;
        if (!m_lastBackup.empty())
            m_lastBackup = MarkBackupStoredIn(held.Fd(), held.path,
                                              m_lastBackup.substr(held.path.size() + 1), ::getpid());
        if (!m_lastBackup.empty())
            m_temporaryFiles.push_back({m_lastBackup, held, m_lastBackup.substr(held.path.size() + 1)});
        return true;
    }
    if (m_lastBackup.empty()) {
        // Stored nowhere: the close offers it before the program ends.
        m_unstoredRuns.push_back({m_dataFileName, std::make_shared<const DataStore>(*run)});
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, kStoreAndCopyFailedFormat, path.c_str(), why.c_str(),
                      BackupFolder().empty() ? "no backup folder" : BackupFolder().c_str());
    } else {
        AppMessageBox(MB_ICONHAND | MB_SYSTEMMODAL, kStoreFailedFormat, path.c_str(), why.c_str(),
                      m_lastBackup.c_str());
    }
    return false;
}

std::string RunControl::StoreUnderFreeName(DataStore& run, std::string& path) {
    const int kind = m_runSeedKind;
    if (kind < 0)
        return WriteStoreNoReplace(run, path);
    // The name is the first free one now, not the one free when the run
    // began: another program may store into the same folder meanwhile, and
    // a name taken between the look and the write is passed over too.
    const std::string seed(m_seeds.Seed(kind));
    int index = m_seeds.seedIndex[kind];
    std::string why;
    for (int tries = 0; tries < 1000; ++tries) {
        index = FirstFreeIndex(m_settings.dataFolder, seed, index);
        const std::string name = MakeDataFileName(seed, index);
        path = Join(m_settings.dataFolder, name);
        why = WriteStoreNoReplace(run, path);
        if (why.empty()) {
            m_seeds.seedIndex[kind] = index;
            if (name != m_dataFileName) {
                m_dataFileName = name;
                m_host.SetDocumentPathName(name);
            }
            return {};
        }
        if (!Exists(path))
            break; // refused for another reason than the name
        ++index;
    }
    return why;
}

void RunControl::KeepRun() {
    // A name that was not taken stays for the next run.
    if (SaveRun())
        AdvanceSeedIndex();
}

void RunControl::AdvanceSeedIndex() {
    const int kind = SeedKindToAdvance(m_clientMode, m_sequencingMode);
    if (kind >= 0)
        ++m_seeds.seedIndex[kind];
    if (m_settings.profile)
        ExchangeSeedNames(*m_settings.profile, m_seeds, false);
}

void RunControl::ReleaseForShutdown() {
    StopRepeat();
    if (m_client) {
        TaskWorker* worker = m_settings.worker;
        bool released = true;
        // At the end there is no event loop left to wait in: a bounded wait.
        if (worker && m_taskHanded) {
            worker->AbortTask();
            // The done event may be a stale one of an earlier task: the
            // worker's own count and state tell when this task has ended.
            const auto until = std::chrono::steady_clock::now() + m_releaseDoneBound;
            while (!TaskDone() && std::chrono::steady_clock::now() < until)
                ::usleep(5000);
            released = TaskDone();
            if (released)
                worker->ClearTask();
        }
        if (released) {
            // A run ended by the program's end is kept as a stop keeps it,
            // also one that no step had begun (its start's short wait not
            // over, or its task not yet taken by the worker).
            if (m_runActive)
                SettleClientEnd();
            m_client.reset();
            if (m_runActive) {
                m_host.RemoteEvent(2, true);
                KeepRun();
                TellRunEnded(m_lastStored);
            }
        } else {
            // The task still runs: it keeps its client and store.
            (void)m_client.release();
            (void)new std::shared_ptr<DataStore>(m_runStore);
        }
    }
    m_taskHanded = false;
    m_runStore.reset();
    m_runActive = false;
    for (const TemporaryFile& file : m_temporaryFiles) {
        if (file.folder.IsOpen())
            ::unlinkat(file.folder.Fd(), file.name.c_str(), 0);
        else
            ::unlink(file.path.c_str());
    }
    m_temporaryFiles.clear();
}

// ---- What the close needs to know -----------------------------------------------------------

bool RunControl::IsPaused() const {
    return m_runActive && m_client && m_client->GetState() == StatePaused;
}

std::string RunControl::SaveUnstoredRunAs(size_t i, const std::string& path) {
    if (i >= m_unstoredRuns.size())
        return "no such run";
    DataStore copy(*m_unstoredRuns[i].store);
    std::string why;
    try {
        if (!support::WriteFileSafely(path, [&](std::ostream& out) { copy.WriteQelBinaryX(out); },
                                      support::IfExists::Replace, &why) &&
            why.empty())
            why = path + ": the file could not be written";
    } catch (const std::exception& e) {
        why = path + ": " + e.what();
    }
    if (why.empty())
        m_unstoredRuns.erase(m_unstoredRuns.begin() + static_cast<std::ptrdiff_t>(i));
    return why;
}

// ---- While a run goes on -------------------------------------------------------------------

void RunControl::Pause() {
    if (m_client && m_client->GetState() != StatePaused)
        m_client->Pause();
}

void RunControl::Resume() {
    if (!m_client)
        return;
    if (m_client->GetState() == StatePaused)
        m_client->Resume();
    else
        AppMessageBox(MB_OK, "%s", kNotPausedText);
}

void RunControl::PointsStored() {
    // A scan's points arrive as live-signal values, a kinetic trace's as new
    // points: either way the live-point table counts what the run stored.
    if (m_runActive && m_client)
        m_host.ProgressPointsStored(LivePointCount(), LivePointList().Capacity());
}

void RunControl::OnNewPoint() {
    m_host.RemoteEvent(m_client ? 1 : 3, true);
    PointsStored();
}

void RunControl::OnLiveSignal() {
    if (m_client)
        m_host.RemoteEvent(1, true);
    PointsStored();
}
