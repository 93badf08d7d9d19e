/*
 * Keeps the sampling settings of a measurement (sample count, limits, period, adaptive flag) in
 * step between edit texts, the acquisition device and a stored template, and estimates the scan
 * time. The page model turns a typed time per point into a sample count, sends it to the device
 * and writes it to the template as a "Count" property that it can parse again. The dialog model
 * edits the same values in text form and passes them to the device when applied; the page copies
 * them once the dialog is accepted. Device callbacks and engine events reach the page as messages
 * through the host, and its running flag decides whether the live or the set count is shown.
 */
#include "panes/AdaptiveSamplingModel.h"

#include "datamodel/DataStore.h"
#include "devices/Acquire.h"
#include "shell/PrivateMessages.h"
#include "support/CText.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

constexpr int kDefaultSamples = 1000;

// Converting a double outside the int range is undefined in C++, so values are held within
// +-2000000000 first. NaN fails the first comparison as well and becomes 0. The fraction is cut
// off, so callers that want rounding add 0.5.
int Truncated(double v) {
    if (!(v > -2e9)) return std::isnan(v) ? 0 : -2000000000;
    if (!(v < 2e9)) return 2000000000;
    return static_cast<int>(v);
}

// The value after token in text, up to the next blank; false when the token
// is missing or its value is not followed by a blank.
bool TokenValue(const std::string& text, std::string_view token, std::string& value) {
    // Callers put the separating blank into the token: "-min " in "-min 100 -max 5000 " yields
    // "100". On failure value keeps its old content.
    const size_t at = text.find(token);
    if (at == std::string::npos) return false;
    const size_t start = at + token.size();
    const size_t end = text.find(' ', start);
    if (end == std::string::npos) return false;
    value = text.substr(start, end - start);
    return true;
}

} // namespace

// ---- Advanced acquisition dialog ---------------------------------------------

AdvancedAcquisitionModel::AdvancedAcquisitionModel(PaneHost& host, Acquire* acquire)
    : m_host(host), m_acquire(acquire) {}

// seqMode must be set before this call, because it decides which fields are enabled and whether
// the period is shown. Without a device the members keep their values and are still put into the
// texts.
void AdvancedAcquisitionModel::Init() {
    if (m_acquire) {
        samplePeriod = m_acquire->GetCachedSamplePeriod();
        samples = m_acquire->GetSampleSize();
        minSamples = m_acquire->GetMinSampleSize();
        maxSamples = m_acquire->GetMaxSampleSize();
        adaptive = m_acquire->GetAdaptive();
        lowHvLimit = m_acquire->GetDetectorLowHVLimit();
    }
    countsEnabled = seqMode == 0;
    periodEnabled = seqMode != 3;
    saveEnabled = m_host.IsAdministrator();
    lowHvText = support::Format("%g", lowHvLimit);
    Exchange(false);
}

// Saving parses the texts into the members; both directions then rewrite the texts from the
// members, so the user sees the limited and rounded values.
void AdvancedAcquisitionModel::Exchange(bool save) {
    if (save) {
        auto count = [](const std::string& text) {
            // Limits first, then rounds: "2.6" becomes 3, "-5" becomes 0 and 50000000 becomes
            // 40000000.
            return Truncated(std::clamp(support::LeadingDouble(text), 0.0, 40000000.0) + 0.5);
        };
        samples = count(samplesText);
        minSamples = count(minText);
        // Needs minSamples to be parsed already. A minimum of 500 with a maximum of 200 gives a
        // maximum of 500.
        maxSamples = std::max(count(maxText), minSamples);
        // With the period disabled the text is only dashes, so it is not parsed and the member
        // survives.
        if (periodEnabled) samplePeriod = std::clamp(support::LeadingDouble(periodText), 0.0, 1000.0);
    }
    periodText = periodEnabled ? support::Format("%.1f", samplePeriod) : "----";
    samplesText = support::Format("%d", samples);
    minText = support::Format("%d", minSamples);
    maxText = support::Format("%d", maxSamples);
}

