#pragma once
// The E-SHU page (CESHUWin) of the sample-handling container: the sample
// and cell description (one sample, or up to six in a cell changer, with a
// "Cell" dimension), the E-SHU's temperature and its input, the
// "Temperature" and "pH" properties, the titration protocol with its
// "Volume" or "Concentration" dimension, and the stirrer settings.

#include "datamodel/Dimension.h"
#include "datamodel/PropertyEntries.h"
#include "panes/DisplayReading.h"
#include "panes/PaneHost.h"
#include "panes/TitratorLink.h"
#include "panes/SampleModels.h"

#include <functional>
#include <memory>
#include <string>

class AutoCellchanger;
class DataStore;
class SSC;
class Stirrer;
class StirrerModel;
class Titrator;
class TitrationModel;
class vSHU;

class ESHUModel {
public:
    static constexpr int kPageId = 199;
    static constexpr int kRows = 6;
    // What the titrant description's edit shows while it is empty; never
    // a description of its own.
    static constexpr char kTitrantPrompt[] = "Put a description of the solution in syringe 1 here";

    struct Devices {
        SSC* ssc = nullptr;
        Titrator* titrator = nullptr;
        Stirrer* stirrer = nullptr;
        AutoCellchanger* changer = nullptr;
        vSHU* selector = nullptr;
    };
    ESHUModel(PaneHost& host, Devices devices);
    ~ESHUModel();

    // The probe's temperature is read by a display reader of the page's own
    // (WM_REFRESH asks it, at once); a reading that has come back (told on
    // the reader's thread, handled on the page's) gives its text, nothing
    // begun.
    // The cell changer is asked the same way, once, whether it is connected
    // and how many positions it has; its answer is taken with the reading.
    void TakeReading();
    void SetReadingTold(std::function<void()> told);
    // A reading, the changer's question or a titrator's question is out.
    bool ReadingOut() const;

    // Sample and cell description.
    int positionEnabled[kRows] = {1, 0, 0, 0, 0, 0};
    double pathlength[kRows] = {10, 10, 10, 10, 10, 10};
    std::string cellType[kRows];
    std::string description[kRows];
    double concentration[kRows] = {};
    int concentrationUnit[kRows] = {5, 5, 5, 5, 5, 5};
    void ResetSamples();

    // Until the cell changer has answered, the samples are neither set up
    // nor stored (changerStatus says why); a template loaded meanwhile gives
    // its samples again once the answer is in.
    int changerPresent = 0;
    bool changerKnown = true;
    std::string changerStatus;
    int multiCellEnabled = 0;
    int multiplexProbes = 0;
    int changerPositions = 4;
    int measureTemperature = 1;
    int measurePH = 0;
    int temperatureInput = 0;
    int sequencingMode = -1;
    int autoStirrer = 0;
    int stirrerSpeed = 0;
    PropertyList stirrerSettings;
    int titrationEnabled = 0;
    int titrationMode = 1;
    int useConcentrationDimension = 1;
    Dimension volumeDimension;
    Dimension concentrationDimension;
    int titrantUnit = 5;
    double cuvetteCapacity = 5.0;
    double cuvettePathlength = 10.0;
    double initialVolume = 0.0;
    double initialConcentration = 0.0;
    // The user's description of the titrant; empty until one is written
    // (the dialog shows kTitrantPrompt in its place).
    std::string titrantDescription;
    double titrantConcentration = 1.0;
    // The titrant syringe's volume as the titrator told it (asked on its
    // worker as the page opens), or as typed in the Titration dialog; 0
    // until then, and then not stored.
    double syringeVolume = 0.0;

    // Shown state.
    int selectedInput = -1; // the combo box's selection (-1 none)
    std::string temperatureText;
    std::string titrationText = "Titration: Disabled";
    bool stirrerButtonEnabled = true;
    bool titrationButtonEnabled = true;
    bool refreshRegistered = false;

    // Opening: devices, the default titration, the sample defaults.
    void Init();
    // Storing a template with a titration refuses (false) when the
    // titration would not pass the Titration dialog's checks; refusal then
    // says why. Loading takes the template's signals, and from a template of
    // this unit (or of none known) its sample, cells, titration and stirrer
    // settings; what the template does not hold is the pane's own value
    // (the default, or what the user set), never an earlier template's.
    bool ExchangeDataStore(DataStore& templ, int direction);
    std::string refusal;
    // Why the titration as it stands would not run; empty when it would.
    std::string TitrationRefusal();
    // Shown or hidden by the container.
    void OnPageActivated(bool shown);
    // WM_SSC_TEMP_INPUT, WM_REFRESH, WM_SEQUENCING_MODE.
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    // WM_SSC_TEMPERATURE.
    intptr_t OnMessageValue(const PrivateMessage& message);
    // The input combo box's selection.
    void OnInputSelected(int index);
    // "Measure Temperature" and "Measure pH" clicked by the user.
    void OnMeasureTemperatureClicked(int on);
    void OnMeasurePHClicked(int on);
    // The temperature static's text for a reading.
    static std::string TemperatureText(float t);

