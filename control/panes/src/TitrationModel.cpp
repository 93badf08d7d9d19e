/*
 * Builds the target list of a titration and turns it into a Dimension of volumes or
 * concentrations. Mode 0 works with target volumes in the cell, mode 1 derives exchange volumes
 * from concentrations, and mode 2 derives concentrations from volumes. Validate checks the lists
 * against the cell and syringe values and then calls BuildDimension, which refuses to run unless
 * valid is set. Titrator answers arrive later through Take, so titration is not enabled until the
 * start has been answered. Lists are held both as numbers and as text, and the conversions rewrite
 * the text from the numbers.
 */
#include "panes/TitrationModel.h"

#include "devices/Titrator.h"
#include "panes/ConcentrationUnits.h"
#include "panes/DimensionDefaults.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/StringUtil.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

constexpr unsigned kWarnStyle = 0x43030;

int Ask(unsigned style, const std::string& text) {
    return support::CurrentMessagePresenter().Show(style, support::kMessageBoxTitle, text);
}

// A line's number, when it holds one.
bool LineNumber(const std::string& line, double& value) {
    const char* begin = line.c_str();
    char* end = nullptr;
    // strtod leaves end at the start when it finds no number. Text after a number is ignored, so
    // "0.5 ml" reads as 0.5.
    value = std::strtod(begin, &end);
    return end != begin;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // ListText ends its lines with CR LF and getline removes only the LF, so the CR is taken
        // off here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool Blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

} // namespace

// The direction comes from the two ends, so the step must not be negative even for a falling list;
// a negative one is refused before out is touched. A step of 0 gives just the two ends. An end
// that is off the grid is left out: 0 to 1 by 0.4 gives 0, 0.4 and 0.8.
bool GenerateTitrationList(double from, double to, double step, std::vector<double>& out) {
    if (step < 0) return false;
    out.clear();
    if (std::fabs(to - from) < 0.0001) {
        out.push_back(from);
        return true;
    }
    step = std::fabs(step);
    if (step == 0) step = std::fabs(to - from);
    if (to > from) {
        // The slack of 0.0001 saves the last point from rounding: 0.1 added three times is
        // slightly more than 0.3 and would otherwise be missed.
        for (double v = from; v <= to + 0.0001; v += step) out.push_back(v);
    } else {
        for (double v = from; v >= to - 0.0001; v -= step) out.push_back(v);
    }
    return true;
}

// Each volume v replaces that much of the cell's contents with syringe solution, so the cell
// volume stays constant. With c0 = 0, cs = 10, a cell of 2 ml and two volumes of 0.2 ml, the
// result is 0, 1, 1.9. The starting concentration comes first, and volumes that are not positive
// add no entry.
std::vector<double> ConcentrationsFromVolumes(const std::vector<double>& volumes, double c0,
                                              double cs, double initialVolume) {
    std::vector<double> out;
    if (volumes.empty() || !(initialVolume > 0.0)) return out;
    double c = c0;
    out.push_back(c);
    for (double v : volumes) {
        if (!(v > 0.0)) continue;
        c = c + (cs - c) * v / initialVolume;
        out.push_back(c);
    }
    return out;
}

// Inverse of ConcentrationsFromVolumes: with the same cell and syringe, 0, 1, 1.9 gives 0, 0.2,
// 0.2. The first entry is 0 because the list is taken to start at its own first value, and the
// forward calculation skips that zero again.
std::vector<double> VolumesFromConcentrations(const std::vector<double>& concentrations,
                                              double cs, double initialVolume) {
    std::vector<double> out;
    if (concentrations.empty()) return out;
    double prev = concentrations.front();
    for (double c : concentrations) {
        const double d = cs - prev;
        // Once the cell has reached the syringe concentration no exchange can change it. The
        // divisor is then near zero, and the volume is given as 0.
        out.push_back(std::fabs(d) >= 0.0001 ? (c - prev) * initialVolume / d : 0.0);
        prev = c;
    }
    return out;
}

std::vector<double> ParseListText(const std::string& text) {
    std::vector<double> out;
    for (const std::string& line : Lines(text)) {
        double v = 0;
        if (LineNumber(line, v)) out.push_back(v);
    }
    return out;
}

