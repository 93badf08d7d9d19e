/*
 * Adds an emission wavelength to the base monochromator page, so that excitation is scanned while
 * emission stands still. That wavelength travels inside the axis name, as tokens appended after
 * the base label. Excitation moves run through the base class with extra locks around them;
 * emission moves have their own path, from OnSetEmission through a posted message to
 * OnEmissionMove and EmissionMoveDone. After a successful emission move the page stays locked
 * until OnRefresh finds both devices idle. InitPage must have completed before the emission edit
 * is allowed to change the stored wavelength.
 */
#include "panes/ExMonoPageModel.h"

#include "panes/AdvMonoSetupModel.h"
#include "panes/EmMonoPageModel.h"

#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/ResultCodes.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <charconv>
#include <cmath>

namespace {

using namespace std::chrono_literals;

std::string Tenths(double v) { return support::Format("%.1f", v); }

// Reports failure separately, so callers can tell a bad entry from zero. v may hold an infinite
// value when the result is false and must not be used then. Text after the number is ignored.
bool ReadNumber(const std::string& text, double& v) {
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) return false;
    if (text[at] == '+') ++at;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v);
    (void)end;
    return ec == std::errc() && std::isfinite(v);
}

// StoredAxis cuts the name from this mark onwards, so it has to match the beginning of what
// EmissionTokens appends.
constexpr char kTokenMark[] = " -exmono";

} // namespace

ExMonoPageModel::FluorescenceDevices ExMonoPageModel::FluorescenceDevices::Current() {
    FluorescenceDevices d;
    d.excitation = MonoPageModel::Devices::Current();
    d.emission = g_EmMono;
    return d;
}

ExMonoPageModel::ExMonoPageModel(PaneHost& host, FluorescenceDevices devices, Links links)
    : MonoPageModel(host, devices.excitation, std::move(links)), m_emission(devices.emission) {
    // The views never lock for this page, and no CCD page limits its scans.
    m_links.lockView = nullptr;
    ccdScan = true;
    rangeInModeFour = false;
    groupCaption = kExcitationGroup;
}

ExMonoPageModel::~ExMonoPageModel() { Shutdown(); }

void ExMonoPageModel::Shutdown() {
    // This listener belongs to the derived class and is stopped here in addition to whatever the
    // base shuts down.
    m_emissionListener.Stop();
    MonoPageModel::Shutdown();
}

double ExMonoPageModel::EmissionEditValue() const {
    double v = 0.0;
    return ReadNumber(emissionText, v) ? v : 0.0;
}

void ExMonoPageModel::TakeEmissionEdit() {
    double v = 0.0;
    // Until InitPage has finished, the edit is ignored and emissionWavelength stands. Later an
    // unreadable text keeps the last good value, where EmissionEditValue would give 0.0.
    if (initialised && ReadNumber(emissionText, v)) emissionWavelength = v;
}

std::string ExMonoPageModel::EmissionTokens() const {
    // An emission wavelength of 520 gives " -exmono -emission 520.000000".
    return support::Format(" -exmono -emission %f", emissionWavelength);
}

// ---- Initialisation -------------------------------------------------------------------

void ExMonoPageModel::InitPage() {
    if (!InitDevice()) return;
    emissionMono = m_emission;
    // Zero makes ExchangeDataStore decline both loading and storing.
    emissionReady = emissionMono && emissionMono->Initialise() ? 1 : 0;
    if (editRanges.bandwidthAdjustable) editRanges.bandwidth.high = 12.0;
    // The excitation limits serve as a stand-by and are replaced when an emission device can give
    // its own, in tenths.
    emissionRange = {axis.minWavelength, axis.maxWavelength, "%.1f", 1.0, false};
    if (emissionMono) {
        int32_t lo = 0, hi = 0;
        emissionMono->GetMinWavelength(&lo);
        emissionMono->GetMaxWavelength(&hi);
        emissionRange.low = lo / 10.0;
        emissionRange.high = hi / 10.0;
    }
    emissionText = Tenths(emissionWavelength);

    const bool builtIn = LoadWavelengthDefaults();
    AnalyseWavelengthDimension(axis, wavelength);
    ApplyAxisTexts();
    // An axis without the emission tokens would be scanned as a plain
    // excitation axis: name it as this page stores it.
    if (wavelength.GetCount() > 0 &&
        (builtIn || wavelength.GetName().find(kTokenMark) == std::string::npos))
        LabelAxis(BandwidthEditValue(), wavelength);
    UpdateRulerRange(true);
    UpdateScanControls();
    // Set last, so that the labelling above uses emissionWavelength itself and not its one-decimal
    // text.
    initialised = true;
}

