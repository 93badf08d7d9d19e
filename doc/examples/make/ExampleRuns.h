#pragma once
// The example runs installed with the programs: a far-UV CD spectrum of an
// alpha-helical protein, its thermal melt at 222 nm and its refolding
// kinetics at 222 nm. The emulated instrument has no protein in it, so each
// run is computed from the model its remarks state, with random noise of a
// fixed seed (the same files every time), and stored in the shape a run of
// the control program has: the CD in mdeg and the detector's high voltage,
// the axes named as the set-up panes name them, and, for the melt, the
// temperature set-points in order, so that opened as a template it sets the
// same ramp.
//
// Every run states in its remarks ("#Key: value") the sample values the
// viewer's unit conversion asks for (concentration in mg/ml and mol/l, path
// length, mean residue weight, number of residues; "Concentration" and
// "Pathlength" named and written, the path length in mm, as the control
// program records them) and the values a
// user can find again in the data (the mean residue ellipticity at 222 nm,
// the melting temperature, the rate constant).
//
// The shared sample, and the models (T in kelvin, R = 8.314462618 J/(mol K)):
//   spectrum   [theta](l) = sum of three Gaussian bands in wavelength,
//              CD(mdeg) = [theta] * 10 * (c / W) * p
//   melt       K = exp(dH / R * (1/Tm - 1/T)), fu = K / (1 + K),
//              CD = fu * (U0 + U1 (t - 20)) + (1 - fu) * (F0 + F1 (t - 20))
//   kinetics   CD(t) = CDend + (CD0 - CDend) * exp(-k t)

#include "datamodel/DataStore.h"

#include <string>

namespace examples {

// The sample all three runs share.
inline constexpr double kConcentrationMgPerMl = 0.20;
inline constexpr double kPathLengthCm = 0.1;
inline constexpr double kMeanResidueWeight = 113.0;
inline constexpr int kResidueCount = 153;
// Molar concentration of the protein, mol/l: c / (W n).
inline constexpr double kMolarConcentration = kConcentrationMgPerMl / (kMeanResidueWeight * kResidueCount);

// The melt's two-state model.
inline constexpr double kMeltingTemperatureC = 55.0;
inline constexpr double kUnfoldingEnthalpyKJPerMol = 300.0;
// The refolding's rate constant, 1/s.
inline constexpr double kRateConstantPerS = 0.025;

// The mean residue ellipticity of the helical protein (deg cm2 dmol-1) at a
// wavelength in nm, without noise.
double MeanResidueEllipticity(double nm);
// Millidegrees of CD of the sample for a mean residue ellipticity.
double MdegFromMeanResidueEllipticity(double mre);

// The runs, noise included; each the same every time.
DataStore MakeSpectrum();
DataStore MakeMelt();
DataStore MakeKinetics();

// One example file: its name in the examples folder and how it is made.
struct ExampleRun {
    const char* fileName;
    DataStore (*make)();
};
inline constexpr ExampleRun kExampleRuns[] = {
    {"CD spectrum.dsx", &MakeSpectrum},
    {"Thermal melt.dsx", &MakeMelt},
    {"Kinetic trace.dsx", &MakeKinetics},
};

// Writes every example into folder through the data store's file writer;
// false with why filled when one cannot be written.
bool WriteExamples(const std::string& folder, std::string& why);

} // namespace examples