// %f keeps six decimals, so a list read back through ParseListText is rounded to that.
std::string ListText(const std::vector<double>& values) {
    std::string text;
    for (double v : values) text += support::Format(" %f\r\n", v);
    return text;
}

std::string TotalVolumeText(const std::string& volumesText, int mode) {
    const std::vector<std::string> lines = Lines(volumesText);
    if (lines.empty()) return "-----";
    // Every volume of the list counts, a first line of 0 ml too; a list
    // that adds nothing has no total.
    std::vector<double> numbers;
    bool adds = false;
    for (const std::string& line : lines) {
        double v = 0;
        if (!Blank(line) && LineNumber(line, v) && v >= 0.0) {
            numbers.push_back(v);
            adds = adds || v > 0.0;
        }
    }
    if (!adds) return "-----";
    // In mode 0 the numbers are levels in the cell, so the volume added is the last minus the
    // first: 2.0, 2.5, 3.0 gives 1.000000. In the other modes each number is a separate addition
    // and they are summed.
    if (mode == 0) {
        if (numbers.front() > numbers.back()) return kFallingVolumesText;
        return support::Format("%f", numbers.back() - numbers.front());
    }
    double sum = 0;
    for (double v : numbers) sum += v;
    return support::Format("%f", sum);
}

int CountListLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : Lines(text))
        if (!line.empty()) ++n;
    return n;
}

// ---- The dialog ------------------------------------------------------------------

TitrationModel::TitrationModel(PaneHost& host, Titrator* titrator)
    : m_host(host), m_titrator(titrator),
      m_link(titrator ? std::make_unique<TitratorLink>(titrator) : nullptr) {}

void TitrationModel::SetTold(std::function<void()> told) {
    if (m_link) m_link->SetTold(std::move(told));
}

// Takes whatever answers the link has collected; each may be missing. The start answer comes first
// because SetUp, called on success, asks the next questions.
void TitrationModel::Take() {
    if (!m_link) return;
    const TitratorLink::Answers answers = m_link->Take();
    if (answers.start) {
        m_starting = false;
        if (*answers.start == TitratorLink::Start::Failed) {
            Warn("An error occurred.\n\nThe titrator system failed initialisation.\n");
            enabled = 0;
        } else {
            // A busy titrator gives the same warning as a failed one, but titration is still
            // enabled and set up.
            if (*answers.start == TitratorLink::Start::Busy)
                Warn("An error occurred.\n\nThe titrator system failed initialisation.\n");
            enabled = 1;
            SetUp();
        }
    }
    if (answers.stepsAnswered) {
        // Clearing the flag lets the next SetUp ask again if the answer brought no step count.
        m_stepsAsked = false;
        m_steps = answers.steps;
    }
    if (answers.volume) {
        syringeVolume = *answers.volume;
        if (syringeVolume == 0.0)
            Warn("The Titration unit has reported that the syringe volume is zero.\nPlease check "
                 "the Titration configuration in the Devices panel.\n");
    }
}

std::string TitrationModel::StatusText() const {
    // m_starting is set only after EnableTitration has found a titrator, and then m_link exists
    // too, so it can be used below without a test.
    if (!m_starting) return {};
    return m_link->Overdue() ? "The titrator does not answer." : "Asking the titrator...";
}

std::string TitrationModel::SupportLine() const {
    return "If in doubt, contact ORV Technical Support at <" + m_host.SupportAddress() + ">.\n";
}

// While m_collected is set, no box appears: the first warning is kept and later ones are dropped.
// RunRefusal and OnGenerateDimension use this to give one reason as text.
void TitrationModel::Warn(const std::string& text) {
    if (m_collected) {
        if (m_collected->empty()) *m_collected = text;
        return;
    }
    AppMessageBox(kWarnStyle, "%s", text.c_str());
}

std::string TitrationModel::UnitText() const {
    return support::Format("(%s)", ConcentrationUnitText(unitIndex).c_str());
}

