/*
 * Turns a span in seconds and a point count, for one segment or two, into the time values of a
 * run, rounds them to whole sample periods, and packs them into a Dimension whose name carries the
 * other settings as tokens. Settings exist twice, as numbers and as field texts:
 * RecalculateTimebase parses the texts, so code that sets the numbers has to call ShowFields
 * before the next recalculation. Device callbacks only post messages to the host, and the message
 * handlers then change samplePeriod, which is in microseconds. ExchangeDataStore recalculates
 * before it builds the Dimension, and in the other direction ParseTimeDimension recovers the
 * settings from one.
 */
#include "panes/TimeBaseModel.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Acquire.h"
#include "devices/Device.h"
#include "devices/Pda.h"
#include "shell/PrivateMessages.h"
#include "support/CText.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/UserDefaults.h"
#include "devices/Config.h"
#include "shell/PreferenceRecord.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>

namespace {

// Reads a count and drops its fraction, so 2.9 gives 2. The range test comes before the cast
// because converting an out-of-range double to int is undefined. A huge value becomes 1000000000,
// which LimitPoints later cuts, and a very negative one or NaN becomes 0, which LimitSpan raises
// to 1.
int WholeNumber(const std::string& text) {
    const double v = support::LeadingDouble(text);
    if (!(v > -1e9 && v < 1e9)) return v > 0 ? 1000000000 : 0;
    return static_cast<int>(v);
}

} // namespace

const std::vector<std::string>& TimeBaseModel::TimeItems() {
    static const std::vector<std::string> items{
        "0.010", "0.025", "0.05", "0.1",  "0.2",   "0.25",  "0.5",   "1.0",
        "2.0",   "4.0",   "5.0",  "6.0",  "10.0",  "20.0",  "40.0",  "50.0",
        "60.0",  "100.0", "200.0", "250.0", "500.0", "1000.0"};
    return items;
}

const std::vector<std::string>& TimeBaseModel::PointsItems() {
    static const std::vector<std::string> items{"1",   "2",   "5",    "10",   "20",   "40",
                                                "50",  "100", "200",  "400",  "500",  "1000",
                                                "2000", "4000", "5000", "10000"};
    return items;
}

// The position in this list is the trigger number. The same order is built into kTriggerTokens,
// ParseTimeDimension and SelectTrigger, so a new or moved entry needs a change in all of them.
const std::vector<std::string>& TimeBaseModel::TriggerItems() {
    static const std::vector<std::string> items{"Internal", "External", "Remote", "Pre-Trigger"};
    return items;
}

TimeBaseModel::TimeBaseModel(PaneHost& host, Acquire* acquire, Acquire* pdaAcquire, PDA* pda)
    : m_host(host), m_acquire(acquire), m_pdaAcquire(pdaAcquire), m_pda(pda) {
    ShowFields();
}

TimeBaseModel::~TimeBaseModel() {
    // The registered callbacks carry the host's address as their context, so they are withdrawn
    // here if the page was still active.
    if (m_registered) RegisterNotifications(false);
}

// ---- Defaults: profile and defaults file ----------------------------------------

void TimeBaseModel::ReadProfile(PreferenceProfile& profile) {
    const std::string section = kProfileSection;
    // The profile holds spans in whole milliseconds. A negative entry wraps to a large unsigned
    // number, so -1 reads as about 4294967 s and the callers' std::min then cuts it to kMaxSpan.
    auto milliseconds = [&](const char* key, int fallback) {
        return static_cast<unsigned>(profile.GetInt(section, key, fallback)) / 1000.0;
    };
    points = std::clamp(profile.GetInt(section, "Points", 100), 1, kMaxPoints);
    time = std::min(milliseconds("Time", 100), kMaxSpan);
    log = profile.GetInt(section, "Log", 1) != 0;
    split = profile.GetInt(section, "SplitTimebase", 0) != 0;
    points2 = std::clamp(profile.GetInt(section, "Points2", 100), 1, kMaxPoints);
    time2 = std::min(milliseconds("Time2", 1000), kMaxSpan);
    defaultsRead = profile.GetInt(section, "DefaultsRead", 0) != 0;
    noOversampling = false;
    // Log spacing and a split timebase exclude each other. If a profile has both set, split wins.
    if (split) log = false;
    ShowFields();
}

