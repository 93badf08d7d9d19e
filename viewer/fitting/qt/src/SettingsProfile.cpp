/*
 * Keeps fitting settings as text in a QSettings object, either its own or one lent by the caller,
 * with each key placed under the model's profile group.
 */
#include "viewer/fitting/qt/SettingsProfile.h"

#include "support/qt/Settings.h"

namespace {

QString Key(const std::string& key) {
    return QString::fromLatin1(fitting::MultiFitModel::kProfileGroup) + '/' +
           QString::fromStdString(key);
}

} // namespace

SettingsProfile::SettingsProfile()
    : m_owned(support::qt::UserSettings()), m_settings(*m_owned) {}

SettingsProfile::SettingsProfile(QSettings& settings) : m_settings(settings) {}

std::string SettingsProfile::Read(const std::string& key, const std::string& fallback) const {
    const QVariant value = m_settings.value(Key(key));
    // A saved empty string is still valid, so it is returned as it is; the fallback serves only a
    // missing key.
    if (!value.isValid())
        return fallback;
    return value.toString().toStdString();
}

void SettingsProfile::Write(const std::string& key, const std::string& value) {
    m_settings.setValue(Key(key), QString::fromStdString(value));
}
