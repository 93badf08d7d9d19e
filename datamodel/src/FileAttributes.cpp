/*
 * Carries a file's identity, time stamp and two state flags, and stores them in binary; the parent
 * variant puts the parent's file name in front. Readers must follow the writers' field order.
 */
#include "datamodel/FileAttributes.h"

#include "datamodel/BinaryIO.h"
#include "datamodel/History.h"
#include "support/StringUtil.h"

void FileAttributes::Restamp(const FileAttributes& parent, bool modified, bool cfrCompliant) {
    m_timeStamp = CurrentCTimeText();
    // Compliance can only be lost: one false among the three makes it false, and later stamps keep
    // it so.
    m_cfrCompliant = m_cfrCompliant && parent.m_cfrCompliant && cfrCompliant;
    m_notModified = !modified;
    m_fileId = NewGuidString();
}

void FileAttributes::WriteBinary(std::ostream& out) const {
    WriteUInt8(out, m_cfrCompliant ? 1 : 0);
    WriteUInt8(out, m_notModified ? 1 : 0);
    WriteCString(out, m_fileId);
    WriteCString(out, m_timeStamp);
}

void FileAttributes::ReadBinary(std::istream& in) {
    const uint8_t cfr = ReadUInt8(in);
    const uint8_t notModified = ReadUInt8(in);
    std::string fileId = ReadCString(in);
    std::string timeStamp = ReadCString(in);
    // Set only after the four reads, so a read that throws changes nothing.
    m_cfrCompliant = cfr != 0;
    m_notModified = notModified != 0;
    m_fileId = std::move(fileId);
    m_timeStamp = std::move(timeStamp);
}

void ParentFileAttributes::WriteBinary(std::ostream& out) const {
    WriteCString(out, m_parentFileName);
    FileAttributes::WriteBinary(out);
}

void ParentFileAttributes::ReadBinary(std::istream& in) {
    std::string name = ReadCString(in);
    FileAttributes::ReadBinary(in);
    m_parentFileName = std::move(name);
}
