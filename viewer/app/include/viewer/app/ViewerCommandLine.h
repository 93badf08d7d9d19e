#pragma once
// The viewer's command line: "/OnLine" (connect to the control program's
// live data at start), "/SuppressBlank" (accepted, changes nothing), "/mi"
// (allow several viewers) and the names of the files to open. A switch begins
// with "/" or "-" and is matched exactly, letter case included; an unknown
// switch is passed over. An argument that begins with "/" is a switch when it
// is one word ("/online") that names nothing on disk, else a path.
//
// The control program that starts the viewer names the live link it listens
// on: "/LinkFolder=<folder>" (an absolute path) and, when it listens on a TCP
// port, "/LinkTcp=<host>:<port>". A value that is not one of these forms is
// passed over with a diagnostic line.

#include <string>
#include <vector>

struct CQMCommandLineInfo {
    int offline = 1;
    bool suppressBlank = false;
    bool severalInstances = false;
    // The files to open (every argument that is no switch), as given, in
    // their order.
    std::vector<std::string> fileNames;
    // The live link handed over by the control program: its link folder,
    // and the host and port of its TCP listener (port 0: its socket).
    std::string linkFolder;
    std::string linkHost;
    int linkPort = 0;

    // Handles one argument.
    void ParseParam(const std::string& argument);
};

// The arguments after the program's own name.
CQMCommandLineInfo ParseViewerCommandLine(const std::vector<std::string>& arguments);
