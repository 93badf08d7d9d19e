#pragma once
// OCOpticCCDClient: the client of the CCD measurement. Its engine
// (OCOpticCCDAcquire) writes one spectrum per point into the raw store
// ("CCD Data") along the "Ccdwlrange" dimension; the client copies each
// spectrum into the template unconverted: "CCD" the spectrometer's
// intensities, "Temperature" the sample temperature at every pixel, and
// "Count". A template without one of these properties gets the others.
//
// The raw store has the template's properties (the first renamed "CCD"),
// dimensions, remarks and settings. Mode 4 has no engine: Step ends at once
// and nothing is measured.

#include "acquisition/RawStoreClient.h"

class OCOpticCCDClient : public RawStoreClient {
public:
    // Throws what the engine throws ("Error creating data acquisition
    // engine.").
    OCOpticCCDClient(DataStore* templateStore, int mode);
    ~OCOpticCCDClient() override;

    // The engine's Stop.
    void Stop() override;
    // The spectrum along d into the template, one live-point row per pixel.
    void ProcessPoint(int d) override;
};
