/*
 * Runs the preferences dialog over seven pages and turns the user's changes into a new
 * PreferenceRecord. LoadFrom puts a record into the pages' values and must come before the sheet
 * is shown, since a page fills its controls from those values when it is first activated. Apply
 * sends the result to the frame while the sheet stays open; OK leaves it to AcceptPreferencesSheet
 * after exec returns. Both go through Record, with m_shown as the state that changes are told
 * from.
 */
#include "shell/qt/PreferencesSheet.h"

#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "support/MessageBox.h"

CPreferencesSheet::CPreferencesSheet(const QString& caption, QWidget* parent, int selectPage)
    : CPropertySheet(caption, parent, selectPage) {
    AddPages();
}

// The order here is the order of the tabs and gives selectPage its meaning: 0 is the viewer page,
// 6 the start-up page.
void CPreferencesSheet::AddPages() {
    AddPage(&appPage);
    AddPage(&cdPage);
    AddPage(&absPage);
    AddPage(&fluPage);
    AddPage(&daqPage);
    AddPage(&seedPage);
    AddPage(&miscPage);
}

void CPreferencesSheet::LoadFrom(const PreferenceRecord& prefs) {
    m_current = prefs;
    m_shown = prefs;
    const PreferenceSheetValues v = PreferenceSheetValues::From(prefs);
    appPage.values = v.app;
    cdPage.values = v.cd;
    absPage.values = v.abs;
    fluPage.values = v.flu;
    daqPage.values = v.daq;
    seedPage.Load(v.seeds);
    miscPage.values = v.misc;
    m_gratingType = v.gratingType;
}

PreferenceSheetValues CPreferencesSheet::Values() const {
    PreferenceSheetValues v;
    v.app = appPage.values;
    v.cd = cdPage.values;
    v.abs = absPage.values;
    v.flu = fluPage.values;
    v.daq = daqPage.values;
    v.seeds = seedPage.Rows();
    v.misc = miscPage.values;
    v.gratingType = m_gratingType;
    return v;
}

PreferenceRecord CPreferencesSheet::Record(const PreferenceRecord& base, bool* seedRefused) const {
    return TakeChangedPreferences(m_shown, Values().Into(m_shown, seedRefused), base);
}

// The pointer is followed at each call, so seeds that changed while the sheet was open are picked
// up. It may be null; otherwise it must stay valid as long as the sheet is in use.
PreferenceRecord CPreferencesSheet::WithLiveSeeds(const PreferenceRecord& record) const {
    PreferenceRecord r = record;
    if (m_liveSeeds)
        r.seeds = *m_liveSeeds;
    return r;
}

void CPreferencesSheet::OnApplyNow() {
    if (CPropertyPage* active = GetActivePage())
        if (!active->UpdateData(true))
            return;
    bool refused = false;
    PreferenceRecord record = Record(WithLiveSeeds(m_current), &refused);
    // A refused seed only brings up this notice; the record is still applied.
    if (refused)
        AppMessageBox(MB_ICONINFORMATION | MB_SYSTEMMODAL, "%s", kInvalidSeedApplyWarning);
    // What the pages show now is what a later change is told from.
    m_shown = Values().Into(m_shown);
    m_current = record;
    seedPage.TakeApplied(record.seeds);
    // The message carries the address of a local, so the receiver must copy what it needs before
    // it returns.
    if (QWidget* frame = parentWidget())
        SendPrivateMessage(frame, WM_APPLY_PREFERENCES, 0, reinterpret_cast<intptr_t>(&record));
    ClearModified();
}

void AcceptPreferencesSheet(const CPreferencesSheet& sheet, QWidget* frame, PreferenceRecord& prefs,
                            AppServices* app,
                            const std::function<void(const PreferenceRecord&)>& applyPreferences) {
    prefs = sheet.Record(sheet.WithLiveSeeds(prefs));
    if (app)
        app->SavePreferences(prefs);
    if (applyPreferences)
        applyPreferences(prefs);
    if (frame)
        frame->update();
}

int RunPreferencesSheet(QWidget* frame, PreferenceRecord& prefs, const SeedNamesRecord* viewSeeds,
                        AppServices* app,
                        const std::function<void(const PreferenceRecord&)>& applyPreferences) {
    if (viewSeeds)
        prefs.seeds = *viewSeeds;
    CPreferencesSheet sheet(QStringLiteral("Preferences"), frame);
    sheet.SetLiveSeeds(viewSeeds);
    sheet.LoadFrom(prefs);
    const int result = sheet.exec();
    if (result == IDOK)
        AcceptPreferencesSheet(sheet, frame, prefs, app, applyPreferences);
    return result;
}