// With titration off, or a mode outside 0 to 2, a default Enables is returned. Otherwise only one
// conversion is open: concentrations to volumes in mode 1, volumes to concentrations in mode 2.
TitrationModel::Enables TitrationModel::GetEnables() const {
    Enables e;
    if (!enabled || mode < 0 || mode > 2) return e;
    e.all = true;
    e.initialConcentration = mode != 0;
    e.concentrations = mode != 0;
    e.generate = mode != 2;
    e.fromEdit = false;
    e.toConcentrations = mode == 2;
    e.toVolumes = mode == 1;
    return e;
}

// In mode 0 this empties both texts but not the numeric lists. SetUp therefore calls it before
// LoadLists, which would otherwise have its new text wiped.
void TitrationModel::UpdateEnabledStates() {
    if (enabled && mode == 0) {
        volumesText.clear();
        concentrationsText.clear();
    }
    if (unitIndex == -1) unitIndex = 5;
}

void TitrationModel::SetUp() {
    if (!enabled) return;
    if (m_link) {
        // The step count is asked for once and kept, whereas the syringe volume is asked for at
        // each set-up.
        if (!m_steps && !m_stepsAsked) {
            m_stepsAsked = true;
            m_link->Ask(TitratorLink::Question::Steps);
        }
        // One syringe is enough to know the volume (the titrant syringe);
        // its answer replaces the volume shown (Take).
        m_link->Ask(TitratorLink::Question::Volume);
    }
    UpdateEnabledStates();
    LoadLists();
    totalText = "-------";
}

// Fills the list and the generator fields from the stored dimension. A concentration of 0 is a
// valid target and is kept, but a volume has to be above 0. An empty dimension changes nothing.
void TitrationModel::LoadLists() {
    const int count = dimension.GetCount();
    if (count < 1) return;
    if (mode == 0) {
        volumeList.clear();
        for (int i = 0; i < count; ++i)
            if (dimension[i] > 0.0f) volumeList.push_back(dimension[i]);
        volumesText = ListText(volumeList);
    } else {
        concentrationList.clear();
        for (int i = 0; i < count; ++i)
            if (dimension[i] >= 0.0f) concentrationList.push_back(dimension[i]);
        concentrationsText = ListText(concentrationList);
    }
    from = dimension[0];
    to = dimension[count - 1];
    // Takes the values as evenly spaced: five values from 0 to 8 give a step of 2. A single value
    // has no range, so the generator fields are set to 0.
    step = count > 1 ? std::fabs(to - from) / (count - 1) : 0.0;
    if (count == 1) from = to = step = 0.0;
}

// Expects enabled to hold the user's new choice already. Switching on is undone at once, and Take
// sets it again when the start is answered.
void TitrationModel::EnableTitration() {
    if (!m_titrator) {
        Warn("An error occurred.\n\nThe titrator system failed on initialisation.\n\nCheck "
             "titrator configuration and cables.");
        enabled = 0;
        return;
    }
    // Turning titration off asks nothing of the titrator.
    if (!enabled) return;
    // On only once the titrator has come up (Take).
    enabled = 0;
    // A start request is already waiting for its answer, so no second one is sent.
    if (m_starting) return;
    m_starting = true;
    m_link->Ask(TitratorLink::Question::Initialise);
}

void TitrationModel::OnModeClicked(int newMode) {
    // Clicking the current mode again must not reach UpdateEnabledStates, which would clear the
    // lists in mode 0.
    if (newMode == mode) return;
    mode = newMode;
    UpdateEnabledStates();
    // The generator starts from the present state of the cell: its volume in mode 0, its
    // concentration otherwise, with the syringe concentration as the furthest value that can be
    // reached.
    if (mode == 0) {
        from = initialVolume;
    } else {
        from = initialConcentration;
        to = syringeConcentration;
    }
}

void TitrationModel::OnInitialVolumeChanged() {
    if (mode == 0 && from != initialVolume) from = initialVolume;
}

void TitrationModel::OnInitialConcentrationChanged() {
    if ((mode == 1 || mode == 2) && from != initialConcentration) from = initialConcentration;
}

void TitrationModel::OnVolumesTextChanged() { totalText = TotalVolumeText(volumesText, mode); }

