// Drive-profile analysis of a stopped-flow shot.
//
// A profile of drive d is the list of samples (t[i], p[i]), i = 0..n-1. The
// time at which the profile reaches P (searching on from a start index) is:
// the first i with p[i] >= P; t[0] when that is i = 0; the linear
// interpolation t[i-1] + (P - p[i-1]) (t[i] - t[i-1]) / (p[i] - p[i-1]) for
// any other i; the last time when no sample reaches P.
//
// Volumes per transducer count: k1 = (syringe 1 + syringe 2) x ulspercntperml
// for drive 1, k2 = (syringe 3 + syringe 4) x ulspercntperml for drive 2,
// ks = stop-syringe volume x ulspercntperml.
//
// Single mix (drive 2, k = k2, or ks with a stop transducer):
//   P1 = p[last] - (cell + dead)/k, P2 = p[last] - dead/k;
//   dead time = -(T(P1) + T(P2))/2; volume = k (p[last] - p[0]).
// Sequential mix without a stop transducer (both drives): P1, P2 on drive 2
//   as above with k2; travel2 = p2[last] - p2[0];
//   P3 = p1[last] - (aging - (travel2 - A) v4 u)/k1,
//   P4 = p1[last] - (aging - (travel2 - B) v4 u)/k1 with A = (cell + dead)/k2,
//   B = dead/k2; dead time = -(T1 + T2)/2, aging time = ((T1 + T2) - T4 - T3)/2;
//   warns rc::kShuAgingLoopEmptied when P4 lies above p1[last].
// Sequential mix with a stop transducer (drive 2, k = ks): the knee (the
//   flattest step after the first 5 % of the samples) splits the push of
//   drive 1 from that of drive 2; backward searches for the dead, cell and
//   syringe-4 volumes give TA..TD; dead time = -(TA + TB)/2,
//   aging time = -(TC + TD)/2 - dead time.
// Flow rate: the slope of drive 2 near its end (samples (1, 0) for 2 samples,
//   (n-1, n/2) below 21, else (n-1, n-21)) x the pushing volume x
//   ulspercntperml / 1000.

#include "devices/Kshu.h"
#include "devices/Sshu.h"

#include "devices/Config.h"
#include "support/CText.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr const char* kConfigName = "Devices/KSHU.conf";

// A text on one line of the configuration file: line breaks become spaces.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

struct Profile {
    std::vector<double> t;
    std::vector<double> p;
    // Samples usable for the analysis: both lists have them.
    size_t Count() const { return std::min(t.size(), p.size()); }
};

struct Reached {
    double time;
    size_t index; // where the search stopped (Count() when nothing reached)
};

Reached TimeReaching(const Profile& profile, double level, size_t start) {
    size_t n = profile.Count();
    size_t i = start;
    while (i < n && !(profile.p[i] >= level))
        ++i;
    if (i >= n)
        return {profile.t[n - 1], n};
    if (i == 0)
        return {profile.t[0], 0};
    double dp = profile.p[i] - profile.p[i - 1];
    // p[i-1] < level <= p[i], so dp > 0 for finite samples.
    double time = dp > 0.0 ? profile.t[i - 1] +
                                 (level - profile.p[i - 1]) * (profile.t[i] - profile.t[i - 1]) / dp
                           : profile.t[i];
    return {time, i};
}

// The last index at or before `from` with p[i] <= level; -1 when the
// search runs past index 0.
long LastAtOrBelow(const Profile& profile, double level, long from) {
    for (long i = from; i >= 0; --i) {
        if (level >= profile.p[static_cast<size_t>(i)])
            return i;
    }
    return -1;
}

// A count: value + 0.5 truncated.
double Count(double value) {
    return std::trunc(value + 0.5);
}

} // namespace

// ---------------------------------------------------------------- KSHU

KSHU::KSHU() = default;

KSHU::~KSHU() = default;

bool KSHU::Initialise() {
    if (m_initialised)
        return true;
    ReadConfig();
    m_shotCount = m_maxShots;
    m_initialised = true;
    return true;
}

const char* KSHU::GetName() {
    return "Device";
}