void AdvancedAcquisitionModel::OnApplyPeriod() {
    const double p = std::max(kMinPeriod, support::LeadingDouble(periodText));
    if (m_acquire) {
        const unsigned code = m_acquire->SetSamplePeriod(p);
        if (code == 0) {
            samplePeriod = p;
        } else if (code == 0x10000002 || code == 0x10000004) {
            AppMessageBox(MB_ICONEXCLAMATION, "%s", kPeriodRangeText);
        } else {
            AppMessageBox(MB_ICONEXCLAMATION, kPeriodErrorFormat, static_cast<int>(code), code);
        }
    }
    // samplePeriod changes only when the device accepts the value, so after a refusal the text
    // falls back to the last accepted period.
    periodText = support::Format("%.1f", samplePeriod);
}

void AdvancedAcquisitionModel::OnOversamplingClicked(bool checked) {
    // Takes in pending edits of the other fields, which also brings their texts into limited form.
    Exchange(true);
    noOversampling = checked;
    if (checked) AppMessageBox(MB_ICONINFORMATION, "%s", kOversamplingWarningText);
}

bool AdvancedAcquisitionModel::Apply() {
    Exchange(true);
    if (!m_acquire) return true;
    m_acquire->SetAdaptive(adaptive);
    m_acquire->SetSampleSize(samples);
    m_acquire->SetMinSampleSize(minSamples);
    m_acquire->SetMaxSampleSize(maxSamples);
    // The flag is inverted here: no oversampling means auto range off.
    m_acquire->SetAutoRange(!noOversampling);
    // The only setter here whose result is checked; a non-zero code makes Apply fail, which keeps
    // OnSave from writing the configuration.
    if (m_acquire->SetSamplePeriod(samplePeriod) != 0) {
        AppMessageBox(MB_OK, "%s", kApplyFailedText);
        return false;
    }
    return true;
}

bool AdvancedAcquisitionModel::OnOK() { return Apply(); }

bool AdvancedAcquisitionModel::OnSave() {
    if (!Apply()) return false;
    if (m_acquire && m_acquire->WriteConfig() != 0) {
        AppMessageBox(MB_OK, "%s", kSaveFailedText);
        return false;
    }
    return true;
}

// ---- Adaptive sampling page --------------------------------------------------

AdaptiveSamplingModel::AdaptiveSamplingModel(PaneHost& host, Acquire* acquire)
    : m_host(host), m_acquire(acquire) {}

AdaptiveSamplingModel::~AdaptiveSamplingModel() {
    // The registered callback carries a raw pointer to the host, so it is withdrawn before the
    // model goes away.
    if (m_registered) RegisterNotifications(false);
}

void AdaptiveSamplingModel::Init() {
    if (!m_acquire) {
        AppMessageBox(MB_OK, kNoAcquireFormat, m_host.SupportAddress().c_str());
    }
    // Runs once; a later Init keeps the user's settings and only refreshes the display.
    if (!initialised) {
        timeText = support::Format("%.4f", 0.0);
        if (m_acquire) {
            samples = currentSamples = m_acquire->GetSampleSize();
            minSamples = m_acquire->GetMinSampleSize();
            maxSamples = m_acquire->GetMaxSampleSize();
            double period = 0.0;
            // The period is taken over only on return code 0, otherwise samplePeriod keeps its
            // value.
            if (m_acquire->GetSamplePeriod(&period) == 0) samplePeriod = period;
        } else {
            samples = currentSamples = kDefaultSamples;
        }
        // Must be set before ShowCurrent, since UpdateScanTime returns early until then.
        initialised = true;
    }
    ShowCurrent();
}

int AdaptiveSamplingModel::Limited(int s) const {
    // Limits count only if the minimum is positive and not above the maximum; otherwise s passes
    // unchanged. With 100 and 5000, 50 becomes 100 and 9000 becomes 5000.
    if (minSamples > 0 && minSamples <= maxSamples) s = std::min(std::max(s, minSamples), maxSamples);
    return s;
}

// Converts the typed seconds into samples, the period being in microseconds: 0.05 s at a period of
// 10 gives 5000. The result is limited and sent to the device unless it is 0. currentText shows
// the time really used, while timeText stays as typed.
void AdaptiveSamplingModel::UpdateSamples() {
    const double t = std::min(support::LeadingDouble(timeText), kMaxTimePerPoint);
    int s = 0;
    if (samplePeriod > 0.0) {
        s = Truncated(t * 1e6 / samplePeriod + 0.5);
    } else {
        s = m_acquire ? m_acquire->GetSampleSize() : kDefaultSamples;
    }
    s = Limited(s);
    samples = currentSamples = s;
    if (m_acquire && s > 0) m_acquire->SetSampleSize(s);
    currentText = support::Format("%.4f", s * samplePeriod * 1e-6);
}

