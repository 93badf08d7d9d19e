/*
 * Holds one background spectrum, prepares it for plotting and converts it between two layouts. The
 * raw form has Voltage and HV over Wavelength and Channel; the shown form has the plotted
 * property, HV and Voltage over Wavelength alone. A load or recall replaces m_store, and
 * ValidateStore then checks it, converts it to the shown form if needed and builds the plot data.
 * Smoothing works on the shown form, and OnAccept converts back to raw. m_modified records whether
 * there is anything to hand over, and Reset clears it together with the store.
 */
#include "panes/BackgroundViewModel.h"

#include "panes/PageStoreFiles.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"

#include <algorithm>
#include <exception>
#include <fstream>

namespace quickview {

// Smooths in place from front to back, so each inner point uses its already smoothed left
// neighbour and its unsmoothed right one. For 0, 10, 0 the first becomes 1, the second 0.6 * 10 +
// 0.2 * (1 + 0) = 6.2 and the last 0.62. Fewer than three points are left unchanged.
bool SmoothValues(std::vector<double>& y) {
    const size_t n = y.size();
    if (n < 3) return false;
    y[0] = 0.9 * y[0] + 0.1 * y[1];
    for (size_t i = 1; i + 1 < n; ++i) y[i] = 0.6 * y[i] + 0.2 * (y[i - 1] + y[i + 1]);
    y[n - 1] = 0.9 * y[n - 1] + 0.1 * y[n - 2];
    return true;
}

// Reads property p along dimension d and widens it to double. The other dimensions stay at the
// positions the caller has set, so those must be chosen first.
std::vector<double> Slice(DataStore& s, int d, int p) {
    const QLIB::Array<float> v = s.GetDataSlice(d, p);
    std::vector<double> out(v.GetCount());
    for (uint32_t i = 0; i < v.GetCount(); ++i) out[i] = v[i];
    return out;
}

// Builds the shown form by passing the DC and AC voltage of each wavelength to shown. On failure
// out is left as it was, because the result is moved there only at the end.
bool FromRawForm(const DataStore& raw, const char* name, int hvChannel,
                 const std::function<double(double dc, double ac)>& shown, DataStore& out) {
    // A working copy, so moving the channel position does not disturb the caller's store.
    DataStore src = raw;
    const int w = src.GetDimensionIndex("Wavelength");
    const int c = src.GetDimensionIndex("Channel");
    const int v = src.GetPropertyIndex("Voltage");
    const int h = src.GetPropertyIndex("HV");
    if (w < 0 || c < 0 || v < 0 || h < 0 || src.dimensions[c].GetCount() < 2) return false;
    try {
        // Channel 1 holds the AC voltage and channel 0 the DC voltage; the caller names the
        // channel that HV is taken from.
        src.SetDimensionPosition(c, 1);
        const std::vector<double> ac = Slice(src, w, v);
        src.SetDimensionPosition(c, 0);
        const std::vector<double> dc = Slice(src, w, v);
        src.SetDimensionPosition(c, hvChannel);
        const std::vector<double> hv = Slice(src, w, h);

        DataStore result;
        result.title = src.title;
        result.AddDimension(src.dimensions[w]);
        // The plotted property must come first: BuildPlotData and OnSmooth look for its name at
        // index 0. The indexes 0, 1 and 2 below follow this order of adding.
        result.AddProperty(name);
        result.AddProperty("HV");
        result.AddProperty("Voltage");
        result.InitialiseStorage();
        for (size_t i = 0; i < dc.size(); ++i) {
            const int k = static_cast<int>(i);
            result.SetDataValue(0, 0, k, static_cast<float>(shown(dc[i], ac[i])));
            result.SetDataValue(0, 1, k, static_cast<float>(hv[i]));
            result.SetDataValue(0, 2, k, static_cast<float>(dc[i]));
        }
        out = std::move(result);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The reverse of FromRawForm: the stored Voltage goes back to channel 0 as it is, and ac
// recomputes the channel 1 voltage from the shown value and that voltage. A store that already has
// a Channel dimension is refused.
bool ToRawForm(const DataStore& shown, const char* name,
               const std::function<double(double value, double volts)>& ac, DataStore& out) {
    DataStore src = shown;
    const int w = src.GetDimensionIndex("Wavelength");
    if (w < 0 || src.GetDimensionIndex("Channel") >= 0) return false;
    const int p = src.GetPropertyIndex(name);
    const int h = src.GetPropertyIndex("HV");
    const int v = src.GetPropertyIndex("Voltage");
    if (p < 0 || h < 0 || v < 0) return false;
    try {
        const std::vector<double> values = Slice(src, w, p);
        const std::vector<double> hv = Slice(src, w, h);
        const std::vector<double> volts = Slice(src, w, v);

        DataStore result;
        result.title = src.title;
        result.AddProperty("Voltage");
        result.AddProperty("HV");
        result.AddDimension(src.dimensions[w]);
        result.AddDimension(Dimension("Channel", 4.0, 5.0, 2));
        result.InitialiseStorage();
        for (int i = static_cast<int>(values.size()) - 1; i >= 0; --i) {
            // Dimension 0 is Wavelength and 1 is Channel, in the order they were added. The
            // position picks the wavelength, and the third argument of SetDataValue picks the
            // channel.
            result.SetDimensionPosition(0, i);
            result.SetDimensionPosition(1, 0);
            result.SetDataValue(1, 0, 0, static_cast<float>(volts[i]));
            result.SetDataValue(1, 1, 0, static_cast<float>(hv[i]));
            result.SetDataValue(1, 0, 1, static_cast<float>(ac(values[i], volts[i])));
            // The shown form keeps a single HV curve, so both channels receive the same value.
            result.SetDataValue(1, 1, 1, static_cast<float>(hv[i]));
        }
        result.SetDimensionPosition(0, 0);
        result.SetDimensionPosition(1, 0);
        out = std::move(result);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace quickview

BackgroundViewModel::BackgroundViewModel(const Texts& texts, std::string x, std::string y)
    : xTitle(std::move(x)), yTitle(std::move(y)), m_texts(texts) {}

void BackgroundViewModel::SetStore(const DataStore& store) {
    m_store = store;
    m_hasStore = true;
}

void BackgroundViewModel::Reset() {
    m_modified = false;
    m_store = DataStore();
    m_hasStore = false;
}

// Must follow every replacement of the store before it is plotted. Any failure on a held store
// empties the model, so a later OnAccept returns Cancel instead of handing over bad data.
bool BackgroundViewModel::ValidateStore() {
    if (!m_hasStore) return false;
    if (const char* invalid = Invalid(m_store)) {
        AppMessageBox(MB_OK, "%s", invalid);
        Reset();
        return false;
    }
    if (m_store.GetDimensionIndex("Channel") >= 0) {
        DataStore shown;
        if (!ToShownForm(m_store, shown)) {
            AppMessageBox(MB_OK, "%s", m_texts.loadFailed);
            Reset();
            return false;
        }
        m_store = std::move(shown);
    }
    if (!BuildPlotData()) {
        Reset();
        return false;
    }
    return true;
}

// Works out points and bounds from the shown form. The old plot stays in place until the new
// values have been read, since plotData is cleared only after the last check.
bool BackgroundViewModel::BuildPlotData() {
    DataStore s = m_store;
    const int w = s.GetDimensionIndex("Wavelength");
    const int p = s.GetPropertyIndex(m_texts.shownProperty);
    if (w < 0 || p < 0 || s.GetPropertyName(0).find(m_texts.shownProperty) == std::string::npos)
        return false;
    const Dimension& axis = s.dimensions[w];
    const int n = axis.GetCount();
    if (n < 1) return false;
    QLIB::Array<float> y;
    try {
        y = s.GetDataSlice(w, p);
    } catch (const std::exception&) {
        return false;
    }
    plotData.clear();
    float lx = axis[0], hx = axis[0], ly = y[0], hy = y[0];
    for (int i = n - 1; i >= 0; --i) {
        plotData.emplace_back(axis[i], y[i]);
        lx = std::min(lx, axis[i]);
        hx = std::max(hx, axis[i]);
        ly = std::min(ly, y[i]);
        hy = std::max(hy, y[i]);
    }
    xMin = lx, xMax = hx, yMin = ly, yMax = hy;
    pointCount = n;
    // These follow the stored order, unlike xMin and xMax: an axis from 500 down to 400 gives from
    // 500 and to 400, but xMin 400.
    fromWavelength = axis[0];
    toWavelength = axis[n - 1];
    return true;
}

bool BackgroundViewModel::OnSmooth() {
    // Only the shown form (plotted property first) is smoothed; "HV" and
    // "Voltage" stay as they are.
    if (!m_hasStore || m_store.GetDimensionIndex("Channel") >= 0) return false;
    DataStore s = m_store;
    const int w = s.GetDimensionIndex("Wavelength");
    if (w < 0 || s.GetPropertyCount() < 1 ||
        s.GetPropertyName(0).find(m_texts.shownProperty) == std::string::npos)
        return false;
    try {
        std::vector<double> y = quickview::Slice(s, w, 0);
        if (!quickview::SmoothValues(y)) return false;
        for (size_t i = 0; i < y.size(); ++i)
            s.SetDataValue(w, 0, static_cast<int>(i), static_cast<float>(y[i]));
    } catch (const std::exception&) {
        return false;
    }
    // Replaced only once every point is written, so a failure halfway leaves the spectrum
    // unsmoothed. Calling again smooths the smoothed values further.
    m_store = std::move(s);
    m_modified = true;
    if (!BuildPlotData()) {
        AppMessageBox(MB_OK, "%s", m_texts.rebuildFailed);
        return false;
    }
    return true;
}

// A file that cannot be opened fails without a message from here; one that opens but cannot be
// read is reported if the texts supply a format. In both cases the present store is kept.
bool BackgroundViewModel::LoadFile(const std::string& path) {
    if (!std::ifstream(path, std::ios::binary)) return false;
    DataStore loaded;
    if (!panes::LoadStoreFile(path, loaded)) {
        if (m_texts.readErrorFormat)
            AppMessageBox(MB_ICONINFORMATION, m_texts.readErrorFormat, path.c_str());
        return false;
    }
    m_store = std::move(loaded);
    m_hasStore = true;
    return true;
}

bool BackgroundViewModel::OnLoaded(const std::string& path) {
    if (!LoadFile(path) || !ValidateStore()) return false;
    xTitle = "Wavelength";
    yTitle = ShownTitle();
    m_modified = true;
    return true;
}

bool BackgroundViewModel::OnRecallLast(const std::string& tempFolder) {
    const std::string path = tempFolder + "/" + m_texts.backgroundFile;
    // An empty folder name counts as a failed recall, so the root directory is never searched.
    if (!tempFolder.empty() && LoadFile(path) && ValidateStore()) {
        m_modified = true;
        AppMessageBox(MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_TASKMODAL, "%s", m_texts.recalled);
        return true;
    }
    AppMessageBox(MB_ICONINFORMATION, m_texts.recallFailedFormat, path.c_str());
    return false;
}

// Writes the store in whichever form it has at the moment, without converting it.
bool BackgroundViewModel::OnSave(const std::string& path) {
    if (!m_hasStore) return false;
    std::string why;
    const bool ok = panes::WriteStoreFile(m_store, path, &why);
    if (!ok)
        AppMessageBox(MB_ICONINFORMATION, "%s",
                      support::WithWriteReason(
                          support::Format(m_texts.saveFailedFormat, path.c_str()), why)
                          .c_str());
    return ok;
}

// Cancel means there is no change to take over. Stay keeps the shown form after a failed
// conversion, and Ok leaves m_store in raw form for the caller.
BackgroundViewModel::Accept BackgroundViewModel::OnAccept() {
    if (!m_modified) return Accept::Cancel;
    if (m_store.GetDimensionIndex("Channel") < 0) {
        DataStore raw;
        if (!ToRawForm(m_store, raw)) {
            AppMessageBox(MB_OK, "%s", m_texts.rawFailed);
            return Accept::Stay;
        }
        m_store = std::move(raw);
    }
    return Accept::Ok;
}
