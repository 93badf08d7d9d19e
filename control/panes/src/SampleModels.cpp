/*
 * Holds the enabling and range rules of the single-sample and multi-sample settings, with one
 * shared check that reports a value out of range.
 */
#include "panes/SampleModels.h"

#include "support/MessageBox.h"

// Both limits are accepted. A NaN fails the comparison and so is refused with the message.
bool CheckRange(double value, double low, double high) {
    if (value >= low && value <= high) return true;
    AppMessageBox(MB_ICONEXCLAMATION, "Please enter a number between %g and %g.", low, high);
    return false;
}

void SingleSampleModel::OnValueChanged(bool isPathlength) {
    // Path length changes that arrive before initialisation do not enable Apply.
    if (isPathlength && !initialised) return;
    applyEnabled = true;
}

bool SingleSampleModel::OnOK() { return CheckRange(pathlength, 0.0, 20.0); }

bool MultiSampleModel::PositionControlsEnabled(int i) const {
    if (i == 0) return true;
    if (i < 4) return multiCellEnabled != 0;
    // Positions from 4 up need a six-position changer as well.
    return multiCellEnabled != 0 && changerPositions == 6;
}

bool MultiSampleModel::OnOK() {
    for (int i = 3; i < kPositions; ++i)
        if (!CheckRange(pathlength[i], 0.0, 100.0)) return false;
    return true;
}
