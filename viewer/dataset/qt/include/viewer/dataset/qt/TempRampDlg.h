#pragma once
// "Extract temperature ramp data": the output format and, through a save
// dialog, the target name; then one file per temperature and one per
// wavelength in a new folder (viewer/dataset/TempRamp.h).

#include <QDialog>
#include <QString>

class DataStore;
class QButtonGroup;

class CTempDataOptionsDlg : public QDialog {
    Q_OBJECT
public:
    CTempDataOptionsDlg(DataStore* store, QWidget* parent = nullptr);

    void SetFolder(const QString& folder) { m_folder = folder; }
    void SetBaseName(const QString& baseName) { m_baseName = baseName; }
    // The file the store was read from: the audit trail names it.
    void SetSourcePath(const QString& path) { m_sourcePath = path; }
    const QString& Folder() const { return m_folder; }
    const QString& BaseName() const { return m_baseName; }
    // 0 comma-separated text, 1 QelDataStore (.dsa), 2 QelBinaryX (.dsx).
    int OutputFormat() const;
    void SetOutputFormat(int format);
    // base name + suffix + the format's extension.
    QString MakeFileName(const QString& suffix) const;

public slots:
    // "Save As...": the save dialog (Cancel there keeps this dialog open),
    // the new folder, both series of files and the closing message. The
    // files leave the viewer as an export does: in the regulated mode the
    // export warning comes first (Cancel keeps this dialog open, nothing
    // written), and the audit trail records the folder written, or why not.
    void OnSaveAs();

private:
    DataStore* m_store;
    QButtonGroup* m_formats;
    QString m_folder;
    QString m_baseName;
    QString m_sourcePath;
};
