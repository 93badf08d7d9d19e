/*
 * Saves the K-SHU's ram drive profiles to one file per drive and reads those files back as plot
 * data. SaveDriveProfiles asks the KSHU for its transducer record, then reads and writes a profile
 * for each drive the record names; its shorter form shows the collected message boxes once the
 * writing is done. ReadDriveProfiles loads the same two file names through DataStore and works out
 * padded axis ranges. Drives are tracked as bits: 1 for the first, 2 for the second.
 */
#include "panes/DriveProfiles.h"

#include "acquisition/DriveProfileFile.h"

#include "datamodel/DataStore.h"
#include "devices/Kshu.h"
#include "devices/ResultCodes.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <tuple>

namespace {

constexpr char kSyringeVolumesText[] =
    "Error!\n\nCannot calculate drive profiles:\nThe syringe volumes specified in the K-SHU Setup "
    "dialogue are not valid.\nPlease check the syringe volume values and try again.\n";
constexpr char kAgingLoopText[] =
    "Warning!\n\nThe aging loop has been emptied by the flush during the drive.\nThis happens if "
    "the second drive volume is greater than the volume of liquid in the aging-loop.\nReduce the "
    "total drive volume or increase the volume pushed by the first drive ram.\n\n";
constexpr char kNoInformationText[] =
    "Warning!\n\nThere was an error getting the drive-profile information.\n";
constexpr char kNoFilesText[] = "Warning! There are no ram profile file(s) to view.\n";

// The result of the read is not judged here: it goes to TrimDriveProfile with the data, and the
// return value tells only whether the file was written.
bool WriteProfile(KSHU& kshu, int drive, const KshuTransducerRecord& info, bool sequential,
                  int32_t sequentialDelay, const std::string& path) {
    DriveProfile profile;
    profile.drive = drive;
    const ResultCode read = kshu.ReadDriveProfile(drive, &profile.times, &profile.volumes, 1);
    TrimDriveProfile(read, profile);
    return WriteDriveProfileFile(profile, info, sequential, sequentialDelay, path);
}

} // namespace

