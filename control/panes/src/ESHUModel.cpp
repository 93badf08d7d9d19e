/*
 * Holds the settings of the E-SHU page (samples, cell positions, titration, stirrer and
 * temperature input) and moves them to and from a template and the page's dialogs. The plain
 * fields are what is shown now; m_own is the user's own choice, saved by the Keep methods and put
 * back by the Restore methods before a template is read. Slow device questions are asked without
 * waiting, and their answers are collected later by TakeReading, OnMessage and
 * TakeTitrationAnswer. Init asks the cell changer whether it is there, and writing a template is
 * refused until it has answered.
 */
#include "panes/ESHUModel.h"

#include "datamodel/DataStore.h"
#include "devices/AutoCellchanger.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"
#include "devices/Titrator.h"
#include "panes/ConcentrationUnits.h"
#include "panes/DimensionDefaults.h"
#include "panes/MethodSettings.h"
#include "panes/ShuUnitRemark.h"
#include "panes/StirrerModel.h"
#include "panes/TitrationModel.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/CText.h"

#include <cstdlib>
#include <cstring>

namespace {

std::string TrimLeft(const std::string& s) {
    const auto at = s.find_first_not_of(' ');
    return at == std::string::npos ? std::string() : s.substr(at);
}

// M comes last because it is also part of nM, uM and mM: 5 mM matches at index 4, where an earlier
// M would have claimed it. ExchangeSingle stores the index where ConcentrationUnitText later reads
// it, so the order must match that function's. -1 means no unit was found.
int UnitBySearch(const std::string& text) {
    static const char* const order[] = {"mg/ml", "ug/ml", "nM", "uM", "mM", "M"};
    for (int i = 0; i < 6; ++i)
        if (text.find(order[i]) != std::string::npos) return i;
    return -1;
}

} // namespace

ESHUModel::ESHUModel(PaneHost& host, Devices devices)
    : m_host(host), m_devices(devices), m_reading([](float t) { return TemperatureText(t); }),
      // Its one answer is awaited: told whatever it is.
      m_changer([](float) { return std::string(); }, DisplayReading::Tells::Each) {
    ResetSamples();
    KeepSample();
    KeepTitration();
    KeepStirrer();
    if (SSC* const ssc = m_devices.ssc) {
        // The reader's function captures the device pointer and not the model, so it touches none
        // of the fields here; the device must outlive the reader.
        m_reading.Follow([ssc]() -> std::optional<float> {
            float t = 0.0f;
            if (ssc->GetTemperature(&t) != 0) return std::nullopt;
            return t;
        });
    }
    if (AutoCellchanger* const changer = m_devices.changer) {
        m_changer.Follow([changer]() -> std::optional<float> {
            // -1 says that no changer is connected, which TakeChangerAnswer must tell apart from
            // having no value at all.
            if (!changer->IsConnected()) return -1.0f;
            return static_cast<float>(changer->GetMaxPosition());
        });
    }
}

void ESHUModel::SetReadingTold(std::function<void()> told) {
    m_reading.SetTold(told);
    m_changer.SetTold(std::move(told));
}

bool ESHUModel::ReadingOut() const {
    return m_reading.Busy() || m_changer.Busy() || (m_titratorLink && m_titratorLink->Busy());
}

void ESHUModel::TakeReading() {
    if (m_devices.ssc) m_reading.Take(temperatureText);
    TakeChangerAnswer();
}

namespace {

constexpr char kAskingChanger[] = "Asking the cell changer...";
constexpr char kChangerSilent[] = "The cell changer does not answer.";

} // namespace

void ESHUModel::TakeChangerAnswer() {
    if (changerKnown || !m_changer.Following()) return;
    const std::optional<float> positions = m_changer.LastValue();
    // No value means either that the question is still out or that the reader gave up; only the
    // text tells which. changerKnown stays false in both cases, so ExchangeDataStore goes on
    // refusing to write a template.
    if (!positions) {
        std::string text;
        m_changer.Take(text);
        changerStatus = text == kNoAnswerText ? kChangerSilent : kAskingChanger;
        return;
    }
    changerKnown = true;
    changerStatus.clear();
    // An answer of -1 gives no changer and the default 4 positions; an answer of 8 gives a changer
    // with 8.
    changerPresent = *positions >= 0.0f ? 1 : 0;
    changerPositions = changerPresent ? static_cast<int>(*positions) : 4;
    // A template loaded while the changer was asked gives its samples now,
    // as they are read with the changer there or not.
    if (const std::unique_ptr<DataStore> loaded = std::move(m_loadedWhileAsking)) {
        // The first read filled the samples as if there were no changer, so the user's own are put
        // back before the second.
        RestoreSample();
        ExchangeSamples(*loaded, 1);
    }
}

