/*
 * Runs a fluorescence page that scans the emission monochromator and also sets the excitation
 * wavelength and bandwidth. Set requests check the edit text, post a message back to the page, and
 * the handler then reads the edit again and sends the move. From the send until OnRefresh finds
 * both devices idle, device reports for the moved axis are ignored and its edits stay shut.
 * scanAxis keeps the range behind the High, Low and Step edits, while templateAxis is what goes
 * into a template. InitPage has to run before moves or callbacks, because it picks the devices
 * they use.
 */
#include "panes/EmMonoPageModel.h"

#include "panes/AdvMonoSetupModel.h"

#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/ResultCodes.h"
#include "shell/PreferenceRecord.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

using namespace std::chrono_literals;

std::string Tenths(double v) { return support::Format("%.1f", v); }

// Skips leading blanks and one plus sign, which from_chars does not accept. Text after the number
// is ignored, so " +500.5 nm" gives 500.5. Empty, unreadable, out-of-range or infinite input gives
// 0.0, so a caller cannot tell a bad entry from a typed zero.
double EditNumber(const std::string& text) {
    size_t at = text.find_first_not_of(" \t");
    double v = 0.0;
    if (at == std::string::npos) return 0.0;
    if (text[at] == '+') ++at;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v);
    (void)end;
    return ec == std::errc() && std::isfinite(v) ? v : 0.0;
}

// Device calls and profile entries take whole tenths of a nanometre. Adding 0.5 before truncating
// rounds values from zero up to the nearest tenth: 500.26 becomes 5003.1 and then 5003.
int32_t TenthsOf(double nm) { return static_cast<int32_t>(std::trunc(10.0 * nm + 0.5)); }

// Truncates and does not round, so 500.01 and 500.09 count as the same tenth, but 500.09 and
// 500.11 do not.
bool SameTenth(double a, double b) { return std::trunc(10.0 * a) == std::trunc(10.0 * b); }

// The values are narrowed to float here, which is one reason AnalyseAxis compares points with a
// tolerance.
Dimension AxisOf(const char* name, const std::vector<double>& values) {
    Dimension d(name, static_cast<int>(values.size()));
    for (size_t k = 0; k < values.size(); ++k) d[static_cast<int>(k)] = static_cast<float>(values[k]);
    return d;
}

} // namespace

// An empty result tells the caller to show nothing; a missing slit drive is treated that way, just
// like success. With bandwidthText false, an illegal bandwidth gets the general error text with
// the support address.
std::string FluorescenceMoveFailureText(ResultCode code, bool bandwidthText,
                                        const std::string& supportAddress) {
    if (code == rc::kOk || code == rc::kNoSlitDrive) return {};
    if (code == rc::kEUBusy) return MonoPageModel::kElectronicsBusyText;
    if (code == rc::kMonoIllegalWavelength) return MonoPageModel::kWavelengthRangeText;
    if (bandwidthText && code == rc::kMonoIllegalBandwidth) return MonoPageModel::kBandwidthRangeText;
    return std::string(MonoPageModel::kMonoErrorText) + "<" + supportAddress + ">";
}

namespace {
void ShowMoveFailure(ResultCode code, bool bandwidthText, const std::string& address) {
    const std::string text = FluorescenceMoveFailureText(code, bandwidthText, address);
    if (text.empty()) return;
    unsigned style = MB_ICONEXCLAMATION;
    // The busy message is the only one that does not block the whole system.
    if (code != rc::kEUBusy) style |= MB_SYSTEMMODAL;
    // The text goes through "%s" so that a percent sign in the address is not read as a format.
    AppMessageBox(style, "%s", text.c_str());
}
} // namespace

EmMonoPageModel::Devices EmMonoPageModel::Devices::Current() {
    Devices d;
    d.excitation = MonoPageModel::Devices::Current();
    d.emission = g_EmMono;
    return d;
}

