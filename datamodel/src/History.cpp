/*
 * Keeps the list of processing steps done on a file, each with user, time, program and detail, and
 * turns it into readable text or a binary stream. SetAction stamps an entry with the present user
 * and time and with the program set for the process; Format prints it under a banner. The program
 * name and the build stamp are shared by the whole process, each behind its own mutex.
 */
#include "datamodel/History.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "datamodel/BinaryIO.h"
#include "support/StringUtil.h"

namespace {

// The version banner of the entries this build formats.
constexpr const char* kBuildVersion = "1.0.0.0";
// The compiler fills these in when it translates this source, so they tell when it was last
// compiled.
constexpr const char* kBuildDate = __DATE__;
constexpr const char* kBuildTime = __TIME__;

// Separates the action from the program and version of the step in the
// stored action text.
constexpr char kProgramSeparator = '\x1f';

constexpr const char* kHistoryCorrupt = "This file is corrupt";
// kind, three NUL-ended texts and nine int32 time fields
constexpr int64_t kSmallestEntryBytes = 1 + 3 + 9 * 4 + 1;

// Fixed English names, so the text does not change with the locale.
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The lock covers both texts, so that a name is not paired with the version of another call.
struct ProcessProgram {
    std::mutex lock;
    std::string name;
    std::string version;
};

ProcessProgram& TheProcessProgram() {
    // Built on first use, which makes it usable from the start-up code of other sources too.
    static ProcessProgram program;
    return program;
}

struct BuildStamp {
    std::mutex lock;
    std::string date = kBuildDate;
    std::string time = kBuildTime;
};

BuildStamp& TheBuildStamp() {
    static BuildStamp stamp;
    return stamp;
}

// "<date> <time>" of the banner.
std::string BuildStampText() {
    BuildStamp& stamp = TheBuildStamp();
    const std::lock_guard<std::mutex> hold(stamp.lock);
    return stamp.date + " " + stamp.time;
}

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills our own struct, where localtime would hand out a buffer shared between threads.
    localtime_r(&now, &local);
    return local;
}

} // namespace

std::string AscTimeText(const std::tm& time) {
    const char* weekday = time.tm_wday >= 0 && time.tm_wday < 7 ? kWeekdays[time.tm_wday] : "???";
    const char* month = time.tm_mon >= 0 && time.tm_mon < 12 ? kMonths[time.tm_mon] : "???";
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d %lld\n", weekday, month,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec,
                  static_cast<long long>(time.tm_year) + 1900);
    return buffer;
}

std::string CurrentCTimeText() {
    return AscTimeText(LocalTimeNow());
}

std::string ResolveSourceMarker(std::string detail, const std::string& sourceName) {
    // With the source name "run1" the marker becomes "run1::"; without a name it disappears.
    ReplaceAll(detail, kHistorySourceMarker, sourceName.empty() ? std::string() : sourceName + "::");
    return detail;
}

// Works for entries whose SetAction runs later; those already stamped keep what they have.
void SetHistoryProgram(const std::string& name, const std::string& version) {
    ProcessProgram& program = TheProcessProgram();
    const std::lock_guard<std::mutex> hold(program.lock);
    program.name = name;
    program.version = version;
}

void SetHistoryBuildStamp(const std::string& date, const std::string& time) {
    BuildStamp& stamp = TheBuildStamp();
    const std::lock_guard<std::mutex> hold(stamp.lock);
    // Two empty texts bring back this build's own stamp. If only one is empty, both are taken as
    // given.
    const bool own = date.empty() && time.empty();
    stamp.date = own ? kBuildDate : date;
    stamp.time = own ? kBuildTime : time;
}

HistoryEntry::HistoryEntry() : m_program(kUnnamedHistoryProgram), m_version(kUnnamedHistoryVersion) {}

void HistoryEntry::SetAction(std::string text) {
    m_user = GetLoggedOnUserName();
    SetTimeNow();
    m_action = std::move(text);
    // An entry that names its program already, such as one read from a file, keeps it.
    if (!NamesProgram()) {
        ProcessProgram& program = TheProcessProgram();
        const std::lock_guard<std::mutex> hold(program.lock);
        if (!program.name.empty()) {
            m_program = program.name;
            m_version = program.version;
        }
    }
}

bool HistoryEntry::NamesProgram() const {
    return m_program != kUnnamedHistoryProgram || m_version != kUnnamedHistoryVersion;
}

void HistoryEntry::SetTimeNow() {
    SetTime(LocalTimeNow());
}

// The index of each field is also its place in the file, and it differs from the order in struct
// tm. GetTime has to mirror it exactly.
void HistoryEntry::SetTime(const std::tm& time) {
    m_time[0] = time.tm_year;
    m_time[1] = time.tm_mon;
    m_time[2] = time.tm_mday;
    m_time[3] = time.tm_hour;
    m_time[4] = time.tm_min;
    m_time[5] = time.tm_sec;
    m_time[6] = time.tm_isdst;
    m_time[7] = time.tm_wday;
    m_time[8] = time.tm_yday;
}

std::tm HistoryEntry::GetTime() const {
    std::tm time{};
    time.tm_year = m_time[0];
    time.tm_mon = m_time[1];
    time.tm_mday = m_time[2];
    time.tm_hour = m_time[3];
    time.tm_min = m_time[4];
    time.tm_sec = m_time[5];
    time.tm_isdst = m_time[6];
    time.tm_wday = m_time[7];
    time.tm_yday = m_time[8];
    return time;
}