// The callbacks hold the host's address, so they must not stay registered after the model is gone.
ESHUModel::~ESHUModel() { Listen(false); }

void ESHUModel::ResetSamples() {
    for (int i = 0; i < kRows; ++i) {
        positionEnabled[i] = i == 0;
        pathlength[i] = 10.0;
        cellType[i].clear();
        description[i] = support::Format("Sample %d", i + 1);
        concentration[i] = 0.0;
        concentrationUnit[i] = 5;
    }
}

void ESHUModel::SscCallback0(uintptr_t context, uintptr_t a, uintptr_t b) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_SSC_TEMP_INPUT, a, static_cast<intptr_t>(b));
}

// The controller fires the temperature as a float in the first word. The
// page's own reading is shown from its reader at the next poll, and wakes
// nobody here.
void ESHUModel::SscCallback1(uintptr_t context, uintptr_t a, uintptr_t) {
    if (DisplayReading::InDisplaysReading()) return;
    reinterpret_cast<PaneHost*>(context)->PostValueToSelf<WM_SSC_TEMPERATURE>(
        {devices::UnpackFloat(a)});
}

void ESHUModel::Listen(bool on) {
    if (!m_devices.ssc || on == m_listening) return;
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    if (on) {
        m_devices.ssc->RegisterCallback(0, &SscCallback0, context);
        m_devices.ssc->RegisterCallback(1, &SscCallback1, context);
    } else {
        m_devices.ssc->UnregisterCallback(0, &SscCallback0, context);
        m_devices.ssc->UnregisterCallback(1, &SscCallback1, context);
    }
    m_listening = on;
}

bool ESHUModel::LoadTitrationDefault(Dimension& out) {
    const DimensionDefaultFile file = LoadDefaultDimension(m_host, kTitrationConf, out);
    // A missing file is silent and a corrupt one is reported; both return false, and out is then
    // unchanged.
    if (file.result == DefaultLoad::Corrupt)
        AppMessageBox(MB_ICONERROR, "Error in configuration file %s.\n", file.path.c_str());
    return file.result == DefaultLoad::Loaded;
}

// Sets the page to its starting state in an order that matters: devices and default files first,
// then the Keep calls, so that m_own records those values, and last a refresh, which asks for the
// first temperature.
void ESHUModel::Init() {
    measureTemperature = 1;
    selectedInput = -1;
    if (SSC* ssc = m_devices.ssc) {
        int32_t input = 0;
        if (ssc->GetTemperatureInput(&input) == 0 && input >= 0 && input <= 3) {
            temperatureInput = input;
            selectedInput = input;
        }
    }
    if (Titrator* t = m_devices.titrator) {
        // One syringe is enough: its volume is the titrant's, told on the
        // titrator's worker.
        syringeVolume = 0.0;
        if (!m_titratorLink) m_titratorLink = std::make_unique<TitratorLink>(t);
        m_titratorLink->Ask(TitratorLink::Question::Volume);
    }
    Dimension d;
    if (LoadTitrationDefault(d)) {
        if (d.GetName().find("Concentration") != std::string::npos) concentrationDimension = d;
        else volumeDimension = d;
    } else {
        titrationEnabled = 0;
    }
    // A NullStirrer counts as no stirrer: the pointer is dropped, which turns off the button and
    // automatic stirring below.
    if (m_devices.stirrer && std::strcmp(m_devices.stirrer->GetName(), "NullStirrer") == 0)
        m_devices.stirrer = nullptr;
    stirrerButtonEnabled = m_devices.stirrer != nullptr;
    autoStirrer = m_devices.stirrer ? 1 : 0;
    changerPresent = 0;
    changerPositions = 4;
    // Without a changer to ask, its absence is known at once and runs are not held up.
    changerKnown = !m_changer.Following();
    changerStatus = changerKnown ? std::string() : kAskingChanger;
    if (!changerKnown) {
        std::string ignored;
        m_changer.Ask(ignored);
    }
    ResetSamples();
    titrationButtonEnabled = m_devices.titrator != nullptr;
    KeepSample();
    KeepTitration();
    KeepStirrer();
    // The two measure boxes belong to none of the Keep methods, so they are copied by hand.
    m_own.measureTemperature = measureTemperature;
    m_own.measurePH = measurePH;
    OnMessage(WM_REFRESH, 0, 0);
}