EmMonoPageModel::EmMonoPageModel(PaneHost& host, Devices devices, PreferenceProfile* profile,
                                 MonoPageModel::Links links)
    : m_host(host), m_devices(devices), m_profile(profile), m_links(std::move(links)) {
    emissionEdit.SetRuler(&ruler);
}

EmMonoPageModel::~EmMonoPageModel() { Shutdown(); }

// RegisterCallbacks returns at once when nothing is registered, so the destructor may repeat an
// earlier explicit call.
void EmMonoPageModel::Shutdown() {
    active = false;
    RegisterCallbacks(false);
}

double EmMonoPageModel::ExcitationEditValue() const { return EditNumber(excitationText); }
double EmMonoPageModel::BandwidthEditValue() const { return EditNumber(bandwidthText); }
double EmMonoPageModel::EmissionEditValue() const { return EditNumber(emissionText); }

// The text is read back from the edit so that EmissionEditValue, which parses emissionText, works
// on what the edit shows.
void EmMonoPageModel::ShowEmission(double v) {
    emissionEdit.SetValue(v);
    emissionText = emissionEdit.Text();
}

// ---- Initialisation -------------------------------------------------------------------

Dimension EmMonoPageModel::ProfileAxis(PreferenceProfile* profile) {
    // Tenths of a nanometre: the defaults run from 600.0 down to 400.0 in steps of 1.0, which
    // makes 201 points if the point limit allows.
    int from = 6000, to = 4000, step = 10;
    if (profile) {
        from = profile->GetInt(kProfileSection, "From", 6000);
        to = profile->GetInt(kProfileSection, "To", 4000);
        step = profile->GetInt(kProfileSection, "Step", 10);
    }
    // A step of zero or less would never bring the walk down to its end.
    if (step <= 0) step = 10;
    // The walk below only descends, so reversed limits are swapped. If the step does not divide
    // the span, the last point stays above the lower limit: 6000 to 4000 by 300 ends at 4200.
    if (from < to) std::swap(from, to);
    std::vector<double> values;
    // Tenths, so the walk lands on To exactly; bounded like any range.
    for (int64_t v = from; v >= to && values.size() < static_cast<size_t>(kMaxRangePoints);
         v -= step)
        values.push_back(static_cast<double>(v) / 10.0);
    return AxisOf(kAxisName, values);
}

// AnalyseAxis has to come before UpdateScanControls, which uses scanMode to choose between a step
// value and dashes.
void EmMonoPageModel::LoadEmissionRange() {
    templateAxis = scanAxis = ProfileAxis(m_profile);
    AnalyseAxis(templateAxis);
    UpdateRulerRange();
    UpdateScanControls();
}

void EmMonoPageModel::InitPage() {
    LoadEmissionRange();
    // The emission edit starts at the first axis point, the highest wavelength. The device's own
    // position is not asked for here, since emMono is assigned further down.
    if (templateAxis.GetCount() > 0) ShowEmission(templateAxis[0]);
    UpdateRulerRange();
    EnableControls(true);

    const MonoPageModel::Devices& ex = m_devices.excitation;
    // Types 2 and 3 have a fixed bandwidth, so its edit is hidden and shut. -1 stands for no
    // active device.
    exMonoType = ex.active ? ex.active->GetMonoType() : -1;
    exMono = MonoPageModel::PickMono(ex, exMonoType);
    if (exMonoType == 2 || exMonoType == 3) bandwidthShown = bandwidthEnabled = false;
    // Without an excitation device setup ends here: initialised is not set and the emission device
    // is not taken over, so the emission handlers, which test emMono, have nothing to move.
    if (!exMono) {
        AppMessageBox(MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_TOPMOST, "%s", kNoExMonoText);
        return;
    }
    exMono->Initialise();
    // From here on fixedBandwidth keeps the enabling methods from opening the bandwidth edit.
    fixedBandwidth = exMonoType == 2 || exMonoType == 3;
    if (!fixedBandwidth) bandwidthEnabled = true;

    emMono = m_devices.emission;
    emissionReady = emMono && emMono->Initialise() ? 1 : 0;

    bandwidthRange = {0.0, 12.0, "%.1f", 0.1, false};
    // Presets in tenths, so a getter that leaves its argument alone yields 0.0 to 1000.0 nm. The
    // limits come from the excitation device first and are replaced by those of the emission
    // device if there is one.
    int32_t lo = 0, hi = 10000;
    exMono->GetMinWavelength(&lo);
    exMono->GetMaxWavelength(&hi);
    excitationRange = {lo / 10.0, hi / 10.0, "%.1f", 1.0, false};
    limitLow = lo / 10.0;
    limitHigh = hi / 10.0;
    if (emMono) {
        emMono->GetMinWavelength(&lo);
        emMono->GetMaxWavelength(&hi);
        limitLow = lo / 10.0;
        limitHigh = hi / 10.0;
    }
    highRange = lowRange = {limitLow, limitHigh, "%.1f", 1.0, true};
    stepRange = {0.0, 1000.0, "%.1f", 0.1, true};
    initialised = true;
}

