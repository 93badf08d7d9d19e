#pragma once
// Device configuration files and the configuration folder. (The timing
// helpers that devices use for their waits, SleepMs and Timeout, are in
// support/Clock.h.)
//
// A configuration file holds one entry per line: a key, a colon, then the
// value (spaces and tabs after the colon skipped). Lines beginning with "#"
// are comments. Keys are case-sensitive; the first matching line wins.

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// The configuration root: $QuellDir, or the installed share/quellmark folder
// when the variable is unset or empty.
std::string ConfigRoot();
// Full path of a configuration file named relative to the "Config" folder
// below the root ("Devices/PDA.conf", "Devices\MonoCal.conf"): a backslash
// in the name is a folder separator. When the exact path does not exist, an
// existing file or folder whose name differs only in case is used instead.
std::string ConfigPath(std::string_view name);

class Config {
public:
    // Builds the path and opens the file for reading; a missing file is no
    // failure, the object is then simply not open.
    explicit Config(std::string_view name);
    virtual ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // The full path, for writers that replace the file.
    const std::string& Path() const { return m_path; }
    // The path names an existing regular file (tested afresh on each call).
    bool Exists() const;
    // The file was opened for reading at construction.
    bool IsOpen() const { return m_in.is_open(); }

    // A non-comment line with this key exists. Only the part of `key` before
    // its first colon counts.
    bool Has(std::string_view key);

    // `key` is a key name, optionally followed by ":" and a default value
    // ("samplePeriod:250"). Answers:
    //  - file not open: `key` itself, unchanged;
    //  - key found: the line's value;
    //  - key absent with a default (at least one character after the colon):
    //    the default;
    //  - key absent without a default: `key` itself.
    // A numeric conversion of the key text gives 0, so readers that need
    // their defaults when the file is missing test Exists() first.
    std::string Get(std::string_view key);

    // Get(key) is exactly "yes" or "Yes".
    bool IsYes(std::string_view key);

private:
    bool FindLine(std::string_view key, std::string* value);

    std::string m_path;
    std::ifstream m_in;
};

// Number conversions of configuration values in the C locale, whatever the
// process locale (support/CText.h): the longest leading number is used
// (leading white space skipped) and 0 is the answer when there is none, as
// atof/atoi/strtol do; a number beyond the range gives the nearer end of it
// (an infinity for AtoF).
namespace devices {
double AtoF(std::string_view text);
int AtoI(std::string_view text);
long StrToL(std::string_view text, int base);

// Replaces the file at `path` with the given lines, each ended by CR LF,
// through the support library's safe writer (support/SafeFile.h): a failed
// write leaves the old file whole, a replaced file keeps its mode and owner,
// and a symbolic link is written through. False when the file cannot be
// written (the folder is not created).
bool WriteConfigFile(const std::string& path, const std::vector<std::string>& lines);

// Writes "Devices/<device>.conf" as the devices without settings of their own
// keep it: the generated-file banner with the device's name, nothing more.
bool WriteBannerOnlyConfig(const std::string& device);

// A whole number as a 32-bit integer: NaN gives 0, a value beyond the range
// the nearer end of it.
int32_t SaturatedInt32(double whole);

// Number texts in the C locale: printf-style "%.*g", with showPoint "%#.*g".
std::string FormatDouble(double value, int precision, bool showPoint = false);
// printf-style "%+.*e": sign, one digit, point, `digits` digits, exponent.
std::string FormatScientific(double value, int digits);
} // namespace devices