void TimeBaseModel::WriteProfile(PreferenceProfile& profile) const {
    const std::string section = kProfileSection;
    // Adding 0.5 rounds to the nearest millisecond instead of cutting: 0.0126 s gives 13, not 12.
    auto milliseconds = [](double seconds) {
        return static_cast<int>(static_cast<unsigned>(seconds * 1000.0 + 0.5));
    };
    profile.WriteInt(section, "Points", points);
    profile.WriteInt(section, "Time", milliseconds(time));
    profile.WriteInt(section, "Ovs", 1);
    profile.WriteInt(section, "Log", log ? 1 : 0);
    profile.WriteInt(section, "SplitTimebase", split ? 1 : 0);
    profile.WriteInt(section, "Points2", points2);
    // Time2 is written only for a split timebase, so an earlier stored value survives while split
    // is off.
    if (split) profile.WriteInt(section, "Time2", milliseconds(time2));
    // From now on Init takes the settings from the profile and no longer looks at the defaults
    // file.
    profile.WriteInt(section, "DefaultsRead", 1);
}

// Tries the user's own file first and then the one in the configuration folder. The first that
// parses and holds at least one value wins; when neither does, out is left as it was.
bool TimeBaseModel::LoadDefaultDimension(Dimension& out) const {
    std::vector<std::string> paths;
    const std::string user = m_host.UserDataFolder();
    // A user's file that another account holds is not the user's.
    if (!user.empty()) {
        const std::string own = support::UserDimensionsFolder(user) + "/" + kDefaultsFile;
        if (support::MayReadUserDefaultsFile(own)) paths.push_back(own);
    }
    paths.push_back(ConfigPath(std::string("Dimensions/") + kDefaultsFile));
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        // The classic locale fixes the decimal point as a dot, whatever locale the program runs
        // under.
        in.imbue(std::locale::classic());
        Dimension d;
        try {
            d.ReadText(in);
        } catch (...) {
            continue; // a corrupt file counts as unread
        }
        if (d.GetCount() < 1) continue;
        out = d;
        return true;
    }
    return false;
}

void TimeBaseModel::Init(PreferenceProfile* profile, int shuTypeNow) {
    trigger = 0;
    pressureHold = false;
    shuType = shuTypeNow;
    if (profile) ReadProfile(*profile);
    // First use of this profile: settings come from the defaults file or, failing that, are 100
    // linear points over 1 s. They are written back at once, which also sets DefaultsRead.
    if (!defaultsRead) {
        Dimension d;
        if (LoadDefaultDimension(d)) {
            timeDimension = d;
            ParseTimeDimension();
        } else {
            noOversampling = false;
            split = false;
            time = 1.0;
            log = false;
            points = 100;
        }
        if (profile) WriteProfile(*profile);
    }
    ShowFields();
    const std::string address = m_host.SupportAddress();
    if (!m_acquire) AppMessageBox(MB_ICONERROR, kNoAcquireFormat, address.c_str());
    if (m_pda && !m_pdaAcquire) AppMessageBox(MB_ICONERROR, kNoPdaAcquireFormat, address.c_str());
    // Sequencing mode 3 takes its period from the PDA, the other modes from the acquisition
    // device. If the PDA query fails, samplePeriod keeps its former value; if the other query
    // fails, the device's cached period is used.
    if (seqMode == 3) {
        int us = 0;
        if (m_pda && m_pda->GetIntegrationPeriod(&us) == 0) samplePeriod = us;
    } else if (m_acquire) {
        double period = 0.0;
        samplePeriod =
            m_acquire->GetSamplePeriod(&period) == 0 ? period : m_acquire->GetCachedSamplePeriod();
    }
    ShowFields();
    m_host.PostToSelf(WM_TIMEBASE_RECALC, 0, 0);
}