ResultCode KSHU::ReadConfig() {
    Config config(kConfigName);
    if (!config.Exists())
        return rc::kOk;
    for (int i = 0; i < kSyringeCount; ++i) {
        std::string n = std::to_string(i + 1);
        m_solution[i] = config.Get("solution" + n);
        m_concentration[i] = devices::AtoF(config.Get("concentration" + n));
        m_concentrationUnits[i] = config.Get("concentrationUnits" + n);
    }
    m_pathLength = devices::AtoF(config.Get("pathLength"));
    m_cellType = config.Get("cellType");
    m_cellVolume = devices::AtoF(config.Get("cellVolume"));
    m_deadVolume = devices::AtoF(config.Get("deadVolume"));
    m_agingVolume = devices::AtoF(config.Get("agingVolume"));
    for (int i = 0; i < kSyringeCount; ++i)
        SetSyringeVolume(i, devices::AtoF(config.Get("syringeVolume" + std::to_string(i + 1))));
    m_stopSyringeVolume = devices::AtoF(config.Get("stopSyringeVolume:1.0"));
    m_ptdAutomatic = config.IsYes("ptdAutomatic");
    m_ptdMaxHold = devices::AtoI(config.Get("ptdMaxHold"));
    m_ptdOffset = devices::AtoI(config.Get("ptdOffset"));
    m_maxShots = devices::AtoI(config.Get("maxnshots:25"));
    if (m_maxShots == 0)
        m_maxShots = 25;
    config.Get("hasAnyTransducer"); // read, not kept
    m_hasStopTransducer = devices::AtoI(config.Get("hasStopTransducer")) != 0;
    double scale = devices::AtoF(config.Get("ulspercntperml"));
    if (scale != 0.0)
        m_ulsPerCountPerMl = scale;
    return rc::kOk;
}

ResultCode KSHU::WriteConfig() {
    Config config(kConfigName);
    std::vector<std::string> lines = {
        "#",
        "# Generic sample handling parameters.",
        "#",
        "# THIS IS AN AUTOMATICALLY GENERATED FILE",
        "#     **** DO NOT EDIT ****",
        "#",
    };
    for (int i = 0; i < kSyringeCount; ++i)
        lines.push_back("solution" + std::to_string(i + 1) + ":" + OneLine(m_solution[i]));
    for (int i = 0; i < kSyringeCount; ++i)
        lines.push_back("concentration" + std::to_string(i + 1) + ":" +
                        support::ShortestNumberText(m_concentration[i]));
    for (int i = 0; i < kSyringeCount; ++i)
        lines.push_back("concentrationUnits" + std::to_string(i + 1) + ":" +
                        OneLine(m_concentrationUnits[i]));
    lines.push_back("pathLength:" + support::ShortestNumberText(m_pathLength));
    lines.push_back("cellType:" + OneLine(m_cellType));
    lines.push_back("cellVolume:" + support::ShortestNumberText(m_cellVolume));
    lines.push_back("deadVolume:" + support::ShortestNumberText(m_deadVolume));
    lines.push_back("agingVolume:" + support::ShortestNumberText(m_agingVolume));
    for (int i = 0; i < kSyringeCount; ++i)
        lines.push_back("syringeVolume" + std::to_string(i + 1) + ":" +
                        support::ShortestNumberText(m_syringeVolume[i]));
    lines.push_back("stopSyringeVolume:" + support::ShortestNumberText(m_stopSyringeVolume));
    lines.push_back(std::string("ptdAutomatic:") + (m_ptdAutomatic ? "yes" : "no"));
    lines.push_back("ptdMaxHold:" + std::to_string(m_ptdMaxHold));
    lines.push_back("ptdOffset:" + std::to_string(m_ptdOffset));
    lines.push_back("maxnshots:" + std::to_string(m_maxShots));
    lines.push_back(std::string("hasAnyTransducer:") + (HasTransducer() ? "1" : "0"));
    lines.push_back(std::string("hasStopTransducer:") + (m_hasStopTransducer ? "1" : "0"));
    lines.push_back("ulspercntperml:" + support::ShortestNumberText(m_ulsPerCountPerMl));
    lines.push_back("#");
    lines.push_back("# End of KSHU.conf");
    return devices::WriteConfigFile(config.Path(), lines) ? rc::kOk : rc::kFailed;
}

bool KSHU::IsBusy() {
    return false;
}

ResultCode KSHU::GetTemperature(float* degrees) {
    if (degrees)
        m_callbacks.Fire(1, devices::PackFloat(*degrees));
    return rc::kOk;
}

int KSHU::QueryCapability(int) {
    return 1;
}

bool KSHU::IsKinetic() {
    return true;
}