// Copies the sample fields to m_own. A field added here must be added to RestoreSample too, or a
// template's value would remain when the next template is loaded.
void ESHUModel::KeepSample() {
    for (int i = 0; i < kRows; ++i) {
        m_own.positionEnabled[i] = positionEnabled[i];
        m_own.pathlength[i] = pathlength[i];
        m_own.cellType[i] = cellType[i];
        m_own.description[i] = description[i];
        m_own.concentration[i] = concentration[i];
        m_own.concentrationUnit[i] = concentrationUnit[i];
    }
    m_own.multiCellEnabled = multiCellEnabled;
    m_own.multiplexProbes = multiplexProbes;
}

void ESHUModel::RestoreSample() {
    for (int i = 0; i < kRows; ++i) {
        positionEnabled[i] = m_own.positionEnabled[i];
        pathlength[i] = m_own.pathlength[i];
        cellType[i] = m_own.cellType[i];
        description[i] = m_own.description[i];
        concentration[i] = m_own.concentration[i];
        concentrationUnit[i] = m_own.concentrationUnit[i];
    }
    multiCellEnabled = m_own.multiCellEnabled;
    multiplexProbes = m_own.multiplexProbes;
}

// titrationEnabled and syringeVolume are left out: loading a template decides the first anew and
// does not read the second.
void ESHUModel::KeepTitration() {
    m_own.titrationMode = titrationMode;
    m_own.useConcentrationDimension = useConcentrationDimension;
    m_own.volumeDimension = volumeDimension;
    m_own.concentrationDimension = concentrationDimension;
    m_own.titrantUnit = titrantUnit;
    m_own.cuvetteCapacity = cuvetteCapacity;
    m_own.cuvettePathlength = cuvettePathlength;
    m_own.initialVolume = initialVolume;
    m_own.initialConcentration = initialConcentration;
    m_own.titrantDescription = titrantDescription;
    m_own.titrantConcentration = titrantConcentration;
}

void ESHUModel::RestoreTitration() {
    titrationMode = m_own.titrationMode;
    useConcentrationDimension = m_own.useConcentrationDimension;
    volumeDimension = m_own.volumeDimension;
    concentrationDimension = m_own.concentrationDimension;
    titrantUnit = m_own.titrantUnit;
    cuvetteCapacity = m_own.cuvetteCapacity;
    cuvettePathlength = m_own.cuvettePathlength;
    initialVolume = m_own.initialVolume;
    initialConcentration = m_own.initialConcentration;
    titrantDescription = m_own.titrantDescription;
    titrantConcentration = m_own.titrantConcentration;
}

void ESHUModel::KeepStirrer() {
    m_own.autoStirrer = autoStirrer;
    m_own.stirrerSpeed = stirrerSpeed;
    m_own.stirrerSettings = stirrerSettings;
}

void ESHUModel::RestoreStirrer() {
    autoStirrer = m_own.autoStirrer;
    stirrerSpeed = m_own.stirrerSpeed;
    stirrerSettings = m_own.stirrerSettings;
}

std::string ESHUModel::TemperatureText(float t) {
    if (t < -95.0f || t > 195.0f) return "----";
    if (t >= -0.09f && t <= 0.01f) return "0.0";
    return support::Format("%.1f", static_cast<double>(t));
}

namespace {

std::string NotInKineticsText(const char* reading, const char* device) {
    return support::Format("Kinetics and Spectra-Kinetics runs record no %s: a kinetic trace is "
                           "read from the electronics in one go, and %s is read only at single "
                           "points (Spectrum and CCD runs).",
                           reading, device);
}

} // namespace