// Puts a default time dimension into the store: the one from the defaults file, else 100 points
// about 10 ms apart fitted to the sample period, else the fallback. Each of these counts as
// obtained, so the result is true even when no file was read.
bool TimeBaseModel::StoreProperties(DataStore& store) {
    Dimension dim;
    bool obtained = LoadDefaultDimension(dim);
    if (!obtained) {
        double period = 0.0;
        if (seqMode == 3) {
            int us = 0;
            if (m_pda && m_pda->GetIntegrationPeriod(&us) == 0) period = us;
        } else if (m_acquire) {
            period = m_acquire->GetCachedSamplePeriod();
        }
        if (period > 0.0 && std::isfinite(period)) {
            dim = Dimension("Time -ovs ", 100);
            double prev = 0.0;
            for (int i = 0; i < 100; ++i) {
                const double value = (i + 1) * 0.01;
                double k = 1.0;
                // Each gap is measured from the last rounded time, so rounding errors do not add
                // up. With a period of 3000 us the targets 10, 20 and 30 ms take 3, 4 and 3
                // periods and land on 9, 21 and 30 ms.
                if (value > prev) k = std::max(1.0, std::trunc((value - prev) / 1e-6 / period + 0.5));
                prev += k * period * 1e-6;
                dim[i] = static_cast<float>(prev);
            }
        } else {
            dim = FallbackDimension();
        }
        obtained = true;
    }
    const std::string name = dim.GetName();
    if (name != "UnInit") {
        // Only the first word of the name identifies a dimension, so "Time -ovs " is looked up as
        // "Time" and replaces a stored one whatever its other tokens are. A name without a space
        // is used whole.
        const std::string keyword = name.substr(0, name.find(' '));
        const int d = store.FindDimension(keyword, true);
        if (d >= 0) {
            store.dimensions[d] = dim;
        } else {
            store.AddDimension(dim);
        }
    }
    return obtained;
}

// ---- Activation and notifications -------------------------------------------------

// The acquisition device fires the sample period as a double in two words.
void TimeBaseModel::OnPeriod(uintptr_t context, uintptr_t first, uintptr_t second) {
    // The context is the host, not the model. Nothing in the model changes here; the new period
    // takes effect when the host hands the message to OnMessageValue.
    reinterpret_cast<PaneHost*>(context)->PostValueToSelf<WM_SAMPLE_PERIOD_CHANGED>(
        {devices::UnpackDouble(first, second)});
}

void TimeBaseModel::OnPdaPeriod(uintptr_t context, uintptr_t first, uintptr_t) {
    reinterpret_cast<PaneHost*>(context)->PostToSelf(WM_PDA_NOTIFY, first, 0);
}

// Removal has to name the same event number, function and context as the registration did, so both
// directions are kept side by side. Devices that are absent are skipped.
void TimeBaseModel::RegisterNotifications(bool on) {
    const auto context = reinterpret_cast<uintptr_t>(&m_host);
    if (m_acquire) {
        if (on) m_acquire->RegisterCallback(1, &OnPeriod, context);
        else m_acquire->UnregisterCallback(1, &OnPeriod, context);
    }
    if (m_pda) {
        if (on) m_pda->RegisterCallback(0, &OnPdaPeriod, context);
        else m_pda->UnregisterCallback(0, &OnPdaPeriod, context);
    }
    SubscribeEngineEvents(m_host, on);
    m_registered = on;
}

// In mode 3 without a PDA the acquisition device is used instead, and with neither device the
// period is set to 10 us. A failed PDA query leaves the old value.
void TimeBaseModel::RefreshSamplePeriod() {
    int us = 0;
    if (seqMode == 3 && m_pda) {
        if (m_pda->GetIntegrationPeriod(&us) == 0) samplePeriod = us;
    } else if (m_acquire) {
        samplePeriod = m_acquire->GetCachedSamplePeriod();
    } else {
        samplePeriod = 10.0;
    }
}

void TimeBaseModel::PostPointCount() {
    m_host.PostToView(WM_SAMPLING_NOTIFY_531, 0, points + (split ? points2 : 0));
}

void TimeBaseModel::OnPageActivated(bool shown) {
    RegisterNotifications(shown);
    if (!shown) return;
    // Callbacks are registered only while the page is shown, so the mode and the period may have
    // changed unnoticed. Both are read again before the fields are shown and recalculated.
    seqMode = m_host.ViewSequencingMode();
    RefreshSamplePeriod();
    ShowFields();
    m_host.PostToSelf(WM_TIMEBASE_RECALC, 0, 0);
    PostPointCount();
}

std::string TimeBaseModel::PeriodText() const {
    // 899.9 is shown as "899.9 us" and 900 as "0.90 ms".
    if (samplePeriod < 900.0) return support::Format("%.1f us", samplePeriod);
    return support::Format("%.2f ms", samplePeriod / 1000.0);
}

