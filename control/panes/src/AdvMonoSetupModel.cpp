/*
 * Turns the wavelength settings of a monochromator scan into a list of values and then into a
 * labelled "Wavelength" axis, and works the settings back out of an existing axis. scanMode steers
 * it: 0 is a single wavelength, 1 an even range, 2 a list kept as it stands. SetAxis comes before
 * Open, which fills the edit copies and the list. Validate and SaveDefault regenerate the list
 * unless the mode is 2, then call BuildAxis to turn it into the axis. A list that was appended to
 * cannot be regenerated from one range, so both switch to mode 2 for it.
 */
#include "panes/AdvMonoSetupModel.h"

#include "panes/WavelengthFiles.h"

#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"
#include "support/UserDefaults.h"

#include <algorithm>
#include <cmath>

void AdvMonoSetupModel::SetAxis(const Dimension& a, int mode) {
    axis = a;
    scanMode = mode;
}

// Mode 1 rebuilds the list from start, end and step; any other mode shows the axis values
// unchanged.
void AdvMonoSetupModel::Open() {
    singleWavelength = start;
    entranceEdit = entranceBandwidth;
    exitEdit = exitBandwidth;
    if (scanMode == 1) {
        GenerateList();
    } else {
        values.clear();
        for (int k = 0; k < axis.GetCount(); ++k) values.push_back(axis[k]);
    }
}

bool AdvMonoSetupModel::GenerateList() {
    double first = start, last = end, by = step;
    if (scanMode == 0) {
        first = last = singleWavelength;
        by = 0.1;
    }
    if (by < 0.0) {
        AppMessageBox(MB_ICONINFORMATION, "%s", kStepNotPositiveText);
        return false;
    }
    // A zero step would divide by zero below and the walk would never advance.
    if (by == 0.0) by = 0.1;
    if (scanMode != 0) step = by;
    // Edits hand over finite numbers; anything else would never end the walk.
    if (!std::isfinite(first) || !std::isfinite(last) || !std::isfinite(by)) {
        AppMessageBox(MB_ICONINFORMATION, "%s", kStepNotPositiveText);
        return false;
    }
    // Cleared only after the checks, so refused input leaves the old list intact.
    if (!appendToList) values.clear();

    // Ends that round to the same tenth give one value: 500.0 and 500.04 both become 5000 here.
    if (std::trunc(10.0 * first + 0.5) == std::trunc(10.0 * last + 0.5)) {
        values.push_back(first);
    } else {
        // The list runs downwards from the larger value, whichever end was typed first.
        if (last > first) std::swap(first, last);
        // The inner max keeps the bounds in order, because std::clamp is undefined when the low
        // bound exceeds the high one.
        first = std::clamp(first, minWavelength, std::max(minWavelength, maxWavelength));
        const double n = std::trunc(0.5 + (first - last) / by) + 1.0;
        // Too many values widen the step to the next tenth above range / kMaxValues. If the limit
        // were 1000, a range of 500 by 0.1 would need 5001 values, so the step would become (1 +
        // 5) / 10 = 0.6.
        if (n > kMaxValues) by = (1.0 + std::trunc(10.0 * (first - last) / kMaxValues)) / 10.0;
        if (scanMode != 0) {
            start = first;
            end = last;
            step = by;
        }
        for (int k = 0;; ++k) {
            // Multiplying by k keeps rounding errors from adding up, and the 0.05 margin still
            // admits the end value: 500 to 498 by 1 gives 500, 499, 498 and stops at 497.
            const double v = first - k * by;
            if (v < last - 0.05) break;
            values.push_back(v);
        }
    }
    listAppended = appendToList;
    return true;
}

void AdvMonoSetupModel::BuildAxis() {
    Dimension labelled("Wavelength", static_cast<int>(values.size()));
    for (size_t k = 0; k < values.size(); ++k)
        labelled[static_cast<int>(k)] = static_cast<float>(values[k]);
    // A negative bandwidth edit means no new value, so the present bandwidth stays.
    if (entranceEdit >= 0.0) entranceBandwidth = entranceEdit;
    if (showExitBandwidth && exitEdit >= 0.0) exitBandwidth = exitEdit;
    std::string label;
    if (showExitBandwidth && entranceBandwidth >= 0.0 && exitBandwidth >= 0.0) {
        label = support::Format("Wavelength -en %f -ex %f -iter", entranceBandwidth, exitBandwidth);
        separateExit = true;
    } else if (entranceBandwidth >= 0.0) {
        // Without a separate exit bandwidth the label repeats the entrance value for -ex, so 2
        // gives "-en 2.000000 -ex 2.000000".
        label = support::Format("Wavelength -en %f -ex %f -iter", entranceBandwidth,
                                entranceBandwidth);
        separateExit = false;
    } else {
        label = "Wavelength -iter";
    }
    if (noFlyback) label += " -noflyback";
    labelled.SetName(label);
    axis = labelled;
}

