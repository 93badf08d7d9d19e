#include "viewer/app/ViewerCommandLine.h"

#include "support/Diagnostics.h"
#include "support/InterProgramMessages.h"

#include <charconv>

#include <sys/stat.h>

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// "host:port", an IPv6 host in brackets; false for anything else.
bool SplitHostPort(const std::string& text, std::string& host, int& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    std::string name = text.substr(0, colon);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (name.empty() || first == last || error != std::errc() || end != last || value < 1 || value > 65535) {
        return false;
    }
    host = std::move(name);
    port = value;
    return true;
}

// "/word": one "/" and then a word without a further "/", naming nothing
// that exists.
bool IsSwitchWord(const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '/' || argument.find('/', 1) != std::string::npos) {
        return false;
    }
    struct stat info {};
    return ::lstat(argument.c_str(), &info) != 0;
}

} // namespace

void CQMCommandLineInfo::ParseParam(const std::string& argument) {
    if (argument.size() > 1 && (argument[0] == '/' || argument[0] == '-')) {
        const std::string flag = argument.substr(1);
        if (flag == "OnLine") {
            offline = 0;
            return;
        }
        if (flag == "SuppressBlank") {
            suppressBlank = true;
            return;
        }
        if (flag == "mi") {
            severalInstances = true;
            return;
        }
        if (StartsWith(flag, kViewerLinkFolderSwitch)) {
            const std::string folder = flag.substr(std::char_traits<char>::length(kViewerLinkFolderSwitch));
            // One line: a second start hands the switches over one a line.
            if (folder.size() > 1 && folder[0] == '/' && folder.find('\n') == std::string::npos) {
                linkFolder = folder;
            } else {
                support::DiagnosticLine() << "Qel-Data: the link folder \"" << folder
                                          << "\" is no absolute path; it is passed over";
            }
            return;
        }
        if (StartsWith(flag, kViewerLinkTcpSwitch)) {
            const std::string address = flag.substr(std::char_traits<char>::length(kViewerLinkTcpSwitch));
            if (!SplitHostPort(address, linkHost, linkPort)) {
                support::DiagnosticLine() << "Qel-Data: the link address \"" << address
                                          << "\" is no host:port; it is passed over";
            }
            return;
        }
        // An absolute path begins with "/" as well. A single word after "/"
        // that names nothing on disk is a switch (an unknown one, such as
        // "/online" in other letters, is passed over); anything else is a
        // file name.
        if (argument[0] == '-' || IsSwitchWord(argument)) {
            support::DiagnosticLine()
                << "Qel-Data: the switch " << argument
                << " is not known (switches match exactly: /OnLine, /SuppressBlank, /mi)";
            return;
        }
    }
    if (!argument.empty()) {
        fileNames.push_back(argument);
    }
}

CQMCommandLineInfo ParseViewerCommandLine(const std::vector<std::string>& arguments) {
    CQMCommandLineInfo info;
    for (const std::string& argument : arguments) {
        info.ParseParam(argument);
    }
    return info;
}
