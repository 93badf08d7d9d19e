// CD unit conversion: every factor, the missing-value and unknown-key
// answers, and the dialog's target list, parameter sets and checks.

#include "viewer/dataset/Converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {
// Millidegrees per unit of delta A, as the control program converts.
constexpr double K = 32982.10194957425;
}

// Expected values are spelled out from the inputs, so a changed formula fails under its own key.
// For example mdeg2me is 1 / (2e-5 * 10 * 0.1) = 50000, and mdeg2mre divides that by the 120
// residues, about 416.7.
TEST(ConverterTest, EveryFactorFollowsItsFormula) {
    const double p = 0.1, c = 0.5, M = 2e-5, W = 110.0;
    const int n = 120;
    // Mass concentration over residue weight takes the place of the molar value in the mrmcd and
    // mrme rows: 0.5 / 110 is about 0.004545.
    const double r = c / W;
    CConverter conv;
    conv.SetPathLength(p);
    conv.SetConcentration(c);
    conv.SetMolarConcentration(M);
    conv.SetResidueWeight(W);
    conv.SetResidueCount(n);
    const struct {
        const char* key;
        double factor;
    } cases[] = {
        {"deltaa2mdeg", K},
        {"mdeg2deltaa", 1 / K},
        {"deltaa2mcd", 1 / (M * p)},
        {"deltaa2me", K / (M * 10 * p)},
        {"deltaa2mre", K / (p * 10 * M * n)},
        {"deltaa2mrmcd", 1 / (r * p)},
        {"deltaa2mrme", K / (r * 10 * p)},
        {"mdeg2mcd", 1 / (M * K * p)},
        {"mdeg2me", 1 / (M * 10 * p)},
        {"mdeg2mre", 1 / (n * 10 * M * p)},
        {"mdeg2mrmcd", 1 / (r * K * p)},
        {"mdeg2mrme", 1 / (r * 10 * p)},
    };
    for (const auto& t : cases) {
        // The expected factors are all positive, so an output left at -1 cannot pass.
        double f = -1;
        EXPECT_EQ(conv.GetFactor(t.key, f), CConverter::kOk) << t.key;
        EXPECT_DOUBLE_EQ(f, t.factor) << t.key;
    }
    // There and back is exactly K and 1/K.
    double there = 0, back = 0;
    conv.GetFactor("deltaa2mdeg", there);
    conv.GetFactor("mdeg2deltaa", back);
    EXPECT_NEAR(there * back, 1.0, 1e-12);
}

TEST(ConverterTest, MissingValuesAndUnknownKeysLeaveTheFactorAlone) {
    CConverter conv;
    double f = 7.0;
    EXPECT_EQ(conv.GetFactor("mdeg2me", f), CConverter::kMissingValue);
    // Path length and molar concentration suffice for mdeg2me, but not for the keys that also need
    // a residue count, or a mass concentration and residue weight.
    conv.SetPathLength(1);
    conv.SetMolarConcentration(1e-5);
    EXPECT_EQ(conv.GetFactor("mdeg2mre", f), CConverter::kMissingValue); // residues not set
    EXPECT_EQ(conv.GetFactor("mdeg2mrme", f), CConverter::kMissingValue);
    EXPECT_EQ(conv.GetFactor("mdeg2mdeg", f), CConverter::kUnknownKey);
    EXPECT_EQ(conv.GetFactor("", f), CConverter::kUnknownKey);
    // After five refused calls the caller's value still stands; the next call succeeds and
    // replaces it with 1 / (1e-5 * 10), about 10000.
    EXPECT_EQ(f, 7.0);
    EXPECT_EQ(conv.GetFactor("mdeg2me", f), CConverter::kOk);
    EXPECT_DOUBLE_EQ(f, 1 / (1e-5 * 10));
}

