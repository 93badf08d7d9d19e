#pragma once
// The control program's document: the current data store (the template of
// the run being prepared, which the run fills, or a store opened from a
// file), the copy of the last run saved, and the commands Open, Open
// Examples, Save, Save As and Save Template with their file dialogs.
//
// The store is shared (DocumentData): live-data sessions keep the store they
// opened alive. The view is told about opened files with
// WM_SETUP_FROM_DOCUMENT and asked for a template with WM_BUILD_TEMPLATE.

#include "shell/DocumentData.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

// The folder where runs are stored under their names, shared with the
// viewer: the per-user setting "DataFolder", by default the documents
// folder + "/My Data".
QString RunDataFolder();

class CZirvanXPDoc : public QObject {
public:
    explicit CZirvanXPDoc(QObject* parent = nullptr);
    ~CZirvanXPDoc() override;

    DocumentData& Data() { return m_data; }
    std::shared_ptr<DataStore> GetDataStore() const { return m_data.Store(); }
    void SetDataStore(const DataStore& store) { m_data.SetDataStore(store); }

    // The view that hears WM_SETUP_FROM_DOCUMENT and WM_BUILD_TEMPLATE.
    void SetView(QObject* view) { m_view = view; }
    // The document's path name: the run's data file name.
    void SetPathName(const QString& path) { m_pathName = path; }
    const QString& PathName() const { return m_pathName; }
    // The folder "Open Examples..." starts in: the installed example runs'
    // (empty when none are installed).
    void SetDefaultFolder(const QString& folder) { m_defaultFolder = folder; }
    const QString& DefaultFolder() const { return m_defaultFolder; }

    // The commands.
    void OnFileOpen();
    void OnFileOpenExamples();
    void OnFileSave();  // Save and Save As
    void OnSaveAs();
    void OnSaveTemplate();

    // Opens a file; Opened posts WM_SETUP_FROM_DOCUMENT to the view, a
    // corrupt file shows why and leaves no store.
    void OpenDataStore(const QString& path, bool rememberFolder);
    bool WriteDataStore(const QString& path, bool templateOnly, std::string* why = nullptr);

private:
    void OpenDialog(const QString& folder);
    void SaveDialog(bool templateOnly);

    DocumentData m_data;
    QPointer<QObject> m_view;
    QString m_pathName;
    QString m_defaultFolder;
};
