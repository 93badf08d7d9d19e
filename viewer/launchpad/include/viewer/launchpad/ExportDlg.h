#pragma once
// The export dialog of the launch pad: the user picks one of the offered
// formats (the last one chosen is kept in the profile as
// "Preferences/Export/Default"), then a file through the save dialog; the
// store is written there whole or not at all, and each export is recorded
// in the audit trail (user, source, target, format), as the dialog's text
// announces. A stored default that is not offered selects the first offered
// format.

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class DataStore;
class QComboBox;

class CExportDlg : public QDialog {
    Q_OBJECT
public:
    // store: the data to export (null: none); exclusions: extension texts
    // not to offer; sourcePath: the file the store was read from (it names
    // the proposed file); startFolder: where the save dialog starts.
    CExportDlg(QWidget* parent, DataStore* store, std::vector<std::string> exclusions,
               const QString& sourcePath, const QString& startFolder);

    QComboBox* FormatList() const { return m_list; }
    // The format index chosen (-1 when none is offered).
    int ChosenFormat() const { return m_chosen; }
    // OK: stores the default, asks for the file and writes it; the dialog
    // then closes as accepted.
    void OnOK();

private:
    QComboBox* m_list = nullptr;
    int m_chosen = -1;
    std::vector<std::string> m_exclusions;
    DataStore* m_store;
    QString m_sourcePath;
    QString m_startFolder;
};