// ---- Axis and controls ------------------------------------------------------------------

int EmMonoPageModel::AnalyseAxis(const Dimension& axis) {
    const int n = axis.GetCount();
    // An empty axis leaves the scan mode and the start, end and step values as they were.
    if (n == 0) return 0;
    const double first = axis[0], last = axis[n - 1];
    // One point has no spacing, so the step gets the smallest positive tenth in place of a
    // division by zero.
    if (n == 1) {
        scanMode = kScanSingle;
        scanStart = scanEnd = first;
        scanStep = 0.1;
        return n;
    }
    // Ends within the same tenth give no usable step, so several such points are kept as a list.
    if (SameTenth(first, last)) {
        scanMode = kScanList;
        return n;
    }
    // The axis is a range only if each point lies within 0.01 nm of a straight walk between its
    // ends. 600, 599, 598 gives step 1 and passes. 600, 599, 597 gives step 1.5, expects 598.5 at
    // the second point and so becomes a list, with start, end and step left unchanged.
    const double step = std::fabs(last - first) / (n - 1);
    const double sign = last < first ? -1.0 : 1.0;
    bool onWalk = true;
    for (int k = 0; k < n && onWalk; ++k)
        onWalk = std::fabs(axis[k] - (first + sign * step * k)) <= 0.01;
    if (onWalk) {
        scanMode = kScanRange;
        scanStart = first;
        scanEnd = last;
        scanStep = step;
    } else {
        scanMode = kScanList;
    }
    return n;
}

void EmMonoPageModel::UpdateScanControls() {
    // Modes 1 and 3 do not scan over the range, so its edits are shut but keep their texts.
    if (sequencingMode == 1 || sequencingMode == 3) {
        highEnabled = lowEnabled = stepEnabled = false;
        return;
    }
    highEnabled = lowEnabled = true;
    const int n = scanAxis.GetCount();
    if (n == 0) return;
    const double a = scanAxis[0], b = scanAxis[n - 1];
    const double hi = std::max(a, b), lo = std::min(a, b);
    highText = Tenths(hi);
    lowText = Tenths(lo);
    if (scanMode == kScanRange) {
        // The step is worked out from the ends: 600 to 400 with 201 points gives 200 / 200 = 1.0.
        // The test on n avoids dividing by zero for a single point.
        stepText = Tenths(n > 1 && !SameTenth(lo, hi) ? (hi - lo) / (n - 1) : 0.0);
        stepEnabled = true;
    } else {
        // EditNumber reads these dashes as 0.0, so code that needs a step must cope with zero.
        stepText = "---";
        stepEnabled = false;
    }
}

