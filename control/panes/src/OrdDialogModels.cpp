#include "panes/OrdDialogModels.h"

#include "acquisition/ProcessValues.h"
#include "panes/PageStoreFiles.h"
#include "panes/QuickViewModel.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ordview {

namespace {

std::vector<double> Slice(DataStore& s, int d, int p) {
    const QLIB::Array<float> a = s.GetDataSlice(d, p);
    std::vector<double> out;
    for (uint32_t i = 0; i < a.GetCount(); ++i) out.push_back(a[i]);
    return out;
}

constexpr double kMdegPerRadian = 180000.0 / std::numbers::pi;

} // namespace

Constants Constants::Current() {
    return {ORDCalibrationFactor.load(), ORDChannelGain.load(), ORDJ0Factor.load(),
            ORDJ2Factor.load()};
}

bool ToOrdForm(const DataStore& raw, const Constants& k, DataStore& ord) {
    DataStore src = raw;
    const int w = src.GetDimensionIndex("Wavelength");
    const int c = src.GetDimensionIndex("Channel");
    const int v = src.GetPropertyIndex("Voltage");
    const int h = src.GetPropertyIndex("HV");
    if (w < 0 || c < 0 || v < 0 || h < 0 || src.dimensions[c].GetCount() < 2) return false;
    try {
        src.SetDimensionPosition(c, 0);
        const std::vector<double> v0 = Slice(src, w, v);
        src.SetDimensionPosition(c, 1);
        const std::vector<double> v1 = Slice(src, w, v);
        const std::vector<double> hv = Slice(src, w, h);

        DataStore out;
        out.title = src.title;
        out.AddProperty("OpticalRotation -mdeg");
        out.AddProperty("HV");
        out.AddProperty("Voltage");
        out.AddDimension(src.dimensions[w]);
        out.InitialiseStorage();
        for (size_t i = 0; i < v0.size(); ++i) {
            const double d = 2.0 * k.j0 * v1[i] - 4.0 * k.gChan * k.j2 * v0[i];
            const double r = d == 0.0 ? 0.0 : k.cal * v1[i] / d;
            const int n = static_cast<int>(i);
            out.SetDataValue(0, 0, n, static_cast<float>(r * kMdegPerRadian));
            out.SetDataValue(0, 1, n, static_cast<float>(hv[i]));
            out.SetDataValue(0, 2, n, static_cast<float>(v0[i]));
        }
        ord = std::move(out);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ToRawForm(const DataStore& ord, const Constants& k, DataStore& raw) {
    DataStore src = ord;
    const int w = src.GetDimensionIndex("Wavelength");
    if (w < 0 || src.GetDimensionIndex("Channel") >= 0) return false;
    if (std::fabs(k.j0) > 1e-6 || k.cal == 0.0) return false;
    const int o = src.GetPropertyIndex("OpticalRotation");
    const int h = src.GetPropertyIndex("HV");
    const int v = src.GetPropertyIndex("Voltage");
    if (o < 0 || h < 0 || v < 0) return false;
    try {
        const std::vector<double> rot = Slice(src, w, o);
        const std::vector<double> hv = Slice(src, w, h);
        const std::vector<double> volts = Slice(src, w, v);

        DataStore out;
        out.title = src.title;
        out.AddProperty("Voltage");
        out.AddProperty("HV");
        out.AddDimension(src.dimensions[w]);
        out.AddDimension(Dimension("Channel", 4.0, 5.0, 2));
        out.InitialiseStorage();
        for (int i = static_cast<int>(rot.size()) - 1; i >= 0; --i) {
            const double ac = rot[i] / kMdegPerRadian * -4.0 * k.gChan * k.j2 * volts[i] / k.cal;
            out.SetDimensionPosition(0, i);
            out.SetDimensionPosition(1, 0);
            out.SetDataValue(1, 0, 0, static_cast<float>(volts[i]));
            out.SetDataValue(1, 1, 0, static_cast<float>(hv[i]));
            out.SetDataValue(1, 0, 1, static_cast<float>(ac));
            out.SetDataValue(1, 1, 1, static_cast<float>(hv[i]));
        }
        out.SetDimensionPosition(0, 0);
        out.SetDimensionPosition(1, 0);
        raw = std::move(out);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace ordview

// ---- Calibration dialog ------------------------------------------------------------

OrdCalibModel::OrdCalibModel(PaneHost& host, PagePost postToPage)
    : m_host(host), m_page(std::move(postToPage)) {}

OrdCalibModel::~OrdCalibModel() {
    if (m_subscribed) SubscribeEngineEvents(m_host, false);
}

void OrdCalibModel::OnInitDialog() {
    applyEnabled = false;
    SubscribeEngineEvents(m_host, true);
    m_subscribed = true;
    aborting = false;
    calValue = static_cast<float>(ORDCalibrationFactor.load());
    desiredValue = static_cast<float>(ORDCalibrationTarget.load());
}

void OrdCalibModel::OnMeasure() {
    if (!m_page) return;
    uintptr_t code = 1;
    if (measuring) {
        measureText = "&Measure";
        applyEnabled = true;
        measuring = false;
        code = 2;
    } else {
        if (AppMessageBox(MB_OKCANCEL, "%s", kMeasureQuestion) != IDOK) return;
        ORDCalibrationTarget = desiredValue;
        measureText = "A&bort";
        applyEnabled = false;
        measuring = true;
    }
    if (aborting) {
        code = 2;
        measureText = "Aborting...";
        measureEnabled = false;
    }
    m_page(WM_ORD_CALIBRATION_RUN, code, 0);
}

void OrdCalibModel::OnApply() {
    ORDCalibrationFactor = calValue;
    ORDCalibrationTarget = desiredValue;
    if (m_page) {
        const double value = calValue;
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        m_page(WM_ORD_CALIBRATION_VALUE, static_cast<uintptr_t>(bits & 0xffffffffu),
               static_cast<intptr_t>(bits >> 32));
    }
    applyEnabled = false;
}

void OrdCalibModel::OnHelp() { AppMessageBox(MB_OK, "%s", kHelpText); }

intptr_t OrdCalibModel::OnAcquireEvent(int id) {
    if (id == 0) {
        measureText = "A&bort";
        applyEnabled = false;
        measuring = true;
    } else if (id == 1 || id == 2) {
        measureText = "&Measure";
        measureEnabled = true;
        applyEnabled = true;
        measuring = false;
        calValue = static_cast<float>(ORDCalibrationFactor.load());
    }
    return 0;
}

bool OrdCalibModel::ConfirmAbort() {
    if (AppMessageBox(MB_YESNO | MB_ICONQUESTION, "%s", kAbortQuestion) != IDYES) return false;
    aborting = true;
    OnMeasure();
    return true;
}

bool OrdCalibModel::OnOK() {
    if (measuring && !ConfirmAbort()) return false;
    ORDCalibrationFactor = calValue;
    accepted = true;
    return true;
}

bool OrdCalibModel::OnCancel() {
    if (measuring && !ConfirmAbort()) return false;
    accepted = false;
    return true;
}

// ---- Quick view --------------------------------------------------------------------

OrdQuickViewModel::OrdQuickViewModel() : constants(ordview::Constants::Current()) {}

void OrdQuickViewModel::SetStore(const DataStore& store) {
    m_store = store;
    m_hasStore = true;
}

void OrdQuickViewModel::Reset() {
    m_modified = false;
    m_store = DataStore();
    m_hasStore = false;
}

bool OrdQuickViewModel::ValidateStore() {
    if (!m_hasStore) return false;
    const char* invalid = nullptr;
    if (m_store.GetPropertyIndex("Voltage") < 0)
        invalid = kNoVoltageText;
    else if (m_store.GetPropertyIndex("HV") < 0)
        invalid = kNoHvText;
    if (invalid) {
        AppMessageBox(MB_OK, "%s", invalid);
        Reset();
        return false;
    }
    if (m_store.GetDimensionIndex("Channel") >= 0) {
        DataStore ord;
        if (!ordview::ToOrdForm(m_store, constants, ord)) {
            AppMessageBox(MB_OK, "%s", kLoadFailedText);
            Reset();
            return false;
        }
        m_store = std::move(ord);
    }
    if (!BuildPlotData()) {
        Reset();
        return false;
    }
    return true;
}

bool OrdQuickViewModel::BuildPlotData() {
    DataStore s = m_store;
    const int w = s.GetDimensionIndex("Wavelength");
    const int o = s.GetPropertyIndex("OpticalRotation");
    if (w < 0 || o < 0 || s.GetPropertyCount() < 1 ||
        s.GetPropertyName(0).find("OpticalRotation") == std::string::npos)
        return false;
    const Dimension& axis = s.dimensions[w];
    const int n = axis.GetCount();
    if (n < 1) return false;
    QLIB::Array<float> y;
    try {
        y = s.GetDataSlice(w, o);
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
    fromWavelength = axis[0];
    toWavelength = axis[n - 1];
    return true;
}

bool OrdQuickViewModel::OnSmooth() {
    if (!m_hasStore || m_store.GetDimensionIndex("Channel") >= 0) return false;
    const int w = m_store.GetDimensionIndex("Wavelength");
    const int o = m_store.GetPropertyIndex("OpticalRotation");
    if (w < 0 || o < 0) return false;
    std::vector<double> y;
    try {
        y = ordview::Slice(m_store, w, o);
    } catch (const std::exception&) {
        return false;
    }
    if (!quickview::SmoothValues(y)) return false;
    for (size_t i = 0; i < y.size(); ++i)
        m_store.SetDataValue(w, o, static_cast<int>(i), static_cast<float>(y[i]));
    m_modified = true;
    if (!BuildPlotData()) {
        AppMessageBox(MB_OK, "%s", kRebuildFailedText);
        return false;
    }
    return true;
}

bool OrdQuickViewModel::LoadFile(const std::string& path) {
    DataStore loaded;
    if (!panes::LoadStoreFile(path, loaded)) return false;
    m_store = std::move(loaded);
    m_hasStore = true;
    return true;
}

bool OrdQuickViewModel::OnLoaded(const std::string& path) {
    if (!LoadFile(path) || !ValidateStore()) return false;
    xTitle = "Wavelength";
    yTitle = "ORD / mdeg";
    m_modified = true;
    return true;
}

bool OrdQuickViewModel::OnRecallLast(const std::string& tempFolder) {
    const std::string path = tempFolder + "/" + "ORDCal.dsx";
    if (!tempFolder.empty() && LoadFile(path) && ValidateStore()) {
        m_modified = true;
        AppMessageBox(MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_TASKMODAL, "%s", kRecalledText);
        return true;
    }
    AppMessageBox(MB_ICONINFORMATION, kRecallFailedFormat, path.c_str());
    return false;
}

bool OrdQuickViewModel::OnSave(const std::string& path) {
    if (!m_hasStore) return false;
    const DataStore copy = m_store;
    if (m_store.GetDimensionIndex("Channel") >= 0) {
        DataStore ord;
        if (!ordview::ToOrdForm(m_store, constants, ord)) return false;
        m_store = std::move(ord);
    }
    const bool ok = panes::WriteStoreFile(copy, path);
    if (!ok) AppMessageBox(MB_ICONINFORMATION, kSaveFailedFormat, path.c_str());
    return ok;
}

OrdQuickViewModel::Accept OrdQuickViewModel::OnAccept() {
    if (!m_modified) return Accept::Cancel;
    if (m_store.GetDimensionIndex("Channel") < 0) {
        DataStore raw;
        if (!ordview::ToRawForm(m_store, constants, raw)) {
            AppMessageBox(MB_OK, "%s", kRawFailedText);
            return Accept::Stay;
        }
        m_store = std::move(raw);
    }
    return Accept::Ok;
}
