#pragma once
// The per-user profile of the preference record on QSettings: a section
// "Preferences\App" is the group "Preferences/App", texts are stored as
// UTF-8 strings. The program's profile is the user scope of "Orvane Ltd",
// "Quellmark" (support::qt::UserSettings).

#include "shell/PreferenceRecord.h"

#include <QString>

class QSettings;

class SettingsProfile : public PreferenceProfile {
public:
    // Reads and writes settings, which must outlive the profile.
    explicit SettingsProfile(QSettings& settings) : m_settings(settings) {}

    int GetInt(const std::string& section, const std::string& key, int defaultValue) override;
    void WriteInt(const std::string& section, const std::string& key, int value) override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) override;
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;

    // The settings key of a section's key: "Preferences\App", "AutoScale"
    // -> "Preferences/App/AutoScale".
    static QString SettingsKey(const std::string& section, const std::string& key);

private:
    QSettings& m_settings;
};
