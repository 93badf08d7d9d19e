#include "viewer/app/ViewerCommandLine.h"

#include "support/Diagnostics.h"

#include <sys/stat.h>

namespace {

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
    if (fileName.empty() && !argument.empty()) {
        fileName = argument;
    }
}

CQMCommandLineInfo ParseViewerCommandLine(const std::vector<std::string>& arguments) {
    CQMCommandLineInfo info;
    for (const std::string& argument : arguments) {
        info.ParseParam(argument);
    }
    return info;
}
