/*
 * Finds the factor that turns delta A or mdeg readings into the other ellipticity and absorbance
 * units, and holds the rules of the dialog that picks the unit. The converter notes in a bit mask
 * which sample values were set, and gives a factor only when those the key needs are there. The
 * dialog model joins source and target into a key such as "mdeg2mre", derives from it which inputs
 * matter, checks just those, and hands its fields to a converter.
 */
#include "viewer/dataset/Converter.h"

#include <algorithm>

void CConverter::SetConcentration(double mgPerMl) {
    m_concentration = mgPerMl;
    m_set |= kConcentration;
}

void CConverter::SetPathLength(double cm) {
    m_path = cm;
    m_set |= kPathLength;
}

void CConverter::SetMolarConcentration(double molPerL) {
    m_molar = molPerL;
    m_set |= kMolarConcentration;
}

void CConverter::SetResidueWeight(double weight) {
    m_weight = weight;
    m_set |= kResidueWeight;
}

void CConverter::SetResidueCount(int count) {
    m_residues = count;
    m_set |= kResidueCount;
}

// Writes factor only when it answers kOk; with kUnknownKey or kMissingValue the caller's variable
// keeps its old value.
int CConverter::GetFactor(const std::string& key, double& factor) const {
    const double K = kMdegPerDeltaA;
    const double p = m_path;
    const double M = m_molar;
    const double n = m_residues;
    const auto has = [this](unsigned needs) { return (m_set & needs) == needs; };
    const unsigned molar = kPathLength | kMolarConcentration;
    const unsigned residues = molar | kResidueCount;
    const unsigned mass = kPathLength | kConcentration | kResidueWeight;
    struct Entry {
        const char* key;
        unsigned needs;
    };
    // Each key with the values its formula below divides by. A key added here needs its own branch
    // below, since the last else takes whatever is left, and its group in ParametersOf.
    static const Entry entries[] = {
        {"deltaa2mdeg", 0},        {"mdeg2deltaa", 0},       {"deltaa2mcd", molar},  {"deltaa2me", molar},
        {"deltaa2mre", residues},  {"deltaa2mrmcd", mass},   {"deltaa2mrme", mass},  {"mdeg2mcd", molar},
        {"mdeg2me", molar},        {"mdeg2mre", residues},   {"mdeg2mrmcd", mass},   {"mdeg2mrme", mass},
    };
    const auto it = std::find_if(std::begin(entries), std::end(entries), [&](const Entry& e) { return key == e.key; });
    if (it == std::end(entries))
        return kUnknownKey;
    if (!has(it->needs))
        return kMissingValue;
    // The residue concentration (mol/l of residues) for the mass-based units.
    const double r = (m_set & kResidueWeight) ? m_concentration / m_weight : 0.0;
    // Ellipticity results carry a 10 in the divisor, and K bridges delta A and mdeg. With M =
    // 0.001 mol/l and p = 0.1 cm, "mdeg2me" gives 1 / (0.001 * 10 * 0.1) = 1000. By mass, 0.113
    // mg/ml at residue weight 113 makes r = 0.001, so "deltaa2mrmcd" gives 1 / (0.001 * 0.1) =
    // 10000.
    if (key == "deltaa2mdeg")
        factor = K;
    else if (key == "mdeg2deltaa")
        factor = kDeltaAPerMdeg;
    else if (key == "deltaa2mcd")
        factor = 1.0 / (M * p);
    else if (key == "deltaa2me")
        factor = K / (M * 10.0 * p);
    else if (key == "deltaa2mre")
        factor = K / (p * 10.0 * M * n);
    else if (key == "deltaa2mrmcd")
        factor = 1.0 / (r * p);
    else if (key == "deltaa2mrme")
        factor = K / (r * 10.0 * p);
    else if (key == "mdeg2mcd")
        factor = 1.0 / (M * K * p);
    else if (key == "mdeg2me")
        factor = 1.0 / (M * 10.0 * p);
    else if (key == "mdeg2mre")
        factor = 1.0 / (n * 10.0 * M * p);
    else if (key == "mdeg2mrmcd")
        factor = 1.0 / (r * K * p);
    else
        factor = 1.0 / (r * 10.0 * p);
    return kOk;
}

// ---- The dialog's model -----------------------------------------------------------------

const std::map<std::string, std::string>& ConvertDlgModel::DisplayNames() {
    static const std::map<std::string, std::string> names = {
        {"deltaa", "delta A"},
        {"mdeg", "mdeg"},
        {"mcd", "delta epsilon"},
        {"me", "molar ellipticity"},
        {"mre", "mean residue ellipticity"},
        {"mrmcd", "mean residue delta epsilon"},
        {"mrme", "mean residue molar ellipticity"},
    };
    return names;
}

