/*
 * Builds the live-data server's settings from three optional texts. Each is handled on its own: a
 * user that cannot be resolved or a port that is not valid is reported through DiagnosticLine and
 * passed over, and the rest is still read. What is not set or not accepted keeps the default that
 * LiveServerSettings starts with.
 */
#include "shell/livedata/LiveDataServer.h"

#include "livelink/LiveLinkAccess.h"
#include "support/Diagnostics.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace {

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The uid of an account named by its name or its number.
std::optional<uid_t> AccountUid(const std::string& name) {
    uid_t number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // The number must fill the whole text: "1000" is taken as a uid without looking the account
    // up, while "10ab" goes on to the name lookup.
    if (error == std::errc() && end == name.data() + name.size()) {
        return number;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 when there is no fixed limit, hence the fallback size.
    std::string buffer(static_cast<size_t>(size > 0 ? size : 16384), '\0');
    passwd entry{};
    passwd* found = nullptr;
    // An unknown name can come back as a zero return with found left null, so both are checked.
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return found->pw_uid;
}

} // namespace

LiveServerSettings ParseLiveServerSettings(const std::optional<std::string>& address,
                                           const std::optional<std::string>& port,
                                           const std::optional<std::string>& users) {
    LiveServerSettings settings;
    if (livelink::IsExplicitTcpSetting(address, port)) {
        settings.mode = LiveServerSettings::Mode::Tcp;
    }
    if (users) {
        const std::string separators = ", \t\r\n";
        size_t at = 0;
        while ((at = users->find_first_not_of(separators, at)) != std::string::npos) {
            // The last name has no separator after it, and min turns npos into the end of the
            // text: "web, 1000" gives 0 to 3, then 5 to 9.
            const size_t end = std::min(users->find_first_of(separators, at), users->size());
            const std::string name = users->substr(at, end - at);
            at = end;
            if (const std::optional<uid_t> uid = AccountUid(name)) {
                settings.allowedUsers.push_back(*uid);
            } else {
                support::DiagnosticLine() << "live-data server: the setting LiveDataUsers names \"" << name
                                          << "\", which is no account here; it is left out";
            }
        }
    }
    if (address) {
        const std::string host = Trimmed(*address);
        // A blank address leaves the default in place.
        if (!host.empty()) {
            settings.address = host;
        }
    }
    if (port) {
        const std::string text = Trimmed(*port);
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars stops at the first character it cannot use, so the end check turns down
        // "5000x". An empty text fails with an error, and 0 and 65536 fail the range.
        if (error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 65535) {
            settings.port = value;
        } else {
            support::DiagnosticLine() << "live-data server: the setting LiveDataPort \"" << *port
                                      << "\" is not a port; " << settings.port << " is used";
        }
    }
    return settings;
}
