#include "devices/MonoCalib.h"

#include "devices/Config.h"
#include "support/CText.h"
#include "support/Diagnostics.h"
#include "support/ProgramTempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <locale>
#include <string_view>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace QLIB {

File::~File() = default;

bool File::Exists() const {
    struct stat info {};
    return !m_path.empty() && ::stat(m_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace QLIB

namespace {

// Deepest binary search accepted before a lookup fails.
constexpr int kMaxSearchDepth = 1024;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsSpace);
}

// The line is the marker word ("BEGIN", "END"), blanks after it allowed.
bool IsMarker(std::string_view line, std::string_view marker) {
    return line.substr(0, marker.size()) == marker && IsBlank(line.substr(marker.size()));
}

bool StartsNumber(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

bool IsLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Moves past the white space and the single separator character before the
// next number. False when no number follows. A letter is never a separator:
// "1O0201" is a damaged number, not the numbers 1 and 0201.
bool SkipSeparator(const char*& p, const char* end, bool first) {
    while (p < end && IsSpace(*p))
        ++p;
    if (!first && p < end && !StartsNumber(*p)) {
        if (IsLetterOrDigit(*p))
            return false;
        ++p; // one separator such as a comma or a tab
        while (p < end && IsSpace(*p))
            ++p;
    }
    return p < end && StartsNumber(*p);
}

// A number in range as the C library reads it, ending where the line does or
// at a character that cannot belong to a number ("2.0x" is no number).
template <class T> bool ParseNumber(const char*& p, const char* end, T& value) {
    const auto [next, ec] = support::ReadNumber(p, end, value);
    if (ec != std::errc())
        return false;
    if (next < end && (IsLetterOrDigit(*next) || *next == '.'))
        return false;
    p = next;
    return true;
}

struct Row {
    int32_t wavelength;
    int32_t drive1;
    int32_t drive2;
    int32_t slit;
    float coefficient;
};

// Five numbers, the coefficient finite. What follows the fifth after a blank
// or a separator (a sixth column, a remark) is no part of the row.
bool ParseRow(const std::string& line, Row& row) {
    const char* p = line.data();
    const char* end = p + line.size();
    return SkipSeparator(p, end, true) && ParseNumber(p, end, row.wavelength) &&
           SkipSeparator(p, end, false) && ParseNumber(p, end, row.drive1) &&
           SkipSeparator(p, end, false) && ParseNumber(p, end, row.drive2) &&
           SkipSeparator(p, end, false) && ParseNumber(p, end, row.slit) &&
           SkipSeparator(p, end, false) && ParseNumber(p, end, row.coefficient) &&
           std::isfinite(row.coefficient);
}

std::string Tenths(int64_t tenths) {
    const int64_t whole = tenths / 10;
    const int64_t part = tenths % 10 < 0 ? -(tenths % 10) : tenths % 10;
    return (tenths < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(part);
}

// Round half away from zero into the 32-bit range.
int32_t RoundSteps(double value) {
    return devices::SaturatedInt32(std::round(value));
}

// The C library's 24-character time text ("Sun Dec 13 22:59:26 2026") of the
// local time, with English names whatever the locale.
std::string CTimeText(std::time_t now) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    if (!::localtime_r(&now, &local))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, 1900 + local.tm_year);
    return text;
}

} // namespace

std::string MonoCalib::DefaultTemperatureLogPath() {
    // Only the program's private folder: the usual name in a shared folder
    // may be another account's, or a link set by one.
    const std::string folder = support::ProgramTempFolder();
    return folder.empty() ? std::string() : folder + "/CalTempr.LOG";
}

MonoCalib::MonoCalib(const std::string& logPath) {
    if (logPath.empty())
        return;
    std::error_code ec;
    fs::path folder = fs::path(logPath).parent_path();
    if (!folder.empty())
        fs::create_directories(folder, ec);
    m_log.open(logPath, std::ios::out | std::ios::app | std::ios::binary);
    m_log.imbue(std::locale::classic());
}

MonoCalib::~MonoCalib() = default;

bool MonoCalib::Open(const std::string& name) {
    if (m_opened)
        return true;
    m_relativeName = "Devices\\" + name;
    Config config(m_relativeName);
    if (!config.Exists()) {
        Refuse(rc::kMonoCalFileMissing, 0, "the file does not exist");
        return false;
    }
    m_file.SetPath(config.Path());
    m_fileFound = true;
    if (Load() != rc::kOk)
        return false;
    m_opened = true;
    return true;
}