std::string ESHUModel::MeasureTemperatureToolTip() const {
    return MeasureBoxesEnabled() ? std::string()
                                 : NotInKineticsText("sample temperature", "the E-SHU's probe");
}

std::string ESHUModel::MeasurePHToolTip() const {
    return MeasureBoxesEnabled() ? std::string() : NotInKineticsText("pH", "the pH meter");
}

intptr_t ESHUModel::OnMessageValue(const PrivateMessage& m) {
    if (const msg::Degrees* t = m.Value<WM_SSC_TEMPERATURE>())
        temperatureText = TemperatureText(t->celsius);
    return 0;
}

intptr_t ESHUModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_SSC_TEMP_INPUT: {
        const int input = devices::UnpackInt(wParam);
        // This input was reported by the device, so it is shown but not sent back; a number
        // outside 0 to 5 is ignored.
        if (input >= 0 && input <= 5) temperatureInput = selectedInput = input;
        return 0;
    }
    case WM_REFRESH:
        if (m_devices.ssc) m_reading.Ask(temperatureText);
        TakeChangerAnswer();
        return 0;
    case WM_SEQUENCING_MODE:
        sequencingMode = static_cast<int>(lParam);
        return 0;
    default:
        return 0;
    }
}

void ESHUModel::OnInputSelected(int index) {
    if (!m_devices.ssc) return;
    if (index < 0) index = 0;
    if (index > 5) index = 5;
    temperatureInput = selectedInput = index;
    m_devices.ssc->SetTemperatureInput(index);
}

// Set in both places, so that the choice comes back when a template is loaded in a mode that says
// nothing of the boxes.
void ESHUModel::OnMeasureTemperatureClicked(int on) { measureTemperature = m_own.measureTemperature = on; }

void ESHUModel::OnMeasurePHClicked(int on) { measurePH = m_own.measurePH = on; }

void ESHUModel::OnPageActivated(bool shown) {
    Listen(shown);
    refreshRegistered = shown;
    if (shown && m_devices.ssc && m_devices.selector) m_devices.selector->SelectDevice(0);
}

// ---- Template exchange --------------------------------------------------------------

void ESHUModel::ExchangeSingle(DataStore& templ, int direction) {
    if (direction == 0) {
        // Direction 0 writes to the template. Empty texts and a zero pathlength are left out, so
        // that reading the template later keeps the user's own value for them.
        if (!description[0].empty()) templ.SetRemarkValue("Description", description[0]);
        templ.SetRemarkValue("Concentration",
                             support::Format("%g %s", concentration[0],
                                             ConcentrationUnitText(concentrationUnit[0]).c_str()));
        if (!cellType[0].empty()) templ.SetRemarkValue("Cell type", cellType[0]);
        if (static_cast<float>(pathlength[0]) != 0.0f)
            templ.SetRemarkFloatWithText("Pathlength", static_cast<float>(pathlength[0]), "mm");
        return;
    }
    std::string v = templ.GetRemarkValue("Description");
    // The remark's value follows one blank after the colon.
    if (!v.empty()) description[0] = TrimLeft(v);
    v = templ.GetRemarkValue("Concentration");
    if (!v.empty()) {
        // atof stops at the blank before the unit, so a value of 0.5 mM gives 0.5 and unit index
        // 4.
        concentration[0] = std::atof(v.c_str());
        concentrationUnit[0] = UnitBySearch(v);
    }
    v = templ.GetRemarkValue("Cell type");
    if (!v.empty()) cellType[0] = TrimLeft(v);
    v = templ.GetRemarkValue("Pathlength");
    if (!v.empty()) pathlength[0] = std::atof(TrimLeft(v).c_str());
}

