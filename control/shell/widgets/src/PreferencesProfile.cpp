/*
 * Reads and writes int and string values in QSettings under a section and a key, falling back to
 * the caller's default when a value is missing or, for an int, does not parse.
 */
#include "shell/qt/PreferencesProfile.h"

#include <QSettings>
#include <QVariant>

QString SettingsProfile::SettingsKey(const std::string& section, const std::string& key) {
    QString group = QString::fromStdString(section);
    // QSettings separates groups by '/', so section "A\B" with key "C" is stored under "A/B/C".
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return group + QLatin1Char('/') + QString::fromStdString(key);
}

int SettingsProfile::GetInt(const std::string& section, const std::string& key, int defaultValue) {
    const QVariant value = m_settings.value(SettingsKey(section, key));
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    // Stored as text in the settings file: "-1", "250"; anything else
    // (empty, "abc", "2.5", out of range) keeps the default.
    const int n = value.toString().trimmed().toInt(&ok);
    return ok ? n : defaultValue;
}

void SettingsProfile::WriteInt(const std::string& section, const std::string& key, int value) {
    m_settings.setValue(SettingsKey(section, key), value);
}

std::string SettingsProfile::GetString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) {
    const QVariant value = m_settings.value(SettingsKey(section, key));
    if (!value.isValid())
        return defaultValue;
    // A stored empty string comes back as empty; the default stands in only for a key that is
    // missing.
    return value.toString().toStdString();
}

void SettingsProfile::WriteString(const std::string& section, const std::string& key,
                                  const std::string& value) {
    m_settings.setValue(SettingsKey(section, key), QString::fromStdString(value));
}