// Copies the numbers into the field texts. The %g format keeps six significant digits, so
// 12345.678 s becomes "12345.7", and that text is what the next RecalculateTimebase reads. Without
// a split the second segment's texts are emptied, but points2 and time2 keep their values.
void TimeBaseModel::ShowFields() {
    pointsText = support::Format("%d", points);
    timeText = support::Format("%g", time);
    if (split) {
        points2Text = support::Format("%d", points2);
        time2Text = support::Format("%g", time2);
    } else {
        points2Text.clear();
        time2Text.clear();
        samples2Text.clear();
    }
    periodText = PeriodText();
}

// Cuts the total to maxPdaPoints at the cost of the second segment: with a limit of 512, 300 + 300
// points become 300 + 212. If the first segment alone fills the limit, the split is dropped. True
// means that the numbers changed; the caller has to renew the texts.
bool TimeBaseModel::FitPdaPoints() {
    if (points + (split ? points2 : 0) <= maxPdaPoints) return false;
    if (points < maxPdaPoints) {
        points2 = maxPdaPoints - points;
    } else {
        points2 = 0;
        split = false;
        points = maxPdaPoints;
    }
    return true;
}

void TimeBaseModel::LimitSpan(double& span, std::string& spanText, int& count,
                              std::string& countText) {
    // The text is replaced together with the number, because the next recalculation parses the
    // text again. The literal therefore has to agree with kMaxSpan, as "16000" in LimitPoints has
    // to agree with kMaxPoints. A count below 1 is raised without a beep.
    if (span > kMaxSpan) {
        m_host.Beep();
        span = kMaxSpan;
        spanText = "360000.0";
    }
    if (count < 1) {
        count = 1;
        countText = "1";
    }
}

void TimeBaseModel::LimitPoints(int& count, std::string& countText) {
    if (count > kMaxPoints) {
        m_host.Beep();
        count = kMaxPoints;
        countText = "16000";
    }
}

void TimeBaseModel::WholeSamples(double& span, std::string& spanText, int count,
                                 int& perPoint, int how) const {
    // Cuts the interval down to whole samples and derives the span from that. For 1 s, 100 points
    // and a period of 30 us, 10000 / 30 gives 333 samples, and the span becomes 100 * 333 * 30 us
    // = 0.999 s. The 2e9 cap keeps the cast to int defined.
    const double spp = std::trunc(span / count / 1e-6 / samplePeriod);
    perPoint = spp < 1.0 ? 1 : spp > 2e9 ? 2000000000 : static_cast<int>(spp);
    span = count * static_cast<double>(perPoint) * samplePeriod * 1e-6;
    // Bit 0 of how leaves the typed text alone. The comparison is by value, so "1.0" is not
    // rewritten as "1" when the span has not changed.
    if (!(how & 1) && support::LeadingDouble(spanText) != span)
        spanText = support::Format("%g", span);
}

// Order matters here: texts are parsed and limited first, the PDA limit may then switch split off,
// and only after that is the second segment read. The spans are made whole last.
void TimeBaseModel::RecalculateTimebase(int how) {
    time = support::LeadingDouble(timeText);
    points = WholeNumber(pointsText);
    LimitSpan(time, timeText, points, pointsText);
    if (seqMode == 3 && FitPdaPoints()) {
        m_host.Beep();
        pointsText = support::Format("%d", points);
        // OnSplitClicked brings the second segment's texts in line with the split that
        // FitPdaPoints left. The reduced count must be in points2Text before it is parsed again
        // below.
        OnSplitClicked(split);
        points2Text = split ? support::Format("%d", points2) : std::string();
    }
    LimitPoints(points, pointsText);
    if (split) {
        time2 = support::LeadingDouble(time2Text);
        points2 = WholeNumber(points2Text);
        LimitSpan(time2, time2Text, points2, points2Text);
        LimitPoints(points2, points2Text);
        // The limit also holds for both segments together, and the first keeps its points: 15000 +
        // 2000 becomes 15000 + 1000.
        if (points + points2 > kMaxPoints) {
            m_host.Beep();
            points2 = kMaxPoints - points;
            points2Text = support::Format("%d", points2);
        }
    }
    // Sets samplesPerPoint from the spans as typed. In linear mode WholeSamples then replaces it
    // and adjusts the spans, and BuildTimeDimension calls this again to get times that match the
    // adjusted spans.
    BuildTimeValues();
    if (!log) {
        // Without a sample period the spans cannot be made whole numbers of
        // samples; they stay as typed.
        if (samplePeriod > 0.0) {
            WholeSamples(time, timeText, points, samplesPerPoint, how);
            if (split) WholeSamples(time2, time2Text, points2, samplesPerPoint2, how);
        }
        samplesText = support::Format("%d", samplesPerPoint);
        samples2Text = split ? support::Format("%d", samplesPerPoint2) : std::string();
    } else {
        samplesText = support::Format("%d", samplesPerPoint);
    }
    periodText = PeriodText();
}

