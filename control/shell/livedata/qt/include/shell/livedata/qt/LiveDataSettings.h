#pragma once
// The live-data server's settings from the installation's machine-wide
// values "LiveDataAddress" and "LiveDataPort" (see ParseLiveServerSettings).

#include "shell/livedata/LiveDataServer.h"

class QSettings;

// From the given settings store.
LiveServerSettings ReadLiveServerSettings(const QSettings& machine);
// From the control program's machine-wide settings.
LiveServerSettings ReadLiveServerSettings();
