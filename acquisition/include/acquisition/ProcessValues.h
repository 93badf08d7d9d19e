#pragma once
// Process-wide values of the control program that the measurement clients
// and engines read: the acquisition delays and detector flags that the main
// view sets from the preferences, the reference stores that baseline,
// reference, HV-record and background runs fill, the live-point table, and
// the calibration values that the set-up panes load and the calibration
// dialogs set. Start values are those the program starts with;
// ResetProcessValues puts every one back (for tests).
//
// The scalar values are written on the window thread and read on the task
// worker (a calibration run writes its factor from the worker), so each is
// an atomic read and written without a lock. A reference store is used by
// one thread at a time: the task worker while a run uses it, the window
// thread (loading and saving files) while none does.

#include <atomic>

#include "datamodel/CDUnits.h"

class DataStore;
class LivePointTable;

// ---- Preferences ("Preferences\DAQ") ---------------------------------------
extern std::atomic<int> PreAcquisitionDelay;     // ms before each point; 1
extern std::atomic<int> PreScanAcquisitionDelay; // ms before a scan; 10
extern std::atomic<int> PostEndAcquisitionDelay; // ms at the end of a run; 10
// How long a run waits for a temperature it has to reach while the
// temperature controller does not answer, in ms; past that the run ends as
// failed, with what it has measured kept. 60000.
extern std::atomic<int> ControllerSilenceLimit;
extern std::atomic<bool> ZeroHTAtStart;          // detector HVs off before a scan; true
extern std::atomic<bool> ZeroHTOnFlyBack;        // and on the fly-back; true
extern std::atomic<bool> PMUProtection;          // photomultiplier saturation guard; true

// ---- Reference stores (empty at start: no "Wavelength" dimension, so no
// compatibility test succeeds before a run or a load fills them) ------------
DataStore& CDBaselineStore();
DataStore& AbsReferenceStore();
DataStore& LDBaselineStore();
DataStore& FDCDBaselineStore();
DataStore& FDCD4BaselineStore();
DataStore& CDLowGainBaselineStore();
DataStore& FP4HVStore();
DataStore& FP4BackgroundStore();
DataStore& FPHVStore();
DataStore& FPBackgroundStore();
DataStore& ORDBaselineStore();
DataStore& PDAReferenceStore();
// Set only by the photodiode-array client's reference run; false at start.
extern std::atomic<bool> PDAReferenceStoreValid;
// The dark-current spectrum of the last photodiode-array dark run.
DataStore& PDASecondReferenceStore();

// ---- Constants ---------------------------------------------------------------
// MdegPerAbsorbance (millidegrees of circular dichroism per unit of
// absorbance difference) comes from datamodel/CDUnits.h, shared with the viewer.

// ---- Live points -------------------------------------------------------------
// The table of the run in progress; a client constructor resets it for its
// run (see LivePointTable.h).
LivePointTable& LivePointList();
// LivePointList().Points(): the points of the current run that have a row,
// each once (a point measured again has more than one).
int LivePointCount();

// ---- Calibration values of the set-up panes ----------------------------------
// CD: the factor the CD result is multiplied by (1.0 at start; a factor of
// 0 would make every CD value 0), and the standard's value a CD calibration
// aims at.
extern std::atomic<double> CDCalibrationFactor;   // 1.0
extern std::atomic<double> CDCalibrationTarget;   // 327.9
// Auxiliary absorbance from the CD, LD and optical-rotation detector signal.
extern std::atomic<double> AutoAbsFactor;    // 0.0
extern std::atomic<double> LDAutoAbsFactor;  // 0.0
extern std::atomic<double> ORDAutoAbsFactor; // 0.0
// FDCD: as the CD factor, 1.0 at start.
extern std::atomic<double> FDCDCalibrationFactor;

// Fluorescence polarisation: calibration "Cal", channel gain "Gchan" and the
// Bessel factors "J0" and "J2" (1.16, 1.72, 0.0, 0.4318 at start).
struct FPCalibrationSet {
    std::atomic<double> Cal;
    std::atomic<double> Gchan;
    std::atomic<double> J0;
    std::atomic<double> J2;
    void Set(double cal, double gchan, double j0, double j2) {
        Cal = cal;
        Gchan = gchan;
        J0 = j0;
        J2 = j2;
    }
};
extern FPCalibrationSet FP4Calibration; // the four-channel client's
extern FPCalibrationSet FPCalibration;  // the two-channel client's

// T-format polarisation set-up.
extern std::atomic<double> FPTCorrectionFactor;     // 1.0
extern std::atomic<double> FPTCalibrationTolerance; // 0.01
extern std::atomic<double> FPTBackground1;          // 0.0
extern std::atomic<double> FPTBackground3;          // 0.0
extern std::atomic<double> FPTCalBackground1;       // 0.0
extern std::atomic<double> FPTCalBackground3;       // 0.0

// Linear dichroism ("LDConf.conf": "CalFac", "Gchan", "J2"; "J0" is kept in
// LDBesselJ0, which the LD client does not use).
extern std::atomic<double> LDCalibrationFactor; // 1.235
extern std::atomic<double> LDChannelGain;       // 1.0
extern std::atomic<double> LDBesselJ2;          // 0.4318
extern std::atomic<double> LDBesselJ0;          // 0.0

// Optical rotation ("ORDConf.conf": "Cal", "Gchan", "J2", "J0").
extern std::atomic<double> ORDCalibrationFactor; // 1.0
extern std::atomic<double> ORDChannelGain;       // 1.0
extern std::atomic<double> ORDJ2Factor;          // 0.4318
extern std::atomic<double> ORDJ0Factor;          // 0.0
extern std::atomic<double> ORDCalibrationTarget; // 663.0

// Points of a kinetic trace reach the client while the trace is still being
// acquired; true at start. Read by the engines when they parse a template
// with a "Time" dimension.
extern std::atomic<bool> LiveKineticSetting;

// ---- Shared by the voltage engines -------------------------------------------
// The lowest detector HV in volts that counts as accurate; 230.0 at start,
// replaced by the acquisition electronics' own limit when they give one.
extern std::atomic<double> DetectorLowHVLimit;
// The last time point of a kinetic trace handed to the client in live
// kinetic mode; -1 after every engine construction and at the start of
// every trace.
extern std::atomic<int> LastLivePoint;

// Every value above back to its start value, every store emptied and the
// live-point table reset to an empty run (for tests).
void ResetProcessValues();