void EmMonoPageModel::UpdateRulerRange() {
    RulerRange r;
    // The ruler follows the emission range in every sequencing mode.
    if (!ComputeRulerRange(scanAxis, 0, r)) return;
    double maxW = 1000.0, minW = 0.0;
    double w = 0.0;
    bool haveW = false;
    if (emMono) {
        int32_t t = 0;
        emMono->GetMaxWavelength(&t);
        maxW = t / 10.0;
        emMono->GetMinWavelength(&t);
        minW = t / 10.0;
        // The range is widened to take in the present position before it is clamped to the device
        // limits. With 400 to 600 and the device at 650, the upper end becomes 650 unless the
        // device maximum is lower.
        if (emMono->GetWavelength(&t) == rc::kOk) {
            w = t / 10.0;
            haveW = true;
            r.low = std::min(r.low, w);
            r.high = std::max(r.high, w);
        }
    }
    r.high = std::min(r.high, maxW);
    r.low = std::max(r.low, minW);
    emissionEdit.SetRange(r.low, r.high, "%5.1f");
    // A position outside the clamped range is not shown; the edit then keeps its text.
    if (haveW && w >= r.low && w <= r.high) ShowEmission(w);
}

void EmMonoPageModel::EnableControls(bool enable) {
    // Depends on the mode and the argument alone, whereas the edits and Set buttons below also
    // stay shut during a run.
    advEnabled = !(sequencingMode == 1 || sequencingMode == 3) && enable;
    const bool e = enable && !running;
    setExEnabled = setEmEnabled = excitationEnabled = emissionEnabled = e;
    if (!fixedBandwidth) bandwidthEnabled = e;
}

// Shutting applies to every edit, but opening respects the mode and a fixed bandwidth, so an
// emission move can shut and reopen the page without enabling something that was off for another
// reason.
void EmMonoPageModel::EnableScanControls(bool enable) {
    if (enable) {
        if (sequencingMode == 0 || sequencingMode == 2) highEnabled = lowEnabled = stepEnabled = true;
        if (!fixedBandwidth) bandwidthEnabled = true;
    } else {
        highEnabled = lowEnabled = stepEnabled = false;
        bandwidthEnabled = false;
    }
    emissionEnabled = excitationEnabled = setExEnabled = setEmEnabled = enable;
}

void EmMonoPageModel::OnSequencingMode(int mode) {
    // A repeated mode message must not reset scanMode or rebuild the template axis.
    if (mode == sequencingMode) return;
    // Stored before EnableControls and BuildTemplateAxis, since both read it.
    sequencingMode = mode;
    EnableControls(true);
    const bool scan = !(mode == 1 || mode == 3);
    highEnabled = lowEnabled = stepEnabled = scan;
    scanMode = scan ? kScanList : kScanSingle;
    BuildTemplateAxis();
}

void EmMonoPageModel::SetPointCount(int n) {
    pointCount = n;
    m_host.PostToView(WM_RELAY_TO_PANES, WM_SAMPLING_NOTIFY_531, n);
}

void EmMonoPageModel::BuildTemplateAxis() {
    // Mode 1 measures at the one wavelength in the emission edit; other modes copy the range.
    // scanAxis is not touched, so it is still there when a scan mode returns.
    if (sequencingMode == 1)
        templateAxis = Dimension(kAxisName, static_cast<float>(EmissionEditValue()));
    else
        templateAxis = scanAxis;
    SetPointCount(templateAxis.GetCount());
}

void EmMonoPageModel::OnHighLowChanged() {
    // Marks edits that no axis reflects yet. ExchangeDataStore applies them before it stores, so a
    // range typed without Enter still reaches the template.
    rangeEdited = true;
    // After a list the Step edit is shut; changing a limit reopens it so that a new range can be
    // entered.
    if (sequencingMode != 1) stepEnabled = true;
}

