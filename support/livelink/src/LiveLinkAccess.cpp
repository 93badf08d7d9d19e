/*
 * Names the socket and key files inside a folder, and makes, stores, reads back and compares the
 * link's credential. A credential is kCredentialLength lowercase hex digits; WriteCredential adds
 * a line ending, which ReadCredential strips before it checks that form. File failures come back
 * as false or an empty string, with the reason in why if the caller passed one, while
 * MakeCredential throws. SameCredential refuses an empty expected value, so the result of a failed
 * read matches nothing.
 */
#include "livelink/LiveLinkAccess.h"

#include "support/SafeFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace livelink {

namespace {

bool Blank(const std::optional<std::string>& value) {
    return !value || value->find_first_not_of(" \t\r\n") == std::string::npos;
}

bool Fail(std::string* why, std::string text) {
    if (why) {
        *why = std::move(text);
    }
    return false;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

} // namespace

std::string LinkSocketPath(const std::string& folder) { return folder + "/live-data.sock"; }

std::string LocalLinkTarget(const std::string& folder) { return "unix:" + LinkSocketPath(folder); }

// A positive port gets its own file, so port 50151 gives live-data-50151.key; zero or less gives
// the shared live-data.key.
std::string CredentialPath(const std::string& folder, int tcpPort) {
    if (tcpPort > 0) {
        return folder + "/live-data-" + std::to_string(tcpPort) + ".key";
    }
    return folder + "/live-data.key";
}

// A value that is absent, empty or only whitespace does not count as set; one non-blank value of
// the two is enough.
bool IsExplicitTcpSetting(const std::optional<std::string>& address, const std::optional<std::string>& port) {
    return !Blank(address) || !Blank(port);
}

std::string MakeCredential() {
    unsigned char bytes[kCredentialLength / 2];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from got until the array is full.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("no random bytes for the live link's credential: ") +
                                     std::strerror(errno));
        }
        got += static_cast<size_t>(n);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(kCredentialLength);
    for (const unsigned char b : bytes) {
        // High half first: byte 0x3f becomes "3f".
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

bool WriteCredential(const std::string& path, const std::string& credential, std::string* why) {
    if (!support::WriteFileSafely(path, [&](std::ostream& out) { out << credential << "\r\n"; },
                                  support::IfExists::Replace, why)) {
        return false;
    }
    if (chmod(path.c_str(), 0600) != 0) {
        // The reason is taken before unlink, which may overwrite errno. A file whose mode could
        // not be restricted is removed again.
        const std::string reason = path + ": " + std::strerror(errno);
        unlink(path.c_str());
        return Fail(why, reason);
    }
    return true;
}

std::string ReadCredential(const std::string& path, std::string* why) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Fail(why, path + ": " + std::strerror(errno));
        return {};
    }
    struct stat st {};
    std::string text;
    // The checks use the open descriptor, so they describe the very file that is read below, even
    // if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Fail(why, path + " is not a plain file");
    } else if (st.st_uid != geteuid()) {
        Fail(why, path + " belongs to another user");
    } else if ((st.st_mode & 077) != 0) {
        Fail(why, path + " is open to other users");
    } else {
        // The spare bytes hold the line ending and let an overlong text fail the length check
        // instead of being cut to fit.
        char buffer[kCredentialLength + 8];
        ssize_t n = 0;
        do {
            n = read(fd, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            text.assign(buffer, static_cast<size_t>(n));
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        bool wellFormed = text.size() == kCredentialLength;
        for (const char c : text) {
            wellFormed = wellFormed && IsHexDigit(c);
        }
        if (!wellFormed) {
            Fail(why, path + " holds no credential");
            text.clear();
        }
    }
    close(fd);
    return text;
}

bool SameCredential(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size() || expected.empty()) {
        return false;
    }
    // Differences are gathered over the whole length without an early exit, so the time taken does
    // not tell where the first mismatch lies.
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

} // namespace livelink