void TitrationModel::GenerateList() {
    std::vector<double> list;
    if (!GenerateTitrationList(from, to, step, list)) {
        Warn("Step must me positive.");
        return;
    }
    generatedList = list;
    if (generatedList.empty()) return;
    // Mode 1 is the only one whose input is concentrations; modes 0 and 2 both start from volumes.
    // A refused step leaves all the lists as they were.
    if (mode == 1) {
        concentrationList = generatedList;
        concentrationsText = ListText(concentrationList);
    } else {
        volumeList = generatedList;
        volumesText = ListText(volumeList);
        OnVolumesTextChanged();
    }
}

// With readEdit false the numbers in volumeList are used directly. CorrectVolumes needs this,
// since reading its corrected volumes back from the text would round them to six decimals.
void TitrationModel::ComputeConcentrations(bool readEdit) {
    if (readEdit) volumeList = ParseListText(volumesText);
    concentrationList =
        ConcentrationsFromVolumes(volumeList, initialConcentration, syringeConcentration,
                                  initialVolume);
    concentrationsText = ListText(concentrationList);
}

void TitrationModel::ComputeVolumes() {
    concentrationList = ParseListText(concentrationsText);
    volumeList = VolumesFromConcentrations(concentrationList, syringeConcentration, initialVolume);
    volumesText = ListText(volumeList);
    OnVolumesTextChanged();
}

void TitrationModel::OnToConcentrations() {
    if (mode != 2) return;
    ComputeConcentrations(true);
    Validate();
}

void TitrationModel::OnToVolumes() {
    if (mode != 1) return;
    ComputeVolumes();
    Validate();
}

// Rounds each volume to whole syringe steps. With 1000 steps for a 2.5 ml syringe, 0.101 ml is
// 40.4 steps, which becomes 40 steps or 0.1 ml. The concentrations are then recomputed so that
// they match what will be delivered. Returns 1 when correction is off or done, and 0 when it was
// not possible.
int TitrationModel::CorrectVolumes() {
    if (!autoCorrect) return 1;
    if (mode == 0 || !m_titrator || !(syringeVolume > 0.0)) return 0;
    if (volumeList.empty()) return 0;
    // Whole steps only as the titrator told them.
    if (!m_steps) {
        Warn("The titrator has not told the step mode of its syringe: the volumes are not "
             "corrected to whole steps.\n");
        return 0;
    }
    const int steps = *m_steps;
    for (double& v : volumeList)
        v = RoundHalfAwayFromZero(v * steps / syringeVolume) * syringeVolume / steps;
    volumesText = ListText(volumeList);
    OnVolumesTextChanged();
    ComputeConcentrations(false);
    return concentrationList.empty() ? 0 : 1;
}

// The targets must run from the cell's concentration towards the syringe's without passing either.
// With 0 in the cell and 10 in the syringe, 1 to 9 passes while 9 to 1 and 1 to 12 are refused. If
// both are equal, first and last have to be equal too. An empty list fails without a warning, and
// the callers supply their own text.
bool TitrationModel::CheckConcentrationRange(const char* secondLine) {
    if (concentrationList.empty()) return false;
    const double first = concentrationList.front(), last = concentrationList.back();
    const double c0 = initialConcentration, cs = syringeConcentration;
    bool bad = false;
    if (c0 < cs) bad = last < first || first < c0 || last > cs;
    else if (c0 > cs) bad = last > first || last < cs || first > c0;
    else bad = last != first;
    if (!bad) return true;
    Warn(std::string("Warning!\n\nThe chosen range of concentrations is incompatible with the "
                     "initial\n") +
         secondLine + "\nPlease check the entered values and retry.\n\n" + SupportLine());
    return false;
}