// Wildcards work only in the part after the last slash, since the folder is opened by its literal
// name. Without a slash the current directory is searched.
bool ProfileFileExists(const std::string& pattern) {
    const auto slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
    const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        // FNM_PERIOD keeps a leading dot from matching a wildcard, so *.dsx does not find
        // .old.dsx.
        if (fnmatch(name.c_str(), entry->d_name, FNM_PERIOD) != 0) continue;
        struct stat st {};
        if (stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

int SaveDriveProfiles(KSHU& kshu, bool sequential, int32_t sequentialDelay,
                      const std::string& folder) {
    std::vector<std::pair<unsigned, std::string>> boxes;
    const int written = SaveDriveProfiles(kshu, sequential, sequentialDelay, folder, &boxes);
    for (const auto& [style, text] : boxes) AppMessageBox(style, "%s", text.c_str());
    return written;
}

int SaveDriveProfiles(KSHU& kshu, bool sequential, int32_t sequentialDelay,
                      const std::string& folder,
                      std::vector<std::pair<unsigned, std::string>>* boxes) {
    KshuTransducerRecord info;
    info.twoDrive = sequential ? 1 : 0;
    ResultCode result = kshu.ReadStopTransducer(&info);
    const char* message = nullptr;
    // No transducer data gets no message, yet it still ends at the check for kOk below with
    // nothing written.
    if (result == rc::kOk || result == KSHU::kNoTransducerData) {
    } else if (result == rc::kShuDivideByZero) {
        message = kSyringeVolumesText;
    } else if (result == rc::kShuAgingLoopEmptied) {
        message = kAgingLoopText;
        // An emptied aging loop is only a warning, so the result becomes kOk and the profiles are
        // still written.
        result = rc::kOk;
    } else {
        message = kNoInformationText;
    }
    // These texts are reported for sequential drives only; otherwise a failed read just returns 0.
    if (message && sequential) boxes->emplace_back(MB_ICONEXCLAMATION, message);
    if (result != rc::kOk) return 0;

    // Bit mask of the files written: if the record names both drives but only the second file can
    // be written, the result is 2.
    int written = 0;
    if (info.drives & 1) {
        const std::string path = folder + "/RamTX1.dsx";
        if (!folder.empty() && WriteProfile(kshu, 1, info, sequential, sequentialDelay, path)) {
            written |= 1;
        } else {
            boxes->emplace_back(
                MB_ICONINFORMATION,
                support::Format("Can't open drive profiles file %s.\n\nCheck file permissions.",
                                path.c_str()));
        }
    }
    if (info.drives & 2) {
        const std::string path = folder + "/RamTX2.dsx";
        if (!folder.empty() && WriteProfile(kshu, 2, info, sequential, sequentialDelay, path)) {
            written |= 2;
        } else {
            boxes->emplace_back(
                MB_ICONINFORMATION,
                support::Format("Can't open drive profiles file:\n\t%s.\n\nCheck file permissions.",
                                path.c_str()));
        }
    }
    return written;
}

// Widens a range by a tenth of its span on both sides: 0 to 10 becomes -1 to 11. When there is no
// span the padding is a tenth of the value, so 5 to 5 becomes 4.5 to 5.5, and 0 to 0 becomes -1 to
// 1, which leaves the axis with a width.
std::pair<float, float> PaddedRange(float lo, float hi) {
    const float span = hi - lo;
    if (span > 0.0f) return {lo - span / 10.0f, hi + span / 10.0f};
    const float pad = lo == 0.0f ? 1.0f : std::fabs(lo) / 10.0f;
    return {lo - pad, lo + pad};
}

bool ReadDriveProfiles(const std::string& folder, DriveProfilesView* view) {
    const std::string paths[2] = {folder + "/RamTX1.dsx", folder + "/RamTX2.dsx"};
    int present = 0;
    for (int i = 0; i < 2; ++i) {
        struct stat st {};
        if (!folder.empty() && stat(paths[i].c_str(), &st) == 0 && S_ISREG(st.st_mode)) present |= 1 << i;
    }
    if (present == 0) {
        AppMessageBox(MB_ICONINFORMATION, "%s", kNoFilesText);
        return false;
    }
    DriveProfilesView out;
    out.folder = folder;
    // The limits start inside out so that the first point sets both. Both files share them, which
    // puts the two series on common axes.
    float tMin = std::numeric_limits<float>::max(), tMax = -tMin;
    float vMin = tMin, vMax = -tMin;
    std::string failure;
    for (int i = 0; i < 2 && failure.empty(); ++i) {
        if (!(present & (1 << i))) continue;
        DataStore store;
        bool loaded = false;
        try {
            loaded = store.Load(paths[i]);
        } catch (const std::exception&) {
            loaded = false;
        }
        const std::string property = "RamTX" + std::to_string(i + 1);
        const int dim = loaded ? store.GetDimensionIndex("Time") : -1;
        int prop = -1;
        for (int p = 0; loaded && p < int(store.properties.GetCount()); ++p) {
            if (store.properties[p] == property) prop = p;
        }
        if (!loaded || dim < 0 || prop < 0) {
            failure = "Can't open " + paths[i] +
                      ".\n\nCheck that the file exists and/or file permissions.";
            break;
        }
        store.currentProperty = prop;
        const Dimension& time = store.dimensions[dim];
        const QLIB::Array<float> values = store.GetCurrentDataSliceByName("Time");
        auto& series = i == 0 ? out.series1 : out.series2;
        // Points are paired only as far as the shorter of the two arrays reaches.
        const int n = std::min<int>(time.GetCount(), int(values.GetCount()));
        for (int k = 0; k < n; ++k) {
            const float t = time[k], v = values[uint32_t(k)];
            series.emplace_back(t, v);
            tMin = std::min(tMin, t);
            tMax = std::max(tMax, t);
            vMin = std::min(vMin, v);
            vMax = std::max(vMax, v);
        }
        out.seriesMask |= 1 << i;
        // Details and title come from the second drive's file alone.
        if (i == 1) {
            for (uint32_t r = 0; r < store.remarks.GetCount(); ++r) {
                std::string line = store.remarks[r];
                if (!line.empty() && line[0] == '#') line.erase(0, 1);
                out.details.push_back(line);
            }
            out.title = store.title;
        }
    }
    if (!failure.empty()) AppMessageBox(MB_ICONINFORMATION, "%s", failure.c_str());
    // A failure in the second file still leaves the first series to show after the message; a
    // failure in the first ends the loop with nothing to plot. On false, view is untouched.
    if (out.seriesMask == 0 || (out.series1.empty() && out.series2.empty())) return false;
    std::tie(out.xMin, out.xMax) = PaddedRange(tMin, tMax);
    std::tie(out.yMin, out.yMax) = PaddedRange(vMin, vMax);
    *view = std::move(out);
    return true;
}
