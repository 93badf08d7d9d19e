#include "viewer/app/ViewerCommandLine.h"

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
        // An absolute path begins with "/" as well: a word that is no known
        // switch and names something on disk is a file.
        if (argument[0] == '-') {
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
