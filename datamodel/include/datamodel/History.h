#pragma once
// Processing history of data stores and data sets: one HistoryEntry per step
// (kind, action, detail, local time, user, program, version) and the ordered
// HistoryList of them, oldest first.

#include <cstdint>
#include <ctime>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "datamodel/Array.h"

// Put into history details by the data-set operations where the name of the
// source data set belongs; HistoryList::ReplaceSourceMarker fills it in.
inline constexpr const char* kHistorySourceMarker = "\\..";

// The detail with every marker replaced by sourceName + "::" (by nothing when
// sourceName is empty).
std::string ResolveSourceMarker(std::string detail, const std::string& sourceName);

// The program and version an entry names when no program set them: entries
// read from files that do not say which program made them. Such entries are
// printed as the control program's.
inline constexpr const char* kUnnamedHistoryProgram = "Qel-Data";
inline constexpr const char* kUnnamedHistoryVersion = "0.0.0";

// The program this process records its steps as: an entry that names no
// program when HistoryEntry::SetAction stamps it takes this name and version.
// Set once at start-up (the viewer names itself); empty texts (the default)
// leave such entries unnamed.
void SetHistoryProgram(const std::string& name, const std::string& version);

// The build date and time that every printed entry's version banner shows
// (this build's own by default). A test fixes them, so that what it writes
// does not depend on the moment it was compiled; empty texts put this
// build's own back.
void SetHistoryBuildStamp(const std::string& date, const std::string& time);

// The asctime form of a broken-down time with a two-digit day and its line
// feed: "Thu Jan 02 10:00:00 2014\n". Weekday and month outside their ranges
// are written as "???".
std::string AscTimeText(const std::tm& time);
// The same form of the current local time (the ctime text of now).
std::string CurrentCTimeText();

class HistoryEntry {
public:
    enum Kind : uint8_t { kStep = 0, kOldComment = 1 };

    // Kind 0, empty texts, all time fields 0, program "Qel-Data", version "0.0.0"
    // (unnamed).
    HistoryEntry();

    // Records the current user and the current local time, and sets the action;
    // an entry that names no program yet takes the process's (SetHistoryProgram).
    void SetAction(std::string text);
    void SetDetail(std::string text) { m_detail = std::move(text); }
    void SetUserName(std::string text) { m_user = std::move(text); }
    void SetProgramName(std::string text) { m_program = std::move(text); }
    void SetProgramVersion(std::string text) { m_version = std::move(text); }
    void SetKind(uint8_t kind) { m_kind = kind; }

    uint8_t GetKind() const { return m_kind; }
    const std::string& GetAction() const { return m_action; }
    const std::string& GetDetail() const { return m_detail; }
    const std::string& GetUserName() const { return m_user; }
    const std::string& GetProgramName() const { return m_program; }
    const std::string& GetProgramVersion() const { return m_version; }
    // A program set its name or version on the entry (or the file said which).
    bool NamesProgram() const;

    // The local broken-down time of now.
    void SetTimeNow();
    void SetTime(const std::tm& time);
    std::tm GetTime() const;

    // Kind 1: the detail alone. Kind 0: "User : " user "\r\n", the version
    // banner "Version : <program> v.<version> Build : <date> <time>\r\n" (the
    // entry's program and version; "Quellmark" and this build's version for an
    // unnamed entry; date and time of this build), the detail, "Time Stamp : "
    // AscTimeText "\r\n" and a line of 52 hyphens "\r\n".
    std::string Format() const;

    // kind (1 byte), action, detail (texts NUL-ended), the nine time fields as
    // int32 (years since 1900, month, day, hours, minutes, seconds, DST flag,
    // weekday, day of year), user. A step that names its program carries the
    // program and version in its action text, each after a unit separator
    // (0x1F), which readers that do not know it keep as part of the action.
    void WriteBinary(std::ostream& out) const;
    // Reads that form; texts through ReadCString ("The file is corrupt.\n").
    // An action without the separator leaves the entry unnamed.
    void ReadBinary(std::istream& in);

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;

private:
    uint8_t m_kind = kStep;
    std::string m_action;
    std::string m_detail;
    int32_t m_time[9] = {};
    std::string m_user;
    std::string m_program;
    std::string m_version;
};

class HistoryList {
public:
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    bool IsEmpty() const { return m_entries.empty(); }
    // "Array out of bounds!" for an index outside 0 .. count - 1.
    HistoryEntry& operator[](int i);
    const HistoryEntry& operator[](int i) const;
    void Add(const HistoryEntry& entry) { m_entries.push_back(entry); }
    void Clear() { m_entries.clear(); }
    std::vector<HistoryEntry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<HistoryEntry>::const_iterator end() const { return m_entries.end(); }

    // HistoryEntry::Format of each entry, in order.
    std::vector<std::string> Format() const;
    // Appends a copy of every entry of other, in order.
    void Append(const HistoryList& other);
    // One kind-1 entry per comment: action "Old Comment" (user and time of
    // now), detail the comment.
    void AddOldComments(const std::vector<std::string>& comments);
    void AddOldComments(const QLIB::Array<std::string>& comments);
    // Every marker in every detail becomes sourceName + "::" (nothing when
    // sourceName is empty).
    void ReplaceSourceMarker(const std::string& sourceName);

    // int32 count, then each entry.
    void WriteBinary(std::ostream& out) const;
    // A negative count, one the rest of the input cannot hold, or a bad stream
    // throws "This file is corrupt"; a text that runs into the end of the input
    // "The file is corrupt.\n" (the list is then left as it was). Otherwise the
    // list holds exactly the read entries, each naming the program the file
    // gives it or none.
    void ReadBinary(std::istream& in);

    friend bool operator==(const HistoryList&, const HistoryList&) = default;

private:
    std::vector<HistoryEntry> m_entries;
};
