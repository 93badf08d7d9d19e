/*
 * Turns three machine-wide values, passed as optional text to ParseLiveServerSettings, into the
 * server's settings and adds the user's link folder, whose absence is logged but does not stop the
 * settings from being returned.
 */
#include "shell/livedata/qt/LiveDataSettings.h"

#include "support/Diagnostics.h"
#include "support/LocalSockets.h"
#include "support/qt/Settings.h"

#include <QSettings>

namespace {

std::optional<std::string> Text(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(QLatin1String(key));
    // A missing key becomes nullopt, while a key set to empty text stays an empty string.
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

} // namespace

LiveServerSettings ReadLiveServerSettings(const QSettings& machine) {
    LiveServerSettings settings = ParseLiveServerSettings(
        Text(machine, "LiveDataAddress"), Text(machine, "LiveDataPort"), Text(machine, "LiveDataUsers"));
    std::string why;
    settings.linkFolder = support::LocalLinkFolder(&why);
    if (settings.linkFolder.empty()) {
        support::DiagnosticLine() << "live-data server: no private folder for the live link: " << why;
    }
    return settings;
}

LiveServerSettings ReadLiveServerSettings() {
    return ReadLiveServerSettings(*support::qt::MachineSettings());
}
