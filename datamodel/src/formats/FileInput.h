#pragma once
// FileInput: the input buffer under DataStore::Load's binary stream. It reads
// a file opened with POSIX open() as std::filebuf would (buffered reads, seeks
// from the start, the current position and the end, large reads straight into
// the caller's memory), and besides offers positioned reads (pread) that any
// number of threads may make at the same time without moving the stream. The
// checksummed reader uses them to read a large value block in parts at once.

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>

class FileInput : public std::streambuf {
public:
    FileInput() = default;
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    // Opens path for reading at its start; false when it cannot be opened or
    // is no regular file (a folder, a named pipe, a device).
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Reads exactly n bytes from offset at into `to`: false when the file
    // holds fewer or a read fails. The stream's position does not change.
    // Safe to call from several threads at once.
    bool ReadAt(char* to, size_t n, int64_t at) const;

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    // The file offset of the byte at gptr().
    int64_t Position() const { return m_end - (egptr() - gptr()); }
    // Forgets the buffered bytes; the next read starts at offset at.
    void MoveTo(int64_t at);
    // Up to n bytes from offset at (fewer only at the end of the file);
    // -1 when the read fails.
    int64_t ReadSome(char* to, size_t n, int64_t at) const;

    static constexpr size_t kBufferBytes = 16384;
    int m_fd = -1;
    int64_t m_end = 0; // the file offset just after the buffered bytes
    char m_buffer[kBufferBytes];
};
