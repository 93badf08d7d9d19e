#include "ExampleRuns.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

namespace examples {
namespace {

constexpr double kGasConstant = 8.314462618; // J/(mol K)
constexpr double kZeroCelsius = 273.15;

// Normally distributed noise from a generator whose sequence the standard
// fixes (std::mt19937), by the Box-Muller transform, so that the examples
// come out the same with every standard library.
class Noise {
public:
    explicit Noise(unsigned seed) : m_engine(seed) {}
    double operator()(double sigma) {
        const double u1 = (static_cast<double>(m_engine()) + 1.0) / 4294967296.0; // (0, 1]
        const double u2 = static_cast<double>(m_engine()) / 4294967296.0;
        return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    std::mt19937 m_engine;
};

std::string Text(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The remarks every run carries: how it was made, and the sample. A
// computed run was not made in the regulated mode and has no regulated
// parent: its file attributes say so (a new store's say the opposite).
void AddSampleRemarks(DataStore& store, const std::string& what) {
    store.attributes.SetCFRCompliant(false);
    store.parentAttributes.SetCFRCompliant(false);
    store.AddRemark("#Example: " + what);
    store.AddRemark("#Made: computed from the model below with random noise, not measured (the emulated "
                    "instrument has no protein sample); qm_make_examples makes it again");
    store.AddRemark("#Sample: model alpha-helical protein, about 70 % helix, in 10 mM phosphate buffer pH 7.0");
    // Concentration and path length as the control program's sample holder
    // pane records them (the path length in mm), so that the viewer's unit
    // conversion replaces these remarks rather than adding a second set.
    store.SetRemarkValue("Concentration", Text("%g", kConcentrationMgPerMl) + " mg/ml");
    store.AddRemark("#Molar concentration: " + Text("%.4e", kMolarConcentration) + " mol/l");
    store.SetRemarkFloatWithText("Pathlength", static_cast<float>(kPathLengthCm * 10.0), "mm");
    store.AddRemark("#Mean residue weight: " + Text("%.1f", kMeanResidueWeight) + " g/mol");
    store.AddRemark("#Residues: " + std::to_string(kResidueCount));
}

// A wavelength axis of one value, as the monochromator pane names it when
// the run does not scan the wavelength (1 nm bandwidth).
Dimension SingleWavelength(double nm) {
    return Dimension("Wavelength -en 1.000000 -ex 1.000000 -iter", static_cast<float>(nm));
}

// The detector's high voltage at a wavelength: it rises where the buffer and
// the protein absorb, below 200 nm.
double HighVoltage(double nm) { return 290.0 + 260.0 * std::exp(-(nm - 185.0) / 11.0); }

// Folded and unfolded CD at 222 nm (mdeg) at t degrees C.
double FoldedCd(double t) { return MdegFromMeanResidueEllipticity(MeanResidueEllipticity(222.0)) + 0.04 * (t - 20.0); }
double UnfoldedCd(double t) { return -5.5 + 0.02 * (t - 20.0); }

} // namespace

double MeanResidueEllipticity(double nm) {
    struct Band {
        double centre, amplitude, width;
    };
    // pi-pi* (positive at 192 and negative at 208 nm) and n-pi* (222 nm).
    static constexpr Band kBands[] = {{191.5, 60000.0, 5.0}, {207.5, -22500.0, 4.6}, {222.5, -25000.0, 7.0}};
    double sum = 0.0;
    for (const Band& b : kBands)
        sum += b.amplitude * std::exp(-(nm - b.centre) * (nm - b.centre) / (2.0 * b.width * b.width));
    return sum;
}

double MdegFromMeanResidueEllipticity(double mre) {
    return mre * 10.0 * (kConcentrationMgPerMl / kMeanResidueWeight) * kPathLengthCm;
}

DataStore MakeSpectrum() {
    constexpr int kCount = 151; // 260 to 185 nm in 0.5 nm steps
    DataStore store;
    store.title = "CD spectrum";
    store.AddProperty("CircularDichroism -mdeg");
    store.AddProperty("HV");
    store.AddDimension(Dimension("Wavelength -en 1.000000 -ex 1.000000 -iter -range", 260.0, 185.0, kCount));
    AddSampleRemarks(store, "far-UV CD spectrum, 260 to 185 nm in 0.5 nm steps, 1 nm bandwidth, 20 C");
    store.AddRemark("#Model: three Gaussian bands of mean residue ellipticity: +60000 at 191.5 nm (width 5.0 nm), "
                    "-22500 at 207.5 nm (4.6 nm), -25000 at 222.5 nm (7.0 nm); noise 0.15 mdeg, more below 200 nm");
    store.AddRemark("#MRE at 222 nm: " + Text("%.0f", MeanResidueEllipticity(222.0)) + " deg cm2 dmol-1");
    store.AddRemark("#MRE at 208 nm: " + Text("%.0f", MeanResidueEllipticity(208.0)) + " deg cm2 dmol-1");
    store.AddRemark("#MRE at 192 nm: " + Text("%.0f", MeanResidueEllipticity(192.0)) + " deg cm2 dmol-1");
    Noise noise(20240601u);
    const Dimension& axis = store.dimensions[0];
    for (int k = 0; k < kCount; ++k) {
        const double nm = axis[k];
        const double sigma = 0.15 + 1.2 * std::exp(-(nm - 185.0) / 5.0);
        const double cd = MdegFromMeanResidueEllipticity(MeanResidueEllipticity(nm)) + noise(sigma);
        store.SetDataValue(0, 0, k, static_cast<float>(cd));
        store.SetDataValue(0, 1, k, static_cast<float>(HighVoltage(nm) + noise(0.5)));
    }
    store.UpdateDataRange();
    return store;
}

DataStore MakeMelt() {
    constexpr int kCount = 71; // 20 to 90 C in 1 C steps
    DataStore store;
    store.title = "Thermal melt";
    store.AddProperty("CircularDichroism -mdeg");
    store.AddProperty("HV");
    // The sample's own temperature, read by the probe at every point, as a
    // melt run with the sample handling unit's temperature reading records
    // it (Temperature Ramp Data needs it).
    store.AddProperty("Temperature");
    // Stepped, the set-points kept (not overwritten by the probe's reading).
    store.AddDimension(Dimension("Temperature -noovw -iter -set", 20.0, 90.0, kCount));
    store.AddDimension(SingleWavelength(222.0));
    QLIB::Array<std::string> settings(2);
    settings[0] = "ShuTemp_SettlingTime:60.000000";
    settings[1] = "ShuTemp_TempTolerance:0.200000";
    store.MergePropertyEntries(settings);
    AddSampleRemarks(store, "thermal melt, CD at 222 nm from 20 to 90 C in 1 C steps, 60 s at each temperature");
    store.AddRemark("#Sample temperature: the probe's reading, 0.05 C below the set-point, noise 0.02 C");
    store.AddRemark("#Model: two-state unfolding, dH(Tm) " + Text("%.0f", kUnfoldingEnthalpyKJPerMol) +
                    " kJ/mol, no change of heat capacity; folded CD " + Text("%.1f", FoldedCd(20.0)) +
                    " + 0.04 (T - 20) mdeg, unfolded CD -5.5 + 0.02 (T - 20) mdeg; noise 0.3 mdeg");
    store.AddRemark("#Tm: " + Text("%.1f", kMeltingTemperatureC) + " C");
    Noise noise(20240602u);
    Noise probe(20240604u); // apart, so that the CD and HV keep their noise
    const Dimension& axis = store.dimensions[0];
    for (int k = 0; k < kCount; ++k) {
        const double t = axis[k];
        const double kelvin = t + kZeroCelsius;
        const double tm = kMeltingTemperatureC + kZeroCelsius;
        const double constant =
            std::exp(kUnfoldingEnthalpyKJPerMol * 1000.0 / kGasConstant * (1.0 / tm - 1.0 / kelvin));
        const double unfolded = constant / (1.0 + constant);
        const double cd = unfolded * UnfoldedCd(t) + (1.0 - unfolded) * FoldedCd(t) + noise(0.3);
        store.SetDataValue(0, 0, k, static_cast<float>(cd));
        store.SetDataValue(0, 1, k, static_cast<float>(HighVoltage(222.0) + noise(0.5)));
        // The sample stays a little behind the set-point after settling.
        store.SetDataValue(0, 2, k, static_cast<float>(t - 0.05 + probe(0.02)));
    }
    store.UpdateDataRange();
    return store;
}

DataStore MakeKinetics() {
    constexpr int kCount = 300; // every second for 300 s
    constexpr double kStartCd = -12.0;
    const double endCd = FoldedCd(20.0);
    DataStore store;
    store.title = "Kinetic trace";
    store.AddProperty("CircularDichroism -mdeg");
    store.AddProperty("HV");
    store.AddDimension(Dimension("Time -ovs ", 1.0, 300.0, kCount));
    store.AddDimension(SingleWavelength(222.0));
    AddSampleRemarks(store, "refolding kinetics after dilution out of denaturant, CD at 222 nm every 1 s for "
                            "300 s, 20 C");
    store.AddRemark("#Model: single exponential CD(t) = CDend + (CD0 - CDend) exp(-k t), CD0 " + Text("%.1f", kStartCd) +
                    " mdeg, CDend " + Text("%.1f", endCd) + " mdeg; noise 0.4 mdeg");
    store.AddRemark("#Rate constant: " + Text("%.4f", kRateConstantPerS) + " s-1 (half-life " +
                    Text("%.1f", std::log(2.0) / kRateConstantPerS) + " s)");
    Noise noise(20240603u);
    const Dimension& axis = store.dimensions[0];
    for (int k = 0; k < kCount; ++k) {
        const double t = axis[k];
        const double cd = endCd + (kStartCd - endCd) * std::exp(-kRateConstantPerS * t) + noise(0.4);
        store.SetDataValue(0, 0, k, static_cast<float>(cd));
        store.SetDataValue(0, 1, k, static_cast<float>(HighVoltage(222.0) + noise(0.5)));
    }
    store.UpdateDataRange();
    return store;
}

bool WriteExamples(const std::string& folder, std::string& why) {
    for (const ExampleRun& run : kExampleRuns) {
        DataStore store = run.make();
        const std::string path = folder + "/" + run.fileName;
        std::string reason;
        if (!store.WriteQelBinaryXFile(path, false, &reason)) {
            why = path + ": " + (reason.empty() ? std::string("cannot be written") : reason);
            return false;
        }
    }
    return true;
}

} // namespace examples
