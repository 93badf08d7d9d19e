#pragma once
// What the CD and ORD background quick views share. A background comes in
// the raw form a background run leaves (dimensions "Wavelength" and
// "Channel") and is shown and edited in one of one dimension,
// "Wavelength", whose first property is the quantity plotted; OK hands it
// back in the raw form. The points the plot shows run from the last
// wavelength to the first. Each view gives its conversions, its checks,
// its texts and the background file "Recall Last" reads.

#include "datamodel/DataStore.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class BackgroundViewModel {
public:
    virtual ~BackgroundViewModel() = default;

    void SetStore(const DataStore& store);
    const DataStore& GetStore() const { return m_store; }
    bool HasStore() const { return m_hasStore; }
    bool Modified() const { return m_modified; }

    // Drops the background unless it is whole; converts a raw one to the
    // shown form and rebuilds the points. Messages as the dialog gives them.
    bool ValidateStore();
    bool BuildPlotData();
    // Dialog initialisation.
    virtual bool Init() { return ValidateStore(); }
    // "Smooth": true when the points changed.
    bool OnSmooth();
    // Reads a file into the store (no message when it cannot be opened).
    bool LoadFile(const std::string& path);
    // "&Load..." after the file dialog.
    bool OnLoaded(const std::string& path);
    // "Recall Last": the background file in the temporary folder.
    bool OnRecallLast(const std::string& tempFolder);
    // "&Save...": writes the background as held to path (safely); false
    // after a message.
    bool OnSave(const std::string& path);
    // "&OK": Cancel when nothing was loaded, recalled or smoothed; Ok with
    // the raw form in GetStore(); Stay after a message.
    enum class Accept { Cancel, Ok, Stay };
    Accept OnAccept();

    int pointCount = 0;
    float fromWavelength = 0, toWavelength = 0;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    std::string xTitle, yTitle;
    std::vector<std::pair<float, float>> plotData;

protected:
    struct Texts {
        const char* shownProperty;  // the start of the plotted property's name
        const char* backgroundFile; // in the temporary folder
        const char* loadFailed;     // a raw background that does not convert
        const char* rebuildFailed;  // no points after smoothing
        const char* recalled;
        const char* recallFailedFormat; // %s: the path
        const char* saveFailedFormat;   // %s: the path
        const char* rawFailed;          // OK cannot convert back
        const char* readErrorFormat;    // a file that opens but does not read; null: silent
    };
    BackgroundViewModel(const Texts& texts, std::string xTitle, std::string yTitle);

    // The message for a background that cannot be shown at all, or null.
    virtual const char* Invalid(const DataStore& store) const = 0;
    virtual bool ToShownForm(const DataStore& raw, DataStore& shown) const = 0;
    virtual bool ToRawForm(const DataStore& shown, DataStore& raw) const = 0;
    // The y-axis title of a loaded background.
    virtual std::string ShownTitle() const = 0;

private:
    void Reset();

    Texts m_texts;
    DataStore m_store;
    bool m_hasStore = false;
    bool m_modified = false;
};

namespace quickview {

// Smoothing runs once over the shown values, first to last, each new value
// used for the next: y0 = 0.9 y0 + 0.1 y1; yi = 0.6 yi + 0.2 (yi-1 + yi+1);
// yn-1 = 0.9 yn-1 + 0.1 yn-2. In place; false (values unchanged) below 3.
bool SmoothValues(std::vector<double>& y);
// The values of property p along dimension d at the store's positions.
std::vector<double> Slice(DataStore& s, int d, int p);

// Raw form to shown form: per wavelength, property `name` = shown(DC, AC),
// "HV" as the raw form holds it at Channel position hvChannel, "Voltage" =
// DC. False without "Wavelength", "Channel" (two positions or more),
// "Voltage" or "HV".
bool FromRawForm(const DataStore& raw, const char* name, int hvChannel,
                 const std::function<double(double dc, double ac)>& shown, DataStore& out);
// Shown form back to the raw form: per wavelength, from the last to the
// first, Voltage = V at Channel 4.0 and ac(shown value, V) at Channel 5.0,
// the HV at both. False without "Wavelength", with "Channel", or without
// the property starting with `name`, "HV" or "Voltage".
bool ToRawForm(const DataStore& shown, const char* name,
               const std::function<double(double value, double volts)>& ac, DataStore& out);

} // namespace quickview
