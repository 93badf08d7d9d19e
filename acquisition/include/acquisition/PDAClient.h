#pragma once
// PDAClient: the client of photodiode-array measurements (time-resolved
// spectra). Its engine (PDAAcquire) writes the array's voltages into the
// raw store ("Photodiode Data") along "Wavelength", one "Time" position per
// frame; the client copies them into the template, as voltages or, with
// "-abs" / "-tran" on the "PhotodiodeArray" property, as absorbance or
// percent transmission against the reference spectrum of the last
// reference run (PDAReferenceStore). The reference is used only while it
// is valid and holds as many "Wavelength" values as the template; otherwise
// the voltages are stored.
//
// Ratio s / ref: taken when ref > 0.005 and (ref > 0.01 or s > 0.01), else
// 1.0; absorbance -log10(ratio) (3.0 for a ratio not above 0),
// transmission 100 x ratio.
//
// Modes: 0 measurement; 1 reference (3 is stored as 1): the raw store
// becomes the reference; 2 dark current ("-dc" measures without dark
// subtraction): the raw store becomes PDASecondReferenceStore and its
// spectrum the acquisition device's dark array; 4 (idle) has no engine.

#include "acquisition/RawStoreClient.h"

class PDAClient : public RawStoreClient {
public:
    // Throws what the engine throws.
    PDAClient(DataStore* templateStore, int mode);
    ~PDAClient() override;

    ResultCode PrepareApd() override;
    void ProcessPoint(int d) override;
    void OnFinished() override;

    // The converted value of voltage s against the reference voltage ref.
    static float Absorbance(double s, double ref);
    static float Transmission(double s, double ref);

    bool IsDark() const { return m_dark; }
    bool IsAbsorbance() const { return m_absorbance; }
    bool IsTransmission() const { return m_transmission; }
    bool IsVolts() const { return m_volts; }

private:
    // The template's spectra at every time point against the reference.
    void ConvertAgainstReference(DataStore& reference);

    int m_pda = -1;
    int m_count = -1;
    bool m_dark = false;
    bool m_absorbance = false;
    bool m_transmission = false;
    bool m_volts = false;
};
