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
// Smoothing runs once over the CD values, first to last, each new value
// used for the next: y0 = 0.9 y0 + 0.1 y1; yi = 0.6 yi + 0.2 (yi-1 + yi+1);
// yn-1 = 0.9 yn-1 + 0.1 yn-2 (n >= 3, else nothing).

#include "datamodel/DataStore.h"

#include <string>
#include <utility>
#include <vector>

namespace quickview {

// Raw to CD form; false when raw lacks "Wavelength", "Channel" (two
// positions or more), "Voltage" or "HV".
bool ToCdForm(const DataStore& raw, bool millidegrees, double factor, DataStore& cd);
// CD to raw form; false when cd lacks "Wavelength" or has "Channel", lacks
// one of its three properties, or the factor is 0 (nothing to divide by).
bool ToRawForm(const DataStore& cd, bool millidegrees, double factor, DataStore& raw);
// The smoothing above, in place; false (values unchanged) below 3 values.
bool SmoothValues(std::vector<double>& y);

} // namespace quickview

class QuickViewModel {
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

    void SetStore(const DataStore& store);
    const DataStore& GetStore() const { return m_store; }
    bool HasStore() const { return m_hasStore; }
    bool Modified() const { return m_modified; }

    // Drops the background unless it is whole; converts a raw one to the
    // CD form and rebuilds the points. Messages as the dialog gives them.
    bool ValidateStore();
    bool BuildPlotData();
    // Dialog initialisation: titles, then ValidateStore.
    bool Init();
    // "Smooth": true when the points changed.
    bool OnSmooth();
    // Reads a file into the store (no message when it cannot be opened).
    bool LoadFile(const std::string& path);
    // "&Load..." after the file dialog.
    bool OnLoaded(const std::string& path);
    // "Recall Last": the background file in the temporary folder.
    bool OnRecallLast(const std::string& tempFolder);
    // "&Save...": writes the CD form to path (safely); false after a message.
    bool OnSave(const std::string& path);
    // "&OK": Cancel when nothing was loaded, recalled or smoothed; Ok with
    // the raw form in GetStore(); Stay after a message.
    enum class Accept { Cancel, Ok, Stay };
    Accept OnAccept();

    bool millidegrees = false;
    double factor;
    int pointCount = 0;
    float fromWavelength = 0, toWavelength = 0;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    std::string xTitle = "X", yTitle = "Y";
    std::vector<std::pair<float, float>> plotData;

private:
    void Reset();

    DataStore m_store;
    bool m_hasStore = false;
    bool m_modified = false;
};