namespace {

// Rounds to the nearest sample where WholeSamples cuts: 0.01 s at 600 us is 16.67 samples, which
// gives 17 here and 16 there. A period that is zero, negative or NaN gives 1.
int SamplesOf(double span, double periodUs) {
    if (!(periodUs > 0.0)) return 1;
    const double s = std::trunc(span * 1e6 / periodUs + 0.5);
    return s < 1.0 ? 1 : s > 2e9 ? 2000000000 : static_cast<int>(s);
}

} // namespace

void TimeBaseModel::BuildTimeValues() {
    times.clear();
    if (points < 1) return;
    // Linear times start one interval after zero and end on the span: 100 points over 1 s give
    // 0.01 to 1.00. A second segment goes on from the last time of the first, so time2 is its
    // length, not its end.
    if (!log || split) {
        const double dt = time / points;
        times.reserve(points + (split ? points2 : 0));
        for (int k = 1; k <= points; ++k) times.push_back(k * dt);
        samplesPerPoint = SamplesOf(dt, samplePeriod);
        if (split && points2 > 0) {
            const double start = times.back();
            const double dt2 = time2 / points2;
            for (int k = 1; k <= points2; ++k) times.push_back(start + k * dt2);
            samplesPerPoint2 = SamplesOf(dt2, samplePeriod);
        }
        return;
    }
    // Log spacing: time i is (10^(i * log10(n) / n) - 1) * time / n. For 100 points over 1 s,
    // point 50 is (10 - 1) * 0.01 = 0.09 s and point 99 about 0.945 s. At i = n the formula would
    // give 0.99 s, one time / n short, so the span itself is appended as the last value.
    const int n = points;
    const double d = time / n;
    const double e = std::log10(static_cast<double>(n)) / n;
    times.reserve(n);
    for (int i = 1; i < n; ++i) times.push_back((std::pow(10.0, i * e) - 1.0) * d);
    times.push_back(time);
    // The last gap is the widest one, about 0.055 s in the example above, and samplesPerPoint is
    // taken from it.
    const double before = n > 1 ? times[n - 2] : 0.0;
    samplesPerPoint = SamplesOf(time - before, samplePeriod);
}

// Moves each time onto a whole number of sample periods. The channel count is set before the
// period is read, so the period is the one reported for this count. On a false return the times
// are unchanged.
bool TimeBaseModel::QuantiseTimes() {
    const size_t n = times.size();
    if (n > static_cast<size_t>(kMaxValues)) return false;
    double period = 0.0;
    if (seqMode == 3) {
        if (n > static_cast<size_t>(kMaxPoints) || !m_pda) return false;
        if (m_pdaAcquire) m_pdaAcquire->SetChannelCount(static_cast<int>(n));
        int us = 0;
        if (m_pda->GetIntegrationPeriod(&us) != 0 || us == 0) return false;
        period = us;
    } else {
        if (!m_acquire) return false;
        m_acquire->SetChannelCount(static_cast<int>(n));
        if (m_acquire->GetSamplePeriod(&period) != 0) period = m_acquire->GetCachedSamplePeriod();
    }
    // The negated comparison also turns away NaN, which would otherwise spread through all the
    // times.
    if (!(period > 0.0) || !std::isfinite(period)) return false;
    samplePeriod = period;
    double prev = 0.0;
    for (double& value : times) {
        double k = 1.0;
        // Each step is at least one period, so the times stay strictly rising even where points
        // lie closer than that. With a period of 1 ms, the times 0.2, 0.9 and 3 ms become 1, 2 and
        // 3 ms.
        if (value > prev) k = std::max(1.0, std::trunc((value - prev) / 1e-6 / period + 0.5));
        prev += k * period * 1e-6;
        value = prev;
    }
    return true;
}