void EmMonoPageModel::ApplyRange() {
    if (running) return;
    WavelengthAxisState limits;
    limits.minWavelength = emMono ? limitLow : 0.0;
    limits.maxWavelength = emMono ? limitHigh : 0.0;
    GenerateRangeList(limits, EditNumber(highText), EditNumber(lowText), EditNumber(stepText),
                      rangeValues);
    // Texts handed back by GenerateRangeList replace the edits before the profile is written, so
    // the stored range agrees with what the page shows.
    if (!limits.highText.empty()) highText = limits.highText;
    if (!limits.lowText.empty()) lowText = limits.lowText;
    if (!limits.stepText.empty()) stepText = limits.stepText;
    if (m_profile) {
        // A step of zero or less is stored as 10, which is 1.0 nm, matching the fallback in
        // ProfileAxis.
        const int step = TenthsOf(EditNumber(stepText));
        m_profile->WriteInt(kProfileSection, "From", TenthsOf(EditNumber(highText)));
        m_profile->WriteInt(kProfileSection, "To", TenthsOf(EditNumber(lowText)));
        m_profile->WriteInt(kProfileSection, "Step", step > 0 ? step : 10);
    }
    scanAxis = AxisOf(kAxisName, rangeValues);
    scanMode = rangeValues.size() > 1 ? kScanRange : kScanSingle;
    rangeEdited = false;
    // UpdateRulerRange may put the device position into the emission edit, which BuildTemplateAxis
    // then reads in mode 1.
    UpdateRulerRange();
    BuildTemplateAxis();
}

void EmMonoPageModel::OnEnter(Focus focus) {
    if (focus == Focus::Excitation) OnSetExcitation();
    else if (focus == Focus::Emission) OnSetEmission();
    else if (focus == Focus::ScanEdit) ApplyRange();
}

void EmMonoPageModel::PrepareAdvanced(AdvMonoSetupModel& dialog) {
    excitationBandwidth = BandwidthEditValue();
    scanStart = EditNumber(highText);
    scanEnd = EditNumber(lowText);
    scanStep = std::fabs(EditNumber(stepText));
    // A list shows dashes for its step, which read as 0.0; the dialog still gets a positive step.
    if (scanStep <= 0.0) scanStep = 0.1;
    dialog.start = scanStart;
    dialog.end = scanEnd;
    dialog.step = scanStep;
    dialog.entranceBandwidth = dialog.exitBandwidth = excitationBandwidth;
    dialog.separateExit = false;
    dialog.showExitBandwidth = false;
    dialog.noFlyback = false;
    // A single template point is presented as such, whatever scanMode says about the range behind
    // it.
    dialog.SetAxis(templateAxis, pointCount == 1 ? kScanSingle : scanMode);
}

void EmMonoPageModel::AdvancedAccepted(const AdvMonoSetupModel& dialog) {
    templateAxis = dialog.GetAxis();
    // In the other modes only the template changes and scanAxis survives, so going back to a scan
    // mode restores the earlier range.
    if (sequencingMode == 0 || sequencingMode == 2) {
        scanAxis = templateAxis;
        AnalyseAxis(scanAxis);
        UpdateRulerRange();
        UpdateScanControls();
    }
    SetPointCount(templateAxis.GetCount());
}

// ---- Moves -------------------------------------------------------------------------------

void EmMonoPageModel::OnSetExcitation() {
    if (!exMono || running) return;
    const double w = ExcitationEditValue();
    if (w >= limitLow && w <= limitHigh) {
        // The posted message carries no wavelength; OnExcitationMove reads this text again. It is
        // therefore cut to one decimal first, and the edit is shut so that it cannot change in
        // between.
        excitationText = Tenths(w);
        excitationEnabled = false;
        m_host.PostToSelf(WM_MONO_NOTIFY_4C9, 0, 0);
    } else {
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TASKMODAL | MB_TOPMOST,
                      MonoPageModel::kOutOfRangeFormat, w);
    }
}

