#pragma once
// The control program's "Preferences" sheet: seven pages over the per-user
// preference record - viewer, CD, absorbance, fluorescence, data
// acquisition, file names and start-up options.
//
// - The owner loads the pages from its record (LoadFrom) and shows the
//   sheet. After OK, Record(prefs) is the record to keep: the values the
//   user changed on the pages put into prefs, every other value as prefs
//   has it (runs go on under the open sheet and move the run indices on),
//   ORD AutoPM on.
// - The view's seed record, when given (SetLiveSeeds), is where the run
//   indices and seeds of the moment are read: as the sheet opens, on Apply
//   and on OK.
// - Apply puts the changed values into the frame's current record the same
//   way and sends it to the sheet's parent (the main frame) with
//   WM_APPLY_PREFERENCES (lParam: the record's address, valid during the
//   call); the frame takes it as its own and applies it. The profile is not
//   written: a later Cancel leaves the applied values in force for the
//   session while the profile keeps those of the last OK.
// - A seed with a forbidden character is warned about and not taken: its row
//   keeps the seed it had.
//
// The main frame's Preferences command is RunPreferencesSheet.

#include "shell/PreferenceRecord.h"
#include "shell/PreferenceSheetValues.h"
#include "shell/qt/PreferencePages.h"
#include "shell/qt/SeedNamesDlg.h"

#include <functional>

class AppServices;

class CPreferencesSheet : public CPropertySheet {
    Q_OBJECT

public:
    explicit CPreferencesSheet(const QString& caption = QStringLiteral("Preferences"),
                               QWidget* parent = nullptr, int selectPage = 0);

    // Adds the seven pages in tab order (the constructor does).
    void AddPages();

    // Every page from the record (all but ORD AutoPM); the record is also the
    // frame's current one that Apply builds on.
    void LoadFrom(const PreferenceRecord& prefs);
    // The pages' values as they stand.
    PreferenceSheetValues Values() const;
    // base with every page value the user changed put in (told from what
    // the pages were loaded with, or showed at the last Apply) and ORD
    // AutoPM on; a refused seed is no change (seedRefused tells).
    PreferenceRecord Record(const PreferenceRecord& base, bool* seedRefused = nullptr) const;
    // The view's seed record, read whenever the sheet takes a record (null:
    // none). It must outlive the sheet.
    void SetLiveSeeds(const SeedNamesRecord* seeds) { m_liveSeeds = seeds; }
    // record with the view's seeds of the moment, when the sheet has them.
    PreferenceRecord WithLiveSeeds(const PreferenceRecord& record) const;
    // The record the last Apply sent (or the one loaded).
    const PreferenceRecord& CurrentRecord() const { return m_current; }

    CAppPrefsPage appPage;
    CCDPrefsPage cdPage;
    CAbsPrefsPage absPage;
    CFluPrefsPage fluPage;
    CDAQPrefsPage daqPage;
    CSeedPrefsPage seedPage;
    CMiscPrefsPage miscPage;

protected:
    void OnApplyNow() override;

private:
    PreferenceRecord m_current{};
    PreferenceRecord m_shown{}; // what the pages were loaded with, or held at the last Apply
    const SeedNamesRecord* m_liveSeeds = nullptr;
    int m_gratingType = 0;
};

// The main frame's Preferences command: the seeds of prefs refreshed from
// the view's (when given; read again on Apply and OK), the sheet loaded from
// prefs and run modally under frame. On OK prefs becomes the sheet's record
// over prefs with the view's seeds of then, which the application saves
// to the profile (when given) and the frame applies (applyPreferences); the
// frame is repainted. Answers the sheet's result (IDOK or IDCANCEL).
int RunPreferencesSheet(QWidget* frame, PreferenceRecord& prefs, const SeedNamesRecord* viewSeeds,
                        AppServices* app,
                        const std::function<void(const PreferenceRecord&)>& applyPreferences);

// What RunPreferencesSheet does after OK.
void AcceptPreferencesSheet(const CPreferencesSheet& sheet, QWidget* frame, PreferenceRecord& prefs,
                            AppServices* app,
                            const std::function<void(const PreferenceRecord&)>& applyPreferences);
