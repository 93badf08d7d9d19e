#include "devices/Config.h"

#include "support/Clock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <sstream>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QM_DEFAULT_QUELLDIR
#define QM_DEFAULT_QUELLDIR "/usr/local/share/quellmark"
#endif

namespace fs = std::filesystem;

namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Appends the components of `relative` to `base`, taking for each missing
// component an existing entry whose name differs only in case.
std::string JoinResolvingCase(const std::string& base, const std::string& relative) {
    std::string current = base;
    bool resolving = true;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        std::string candidate = current + "/" + part;
        std::error_code ec;
        if (resolving && !fs::exists(candidate, ec)) {
            bool found = false;
            for (fs::directory_iterator it(current, ec), last; !ec && it != last;
                 it.increment(ec)) {
                std::string name = it->path().filename().string();
                if (EqualsIgnoreCase(name, part)) {
                    candidate = current + "/" + name;
                    found = true;
                    break;
                }
            }
            if (!found)
                resolving = false;
        }
        current = candidate;
    }
    return current;
}

const char* SkipSpace(const char* p, const char* end) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

} // namespace

std::string ConfigRoot() {
    const char* dir = std::getenv("QuellDir");
    if (dir && *dir)
        return dir;
    return QM_DEFAULT_QUELLDIR;
}

std::string ConfigPath(std::string_view name) {
    std::string relative(name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return JoinResolvingCase(ConfigRoot() + "/Config", relative);
}

Config::Config(std::string_view name) : m_path(ConfigPath(name)) {
    if (Exists())
        m_in.open(m_path, std::ios::in | std::ios::binary);
}

Config::~Config() = default;

bool Config::Exists() const {
    std::error_code ec;
    return fs::is_regular_file(m_path, ec);
}

bool Config::FindLine(std::string_view key, std::string* value) {
    if (!m_in.is_open())
        return false;
    size_t colon = key.find(':');
    std::string_view name = key.substr(0, colon);

    m_in.clear();
    m_in.seekg(0, std::ios::beg);
    std::string line;
    while (std::getline(m_in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line.size() <= name.size() || line.compare(0, name.size(), name) != 0 ||
            line[name.size()] != ':')
            continue;
        if (value) {
            size_t pos = name.size() + 1;
            while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
                ++pos;
            *value = line.substr(pos);
        }
        m_in.clear();
        return true;
    }
    m_in.clear();
    return false;
}

bool Config::Has(std::string_view key) {
    return FindLine(key, nullptr);
}

std::string Config::Get(std::string_view key) {
    if (!m_in.is_open())
        return std::string(key);
    std::string value;
    if (FindLine(key, &value))
        return value;
    size_t colon = key.find(':');
    if (colon != std::string_view::npos && colon + 1 < key.size())
        return std::string(key.substr(colon + 1));
    return std::string(key);
}

bool Config::IsYes(std::string_view key) {
    std::string value = Get(key);
    return value == "yes" || value == "Yes";
}

namespace devices {

double AtoF(std::string_view text) {
    // strtod under the C locale, whatever the locale of the process.
    static locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string copy(text);
    locale_t previous = ::uselocale(cLocale);
    double value = std::strtod(copy.c_str(), nullptr);
    ::uselocale(previous);
    return value;
}

long StrToL(std::string_view text, int base) {
    const char* p = SkipSpace(text.data(), text.data() + text.size());
    const char* end = text.data() + text.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (base == 16 && end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    if (p < end && (*p == '+' || *p == '-'))
        return 0;
    unsigned long long magnitude = 0;
    auto result = std::from_chars(p, end, magnitude, base);
    if (result.ec == std::errc::invalid_argument)
        return 0;
    if (result.ec == std::errc::result_out_of_range)
        return negative ? LONG_MIN : LONG_MAX;
    if (negative) {
        if (magnitude > static_cast<unsigned long long>(LONG_MAX) + 1ULL)
            return LONG_MIN;
        return static_cast<long>(0 - magnitude);
    }
    if (magnitude > static_cast<unsigned long long>(LONG_MAX))
        return LONG_MAX;
    return static_cast<long>(magnitude);
}

int AtoI(std::string_view text) {
    long value = StrToL(text, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

bool WriteConfigFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }

    std::string folder = fs::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    std::string pattern = folder + "/." + fs::path(path).filename().string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;

    mode_t mode = 0644;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    bool ok = ::fchmod(fd, mode) == 0;

    const char* data = text.data();
    size_t left = text.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(name.data(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(name.data());
    return ok;
}

bool WriteBannerOnlyConfig(const std::string& device) {
    Config config("Devices/" + device + ".conf");
    const std::vector<std::string> lines = {
        "###################################################",
        "# " + device + " Control Parameters",
        "#",
        "#",
        "# THIS IS AN AUTOMATICALLY GENERATED FILE",
        "#      *** Do NOT EDIT ***",
        "#",
        "#",
    };
    return WriteConfigFile(config.Path(), lines);
}

int32_t SaturatedInt32(double whole) {
    if (std::isnan(whole))
        return 0;
    if (whole >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (whole <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(whole);
}

std::string FormatDouble(double value, int precision, bool showPoint) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    if (showPoint)
        out << std::showpoint;
    out << std::setprecision(precision) << value;
    return out.str();
}

std::string FormatScientific(double value, int digits) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::scientific << std::showpos << std::showpoint << std::setprecision(digits) << value;
    return out.str();
}

} // namespace devices

void SleepMs(int ms) {
    support::SystemClock().Sleep(support::Clock::Duration(ms > 0 ? ms : 0));
}

Timeout::Timeout(float seconds) : m_start(support::SystemClock().Ticks()) {
    m_duration = devices::SaturatedInt32(std::trunc(static_cast<double>(seconds) * 1000.0));
}

bool Timeout::IsPending() const {
    return support::SystemClock().Ticks() - m_start < m_duration;
}
