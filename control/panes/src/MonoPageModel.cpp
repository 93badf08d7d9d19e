/*
 * Edits a wavelength axis and a bandwidth and moves the monochromator to them. The scan lives in
 * three forms that have to be kept in step: the numbers in axis, the points in wavelength and the
 * edit texts. SetTargets stores a destination and posts a message; OnMoveRequest picks it up, and
 * the move then proceeds through delayed calls on the host that wait for a busy device, send the
 * command and let it settle. The controls stay off until OnRefresh finds the device idle or
 * faulted, or the start fails.
 */
#include "panes/MonoPageModel.h"

#include "panes/AdvMonoSetupModel.h"
#include "acquisition/DisplayReader.h"
#include "panes/WavelengthFiles.h"

#include "datamodel/DataStore.h"
#include "devices/DevicePointers.h"
#include "devices/Mono.h"
#include "devices/ResultCodes.h"
#include "shell/PrivateMessages.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/UserDefaults.h"

#include <charconv>
#include <cmath>

namespace {

using namespace std::chrono_literals;

std::string Tenths(double v) { return support::Format("%.1f", v); }

// A number typed into an edit (leading blanks skipped, C locale); 0 when
// the text holds none, as the number edits answer.
double EditNumber(const std::string& text, bool* ok = nullptr) {
    size_t at = text.find_first_not_of(" \t");
    double v = 0.0;
    bool good = false;
    if (at != std::string::npos) {
        // from_chars accepts no leading plus sign, so it is stepped over.
        if (text[at] == '+') ++at;
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v);
        // Text after the number is ignored, so "320 nm" gives 320. "inf" and "nan" do parse, and
        // the finite test refuses them.
        good = ec == std::errc() && std::isfinite(v);
        (void)end;
    }
    if (ok) *ok = good;
    return good ? v : 0.0;
}

// The device counts in tenths. Adding 0.5 before cutting off rounds values from zero upwards:
// 320.26 becomes 3203.1 and then 3203.
int32_t TenthsOf(double nm) { return static_cast<int32_t>(std::trunc(10.0 * nm + 0.5)); }

// How long a move waits for a running one before it gives up as busy; the
// devices themselves wait as long.
constexpr auto kBusyBound = 10000ms;
constexpr auto kBusyPoll = 50ms;

} // namespace

MonoPageModel::Devices MonoPageModel::Devices::Current() {
    Devices d;
    d.active = g_Mono;
    d.placeholder = g_NullMono;
    d.standard = g_StdMono;
    d.stoppedFlow = g_QzMono;
    d.auxiliary = g_AuxMono;
    d.electronics = g_EUMono;
    return d;
}

MonoPageModel::MonoPageModel(PaneHost& host, Devices devices, Links links)
    : m_host(host), m_devices(devices), m_links(std::move(links)) {
    wavelengthEdit.SetRuler(&ruler);
}

MonoPageModel::~MonoPageModel() { Shutdown(); }

// Can be called repeatedly, and the destructor does so again: RegisterCallbacks returns at once
// when the state is already the one asked for.
void MonoPageModel::Shutdown() {
    active = false;
    RegisterCallbacks(false);
}

// ---- Edits ------------------------------------------------------------------------

double MonoPageModel::WavelengthEditValue() const { return EditNumber(wavelengthText); }

double MonoPageModel::BandwidthEditValue() const { return EditNumber(bandwidthText); }

void MonoPageModel::ShowWavelength(double v) {
    wavelengthEdit.SetValue(v);
    // The text is read back from the edit so that it holds the edit's own formatting of the value.
    wavelengthText = wavelengthEdit.Text();
}

void MonoPageModel::ApplyAxisTexts() {
    auto take = [](std::string& from, std::string& to) {
        // An empty text in axis means there is nothing new for that edit, so the page keeps what
        // it shows. The source is cleared after the move, because a moved-from string has no
        // guaranteed content and each text should be applied once.
        if (!from.empty()) to = std::move(from);
        from.clear();
    };
    take(axis.highText, highText);
    take(axis.lowText, lowText);
    take(axis.stepText, stepText);
    take(axis.bandwidthText, bandwidthText);
}