ResultCode KSHU::StartTimers() {
    m_callbacks.Fire(0, devices::PackInt(m_shotCount));
    return rc::kOk;
}

ResultCode KSHU::StartDelays() {
    return rc::kOk;
}

int KSHU::SetShotCount(int count) {
    m_shotCount = count;
    return m_shotCount;
}

int KSHU::GetShotCount() {
    return m_shotCount;
}

void KSHU::SetMaxShots(int count) {
    m_maxShots = count;
}

int KSHU::GetMaxShots() {
    return m_maxShots;
}

bool KSHU::HasTransducer() {
    return true;
}

void KSHU::Reserved42() {}

void KSHU::SetSolution(int syringe, const std::string& name) {
    if (ValidSyringe(syringe))
        m_solution[syringe] = name;
}

std::string KSHU::GetSolution(int syringe) const {
    return ValidSyringe(syringe) ? m_solution[syringe] : "Invalid syringe";
}

void KSHU::SetConcentration(int syringe, double value) {
    if (ValidSyringe(syringe))
        m_concentration[syringe] = value;
}

double KSHU::GetConcentration(int syringe) const {
    return ValidSyringe(syringe) ? m_concentration[syringe] : -1.0;
}

void KSHU::SetConcentrationUnits(int syringe, const std::string& units) {
    if (ValidSyringe(syringe))
        m_concentrationUnits[syringe] = units;
}

std::string KSHU::GetConcentrationUnits(int syringe) const {
    return ValidSyringe(syringe) ? m_concentrationUnits[syringe] : "";
}

void KSHU::SetSyringeVolume(int syringe, double volume) {
    if (ValidSyringe(syringe))
        m_syringeVolume[syringe] = volume < kMinSyringeVolume ? kMinSyringeVolume : volume;
}

double KSHU::GetSyringeVolume(int syringe) const {
    return ValidSyringe(syringe) ? m_syringeVolume[syringe] : -1.0;
}

void KSHU::SetStopSyringeVolume(double value) {
    if (value >= 0.0)
        m_stopSyringeVolume = value;
}

int KSHU::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return m_callbacks.Register(channel, callback, context);
}

int KSHU::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    return m_callbacks.Unregister(channel, callback, context);
}