bool TitrationModel::CheckMode() {
    const std::string tail = "\nPlease check the entered values and retry.\n\n" + SupportLine();
    switch (mode) {
    case 0: {
        // The list checked is the list the dimension is built from.
        generatedList = volumeList;
        if (generatedList.empty()) return false;
        // Equal neighbours are allowed; only a fall is refused. Once the list is known not to
        // fall, testing its first value against the present volume and its last against the
        // capacity covers all the others.
        for (size_t i = 1; i < generatedList.size(); ++i) {
            if (generatedList[i] < generatedList[i - 1]) {
                Warn("Warning!\n\nThe targetted volumes in the cell are not monotonically "
                     "increasing.\n\nIn volume targetting mode (single syringe setup), the "
                     "volumeof solution in the cell can only increase as solution is addedfrom "
                     "the syringe.\n" +
                     tail);
                return false;
            }
        }
        if (generatedList.front() < initialVolume) {
            Warn("Warning!\n\nThe targetted volumes in the cell start from a value which\nis less "
                 "then the current volume in the cell.\n" +
                 tail);
            return false;
        }
        if (generatedList.back() > cuvetteCapacity) {
            Warn("Warning!\n\nThe targetted volumes in the cell finish with a value which\nis "
                 "greater than the volume capacity of the cell.\n" +
                 tail);
            return false;
        }
        return true;
    }
    case 1:
        return CheckConcentrationRange("cuvette and/or the syringe concentations.\n");
    case 2:
        if (volumeList.empty() || concentrationList.empty()) return false;
        for (double v : volumeList) {
            // An exchange has to be smaller than the contents of the cell. The negated comparison
            // refuses NaN as well.
            if (!(v < initialVolume)) {
                Warn("Warning!\n\nThe chosen range of concentrations is incompatible with the "
                     "initial\ncuvette and/or syringe concentations.\n" +
                     tail);
                return false;
            }
        }
        return CheckConcentrationRange("cuvette and/or syringe concentations.\n");
    default:
        return false;
    }
}

bool TitrationModel::CheckVolumes() {
    // Written as a negation so that negative values and NaN are refused along with zero. The same
    // form is used for the initial volume below.
    if (!(cuvetteCapacity > 0.0)) {
        Warn("Warning!\n\nThe entered volume of the Cuvette volume is zero!\n\nPlease check the "
             "entered values and retry.\n\n" +
             SupportLine());
        return false;
    }
    if (!(initialVolume > 0.0)) {
        Warn("Warning!\n\nThe entered initial volume of solution in the cuvette is zero!\n\nThe "
             "initial volume of the solution in the cuvette should be\nsufficient to be "
             "completely be illuminated by the light beam.\n\n" +
             SupportLine());
        return false;
    }
    return true;
}

// The result tells only whether the checks passed. Building can still fail after that, for example
// when the volumes cannot be corrected, and m_built records this separately. Both are reset first,
// so a failed check leaves BuildDimension refusing to run.
int TitrationModel::Validate() {
    valid = 0;
    m_built = false;
    if (!CheckVolumes()) return 0;
    if (!CheckMode()) return 0;
    valid = 1;
    m_built = BuildDimension() != 0;
    return 1;
}

// Modes 1 and 2 read their input text again and recompute the other list, so edits made by hand
// are taken up. Both store concentrations, mode 0 volumes. A return of 0 leaves the former
// dimension in place.
int TitrationModel::BuildDimension() {
    if (!valid) return 0;
    if (mode == 0) {
        generatedList = volumeList;
    } else if (mode == 1) {
        ComputeVolumes();
        generatedList = concentrationList;
    } else if (mode == 2) {
        ComputeConcentrations(true);
        generatedList = concentrationList;
    }
    if (autoCorrect && mode != 0) {
        // Correction changes the concentrations, so generatedList has to be copied again after it.
        if (CorrectVolumes() != 1) return 0;
        generatedList = concentrationList; // the corrected values
    }
    if (generatedList.empty()) return 0;
    const char* name = mode == 0 ? "Volume" : "Concentration";
    Dimension d(name, static_cast<int>(generatedList.size()));
    for (size_t i = 0; i < generatedList.size(); ++i)
        d[static_cast<int>(i)] = static_cast<float>(generatedList[i]);
    d.SetName(support::Format("%s", name) + " -set");
    dimension = d;
    return 1;
}

void TitrationModel::SaveAsDefault() {
    // What is saved is the dimension from the last successful build, not the texts now on screen.
    if (!valid) {
        Warn("The current titration settings are not valid.\n");
        return;
    }
    if (Ask(MB_YESNO | MB_SYSTEMMODAL,
            "This will save the current titration information to the Default titration "
            "Dimension file.\n\nAre you sure you want to do this?\n") != IDYES)
        return;
    std::string why;
    const std::string failed = SaveDefaultDimension(m_host, kTitrationConf, dimension, &why);
    if (!failed.empty())
        AppMessageBox(kWarnStyle, "%s", CannotSaveDefaultDimensionText(failed, why).c_str());
}

