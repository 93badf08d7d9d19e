#pragma once
// Stand-ins that keep a run possible until the real pages and panes exist:
// the circular dichroism page of the signal-mode pane (page 116, the plain
// CD measurement in millidegrees). Each goes when its real counterpart comes.

#include "panes/SignalPageModel.h"
#include "panes/qt/SignalWin.h"
#include "shell/IdleMonitor.h"
#include "shell/TemplateExchange.h"

#include <QLabel>

class CDStandInModel : public SignalPageModel {
public:
    static constexpr int kPageId = 116;
    static constexpr char kProperty[] = "CircularDichroism -mdeg";

    explicit CDStandInModel(PaneHost& host);
    // The template's properties become the one measurement property.
    int AddToTemplate(DataStore& templ) override;
    // Storing adds the measurement property (not in the trailing part);
    // loading has nothing to read.
    int ExchangeChannelSpec(DataStore& templ, int what, int direction) override;
    int StoreProperties(DataStore&) override { return 1; }
    bool ApplyPreferences(const PreferenceRecord&) override { return true; }
    int BuildDisplaySpec(DataStore& templ, int) override { return AddToTemplate(templ); }
    int AddDimensions(DataStore&, int) override { return 1; }
};

class CDStandInPage : public CSignalPage {
public:
    CDStandInPage();
};
