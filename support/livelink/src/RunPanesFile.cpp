/*
 * Stores a screen rectangle as one text line, "left top width height", and reads it back. Writing
 * replaces the file through WriteFileSafely and reports failure through why. Reading gives no
 * reason: a missing file, a wrong owner, malformed text or a value out of range all yield nullopt.
 */
#include "livelink/RunPanesFile.h"

#include "support/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace livelink {

namespace {

constexpr int kLargestSide = 100000;

// Reads one whole number after blanks; false when there is none.
bool NextNumber(const char*& at, const char* end, int& value) {
    while (at < end && *at == ' ')
        ++at;
    // from_chars accepts a minus sign but no plus sign, and reports a number too large for int as
    // an error.
    const auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc() || next == at)
        return false;
    at = next;
    return true;
}

} // namespace

std::string RunPanesPath(const std::string& folder) { return folder + "/run-panes"; }

bool WriteRunPanes(const std::string& path, const ScreenArea& area, std::string* why) {
    return support::WriteFileSafely(
        path,
        [&](std::ostream& out) {
            out << std::to_string(area.left) << ' ' << std::to_string(area.top) << ' '
                << std::to_string(area.width) << ' ' << std::to_string(area.height) << "\r\n";
        },
        support::IfExists::Replace, why);
}

std::optional<ScreenArea> ReadRunPanes(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    char buffer[128];
    // Staying at -1 makes a file that fails the checks end like a failed read.
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) {
        do {
            n = read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
    }
    close(fd);
    // A completely filled buffer may hold only the start of a longer file, so 128 bytes or more
    // are refused.
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer))
        return std::nullopt;
    const char* at = buffer;
    const char* end = buffer + n;
    ScreenArea area;
    if (!NextNumber(at, end, area.left) || !NextNumber(at, end, area.top) || !NextNumber(at, end, area.width) ||
        !NextNumber(at, end, area.height))
        return std::nullopt;
    while (at < end && (*at == '\r' || *at == '\n'))
        ++at;
    // Anything left after the line ending refuses the file: in "10 20 30 40 50" the parser stops
    // before " 50". Left and top may be negative, width and height must be at least 1.
    if (at != end || area.width <= 0 || area.height <= 0 || area.width > kLargestSide ||
        area.height > kLargestSide || area.left < -kLargestSide || area.left > kLargestSide ||
        area.top < -kLargestSide || area.top > kLargestSide)
        return std::nullopt;
    return area;
}

} // namespace livelink
