/*
 * Decides from a gRPC peer string whether a connection counts as local. The prefix picks the
 * address family; an IPv6 host is first percent-decoded and taken out of its brackets, and hosts
 * are then parsed numerically with inet_pton, so a name such as "localhost" does not count.
 * Whatever cannot be parsed is answered with false.
 */
#include "shell/livedata/LiveDataServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <string>

namespace {

// gRPC writes an IPv6 peer as a URI, with the brackets percent-encoded in
// some versions ("ipv6:%5B::1%5D:5000").
std::string DecodePercent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // When strtol does not take both characters after the percent sign, the sign is kept as it
        // stands, as in "%eth0".
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex(text.substr(i + 1, 2));
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out.push_back(static_cast<char>(value));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool IsLoopbackIPv4(const std::string& host) {
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
        return false;
    }
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool IsLoopbackIPv6(std::string host) {
    // inet_pton refuses a zone such as "%lo", so it is cut off first.
    const size_t zone = host.find('%');
    if (zone != std::string::npos) {
        host.resize(zone);
    }
    in6_addr address{};
    if (inet_pton(AF_INET6, host.c_str(), &address) != 1) {
        return false;
    }
    if (IN6_IS_ADDR_LOOPBACK(&address)) {
        return true;
    }
    return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
}

} // namespace

bool IsLoopbackPeer(std::string_view peer) {
    // "fd:": a connection the server took from its own socket.
    if (peer.starts_with("unix:") || peer.starts_with("unix-abstract:") || peer.starts_with("fd:")) {
        return true;
    }
    if (peer.starts_with("ipv4:")) {
        const std::string_view rest = peer.substr(5);
        const size_t colon = rest.rfind(':');
        return colon != std::string_view::npos && IsLoopbackIPv4(std::string(rest.substr(0, colon)));
    }
    if (peer.starts_with("ipv6:")) {
        const std::string rest = DecodePercent(peer.substr(5));
        if (rest.empty() || rest.front() != '[') {
            return false;
        }
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return false;
        }
        // In "[::1]:5000" the closing bracket is at 4, so the host is the 3 characters from 1.
        return IsLoopbackIPv6(rest.substr(1, close - 1));
    }
    return false;
}
