#pragma once
// The sample description dialogs of the E-SHU page: one sample in one cell
// (CESSSample) and up to six samples of a multi-cell changer (CESMSample).

#include <string>

class SingleSampleModel {
public:
    std::string description;
    double concentration = 0.0;
    int unitIndex = -1;
    double pathlength = 0.0;
    std::string cellType;
    bool initialised = false;
    bool applyEnabled = false;

    // A change of concentration, pathlength (once initialised) or unit.
    void OnValueChanged(bool isPathlength);
    void OnApply() { applyEnabled = false; }
    // OK: the pathlength must lie within 0..20 mm (the standard range
    // message otherwise); true when the dialog may close.
    bool OnOK();
};

class MultiSampleModel {
public:
    static constexpr int kPositions = 6;
    int multiCellEnabled = 0;
    int multiplexProbes = 0;
    int changerPositions = 4;
    int positionEnabled[kPositions] = {};
    std::string description[kPositions];
    std::string cellType[kPositions];
    double pathlength[kPositions] = {};

    // Position i's controls (0-based); the multiplex box.
    bool PositionControlsEnabled(int i) const;
    bool MultiplexEnabled() const { return multiCellEnabled != 0; }
    // OK: positions 4 to 6 must hold pathlengths within 0..100.
    bool OnOK();
};

// The standard range message of a numeric field.
bool CheckRange(double value, double low, double high);