ResultCode EmMonoPageModel::SendExcitation(double w, double b) {
    // Compared in tenths, so a bandwidth that differs by less than the drive is told about does
    // not cause a slit move. Against a stored 5.0, an entry of 5.04 gives 50 and sends the
    // wavelength alone, while 5.06 gives 51 and sends both.
    if (TenthsOf(b) != TenthsOf(excitationBandwidth))
        return exMono->MoveTo(TenthsOf(w), TenthsOf(b));
    return exMono->SetWavelength(TenthsOf(w));
}

void EmMonoPageModel::OnExcitationMove() {
    if (!exMono) return;
    const double w = ExcitationEditValue(), b = BandwidthEditValue();
    excitationEnabled = bandwidthEnabled = setExEnabled = false;
    // Set before the send, so that reports arriving during the move do not overwrite the requested
    // values.
    bandwidthBusy = ignoreExUpdates = true;
    const ResultCode code = SendExcitation(w, b);
    // Busy electronics get one more try after 2 ms, and its result is final. The lambda holds
    // copies of w and b, so the second try sends the same values.
    if (code == rc::kEUBusy)
        m_host.RunAfter(2ms, [this, w, b] { ExcitationMoveDone(w, b, SendExcitation(w, b)); });
    else
        ExcitationMoveDone(w, b, code);
}

void EmMonoPageModel::ExcitationMoveDone(double w, double b, ResultCode code) {
    if (code == rc::kOk) {
        // Taken over only on success. After a failure the old value remains, so the next attempt
        // still sees a changed bandwidth and sends it.
        excitationBandwidth = b;
        // Starts the refreshing that OnRefresh ends with false. The controls stay shut until then,
        // which is why success returns without reopening them.
        if (m_links.refreshList) m_links.refreshList(true);
        m_host.PostToView(WM_RELAY_TO_PANES, WM_MONO_NOTIFY_4C9, 0);
        if (m_links.passWavelength) m_links.passWavelength(w, false);
        return;
    }
    ShowMoveFailure(code, true, m_host.SupportAddress());
    // No refresh was started for a failed move, so the locks are undone here.
    excitationEnabled = setExEnabled = true;
    if (!fixedBandwidth) bandwidthEnabled = true;
    bandwidthBusy = ignoreExUpdates = false;
}

void EmMonoPageModel::OnSetEmission() {
    if (!emMono || !emissionReady || running) return;
    const double w = EmissionEditValue();
    if (!(w >= limitLow && w <= limitHigh)) {
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TASKMODAL | MB_TOPMOST,
                      MonoPageModel::kOutOfRangeFormat, w);
        return;
    }
    ShowEmission(w);
    emissionEnabled = false;
    // In mode 1 the template is this one point, and its name records the bandwidth for both slits:
    // 5.0 gives "Wavelength -en 5.000000 -ex 5.000000 -iter". Types with a fixed bandwidth leave
    // the slit options out.
    if (sequencingMode == 1) {
        const double bw = BandwidthEditValue();
        templateAxis = Dimension(exMonoType == 2 || exMonoType == 3
                                     ? std::string("Wavelength -iter")
                                     : support::Format("Wavelength -en %f -ex %f -iter", bw, bw),
                                 static_cast<float>(w));
    }
    m_host.PostToSelf(WM_MONO_NOTIFY_4CE, 0, 0);
}

ResultCode EmMonoPageModel::SendEmission(double w) { return emMono->SetWavelength(TenthsOf(w)); }

void EmMonoPageModel::OnEmissionMove() {
    if (!emMono) return;
    const double w = EmissionEditValue();
    // Shuts the excitation controls too, so no second move can be started from the page while this
    // one is under way.
    EnableScanControls(false);
    ignoreEmUpdates = true;
    const ResultCode code = SendEmission(w);
    // Same single retry as for excitation, with the wavelength held by value.
    if (code == rc::kEUBusy)
        m_host.RunAfter(2ms, [this, w] { EmissionMoveDone(w, SendEmission(w)); });
    else
        EmissionMoveDone(w, code);
}

