#pragma once
// CD unit conversion without widgets.
//
// CConverter turns a conversion key ("<source>2<target>", e.g. "mdeg2mre")
// and the sample parameters into one factor: a value in the source unit
// times the factor is the value in the target unit. With K the millidegrees
// per unit of delta A (MdegPerAbsorbance, 32982.10194957425), p the path
// length (cm), c the concentration (mg/ml), M the molar concentration
// (mol/l), W the mean residue molecular weight and n the number of residues:
//   deltaa2mdeg  K                      mdeg2deltaa  1 / K
//   deltaa2mcd   1 / (M p)              mdeg2mcd     1 / (M K p)
//   deltaa2me    K / (10 M p)           mdeg2me      1 / (10 M p)
//   deltaa2mre   K / (10 M n p)         mdeg2mre     1 / (10 M n p)
//   deltaa2mrmcd 1 / ((c / W) p)        mdeg2mrmcd   1 / ((c / W) K p)
//   deltaa2mrme  K / (10 (c / W) p)     mdeg2mrme    1 / (10 (c / W) p)
//
// ConvertDlgModel is the state and the checks of the "Convert CD Units"
// dialog: the unit tables, the target list, which parameter controls a
// target needs, and the checks of "OK".

#include "datamodel/CDUnits.h"

#include <map>
#include <string>
#include <vector>

class CConverter {
public:
    // The data model's constant, the one the control program converts with.
    static constexpr double kMdegPerDeltaA = MdegPerAbsorbance;
    static constexpr double kDeltaAPerMdeg = 1.0 / MdegPerAbsorbance;

    enum Flag : unsigned char {
        kConcentration = 1,
        kPathLength = 2,
        kMolarConcentration = 4,
        kResidueWeight = 8,
        kResidueCount = 16,
    };
    enum Result : int { kOk = 0, kMissingValue = 1, kUnknownKey = 2 };

    CConverter() = default;
    virtual ~CConverter() = default;

    void SetConcentration(double mgPerMl);
    void SetPathLength(double cm);
    void SetMolarConcentration(double molPerL);
    void SetResidueWeight(double weight);
    void SetResidueCount(int count);

    // 0 with the factor written; 1 when a value the key needs was not set;
    // 2 for an unknown key. The factor is written only for 0.
    int GetFactor(const std::string& key, double& factor) const;

private:
    unsigned char m_set = 0;
    double m_path = 0.0;
    double m_concentration = 0.0;
    double m_molar = 0.0;
    double m_weight = 0.0;
    int m_residues = 0;
};

class ConvertDlgModel {
public:
    // Which parameter controls a conversion key uses.
    enum ParameterSet { kNone, kMolar, kMolarResidues, kMassResidueWeight };

    // Unit key -> display name and unit key -> short label, ordered by key.
    static const std::map<std::string, std::string>& DisplayNames();
    static const std::map<std::string, std::string>& ShortLabels();
    static ParameterSet ParametersOf(const std::string& conversionKey);

    // Sets the source unit and fills the target list: every other unit's
    // display name, sorted alphabetically; the first entry becomes the target.
    void Initialise(const std::string& sourceKey);
    const std::string& SourceKey() const { return m_source; }
    std::string SourceDisplayName() const;
    const std::vector<std::string>& TargetList() const { return m_targets; }
    // Selects list entry i as target (the key whose display name it is).
    void SelectTarget(int index);
    int TargetIndex() const { return m_targetIndex; }
    const std::string& TargetKey() const { return m_target; }
    const std::string& GetConversionKey() const { return m_key; }
    const std::string& GetTargetLabel() const { return m_label; }

    // The fields, as the dialog's boxes hold them.
    float concentration = 0.0f;      // mg/ml
    float molarConcentration = 0.0f; // mol/l
    float pathLength = 0.0f;         // cm
    float residueWeight = 113.0f;
    int residueCount = 1;

    static constexpr float kFieldMax = 1e10f;
    // Every check of the current key that fails, with its message, in order;
    // empty when the dialog may close.
    std::vector<std::string> Check() const;
    // The converter that the fields give; its factor for GetConversionKey()
    // is the dialog's conversion.
    CConverter Converter() const;

private:
    std::string m_source;
    std::string m_target;
    std::string m_key;
    std::string m_label;
    std::vector<std::string> m_targets;
    int m_targetIndex = -1;
};
