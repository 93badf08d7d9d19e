/*
 * Connects a folder tree to file operations, data store operations and the desktop. Signals from
 * the tree arrive here and become renames, a context menu, drags and drops. Desktop services sit
 * behind the replaceable functions in m_desktop, while exporting, decomposing and temperature
 * ramps go through the functions in m_store. Dropped files are handed to a background worker for
 * that kind of job, and its results return to the GUI thread through a queued call. Renaming has
 * two halves: StartRename stores the old name and folder, and RenameItem uses them once the label
 * edit is committed.
 */
#include "viewer/launchpad/QMFormView.h"
#include "viewer/launchpad/UserTrash.h"

#include "viewer/launchpad/FileCommands.h"
#include "viewer/launchpad/LaunchPadPaths.h"
#include "viewer/launchpad/StoreChecks.h"

#include "datamodel/DataStore.h"
#include "support/Format.h"
#include "support/MessageBox.h"
#include "support/SafeFile.h"
#include "support/qt/Desktop.h"
#include "support/qt/Help.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Std and Qs both use the local 8-bit encoding. Changing just one of them would alter non-ASCII
// paths on their way through the launchpad functions and back.
std::string Std(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString Qs(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

// Asks the desktop's file manager for the properties of path over the
// freedesktop FileManager1 interface; false when no file manager answers.
bool AskFileManagerForProperties(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // The order matters: interface() may be null without a connection, so it is tested before it
    // is used. A file manager that has not registered the service at this moment counts as no
    // answer.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value()) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       service, QStringLiteral("ShowItemProperties"));
    // The interface takes a list of URIs, not plain paths, followed by a startup id.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the calling thread for at most 3000 ms. A timeout or a D-Bus error comes back as an
    // error message, not a reply message, and so yields false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

// Fills m_desktop with working defaults and wires the tree to this form. m_guard is set here once
// and later copied into the workers' reporters, where it tells whether the form still exists.
CQMFormView::CQMFormView(QWidget* parent) : QWidget(parent), m_guard(this) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new CMultiTree(this);
    m_tree->setObjectName(QStringLiteral("folderTree"));
    layout->addWidget(m_tree);
    // Our own trash writer: Qt's puts the files beside the program's working
    // folder when the account has no ~/.local/share yet.
    m_desktop.moveToTrash = [](const QString& path) { return launchpad::MoveToUserTrash(path); };
    m_desktop.openFolder = [](const QString& folder) {
        return support::qt::OpenUrlWithDesktop(QUrl::fromLocalFile(folder));
    };
    m_desktop.showProperties = &AskFileManagerForProperties;
    // Cancelling gives a null string, which BrowseForFolders takes as "leave the root alone".
    m_desktop.chooseFolder = [this](const QString& start) {
        QFileDialog dialog(this, QStringLiteral("Select Root Directory"), start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        support::qt::SetHelpPage(&dialog, QString::fromLatin1(kDirectoryHelpPage));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };

    connect(m_tree, &CDirTreeCtrl::treeSelectionChanged, this, &CQMFormView::selectionChanged);
    connect(m_tree, &CMultiTree::fileDoubleClicked, this, &CQMFormView::openRequested);
    connect(m_tree, &CMultiTree::renameRequested, this, &CQMFormView::StartRename);
    connect(m_tree, &CMultiTree::renameCommitted, this, &CQMFormView::RenameItem);
    connect(m_tree, &CMultiTree::renameCancelled, this, &CQMFormView::CancelRename);
    connect(m_tree, &CMultiTree::itemClicked, this, &CQMFormView::OnItemClicked);
    connect(m_tree, &CMultiTree::dragStarted, this, [this](bool) { StartDrag(); });
    CMultiTree::DropHandler drops;
    // The tree asks accept which action a drop at a point would have, and hands that kind of
    // action to drop when the files are released. Both work out the target folder from the point
    // for themselves.
    drops.accept = [this](const QStringList& paths, const QPoint& point, Qt::KeyboardModifiers keys) {
        return DropActionFor(paths, point, keys);
    };
    drops.drop = [this](const QStringList& paths, const QPoint& point, Qt::DropAction action) {
        Drop(paths, point, action);
    };
    m_tree->SetDropHandler(std::move(drops));
}

CQMFormView::~CQMFormView() {
    // Each worker ends its running job at once and is joined.
    for (auto& worker : m_workers) {
        // Workers are created on first use in Queue, so a slot may still be null.
        if (worker) {
            worker->Stop();
        }
    }
}

// Replaces just the functions that are set in desktop and keeps the present ones for the rest. An
// empty function can therefore never overwrite a default, which is why Delete, ShowProperties and
// BrowseWithFileManager call theirs without testing them first.
void CQMFormView::SetDesktop(Desktop desktop) {
    if (desktop.moveToTrash) {
        m_desktop.moveToTrash = std::move(desktop.moveToTrash);
    }
    if (desktop.openFolder) {
        m_desktop.openFolder = std::move(desktop.openFolder);
    }
    if (desktop.showProperties) {
        m_desktop.showProperties = std::move(desktop.showProperties);
    }
    if (desktop.chooseFolder) {
        m_desktop.chooseFolder = std::move(desktop.chooseFolder);
    }
}

void CQMFormView::SetRootFolder(const QString& path) {
    m_tree->SetRoot(path, true);
    m_tree->ExpandRoot();
}

void CQMFormView::MoveRootUp() {
    const QString root = RootFolder();
    if (root.isEmpty()) {
        return; // the drive list
    }
    SetRootFolder(Qs(launchpad::ParentOfPath(Std(root))));
}

// Setting the current root again is how this form reloads the tree, for example after Delete.
void CQMFormView::Refresh() { SetRootFolder(RootFolder()); }

// Reduces the whole selection to one folder through launchpad::TargetFolder. The result may be
// empty, and NewFolder then does nothing.
QString CQMFormView::GetTargetFolder() const {
    std::vector<std::string> paths;
    for (const QString& path : m_tree->GetSelectedPaths()) {
        paths.push_back(Std(path));
    }
    return Qs(launchpad::TargetFolder(paths));
}

// Creates a folder under a generated name in the target folder, then selects it and opens its
// label for editing, so the user types the real name through the ordinary rename path.
void CQMFormView::NewFolder() {
    const support::qt::BoxHelpPage help(QString::fromLatin1(kDirectoryHelpPage));
    const QString folder = GetTargetFolder();
    if (folder.isEmpty()) {
        return;
    }
    const std::string name = launchpad::MakeNewFolderName(Std(folder));
    m_renameOld = Qs(name);
    const std::string path = launchpad::JoinPath(Std(folder), name);
    // The mode is 0777 less the bits in the process's umask.
    if (::mkdir(path.c_str(), 0777) != 0) {
        // Saved at once, because the calls that build the message could overwrite errno.
        const int error = errno;
        if (error == EEXIST) {
            AppMessageBox(MB_ICONINFORMATION,
                          "The folder named %s already exists. \nPlease rename it before you create "
                          "another new folder.\n",
                          name.c_str());
        } else {
            // Refused for another reason (rights, a folder that went): say which.
            AppMessageBox(MB_ICONINFORMATION, "%s",
                          support::WithWriteReason(
                              support::Format("Sorry. The folder named %s could not be created.", name.c_str()),
                              path + ": " + std::strerror(error))
                              .c_str());
        }
        return;
    }
    // StartRename works on the caret item, so the new folder has to be selected first. If the tree
    // can't select it, the folder stays on disk under its generated name.
    if (m_tree->SelectPath(Qs(path)) && m_tree->Caret()) {
        StartRename();
    }
}

void CQMFormView::BrowseForFolders() {
    const QString chosen = m_desktop.chooseFolder ? m_desktop.chooseFolder(RootFolder()) : QString();
    if (chosen.isEmpty()) {
        return;
    }
    SetRootFolder(chosen);
    m_tree->SelectPath(chosen);
    // Reports the root as the tree now holds it, so the signal has to come after SetRootFolder.
    emit workingDirectoryChosen(RootFolder());
}

void CQMFormView::Open() { emit openRequested(); }

// Asks once for the whole selection, then moves the items to the trash one by one. A failure
// doesn't stop the loop: with three items and the second refused, the first and third are still
// moved and the box names the second.
void CQMFormView::Delete() {
    const support::qt::BoxHelpPage help(QString::fromLatin1(kFilesHelpPage));
    const QStringList paths = m_tree->GetSelectedPaths();
    if (paths.isEmpty()) {
        return;
    }
    const int answer =
        paths.size() == 1
            ? AppMessageBox(MB_ICONQUESTION | MB_YESNO, "Are you sure you want to move '%s' to the trash?",
                            paths.front().toLocal8Bit().constData())
            : AppMessageBox(MB_ICONQUESTION | MB_YESNO,
                            "Are you sure you want to move these %d items to the trash?",
                            static_cast<int>(paths.size()));
    if (answer != IDYES) {
        return;
    }
    QStringList failed;
    for (const QString& path : paths) {
        if (!m_desktop.moveToTrash(path)) {
            failed.append(path);
        }
    }
    if (!failed.isEmpty()) {
        AppMessageBox(MB_ICONEXCLAMATION, "Warning!\n\nThese items could not be moved to the trash:\n%s",
                      failed.join(QLatin1Char('\n')).toLocal8Bit().constData());
    }
    // Runs even when some items failed, since others may have gone.
    Refresh();
}

// Renaming needs exactly one selected item, and it can't be a root item. The context menu uses
// this to enable Rename, and StartRename checks it again because it is also reached from the
// tree's signal and from NewFolder.
bool CQMFormView::CanRename() const {
    return m_tree->GetSelectedCount() == 1 && !CDirTreeCtrl::IsRootItem(m_tree->GetFirstSelectedItem());
}

void CQMFormView::StartRename() {
    QTreeWidgetItem* caret = m_tree->Caret();
    if (!caret || CDirTreeCtrl::IsRootItem(caret) || !CanRename()) {
        return;
    }
    const std::string path = Std(m_tree->GetItemPath(caret));
    // Both parts are stored before the editor opens, because RenameItem receives just the new name
    // and builds the old path from these two fields.
    m_renameOld = Qs(launchpad::FileNameOfPath(path));
    m_renameFolder = Qs(launchpad::ParentOfPath(path));
    m_tree->EditCaretLabel();
}

// Second half of a rename, run when the tree reports a committed label. It does nothing unless
// StartRename has stored a folder and a name.
void CQMFormView::RenameItem(const QString& newName) {
    if (m_renameFolder.isEmpty() || m_renameOld.isEmpty()) {
        return;
    }
    const std::string name = Std(newName);
    const launchpad::RenameResult result =
        launchpad::RenameEntry(Std(m_renameFolder), Std(m_renameOld), name);
    if (result.outcome == launchpad::RenameOutcome::Renamed) {
        // Selects by the path from the result, as the old path no longer exists.
        m_tree->SelectPath(Qs(result.newPath));
        return;
    }
    const std::string message = launchpad::RenameMessage(result, name);
    // An empty message means there is nothing to tell the user; the selection is still put back
    // below.
    if (!message.empty()) {
        const support::qt::BoxHelpPage help(QString::fromLatin1(kFilesHelpPage));
        AppMessageBox(MB_ICONEXCLAMATION, "%s", message.c_str());
    }
    CancelRename();
}

// Selects the caret's own path again. RenameItem also ends here after a rename that did not go
// through.
void CQMFormView::CancelRename() {
    const QString path = m_tree->GetItemPath(m_tree->Caret());
    if (!path.isEmpty()) {
        m_tree->SelectPath(path);
    }
}

void CQMFormView::ShowProperties() {
    const QString path = m_tree->GetItemPath(m_tree->Caret());
    if (path.isEmpty()) {
        return;
    }
    if (!m_desktop.showProperties(path)) {
        const support::qt::BoxHelpPage help(QString::fromLatin1(kFilesHelpPage));
        AppMessageBox(MB_ICONINFORMATION,
                      "Sorry.\n\nNo file manager answered the request to show the properties of "
                      "%s.\n",
                      path.toLocal8Bit().constData());
    }
}

void CQMFormView::BrowseWithFileManager() {
    const QString path = m_tree->GetItemPath(m_tree->Caret());
    if (path.isEmpty()) {
        return;
    }
    // A folder is opened itself; for any other entry the folder that holds it is opened.
    const QString folder = launchpad::IsFolder(Std(path)) ? path : Qs(launchpad::FolderOfEntry(Std(path)));
    if (!m_desktop.openFolder(folder)) {
        AppMessageBox(MB_OK, "Error!\n\nThe file manager was not found or could not be started.\n");
    }
}

// Loads the selected file into store and returns true on success. The path is written before any
// check, so the caller gets it on failure too. A selection that is not a plain file fails
// silently, while a load problem is shown here, so callers need no message of their own.
bool CQMFormView::LoadSelectedDataStore(DataStore& store, QString* path) {
    const QString selected = GetSelectedPath();
    if (path) {
        *path = selected;
    }
    if (!launchpad::IsPlainFile(Std(selected))) {
        return false;
    }
    // The optional holds a message when loading failed and is empty on success. Without an
    // m_allowCary function the permission defaults to true.
    const std::optional<std::string> problem =
        launchpad::LoadStoreFile(store, Std(selected), m_allowCary ? m_allowCary() : true);
    if (problem) {
        AppMessageBox(MB_ICONHAND, "%s", problem->c_str());
        return false;
    }
    return true;
}

void CQMFormView::ExportData() {
    DataStore store;
    QString path;
    if (!launchpad::IsPlainFile(Std(GetSelectedPath()))) {
        return;
    }
    // LoadSelectedDataStore comes first, so its load errors are shown even when no export function
    // is set.
    if (LoadSelectedDataStore(store, &path) && m_store.exportData) {
        try {
            // Exceptions are stopped here because this runs as a menu slot, and Qt does not
            // support exceptions passing through its event loop. std::bad_alloc derives from
            // std::exception, so its handler has to stay first to be reached.
            m_store.exportData(store, path);
        } catch (const std::bad_alloc&) {
            AppMessageBox(MB_ICONHAND, "Too low on memory. Please close some applications and try again.\n");
        } catch (const std::exception& error) {
            AppMessageBox(MB_ICONHAND, "Failed to load DataStore.\nThe file may be corrupt.\n(%s)", error.what());
        } catch (...) {
            AppMessageBox(MB_ICONHAND, "An unknown error has occurred");
        }
    }
}

void CQMFormView::DecomposeData() {
    DataStore store;
    QString path;
    if (!LoadSelectedDataStore(store, &path)) {
        return;
    }
    const std::string full = Std(path);
    if (m_store.decompose) {
        try {
            // The output name is given as the folder and the bare file name without its short
            // extension. The temperature ramp function instead gets the full path with the
            // extension stripped.
            m_store.decompose(store, Qs(launchpad::FolderOfPath(full)),
                              Qs(launchpad::StripShortExtension(launchpad::FileNameFromPath(full))));
        } catch (const std::exception& error) {
            AppMessageBox(MB_ICONHAND, "%s", error.what());
        }
    }
}

void CQMFormView::TemperatureRampData() {
    const support::qt::BoxHelpPage help(QStringLiteral("processing.html#launch-pad"));
    DataStore store;
    QString path;
    if (!LoadSelectedDataStore(store, &path)) {
        return;
    }
    const std::string full = Std(path);
    // Checked after loading because it needs the store's contents as well as the path. A returned
    // text is the reason the ramp can't run.
    const std::optional<std::string> problem = launchpad::TemperatureRampProblem(store, full);
    if (problem) {
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL, "%s", problem->c_str());
        return;
    }
    if (m_store.temperatureRamp) {
        try {
            m_store.temperatureRamp(store, Qs(launchpad::FolderOfPath(full)),
                                    Qs(launchpad::StripShortExtension(full)));
        } catch (const std::exception& error) {
            AppMessageBox(MB_ICONHAND, "%s", error.what());
        }
    }
}

// Loads each selected file in turn and stops at the first that fails to load or lacks the needed
// dimensions. With no files selected the loop is skipped and the result is true; BuildContextMenu
// asks only when a file is selected.
bool CQMFormView::CanTemperatureRamp() const {
    for (const QString& path : m_tree->GetSelectedFilePaths()) {
        DataStore store;
        // A non-empty optional means the load failed, and || then skips the dimension test, so a
        // store that did not load is never examined.
        if (launchpad::LoadStoreFile(store, Std(path), m_allowCary ? m_allowCary() : true) ||
            !launchpad::HasTemperatureRampDimensions(store)) {
            return false;
        }
    }
    return true;
}

// Builds one of three menus: the help entry alone for empty space, the file menu when a file is
// selected, or the folder menu. The menu is a child of the form, but the caller is expected to
// delete it after use, as OnItemClicked does.
QMenu* CQMFormView::BuildContextMenu(bool onItem) {
    auto* menu = new QMenu(this);
    if (!onItem) {
        menu->addAction(QStringLiteral("What's This?"), this, [] { QWhatsThis::enterWhatsThisMode(); });
        return menu;
    }
    if (m_tree->IsFileSelected()) {
        menu->addAction(QStringLiteral("&Open"), this, &CQMFormView::Open);
        menu->addAction(QStringLiteral("&Browse with File Manager..."), this, &CQMFormView::BrowseWithFileManager);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Export Data..."), this, &CQMFormView::ExportData);
        menu->addAction(QStringLiteral("Decompose Data..."), this, &CQMFormView::DecomposeData);
        QAction* ramp = menu->addAction(QStringLiteral("Temperature Ramp Data..."), this,
                                        &CQMFormView::TemperatureRampData);
        // This reads every selected file until one fails, so opening the menu takes longer with
        // many or large files.
        ramp->setEnabled(CanTemperatureRamp());
        menu->addSeparator();
        menu->addAction(QStringLiteral("&Delete"), this, &CQMFormView::Delete);
        menu->addAction(QStringLiteral("&Rename"), this, &CQMFormView::StartRename)->setEnabled(CanRename());
        menu->addSeparator();
        menu->addAction(QStringLiteral("P&roperties"), this, &CQMFormView::ShowProperties);
        return menu;
    }
    menu->addAction(QStringLiteral("&Browse with File Manager..."), this, &CQMFormView::BrowseWithFileManager);
    menu->addSeparator();
    QAction* here = menu->addAction(QStringLiteral("Set Working Directory Here"));
    here->setObjectName(QStringLiteral("setWorkingDirectoryHere"));
    // The form just passes the request on as a signal and does not change its own root here.
    connect(here, &QAction::triggered, this, &CQMFormView::setWorkingDirectoryRequested);
    menu->addAction(QStringLiteral("&New Folder"), this, &CQMFormView::NewFolder);
    menu->addSeparator();
    menu->addAction(QStringLiteral("&Rename"), this, &CQMFormView::StartRename)->setEnabled(CanRename());
    menu->addSeparator();
    menu->addAction(QStringLiteral("P&roperties"), this, &CQMFormView::ShowProperties);
    return menu;
}

void CQMFormView::OnItemClicked(bool right, const QPoint& point) {
    if (!right) {
        return;
    }
    QTreeWidgetItem* item = m_tree->itemAt(point);
    // The item's rectangle leaves out the indentation before it, so a click there gets the
    // empty-space menu.
    const bool onItem = item && m_tree->visualItemRect(item).contains(point);
    if (QApplication::platformName() == QLatin1String("offscreen")) {
        return; // no menu can be chosen from
    }
    // exec returns after the chosen action has run, so the menu can be deleted at the end of this
    // scope.
    std::unique_ptr<QMenu> menu(BuildContextMenu(onItem));
    menu->exec(m_tree->viewport()->mapToGlobal(point));
}

// Accepting the event keeps it from reaching the parent widget; the menu itself is opened from the
// tree's itemClicked signal.
void CQMFormView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

Qt::DropAction CQMFormView::DropActionFor(const QStringList& paths, const QPoint& point,
                                          Qt::KeyboardModifiers keys) {
    const QString target = m_tree->GetDropFolderAt(point);
    if (target.isEmpty()) {
        return Qt::IgnoreAction;
    }
    bool accepted = false;
    for (const QString& path : paths) {
        const QString trimmed = Qs(launchpad::TrimTrailingSlashes(Std(path)));
        const QString own = Qs(launchpad::ParentOfPath(Std(trimmed)));
        if (trimmed != target && own != target) {
            accepted = true;
            break;
        }
    }
    if (!accepted) {
        return Qt::IgnoreAction;
    }
    // No key or Ctrl alone copies, Shift moves, and Ctrl with Shift makes a link.
    if (!keys.testFlag(Qt::ShiftModifier)) {
        return Qt::CopyAction;
    }
    return keys.testFlag(Qt::ControlModifier) ? Qt::LinkAction : Qt::MoveAction;
}

void CQMFormView::Drop(const QStringList& paths, const QPoint& point, Qt::DropAction action) {
    const QString target = m_tree->GetDropFolderAt(point);
    m_tree->ClearDropTarget();
    if (target.isEmpty()) {
        return;
    }
    switch (action) {
    case Qt::CopyAction:
        QueueCopy(paths, target);
        break;
    case Qt::MoveAction:
        QueueMove(paths, target);
        break;
    case Qt::LinkAction:
        QueueShortcut(paths, target);
        break;
    default:
        break;
    }
}

void CQMFormView::QueueCopy(const QStringList& paths, const QString& target) {
    Queue(launchpad::FileJobKind::Copy, paths, target);
}
void CQMFormView::QueueMove(const QStringList& paths, const QString& target) {
    Queue(launchpad::FileJobKind::Move, paths, target);
}
void CQMFormView::QueueShortcut(const QStringList& paths, const QString& target) {
    Queue(launchpad::FileJobKind::Shortcut, paths, target);
}

// Hands the jobs to the worker for this kind, creating it the first time. The kind's numeric value
// is the index into m_workers, so a new FileJobKind needs a slot there as well.
void CQMFormView::Queue(launchpad::FileJobKind kind, const QStringList& paths, const QString& target) {
    if (target.isEmpty() || paths.isEmpty()) {
        return;
    }
    auto& worker = m_workers[static_cast<int>(kind)];
    if (!worker) {
        QPointer<CQMFormView> guard = m_guard;
        auto reporter = [guard](launchpad::FileJobKind done, const std::vector<launchpad::FileJobResult>& results) {
            // On the worker thread: only a queued call to the form.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done, results] {
                    if (guard) {
                        guard->OnJobsDone(done, results);
                    }
                },
                Qt::QueuedConnection);
        };
        worker = std::make_unique<launchpad::CFileJobWorker>(kind, reporter, m_jobOptions);
    }
    std::vector<launchpad::FileJob> jobs;
    for (const QString& path : paths) {
        jobs.push_back({Std(path), Std(target)});
    }
    worker->Queue(jobs);
}

// Runs on the GUI thread, so it may show a box. An empty report means no box, but the signal is
// emitted either way.
void CQMFormView::OnJobsDone(launchpad::FileJobKind kind, const std::vector<launchpad::FileJobResult>& results) {
    const std::string report = launchpad::FileJobReportText(kind, results);
    if (!report.empty()) {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", report.c_str());
    }
    emit fileJobsDone(kind, results);
}

void CQMFormView::StartDrag() {
    const QList<QUrl> urls = m_tree->SelectedUrls();
    if (urls.isEmpty()) {
        return;
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    // The drag takes ownership of the mime data, and Qt deletes the drag object itself after exec,
    // so neither is deleted here.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Offers all three actions and proposes copying, which matches what DropActionFor chooses when
    // no key is held.
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}
