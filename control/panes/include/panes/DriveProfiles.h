#pragma once
// The stopped-flow unit's ram drive profiles: "RamTX1.dsx" and "RamTX2.dsx"
// in the program's temporary folder, written after a drive from the unit's
// transducer read-outs with the drive's figures as remarks (the measurement
// engines read the same files), and read back for the profile viewer.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KSHU;

struct DriveProfilesView {
    std::vector<std::pair<float, float>> series1, series2;
    int32_t seriesMask = 0; // bit 0 series 1, bit 1 series 2
    float xMin = -1.0f, xMax = 0.0f, yMin = 0.0f, yMax = 250.0f;
    std::string xTitle = "Time/s";
    std::string yTitle = "Volume/ul";
    std::vector<std::string> details;
    std::string title;
    std::string folder;
};

// Matching regular files of a folder ("folder/RamTX*.dsx").
bool ProfileFileExists(const std::string& pattern);

// Writes the profile files of the unit's last drive into folder and shows
// the unit's analysis messages (only in sequential mode) and any file that
// could not be written. Answers the transducers written (bit 0 "RamTX1.dsx",
// bit 1 "RamTX2.dsx").
int SaveDriveProfiles(KSHU& kshu, bool sequential, int32_t sequentialDelay,
                      const std::string& folder);
// The same on a worker: the messages (box style and text) are kept in
// boxes, in order, for the pane's thread to show.
int SaveDriveProfiles(KSHU& kshu, bool sequential, int32_t sequentialDelay,
                      const std::string& folder,
                      std::vector<std::pair<unsigned, std::string>>* boxes);

// Reads the profile files of folder for the viewer; false (the message
// shown) when there is nothing to show. The ranges cover both series with a
// tenth of their span either side; a span of 0 becomes a tenth of the value
// either side (1 at 0).
bool ReadDriveProfiles(const std::string& folder, DriveProfilesView* view);

// The range shown for values from lo to hi.
std::pair<float, float> PaddedRange(float lo, float hi);