Dimension TimeBaseModel::FallbackDimension() { return Dimension("Time -ovs", 0.0, 1.0, 100); }

// On failure timeDimension holds the fallback, not the former list, and the result is false.
bool TimeBaseModel::BuildTimeDimension() {
    BuildTimeValues();
    if (times.empty()) {
        timeDimension = FallbackDimension();
        return false;
    }
    if (!QuantiseTimes()) {
        AppMessageBox(MB_OK, "%s", kTimebaseErrorText);
        timeDimension = FallbackDimension();
        return false;
    }
    // These tokens are the only record of the settings besides the values; ParseTimeDimension
    // searches for the same spellings.
    std::string name = "Time ";
    name += noOversampling ? "-noovs " : "-ovs ";
    if (log) name += "-log ";
    if (split) name += "-splittb ";
    static const char* const kTriggerTokens[] = {"", "-trigger ", "-remotetrigger ", "-pretrigger"};
    if (trigger >= 0 && trigger <= 3) name += kTriggerTokens[trigger];
    if (trigger == 1 && pressureHold) name += "-ptd ";
    Dimension dim(name, static_cast<int>(times.size()));
    for (size_t i = 0; i < times.size(); ++i) dim[static_cast<int>(i)] = static_cast<float>(times[i]);
    timeDimension = dim;
    return true;
}

// Direction 1 takes the settings from the template, and any other value writes them to it. A
// template without a Time dimension leaves the settings alone and still counts as success. On
// writing, nothing is added until the time dimension has been built.
bool TimeBaseModel::ExchangeDataStore(DataStore& templ, int direction) {
    if (direction == 1) {
        const int d = templ.GetDimensionIndex("Time");
        if (d < 0) return true;
        timeDimension = templ.dimensions[d];
        ParseTimeDimension();
        ShowFields();
        PostPointCount();
        return true;
    }
    RecalculateTimebase(0);
    if (!BuildTimeDimension()) return false;
    std::string count = "Count ";
    // The period is stored in tenths of a microsecond, so 2.5 us is written as 25.
    count += support::Format(" -sampleperiod %d ",
                             static_cast<int>(std::trunc(samplePeriod * 10.0 + 0.5)));
    count += noOversampling ? "-noovs " : "-ovs";
    templ.AddProperty(count);
    // With log spacing or two segments no single number of samples fits all points, so the remark
    // is left out.
    if (!log && !split)
        templ.SetRemarkValue("Samples per point", noOversampling
                                                      ? std::string("1 (not oversampled)")
                                                      : support::Format("%d", samplesPerPoint));
    periodText = PeriodText();
    templ.SetRemarkValue("Sample period", periodText);
    // Only the first span counts: 4 s followed by a second segment of 10 s gives false, and so
    // does exactly 5 s.
    LiveKineticSetting = time > 5.0;
    templ.AddDimension(timeDimension);
    return true;
}