// ---- Labels and templates ------------------------------------------------------------

void ExMonoPageModel::LabelAxis(double bandwidth, Dimension& out) {
    // The edit is read first so that the appended tokens carry its value. noFlyback is cleared
    // before the base builds the label, which keeps that choice out of the name.
    TakeEmissionEdit();
    axis.noFlyback = false;
    MonoPageModel::LabelAxis(bandwidth, out);
    out.SetName(out.GetName() + EmissionTokens());
}

Dimension ExMonoPageModel::StoredAxis() {
    // Mode 1 stores one point at the wavelength in the edit, labelled afresh; the scan axis plays
    // no part.
    if (sequencingMode == 1) {
        Dimension one("Wavelength", static_cast<float>(WavelengthEditValue()));
        LabelAxis(BandwidthEditValue(), one);
        return one;
    }
    // The emission monochromator may have been set since the axis was
    // named: the stored name carries the wavelength it stands at now.
    Dimension out = wavelength;
    TakeEmissionEdit();
    std::string name = out.GetName();
    // Everything from the mark on is replaced: a name ending in " -exmono -emission 500.000000"
    // ends in 520.000000 once the edit reads 520. Only the copy is renamed; wavelength keeps its
    // old name.
    const size_t at = name.find(kTokenMark);
    if (at != std::string::npos) name.erase(at);
    out.SetName(name + EmissionTokens());
    return out;
}

int ExMonoPageModel::ExchangeDataStore(DataStore& templ, int direction) {
    if (!emissionReady) return 0;
    return MonoPageModel::ExchangeDataStore(templ, direction);
}

void ExMonoPageModel::AdvancedAccepted(const AdvMonoSetupModel& dialog) {
    MonoPageModel::AdvancedAccepted(dialog);
    // The no-fly-back choice is not this page's: drop it from the name.
    if (axis.noFlyback && wavelength.GetCount() > 0) {
        // Relabelling is given the entrance bandwidth alone, so the exit value chosen in the
        // dialog is saved and put back afterwards.
        const double exit = axis.exitBandwidth;
        LabelAxis(axis.entranceBandwidth, wavelength);
        axis.exitBandwidth = exit;
    }
    axis.noFlyback = false;
}

// ---- Controls ---------------------------------------------------------------------------

void ExMonoPageModel::EnableDirect(bool on) {
    // Covers only the controls for direct moves and leaves the range edits alone. The bandwidth
    // edit follows only where it is shown.
    wavelengthEnabled = setEnabled = emissionEnabled = setEmissionEnabled = on;
    if (axis.bandwidthShown) bandwidthEnabled = on;
}

void ExMonoPageModel::EnableControls(bool enable) {
    // The base goes first, and its results are then overridden: this page never offers the Set
    // Range button, and the emission button follows the same run lock as the excitation one.
    MonoPageModel::EnableControls(enable);
    setRangeEnabled = false;
    const bool e = enable && !running;
    advEnabled = e && !(sequencingMode == 1 || sequencingMode == 3);
    setEnabled = wavelengthEnabled = setEmissionEnabled = e;
    if (axis.bandwidthShown) bandwidthEnabled = e;
}

void ExMonoPageModel::OnEnter(Focus focus) {
    switch (focus) {
    // Wavelength and bandwidth share one Set action, so Enter in either edit starts it.
    case Focus::Wavelength:
    case Focus::Bandwidth: OnSet(); break;
    case Focus::ScanEdit: OnSetRange(); break;
    case Focus::Emission: OnSetEmission(); break;
    default: break;
    }
}

