#pragma once
// The file-name seeds and run indices, in two places that look alike: the
// "File Names" dialog the view opens on its own (CSeedNamesDlg) and the
// "File Names" page of the preferences sheet (CSeedPrefsPage). Each row
// pairs a seed edit (at most 31 characters) with an index edit and its spin
// (0..9999; on the page the kinetics index goes to 99999).
//
// A seed holding a forbidden character keeps the dialog open with a
// warning. The page shows the same warning when the sheet is accepted and
// is accepted anyway, but such a seed is not taken: its row keeps the seed
// it was loaded with (or the kind's default when that was no better), so no
// seed that would lead a data file out of its folder ever reaches the
// preferences.

#include "shell/SeedNames.h"
#include "shell/qt/PropertySheet.h"
#include "shell/qt/SmartEdit.h"

#include <QDialog>

#include <array>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The seven rows of controls of the dialog and the page, indexed by kind.
struct SeedNameRowControls {
    std::array<QLabel*, kSeedKindCount> label{};
    std::array<QLineEdit*, kSeedKindCount> seedEdit{};
    std::array<CSmartEdit*, kSeedKindCount> indexEdit{};
    std::array<CLinkSpin*, kSeedKindCount> spin{};

    // A heading row and the seven rows in screen order into the grid, from
    // row `firstRow`; pageLabels picks the page's row labels.
    void Build(QWidget* parent, QGridLayout* grid, int firstRow, bool pageLabels);
    // Every index edit over 0..9999 with its spin.
    void InitIndexEdits();
    // The rows both ways, in screen order.
    void Exchange(DataExchange& dx, SeedRows& rows, int kineticsIndexMaximum);
};

class CSeedNamesDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSeedNamesDlg(QWidget* parent = nullptr);

    // The seeds and indices shown and, after OK, edited (defaults at first).
    SeedRows& Rows() { return m_rows; }
    const SeedNameRowControls& Controls() const { return m_controls; }
    void Load(const SeedNamesRecord& record) { m_rows = SeedRows::From(record); }
    // After OK: the edited rows into the record.
    void Store(SeedNamesRecord& record) const { m_rows.Into(record); }

    bool UpdateData(bool saveAndValidate = true);
    void accept() override; // OK

protected:
    void showEvent(QShowEvent* event) override;

private:
    SeedRows m_rows = SeedRows::Defaults();
    SeedNameRowControls m_controls;
    bool m_initialised = false;
};

class CSeedPrefsPage : public CPropertyPage {
    Q_OBJECT

public:
    CSeedPrefsPage();

    // The rows the page starts from (they are also what a refused seed
    // falls back to), and the rows as edited.
    void Load(const SeedRows& rows);
    SeedRows& Rows() { return m_rows; }
    const SeedRows& Rows() const { return m_rows; }
    const SeedRows& LoadedRows() const { return m_loaded; }
    const SeedNameRowControls& Controls() const { return m_controls; }
    QPushButton* ResetAllButton() const { return m_resetAll; }

    // Every index 0, shown; the page is modified.
    void ResetAll();
    // After the sheet applied a record: its seeds are what a refused seed
    // now falls back to, and the rows whose seed was refused show the seed
    // that stays.
    void TakeApplied(const SeedNamesRecord& applied);

    void OnOK() override;

protected:
    void BuildControls() override;
    bool OnInitDialog() override;
    void DoDataExchange(DataExchange& dx) override;

private:
    void OnEdited();

    SeedRows m_rows = SeedRows::Defaults();
    SeedRows m_loaded = SeedRows::Defaults();
    SeedNameRowControls m_controls;
    QPushButton* m_resetAll = nullptr;
    bool m_loading = false;
};