void TimeBaseModel::ParseTimeDimension() {
    const std::string& name = timeDimension.GetName();
    // The leading dash belongs to each token. It keeps "-trigger" from matching inside
    // "-remotetrigger" or "-pretrigger", and "-ovs" from matching inside "-noovs".
    auto has = [&](const char* token) { return name.find(token) != std::string::npos; };
    if (has("-log")) {
        log = true;
        split = false;
    }
    if (has("-splittb")) {
        split = true;
        log = false;
    }
    noOversampling = false;
    if (has("-ovs")) noOversampling = false;
    if (has("-noovs")) noOversampling = true;
    trigger = 0;
    if (has("-trigger")) trigger = 1;
    if (has("-remotetrigger")) trigger = 2;
    if (has("-pretrigger")) trigger = 3;
    pressureHold = has("-ptd") && trigger == 1;
    m_host.PostToView(WM_SHU_NOTIFY, 0, pressureHold ? 1 : 0);

    const int n = timeDimension.GetCount();
    const auto& v = timeDimension;
    if (n == 0) {
        split = false;
        return;
    }
    if (!split) {
        points = n;
        time = v[n - 1];
        return;
    }
    if (n == 1) {
        split = false;
        points = 1;
        time = v[0];
        return;
    }
    // The name does not say where the segments meet, so the join is taken to be the first step
    // that differs from the initial one. For 0.01 to 1.00 in steps of 0.01 followed by 1.10, the
    // difference shows at k = 100: the first segment gets 100 points and 1.00 s, the second the
    // rest.
    const double s = static_cast<double>(v[1]) - v[0];
    for (int k = 1; k < n; ++k) {
        const double step = static_cast<double>(v[k]) - v[k - 1];
        // The values are floats: allow for their spacing at this size.
        const double tolerance = std::max(1e-6, 4.0 * FLT_EPSILON * std::fabs(v[k]));
        if (std::fabs(step - s) > tolerance) {
            time = v[k - 1];
            points = k;
            time2 = static_cast<double>(v[n - 1]) - v[k - 1];
            points2 = n - k;
            return;
        }
    }
    // All steps are equal, so there is no join to find and the list is treated as a single
    // segment.
    split = false;
    time = time2 = v[n - 1];
    points = points2 = n;
}

// External (1) and Pre-Trigger (3) need shuType 1. Otherwise the choice falls back to Internal
// (0), and the false return tells the caller that its selection was not kept.
bool TimeBaseModel::SelectTrigger(int index) {
    trigger = index;
    if ((trigger == 1 || trigger == 3) && shuType != 1) {
        trigger = 0;
        AppMessageBox(MB_ICONERROR, "%s", kNoTriggerText);
        return false;
    }
    return true;
}

void TimeBaseModel::OnLogClicked(bool checked) {
    log = checked;
    if (log) {
        split = false;
        points2Text.clear();
        time2Text.clear();
        samples2Text.clear();
    }
}

// The second segment's texts are filled from the remembered numbers only when split was off. If it
// is already on, text being typed is not overwritten.
void TimeBaseModel::OnSplitClicked(bool checked) {
    if (!split) {
        points2Text = support::Format("%d", points2);
        time2Text = support::Format("%g", time2);
    }
    split = checked;
    if (split) {
        log = false;
    } else {
        points2Text.clear();
        time2Text.clear();
        samples2Text.clear();
    }
}

void TimeBaseModel::OnSequencingMode(int mode) {
    const bool changed = mode != seqMode;
    seqMode = mode;
    if (!changed || mode != 3) return;
    // Only a change into mode 3 brings in the PDA's point limit, so other changes leave the counts
    // alone.
    if (FitPdaPoints()) ShowFields();
}

void TimeBaseModel::OnSamplePeriodChanged(double periodUs) {
    if (seqMode != 3) samplePeriod = periodUs;
}

intptr_t TimeBaseModel::OnMessageValue(const PrivateMessage& m) {
    // The pointer is null for any other message. In mode 3 the period belongs to the PDA, and a
    // value from the acquisition device is ignored.
    const msg::Microseconds* period = m.Value<WM_SAMPLE_PERIOD_CHANGED>();
    if (period && seqMode != 3) {
        OnSamplePeriodChanged(period->us);
        m_host.PostToSelf(WM_TIMEBASE_RECALC, 0, 0);
    }
    return 0;
}

intptr_t TimeBaseModel::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_TIMEBASE_RECALC:
        RecalculateTimebase(0);
        return 0;
    case WM_PDA_NOTIFY:
        if (seqMode == 3) {
            samplePeriod = static_cast<unsigned>(wParam);
            m_host.PostToSelf(WM_TIMEBASE_RECALC, 0, 0);
        }
        return 0;
    case WM_SEQUENCING_MODE:
        OnSequencingMode(static_cast<int>(lParam));
        return 0;
    case WM_SHU_CHANGED:
        shuType = static_cast<int>(lParam);
        if (trigger == 1) trigger = 0;
        return 0;
    case WM_ACQUIRE_EVENT:
        // 0 disables the controls, 1 and 2 enable them, and other event numbers leave them as they
        // are.
        if (wParam == 0) controlsEnabled = false;
        if (wParam == 1 || wParam == 2) controlsEnabled = true;
        return 0;
    default:
        return 0;
    }
}