void MonoPageModel::TakeScanEdits() {
    bool ok = false;
    double v = EditNumber(highText, &ok);
    // A text that holds no number leaves the earlier axis value in place, instead of storing the 0
    // that EditNumber answers.
    if (ok) axis.scanStart = v;
    v = EditNumber(lowText, &ok);
    if (ok) axis.scanEnd = v;
    // The step is read only while stepShown is set; otherwise its edit may hold kNoNumberText.
    if (axis.stepShown) {
        v = EditNumber(stepText, &ok);
        if (ok) axis.scanStep = v;
    }
}

// ---- Initialisation and defaults ---------------------------------------------------

Mono* MonoPageModel::PickMono(const Devices& d, int type) {
    // Type 4, unknown types and the -1 used when no device is active all give null, which
    // InitDevice reports as a missing monochromator.
    switch (type) {
    case 0: return d.placeholder;
    case 1: return d.standard;
    case 2: return d.stoppedFlow;
    case 3: return d.auxiliary;
    case 5: return d.electronics;
    default: return nullptr;
    }
}

bool MonoPageModel::InitDevice() {
    const int type = m_devices.active ? m_devices.active->GetMonoType() : -1;
    axis.monoType = type;
    mono = PickMono(m_devices, type);
    const bool adjustable = BandwidthAdjustable(type);
    if (m_registered && mono != m_registeredMono) {
        // Shown before it was initialised: listen to the device now chosen.
        RegisterCallbacks(false);
        RegisterCallbacks(true);
    }
    if (!mono) {
        AppMessageBox(MB_SYSTEMMODAL | MB_ICONERROR, "%s", kNoMonoText);
        return false;
    }
    mono->Initialise();
    int32_t low = 0, high = 0;
    mono->GetMinWavelength(&low);
    mono->GetMaxWavelength(&high);
    // The limits arrive in tenths, so 1850 becomes 185.0. They bound the edits here and the check
    // in OnSet.
    axis.minWavelength = low / 10.0;
    axis.maxWavelength = high / 10.0;
    editRanges = SetupEditRanges(axis.minWavelength, axis.maxWavelength, adjustable);
    axis.bandwidthShown = adjustable;
    MeasureTemperatureAside(mono);
    return true;
}

MonoTemperatureReading::MonoTemperatureReading() = default;

MonoTemperatureReading::~MonoTemperatureReading() = default;

void MonoTemperatureReading::Measure(Mono* mono) {
    if (!mono) return;
    // The reader's function captures one device, so a different device needs a new reader;
    // otherwise the existing one is reused.
    if (!m_reader || m_mono != mono) {
        m_mono = mono;
        m_reader = std::make_unique<DisplayReader>([mono]() -> std::optional<float> {
            // Measuring and fetching are separate steps. If either fails there is no value, so a
            // failure can't pass for a reading of 0.
            if (mono->MeasureTemperature() != rc::kOk) return std::nullopt;
            float t = 0.0f;
            if (mono->GetTemperature(&t) != rc::kOk) return std::nullopt;
            return t;
        });
    }
    m_reader->Ask();
}

bool MonoTemperatureReading::Out() const { return m_reader && m_reader->Busy(); }

void MonoPageModel::InitPage() {
    if (!InitDevice()) return;
    const bool builtIn = LoadWavelengthDefaults();
    // The analysis fills the texts in axis that ApplyAxisTexts then moves to the edits, so the
    // order matters.
    AnalyseWavelengthDimension(axis, wavelength);
    ApplyAxisTexts();
    // The built-in axis carries no options, and only an "-iter" axis is
    // stepped by the engines: label it as the range button would.
    if (builtIn) LabelAxis(BandwidthEditValue(), wavelength);
    UpdateRulerRange(true);
    UpdateScanControls();

    const double first = wavelength.GetCount() > 0 ? wavelength[0] : 0.0;
    ShowWavelength(first);
    firstMove = true;
    // The page starts with a real move to the first point of the default axis, or to 0 when the
    // axis is empty.
    SetTargets(first, axis.entranceBandwidth, axis.exitBandwidth);
    initialised = true;
}

