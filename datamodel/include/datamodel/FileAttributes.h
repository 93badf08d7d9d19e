#pragma once
// File attributes of a data store: whether the data is still as measured,
// whether it is compliant with the regulated mode, when the attributes were
// stamped (a ctime text with its line feed) and a unique file ID (a GUID
// text). The parent form adds the file name of the store this one came from.

#include <istream>
#include <ostream>
#include <string>

class FileAttributes {
public:
    FileAttributes() = default; // both flags true, texts empty

    bool IsNotModified() const { return m_notModified; }
    void SetNotModified(bool notModified) { m_notModified = notModified; }
    bool IsCFRCompliant() const { return m_cfrCompliant; }
    void SetCFRCompliant(bool compliant) { m_cfrCompliant = compliant; }
    const std::string& GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(std::string text) { m_timeStamp = std::move(text); }
    const std::string& GetFileID() const { return m_fileId; }
    void SetFileID(std::string text) { m_fileId = std::move(text); }

    // Time stamp = ctime text of now; CFR-compliant = old flag and parent's
    // flag and cfrCompliant; not-modified = !modified; file ID = a new GUID.
    void Restamp(const FileAttributes& parent, bool modified, bool cfrCompliant);

    // CFR-compliant flag (1 byte, 0 or 1), not-modified flag (1 byte), file
    // ID, time stamp (texts NUL-ended).
    void WriteBinary(std::ostream& out) const;
    // Reads that form; texts through ReadCString ("The file is corrupt.\n").
    void ReadBinary(std::istream& in);

    friend bool operator==(const FileAttributes&, const FileAttributes&) = default;

private:
    bool m_notModified = true;
    bool m_cfrCompliant = true;
    std::string m_timeStamp;
    std::string m_fileId;
};

// The parent form. Assigning it to a FileAttributes copies the base fields.
class ParentFileAttributes : public FileAttributes {
public:
    ParentFileAttributes() = default;

    const std::string& GetParentFileName() const { return m_parentFileName; }
    void SetParentFileName(std::string name) { m_parentFileName = std::move(name); }
    // Takes the base fields of attributes; the parent file name stays.
    void SetAttributes(const FileAttributes& attributes) { FileAttributes::operator=(attributes); }

    // Parent file name (NUL-ended), then the base form.
    void WriteBinary(std::ostream& out) const;
    void ReadBinary(std::istream& in);

    friend bool operator==(const ParentFileAttributes&, const ParentFileAttributes&) = default;

private:
    std::string m_parentFileName;
};