ResultCode KSHU::ReadStopTransducer(KshuTransducerRecord* record) {
    if (!HasTransducer())
        return kNoTransducerData;
    if (!record)
        return rc::kShuNullPointer;

    const bool sequential = m_twoDrive;
    const bool stop = m_hasStopTransducer;
    const int drives = sequential && !stop ? 3 : 2;
    record->twoDrive = sequential ? 1 : 0;
    record->hasStopTransducer = stop ? 1 : 0;
    record->drives = drives;
    record->cellVolume = static_cast<float>(m_cellVolume);
    record->agingVolume = static_cast<float>(m_agingVolume);

    Profile drive1, drive2;
    if (drives & 1) {
        ResultCode result = ReadDriveProfile(1, &drive1.t, &drive1.p, 0);
        if (result != rc::kOk)
            return result;
    }
    if (drives & 2) {
        ResultCode result = ReadDriveProfile(2, &drive2.t, &drive2.p, 0);
        if (result != rc::kOk)
            return result;
    }

    const double u = m_ulsPerCountPerMl;
    const double k1 = (m_syringeVolume[0] + m_syringeVolume[1]) * u;
    const double k2 = (m_syringeVolume[2] + m_syringeVolume[3]) * u;
    const double ks = m_stopSyringeVolume * u;
    const double cell = m_cellVolume;
    const double dead = m_deadVolume;

    ResultCode outcome = rc::kOk;
    if (!sequential) {
        // Single mix.
        size_t n = drive2.Count();
        if (n < 2)
            return kDriveProfileError;
        double k = stop ? ks : k2;
        if (stop ? !(k > 0.0) : k == 0.0)
            return rc::kShuDivideByZero;
        const std::vector<double>& p = drive2.p;
        double p1 = p[n - 1] - (cell + dead) / k;
        double p2 = p[n - 1] - dead / k;
        Reached t1 = TimeReaching(drive2, p1, 0);
        Reached t2 = TimeReaching(drive2, p2, t1.index);
        record->deadTime = static_cast<float>(-(t1.time + t2.time) / 2.0);
        record->drive1Volume = 0.0f;
        record->drive2Volume = static_cast<float>(k * (p[n - 1] - p[0]));
        record->totalVolume = record->drive2Volume;
    } else if (!stop) {
        // Sequential mix: drive 1 pushes through the aging loop.
        size_t n2 = drive2.Count();
        size_t n1 = drive1.Count();
        if (n2 < 2)
            return kDriveProfileError;
        if (k2 == 0.0 || k1 == 0.0)
            return rc::kShuDivideByZero;
        if (n1 < 1)
            return kDriveProfileError;
        const std::vector<double>& p2s = drive2.p;
        const std::vector<double>& p1s = drive1.p;
        double a = (cell + dead) / k2;
        double b = dead / k2;
        double p1 = p2s[n2 - 1] - a;
        double p2 = p2s[n2 - 1] - b;
        double travel2 = p2s[n2 - 1] - p2s[0];
        double v4u = m_syringeVolume[3] * u;
        double p3 = p1s[n1 - 1] - (m_agingVolume - (travel2 - a) * v4u) / k1;
        double p4 = p1s[n1 - 1] - (m_agingVolume - (travel2 - b) * v4u) / k1;
        Reached t3 = TimeReaching(drive1, p3, 0);
        Reached t4 = TimeReaching(drive1, p4, t3.index);
        Reached t1 = TimeReaching(drive2, p1, 0);
        Reached t2 = TimeReaching(drive2, p2, t1.index);
        double deadTime = -(t1.time + t2.time) / 2.0;
        record->deadTime = static_cast<float>(deadTime);
        record->agingTime = static_cast<float>(((t1.time + t2.time) - t4.time - t3.time) / 2.0);
        record->drive1Volume = static_cast<float>((p1s[n1 - 1] - p1s[0]) * k1);
        record->drive2Volume = static_cast<float>(k2 * travel2);
        record->totalVolume = record->drive1Volume + record->drive2Volume;
        if (p4 > p1s[n1 - 1])
            outcome = rc::kShuAgingLoopEmptied;
    } else {
        // Sequential mix seen by the stop-syringe transducer alone.
        size_t n = drive2.Count();
        const std::vector<double>& t = drive2.t;
        const std::vector<double>& p = drive2.p;
        long knee = -1;
        double flattest = std::numeric_limits<double>::infinity();
        bool zeroStep = false;
        for (size_t i = static_cast<size_t>(n * 5.0 / 100.0); i + 1 < n; ++i) {
            double dt = t[i + 1] - t[i];
            if (dt == 0.0) {
                zeroStep = true;
                break;
            }
            double slope = (p[i + 1] - p[i]) / dt;
            if (knee < 0 || slope < flattest) {
                flattest = slope;
                knee = static_cast<long>(i + 1);
            }
        }
        if (!(ks > 0.0) || zeroStep)
            return rc::kShuDivideByZero;
        if (knee < 0)
            return kDriveProfileError;
        size_t kn = static_cast<size_t>(knee);
        long last = static_cast<long>(n) - 1;
        record->drive1Volume = static_cast<float>((p[kn] - p[0]) * ks);
        record->drive2Volume = static_cast<float>((p[n - 1] - p[kn]) * ks);
        record->totalVolume = record->drive1Volume + record->drive2Volume;

        double d = Count(dead / ks);
        double c = Count(cell / ks);
        double g = Count(m_syringeVolume[3] / ks);
        long ia = LastAtOrBelow(drive2, p[n - 1] - d, last);
        if (ia < 0)
            return kDriveProfileError;
        long ib = LastAtOrBelow(drive2, p[static_cast<size_t>(ia)] - c, ia);
        if (ib < 0)
            return kDriveProfileError;
        long j = LastAtOrBelow(drive2, p[kn] - g, knee);
        if (j < 0)
            return kDriveProfileError;
        long ic = LastAtOrBelow(drive2, p[static_cast<size_t>(j)] - d, j - 1);
        if (ic < 0)
            return kDriveProfileError;
        long id = LastAtOrBelow(drive2, p[static_cast<size_t>(ic)] - c, ic);
        if (id < 0)
            return kDriveProfileError;
        double ta = t[static_cast<size_t>(ia)], tb = t[static_cast<size_t>(ib)];
        double tc = t[static_cast<size_t>(ic)], td = t[static_cast<size_t>(id)];
        double deadTime = -(ta + tb) / 2.0;
        record->deadTime = static_cast<float>(deadTime);
        record->agingTime = static_cast<float>(-(tc + td) / 2.0 - deadTime);
    }

    // Flow rate from the end of drive 2's push.
    double slope = 0.0;
    size_t n = drive2.p.size();
    if (drive2.t.size() == n && n > 1) {
        size_t later = n == 2 ? 1 : n - 1;
        size_t earlier = n == 2 ? 0 : (n < 21 ? n / 2 : n - 21);
        double dt = drive2.t[later] - drive2.t[earlier];
        if (dt == 0.0)
            return rc::kShuDivideByZero;
        slope = (drive2.p[later] - drive2.p[earlier]) / dt;
    }
    double volume = stop ? m_stopSyringeVolume : m_syringeVolume[2] + m_syringeVolume[3];
    record->flowRate = static_cast<float>(slope * volume * u / 1000.0);
    return outcome;
}