// ---- Moves ------------------------------------------------------------------------------

void ExMonoPageModel::RelabelForSet(double bandwidth) {
    LabelAxis(bandwidth, wavelength);
    OnSetRange();
}

void ExMonoPageModel::MoveMonochromator(double w, double b, double e, bool setBandwidth,
                                        bool separate) {
    // The locks are set before the base call, so if the move fails within that call, MoveFailed
    // can lift them without their being set again afterwards.
    emissionEnabled = setEmissionEnabled = false;
    ignoreExUpdates = true;
    firstMove = false;
    MonoPageModel::MoveMonochromator(w, b, e, setBandwidth, separate);
}

void ExMonoPageModel::MoveFailed(ResultCode code) {
    MonoPageModel::MoveFailed(code);
    emissionEnabled = setEmissionEnabled = true;
    ignoreExUpdates = false;
}

std::string ExMonoPageModel::MoveFailureText(ResultCode code) const {
    // A motor error shows its low byte as a number followed by the full code; other codes use the
    // base texts.
    if (code == rc::kMotorError)
        return support::Format(kSendErrorFormat, static_cast<int>(code & 0xFF),
                               static_cast<unsigned>(code));
    return MonoPageModel::MoveFailureText(code);
}

void ExMonoPageModel::OnSetEmission() {
    if (!emissionMono || running) return;
    const double w = EmissionEditValue();
    // A coarse check against fixed bounds, both included. The device's own limits are narrower or
    // equal only as it decides, and an illegal wavelength it reports comes back through
    // EmissionMoveDone.
    if (w >= 0.0 && w <= 1000.0) {
        EnableDirect(false);
        m_host.PostToSelf(WM_MONO_NOTIFY_4CE, 0, 0);
    } else {
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TASKMODAL | MB_TOPMOST,
                      kOutOfRangeFormat, w);
    }
}

void ExMonoPageModel::OnEmissionMove() {
    if (!emissionMono) return;
    const double w = EmissionEditValue();
    EnableControls(false);
    // The wavelength is captured by value, so the retry sends the same target even if the edit has
    // changed. It is rounded to tenths: 520.26 becomes 5203.
    const auto send = [this, w] {
        return emissionMono->SetWavelength(static_cast<int32_t>(std::trunc(10.0 * w + 0.5)));
    };
    const ResultCode code = send();
    // One retry after 2 ms when the electronics are busy; the second result is reported whatever
    // it is.
    if (code == rc::kEUBusy)
        m_host.RunAfter(2ms, [this, w, send] { EmissionMoveDone(w, send()); });
    else
        EmissionMoveDone(w, code);
}

void ExMonoPageModel::EmissionMoveDone(double w, ResultCode code) {
    if (code != rc::kOk) {
        // An emission move sends no bandwidth, so the bandwidth text is switched off. An empty
        // text means the code calls for no message, but the controls are still reopened.
        const std::string text =
            FluorescenceMoveFailureText(code, false, m_host.SupportAddress());
        if (!text.empty())
            AppMessageBox(code == rc::kEUBusy ? MB_ICONEXCLAMATION
                                              : MB_ICONEXCLAMATION | MB_SYSTEMMODAL,
                          "%s", text.c_str());
        EnableDirect(true);
        return;
    }
    // Taken over only after the device accepted the move, so a refused target does not get in
    // through this path.
    emissionWavelength = w;
    // Keeps OnPageActivated from reading the devices in mid-move; OnRefresh clears it.
    moving = true;
    if (m_links.refreshList) m_links.refreshList(true);
    m_host.PostToView(WM_RELAY_TO_PANES, WM_MONO_NOTIFY_4CE, 0);
    if (m_links.passWavelength) m_links.passWavelength(w, true);
}