// Tries the user's file and then the configured one, stopping at the first that reads well.
// Returns true only when neither did and the built-in axis is used, which tells InitPage to label
// it.
bool MonoPageModel::LoadWavelengthDefaults() {
    Dimension read;
    std::string lastTried;
    bool found = false;
    const std::string user = UserWavelengthDefaultsPath(m_host.UserDataFolder());
    for (const std::string& path : {user, ConfigWavelengthDefaultsPath()}) {
        if (path.empty()) continue;
        if (path == user && !support::MayReadUserDefaultsFile(path)) continue;
        lastTried = path;
        if (ReadWavelengthFile(path, read) == WavelengthFileRead::Ok) {
            found = true;
            break;
        }
    }
    if (!found) {
        axis.scanStart = 320.0;
        axis.scanEnd = 200.0;
        axis.scanStep = 1.0;
        // 320 down to 200 in steps of 1 is 120 intervals, hence 121 points.
        read = Dimension("Wavelength", 320.0, 200.0, 121);
    }
    // A file can read well and still hold no points. It is reported with its path, and the axis
    // already in wavelength stays.
    if (read.GetCount() == 0) {
        AppMessageBox(MB_ICONERROR, kConfigErrorFormat, lastTried.c_str());
        return false;
    }
    wavelength = read;
    axis.pointCount = read.GetCount();
    return !found;
}

// ---- Template exchange ---------------------------------------------------------------

int MonoPageModel::AddToTemplate(DataStore& templ) {
    templ.AddDimension(Dimension("Wavelength", static_cast<float>(WavelengthEditValue())));
    return 1;
}

int MonoPageModel::ExchangeDataStore(DataStore& templ, int direction) {
    // Any direction but 0 reads from the template. A template without a wavelength axis, or with
    // one marked "-pda", changes nothing, and the answer is 1 all the same.
    if (direction != 0) {
        const int index = templ.GetDimensionIndex("Wavelength");
        if (index < 0) return 1;
        const Dimension& found = templ.dimensions[index];
        if (found.GetName().find("-pda") != std::string::npos) return 1;
        wavelength = found;
        const int n = AnalyseWavelengthDimension(axis, wavelength);
        ApplyAxisTexts();
        rangeEdited = false;
        axis.pointCount = n;
        const double first = n > 0 ? wavelength[0] : 0.0;
        ShowWavelength(first);
        UpdateRulerRange(true);
        UpdateScanControls();
        SetPointCount(n);
        // Reading a template also requests a move to the first point of its axis.
        SetTargets(first, axis.entranceBandwidth, axis.exitBandwidth);
        return 1;
    }
    // A range typed into High, Low and Step but not set is what the page
    // shows: it is set as Enter would set it before the axis is stored.
    if (rangeEdited && !running && ScanAllowed(sequencingMode, ccdScan)) OnSetRange();
    const Dimension out = StoredAxis();
    SetPointCount(out.GetCount());
    templ.AddDimension(out);
    return 1;
}

Dimension MonoPageModel::StoredAxis() {
    // These modes measure at one wavelength, so the stored axis is a single point with the
    // bandwidth in its name. A bandwidth of 2 gives "Wavelength -en 2.000000 -ex 2.000000 -iter".
    if (sequencingMode == 1 || (sequencingMode == 4 && !ccdScan)) {
        const double bw = BandwidthEditValue();
        return Dimension(support::Format("Wavelength -en %f -ex %f -iter", bw, bw),
                         static_cast<float>(WavelengthEditValue()));
    }
    return wavelength;
}

// ---- Axis and controls ---------------------------------------------------------------

void MonoPageModel::LabelAxis(double bandwidth, Dimension& out) {
    BuildWavelengthLabel(axis, bandwidth, out);
}

void MonoPageModel::RelabelForSet(double bandwidth) { LabelAxis(bandwidth, wavelength); }

void MonoPageModel::BuildDimension() {
    Dimension built;
    if (sequencingMode == 0 || sequencingMode == 2 || (sequencingMode == 4 && rangeInModeFour)) {
        built = Dimension("Wavelength", static_cast<int>(rangeValues.size()));
        for (size_t k = 0; k < rangeValues.size(); ++k)
            built[static_cast<int>(k)] = static_cast<float>(rangeValues[k]);
        // UpdateRulerRange computes from wavelength, so the new points go in before the call; the
        // labelled copy replaces them at the end.
        wavelength = built;
        UpdateRulerRange(false);
    }
    LabelAxis(BandwidthEditValue(), built);
    wavelength = built;
}

