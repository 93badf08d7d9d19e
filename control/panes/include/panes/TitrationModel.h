#pragma once
// The titration dialog (CTitrationDlg): the protocol (0 single syringe to
// target volumes, 1 dual syringe to target concentrations, 2 dual syringe
// by exchange volumes), the cuvette and solution values, the list of
// targets, its checks, the correction to whole syringe steps, and the
// resulting "Volume -set" or "Concentration -set" dimension, which may be
// saved as the default "Titration.conf".

#include "datamodel/Dimension.h"
#include "panes/PaneHost.h"
#include "panes/TitratorLink.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Titrator;

inline constexpr char kTitrationConf[] = "Titration.conf";

// "From" to "To" by "Step" (step 0: one interval; equal ends: one value).
// False for a negative step.
bool GenerateTitrationList(double from, double to, double step, std::vector<double>& out);
// Concentrations after each exchange volume (the first is the initial one);
// empty when there are no volumes or no initial volume.
std::vector<double> ConcentrationsFromVolumes(const std::vector<double>& volumes, double c0,
                                              double cs, double initialVolume);
// The exchange volumes that reach each concentration (the first is 0).
std::vector<double> VolumesFromConcentrations(const std::vector<double>& concentrations,
                                              double cs, double initialVolume);
// The numbers of a multi-line list edit, one per line that holds one.
std::vector<double> ParseListText(const std::string& text);
// One value per line as " %f\r\n".
std::string ListText(const std::vector<double>& values);
// The total's text for a single-syringe list that ends below its start.
inline constexpr char kFallingVolumesText[] =
    "Error! The volumes go down: in single-syringe mode the volume in the cell only grows.";
// The "Total volume of titrant required:" text for the volume edit's text.
std::string TotalVolumeText(const std::string& volumesText, int mode);
// The number of non-empty lines.
int CountListLines(const std::string& text);

class TitrationModel {
public:
    TitrationModel(PaneHost& host, Titrator* titrator);

    // Values handed in by the pane and taken back after OK.
    int enabled = 0;
    int mode = 1;
    int unitIndex = 5;
    double initialVolume = 0.0;
    double initialConcentration = 0.0;
    double cuvetteCapacity = 5.0;
    double pathlength = 10.0;
    std::string solutionDescription;
    double syringeVolume = 0.0;
    double syringeConcentration = 1.0;
    int autoCorrect = 0;
    Dimension dimension;

    // The list controls.
    double from = 0.0, to = 0.0, step = 0.0;
    std::vector<double> generatedList, volumeList, concentrationList;
    std::string volumesText, concentrationsText;
    std::string totalText;
    int valid = 0;

    // Enabled states of the controls.
    struct Enables {
        bool all = false;                  // 1601..1650 as a whole (titration enabled)
        bool initialConcentration = false; // 1613..1615
        bool concentrations = false;       // 1639
        bool generate = false;             // From/To/Step and "Generate list >>"
        bool fromEdit = false;             // 1628, 1629
        bool toConcentrations = false;     // "-->"
        bool toVolumes = false;            // "<--"
    };
    Enables GetEnables() const;
    std::string UnitText() const; // "(M)"

    // Opening, and the "Enable Titration" box. The titrator is asked on a
    // worker (TitratorLink): titration is enabled only once it has come up,
    // and the step mode of its syringe is asked as titration is set up.
    void SetUp();
    void EnableTitration();
    // Called on the titrator's worker after each exchange with it.
    void SetTold(std::function<void()> told);
    // On the dialog's thread after being told: the answers are taken.
    void Take();
    bool Busy() const { return m_link && m_link->Busy(); }
    // The titrator is being asked whether it comes up.
    bool Starting() const { return m_starting; }
    // Empty unless the titrator is being asked whether it comes up.
    std::string StatusText() const;
    // Steps per full syringe as the titrator told them; nothing until told.
    std::optional<int> Steps() const { return m_steps; }
    void UpdateEnabledStates();
    void LoadLists();

    // The protocol radios.
    void OnModeClicked(int newMode);
    void OnInitialVolumeChanged();
    void OnInitialConcentrationChanged();
    void OnVolumesTextChanged();

    void GenerateList();
    // "-->" in mode 2 and "<--" in mode 1 (each followed by Validate).
    void OnToConcentrations();
    void OnToVolumes();
    void ComputeConcentrations(bool readEdit);
    void ComputeVolumes();
    int CorrectVolumes();
    int Validate();
    int BuildDimension();
    void SaveAsDefault();
    // "Generate Dimension" (the checks, then the dimension; a refusal says
    // what is wrong), "Validate", "A&uto correct", OK.
    void OnGenerateDimension();
    void OnValidate();
    void OnAutoCorrectClicked();
    bool OnOK();

    std::string SupportLine() const;

    // The checks of Validate on the values and the dimension handed in, as
    // a run of the pane's template meets them (the lists read from the
    // dimension, whose values are the targets): the dialog's warning for the
    // first that fails, without its "Warning!" line, or empty when the
    // titration can run.
    std::string RunRefusal();

private:
    bool CheckMode();
    // The cuvette's capacity and the initial volume.
    bool CheckVolumes();
    bool CheckConcentrationRange(const char* secondLine);
    // Shows a warning, or keeps the first one while m_collected is set.
    void Warn(const std::string& text);
    // Why the checks that passed or gave no warning left no dimension.
    std::string WhyNoDimension() const;

    PaneHost& m_host;
    Titrator* m_titrator;
    std::unique_ptr<TitratorLink> m_link;
    bool m_starting = false;
    bool m_stepsAsked = false;
    std::optional<int> m_steps;
    std::string* m_collected = nullptr;
    bool m_built = false; // the last Validate made the dimension
};
