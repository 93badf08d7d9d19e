#pragma once
// OCOpticCCDAcquire: the engine of the CCD measurement. It runs the voltage
// engine's state machine (sample handling, titration, stirring,
// temperature, cells, repeats, the wavelength dimension's stepping and the
// end of the run) but acquires a point as one whole spectrum of the CCD
// spectrometer (g_CCD), written with the sample temperature along the raw
// store's "Ccdwlrange" dimension (one value per pixel) into the "CCD" and
// "Temperature" properties. It reads no detector channels, never touches
// the acquisition electronics for a point, and with its no-scan flag set
// leaves the monochromator where it stands (only the fly-back at the end
// of a "-iter" wavelength scan moves it).
//
// A spectrum whose length differs from the "Ccdwlrange" count is written
// for the pixels both have, and the mismatch is noted once in the raw
// store's "Warning" remark. A "CCD" property with "-autopm" has no detector
// to adjust: the point goes on to the target-signal state.
//
// Construction throws "Error creating data acquisition engine." for a
// template the engine cannot walk: 1 to 4 dimensions, "Wavelength" or
// "Time" among them, and the voltage engine's cell and titration rules
// ("Channel" is not needed).

#include "acquisition/VoltAcquire.h"

#include <vector>

class OceanOpticsCCD;

class OCOpticCCDAcquire : public VoltAcquire {
public:
    explicit OCOpticCCDAcquire(AcquireClient* owner);
    ~OCOpticCCDAcquire() override;

    void Abort() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    // Nothing: no detector channels.
    void ConfigureChannels() override;
    bool ParseOptions() override;

    int GetSpectrumDimension() const { return m_ccdRange; }

    // What the spectrum mismatch remark says.
    static constexpr const char* kMismatchRemark =
        "CCD spectrum length does not match the template's pixel count.";

protected:
    bool RunState() override;

private:
    void HandleTemperatureReachedCcd(); // 7
    void HandleWavelengthReachedCcd();  // 12
    void HandleShutterOpeningCcd();     // 13
    // Leaving 17: the spectrum's pixel position back to its first.
    void PreAcquisitionDone() override;
    void HandleSpectrum();              // 23
    // A spectrum taken with the engines' section left, and the sample's
    // temperature before and after it.
    struct Spectrum {
        ResultCode beforeCode = 0;
        float before = -99.99f;
        ResultCode afterCode = 0;
        float after = -99.99f;
        std::vector<double> wavelengths;
        std::vector<double> intensities;
    };
    // State 23 with the spectrum taken: stored, and on to 24.
    void StoreSpectrum(const Spectrum& taken);
    void StopSpectrum();

    OceanOpticsCCD* m_ccd = nullptr;
    int m_ccdRange = -1;
    bool m_mismatchNoted = false;
};
