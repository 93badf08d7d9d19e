/*
 * Fills an in-memory store one time step at a time and writes it to the given path. The generator
 * starts from a fixed seed, so repeated calls with the same flag produce the same values.
 */
#pragma once
// The wide store the viewer benchmarks open: CD, HT and absorbance over 1024
// wavelengths and 2000 times (24.6 MB), either random walks (noisy) or
// smooth fading sines, written as a .dsx file.

#include "datamodel/DataStore.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

inline void WriteWideStore(const std::string& path, bool noisy) {
    const int wavelengths = 1024;
    const int times = 2000;
    DataStore store(true);
    store.AddProperty("CircularDichroism");
    store.AddProperty("HT");
    store.AddProperty("Absorbance");
    Dimension wavelength("Wavelength", wavelengths);
    for (int k = 0; k < wavelengths; ++k)
        wavelength[k] = static_cast<float>(180.0 + 0.1 * k);
    store.AddDimension(wavelength);
    Dimension time("Time", times);
    for (int t = 0; t < times; ++t)
        time[t] = static_cast<float>(0.5 * t);
    store.AddDimension(time);
    std::vector<double> walk(static_cast<size_t>(3 * wavelengths), 0.0);
    uint32_t state = 2024u;
    // The 32-bit state wraps on overflow by design. Sixteen of its bits are scaled to 0..1 and
    // shifted, giving steps from -0.5 to 0.5.
    const auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>((state >> 8) & 0xFFFF) / 65535.0 - 0.5;
    };
    for (int t = 0; t < times; ++t) {
        // Time was added second, so it is dimension 1. The position must be set before the inner
        // loops, because SetDataValue names only the property and the index along dimension 0.
        store.SetDimensionPosition(1, t);
        const double fade = std::exp(-t / 800.0);
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < wavelengths; ++k) {
                double v;
                if (noisy) {
                    // Each property and wavelength keeps its own walk across the times: p = 2, k =
                    // 5 uses element 2053. Only the first draw accumulates; the second is noise
                    // for this point alone.
                    double& w = walk[static_cast<size_t>(p * wavelengths + k)];
                    w += uniform();
                    v = (p + 1) * (w + uniform());
                } else {
                    v = (p + 1) * fade * std::sin(k / 80.0);
                }
                store.SetDataValue(0, p, k, static_cast<float>(v));
            }
    }
    store.selection.Reset(store);
    // Stops the process at once, so no benchmark goes on to open a missing or half-written file.
    if (!store.WriteQelBinaryXFile(path))
        std::abort();
}

} // namespace bench