bool MonoPageModel::UpdateRulerRange(bool keepCurrent) {
    RulerRange range;
    const bool ok = ComputeRulerRange(wavelength, sequencingMode, range);
    // The ruler's enabled flag is taken over even when no range results; the range of the edit
    // then stays as it was.
    ruler.enabled = range.enabled;
    if (!ok) return false;
    wavelengthEdit.SetRange(range.low, range.high, "%5.1f");
    // An empty edit holds no wavelength to keep.
    if (keepCurrent && !wavelengthText.empty()) {
        const double w = WavelengthEditValue();
        if (KeepWavelengthInRange(range, w, axis.maxWavelength)) ShowWavelength(w);
        wavelengthEdit.SetRange(range.low, range.high, nullptr);
    }
    return true;
}

void MonoPageModel::UpdateScanControls() {
    // High and Low show the axis in every mode: a mode that scans again
    // shows what it will measure.
    highText = Tenths(axis.scanStart);
    lowText = axis.scanMode == kScanSingle ? kNoNumberText : Tenths(axis.scanEnd);
    if (ScanAllowed(sequencingMode, ccdScan)) {
        advEnabled = true;
        if (axis.scanMode == kScanRange) {
            stepSpinShown = true;
            stepSpinEnabled = stepEnabled = true;
            stepText = Tenths(axis.scanStep);
            axis.stepShown = true;
        } else {
            stepSpinEnabled = stepEnabled = false;
            stepText = kNoNumberText;
            axis.stepShown = false;
        }
    } else {
        highEnabled = lowEnabled = stepEnabled = false;
        highSpinEnabled = lowSpinEnabled = stepSpinEnabled = false;
        advEnabled = false;
        stepText = axis.scanMode == kScanRange ? Tenths(axis.scanStep) : kNoNumberText;
        // The step may still be visible here, but with stepShown off TakeScanEdits doesn't read it
        // back.
        axis.stepShown = false;
    }
}

// Scan edits need both enable and a mode that allows scanning. The controls for a single move
// depend instead on no run and no move being under way, and in mode 4 they stay available even
// when enable is false.
void MonoPageModel::EnableControls(bool enable) {
    const bool scan = ScanAllowed(sequencingMode, ccdScan) && enable;
    setRangeEnabled = advEnabled = highEnabled = lowEnabled = stepEnabled = scan;
    // A move under way keeps them off until its end is seen.
    const bool direct = !running && !bandwidthBusy && (sequencingMode == 4 || enable);
    setEnabled = wavelengthEnabled = direct;
    if (axis.bandwidthShown) bandwidthEnabled = direct;
}

void MonoPageModel::OnSequencingMode(int mode) {
    const int old = sequencingMode;
    sequencingMode = mode;
    // The mode is stored even while the page is hidden, but the controls and the point count are
    // left alone then.
    if (mode == old || !active) return;
    EnableControls(true);
    bool six = true;
    if (mode == 1 || mode == 3) {
        six = false;
    } else if (mode == 4) {
        six = ccdScan;
        advEnabled = setRangeEnabled = ccdScan;
    }
    // Set after EnableControls on purpose, since these values override it: modes 1 and 3 switch
    // the range edits off, and mode 4 lets them follow ccdScan.
    highEnabled = lowEnabled = stepEnabled = six;
    highSpinEnabled = lowSpinEnabled = stepSpinEnabled = six;
    SetPointCount(mode == 0 || (mode == 4 && ccdScan && rangeInModeFour) ? wavelength.GetCount()
                                                                          : 1);
}

// Stores the count and also relays it to the other panes, so a change they need to know of goes
// through here and not straight into axis.pointCount.
void MonoPageModel::SetPointCount(int n) {
    axis.pointCount = n;
    m_host.PostToView(WM_RELAY_TO_PANES, WM_SAMPLING_NOTIFY_531, n);
}

