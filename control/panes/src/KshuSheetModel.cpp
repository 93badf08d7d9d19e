/*
 * Holds the state behind a set of setup pages and gathers it into one KshuSetupRecord. Each Init
 * step works out from the stored flags which controls are enabled, and the click handlers work it
 * out again and mark their page modified. The timing fields are derived from the delay, the drive
 * time and the sequential flag, so UpdateTimings has to run after one of these changes. Apply does
 * that itself before it copies the pages and converts seconds to milliseconds.
 */
#include "panes/KshuSheetModel.h"

#include "support/CText.h"

#include <algorithm>
#include <cmath>

const std::vector<std::string>& KshuSheetModel::SyringeVolumeTexts() {
    static const std::vector<std::string> texts{"0.1", "0.25", "0.5", "1.0", "2.5", "5.0"};
    return texts;
}

// Compares by value and not by text, so a stored 1 finds "1.0" at index 3. The tolerance absorbs
// rounding in the stored number; a volume outside the list gives -1.
int KshuSheetModel::SyringeVolumeIndex(double volume) {
    const auto& texts = SyringeVolumeTexts();
    for (size_t i = 0; i < texts.size(); ++i) {
        if (std::fabs(support::LeadingDouble(texts[i]) - volume) <= 1e-6) return int(i);
    }
    return -1;
}

void KshuSheetModel::InitSeqPage() {
    seq.created = true;
    if (seq.timersUnavailable == 0 && seq.sequentialAllowed) {
        seq.enableCheckEnabled = true;
        seq.delayEnabled = seq.sequentialEnabled != 0;
    } else {
        // Where sequential drive can't be used, the stored choice itself is cleared, not just its
        // controls, so UpdateTimings and Apply take the plain branch.
        seq.sequentialEnabled = 0;
        seq.enableCheckEnabled = false;
        seq.delayEnabled = false;
    }
    seq.agingEnabled = seq.sequentialEnabled != 0;
}

void KshuSheetModel::OnSeqEnableClicked() {
    seq.delayEnabled = seq.agingEnabled = seq.sequentialEnabled != 0;
    UpdateTimings();
    seq.modified = true;
}

void KshuSheetModel::UpdateTimings() {
    int32_t ms = SecondsToMs(seq.delaySeconds);
    if (ms > kMaxDelayMs) {
        ms = kMaxDelayMs;
        // The seconds are rewritten along with the milliseconds, so the next call starts from the
        // limited delay and not from the typed one.
        seq.delaySeconds = 999.2;
    }
    seq.ram1Start = 0;
    // With a delay of 100 and a drive time of 50, the sequential case starts ram2 at 100, ends
    // both at 150 and puts allOffTime at 650. Otherwise ram1 is empty, ram2 runs from 0 to 50 and
    // allOffTime is 550.
    if (seq.sequentialEnabled) {
        seq.ram2Start = ms;
        seq.ram1End = seq.ram2End = ms + seq.driveTime;
    } else {
        seq.ram1End = seq.ram2Start = 0;
        seq.ram2End = seq.driveTime;
    }
    seq.allOffTime = seq.ram2End + 500;
}

// Returns true on the first call only, while noticeShown is still false.
bool KshuSheetModel::InitWastePage() {
    for (int row = 0; row < 3; ++row) waste.rowEnabled[row] = waste.enable[row] != 0;
    waste.emptyEnabled = waste.enable[0] || waste.enable[1] || waste.enable[2];
    if (waste.noticeShown) return false;
    waste.noticeShown = true;
    return true;
}

void KshuSheetModel::OnWasteEnableClicked(int row) {
    if (row >= 0 && row < 3) waste.rowEnabled[row] = waste.enable[row] != 0;
    waste.emptyEnabled = waste.enable[0] || waste.enable[1] || waste.enable[2];
    waste.modified = true;
}

void KshuSheetModel::InitTxPage() {
    tx.controlsEnabled = tx.enable != 0;
    // The ticks follow the mode chosen; the boxes themselves are not edited.
    tx.tx1Enabled = tx.tx2Enabled = false;
}

