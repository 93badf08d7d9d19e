#include "devices/Config.h"

#include "support/CText.h"
#include "support/SafeFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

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
    while (support::GetLineNoCR(m_in, line)) {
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
    return support::LeadingDouble(text);
}

long StrToL(std::string_view text, int base) {
    return support::LeadingInteger<long>(text, base);
}

int AtoI(std::string_view text) {
    return support::LeadingInteger<int>(text);
}

bool WriteConfigFile(const std::string& path, const std::vector<std::string>& lines) {
    return support::WriteFileSafely(path, [&](std::ostream& out) {
        for (const std::string& line : lines)
            out << line << "\r\n";
    });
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
    return showPoint ? support::NumberTextWithPoint(value, precision)
                     : support::NumberText(value, precision);
}

std::string FormatScientific(double value, int digits) {
    return support::SignedScientificText(value, digits);
}

} // namespace devices