    // "Measure Temperature" and "Measure pH" are disabled in Kinetics and
    // Spectra-Kinetics, whose runs record neither reading: the E-SHU's probe
    // and the pH meter are read at single points only, and a kinetic trace
    // is taken from the electronics in one go without them. Where a box is
    // disabled its tool tip says why (empty where it is enabled).
    bool MeasureBoxesEnabled() const { return sequencingMode != 1 && sequencingMode != 2; }
    std::string MeasureTemperatureToolTip() const;
    std::string MeasurePHToolTip() const;

    // The dialogs: handed in before DoModal, taken back after OK.
    bool UsesChanger() const { return changerPresent != 0; }
    void FillSingle(SingleSampleModel& d) const;
    void TakeSingle(const SingleSampleModel& d);
    void FillMulti(MultiSampleModel& d) const;
    void TakeMulti(const MultiSampleModel& d);
    // "&Titration...": whether the titrator is connected is asked on its
    // worker (the message at once without a titrator); the one told is
    // called on that worker after the answer, and TakeTitrationAnswer on
    // the page's thread then says whether the dialog opens (false, with
    // the message, when the titrator is not connected or did not answer).
    void AskTitrationAvailable();
    void SetTitratorTold(std::function<void()> told);
    bool TakeTitrationAnswer();
    // The titrator is being asked; the button waits for the answer.
    bool TitrationAsked() const { return m_titrationAsked; }
    void FillTitration(TitrationModel& d) const;
    void TakeTitration(const TitrationModel& d);
    void FillStirrer(StirrerModel& d) const;
    void TakeStirrer(const StirrerModel& d);

    Titrator* GetTitrator() const { return m_devices.titrator; }
    Stirrer* GetStirrer() const { return m_devices.stirrer; }

    static void SscCallback0(uintptr_t context, uintptr_t a, uintptr_t b);
    static void SscCallback1(uintptr_t context, uintptr_t a, uintptr_t b);

private:
    bool LoadTitrationDefault(Dimension& out);
    void ExchangeSamples(DataStore& templ, int direction);
    void ExchangeSingle(DataStore& templ, int direction);
    void ExchangeMulti(DataStore& templ, int direction);
    void ExchangeCells(DataStore& templ, int direction);
    void ExchangeTitration(DataStore& templ, int direction);
    // A loaded template's stirrer entries replace the pane's of those names.
    void TakeStirrerSettings(const PropertyList& settings);
    void Listen(bool on);
    // The user's own values (the defaults, or what the dialogs and boxes
    // set), by group.
    void KeepSample();
    void KeepTitration();
    void KeepStirrer();
    void RestoreSample();
    void RestoreTitration();
    void RestoreStirrer();

    struct Own {
        int positionEnabled[kRows] = {};
        double pathlength[kRows] = {};
        std::string cellType[kRows];
        std::string description[kRows];
        double concentration[kRows] = {};
        int concentrationUnit[kRows] = {};
        int multiCellEnabled = 0;
        int multiplexProbes = 0;
        int measureTemperature = 1;
        int measurePH = 0;
        int titrationMode = 1;
        int useConcentrationDimension = 1;
        Dimension volumeDimension;
        Dimension concentrationDimension;
        int titrantUnit = 5;
        double cuvetteCapacity = 5.0;
        double cuvettePathlength = 10.0;
        double initialVolume = 0.0;
        double initialConcentration = 0.0;
        std::string titrantDescription;
        double titrantConcentration = 1.0;
        int autoStirrer = 0;
        int stirrerSpeed = 0;
        PropertyList stirrerSettings;
    } m_own;

    void TitrationUnavailable();

    PaneHost& m_host;
    Devices m_devices;
    bool m_listening = false;
    DisplayReading m_reading;
    // Connected: the changer's positions; not connected: 0.
    DisplayReading m_changer;
    std::unique_ptr<DataStore> m_loadedWhileAsking;
    void TakeChangerAnswer();
    std::unique_ptr<TitratorLink> m_titratorLink;
    bool m_titrationAsked = false;
};