void MonoPageModel::OnHighLowChanged() {
    // Editing High or Low implies a range, so the step becomes usable again even after a
    // single-point axis. rangeEdited makes ExchangeDataStore set the range before storing it.
    stepEnabled = stepSpinEnabled = true;
    axis.stepShown = true;
    rangeEdited = true;
}

void MonoPageModel::OnStepChanged() {
    axis.stepShown = true;
    rangeEdited = true;
}

void MonoPageModel::OnSetRange() {
    if (running) {
        m_host.Beep();
        return;
    }
    axis.scanMode = kScanRange;
    const double start = EditNumber(highText), end = EditNumber(lowText);
    const double step = EditNumber(stepText);
    int n = GenerateRangeList(axis, start, end, step, rangeValues);
    ApplyAxisTexts();
    // Limits and a step that yield no points fall back to a single point at 320. This has to come
    // before BuildDimension, which copies rangeValues.
    if (n < 1) {
        rangeValues = {320.0};
        n = 1;
        axis.scanMode = kScanSingle;
    }
    axis.pointCount = n;
    BuildDimension();
    SetPointCount(n);
    rangeEdited = false;
}

void MonoPageModel::OnEnter(Focus focus) {
    if (focus == Focus::Wavelength || focus == Focus::Bandwidth) OnSet();
    else if (focus == Focus::ScanEdit) OnSetRange();
}

void MonoPageModel::PrepareAdvanced(AdvMonoSetupModel& dialog) {
    // The typed numbers are taken first, so the dialog opens with what the page shows even if the
    // range was never set.
    TakeScanEdits();
    axis.entranceBandwidth = BandwidthEditValue();
    dialog.start = axis.scanStart;
    dialog.end = axis.scanEnd;
    dialog.step = axis.scanStep;
    dialog.entranceBandwidth = axis.entranceBandwidth;
    // A separate exit bandwidth counts only when it is above 0. With an entrance of 2.0 and an
    // exit of 0, the dialog starts with 2.0 for both.
    dialog.exitBandwidth = axis.separateExit && axis.exitBandwidth > 0.0 ? axis.exitBandwidth
                                                                          : axis.entranceBandwidth;
    dialog.separateExit = axis.separateExit;
    dialog.showExitBandwidth = false;
    dialog.noFlyback = axis.noFlyback;
    dialog.SetAxis(wavelength, axis.scanMode);
}

void MonoPageModel::AdvancedAccepted(const AdvMonoSetupModel& dialog) {
    wavelength = dialog.GetAxis();
    // The analysis writes its own findings into axis. The dialog's values are assigned after it,
    // so they win.
    const int n = AnalyseWavelengthDimension(axis, wavelength);
    ApplyAxisTexts();
    rangeEdited = false;
    axis.scanMode = dialog.scanMode;
    axis.pointCount = n;
    axis.scanStart = dialog.start;
    if (dialog.scanMode == kScanSingle) {
        axis.scanEnd = dialog.start;
        axis.scanStep = 0.0;
        lowText = kNoNumberText;
    }
    if (dialog.scanMode != kScanRange) stepText = kNoNumberText;
    if (dialog.scanMode == kScanRange) {
        axis.scanEnd = dialog.end;
        axis.scanStep = dialog.step;
    } else if (dialog.scanMode == kScanList) {
        axis.scanEnd = dialog.end;
    }
    const double first = n > 0 ? wavelength[0] : 0.0;
    ShowWavelength(first);
    axis.separateExit = dialog.separateExit;
    axis.noFlyback = dialog.noFlyback;
    // The dialog leaves the scan token to the page.
    if (n > 0) {
        // Labelling with the entrance bandwidth can touch the exit value in axis, so it is saved
        // and put back around the call.
        const double exit = axis.exitBandwidth;
        LabelAxis(dialog.entranceBandwidth, wavelength);
        axis.exitBandwidth = exit;
    }
    SetPointCount(axis.pointCount);
    UpdateRulerRange(true);
    UpdateScanControls();
    SetTargets(first, dialog.entranceBandwidth,
               dialog.separateExit ? dialog.exitBandwidth : dialog.entranceBandwidth);
}

// ---- Moves ----------------------------------------------------------------------------------

