#pragma once
// A ram drive-profile file of the stopped-flow unit ("RamTX1.dsx" for
// transducer 1, "RamTX2.dsx" for transducer 2): a store "Ram Profiles" with
// the property "RamTX<drive>" along "Time" and the drive's figures as
// remarks. The K-SHU pane writes these files after a drive, the voltage
// engine after a kinetic run with drive profiles; both read the figures
// from the unit's transducer record.

#include "datamodel/DataStore.h"
#include "devices/Kshu.h"
#include "devices/ResultCodes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DriveProfile {
    int drive = 1;                      // 1 or 2
    std::vector<double> times;          // seconds
    std::vector<double> volumes;        // microlitres
};

// Takes what ReadDriveProfile answered: no profile (or no points) becomes
// the single point (0, 0); otherwise both lists are cut to the shorter.
void TrimDriveProfile(ResultCode read, DriveProfile& profile);

// The store of one drive. Remarks, in order: drive 2 only "SequentialMixing"
// ("true"/"false") and, when sequential and a delay is given,
// "SequentialDelay" (ms); "DeadTime" (ms); "AgingTime" (ms) for drive 1 and,
// for drive 2, only when sequential; "Drive1Volume", "Drive2Volume",
// "TotalDriveVolume" (ul); "FinalVelocity" (ul/ms).
DataStore BuildDriveProfileStore(const DriveProfile& profile, const KshuTransducerRecord& info,
                                 bool sequential, std::optional<int32_t> sequentialDelay);

// Builds the store and writes it to path (QelBinaryX, through a temporary
// name); false when it could not be written.
bool WriteDriveProfileFile(const DriveProfile& profile, const KshuTransducerRecord& info,
                           bool sequential, std::optional<int32_t> sequentialDelay,
                           const std::string& path);