// Finds a reason when the checks failed without giving a warning, which is what they do for empty
// lists. The input text is parsed too, because it may hold numbers that have not been taken into
// the list yet.
std::string TitrationModel::WhyNoDimension() const {
    switch (mode) {
    case 0:
        if (volumeList.empty())
            return "There are no target volumes in the \"Volumes (ml):\" list.\n";
        break;
    case 1:
        if (concentrationList.empty() && ParseListText(concentrationsText).empty())
            return "There are no target concentrations in the \"Concentrations:\" list.\n";
        break;
    case 2:
        if (volumeList.empty() && ParseListText(volumesText).empty())
            return "There are no exchange volumes in the \"Volumes (ml):\" list.\n";
        if (concentrationList.empty())
            return "The concentrations have not been computed from the exchange volumes: "
                   "press \"-->\".\n";
        break;
    default:
        return "No titration protocol is chosen.\n";
    }
    if (autoCorrect && mode != 0)
        return "The volumes could not be corrected to whole steps of the syringe: there is no "
               "titrator, or its syringe volume is zero.\n";
    return "The list is empty.\n";
}

namespace {

// A check's warning without its "Warning!" line.
std::string WithoutWarningHead(std::string why) {
    // The longer head is tried first; otherwise the short one would match too and leave an empty
    // line at the front.
    for (const char* head : {"Warning!\n\n", "Warning!\n"}) {
        if (why.rfind(head, 0) == 0) {
            why.erase(0, std::string(head).size());
            break;
        }
    }
    return why;
}

} // namespace

// Checks the stored dimension before a run and returns the reason against it, or an empty string
// when it may go ahead. No box is shown.
std::string TitrationModel::RunRefusal() {
    std::string why;
    m_collected = &why;
    bool ok = CheckVolumes();
    if (ok) {
        // Replaces the current list and its text with the stored targets, so the checks below
        // judge what the run will use. Mode 2 skips CheckMode, which would also ask for exchange
        // volumes that the dimension does not hold.
        LoadLists();
        // The dimension holds the targets: volumes in the single-syringe
        // protocol, concentrations in both dual-syringe ones.
        if (mode == 0) ok = CheckMode();
        else if (mode == 1 || mode == 2) ok = CheckConcentrationRange("cuvette and/or the syringe concentations.\n");
        else ok = false;
    }
    // why is a local variable, so the pointer to it must be cleared before the function returns.
    m_collected = nullptr;
    if (ok) return {};
    if (why.empty())
        why = mode < 0 || mode > 2 ? "No titration protocol is chosen.\n"
                                   : "The titration has no targets: make its list in the "
                                     "Titration dialog.\n";
    return WithoutWarningHead(why);
}

void TitrationModel::OnGenerateDimension() {
    // The dimension is made from checked lists only: the checks run first,
    // and a refusal tells what is wrong (the first warning a check gave, or
    // what left nothing to make the dimension from).
    std::string why;
    m_collected = &why;
    const bool made = Validate() && m_built;
    // Has to be cleared before the final Warn, which would otherwise be collected instead of
    // shown.
    m_collected = nullptr;
    if (made) return;
    if (why.empty()) why = WhyNoDimension();
    // The checks' warnings begin with a "Warning!" line of their own.
    why = WithoutWarningHead(why);
    Warn("Warning!\n\nThe dialog failed to create a sensible Dimension.\n\n" + why);
}

void TitrationModel::OnValidate() {
    // Warnings are not collected here, so a check's own message appears first and this one
    // follows. For an empty list this is the only message.
    if (!Validate()) Warn("Warning! The current dialog contents could not be validated.\n");
}

void TitrationModel::OnAutoCorrectClicked() {
    if (autoCorrect) CorrectVolumes();
}

bool TitrationModel::OnOK() {
    // Validate returns 1 even if its build failed, so BuildDimension is called again for its own
    // result. With titration off nothing is checked.
    if (enabled && (!Validate() || !BuildDimension())) return false;
    return true;
}
