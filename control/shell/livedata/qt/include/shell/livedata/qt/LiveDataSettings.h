#pragma once
// The live-data server's settings from the installation's machine-wide
// values "LiveDataAddress", "LiveDataPort" and "LiveDataUsers" (see
// ParseLiveServerSettings), with the user's own link folder
// (support::LocalLinkFolder; empty, with a diagnostic line, when it cannot
// be had safely).

#include "shell/livedata/LiveDataServer.h"

class QSettings;

// From the given settings store.
LiveServerSettings ReadLiveServerSettings(const QSettings& machine);
// From the control program's machine-wide settings.
LiveServerSettings ReadLiveServerSettings();
