// Makes the example runs installed with the programs (doc/examples): each
// is measured on the emulated instrument (KORALSIM) as the control program
// measures a run (the instrument from the builder, the client from the
// client factory, stepped on a worker) and stored as a binary data file.
//
//   qm_make_examples <folder>
//
// Writes "CD spectrum.dsx", "Kinetic trace.dsx" and "Thermal melt.dsx" into
// folder; ends non-zero when a run does not finish or a file is not written.

#include "ScanHarness.h"

#include "acquisition/AcquireEvents.h"
#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "devices/Pmu.h"
#include "support/MessageBox.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

using scanharness::ScanRun;

namespace {

bool Measure(DataStore& store, const std::string& folder, const std::string& name,
             std::chrono::seconds deadline) {
    std::unique_ptr<ScanRun> made;
    try {
        made = std::make_unique<ScanRun>(store, AcquireModeMeasurement);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        return false;
    }
    ScanRun& run = *made;
    if (!run.HasClient()) {
        std::fprintf(stderr, "%s: no measurement client for the template\n", name.c_str());
        return false;
    }
    run.Start(deadline);
    const ScanRun::Outcome outcome = run.Wait(deadline + std::chrono::seconds(30));
    if (outcome != ScanRun::Outcome::Finished) {
        std::fprintf(stderr, "%s: the run did not finish (%d)\n", name.c_str(),
                     static_cast<int>(outcome));
        return false;
    }
    const std::string path = folder + "/" + name;
    if (!store.WriteQelBinaryXFile(path)) {
        std::fprintf(stderr, "%s: cannot write %s\n", name.c_str(), path.c_str());
        return false;
    }
    DataStore back;
    if (!back.Load(path)) {
        std::fprintf(stderr, "%s: written, but it does not read back\n", name.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    // What was measured, along the first axis.
    for (int p = 0; p < back.GetPropertyCount(); ++p) {
        std::printf("  %s:", back.GetPropertyName(p).c_str());
        for (int k = 0; k < back.dimensions[0].GetCount(); ++k) {
            back.SetDimensionPosition(0, k);
            back.SetCurrentProperty(p);
            std::printf(" %.3g", static_cast<double>(back.CurrentValue()));
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter(&boxes);
    ResetAcquireEvents();
    ResetProcessValues();
    scanharness::EmulatedInstrument instrument(1000);
    if (!instrument.Ok()) {
        std::fprintf(stderr, "the emulated instrument did not start: %s\n",
                     instrument.Error().c_str());
        return 1;
    }
    CDCalibrationFactor = 10000.0;
    if (!g_DetectorChannel[4] || g_DetectorChannel[4]->SetHV(500.0) != rc::kOk) {
        std::fprintf(stderr, "the CD detector's high voltage cannot be set\n");
        return 1;
    }
    bool ok = true;

    // A CD spectrum across the emulated band (centre 300 nm).
    {
        DataStore store;
        store.AddProperty("CircularDichroism -mdeg");
        store.AddProperty("HV");
        store.AddDimension(Dimension("Wavelength -iter", 360.0, 240.0, 61));
        store.InitialiseStorage();
        store.AddRemark("#Example: CD spectrum, 360 to 240 nm in 2 nm steps, measured on the "
                        "emulated instrument (KORALSIM).");
        ok = Measure(store, folder, "CD spectrum.dsx", std::chrono::seconds(600)) && ok;
    }
    // A kinetic trace: the CD at one wavelength, every half second for 30 s.
    {
        LiveKineticSetting = false;
        DataStore store;
        store.AddProperty("CircularDichroism -mdeg");
        store.AddProperty("HV");
        Dimension time("Time", 60);
        for (int k = 0; k < 60; ++k)
            time[k] = 0.5f * static_cast<float>(k + 1);
        store.AddDimension(time);
        store.InitialiseStorage();
        store.AddRemark("#Example: kinetic trace, CD every 0.5 s for 30 s, measured on the "
                        "emulated instrument (KORALSIM).");
        ok = Measure(store, folder, "Kinetic trace.dsx", std::chrono::seconds(300)) && ok;
    }
    // A thermal melt: the CD at 300 nm from 20 to 90 degrees in 10 degree
    // steps, the emulated circulator taking the sample to each temperature.
    {
        DataStore store;
        store.AddProperty("CircularDichroism -mdeg");
        store.AddProperty("HV");
        store.AddDimension(Dimension("Temperature -set", 20.0, 90.0, 8));
        store.AddDimension(Dimension("Wavelength", 300.0, 300.0, 1));
        store.InitialiseStorage();
        store.AddRemark("#Example: thermal melt, CD at 300 nm from 20 to 90 C in 10 C steps, measured on "
                        "the emulated instrument (KORALSIM) with its emulated circulator.");
        ok = Measure(store, folder, "Thermal melt.dsx", std::chrono::seconds(600)) && ok;
    }
    for (const auto& box : boxes.Boxes())
        std::fprintf(stderr, "box: %s\n", box.text.c_str());
    return ok ? 0 : 1;
}