TEST(ConvertDlgModelTest, TargetsLabelsAndKeys) {
    ConvertDlgModel dlg;
    dlg.Initialise("mdeg");
    EXPECT_EQ(dlg.SourceDisplayName(), "mdeg");
    const auto& list = dlg.TargetList();
    ASSERT_EQ(list.size(), 6u);
    // The order matters because a target is chosen by its position in this list.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_NE(std::find(list.begin(), list.end(), "delta A"), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), "mdeg"), list.end());
    EXPECT_EQ(dlg.TargetIndex(), 0);
    EXPECT_EQ(dlg.GetConversionKey(), "mdeg2deltaa"); // "delta A" sorts first
    EXPECT_EQ(dlg.GetTargetLabel(), "DA");
    EXPECT_EQ(dlg.residueWeight, 113.0f);
    EXPECT_EQ(dlg.residueCount, 1);
    // Looked up by name, so the test does not depend on where sorting puts it.
    const int mrme = int(std::find(list.begin(), list.end(), "mean residue molar ellipticity") - list.begin());
    dlg.SelectTarget(mrme);
    EXPECT_EQ(dlg.GetConversionKey(), "mdeg2mrme");
    EXPECT_EQ(dlg.GetTargetLabel(), "MRME");
    EXPECT_EQ(ConvertDlgModel::ParametersOf("mdeg2mrme"), ConvertDlgModel::kMassResidueWeight);
    EXPECT_EQ(ConvertDlgModel::ParametersOf("deltaa2me"), ConvertDlgModel::kMolar);
    EXPECT_EQ(ConvertDlgModel::ParametersOf("deltaa2mre"), ConvertDlgModel::kMolarResidues);
    EXPECT_EQ(ConvertDlgModel::ParametersOf("deltaa2mdeg"), ConvertDlgModel::kNone);
    // A second Initialise on the same model must rebuild the list for the new source; appending
    // would give more than six.
    dlg.Initialise("deltaa");
    EXPECT_EQ(dlg.TargetList().size(), 6u);
    EXPECT_EQ(dlg.SourceDisplayName(), "delta A");
}

namespace {
// Selects a target by its unit key and returns the messages of Check. The values are set last,
// after Initialise and SelectTarget, so neither can overwrite what the caller passes.
std::vector<std::string> ChecksFor(const std::string& target, float molar, float mass, float path, float weight,
                                   int residues) {
    ConvertDlgModel dlg;
    dlg.Initialise("mdeg");
    const auto& list = dlg.TargetList();
    const std::string name = ConvertDlgModel::DisplayNames().at(target);
    dlg.SelectTarget(int(std::find(list.begin(), list.end(), name) - list.begin()));
    dlg.molarConcentration = molar;
    dlg.concentration = mass;
    dlg.pathLength = path;
    dlg.residueWeight = weight;
    dlg.residueCount = residues;
    return dlg.Check();
}
} // namespace

TEST(ConvertDlgModelTest, ChecksOfOk) {
    const std::string molar = "Sorry! The concentration should be at least 1e-10 M.\n";
    const std::string mass = "Sorry! The concentration should be at least 1e-9 mg/ml.\n";
    const std::string path = "Sorry! The path lenth must be at least 0.001 cm.\n";
    const std::string weight = "Sorry! The mean residue molecular weight must be greater than 1.0.\n";
    const std::string residues = "Sorry! The number of amino acid residues must be at least 1.\n";
    using V = std::vector<std::string>;
    // Values exactly at the limits pass.
    EXPECT_EQ(ChecksFor("me", 1e-10f, 0, 0.001f, 0, 0), V{});
    // 1e-9f is slightly below the double 1e-9, so a plain comparison with a double limit would
    // refuse it. The weight limit is strict: 1.0001 passes here, 1.0 is refused below.
    EXPECT_EQ(ChecksFor("mrme", 0, 1e-9f, 0.001f, 1.0001f, 0), V{});
    // A mass concentration of 1 does not make up for the missing molar one.
    EXPECT_EQ(ChecksFor("me", 0, 1, 0, 113, 1), (V{molar, path}));
    EXPECT_EQ(ChecksFor("mcd", 5e-11f, 1, 1, 113, 1), V{molar});
    // The messages are compared in order: concentration, path, then weight.
    EXPECT_EQ(ChecksFor("mrmcd", 1, 0, 0.0005f, 1.0f, 1), (V{mass, path, weight}));
    EXPECT_EQ(ChecksFor("deltaa", 0, 0, 0, 0, 0), V{}); // nothing needed
    // The mean residue ellipticity needs its molar values and at least one residue.
    EXPECT_EQ(ChecksFor("mre", 0, 1, 0, 113, 0), (V{molar, path, residues}));
    // The zero mass concentration is ignored, as this target uses the molar one.
    EXPECT_EQ(ChecksFor("mre", 1e-5f, 0, 1, 113, 1), V{});
}