const std::map<std::string, std::string>& ConvertDlgModel::ShortLabels() {
    static const std::map<std::string, std::string> labels = {
        {"deltaa", "DA"}, {"mdeg", "EL"},     {"mcd", "DE"},    {"me", "ME"},
        {"mre", "MRE"},   {"mrmcd", "MRDE"}, {"mrme", "MRME"},
    };
    return labels;
}

// Groups the keys by the inputs they need; Check relies on this grouping, so it must agree with
// the needs listed in GetFactor.
ConvertDlgModel::ParameterSet ConvertDlgModel::ParametersOf(const std::string& key) {
    if (key == "deltaa2mdeg" || key == "mdeg2deltaa")
        return kNone;
    if (key == "deltaa2mcd" || key == "deltaa2me" || key == "mdeg2mcd" || key == "mdeg2me")
        return kMolar;
    if (key == "deltaa2mre" || key == "mdeg2mre")
        return kMolarResidues;
    return kMassResidueWeight;
}

// Offers every unit but the source, sorted by display name, and selects the first. For "mdeg" that
// is "delta A", as the capital sorts before "delta epsilon", so the key starts as "mdeg2deltaa".
// Residue weight and count go back to their defaults; concentrations and path length keep their
// values.
void ConvertDlgModel::Initialise(const std::string& sourceKey) {
    m_source = sourceKey;
    m_targets.clear();
    for (const auto& [key, name] : DisplayNames())
        if (key != m_source)
            m_targets.push_back(name);
    std::sort(m_targets.begin(), m_targets.end());
    residueWeight = 113.0f;
    residueCount = 1;
    SelectTarget(0);
}

std::string ConvertDlgModel::SourceDisplayName() const {
    const auto it = DisplayNames().find(m_source);
    return it != DisplayNames().end() ? it->second : m_source;
}

// An index outside the list leaves target, key and label as they were.
void ConvertDlgModel::SelectTarget(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_targets.size())
        return;
    m_targetIndex = index;
    const std::string& text = m_targets[static_cast<std::size_t>(index)];
    // The list holds only display names, so the unit's key is found back by its name; this needs
    // the names to be distinct.
    for (const auto& [key, name] : DisplayNames())
        if (name == text)
            m_target = key;
    m_key = m_source + "2" + m_target;
    const auto label = ShortLabels().find(m_target);
    m_label = label != ShortLabels().end() ? label->second : std::string();
}

// Answers one text per failed limit, in field order, and an empty list when the input will do.
// Only values the current key uses are judged, so a zero concentration does not stop
// "mdeg2deltaa".
std::vector<std::string> ConvertDlgModel::Check() const {
    static const char* const kMolarText = "Sorry! The concentration should be at least 1e-10 M.\n";
    static const char* const kMassText = "Sorry! The concentration should be at least 1e-9 mg/ml.\n";
    static const char* const kPathText = "Sorry! The path lenth must be at least 0.001 cm.\n";
    static const char* const kWeightText = "Sorry! The mean residue molecular weight must be greater than 1.0.\n";
    static const char* const kResiduesText = "Sorry! The number of amino acid residues must be at least 1.\n";
    std::vector<std::string> failed;
    // The limits compare as the fields hold them: single-precision values.
    switch (ParametersOf(m_key)) {
    case kNone:
        break;
    case kMolar:
    case kMolarResidues:
        if (molarConcentration < 1e-10f)
            failed.emplace_back(kMolarText);
        if (pathLength < 0.001f)
            failed.emplace_back(kPathText);
        // A residue count below 1 would give an infinite or negative factor.
        if (ParametersOf(m_key) == kMolarResidues && residueCount < 1)
            failed.emplace_back(kResiduesText);
        break;
    case kMassResidueWeight:
        if (concentration < 1e-9f)
            failed.emplace_back(kMassText);
        if (pathLength < 0.001f)
            failed.emplace_back(kPathText);
        // Written as a negation so that NaN is refused too; exactly 1.0 also fails.
        if (!(residueWeight > 1.0f))
            failed.emplace_back(kWeightText);
        break;
    }
    return failed;
}

// Sets all five values whatever the key, so GetFactor does not answer kMissingValue for this
// converter. It tests only that values were set, not their ranges, so Check must have come back
// empty first.
CConverter ConvertDlgModel::Converter() const {
    CConverter converter;
    converter.SetConcentration(concentration);
    converter.SetMolarConcentration(molarConcentration);
    converter.SetPathLength(pathLength);
    converter.SetResidueWeight(residueWeight);
    converter.SetResidueCount(residueCount);
    return converter;
}
