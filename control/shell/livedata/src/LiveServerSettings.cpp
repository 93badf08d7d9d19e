#include "shell/livedata/LiveDataServer.h"

#include "support/Diagnostics.h"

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

} // namespace

LiveServerSettings ParseLiveServerSettings(const std::optional<std::string>& address,
                                           const std::optional<std::string>& port) {
    LiveServerSettings settings;
    if (address) {
        const std::string host = Trimmed(*address);
        if (!host.empty()) {
            settings.address = host;
        }
    }
    if (port) {
        const std::string text = Trimmed(*port);
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 65535) {
            settings.port = value;
        } else {
            support::DiagnosticLine() << "live-data server: the setting LiveDataPort \"" << *port
                                      << "\" is not a port; " << settings.port << " is used";
        }
    }
    return settings;
}