void ExMonoPageModel::OnRefresh() {
    // Both devices are needed, and a hidden page does not react.
    if (!active || !mono || !emissionMono) return;
    // Unlocking waits for both devices, as either one may be the one that is moving.
    if (!mono->IsBusy() && !emissionMono->IsBusy()) {
        if (m_links.refreshList) m_links.refreshList(false);
        viewLocked = false;
        if (axis.bandwidthShown) {
            int32_t bw = 0;
            if (mono->GetBandwidth(&bw) == rc::kOk) bandwidthText = Tenths(bw / 10.0);
            else m_host.Beep();
        }
        // Cleared before the controls are reopened; the bandwidth read at the end also depends on
        // it.
        bandwidthBusy = false;
        UpdateScanControls();
        EnableControls(true);
        EnableDirect(true);
        moving = ignoreExUpdates = ignoreEmUpdates = false;
    }
    // Read on each refresh, even during a move, so the edits follow the devices. A failed
    // wavelength read shows the no-number text in place of an outdated value.
    int32_t t = 0;
    if (mono->GetWavelength(&t) == rc::kOk) ShowWavelength(t / 10.0);
    else wavelengthText = kNoNumberText;
    if (emissionMono->GetWavelength(&t) == rc::kOk) emissionText = Tenths(t / 10.0);
    else emissionText = kNoNumberText;
    if (!bandwidthBusy && axis.bandwidthShown && mono->GetBandwidth(&t) == rc::kOk)
        bandwidthText = Tenths(t / 10.0);
}

// ---- Activation and messages ---------------------------------------------------------------

void ExMonoPageModel::OnPageActivated(bool shown) {
    // While a move is under way or about to start, the edits hold its target and must not be
    // replaced by the present position.
    if (shown && initialised && !moving && !MoveStarting()) {
        if (mono && !mono->IsBusy()) {
            MeasureTemperatureAside(mono);
            ShowWavelength(mono->GetWavelengthNm());
            if (axis.bandwidthShown) bandwidthText = Tenths(mono->GetBandwidthNm());
        }
        if (emissionMono && emissionReady && !emissionMono->IsBusy())
            emissionText = Tenths(emissionMono->GetWavelengthNm());
    }
    MonoPageModel::OnPageActivated(shown);
    // The test for an empty listener prevents a second registration when the page is activated
    // twice in a row.
    if (shown && m_emissionListener.Empty())
        m_emissionListener.Listen({{emissionMono, 0, &PrivateMessage::Make<WM_EMMONO_WAVELENGTH>}});
    else if (!shown)
        m_emissionListener.Stop();
    // Set after the base call so that these values are the ones that remain: a hidden page ignores
    // reports, a shown one takes them.
    ignoreExUpdates = ignoreEmUpdates = !shown;
}

intptr_t ExMonoPageModel::OnMessageValue(const PrivateMessage& m) {
    if (const msg::Nanometres* w = m.Value<WM_MONO_WAVELENGTH>()) {
        // The report is passed on even while updates are ignored; the second argument tells the
        // base which case applies.
        TakeReportedWavelength(w->nm, !ignoreExUpdates);
    } else if (const msg::Nanometres* b = m.Value<WM_MONO_BANDWIDTH>()) {
        if (!ignoreExUpdates) {
            // The one reported width applies to both slits, and like the text it is left alone
            // during a move.
            axis.entranceBandwidth = axis.exitBandwidth = b->nm;
            bandwidthText = Tenths(b->nm);
        }
    } else if (const msg::Nanometres* e = m.Value<WM_EMMONO_WAVELENGTH>()) {
        if (!ignoreEmUpdates) emissionText = Tenths(e->nm);
    }
    return 0;
}

intptr_t ExMonoPageModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_MONO_NOTIFY_4CE: OnEmissionMove(); return 0;
    case WM_MONO_NOTIFY_4D0: return 0; // no CCD rule on this page
    case WM_SIGNAL_PAGE_CHANGED:
        // The caption names excitation only while the fluorescence page is selected; elsewhere it
        // is the plain monochromator caption.
        groupCaption = lParam == kFluorescencePage ? kExcitationGroup : kMonoCaption;
        return 0;
    case WM_REFRESH: OnRefresh(); return 0;
    // Messages this page does not treat specially, including those for excitation moves, go to the
    // base class.
    default: return MonoPageModel::OnMessage(message, wParam, lParam);
    }
}