void MonoPageModel::OnSet() {
    if (!mono || !initialised) return;
    if (running) {
        m_host.Beep();
        return;
    }
    // A press during a move is turned down with a message, but it clears moving. The next press is
    // therefore accepted once m_starting is off as well.
    if (moving || m_starting) {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", kMoveBusyText);
        moving = false;
        m_host.SetWaitCursor(true);
        m_host.RunAfter(250ms, [this] { m_host.SetWaitCursor(false); });
        return;
    }
    m_host.SetWaitCursor(true);
    const double w = WavelengthEditValue();
    // Both limits are allowed values. Outside them only the message appears, and no target
    // changes.
    if (w >= axis.minWavelength && w <= axis.maxWavelength) {
        ShowWavelength(w);
        const double b = BandwidthEditValue();
        RelabelForSet(b);
        SetTargets(w, b, -1.0);
    } else {
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TASKMODAL | MB_TOPMOST,
                      kOutOfRangeFormat, w);
    }
    m_host.SetWaitCursor(false);
}

// The move isn't made here. OnMoveRequest reads the stored targets when the message arrives, so
// after two quick calls the later targets are the ones used. The 1 in the message asks for the
// bandwidth to be set too.
void MonoPageModel::SetTargets(double w, double b, double e) {
    targetWavelength = w;
    targetBandwidth = b;
    targetExitBandwidth = e;
    ShowWavelength(w);
    m_host.PostToSelf(WM_MONO_NOTIFY_4C9, 1, 0);
}

void MonoPageModel::OnMoveRequest(bool setBandwidth) {
    if (!mono || m_starting) return;
    double exit = -1.0;
    bool separate = false;
    // Only type 1 is driven with its own exit slit; for other types the exit target is left
    // unused.
    if (axis.monoType == 1 && axis.separateExit) {
        exit = targetExitBandwidth;
        separate = true;
    }
    if (mono->IsConnected())
        MoveMonochromator(targetWavelength, targetBandwidth, exit, setBandwidth, separate);
}

void MonoPageModel::MoveMonochromator(double w, double b, double e, bool setBandwidth,
                                      bool separate) {
    wavelengthEnabled = bandwidthEnabled = setEnabled = false;
    bandwidthBusy = true;
    // From here until AfterMoveWaits or MoveFailed, m_starting turns away further requests. Both
    // of those also undo the busy state and the wait cursor set below, so every way out of a
    // started move has to pass through one of them.
    m_starting = true;
    m_host.BeginBusy();
    m_host.SetWaitCursor(true);

    // A device still driving would hold this thread until its own move ends:
    // wait for it in timed polls to the device's bound first.
    TryMove({w, b, e, setBandwidth, separate}, m_host.GetClock().Now() + kBusyBound);
}

ResultCode MonoPageModel::SendMove(const MoveCommand& c) {
    // Asked first, so that a command isn't sent to a device that is still driving.
    if (mono->IsBusy()) return rc::kEUBusy;
    const int32_t W = TenthsOf(c.w), B = TenthsOf(c.b);
    if (c.separate) {
        if (c.setBandwidth) {
            // The slits are set one after the other and the wavelength last. The first failure
            // ends the sequence, so a refused slit means no wavelength is sent.
            ResultCode code = mono->SetSlit1(B);
            if (code == rc::kOk) code = mono->SetSlit2(TenthsOf(c.e));
            if (code != rc::kOk) return code;
        }
        return mono->SetWavelength(W);
    }
    return c.setBandwidth ? mono->MoveTo(W, B) : mono->SetWavelength(W);
}

void MonoPageModel::TryMove(MoveCommand c, support::Clock::TimePoint deadline) {
    // The deadline is fixed once by MoveMonochromator and handed on unchanged, so polling every 50
    // ms ends after about 10 seconds. SendMove is then tried regardless and answers busy if the
    // device still is.
    if (mono->IsBusy() && m_host.GetClock().Now() < deadline) {
        m_host.RunAfter(kBusyPoll, [this, c, deadline] { TryMove(c, deadline); });
        return;
    }
    const ResultCode code = SendMove(c);
    if (code != rc::kEUBusy) {
        FinishMoveStart(c.w, c.b, c.e, code);
        return;
    }
    // Busy: once more after 2 ms.
    m_host.RunAfter(2ms, [this, c] { FinishMoveStart(c.w, c.b, c.e, SendMove(c)); });
}

