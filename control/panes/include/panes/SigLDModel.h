#pragma once
// The linear dichroism page (page 275) without its widgets: the measurement
// property "LinearDichroism" with its options (AutoPM, background
// subtraction, automatic absorbance, auto-scale) and the auxiliary
// properties; background runs through the main form view, the background
// (LDBaselineStore) kept as "LDCal.dsx" in the program's temporary folder
// and reloaded on request; the LD constants from "LDConf.conf" and the
// automatic-absorbance value from "AutoABS.conf".

#include "panes/PemPageModel.h"

#include <string>

class SigLDModel : public BackgroundPageModel {
public:
    static constexpr int kPageId = 275;
    static constexpr char kConfigFile[] = "LDConf.conf";
    static constexpr char kBackgroundFile[] = "LDCal.dsx";
    static constexpr char kDemodulationText[] =
        "Error! Failed to set LD AC demodulation frequency. Check detector type and connection.";
    static constexpr char kRecallOpenFormat[] =
        "Sorry!\nCan't open %s.\n\nCheck that the file exists and/or file permissions.";
    static constexpr char kRecallReadFormat[] =
        "There was an error loading the last LD background.\n\nCan't open %s.\n\nCheck that the "
        "file exists and/or file permissions.";
    static constexpr char kRecallAssignText[] =
        "There was an error loading the last Linear-Dichroism background.";
    static constexpr char kRecalledText[] =
        "The last Linear-Dichroism background was successfully reloaded.\n";
    static constexpr char kBackgroundNotSavedFormat[] =
        "Error! The LD background could not be written to file.\n\n%s\n";

    SigLDModel(PaneHost& host, Environment env, Devices devices = Devices::Current());
    ~SigLDModel() override;

    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore& templ) override;
    void OnPageActivated(bool shown) override;
    int BuildDisplaySpec(DataStore& templ, int flag) override;

    void OnInitDialog();
    void Configure();
    bool OnRecall();

    // The page's names for the state it shares with the other background pages.
    bool& absorbance = auxAbsorbance;
    bool& fluorescence = auxFluorescence;
    bool& backgroundPending = backgroundRunning;
    bool& configured = initialised;
    bool& inactive = hidden;
    bool& recallEnabled = showEnabled;

protected:
    std::string UnitsTokens() const override { return " -deltaa"; }
};