void ESHUModel::ExchangeMulti(DataStore& templ, int direction) {
    if (direction == 0) {
        templ.SetRemarkValue("MultiCellAutoChanger", "Enabled");
        if (multiplexProbes) templ.SetRemarkValue("Multiplexed temperature probe", "Enabled");
        for (int i = 0; i < kRows; ++i) {
            // Rows count from 0 and remark names from 1: row 2 writes Sample3, Cell3 type and
            // Cell3 Pathlength. Disabled rows write nothing.
            if (!positionEnabled[i]) continue;
            templ.SetRemarkValue(support::Format("Sample%d", i + 1), description[i]);
            templ.SetRemarkValue(support::Format("Cell%d type", i + 1), cellType[i]);
            templ.SetRemarkFloatWithText(support::Format("Cell%d Pathlength", i + 1),
                                         static_cast<float>(pathlength[i]), "mm");
        }
        return;
    }
    // The single-sample remarks fill the first row before the numbered ones are read, so a
    // template without Sample1 still gives a description, and Sample1 wins where both are there.
    std::string v = templ.GetRemarkValue("Description");
    if (!v.empty()) description[0] = v;
    v = templ.GetRemarkValue("Cell type");
    if (!v.empty()) cellType[0] = v;
    v = templ.GetRemarkValue("Pathlength");
    if (!v.empty()) pathlength[0] = std::atof(v.c_str());
    // Each position's own remarks.
    for (int i = 0; i < kRows; ++i) {
        v = templ.GetRemarkValue(support::Format("Sample%d", i + 1));
        if (!v.empty()) description[i] = TrimLeft(v);
        v = templ.GetRemarkValue(support::Format("Cell%d type", i + 1));
        if (!v.empty()) cellType[i] = TrimLeft(v);
        v = templ.GetRemarkValue(support::Format("Cell%d Pathlength", i + 1));
        if (!v.empty()) pathlength[i] = std::atof(TrimLeft(v).c_str());
    }
}

void ESHUModel::ExchangeCells(DataStore& templ, int direction) {
    if (direction == 0) {
        if (!multiCellEnabled) return;
        int n = 0;
        // The count comes first because the dimension is made with its size. With rows 0 and 2
        // enabled, n is 2 and the values are 1 and 3.
        for (int i = 0; i < kRows; ++i) n += positionEnabled[i] != 0;
        Dimension d(multiplexProbes ? "Cell -multiprobe" : "Cell", n);
        int k = 0;
        for (int i = 0; i < kRows; ++i)
            if (positionEnabled[i]) d[k++] = static_cast<float>(i + 1);
        templ.AddDimension(d);
        return;
    }
    const int index = templ.GetDimensionIndex("Cell");
    if (index < 0) return;
    // The cells measured are the dimension's, and only those.
    const Dimension& d = templ.dimensions[index];
    multiCellEnabled = 1;
    multiplexProbes = d.GetName().find("-multiprobe") != std::string::npos;
    for (int p = 0; p < kRows; ++p) positionEnabled[p] = 0;
    // Positions are small whole numbers, which a float holds exactly, so comparing with == works.
    // A value that is no position from 1 to kRows is ignored, and a repeated one changes nothing.
    for (int k = 0; k < d.GetCount(); ++k)
        for (int p = 1; p <= kRows; ++p)
            if (d[k] == static_cast<float>(p)) positionEnabled[p - 1] = 1;
}