ResultCode MonoCalib::Load() {
    // A failed load keeps the whole calibration loaded before, keys included.
    const float calTemp = m_calTemp;
    const float drive1Factor = m_drive1Factor;
    const float drive2Factor = m_drive2Factor;
    const double slitAdjustment = m_slitAdjustment;
    ResultCode result = ReadKeys();
    if (result == rc::kOk)
        result = LoadTable();
    if (result != rc::kOk) {
        m_calTemp = calTemp;
        m_drive1Factor = drive1Factor;
        m_drive2Factor = drive2Factor;
        m_slitAdjustment = slitAdjustment;
    }
    return result;
}

ResultCode MonoCalib::ReadKeys() {
    if (!m_fileFound || !m_file.Exists())
        return rc::kMonoCalFileMissing;
    Config config(m_relativeName);
    m_calTemp = static_cast<float>(devices::AtoF(config.Get("CalTemp:25.0")));
    m_drive1Factor = static_cast<float>(devices::AtoF(config.Get("Drive1CalFactor:0.0")));
    m_drive2Factor = static_cast<float>(devices::AtoF(config.Get("Drive2CalFactor:0.0")));
    m_slitAdjustment = devices::AtoF(config.Get("SlitAdjustmentFactor:1.0"));
    return rc::kOk;
}

ResultCode MonoCalib::Refuse(ResultCode code, int line, const std::string& why) {
    m_loadError = m_relativeName.empty() ? m_file.Path() : m_relativeName;
    if (line > 0)
        m_loadError += ", line " + std::to_string(line);
    m_loadError += ": " + why;
    support::ReportDiagnostic("Mono: the calibration table was refused: " + m_loadError);
    return code;
}

ResultCode MonoCalib::LoadTable() {
    m_loadError.clear();
    if (!m_file.Exists())
        return Refuse(rc::kMonoCalFileMissing, 0, "the file does not exist");
    std::ifstream in(m_file.Path(), std::ios::binary);
    if (!in)
        return Refuse(rc::kMonoCalFileMissing, 0, "the file cannot be read");

    // One pass: the rows are parsed as they are read, so a file that changes
    // between two passes cannot overrun what was counted.
    std::string line;
    int lineNumber = 0;
    bool begun = false;
    while (support::GetLineNoCR(in, line)) {
        ++lineNumber;
        if (IsMarker(line, "BEGIN")) {
            begun = true;
            break;
        }
    }
    if (!begun)
        return Refuse(rc::kMonoCalibrationData, 0, "there is no BEGIN line");

    // Every drive position is found by its row's place in the table, so the
    // rows must run one per 0.1 nm without a gap, a repeat or a swap, and
    // drive 1 in one direction throughout.
    std::vector<int32_t> wavelengths, drive1, drive2, slit;
    std::vector<float> coefficients;
    int wavelengthStep = 0; // +1 or -1 tenth per row, from the second row on
    int drive1Direction = 0;
    bool ended = false;
    while (support::GetLineNoCR(in, line)) {
        ++lineNumber;
        if (IsMarker(line, "END")) {
            ended = true;
            break;
        }
        if (!line.empty() && line[0] == '#')
            continue;
        if (IsBlank(line))
            continue;
        Row row{};
        if (!ParseRow(line, row))
            return Refuse(rc::kMonoCalibrationData, lineNumber,
                          "the row is not five numbers (wavelength, drive 1, drive 2, slit, "
                          "coefficient)");
        if (!wavelengths.empty()) {
            const int64_t change = int64_t(row.wavelength) - wavelengths.back();
            if (wavelengthStep == 0 && (change == 1 || change == -1))
                wavelengthStep = static_cast<int>(change);
            if (change != wavelengthStep)
                return Refuse(rc::kMonoCalibrationData, lineNumber,
                              Tenths(row.wavelength) + " nm follows " + Tenths(wavelengths.back()) +
                                  " nm; the rows must run one per 0.1 nm in order");
            const int64_t steps = int64_t(row.drive1) - drive1.back();
            const int direction = steps > 0 ? 1 : steps < 0 ? -1 : 0;
            if (drive1Direction == 0)
                drive1Direction = direction;
            else if (direction != 0 && direction != drive1Direction)
                return Refuse(rc::kMonoCalibrationData, lineNumber,
                              "the drive-1 position " + std::to_string(row.drive1) +
                                  " turns back; the positions must run in one direction");
        }
        wavelengths.push_back(row.wavelength);
        drive1.push_back(row.drive1);
        drive2.push_back(row.drive2);
        slit.push_back(row.slit);
        coefficients.push_back(row.coefficient);
    }
    if (!ended)
        return Refuse(rc::kMonoCalibrationData, lineNumber,
                      "the table has no END line; the file may be cut");
    if (wavelengths.empty())
        return Refuse(rc::kMonoCalibrationData, lineNumber, "the table has no rows");

    m_wavelengths = std::move(wavelengths);
    m_drive1 = std::move(drive1);
    m_drive2 = std::move(drive2);
    m_slit = std::move(slit);
    m_coefficients = std::move(coefficients);
    m_loaded = true;
    return rc::kOk;
}