void EmMonoPageModel::EmissionMoveDone(double w, ResultCode code) {
    // As with excitation, success leaves the page shut until OnRefresh, and failure reopens it at
    // once.
    if (code == rc::kOk) {
        if (m_links.refreshList) m_links.refreshList(true);
        m_host.PostToView(WM_RELAY_TO_PANES, WM_MONO_NOTIFY_4CE, 0);
        if (m_links.passWavelength) m_links.passWavelength(w, true);
        return;
    }
    ShowMoveFailure(code, false, m_host.SupportAddress());
    EnableScanControls(true);
    ignoreEmUpdates = false;
}

void EmMonoPageModel::OnRefresh() {
    // A missing device counts as idle, so it cannot keep the page locked.
    const bool exBusy = exMono && exMono->IsBusy();
    const bool emBusy = emMono && emMono->IsBusy();
    if (!exBusy && !emBusy) {
        if (m_links.refreshList) m_links.refreshList(false);
        EnableScanControls(true);
        if (fixedBandwidth) {
            bandwidthText = kNoNumberText;
            bandwidthEnabled = false;
        } else if (exMono) {
            int32_t bw = 0;
            if (exMono->GetBandwidth(&bw) == rc::kOk) bandwidthText = Tenths(bw / 10.0);
            bandwidthBusy = false;
        }
        // Cleared only when both devices have stopped; from here on their reports may write to the
        // edits again.
        ignoreExUpdates = ignoreEmUpdates = false;
        UpdateRulerRange();
    }
    // Runs while the devices are still moving as well, so the edits follow them. A failed read
    // leaves the old text.
    int32_t t = 0;
    if (exMono && exMono->GetWavelength(&t) == rc::kOk) excitationText = Tenths(t / 10.0);
    if (emMono && emMono->GetWavelength(&t) == rc::kOk) ShowEmission(t / 10.0);
    // During an excitation move the edit keeps the requested bandwidth and not a passing one.
    if (!bandwidthBusy && !fixedBandwidth && exMono && exMono->GetBandwidth(&t) == rc::kOk)
        bandwidthText = Tenths(t / 10.0);
}

// ---- Template exchange ----------------------------------------------------------------------

int EmMonoPageModel::AddToTemplate(DataStore& templ) {
    templ.AddDimension(Dimension("Wavelength", static_cast<float>(EmissionEditValue())));
    return 1;
}

int EmMonoPageModel::ExchangeDataStore(DataStore& templ, int direction) {
    if (!emissionReady) return 0;
    // A nonzero direction loads the page from the template; zero stores the page into it.
    if (direction != 0) {
        // A template without the emission token or the axis leaves the page as it is, yet still
        // counts as handled.
        if (templ.HasOptionToken("Wavelength", "-emmono") != 1) return 1;
        const int index = templ.GetDimensionIndex("Wavelength");
        if (index < 0) return 1;
        templateAxis = templ.dimensions[index];
        SetPointCount(templateAxis.GetCount());
        // In mode 2 a single point becomes the template axis but does not replace the range in the
        // edits.
        if (sequencingMode == 0 || (sequencingMode == 2 && templateAxis.GetCount() > 1)) {
            scanAxis = templateAxis;
            AnalyseAxis(scanAxis);
            UpdateRulerRange();
            UpdateScanControls();
        }
        return 1;
    }
    if (sequencingMode == 0 || sequencingMode == 2) {
        if (rangeEdited) ApplyRange();
        templ.AddDimension(templateAxis);
    } else {
        templ.AddDimension(Dimension(kSingleAxisName, static_cast<float>(EmissionEditValue())));
    }
    if (exMono) {
        int32_t t = 0;
        exMono->GetWavelength(&t);
        templ.SetRemarkFloat(kExWavelengthRemark, static_cast<float>(t / 10.0));
        // Reset so that a bandwidth read that writes nothing does not store the wavelength as the
        // bandwidth.
        t = 0;
        exMono->GetBandwidth(&t);
        templ.SetRemarkFloat(kExBandwidthRemark, static_cast<float>(t / 10.0));
    }
    return 1;
}