std::string HistoryEntry::Format() const {
    // An old comment is shown as it was, without the banner.
    if (m_kind == kOldComment) {
        return m_detail;
    }
    std::string text;
    text += "User : " + m_user + "\r\n";
    const bool named = NamesProgram();
    text += "Version : " + (named ? m_program : std::string("Quellmark")) + " v." +
            (named ? m_version : std::string(kBuildVersion)) + " Build : " + BuildStampText() + "\r\n";
    // No line end is added, so the detail has to bring its own.
    text += m_detail;
    // AscTimeText ends in a newline, so "\n\r\n" follows the time.
    text += "Time Stamp : " + AscTimeText(GetTime()) + "\r\n";
    text += std::string(52, '-') + "\r\n";
    return text;
}

void HistoryEntry::WriteBinary(std::ostream& out) const {
    WriteUInt8(out, m_kind);
    // A step's program and version travel inside the action text, so the entry needs no extra
    // field: action "Fit", program "Tool" and version "2.1" become one string with a separator
    // between each. Other kinds store the action alone, and their program does not come back on
    // reading.
    if (m_kind == kStep && NamesProgram()) {
        WriteCString(out, m_action + kProgramSeparator + m_program + kProgramSeparator + m_version);
    } else {
        WriteCString(out, m_action);
    }
    WriteCString(out, m_detail);
    for (int32_t field : m_time) {
        WriteInt32(out, field);
    }
    WriteCString(out, m_user);
}

void HistoryEntry::ReadBinary(std::istream& in) {
    m_kind = ReadUInt8(in);
    m_action = ReadCString(in);
    // Reset first, because an action without a separator means that no program was named.
    m_program = kUnnamedHistoryProgram;
    m_version = kUnnamedHistoryVersion;
    if (const size_t first = m_action.find(kProgramSeparator); first != std::string::npos) {
        // With one separator only, the rest is the program and the version stays empty.
        const size_t second = m_action.find(kProgramSeparator, first + 1);
        m_program = m_action.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                           : second - first - 1);
        m_version = second == std::string::npos ? std::string() : m_action.substr(second + 1);
        // Cut last, as the program and version are still taken from the full text above.
        m_action.resize(first);
    }
    m_detail = ReadCString(in);
    for (int32_t& field : m_time) {
        field = ReadInt32(in);
    }
    m_user = ReadCString(in);
}

HistoryEntry& HistoryList::operator[](int i) {
    if (i < 0 || i >= GetCount()) {
        throw std::runtime_error(QLIB::kArrayOutOfBoundsText);
    }
    return m_entries[static_cast<size_t>(i)];
}

const HistoryEntry& HistoryList::operator[](int i) const {
    if (i < 0 || i >= GetCount()) {
        throw std::runtime_error(QLIB::kArrayOutOfBoundsText);
    }
    return m_entries[static_cast<size_t>(i)];
}

std::vector<std::string> HistoryList::Format() const {
    std::vector<std::string> texts;
    texts.reserve(m_entries.size());
    for (const HistoryEntry& entry : m_entries) {
        texts.push_back(entry.Format());
    }
    return texts;
}

void HistoryList::Append(const HistoryList& other) {
    if (&other == this) {
        // Inserting a vector's own range into itself is undefined, since growing may move the
        // elements being read, so a copy is inserted.
        const std::vector<HistoryEntry> copy = other.m_entries;
        m_entries.insert(m_entries.end(), copy.begin(), copy.end());
        return;
    }
    m_entries.insert(m_entries.end(), other.m_entries.begin(), other.m_entries.end());
}

void HistoryList::AddOldComments(const std::vector<std::string>& comments) {
    for (const std::string& comment : comments) {
        HistoryEntry entry;
        // Stamps the present user and time, which go into the file, though Format shows only the
        // comment itself.
        entry.SetAction("Old Comment");
        entry.SetDetail(comment);
        entry.SetKind(HistoryEntry::kOldComment);
        m_entries.push_back(std::move(entry));
    }
}

void HistoryList::AddOldComments(const QLIB::Array<std::string>& comments) {
    AddOldComments(comments.ToVector());
}

// Puts the source name into the details only; the actions are left alone.
void HistoryList::ReplaceSourceMarker(const std::string& sourceName) {
    for (HistoryEntry& entry : m_entries) {
        entry.SetDetail(ResolveSourceMarker(entry.GetDetail(), sourceName));
    }
}

void HistoryList::WriteBinary(std::ostream& out) const {
    WriteInt32(out, static_cast<int32_t>(m_entries.size()));
    for (const HistoryEntry& entry : m_entries) {
        entry.WriteBinary(out);
    }
}

void HistoryList::ReadBinary(std::istream& in) {
    const int32_t count = ReadInt32(in);
    // The count is held against the bytes left before the loop trusts it.
    if (!in || count < 0 || !CountFits(in, count, kSmallestEntryBytes)) {
        throw std::runtime_error(kHistoryCorrupt);
    }
    // Read into a fresh list that grows with the input, so that a damaged
    // file neither allocates for entries it does not hold nor half-fills ours.
    std::vector<HistoryEntry> entries;
    for (int32_t i = 0; i < count; ++i) {
        HistoryEntry entry;
        entry.ReadBinary(in);
        entries.push_back(std::move(entry));
    }
    // Reached only when no read has thrown, so until here the old list is intact.
    m_entries = std::move(entries);
}