void AdaptiveSamplingModel::ShowCurrent() {
    // During a run the live count is shown and the entered time is left alone; otherwise the
    // entered time is rewritten from the set count.
    const int s = running ? currentSamples : samples;
    currentText = support::Format("%.4f", s * samplePeriod * 1e-6);
    if (!running) {
        timeText = currentText;
        UpdateScanTime();
    }
}

// The first matching bound wins, so each line relies on the ones above it. 0.25 gives "250 ms.", 0
// falls through to "0 seconds.", 100 gives "< 2 minutes." and 150 gives "~ 2 minutes.".
std::string AdaptiveSamplingModel::ScanTimeText(double t) {
    using support::Format;
    if (t > 0 && t < 1) return Format("%d ms.", Truncated(t * 1000.0));
    if (t < 45) return Format("%d seconds.", Truncated(t));
    if (t < 55) return "< 1 minute.";
    if (t < 65) return "~ 1 minute.";
    if (t < 90) return Format("%d seconds.", Truncated(t));
    if (t < 120) return "< 2 minutes.";
    if (t < 3600) return Format("~ %d minutes.", Truncated(t / 60));
    if (t < 4000) return "~ 1 hour.";
    if (t < 5400) return "About one and a half hours.";
    if (t < 7200) return "< 2 hours.";
    if (t < 86400) return Format("~ %d hours", Truncated(t / 3600));
    if (t < 90000) return Format("About 1 day (%d hours)", Truncated(t / 3600));
    if (t < 172800) return Format("~ %d hours", Truncated(t / 3600));
    if (t < 604800) return Format("~ %d days", Truncated(t / 86400));
    if (t < 691200) return "~ 1 week";
    if (t < 2419200) return Format("~ %d days", Truncated(t / 86400));
    if (t < 5000000) return Format("~ %d weeks", Truncated(t / 604800));
    return Format("~ %d weeks!!", Truncated(t / 604800));
}

void AdaptiveSamplingModel::UpdateScanTime() {
    if (!initialised) return;
    double t = 0.0;
    if (seqMode == 4) {
        t = pointCount * ccdTimePerPoint;
    } else {
        // Sampling time plus 0.35 s per point and 5 s per scan. 1000 samples at a period of 10
        // over 120 points make 1.2 + 42 + 5 = 48.2 s, shown as "< 1 minute.".
        t = samples * samplePeriod * 1e-6 * pointCount + 0.35 * pointCount + 5.0;
    }
    scanTimeText = ScanTimeText(t);
}

bool AdaptiveSamplingModel::ExchangeDataStore(DataStore& templ, int direction) {
    if (direction == 0) {
        const int d = templ.FindDimension("Time", true);
        if (d >= 0) templ.RemoveDimension(d);
        // Recomputes the count from the time text, so the property written below matches what was
        // entered.
        UpdateSamples();
        if (!adaptive) {
            templ.SetRemarkValue("Time per point",
                                 support::Format("%g s", samples * samplePeriod * 1e-6));
        }
        // Each value written below is followed by a blank, because TokenValue rejects a value that
        // ends the text.
        std::string count = "Count ";
        if (adaptive) count += "-auto ";
        if (adaptive) {
            samples = Limited(samples);
            count += support::Format(" -current %d -min %d -max %d ", samples, minSamples,
                                     maxSamples);
        } else {
            count += support::Format(" -current %d ", samples);
        }
        // The period is stored as whole tenths and divided by 10 on reading: 12.5 is written as
        // 125, while 12.34 becomes 123 and returns as 12.3.
        count += support::Format(" -sampleperiod %d ", Truncated(samplePeriod * 10.0 + 0.5));
        if (noOversampling) count += "-noovs ";
        templ.AddProperty(count);
        UpdateScanTime();
        return true;
    }
    const int p = templ.FindProperty("Count", true);
    // A template without a count is accepted and leaves the settings as they are.
    if (p < 0) {
        UpdateScanTime();
        return true;
    }
    const std::string text = templ.GetPropertyName(p);
    std::string value;
    if (TokenValue(text, "-sampleperiod ", value)) samplePeriod = support::LeadingDouble(value) / 10.0;
    adaptive = false;
    // Either token switches adaptive mode on, but only "-adaptive " carries a parameter. "-auto "
    // is the one written above.
    if (text.find("-auto ") != std::string::npos) {
        adaptive = true;
    } else if (TokenValue(text, "-adaptive ", value)) {
        adaptive = true;
        adaptiveParameter = value;
    }
    if (TokenValue(text, "-min ", value)) minSamples = Truncated(support::LeadingDouble(value));
    if (TokenValue(text, "-max ", value)) maxSamples = Truncated(support::LeadingDouble(value));
    if (TokenValue(text, "-current ", value)) {
        samples = currentSamples = Truncated(support::LeadingDouble(value));
    }
    if (text.find("-noovs ") != std::string::npos) noOversampling = true;
    // Outside a run this rewrites timeText from the loaded count and period. The next
    // UpdateSamples starts from that text and sends the count to the device; loading itself sends
    // nothing.
    ShowCurrent();
    UpdateScanTime();
    return true;
}