MonoCalRecord MonoCalib::Corrected(int row, bool gated) const {
    MonoCalRecord record;
    size_t i = static_cast<size_t>(row);
    double dT = static_cast<double>(m_calTemp) - m_currentTemp;
    if (gated && (m_currentTemp < 10.0f || m_currentTemp > 70.0f))
        dT = 0.0;
    double c = static_cast<double>(m_coefficients[i]) * dT;
    record.wavelength = m_wavelengths[i];
    record.drive1.steps = RoundSteps(m_drive1[i] + std::round(m_drive1Factor * c));
    record.drive2.steps = RoundSteps(m_drive2[i] + std::round(m_drive2Factor * c));
    record.slit.steps = RoundSteps(m_slit[i] * m_slitAdjustment);
    return record;
}

MonoCalRecord MonoCalib::StepsAt(int32_t wavelength) const {
    if (!m_loaded || m_wavelengths.empty())
        return {};
    // The table runs from its first row in one direction, 0.1 nm per row.
    const int32_t first = m_wavelengths.front();
    bool ascending = m_wavelengths.back() >= first;
    int64_t index = ascending ? int64_t(wavelength) - first : int64_t(first) - wavelength;
    if (index < 0 || index >= static_cast<int64_t>(m_wavelengths.size()))
        return {};
    // The row found by its place must be the one asked for.
    if (m_wavelengths[static_cast<size_t>(index)] != wavelength)
        return {};
    return Corrected(static_cast<int>(index), false);
}

MonoCalRecord MonoCalib::StepsFor(int32_t wavelength) const {
    if (!m_loaded)
        return {};
    int index = Search(0, wavelength);
    if (index < 0)
        return {};
    return Corrected(index, true);
}

MonoCalRecord MonoCalib::WavelengthFor(int32_t drive1Steps) const {
    if (!m_loaded)
        return {};
    int index = Search(1, drive1Steps);
    if (index < 0)
        return {};
    size_t i = static_cast<size_t>(index);
    MonoCalRecord record;
    record.wavelength = m_wavelengths[i];
    record.drive1.steps = m_drive1[i];
    record.drive2.steps = m_drive2[i];
    record.slit.steps = m_slit[i];
    return record;
}

int MonoCalib::Search(int column, int32_t key) const {
    const std::vector<int32_t>& keys = column == 0 ? m_wavelengths : m_drive1;
    if (keys.empty())
        return -1;
    size_t first = 0;
    size_t last = keys.size() - 1;
    int32_t a = keys[first];
    int32_t b = keys[last];
    bool ascending = b >= a;
    if (key < std::min(a, b) || key > std::max(a, b))
        return -1;
    for (int depth = 1; depth <= kMaxSearchDepth; ++depth) {
        size_t mid = (first + last) / 2;
        if (keys[mid] == key)
            return static_cast<int>(mid);
        if (mid == first || mid == last) {
            if (key == keys[first])
                return static_cast<int>(first);
            if (key == keys[last])
                return static_cast<int>(last);
            return static_cast<int>(mid);
        }
        bool beyond = ascending ? key > keys[mid] : key < keys[mid];
        if (beyond)
            first = mid;
        else
            last = mid;
    }
    return -1;
}

void MonoCalib::LogTemperature(float degrees) {
    m_currentTemp = degrees;
    if (!m_log.is_open())
        return;
    m_lastStamp = CTimeText(std::time(nullptr));
    m_log << m_lastStamp + " CalibTemperature: " + support::NumberText(degrees) + "\r\n";
    m_log.flush();
}
