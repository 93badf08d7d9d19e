#pragma once
// The launch pad's folder form: the folder tree and the commands on the
// files and folders chosen in it - the tree's root, new folder, rename,
// delete to the desktop's trash, properties, opening a folder in the file
// manager, export, the checks of decomposition and temperature-ramp data,
// context menus, and drag and drop of files with copy, move and shortcut
// done by three background workers.
//
// Nothing is ever replaced: a copy, move or rename onto an existing name or
// onto itself is skipped and reported (the workers after each batch).

#include "viewer/launchpad/DirTreeCtrl.h"
#include "viewer/launchpad/FileJobs.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class DataStore;
class QMenu;

class CQMFormView : public QWidget {
    Q_OBJECT
public:
    // The manual's sections F1 opens in the boxes and dialogs of the file
    // commands (Delete, Rename, Properties) and of the Directory commands.
    static constexpr char kFilesHelpPage[] = "launch-pad.html#files";
    static constexpr char kDirectoryHelpPage[] = "launch-pad.html#directory";
    // The seams of the desktop (tests replace them).
    struct Desktop {
        // Moves one entry to the desktop's trash; false when it could not.
        std::function<bool(const QString& path)> moveToTrash;
        // Opens a folder in the file manager; false when none took it.
        std::function<bool(const QString& folder)> openFolder;
        // Asks the file manager to show the properties of path; false when
        // none answered.
        std::function<bool(const QString& path)> showProperties;
        // Lets the user pick a folder; empty when cancelled.
        std::function<QString(const QString& start)> chooseFolder;
    };

    // What the store commands hand on once their file is read and checked.
    struct StoreCommands {
        // Export Data: the store read from path; the caller shows the export.
        std::function<void(DataStore& store, const QString& path)> exportData;
        // Decompose Data: store, the file's folder and its name without a
        // short extension.
        std::function<void(DataStore& store, const QString& folder, const QString& name)> decompose;
        // Temperature Ramp Data: the store, the folder and the base path.
        std::function<void(DataStore& store, const QString& folder, const QString& base)> temperatureRamp;
    };

    explicit CQMFormView(QWidget* parent = nullptr);
    ~CQMFormView() override;

    CMultiTree* Tree() const { return m_tree; }
    void SetDesktop(Desktop desktop);
    void SetStoreCommands(StoreCommands commands) { m_store = std::move(commands); }
    void SetAllowCaryFiles(std::function<bool()> allowCary) { m_allowCary = std::move(allowCary); }
    // Copy options of the workers, before the first drop (tests).
    void SetFileJobOptions(const launchpad::FileJobOptions& options) { m_jobOptions = options; }

    // The tree's root (files shown, root expanded); empty: the drive list.
    void SetRootFolder(const QString& path);
    QString RootFolder() const { return m_tree->RootPath(); }
    QString GetSelectedPath() const { return m_tree->GetSelectedPath(); }
    bool IsFileSelected() const { return m_tree->IsFileSelected(); }
    bool SelectPath(const QString& path) { return m_tree->SelectPath(path); }

    // Commands.
    void MoveRootUp();
    void Refresh();
    void NewFolder();
    void BrowseForFolders();
    void Open();
    void Delete();
    bool CanRename() const;
    void StartRename();
    void RenameItem(const QString& newName);
    void CancelRename();
    void ShowProperties();
    void BrowseWithFileManager();
    void ExportData();
    void DecomposeData();
    void TemperatureRampData();
    bool CanTemperatureRamp() const;

    // Reads the selected file into store; false (after saying why, when
    // the reader gave a reason) when it cannot be read.
    bool LoadSelectedDataStore(DataStore& store, QString* path);
    // The folder New Folder works in; empty when the selection spans folders.
    QString GetTargetFolder() const;

    // The context menu for the tree's current selection, or for a click away
    // from the items; the caller owns it.
    QMenu* BuildContextMenu(bool onItem);

    // Drops: the action paths dropped at point would take with keys
    // (Qt::IgnoreAction when refused), and the drop itself.
    Qt::DropAction DropActionFor(const QStringList& paths, const QPoint& point, Qt::KeyboardModifiers keys);
    void Drop(const QStringList& paths, const QPoint& point, Qt::DropAction action);
    void QueueCopy(const QStringList& paths, const QString& target);
    void QueueMove(const QStringList& paths, const QString& target);
    void QueueShortcut(const QStringList& paths, const QString& target);

    // Starts a drag of the selected items (file URLs).
    void StartDrag();

signals:
    void openRequested();
    void selectionChanged();
    // Browse for Folders chose a new root.
    void workingDirectoryChosen(const QString& path);
    // "Set Working Directory Here" of the folder menu.
    void setWorkingDirectoryRequested();
    // A batch of a worker ended (on the GUI thread).
    void fileJobsDone(launchpad::FileJobKind kind, const std::vector<launchpad::FileJobResult>& results);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Queue(launchpad::FileJobKind kind, const QStringList& paths, const QString& target);
    void OnItemClicked(bool right, const QPoint& point);
    void OnJobsDone(launchpad::FileJobKind kind, const std::vector<launchpad::FileJobResult>& results);

    CMultiTree* m_tree = nullptr;
    Desktop m_desktop;
    StoreCommands m_store;
    std::function<bool()> m_allowCary;
    launchpad::FileJobOptions m_jobOptions;
    // Rename state: the entry's old name and its folder.
    QString m_renameOld;
    QString m_renameFolder;
    std::unique_ptr<launchpad::CFileJobWorker> m_workers[3];
    QPointer<CQMFormView> m_guard;
};