void MonoPageModel::FinishMoveStart(double w, double b, double e, ResultCode code) {
    if (code != rc::kOk) {
        MoveFailed(code);
        return;
    }
    axis.entranceBandwidth = b;
    // A negative exit bandwidth means that none was given, so the entrance value is recorded for
    // both.
    axis.exitBandwidth = e >= 0.0 ? e : b;
    moving = true;
    auto wait = std::chrono::milliseconds(250);
    // The first move waits 750 ms in place of 250. A start that fails returns before this point,
    // so the longer wait is kept for the first one that succeeds.
    if (firstMove) {
        wait += std::chrono::milliseconds(500);
        firstMove = false;
    }
    m_host.RunAfter(wait, [this, w] { AfterMoveWaits(w); });
}

void MonoPageModel::AfterMoveWaits(double w) {
    // Only the starting phase ends here. moving stays set and the controls stay off until
    // OnRefresh sees the device finish.
    m_starting = false;
    m_host.SetWaitCursor(false);
    m_host.EndBusy();
    m_host.PostToView(WM_RELAY_TO_PANES, WM_MONO_NOTIFY_4C9, 0);
    NotifyDeviceThread(axis.monoType, w);
    if (m_links.refreshList) m_links.refreshList(true);
    // viewLocked pairs the calls: several moves before a refresh lock the view once, and OnRefresh
    // unlocks it once.
    if (!viewLocked) {
        if (m_links.lockView) m_links.lockView(true);
        viewLocked = true;
    }
}

void MonoPageModel::MoveFailed(ResultCode code) {
    m_starting = false;
    m_host.SetWaitCursor(false);
    m_host.EndBusy();
    const std::string text = MoveFailureText(code);
    // Some codes, such as kNoSlitDrive, have no text and so end the move without a message.
    if (!text.empty()) {
        unsigned style = MB_ICONEXCLAMATION;
        if (code != rc::kEUBusy && (code & 0xFFFF0000u) == 0x10210000u) style |= MB_SYSTEMMODAL;
        if (code == rc::kMotorError) style |= MB_SYSTEMMODAL;
        AppMessageBox(style, "%s", text.c_str());
    }
    // The controls come back here directly, since a move that never started has no end for
    // OnRefresh to notice.
    wavelengthEnabled = bandwidthEnabled = setEnabled = true;
    bandwidthBusy = false;
}

std::string MonoPageModel::MoveFailureText(ResultCode code) const {
    switch (code) {
    case rc::kOk:
    case rc::kNoSlitDrive:
        return {};
    case rc::kEUBusy:
        return kElectronicsBusyText;
    case rc::kMonoIllegalWavelength:
        return kWavelengthRangeText;
    case rc::kMonoIllegalBandwidth:
        return kBandwidthRangeText;
    case rc::kMotorError:
    case rc::kMonoBadMotor:
        return std::string(kMonoErrorText) + "<" + m_host.SupportAddress() + ">";
    case rc::kMonoCalibrationData:
        return std::string(kCalibrationText) + "<" + m_host.SupportAddress() + ">.";
    default:
        // Shows the lowest byte as a plain number beside the full code, so a code ending in hex 2A
        // gives 42.
        return support::Format(kSendErrorFormat, static_cast<int>(code & 0xFF),
                               static_cast<unsigned>(code));
    }
}