void KshuSheetModel::OnTxEnableClicked() {
    tx.controlsEnabled = tx.enable != 0;
    tx.tx1Enabled = tx.tx2Enabled = tx.enable != 0;
    tx.modified = true;
}

void KshuSheetModel::OnRamTxClicked() {
    tx.mode = 0;
    tx.tx1Enabled = tx.tx2Enabled = false;
    tx.tx1 = tx.tx2 = tx.enable;
    tx.modified = true;
}

void KshuSheetModel::OnStopTxClicked() {
    tx.mode = 1;
    tx.tx1Enabled = tx.tx2Enabled = false;
    tx.tx1 = 0;
    // Mode 1 ticks only tx2, whereas mode 0 ticks both; either tick also needs tx.enable.
    tx.tx2 = tx.enable;
    tx.modified = true;
}

void KshuSheetModel::InitSyrPage() {
    const auto& texts = SyringeVolumeTexts();
    for (int box = 0; box < 5; ++box) {
        const int index = SyringeVolumeIndex(syr.volume[box]);
        syr.text[box] = index < 0 ? std::string() : texts[size_t(index)];
    }
}

double KshuSheetModel::SyringeVolume(int box) const {
    const std::string& text = syr.text[box];
    // A volume that isn't in the list leaves its box blank in InitSyrPage. Blank therefore means
    // unchanged: a stored 3.0 shows no text and still comes back as 3.0.
    if (text.find_first_not_of(" \t") == std::string::npos) return syr.volume[box];
    return support::LeadingDouble(text);
}

KshuSetupRecord KshuSheetModel::Apply() {
    KshuSetupRecord r;
    r.pathLength = cell.pathLength;
    r.cellVolume = cell.cellVolume;
    r.deadVolume = cell.deadVolume;
    r.cellType = cell.cellType.substr(0, 255);
    if (seq.created) UpdateTimings();
    r.sequential = seq.sequentialEnabled;
    // Limited again here because UpdateTimings is skipped when the page was never created.
    r.sequentialDelay = std::min(SecondsToMs(seq.delaySeconds), kMaxDelayMs);
    r.driveTime = seq.driveTime;
    r.agingVolume = seq.agingVolume;
    r.ram1Start = 0;
    if (r.sequential) {
        r.ram2Start = r.sequentialDelay;
        r.ram1End = r.ram2End = r.sequentialDelay + r.driveTime;
    } else {
        r.ram1End = r.ram2Start = 0;
        r.ram2End = r.driveTime;
    }
    r.timersAllOffTime = seq.allOffTime;
    for (int i = 0; i < 4; ++i) {
        r.solutionName[i] = sol.name[i].substr(0, 255);
        r.concentration[i] = sol.concentration[i];
        r.concentrationUnits[i] = sol.unitsIndex[i];
        r.syringeVolume[i] = SyringeVolume(i);
    }
    // Boxes 0 to 3 belong to the four solutions; box 4 is the stop syringe.
    r.stopSyringeVolume = SyringeVolume(4);
    r.maxShots = shots.maxShots;
    for (int i = 0; i < 3; ++i) {
        r.emptyEnable[i] = waste.enable[i];
        r.emptyOnTime[i] = SecondsToMs(waste.onTime[i]);
        r.emptyDuration[i] = SecondsToMs(waste.duration[i]);
    }
    r.emptyFinalOffTime = SecondsToMs(waste.finalOffTime);
    r.transducersEnabled = tx.enable;
    r.ulsPerCountPerMl = tx.calibration;
    r.stopTransducer = tx.mode == 1 ? 1 : 0;
    cell.modified = seq.modified = sol.modified = syr.modified = false;
    waste.modified = tx.modified = gen.modified = false;
    return r;
}

bool KshuSheetModel::AnyModified() const {
    return cell.modified || seq.modified || sol.modified || syr.modified || shots.modified ||
           waste.modified || tx.modified || gen.modified;
}
