/*
 * Joins host and port into one address, adding brackets when the host contains colons and is not
 * bracketed already.
 */
#include "livelink/LiveDataWire.h"

namespace livelink {

std::string ComposeAddress(const std::string& host, int port) {
    std::string address;
    if (host.find(':') != std::string::npos && !(host.size() >= 2 && host.front() == '[' && host.back() == ']')) {
        address = "[" + host + "]";
    } else {
        address = host;
    }
    return address + ":" + std::to_string(port);
}

} // namespace livelink
