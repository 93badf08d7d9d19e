/*
 * Turns one drive's volume-over-time profile into a "Ram Profiles" store and writes it to disk.
 * TrimDriveProfile evens out what was read, BuildDriveProfileStore lays the volumes on a time axis
 * and adds the run's settings as remarks, and WriteDriveProfileFile builds and saves in one call.
 * The builder works out the common length of both lists itself, so it does not rely on an earlier
 * trim.
 */
#include "acquisition/DriveProfileFile.h"

#include <algorithm>
#include <exception>

void TrimDriveProfile(ResultCode read, DriveProfile& profile) {
    const size_t n = std::min(profile.times.size(), profile.volumes.size());
    if (read == rc::kShuNoDriveProfile || n == 0) {
        // A drive without a profile becomes the single point (0, 0), so a trimmed profile never
        // has an empty time axis.
        profile.times.assign(1, 0.0);
        profile.volumes.assign(1, 0.0);
    } else {
        profile.times.resize(n);
        profile.volumes.resize(n);
    }
}

DataStore BuildDriveProfileStore(const DriveProfile& profile, const KshuTransducerRecord& info,
                                 bool sequential, std::optional<int32_t> sequentialDelay) {
    const size_t n = std::min(profile.times.size(), profile.volumes.size());
    DataStore store;
    store.title = "Ram Profiles";
    store.AddProperty("RamTX" + std::to_string(profile.drive));
    Dimension time("Time", static_cast<int>(n));
    for (size_t k = 0; k < n; ++k) {
        time[static_cast<int>(k)] = static_cast<float>(profile.times[k]);
    }
    store.AddDimension(time);
    store.InitialiseStorage();
    QLIB::Array<float> data(static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) {
        data[static_cast<uint32_t>(k)] = static_cast<float>(profile.volumes[k]);
    }
    store.SetDataSlice(0, 0, data);

    if (profile.drive == 2) {
        store.SetRemarkValue("SequentialMixing", sequential ? "true" : "false");
        if (sequential && sequentialDelay) {
            store.SetRemarkFloatWithText("SequentialDelay", static_cast<float>(*sequentialDelay), "ms");
        }
    }
    // The record's times are scaled by 1000 to fit the "ms" label: 0.002 is written as 2 ms.
    store.SetRemarkFloatWithText("DeadTime", info.deadTime * 1000.0f, "ms");
    if (profile.drive == 1 || sequential) {
        store.SetRemarkFloatWithText("AgingTime", info.agingTime * 1000.0f, "ms");
    }
    store.SetRemarkFloatWithText("Drive1Volume", info.drive1Volume, "ul");
    store.SetRemarkFloatWithText("Drive2Volume", info.drive2Volume, "ul");
    store.SetRemarkFloatWithText("TotalDriveVolume", info.totalVolume, "ul");
    store.SetRemarkFloatWithText("FinalVelocity", info.flowRate, "ul/ms");
    return store;
}

bool WriteDriveProfileFile(const DriveProfile& profile, const KshuTransducerRecord& info,
                           bool sequential, std::optional<int32_t> sequentialDelay,
                           const std::string& path) {
    try {
        DataStore store = BuildDriveProfileStore(profile, info, sequential, sequentialDelay);
        return store.WriteQelBinaryXFile(path);
    } catch (const std::exception&) {
        // A std::exception from building or writing becomes a plain false; anything else thrown
        // passes on to the caller.
        return false;
    }
}
