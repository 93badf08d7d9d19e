#include "shell/livedata/qt/LiveDataSettings.h"

#include "support/qt/Settings.h"

#include <QSettings>

namespace {

std::optional<std::string> Text(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(QLatin1String(key));
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

} // namespace

LiveServerSettings ReadLiveServerSettings(const QSettings& machine) {
    return ParseLiveServerSettings(Text(machine, "LiveDataAddress"), Text(machine, "LiveDataPort"));
}

LiveServerSettings ReadLiveServerSettings() {
    return ReadLiveServerSettings(*support::qt::MachineSettings());
}