bool AdvMonoSetupModel::Validate() {
    // Running GenerateList again on an appended list would add the same range a second time.
    if (listAppended) scanMode = 2;
    bool ok = true;
    if (scanMode == 0 || scanMode == 1) {
        if (scanMode == 0) {
            start = end = singleWavelength;
            step = 0.1;
        }
        ok = GenerateList();
    }
    if (!ok || values.empty()) {
        AppMessageBox(MB_OK, "%s", kCannotValidateText);
        return false;
    }
    BuildAxis();
    return true;
}

// Recovers the settings from an axis. The points count as even when each lies within 0.01 of a
// straight line between the ends: 500, 499.5, 499 gives mode 1 with step 0.5, while 400, 410, 430
// expects 415 in the middle and becomes mode 2. An empty axis changes nothing.
bool AdvMonoSetupModel::ReadAxis(const Dimension& a) {
    const int n = a.GetCount();
    if (n == 0) return false;
    if (n == 1) {
        scanMode = 0;
        start = singleWavelength = a[0];
        step = 0.1;
        return true;
    }
    const double first = a[0], last = a[n - 1];
    const double by = std::fabs(last - first) / (n - 1);
    const double dir = last > first ? by : -by;
    bool even = true;
    for (int k = 0; k < n && even; ++k) even = std::fabs(a[k] - (first + k * dir)) <= 0.01;
    if (even) {
        scanMode = 1;
        start = first;
        end = last;
        step = by;
    } else {
        scanMode = 2;
    }
    return true;
}

void AdvMonoSetupModel::DeleteRows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Erasing from the back keeps the remaining row numbers valid; duplicates are gone already,
    // and rows outside the list are skipped.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it >= 0 && *it < static_cast<int>(values.size())) values.erase(values.begin() + *it);
    // Mode 2 makes Validate keep the shortened list instead of generating the deleted rows again.
    scanMode = 2;
    listAppended = false;
}

void AdvMonoSetupModel::ClearList() { values.clear(); }

std::string AdvMonoSetupModel::CountText() const {
    return support::Format("%d", static_cast<int>(values.size()));
}

std::string AdvMonoSetupModel::IndexText(int row) { return support::Format("%d", row); }

std::string AdvMonoSetupModel::ValueText(double v) { return support::Format(" %4.1f", v); }

bool AdvMonoSetupModel::LoadAxis(const std::string& path) {
    Dimension read;
    std::string error;
    switch (ReadWavelengthFile(path, read, &error)) {
    case WavelengthFileRead::CannotOpen:
        AppMessageBox(MB_ICONINFORMATION, kCannotOpenFormat, path.c_str());
        return false;
    case WavelengthFileRead::Unreadable:
        if (!error.empty()) AppMessageBox(MB_ICONINFORMATION, "%s", error.c_str());
        // The present axis stays, and the settings are derived from it again.
        ReadAxis(axis);
        return false;
    case WavelengthFileRead::Ok:
        break;
    }
    axis = read;
    if (ReadAxis(read)) {
        values.clear();
        for (int k = 0; k < read.GetCount(); ++k) values.push_back(read[k]);
        listAppended = false;
    }
    return true;
}

bool AdvMonoSetupModel::SaveAxisAs(const std::string& path) const {
    std::string why;
    if (WriteWavelengthFile(path, axis, &why)) return true;
    AppMessageBox(MB_ICONINFORMATION, "%s",
                  support::WithWriteReason(support::Format(kCannotWriteFormat, path.c_str()), why)
                      .c_str());
    return false;
}

bool AdvMonoSetupModel::SaveDefault(const std::string& userFolder) {
    if (AppMessageBox(MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL, "%s", kSaveDefaultAskText) !=
        IDYES)
        return false;
    if (listAppended) scanMode = 2;
    bool ok = true;
    if (scanMode != 2) ok = GenerateList();
    if (!ok || values.empty()) {
        AppMessageBox(MB_OK, "%s", kInvalidDefaultText);
        return false;
    }
    BuildAxis();
    // The result is ignored here; only the write to the user's folder decides what is returned.
    WriteWavelengthFile(ConfigWavelengthDefaultsPath(), axis); // the root's copy may be read-only
    const std::string user = UserWavelengthDefaultsPath(userFolder);
    std::string why;
    if (!WriteUserWavelengthDefaults(userFolder, axis, &why)) {
        AppMessageBox(MB_ICONERROR, "%s",
                      support::WithWriteReason(support::CannotSaveUserDefaultsText(user), why)
                          .c_str());
        return false;
    }
    return true;
}