// ---------------------------------------------------------------- SSHU

SSHU::SSHU() = default;

SSHU::~SSHU() = default;

void SSHU::SetSyringeName(int syringe, const std::string& name) {
    if (Valid(syringe))
        m_syringes[syringe - 1].name = name;
}

std::string SSHU::GetSyringeName(int syringe) const {
    return Valid(syringe) ? m_syringes[syringe - 1].name : "Invalid syringe";
}

void SSHU::SetConcentration(int syringe, double value) {
    if (Valid(syringe))
        m_syringes[syringe - 1].concentration = value;
}

double SSHU::GetConcentration(int syringe) const {
    return Valid(syringe) ? m_syringes[syringe - 1].concentration : -1.0;
}

void SSHU::SetSolution(int syringe, const std::string& solution) {
    if (Valid(syringe))
        m_syringes[syringe - 1].solution = solution;
}

std::string SSHU::GetSolution(int syringe) const {
    return Valid(syringe) ? m_syringes[syringe - 1].solution : "";
}

void SSHU::SetSyringeVolume(int syringe, double volume) {
    if (Valid(syringe))
        m_syringes[syringe - 1].volume = volume < 1e-6 ? 1e-6 : volume;
}

double SSHU::GetSyringeVolume(int syringe) const {
    return Valid(syringe) ? m_syringes[syringe - 1].volume : -1.0;
}

void SSHU::SetRemainingVolume(int syringe, double volume) {
    if (Valid(syringe))
        m_syringes[syringe - 1].remaining = volume;
}

double SSHU::GetRemainingVolume(int syringe) const {
    return Valid(syringe) ? m_syringes[syringe - 1].remaining : -1.0;
}

void SSHU::SetShotVolume(int syringe, double volume) {
    if (!Valid(syringe))
        return;
    m_syringes[syringe - 1].shot = volume;
    UpdateShotCount();
}

double SSHU::GetShotVolume(int syringe) const {
    return Valid(syringe) ? m_syringes[syringe - 1].shot : -1.0;
}

void SSHU::SetFillVolume(int syringe, double volume) {
    if (Valid(syringe) && volume >= 0.0)
        m_syringes[syringe - 1].fill = volume;
}

double SSHU::GetFillVolume(int syringe) const {
    return Valid(syringe) ? m_syringes[syringe - 1].fill : -1.0;
}

void SSHU::SetDriveDelay(int syringe, double ms) {
    if (Valid(syringe))
        m_syringes[syringe - 1].delay = ms;
}

double SSHU::GetDriveDelay(int syringe) const {
    return Valid(syringe) ? m_syringes[syringe - 1].delay : -1.0;
}

void SSHU::SetMixingRatio(int ratio) {
    for (int r : {1, 2, 5, 10, 20, 50, 100, 200}) {
        if (r == ratio)
            m_mixingRatio = ratio;
    }
}

int SSHU::RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    if (!Valid(channel))
        return channel - kSyringeCount;
    return m_callbacks[channel - 1].Register(callback, context);
}

int SSHU::UnregisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) {
    if (!Valid(channel))
        return channel - kSyringeCount;
    return m_callbacks[channel - 1].Unregister(callback, context);
}

int SSHU::UpdateShotCount() {
    double shots = 10000.0;
    for (const Syringe& s : m_syringes) {
        if (s.shot > 0.0)
            shots = std::min(shots, std::trunc(s.remaining / s.shot + 1e-6));
    }
    m_shotCount = shots > 9999.0 || !(shots >= -1e9) ? 0 : static_cast<int32_t>(shots);
    return m_shotCount;
}

// ---------------------------------------------------------------- SSHUDevice

SSHUDevice::~SSHUDevice() = default;