void MonoPageModel::OnRefresh() {
    if (!active || !mono) return;
    // A fault ends the move as well. Otherwise a device that stays busy after failing would keep
    // the controls off for good.
    if (!mono->IsBusy() || mono->HasFault()) {
        if (m_links.refreshList) m_links.refreshList(false);
        if (viewLocked) {
            if (m_links.lockView) m_links.lockView(false);
            viewLocked = false;
        }
        if (axis.bandwidthShown) {
            int32_t bw = 0;
            if (mono->GetBandwidth(&bw) == rc::kOk)
                bandwidthText = Tenths(bw / 10.0);
            else
                m_host.Beep();
        }
        bandwidthEnabled = true;
        bandwidthBusy = false;
        moving = false;
        UpdateScanControls();
        wavelengthEnabled = setEnabled = true;
    }
    // The wavelength is read even while the device is still busy, so the edit follows the move.
    // The bandwidth is left alone until bandwidthBusy is cleared.
    int32_t wl = 0;
    if (mono->GetWavelength(&wl) != rc::kOk) return;
    ShowWavelength(wl / 10.0);
    if (!bandwidthBusy && axis.bandwidthShown) {
        int32_t bw = 0;
        if (mono->GetBandwidth(&bw) == rc::kOk) bandwidthText = Tenths(bw / 10.0);
    }
}

void MonoPageModel::NotifyDeviceThread(int type, double w) {
    if (!initialised || !m_links.passWavelength) return;
    // Type 4 passes the wavelength with the second argument true, the other listed types with
    // false. The remaining types, such as the placeholder's 0, pass nothing.
    if (type == 1 || type == 2 || type == 3 || type == 5)
        m_links.passWavelength(w, false);
    else if (type == 4)
        m_links.passWavelength(w, true);
}

// ---- Callbacks and messages ------------------------------------------------------------

void MonoPageModel::RegisterCallbacks(bool on) {
    if (on == m_registered) return;
    if (on) {
        // mono can still be null when the page is shown before it is initialised; Listen skips
        // such entries. The device is remembered so that InitDevice can notice a different choice
        // and register again.
        m_registeredMono = mono;
        m_listeners.Listen({{mono, 0, &PrivateMessage::Make<WM_MONO_WAVELENGTH>},
                            {mono, 1, &PrivateMessage::Make<WM_MONO_BANDWIDTH>}});
    } else {
        m_listeners.Stop();
        m_registeredMono = nullptr;
    }
    SubscribeEngineEvents(m_host, on);
    m_registered = on;
}

void MonoPageModel::OnPageActivated(bool shown) {
    active = shown;
    RegisterCallbacks(shown);
}

void MonoPageModel::TakeReportedWavelength(double nm, bool show) {
    // A value that isn't finite only marks the wavelength as unknown; the edit keeps the last one
    // shown.
    if (!std::isfinite(nm)) {
        wavelengthUnknown = true;
        return;
    }
    if (!show)
        return;
    wavelengthUnknown = false;
    ShowWavelength(nm);
}

intptr_t MonoPageModel::OnMessageValue(const PrivateMessage& m) {
    if (const msg::Nanometres* w = m.Value<WM_MONO_WAVELENGTH>()) {
        TakeReportedWavelength(w->nm);
    } else if (const msg::Nanometres* b = m.Value<WM_MONO_BANDWIDTH>()) {
        // Half of the tenth that is displayed. With 2.0 recorded, a report of 2.04 is ignored and
        // the text stays; 2.1 replaces both bandwidths and the text.
        if (std::fabs(b->nm - axis.entranceBandwidth) > 0.05) {
            axis.entranceBandwidth = axis.exitBandwidth = b->nm;
            bandwidthText = Tenths(b->nm);
        }
    }
    return 0;
}

intptr_t MonoPageModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_MONO_NOTIFY_4C9:
        OnMoveRequest(wParam == 1);
        return 0;
    case WM_ACQUIRE_EVENT:
        OnMonoRunEvent(*this, wParam);
        return 0;
    case WM_SIGNAL_PAGE_CHANGED:
        groupCaption = lParam == kFluorescencePage ? kExcitationCaption : kMonoCaption;
        return 0;
    case WM_SEQUENCING_MODE:
        OnSequencingMode(static_cast<int>(lParam));
        return 0;
    case WM_REFRESH:
        OnRefresh();
        return 0;
    case WM_MONO_NOTIFY_4D0:
        // Set before EnableControls, which passes ccdScan to ScanAllowed to decide on the scan
        // edits.
        ccdScan = wParam != 0;
        EnableControls(ccdScan);
        SetPointCount(sequencingMode == 0 || (sequencingMode == 4 && ccdScan)
                          ? wavelength.GetCount()
                          : 1);
        return 0;
    default:
        return 0;
    }
}
