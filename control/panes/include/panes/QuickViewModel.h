#pragma once
// The CD background quick view (CQuickViewDlg) without its widgets: the two
// forms of a CD background, the conversions between them, the smoothing,
// the points the plot shows, and the dialog's load, recall, save and accept.
//
// Raw form (what a background run leaves and the CD clients subtract):
// dimensions "Wavelength" and "Channel" (positions 0 and 1: the DC and AC
// detector signals, values 4.0 and 5.0); properties "Voltage" and "HV".
// CD form (what the dialog shows): one dimension "Wavelength"; properties
// "CircularDichroism -mdeg" (or "-deltaa"), "HV", "Voltage".
//
//   CD  = AC / DC x factor            (millidegrees; 0 where DC is 0)
//   CD  = AC / DC x factor / k        (absorbance difference)
//   AC  = V x CD x (1 or k) / factor  (back to the raw form)
// with factor the CD calibration factor and k = MdegPerAbsorbance.
//
// Smoothing: quickview::SmoothValues.

#include "panes/BackgroundViewModel.h"

namespace quickview {

// Raw to CD form; false when raw lacks "Wavelength", "Channel" (two
// positions or more), "Voltage" or "HV".
bool ToCdForm(const DataStore& raw, bool millidegrees, double factor, DataStore& cd);
// CD to raw form; false when cd lacks "Wavelength" or has "Channel", lacks
// one of its three properties, or the factor is 0 (nothing to divide by).
bool ToRawForm(const DataStore& cd, bool millidegrees, double factor, DataStore& raw);

} // namespace quickview

class QuickViewModel : public BackgroundViewModel {
public:
    static constexpr char kNoVoltageText[] =
        "Error! This background file is invalid: No voltage property.\n";
    static constexpr char kNoWavelengthsText[] =
        "Error! This background file is invalid: No wavelength values.\n";
    static constexpr char kLoadFailedText[] = "Error! Failed to load background DataStore.\n";
    static constexpr char kRebuildFailedText[] = "Error! Failed to rebuild background DataStore.\n";
    static constexpr char kReadErrorFormat[] =
        "There was an error reading the DataStore %s.\n\nPlease check file permissions or file "
        "format.";
    static constexpr char kRecalledText[] = "The last CD background was successfully reloaded.\n";
    static constexpr char kRecallFailedFormat[] =
        "There was an error loading the last CD background.\n\nCan't open %s.\n\nCheck that the "
        "file exists and/or file permissions.";
    static constexpr char kSaveFailedFormat[] = "Can't open %s for writing.";
    static constexpr char kRawFailedText[] =
        "Error! Failed to create suitable background DataStore.\n";
    static constexpr char kBackgroundFile[] = "CDCal.dsx";

    // The factor in force: the process-wide CD calibration factor.
    QuickViewModel();

    // Dialog initialisation: titles, then ValidateStore.
    bool Init() override;

    bool millidegrees = false;
    double factor;

private:
    const char* Invalid(const DataStore& store) const override;
    bool ToShownForm(const DataStore& raw, DataStore& shown) const override;
    bool ToRawForm(const DataStore& shown, DataStore& raw) const override;
    std::string ShownTitle() const override;
};
