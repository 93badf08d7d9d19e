#pragma once
// The open and save dialog of both programs, behind a seam: the programs use
// the desktop's file dialog, tests install a ScriptedFileDialogs that records
// every request and answers from a script.

#include "support/FileFilter.h"
#include "support/MessageBox.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

class QWidget;

// Dialog flags the callers pass.
enum : unsigned {
    OFN_READONLY = 0x1,
    OFN_OVERWRITEPROMPT = 0x2,
    OFN_HIDEREADONLY = 0x4,
    OFN_NOCHANGEDIR = 0x8,
    OFN_ALLOWMULTISELECT = 0x200,
    OFN_PATHMUSTEXIST = 0x800,
    OFN_FILEMUSTEXIST = 0x1000,
};

namespace support::qt {

// What a file dialog is asked.
struct FileDialogRequest {
    bool open = true;
    QString title;
    QString initialFolder;
    QString fileName;
    QString defaultSuffix;   // without the dot
    QStringList nameFilters; // "Text Files (*.txt)"
    // For each name filter, the suffix (without the dot) a save gives a name
    // typed without one when that filter is chosen; empty: defaultSuffix.
    QStringList filterSuffixes;
    // The types as the caller wrote them, one for each name filter.
    std::vector<support::FileFilterEntry> types;
    unsigned flags = 0;
    QWidget* parent = nullptr;
    QString helpPage; // the manual's page F1 opens over the dialog; empty: its parent's
};

// What the user answered: nothing when cancelled, else the chosen paths.
struct FileDialogAnswer {
    bool accepted = false;
    QStringList paths;
    int filterIndex = 0;
};

class FileDialogRunner {
public:
    virtual ~FileDialogRunner() = default;
    virtual FileDialogAnswer Run(const FileDialogRequest& request) = 0;
};

// The suffix (without the dot) a save gives a name typed without one when
// the filter at filterIndex is chosen: that filter's own, else the request's
// default. Every save dialog follows the chosen type this way.
QString SuffixForFilter(const FileDialogRequest& request, int filterIndex);

// Installs a runner (not owned); null puts the desktop's dialog back.
void SetFileDialogRunner(FileDialogRunner* runner);
FileDialogRunner& CurrentFileDialogRunner();

// Records every request and answers from a queue; an empty queue cancels.
class ScriptedFileDialogs : public FileDialogRunner {
public:
    ScriptedFileDialogs();
    ~ScriptedFileDialogs() override; // puts back the runner it replaced

    void QueueAccept(const QStringList& paths, int filterIndex = 0);
    void QueueCancel();
    const std::vector<FileDialogRequest>& Requests() const { return m_requests; }

    FileDialogAnswer Run(const FileDialogRequest& request) override;

private:
    FileDialogRunner* m_previous;
    std::deque<FileDialogAnswer> m_answers;
    std::vector<FileDialogRequest> m_requests;
};

// The user's default folder for documents, kept in the user's settings
// ("Preferences/DefaultDirectory"); the caller hands it to a dialog as its
// initial folder. Without an initial folder a dialog starts where the last
// one of the process ended.
QString DefaultDirectory();
void SetDefaultDirectory(const QString& folder);

} // namespace support::qt

// The open/save dialog as the callers use it.
class CFileDialogEx {
public:
    // filter: description and pattern pairs, each followed by "|", ended by
    // a second "|" ("Text Files (*.txt)|*.txt|All Files (*.*)|*.*||").
    CFileDialogEx(bool openFileDialog, const QString& defaultExt = QString(), const QString& fileName = QString(),
                  unsigned flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const QString& filter = QString(),
                  QWidget* parent = nullptr);

    void SetTitle(const QString& title) { m_request.title = title; }
    void SetInitialFolder(const QString& folder) { m_request.initialFolder = folder; }
    // The manual's page (and section) of what the dialog is for.
    void SetHelpPage(const QString& page) { m_request.helpPage = page; }
    const support::qt::FileDialogRequest& Request() const { return m_request; }

    // IDOK or IDCANCEL. A saved file's suffix names the type it holds
    // (support::ChooseSavedName): a name typed without an extension, or with
    // one that is no type's of the dialog, ends with the suffix of the chosen
    // type; a name with another type's extension is saved as that type
    // (GetFilterIndex names it). Where the name typed was changed so, or its
    // type taken from it, a box tells the user which name and type the file
    // gets. A save starts in the data folder rather than in a folder the user
    // may not save into (ProposedSaveFolder).
    int DoModal();

    QString GetPathName() const;
    QStringList GetPathNames() const { return m_answer.paths; }
    QString GetFileName() const;  // name with extension
    QString GetFileExt() const;   // extension without the dot
    QString GetFileTitle() const; // name without extension
    QString GetFolderPath() const;
    int GetFilterIndex() const { return m_answer.filterIndex; }

private:
    support::qt::FileDialogRequest m_request;
    support::qt::FileDialogAnswer m_answer;
};
