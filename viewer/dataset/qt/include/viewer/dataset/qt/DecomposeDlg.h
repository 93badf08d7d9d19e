#pragma once
// "Decompose Data": the ranges of every dimension of a store and which of
// them stay whole in each slice ("Primary"), then the decomposition of the
// store into a folder tree (viewer/dataset/Decompose.h).

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class CDSRangeDim;
class CRangeEdit;
class DataStore;
class QCheckBox;
class QGridLayout;

namespace decompose {
class PrimaryChoice;
}

class CSaveRangeDlg : public QDialog {
    Q_OBJECT
public:
    CSaveRangeDlg(const QString& rootFolder, QWidget* parent = nullptr);
    ~CSaveRangeDlg() override;

    // Required before the dialog is shown; null throws "Data store not valid".
    // One row per dimension: name, "Range Min", "Range Max" (written with
    // "%f") and "Primary", checked.
    void SetRanges(CDSRangeDim* ranges);
    const QString& RootFolder() const { return m_root; }

    // The row's controls (tests).
    CRangeEdit* MinEdit(int i) const { return m_rows.at(static_cast<size_t>(i)).min; }
    CRangeEdit* MaxEdit(int i) const { return m_rows.at(static_cast<size_t>(i)).max; }
    QCheckBox* PrimaryBox(int i) const { return m_rows.at(static_cast<size_t>(i)).primary; }

public slots:
    // "Save As...": the edited ranges go into the range object (smaller value
    // first whatever was typed) and the dialog ends accepted. A text that is
    // not a number is shown and the dialog stays.
    void OnSaveAs();

private:
    void OnPrimaryClicked(int i);

    struct Row {
        CRangeEdit* min = nullptr;
        CRangeEdit* max = nullptr;
        QCheckBox* primary = nullptr;
    };

    QString m_root;
    CDSRangeDim* m_ranges = nullptr;
    std::unique_ptr<decompose::PrimaryChoice> m_choice;
    QGridLayout* m_grid;
    std::vector<Row> m_rows;
};

// The whole command on store: the dialog (starting in folder), the save
// dialog for the target name ("Datastore Directory Tree Structure"), the
// decomposition into the chosen folder and its message. Answers the top
// folder written, empty when cancelled or failed (the failure is shown).
// The files leave the viewer as an export does: in the regulated mode the
// export warning comes before anything is written, and the audit trail
// records the tree written, or the failure, with source (the file the
// store was read from) as its source.
QString RunDecomposeCommand(QWidget* parent, DataStore& store, const QString& folder, const QString& name,
                            const QString& source = {});