// Reading picks the kind of titration from the template's dimension, with Concentration tried
// before Volume, and disables titration when neither is there. Writing stores the protocol and
// also sets up the titrator itself, so it has an effect beyond the template.
void ESHUModel::ExchangeTitration(DataStore& templ, int direction) {
    if (direction != 0) {
        const int c = templ.GetDimensionIndex("Concentration");
        if (c >= 0) {
            concentrationDimension = templ.dimensions[c];
            useConcentrationDimension = 1;
            // Mode 0 is the single-syringe protocol, which goes with volumes, so a concentration
            // list moves it to mode 1; another mode is kept.
            if (titrationMode == 0) titrationMode = 1;
            titrationEnabled = 1;
        } else if (const int v = templ.GetDimensionIndex("Volume"); v >= 0) {
            // A single-syringe titration.
            volumeDimension = templ.dimensions[v];
            useConcentrationDimension = 0;
            titrationMode = 0;
            titrationEnabled = 1;
        } else {
            titrationEnabled = 0;
        }
        if (titrationEnabled) {
            // The cell and solutions the titration was made for.
            const auto number = [&](const char* key, double& into) {
                const std::string value = TrimLeft(templ.GetRemarkValue(key));
                if (!value.empty()) into = support::LeadingDouble(value);
            };
            number("Initial volume", initialVolume);
            number("Cuvette capacity", cuvetteCapacity);
            number("Initial concentration", initialConcentration);
            number("Titrant concentration", titrantConcentration);
            const std::string text = TrimLeft(templ.GetRemarkValue("Titrant Description"));
            if (!text.empty() && text != kTitrantPrompt) titrantDescription = text;
        }
        return;
    }
    if (!titrationEnabled) return;
    templ.SetRemarkValue("Titration protocol", titrationMode == 0 ? "Single syringe mode."
                                               : titrationMode == 1 || titrationMode == 2
                                                   ? "Dual syringe mode. Concentration targetting."
                                                   : "****UNDEFINED****");
    if (!titrantDescription.empty() && titrantDescription != kTitrantPrompt)
        templ.SetRemarkValue("Titrant Description", titrantDescription);
    // Init sets the volume to 0 until the titrator has told it, so 0 is not written as a fact.
    if (syringeVolume > 0.0) templ.SetRemarkFloat("Syringe volume", static_cast<float>(syringeVolume));
    templ.SetRemarkFloatWithText("Initial volume", static_cast<float>(initialVolume), "ml");
    templ.SetRemarkFloatWithText("Cuvette capacity", static_cast<float>(cuvetteCapacity), "ml");
    Titrator* t = m_devices.titrator;
    if (!useConcentrationDimension) {
        templ.AddDimension(volumeDimension);
        if (t) t->SetInitialVolume(static_cast<float>(initialVolume));
    } else {
        templ.SetRemarkFloat("Titrant concentration", static_cast<float>(titrantConcentration));
        templ.SetRemarkFloat("Initial concentration", static_cast<float>(initialConcentration));
        templ.AddDimension(concentrationDimension);
    }
    if (t) {
        t->SetCellVolume(static_cast<float>(initialVolume));
        t->SetVolumeLimit(static_cast<float>(cuvetteCapacity));
        t->SetInitialConcentration(static_cast<float>(initialConcentration));
        t->SetTitrantConcentration(static_cast<float>(titrantConcentration));
    }
}

// Runs the check of TitrationModel on the current settings through a temporary model, so that the
// page and the dialog judge by the same rule. Empty text means that titration does not stand in
// the way of the run.
std::string ESHUModel::TitrationRefusal() {
    if (!titrationEnabled) return {};
    TitrationModel d(m_host, m_devices.titrator);
    FillTitration(d);
    const std::string why = d.RunRefusal();
    return why.empty() ? why
                       : "Error! The experiment cannot start: the titration would not run as "
                         "set.\n\n" + why;
}

// changerPresent is 0 while the changer has not answered, so a template read then goes through
// ExchangeSingle until TakeChangerAnswer reads it again.
void ESHUModel::ExchangeSamples(DataStore& templ, int direction) {
    if (!changerPresent) {
        ExchangeSingle(templ, direction);
    } else {
        ExchangeMulti(templ, direction);
        ExchangeCells(templ, direction);
    }
}