void EmMonoPageModel::StoreProperties(DataStore& templ) const {
    // Stores the range from the profile, not the axis on the page. ApplyRange writes to the
    // profile, so applied edits are included, but an axis accepted from the dialog is not. A
    // dimension found under the same name is removed first so that it is not doubled.
    const Dimension axis = ProfileAxis(m_profile);
    const int index = templ.FindDimension(axis.GetName(), true);
    if (index >= 0) templ.RemoveDimension(index);
    templ.AddDimension(axis);
}

// ---- Callbacks and messages ------------------------------------------------------------------

void EmMonoPageModel::RegisterCallbacks(bool on) {
    // Repeated calls with the same state do nothing, so listeners are not registered twice. The
    // device pointers are read at this moment, so they must have been picked already.
    if (on == m_registered) return;
    if (on) {
        m_listeners.Listen({{exMono, 0, &PrivateMessage::Make<WM_MONO_WAVELENGTH>},
                            {exMono, 1, &PrivateMessage::Make<WM_MONO_BANDWIDTH>},
                            {emMono, 0, &PrivateMessage::Make<WM_EMMONO_WAVELENGTH>}});
    } else {
        m_listeners.Stop();
    }
    SubscribeEngineEvents(m_host, on);
    m_registered = on;
}

void EmMonoPageModel::OnPageActivated(bool shown) {
    // The devices are read only on the change from hidden to shown. A busy device is skipped and
    // its edits keep their texts.
    if (shown && !active) {
        if (exMono && !exMono->IsBusy()) {
            m_temperature.Measure(exMono);
            excitationWavelength = exMono->GetWavelengthNm();
            excitationText = Tenths(excitationWavelength);
            if (!fixedBandwidth) bandwidthText = Tenths(exMono->GetBandwidthNm());
        }
        if (emMono && emissionReady && !emMono->IsBusy()) ShowEmission(emMono->GetWavelengthNm());
    }
    active = shown;
    RegisterCallbacks(shown);
    ignoreExUpdates = ignoreEmUpdates = !shown;
}

intptr_t EmMonoPageModel::OnMessageValue(const PrivateMessage& m) {
    if (const msg::Nanometres* w = m.Value<WM_MONO_WAVELENGTH>()) {
        if (!ignoreExUpdates) excitationText = Tenths(w->nm);
    } else if (const msg::Nanometres* b = m.Value<WM_MONO_BANDWIDTH>()) {
        // Half a tenth is the smallest change that matters to a one-decimal text: against 5.0, a
        // report of 5.04 is dropped and 5.1 is taken.
        if (!ignoreExUpdates && std::fabs(b->nm - excitationBandwidth) > 0.05) {
            excitationBandwidth = b->nm;
            bandwidthText = Tenths(excitationBandwidth);
        }
    } else if (const msg::Nanometres* e = m.Value<WM_EMMONO_WAVELENGTH>()) {
        if (!ignoreEmUpdates) ShowEmission(e->nm);
    }
    return 0;
}

intptr_t EmMonoPageModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_MONO_NOTIFY_4C9: OnExcitationMove(); return 0;
    case WM_MONO_NOTIFY_4CE: OnEmissionMove(); return 0;
    case WM_ACQUIRE_EVENT:
        OnMonoRunEvent(*this, wParam);
        return 0;
    case WM_SEQUENCING_MODE: OnSequencingMode(static_cast<int>(lParam)); return 0;
    case WM_REFRESH: OnRefresh(); return 0;
    default: return 0;
    }
}
