#pragma once
// The circular dichroism signal page (page 116) without its widgets: the CD
// options of an experiment (units, AutoPM, auxiliary absorbance,
// fluorescence and NCO channels, automatic background subtraction, no
// scan) written as the measurement property "CircularDichroism" with its
// option tokens and the further channel properties and remarks, read back
// from a template; the CD calibration value ("mdeg.conf") and the
// auto-absorbance reference ("AutoABS.conf") in the configuration folder;
// background runs and their files; calibration runs for the calibration
// dialog.
//
// The process-wide values it sets are the acquisition core's:
// CDCalibrationFactor (from "mdeg.conf" and the calibration dialog) and
// AutoAbsFactor (from "AutoABS.conf"). The CD background store
// (CDBaselineStore) is replaced only under the engines' lock while no run
// is active.

#include "panes/PemPageModel.h"

#include <string>

class SigCDModel : public BackgroundPageModel {
public:
    static constexpr int kPageId = 116;
    static constexpr char kCalibrationFile[] = "mdeg.conf";
    static constexpr char kBackgroundFile[] = "CDCal.dsx";
    // Calibration values outside 0 < |v| <= this are not used.
    static constexpr double kMaxCalibration = 2000.0;

    static constexpr char kDemodulationText[] =
        "Error! Failed to set the CD detector demodulation frequency.\n";
    static constexpr char kNoCalibrationFormat[] =
        "Can't open configuration file %s\n\nPlease perform CD Calibration procedure.\n";
    static constexpr char kInvalidCalibrationFormat[] =
        "Can't open configuration file %s, or calibration value is invalid.\n\nPlease perform "
        "CD Calibration procedure.\n";
    static constexpr char kNotAdministratorText[] =
        "Warning!\n\nThe CD calibration procedure may only be performed by Users with "
        "Administitative privileges.\n";
    static constexpr char kCalibrationStoredText[] =
        "The new CD calibration value has been successfully stored.\n";
    static constexpr char kCalibrationNotStoredFormat[] =
        "Error! The new CD calibration could not be written to file.\n\n%s\n\nPlease check file "
        "permissions.\n\n";
    static constexpr char kBackgroundNotSavedFormat[] =
        "Error! The CD background could not be written to file.\n\n%s\n";
    static constexpr char kRunActiveText[] =
        "The CD background cannot be replaced while a measurement is running.\n";

    // Outcome of reading "mdeg.conf".
    enum class CalibrationRead { Missing, Invalid, Ok };
    // Reads one number (C locale) from path; value is written only for Ok,
    // which needs 0 < |v| <= kMaxCalibration.
    static CalibrationRead ReadCalibrationFile(const std::string& path, double& value);
    // Whether v may be used as a calibration value.
    static bool IsValidCalibration(double v);
    // Writes value (six significant digits, C locale) and a line end,
    // safely; false when it could not be written, why (when given) then
    // holds the writer's reason.
    static bool WriteCalibrationFile(const std::string& path, double value,
                                     std::string* why = nullptr);

    SigCDModel(PaneHost& host, Environment env, Devices devices = Devices::Current());
    ~SigCDModel() override;

    // Hooks of a signal page.
    int AddToTemplate(DataStore& templ) override;
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore& templ) override;
    bool ApplyPreferences(const PreferenceRecord& preferences) override;
    void OnPageActivated(bool shown) override;
    virtual int LoadChannelSpec(DataStore& templ);

    // Dialog initialisation (reads the files once).
    void OnInitDialog();
    void Initialise();

    // The controls.
    void OnUnits(int value); // 0 delta A, 1 millidegrees

    void StoreCalibration(double value);

    // The NCO box is offered where the instrument has an NCO probe, and
    // while it is ticked (a template's NCO can be taken off).
    static constexpr char kNoNcoProbeTip[] = "This instrument has no NCO probe.";
    bool NcoOffered() const { return m_devices.ncoProbe || auxNco; }
    std::string NcoTip() const { return m_devices.ncoProbe ? "" : kNoNcoProbeTip; }

    // Fields (the controls show them).
    int units = 1;
    bool auxNco = false;
    bool noScan = false;
    bool cdDetectorsReady = false;

protected:
    // For the pages built on this one (their own page id).
    SigCDModel(PaneHost& host, Environment env, Devices devices, int pageId);

    std::string UnitsTokens() const override;
    void AddOptionTokens(std::string& property) const override;
    void AddOptionProperties(DataStore& templ) const override;
    void ApplyCalibrationValue(double value) override { StoreCalibration(value); }
    double CalibrationDialogValue(double value) const override;
};