// Reads the template into the page for a non-zero direction and writes the page into it for 0,
// where false means refused, with the reason in refusal. Reading always returns true.
bool ESHUModel::ExchangeDataStore(DataStore& templ, int direction) {
    if (direction != 0) {
        const bool ours = WrittenForUnit(templ, ShuUnit::Eshu);
        // Going back to the user's own values first keeps settings of an earlier template from
        // showing through where this one is silent.
        RestoreSample();
        RestoreTitration();
        RestoreStirrer();
        // An earlier template still waiting for the changer would otherwise overwrite the samples
        // of this one.
        m_loadedWhileAsking.reset();
        if (ours) {
            ExchangeSamples(templ, direction);
            // A copy is needed, as the caller's template may change or go before the changer
            // answers.
            if (!changerKnown) m_loadedWhileAsking = std::make_unique<DataStore>(templ);
            ExchangeTitration(templ, direction);
            TakeStirrerSettings(templ.settings);
        } else {
            // Another unit's template leaves the samples and stirrer at the user's own values, and
            // turns titration off.
            titrationEnabled = 0;
        }
        titrationText = titrationEnabled ? "Titration: Enabled" : "Titration: Disabled";
        // The template's signals are the run's, whichever unit wrote it; a
        // mode whose runs record neither reading says nothing of the boxes.
        if (sequencingMode == 0 || sequencingMode == 4) {
            measureTemperature = templ.GetPropertyIndex("Temperature") >= 0;
            measurePH = templ.GetPropertyIndex("pH") >= 0;
        } else {
            measureTemperature = m_own.measureTemperature;
            measurePH = m_own.measurePH;
        }
        return true;
    }
    if (!changerKnown) {
        refusal = "The cell changer has not yet answered whether it is connected, so the "
                  "samples of the run are not known. Please try again in a moment.";
        return false;
    }
    // Both refusals come before the first write, so a refused template is left as it was.
    refusal = TitrationRefusal();
    if (!refusal.empty()) return false;
    MarkShuUnit(templ, ShuUnit::Eshu);
    ExchangeSamples(templ, direction);
    ExchangeTitration(templ, direction);
    if (sequencingMode == 0 || sequencingMode == 4) {
        if (measureTemperature) templ.AddProperty("Temperature");
        if (measurePH) templ.AddProperty("pH");
    }
    templ.MergePropertyEntries(stirrerSettings);
    return true;
}

// ---- Dialogs -----------------------------------------------------------------------

void ESHUModel::FillSingle(SingleSampleModel& d) const {
    d.description = description[0];
    d.concentration = concentration[0];
    d.unitIndex = titrantUnit;
    d.pathlength = pathlength[0];
    d.cellType = cellType[0];
}

void ESHUModel::TakeSingle(const SingleSampleModel& d) {
    description[0] = d.description;
    concentration[0] = d.concentration;
    pathlength[0] = d.pathlength;
    cellType[0] = d.cellType;
    concentrationUnit[0] = titrantUnit = d.unitIndex;
    KeepSample();
    // KeepSample does not cover titrantUnit. KeepTitration would also take values loaded from a
    // template as the user's own, so only the unit is copied.
    m_own.titrantUnit = titrantUnit;
}

void ESHUModel::FillMulti(MultiSampleModel& d) const {
    d.multiCellEnabled = multiCellEnabled;
    d.multiplexProbes = multiplexProbes;
    d.changerPositions = changerPositions;
    for (int i = 0; i < kRows; ++i) {
        d.positionEnabled[i] = positionEnabled[i];
        if (!positionEnabled[i]) continue;
        d.description[i] = description[i];
        d.pathlength[i] = pathlength[i];
        d.cellType[i] = cellType[i];
    }
}

void ESHUModel::TakeMulti(const MultiSampleModel& d) {
    multiCellEnabled = d.multiCellEnabled;
    multiplexProbes = d.multiplexProbes;
    // A position that is switched off loses its description but keeps pathlength and cell type for
    // when it is switched on again.
    auto take = [&](int i) {
        positionEnabled[i] = d.positionEnabled[i];
        if (positionEnabled[i]) {
            description[i] = d.description[i];
            pathlength[i] = d.pathlength[i];
            cellType[i] = d.cellType[i];
        } else {
            description[i].clear();
        }
    };
    // The first position is taken in every case. The others are taken only when multi-cell use is
    // on and some position is enabled; otherwise their earlier values stay.
    take(0);
    bool any = false;
    for (int i = 0; i < kRows; ++i) any = any || d.positionEnabled[i];
    if (multiCellEnabled && any) {
        for (int i = 1; i < kRows; ++i) take(i);
        // Multi-cell use switches pH measurement off in the user's own choice as well, so that
        // restoring it does not bring pH back.
        measurePH = m_own.measurePH = 0;
    }
    KeepSample();
}

void ESHUModel::TitrationUnavailable() {
    support::CurrentMessagePresenter().Show(
        MB_OK, support::kMessageBoxTitle,
        "The titration unit is not available.\n\nPlease check cables, connections and power. You "
        "may have to restart the software to detect the titration unit.");
}

