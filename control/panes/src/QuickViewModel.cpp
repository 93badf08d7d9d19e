#include "panes/QuickViewModel.h"

#include "acquisition/ProcessValues.h"
#include "support/MessageBox.h"

#include <fstream>

namespace quickview {

namespace {

std::vector<double> Slice(DataStore& s, int d, int p) {
    const QLIB::Array<float> v = s.GetDataSlice(d, p);
    std::vector<double> out(v.GetCount());
    for (uint32_t i = 0; i < v.GetCount(); ++i) out[i] = v[i];
    return out;
}

} // namespace

bool ToCdForm(const DataStore& raw, bool millidegrees, double factor, DataStore& cd) {
    DataStore src = raw;
    const int w = src.GetDimensionIndex("Wavelength");
    const int c = src.GetDimensionIndex("Channel");
    const int v = src.GetPropertyIndex("Voltage");
    const int h = src.GetPropertyIndex("HV");
    if (w < 0 || c < 0 || v < 0 || h < 0 || src.dimensions[c].GetCount() < 2) return false;
    try {
        src.SetDimensionPosition(c, 1);
        const std::vector<double> ac = Slice(src, w, v);
        src.SetDimensionPosition(c, 0);
        const std::vector<double> dc = Slice(src, w, v);
        const std::vector<double> hv = Slice(src, w, h);

        DataStore out;
        out.title = src.title;
        out.AddDimension(src.dimensions[w]);
        out.AddProperty(millidegrees ? "CircularDichroism -mdeg" : "CircularDichroism -deltaa");
        out.AddProperty("HV");
        out.AddProperty("Voltage");
        out.InitialiseStorage();
        for (size_t i = 0; i < dc.size(); ++i) {
            double value = dc[i] == 0.0 ? 0.0 : ac[i] / dc[i] * factor;
            if (!millidegrees) value /= MdegPerAbsorbance;
            const int k = static_cast<int>(i);
            out.SetDataValue(0, 0, k, static_cast<float>(value));
            out.SetDataValue(0, 1, k, static_cast<float>(hv[i]));
            out.SetDataValue(0, 2, k, static_cast<float>(dc[i]));
        }
        cd = std::move(out);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ToRawForm(const DataStore& cd, bool millidegrees, double factor, DataStore& raw) {
    DataStore src = cd;
    const int w = src.GetDimensionIndex("Wavelength");
    if (w < 0 || src.GetDimensionIndex("Channel") >= 0 || factor == 0.0) return false;
    const int pc = src.GetPropertyIndex("CircularDichroism");
    const int ph = src.GetPropertyIndex("HV");
    const int pv = src.GetPropertyIndex("Voltage");
    if (pc < 0 || ph < 0 || pv < 0) return false;
    try {
        const std::vector<double> cdv = Slice(src, w, pc);
        const std::vector<double> hv = Slice(src, w, ph);
        const std::vector<double> v = Slice(src, w, pv);
        DataStore out;
        out.title = src.title;
        out.AddProperty("Voltage");
        out.AddProperty("HV");
        out.AddDimension(src.dimensions[w]);
        Dimension channel("Channel", 2);
        channel[0] = 4.0f;
        channel[1] = 5.0f;
        out.AddDimension(channel);
        out.InitialiseStorage();
        const double scale = millidegrees ? 1.0 : MdegPerAbsorbance;
        for (int i = static_cast<int>(v.size()) - 1; i >= 0; --i) {
            out.SetDimensionPosition(1, 0);
            out.SetDataValue(0, 0, i, static_cast<float>(v[i]));
            out.SetDataValue(0, 1, i, static_cast<float>(hv[i]));
            out.SetDimensionPosition(1, 1);
            out.SetDataValue(0, 0, i, static_cast<float>(v[i] * cdv[i] * scale / factor));
            out.SetDataValue(0, 1, i, static_cast<float>(hv[i]));
        }
        out.SetDimensionPosition(1, 0);
        raw = std::move(out);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool SmoothValues(std::vector<double>& y) {
    const size_t n = y.size();
    if (n < 3) return false;
    y[0] = 0.9 * y[0] + 0.1 * y[1];
    for (size_t i = 1; i + 1 < n; ++i) y[i] = 0.6 * y[i] + 0.2 * (y[i - 1] + y[i + 1]);
    y[n - 1] = 0.9 * y[n - 1] + 0.1 * y[n - 2];
    return true;
}

} // namespace quickview

QuickViewModel::QuickViewModel() : factor(CDCalibrationFactor.load()) {}

void QuickViewModel::SetStore(const DataStore& store) {
    m_store = store;
    m_hasStore = true;
}

void QuickViewModel::Reset() {
    m_modified = false;
    m_store = DataStore();
    m_hasStore = false;
}

bool QuickViewModel::Init() {
    xTitle = "Wavelength";
    yTitle = millidegrees ? "CD / mdeg" : "CD / DeltaA";
    return ValidateStore();
}

bool QuickViewModel::ValidateStore() {
    if (!m_hasStore) return false;
    if (m_store.GetPropertyIndex("Voltage") < 0) {
        AppMessageBox(MB_OK, "%s", kNoVoltageText);
        Reset();
        return false;
    }
    const int w = m_store.GetDimensionIndex("Wavelength");
    if (w >= 0 && m_store.dimensions[w].GetCount() == 0) {
        AppMessageBox(MB_OK, "%s", kNoWavelengthsText);
        Reset();
        return false;
    }
    if (m_store.GetDimensionIndex("Channel") >= 0) {
        DataStore cd;
        if (!quickview::ToCdForm(m_store, millidegrees, factor, cd)) {
            AppMessageBox(MB_OK, "%s", kLoadFailedText);
            Reset();
            return false;
        }
        m_store = std::move(cd);
    }
    if (!BuildPlotData()) {
        Reset();
        return false;
    }
    return true;
}

bool QuickViewModel::BuildPlotData() {
    DataStore s = m_store;
    const int w = s.GetDimensionIndex("Wavelength");
    if (w < 0) return false;
    if (s.GetPropertyCount() < 1 ||
        s.GetPropertyName(0).find("CircularDichroism") == std::string::npos)
        return false;
    const Dimension& axis = s.dimensions[w];
    const int n = axis.GetCount();
    if (n < 1) return false;
    QLIB::Array<float> y;
    try {
        y = s.GetDataSlice(w, s.GetPropertyIndex("CircularDichroism"));
    } catch (const std::exception&) {
        return false;
    }
    plotData.clear();
    float x0 = axis[0], y0 = y[0];
    float lx = x0, hx = x0, ly = y0, hy = y0;
    for (int i = n - 1; i >= 0; --i) {
        const float xi = axis[i], yi = y[i];
        plotData.emplace_back(xi, yi);
        lx = std::min(lx, xi);
        hx = std::max(hx, xi);
        ly = std::min(ly, yi);
        hy = std::max(hy, yi);
    }
    pointCount = n;
    fromWavelength = axis[0];
    toWavelength = axis[n - 1];
    xMin = lx;
    xMax = hx;
    yMin = ly;
    yMax = hy;
    return true;
}

bool QuickViewModel::OnSmooth() {
    if (!m_hasStore) return false;
    DataStore s = m_store;
    const int w = s.GetDimensionIndex("Wavelength");
    if (w < 0 || s.GetPropertyCount() < 1 ||
        s.GetPropertyName(0).find("CircularDichroism") == std::string::npos)
        return false;
    const int n = s.dimensions[w].GetCount();
    if (n < 3) return false;
    try {
        const QLIB::Array<float> view = s.GetDataSlice(w, 0);
        std::vector<double> y(view.GetCount());
        for (uint32_t i = 0; i < view.GetCount(); ++i) y[i] = view[i];
        quickview::SmoothValues(y);
        for (int i = 0; i < n; ++i) s.SetDataValue(w, 0, i, static_cast<float>(y[i]));
    } catch (const std::exception&) {
        return false;
    }
    m_store = std::move(s);
    m_modified = true;
    if (!BuildPlotData()) {
        AppMessageBox(MB_OK, "%s", kRebuildFailedText);
        return false;
    }
    return true;
}

bool QuickViewModel::LoadFile(const std::string& path) {
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) return false;
    }
    DataStore loaded;
    bool ok = false;
    try {
        ok = loaded.Load(path);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        AppMessageBox(MB_ICONINFORMATION, kReadErrorFormat, path.c_str());
        return false;
    }
    m_store = std::move(loaded);
    m_hasStore = true;
    return true;
}

bool QuickViewModel::OnLoaded(const std::string& path) {
    if (!LoadFile(path) || !ValidateStore()) return false;
    xTitle = "Wavelength";
    yTitle = millidegrees ? "CD / mdeg" : "CD / DeltaA";
    m_modified = true;
    return true;
}

bool QuickViewModel::OnRecallLast(const std::string& tempFolder) {
    const std::string path = tempFolder + "/" + kBackgroundFile;
    if (LoadFile(path) && ValidateStore()) {
        m_modified = true;
        AppMessageBox(MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_TASKMODAL, "%s", kRecalledText);
        return true;
    }
    AppMessageBox(MB_ICONINFORMATION, kRecallFailedFormat, path.c_str());
    return false;
}

bool QuickViewModel::OnSave(const std::string& path) {
    if (!m_hasStore) return false;
    DataStore copy = m_store;
    bool ok = false;
    try {
        ok = copy.WriteQelBinaryXFile(path);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) AppMessageBox(MB_ICONINFORMATION, kSaveFailedFormat, path.c_str());
    return ok;
}

QuickViewModel::Accept QuickViewModel::OnAccept() {
    if (!m_modified) return Accept::Cancel;
    if (m_store.GetDimensionIndex("Channel") < 0) {
        DataStore raw;
        if (!quickview::ToRawForm(m_store, millidegrees, factor, raw)) {
            AppMessageBox(MB_OK, "%s", kRawFailedText);
            return Accept::Stay;
        }
        m_store = std::move(raw);
    }
    return Accept::Ok;
}
