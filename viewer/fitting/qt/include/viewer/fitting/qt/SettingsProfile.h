#pragma once
// The fitting dialog's profile in the user's settings: the group
// "Preferences/Fitting", every value stored as text.

#include "viewer/fitting/MultiFitModel.h"

#include <QSettings>

#include <memory>

class SettingsProfile : public fitting::ProfileStore {
public:
    // The user settings of the running program.
    SettingsProfile();
    // Another settings store (not owned).
    explicit SettingsProfile(QSettings& settings);

    std::string Read(const std::string& key, const std::string& fallback) const override;
    void Write(const std::string& key, const std::string& value) override;

private:
    std::unique_ptr<QSettings> m_owned;
    QSettings& m_settings;
};