void AdaptiveSamplingModel::OnTimeEdited(const std::string& text) {
    timeText = text;
    // During a run the text is kept but neither the count nor the device is touched.
    if (running) return;
    UpdateSamples();
    UpdateScanTime();
}

void AdaptiveSamplingModel::OnAdaptiveClicked(bool checked) {
    adaptive = checked;
    UpdateSamples();
}

void AdaptiveSamplingModel::OnAdvancedClosed(const AdvancedAcquisitionModel& dialog,
                                             bool accepted) {
    // The dialog has already sent its values to the device, so they are only copied here. A
    // cancelled dialog changes nothing but still refreshes the texts.
    if (accepted) {
        samples = currentSamples = dialog.samples;
        samplePeriod = dialog.samplePeriod;
        minSamples = dialog.minSamples;
        maxSamples = dialog.maxSamples;
        noOversampling = dialog.noOversampling;
    }
    ShowCurrent();
    UpdateScanTime();
}

void AdaptiveSamplingModel::OnSampleCount(uintptr_t context, uintptr_t first, uintptr_t) {
    // Only posts the new count; the model changes later, when OnMessage receives
    // WM_SAMPLE_COUNT_CHANGED. The context must be the PaneHost pointer given at registration.
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_SAMPLE_COUNT_CHANGED, first, 0);
}

// Unregistering passes the same function and context as registering. Engine events are subscribed
// even without a device, and m_registered tells the destructor whether there is something to undo.
void AdaptiveSamplingModel::RegisterNotifications(bool on) {
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    if (m_acquire) {
        if (on) {
            m_acquire->RegisterCallback(0, &OnSampleCount, context);
        } else {
            m_acquire->UnregisterCallback(0, &OnSampleCount, context);
        }
    }
    SubscribeEngineEvents(m_host, on);
    m_registered = on;
}

intptr_t AdaptiveSamplingModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_SAMPLING_NOTIFY_531:
        pointCount = static_cast<int>(lParam);
        UpdateScanTime();
        return 1;
    case WM_SAMPLING_NOTIFY_52E:
        // Thousandths in the message become the seconds that UpdateScanTime expects: 2500 gives
        // 2.5.
        ccdTimePerPoint = static_cast<double>(lParam) / 1000.0;
        UpdateScanTime();
        return 0;
    case WM_SAMPLE_COUNT_CHANGED: {
        const int count = static_cast<int>(wParam);
        // Counts arriving while idle are dropped, so they cannot replace the set value on display.
        if (idle || count == currentSamples) return 0;
        currentSamples = count;
        ShowCurrent();
        return 0;
    }
    case WM_ACQUIRE_EVENT:
        if (wParam == 0) {
            running = true;
            idle = false;
            controlsEnabled = false;
        } else if (wParam == 1 || wParam == 2) {
            running = false;
            idle = true;
            controlsEnabled = true;
            // With running cleared first, this shows the set count again instead of the last live
            // one.
            ShowCurrent();
        }
        return 0;
    case WM_SEQUENCING_MODE: {
        const int mode = static_cast<int>(lParam);
        if (mode == seqMode) return 0;
        seqMode = mode;
        if (mode == 4) UpdateScanTime();
        // In mode 4 the estimate uses ccdTimePerPoint instead of the sample settings, so the time
        // controls are hidden.
        timeControlsVisible = mode != 4;
        return 0;
    }
    default:
        return 0;
    }
}
