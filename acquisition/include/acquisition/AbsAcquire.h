#pragma once
// AbsAcquire: the absorbance client. One photomultiplier (detector 1, or
// detector 4 with "-cd") measures the light I; the result is -log10(I / I0)
// or, with "-tran", the transmission 100 x I / I0. I0 comes from the last
// reference run (AbsReferenceStore) when its wavelengths fit the template;
// with "-rel", or without such a reference, each converted slice is taken
// relative to its first value and the current point to the detector's
// AutoPM target signal. Where no ratio can be made (no light, or no I0) the
// absorbance is 5.5 and the transmission 0. With a "Fluorescence" property
// detector 3 is recorded beside it.
//
// The raw store ("Absorbance Data") has the template's properties, the
// absorbance one renamed to the voltage property the engine fills, and a
// "Channel" dimension of the detector (and 3). A reference run (mode 1;
// 3 is stored as 1) writes plain voltages and at its end replaces
// AbsReferenceStore with a copy of its raw store. Mode 4 is the idle
// monitor; every other mode runs on a VoltAcquire. The PEM is not used.

#include "acquisition/RawStoreClient.h"

class DataStore;
class PMU;

// Abort as RawStoreClient's.
class AbsAcquire : public RawStoreClient {
public:
    // Throws std::runtime_error: "Error! Inappropriate Property name in
    // AbsAcquire.", "Error! No suitable PMU for absorbance measurement."
    // (with "-cd") or "No suitable PMU for absorbance measurement.".
    AbsAcquire(DataStore* templateStore, int mode);
    // The engine goes first, while the members it may reach are still whole.
    ~AbsAcquire() override { DeleteEngine(); }

    DataStore* GetReferenceStore() override;
    ResultCode PrepareApd() override;
    ResultCode SetWavelength(int tenths) override;
    void OnTargetSignalReached() override;
    void ProcessPoint(int d) override;
    void UpdateLiveSignal() override;
    // The CD client's rule on this client's detector, but a factor of 1e-6
    // from 1000 V on.
    void PrepareSampleCount() override;
    void AdjustSampleCount(double target) override;
    void OnFinished() override;

    bool IsReferenceCompatible();

    // The absorbance (or transmission in percent) of voltage v against i0;
    // 5.5 (or 0) where no ratio can be made.
    static float Convert(double v, double i0, bool transmission);

    bool IsRelative() const { return m_relative; }
    bool IsReferenceValid() const { return m_referenceValid; }
    int GetDetectorNumber() const { return m_detectorNumber; }

private:
    enum Prop { PAbs, PFluo, PHV, PCount, PTemperature, PVoltage, PropCount };

    void PositionReference();
    double ReferenceVoltage();
    void ResetProperties();

    int m_prop[PropCount];
    PMU* m_detector = nullptr;
    int m_detectorNumber = 0;
    bool m_useReference = false;
    bool m_useReferenceHV = false;
    bool m_autoPM = false;
    bool m_relative = false;
    bool m_referenceValid = false;
    bool m_transmission = false;
};
