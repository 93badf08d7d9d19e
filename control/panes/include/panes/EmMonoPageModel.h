#pragma once
// The emission monochromator page's model: the excitation monochromator
// stays at one wavelength and bandwidth (written into the template as
// remarks) while the emission monochromator scans the "-emmono" Wavelength
// axis. The last emission range is kept in the user's profile, in tenths of
// nm. Moves are sent on the page's thread; their end is seen on refresh
// list 3 when neither device is busy.
//
// The edits are texts the view copies in and shows back; the enable flags
// are the model's fields.

#include "panes/MonoPageModel.h"
#include "panes/PaneHost.h"
#include "panes/RulerModel.h"
#include "panes/WavelengthAxis.h"

#include "datamodel/Dimension.h"
#include "devices/Device.h"

#include <cstdint>
#include <string>
#include <vector>

class AdvMonoSetupModel;
class DataStore;
class Mono;
class PreferenceProfile;

class EmMonoPageModel {
public:
    static constexpr int kPageId = 303;
    static constexpr char kProfileSection[] = "Preferences\\EmissionScanning";
    static constexpr char kAxisName[] = "Wavelength -emmono -iter";
    static constexpr char kSingleAxisName[] = "Wavelength -emmono";
    static constexpr char kExWavelengthRemark[] = "Excitation wavelength";
    static constexpr char kExBandwidthRemark[] = "Excitation bandwidth";
    static constexpr char kNoExMonoText[] =
        "ERROR!\n\nThere appears to be a problem with the settings for the main "
        "monochromator.\nTry peforming a self-test.\n\n";

    struct Devices {
        MonoPageModel::Devices excitation;
        Mono* emission = nullptr;
        static Devices Current();
    };

    // profile may be null: the range then starts from the defaults and is
    // not kept.
    EmMonoPageModel(PaneHost& host, Devices devices, PreferenceProfile* profile,
                    MonoPageModel::Links links = {});
    ~EmMonoPageModel();
    EmMonoPageModel(const EmMonoPageModel&) = delete;
    EmMonoPageModel& operator=(const EmMonoPageModel&) = delete;

    // ---- Page hooks ----------------------------------------------------------
    void InitPage();
    int AddToTemplate(DataStore& templ);
    int ExchangeDataStore(DataStore& templ, int direction);
    // The profile's emission axis in place of the template's Wavelength axis.
    void StoreProperties(DataStore& templ) const;
    void OnPageActivated(bool shown);
    void Shutdown();
    intptr_t OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam);
    // The monochromators' wavelengths and the excitation bandwidth.
    intptr_t OnMessageValue(const PrivateMessage& message);

    // ---- Commands --------------------------------------------------------------
    void OnSetExcitation();
    void OnSetEmission();
    void ApplyRange();
    enum class Focus { Other, Excitation, Emission, ScanEdit };
    void OnEnter(Focus focus);
    void OnHighLowChanged();
    void OnStepChanged() { rangeEdited = true; }
    void PrepareAdvanced(AdvMonoSetupModel& dialog);
    void AdvancedAccepted(const AdvMonoSetupModel& dialog);

    // ---- Internal operations, public for tests ---------------------------------
    // The emission axis the profile's "From", "To" and "Step" give.
    static Dimension ProfileAxis(PreferenceProfile* profile);
    void LoadEmissionRange();
    int AnalyseAxis(const Dimension& axis);
    void UpdateScanControls();
    void UpdateRulerRange();
    void EnableControls(bool enable);
    void EnableScanControls(bool enable);
    void OnSequencingMode(int mode);
    void BuildTemplateAxis();
    void OnExcitationMove();
    void OnEmissionMove();
    void OnRefresh();

    // ---- Edits -------------------------------------------------------------------
    double ExcitationEditValue() const;
    double BandwidthEditValue() const;
    double EmissionEditValue() const;
    void ShowEmission(double v);

    // ---- State -------------------------------------------------------------------
    Mono* exMono = nullptr;
    Mono* emMono = nullptr;
    int exMonoType = -1;
    int emissionReady = 0;
    bool fixedBandwidth = true;
    double excitationWavelength = 0.0;
    double excitationBandwidth = 0.0;
    double limitLow = 0.0, limitHigh = 1000.0;
    Dimension scanAxis, templateAxis;
    std::vector<double> rangeValues;
    double scanStart = 0.0, scanEnd = 0.0, scanStep = 0.1;
    int scanMode = kScanRange;
    int pointCount = 0;
    int sequencingMode = -1;
    bool running = false;
    bool bandwidthBusy = false;
    bool ignoreExUpdates = false, ignoreEmUpdates = false;
    bool rangeEdited = false;
    bool active = false;
    bool initialised = false;

    // ---- What the view shows -------------------------------------------------
    RulerModel ruler;
    RulerEditModel emissionEdit;
    std::string excitationText, bandwidthText = "1.0", emissionText;
    std::string highText, lowText, stepText;
    bool excitationEnabled = true, bandwidthEnabled = false, bandwidthShown = true;
    bool setExEnabled = true, setEmEnabled = true, emissionEnabled = true, advEnabled = true;
    bool highEnabled = true, lowEnabled = true, stepEnabled = true;
    EditRange excitationRange, bandwidthRange, highRange, lowRange, stepRange;

private:
    ResultCode SendExcitation(double w, double b);
    ResultCode SendEmission(double w);
    void ExcitationMoveDone(double w, double b, ResultCode code);
    void EmissionMoveDone(double w, ResultCode code);
    void SetPointCount(int n);
    void RegisterCallbacks(bool on);

    PaneHost& m_host;
    Devices m_devices;
    PreferenceProfile* m_profile;
    MonoPageModel::Links m_links;
    bool m_registered = false;
    MonoTemperatureReading m_temperature;
    MonoListeners m_listeners{m_host};
};

// Text of a monochromator move's failure on the fluorescence pages: busy,
// wavelength and (where asked) bandwidth out of range, none for a missing
// slit drive, else the error message with the support address.
std::string FluorescenceMoveFailureText(ResultCode code, bool bandwidthText,
                                        const std::string& supportAddress);