// Only puts the question to the titrator's link and returns; TakeTitrationAnswer collects the
// answer. m_titrationAsked keeps a second request from being put while the first is open.
void ESHUModel::AskTitrationAvailable() {
    if (!m_devices.titrator) {
        TitrationUnavailable();
        return;
    }
    if (m_titrationAsked) return;
    if (!m_titratorLink) m_titratorLink = std::make_unique<TitratorLink>(m_devices.titrator);
    m_titrationAsked = true;
    m_titratorLink->Ask(TitratorLink::Question::Connected);
}

void ESHUModel::SetTitratorTold(std::function<void()> told) {
    // The link is made here if need be, so that the function is not lost when it is set before
    // Init. Without a titrator it is dropped.
    if (!m_titratorLink && m_devices.titrator)
        m_titratorLink = std::make_unique<TitratorLink>(m_devices.titrator);
    if (m_titratorLink) m_titratorLink->SetTold(std::move(told));
}

// Returns true once for a question, when the titrator has answered that it is connected; an answer
// of not connected shows the message instead. The volume is taken in passing, whether or not the
// connection was asked about.
bool ESHUModel::TakeTitrationAnswer() {
    if (!m_titratorLink) return false;
    const TitratorLink::Answers answers = m_titratorLink->Take();
    if (answers.volume) syringeVolume = *answers.volume;
    if (!m_titrationAsked || !answers.connected) return false;
    m_titrationAsked = false;
    if (*answers.connected) return true;
    TitrationUnavailable();
    return false;
}

void ESHUModel::FillTitration(TitrationModel& d) const {
    d.enabled = titrationEnabled;
    d.mode = titrationMode;
    // The model carries a single dimension, so the flag picks which of the two it gets;
    // TakeTitration sorts it back by mode.
    d.dimension = useConcentrationDimension ? concentrationDimension : volumeDimension;
    d.cuvetteCapacity = cuvetteCapacity;
    d.pathlength = cuvettePathlength;
    d.unitIndex = titrantUnit;
    d.initialVolume = initialVolume;
    d.initialConcentration = initialConcentration;
    d.solutionDescription = titrantDescription;
    d.syringeConcentration = titrantConcentration;
    d.syringeVolume = syringeVolume;
}

void ESHUModel::TakeTitration(const TitrationModel& d) {
    titrationEnabled = d.enabled;
    titrationText = titrationEnabled ? "Titration: Enabled" : "Titration: Disabled";
    // Switching titration off ends here: other changes in the dialog are dropped and the stored
    // values stay for the next time.
    if (!titrationEnabled) return;
    titrationMode = d.mode;
    // Only the dimension that fits the mode is replaced, so the other list survives a change of
    // mode.
    if (titrationMode != 0) {
        concentrationDimension = d.dimension;
        useConcentrationDimension = 1;
    } else {
        volumeDimension = d.dimension;
        useConcentrationDimension = 0;
    }
    cuvetteCapacity = d.cuvetteCapacity;
    cuvettePathlength = d.pathlength;
    titrantUnit = d.unitIndex;
    initialVolume = d.initialVolume;
    initialConcentration = d.initialConcentration;
    titrantDescription = d.solutionDescription;
    titrantConcentration = d.syringeConcentration;
    syringeVolume = d.syringeVolume;
    KeepTitration();
}

void ESHUModel::TakeStirrerSettings(const PropertyList& settings) {
    // Only entries named in kStirrerSettingKeys are taken, and they are set over those already
    // there, so keys the template lacks keep the user's value. m_own is not updated, as these
    // values come from a template.
    const PropertyList entries = SettingsNamed(settings, kStirrerSettingKeys);
    for (uint32_t i = 0; i < entries.GetCount(); ++i) {
        std::string name, value;
        if (!GetPropertyEntry(entries, static_cast<int>(i), name, value)) continue;
        SetPropertyEntry(stirrerSettings, name, value);
        if (name == fileformats::kShuStirrerAutoStirrer) autoStirrer = std::atoi(value.c_str()) != 0;
    }
}

void ESHUModel::FillStirrer(StirrerModel& d) const {
    d.autoStirrer = autoStirrer;
    d.speed = stirrerSpeed;
    d.settings = stirrerSettings;
}

void ESHUModel::TakeStirrer(const StirrerModel& d) {
    autoStirrer = d.autoStirrer;
    stirrerSpeed = d.speed;
    stirrerSettings = d.settings;
    KeepStirrer();
}
