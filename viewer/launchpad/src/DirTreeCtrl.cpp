/*
 * Shows folders and files in a Qt tree that reads a folder when it is expanded and drops its
 * children again when it is collapsed. A closed item that can be opened carries one empty dummy
 * child, which makes Qt draw the expand button. Watcher events gather in m_changed until a timer
 * hands them to RefreshFolder, after which UpdateWatch fits the set of watched folders to the
 * tree. In the multi-select tree m_selection is the master and Qt's selection its copy:
 * UpdateOrder tells it which rows are visible, and Sync carries the result back. Pointers to items
 * are held in several places, so an item goes through ForgetItem before it is deleted.
 */
#include "viewer/launchpad/DirTreeCtrl.h"

#include "viewer/launchpad/FolderListing.h"
#include "viewer/launchpad/LaunchPadPaths.h"

#include "support/MessageBox.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The launchpad helpers take and return paths as local 8-bit strings; Std and Qs convert at that
// border.
std::string Std(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString Qs(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

} // namespace

// ---- CDirTreeCtrl -------------------------------------------------------

CDirTreeCtrl::CDirTreeCtrl(QWidget* parent) : QTreeWidget(parent), m_self(this) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    // Rows must stay in the order they were inserted, because RefreshFolder places new entries by
    // index.
    setSortingEnabled(false);
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemExpanded, this, &CDirTreeCtrl::OnExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CDirTreeCtrl::OnCollapsed);
    // One shot per burst of changes: OnFolderChanged starts the timer, and RefreshPending starts
    // it again only while the tree is busy.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelayMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CDirTreeCtrl::RefreshPending);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &CDirTreeCtrl::OnFolderChanged);
}

// "/" goes in first, and the contains check keeps it from appearing twice when the mounted volumes
// list it as well.
QStringList CDirTreeCtrl::DriveList() {
    QStringList drives{QStringLiteral("/")};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString path = volume.rootPath();
        if (volume.isValid() && volume.isReady() && !drives.contains(path)) {
            drives.append(path);
        }
    }
    return drives;
}

// Rebuilds the whole tree. An empty path gives one top-level item per drive and returns true. Any
// other path gives a single root item, even if that folder does not exist; the result is then
// false, and UpdateWatch waits for the folder to be made.
bool CDirTreeCtrl::SetRoot(const QString& path, bool showFiles) {
    m_dropTarget = nullptr;
    // Runs from the last item to the first so that the indexes still to come stay valid. The
    // children go first, one by one, because deleting the item alone would free them without
    // ForgetItem.
    for (int i = topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = topLevelItem(i);
        DeleteChildren(item);
        ForgetItem(item);
        delete item;
    }
    m_showFiles = showFiles;
    bool ok = true;
    if (path.isEmpty()) {
        m_rootPath.clear();
        for (const QString& drive : DriveList()) {
            QTreeWidgetItem* item = InsertItem(nullptr, drive, true);
            if (launchpad::HasSubItems(Std(drive), m_showFiles)) {
                AddDummy(item);
            }
        }
    } else {
        const std::string trimmed = launchpad::TrimTrailingSlashes(Std(path));
        m_rootPath = Qs(trimmed);
        ok = launchpad::IsFolder(trimmed);
        QTreeWidgetItem* item = InsertItem(nullptr, m_rootPath, true);
        // The root gets its expand button without a look at the disk, so it can be opened even
        // when the folder is empty or not there yet.
        AddDummy(item);
    }
    if (topLevelItemCount() > 0) {
        SelectOnly(topLevelItem(0));
    }
    // What was still waiting belonged to the old tree. If the timer fires now, it finds an empty
    // set.
    m_changed.clear();
    UpdateWatch();
    return ok;
}

// A negative index appends. A root item shows its whole path and other items just the name. The
// path is stored as given; GetItemPath trims it on reading.
QTreeWidgetItem* CDirTreeCtrl::InsertItem(QTreeWidgetItem* parent, const QString& path, bool root,
                                          int index) {
    QString label = root ? Qs(launchpad::TrimTrailingSlashes(Std(path)))
                         : Qs(launchpad::FileNameOfPath(Std(path)));
    auto* item = new QTreeWidgetItem(QStringList{label});
    item->setData(0, kPathRole, path);
    item->setIcon(0, m_icons.icon(QFileInfo(path)));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (!root) {
        flags |= Qt::ItemIsEditable;
    }
    item->setFlags(flags);
    if (parent) {
        parent->insertChild(index < 0 ? parent->childCount() : index, item);
    } else {
        insertTopLevelItem(index < 0 ? topLevelItemCount() : index, item);
    }
    return item;
}

// Sets kFolderRole, which roots and dummies do not have. UpdateWatch and the comparison in
// RefreshFolder depend on it, so entries inside a folder must be made here and not with
// InsertItem.
QTreeWidgetItem* CDirTreeCtrl::InsertEntry(QTreeWidgetItem* parent, const QString& path,
                                           bool folder, int index) {
    QTreeWidgetItem* item = InsertItem(parent, path, false, index);
    item->setData(0, kFolderRole, folder);
    if (folder && launchpad::HasSubItems(Std(path), m_showFiles)) {
        AddDummy(item);
    }
    return item;
}

// The dummy has no path, and the empty kPathRole is how the selection, mouse and key code tells it
// from a real entry. Without flags it can be neither selected nor dragged.
void CDirTreeCtrl::AddDummy(QTreeWidgetItem* item) {
    auto* dummy = new QTreeWidgetItem(QStringList{QString()});
    dummy->setFlags(Qt::NoItemFlags);
    item->addChild(dummy);
}

// To be called just before an item is deleted, while the pointer is still good, so that
// m_dropTarget does not go on pointing to freed memory.
void CDirTreeCtrl::ForgetItem(QTreeWidgetItem* item) {
    if (item == m_dropTarget) {
        m_dropTarget = nullptr;
    }
}

// Works depth first, so that each descendant passes through ForgetItem. Deleting a parent directly
// would make Qt free the whole branch unannounced.
void CDirTreeCtrl::DeleteChildren(QTreeWidgetItem* item) {
    while (item->childCount() > 0) {
        QTreeWidgetItem* child = item->child(item->childCount() - 1);
        DeleteChildren(child);
        ForgetItem(child);
        delete child;
    }
}

// Appends to what the item already holds, so the caller empties it first, as OnExpanded does.
// Folders come before files, the same order RefreshFolder builds. ENOENT brings no message, since
// a root may stand for a folder that is not there yet.
void CDirTreeCtrl::FillItem(QTreeWidgetItem* item) {
    const std::string folder = Std(GetItemPath(item));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setUpdatesEnabled(false);
    const launchpad::FolderContents contents = launchpad::ReadFolder(folder, m_showFiles);
    for (const std::string& sub : contents.folders) {
        InsertEntry(item, Qs(sub), true);
    }
    for (const std::string& file : contents.files) {
        InsertEntry(item, Qs(file), false);
    }
    setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    if (!contents.readable && contents.error != ENOENT) {
        // Said once the expansion is over, not from inside it.
        const std::string reason = std::strerror(contents.error);
        QPointer<CDirTreeCtrl> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, folder, reason] {
                if (self) {
                    AppMessageBox(MB_ICONINFORMATION,
                                  "Sorry!\n\nThe folder\n\n%s\n\ncannot be read: %s.",
                                  folder.c_str(), reason.c_str());
                }
            },
            Qt::QueuedConnection);
    }
}

// Throws away the dummy, or whatever else is there, and reads the folder again, so each expansion
// shows the disk as it is now.
void CDirTreeCtrl::OnExpanded(QTreeWidgetItem* item) {
    DeleteChildren(item);
    FillItem(item);
    UpdateWatch();
}

// The dummy goes back without checking that the folder still holds something. With a child in
// place the closed folder is no longer watched, and the open folders below it drop out of the
// watch with their items.
void CDirTreeCtrl::OnCollapsed(QTreeWidgetItem* item) {
    DeleteChildren(item);
    AddDummy(item);
    UpdateWatch();
}

// Brings one item in line with the disk. A closed item just gains or loses its dummy. An open one
// is compared entry by entry, so that items still present keep their identity, and with it their
// open state and selection.
void CDirTreeCtrl::RefreshFolder(QTreeWidgetItem* item) {
    if (!item) {
        return;
    }
    const std::string folder = Std(GetItemPath(item));
    if (!item->isExpanded()) {
        // Read when it is opened; until then only its button follows what
        // it holds.
        const bool hasSubItems = launchpad::HasSubItems(folder, m_showFiles);
        if (hasSubItems && item->childCount() == 0) {
            AddDummy(item);
        } else if (!hasSubItems && item->childCount() > 0) {
            DeleteChildren(item);
            ChildrenChanged();
        }
        return;
    }
    const launchpad::FolderContents contents = launchpad::ReadFolder(folder, m_showFiles);
    // ENOENT goes on to the comparison, so the children of a folder that has vanished are taken
    // out.
    if (!contents.readable && contents.error != ENOENT) {
        return; // what it showed stays until it can be read again
    }
    // What the folder holds now, in the order the tree lists it.
    std::vector<std::pair<QString, bool>> wanted;
    for (const std::string& sub : contents.folders) {
        wanted.emplace_back(Qs(sub), true);
    }
    for (const std::string& file : contents.files) {
        wanted.emplace_back(Qs(file), false);
    }
    // An entry is its path together with its kind. A file replaced by a folder of the same name
    // therefore counts as gone and new, and gets a fresh item.
    auto entryOf = [](const QTreeWidgetItem* child) {
        return std::make_pair(child->data(0, kPathRole).toString(),
                              child->data(0, kFolderRole).toBool());
    };
    // The set answers whether an entry is still wanted; the vector beside it keeps the listed
    // order.
    const std::set<std::pair<QString, bool>> wantedSet(wanted.begin(), wanted.end());
    bool changed = false;
    // Gone (the dummy too): taken out, with everything below them.
    for (int i = item->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* child = item->child(i);
        if (wantedSet.count(entryOf(child)) == 0) {
            DeleteChildren(child);
            ForgetItem(child);
            delete child;
            changed = true;
        }
    }
    // The items left stand in the listed order; new entries go between
    // them. An item out of that order (two names equal but for case read
    // in another order) is made anew at its place.
    int at = 0;
    // Children before index at already equal the entries handled so far. With children a, c, b and
    // wanted a, b, c: a matches and at becomes 1; c is not b, so the later b is deleted and a new
    // one inserted at 1; at is now 2, where c matches.
    for (const auto& entry : wanted) {
        if (at < item->childCount() && entryOf(item->child(at)) == entry) {
            ++at;
            continue;
        }
        // Starts one further on, since the child at this index has just been compared and differs.
        for (int i = at + 1; i < item->childCount(); ++i) {
            QTreeWidgetItem* stale = item->child(i);
            if (entryOf(stale) == entry) {
                DeleteChildren(stale);
                ForgetItem(stale);
                delete stale;
                break;
            }
        }
        InsertEntry(item, entry.first, entry.second, at++);
        changed = true;
    }
    if (changed) {
        ChildrenChanged();
    }
}

// Climbs from the parent of the path to the nearest folder the tree shows and refreshes that one.
// For /a/b/c.txt with only /a in the tree, /a/b is not found and /a is refreshed. An empty parent
// ends the climb without any change.
void CDirTreeCtrl::ShowChangesAt(const QString& path) {
    std::string folder = launchpad::ParentOfPath(launchpad::TrimTrailingSlashes(Std(path)));
    while (!folder.empty()) {
        if (QTreeWidgetItem* item = FindItem(Qs(folder))) {
            RefreshFolder(item);
            UpdateWatch();
            return;
        }
        folder = launchpad::ParentOfPath(folder);
    }
}

// Works out which folders should be watched, then removes and adds just the difference, so watches
// that are still wanted run on undisturbed. To be called after anything that opens, closes, adds
// or removes items.
void CDirTreeCtrl::UpdateWatch() {
    // The open folders, and the closed ones without an expand button (an
    // empty folder gets one when something arrives).
    QStringList wanted;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        const bool open = item->isExpanded();
        // A closed item with a child already has its button, so news from that folder would change
        // nothing visible. Without kFolderRole it is a file, a dummy or a root, and is passed over
        // while closed.
        if (!open && (item->childCount() > 0 || !item->data(0, kFolderRole).toBool())) {
            continue;
        }
        const QString path = GetItemPath(item);
        // A folder this user cannot read is not watched either.
        if (!path.isEmpty() && launchpad::IsFolder(Std(path)) &&
            ::faccessat(AT_FDCWD, path.toLocal8Bit().constData(), R_OK | X_OK, AT_EACCESS) == 0) {
            wanted.append(path);
        }
    }
    // A root folder not there yet: the folder it will be made in.
    if (!m_rootPath.isEmpty() && !launchpad::IsFolder(Std(m_rootPath))) {
        // Finds the nearest ancestor that exists. For a root /a/b/c with only /a present, /a is
        // watched. Once /a/b is made, RefreshPending runs and the UpdateWatch at its end moves the
        // watch down to /a/b.
        for (std::string up = launchpad::ParentOfPath(Std(m_rootPath)); !up.empty();
             up = launchpad::ParentOfPath(up)) {
            if (launchpad::IsFolder(up)) {
                wanted.append(Qs(up));
                break;
            }
        }
    }
    const QStringList watched = m_watcher.directories();
    QStringList gone;
    for (const QString& path : watched) {
        if (!wanted.contains(path)) {
            gone.append(path);
        }
    }
    // Qt prints a warning when handed an empty list, here and in addPaths.
    if (!gone.isEmpty()) {
        m_watcher.removePaths(gone);
    }
    QStringList added;
    for (const QString& path : wanted) {
        // One folder can be in wanted twice, for example a mounted volume that is a drive of its
        // own and is also open below "/".
        if (!watched.contains(path) && !added.contains(path)) {
            added.append(path);
        }
    }
    if (!added.isEmpty()) {
        // A folder that cannot be watched (no watches left) is still read
        // on Refresh and on every expansion.
        m_watcher.addPaths(added);
    }
}

// The set folds repeated events for one folder into a single entry. A running timer is not
// restarted, so a steady stream of changes cannot put the refresh off for ever.
void CDirTreeCtrl::OnFolderChanged(const QString& folder) {
    m_changed.insert(folder);
    if (!m_refreshTimer.isActive()) {
        m_refreshTimer.start();
    }
}

void CDirTreeCtrl::RefreshPending() {
    // A refresh may delete items, which must not happen under an open editor, a pressed button or
    // a rubber band. m_changed stays as it is for the next try.
    if (Busy()) {
        m_refreshTimer.start(); // once the user has let go
        return;
    }
    // Emptied before the work starts, so that a change reported meanwhile goes into the next round
    // and the loop runs over a set nobody else alters.
    const std::set<QString> changed = std::exchange(m_changed, {});
    const QString root = topLevelItemCount() > 0 ? GetItemPath(topLevelItem(0)) : QString();
    for (const QString& folder : changed) {
        // Looked up again for each folder, because refreshing an earlier one may have removed this
        // item. If it is not in the tree, it may lie above the root; the slash added for that test
        // keeps /a/b from passing as a parent of /a/bc.
        if (QTreeWidgetItem* item = FindItem(folder)) {
            RefreshFolder(item);
        } else if (!m_rootPath.isEmpty() && !root.isEmpty() &&
                   root.startsWith(folder.endsWith(QLatin1Char('/')) ? folder
                                                                     : folder + QLatin1Char('/'))) {
            // The folder above a root not there yet: it may be there now.
            RefreshFolder(topLevelItem(0));
        }
    }
    UpdateWatch();
}

// Trimmed on every read, so that paths compare equal whether or not they were stored with a
// trailing slash. A null item gives an empty path.
QString CDirTreeCtrl::GetItemPath(const QTreeWidgetItem* item) const {
    if (!item) {
        return {};
    }
    return Qs(launchpad::TrimTrailingSlashes(Std(item->data(0, kPathRole).toString())));
}

QString CDirTreeCtrl::GetSelectedPath() const { return GetItemPath(currentItem()); }

void CDirTreeCtrl::SelectOnly(QTreeWidgetItem* item) {
    setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
}

// Searches just the items that exist now; a path inside a folder not yet opened is not found. When
// a path is in the tree twice, the first in tree order is returned.
QTreeWidgetItem* CDirTreeCtrl::FindItem(const QString& path) const {
    const QString wanted = Qs(launchpad::TrimTrailingSlashes(Std(path)));
    for (QTreeWidgetItemIterator it(const_cast<CDirTreeCtrl*>(this)); *it; ++it) {
        if (GetItemPath(*it) == wanted) {
            return *it;
        }
    }
    return nullptr;
}

// Walks down from the top level, opening one folder per step until an item equals the target. If a
// level has no match it returns false, and the folders opened so far stay open.
bool CDirTreeCtrl::SelectPath(const QString& path) {
    const QString target = Qs(launchpad::TrimTrailingSlashes(Std(path)));
    if (target.isEmpty()) {
        return false;
    }
    // Exact names first; the same letters in another case when none match.
    auto matches = [&](const QString& itemPath, Qt::CaseSensitivity cs) {
        if (itemPath.compare(target, cs) == 0) {
            return true;
        }
        // The slash keeps /ab from matching /abc. The root "/" already ends in one and must not
        // become "//", which no path would start with.
        const QString prefix = itemPath.endsWith(QLatin1Char('/')) ? itemPath : itemPath + QLatin1Char('/');
        return target.startsWith(prefix, cs);
    };
    auto findAmong = [&](QTreeWidgetItem* parent) -> QTreeWidgetItem* {
        const int count = parent ? parent->childCount() : topLevelItemCount();
        // The second, case-blind pass is made level by level: one folder may match exactly and the
        // next only by its letters.
        for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            QTreeWidgetItem* best = nullptr;
            for (int i = 0; i < count; ++i) {
                QTreeWidgetItem* item = parent ? parent->child(i) : topLevelItem(i);
                const QString itemPath = item->data(0, kPathRole).toString();
                if (itemPath.isEmpty() || !matches(itemPath, cs)) {
                    continue;
                }
                // The longest root that holds the path ("/" holds them all).
                if (!best || itemPath.size() > best->data(0, kPathRole).toString().size()) {
                    // With the roots "/" and "/home" and the target /home/a, both hold the target;
                    // "/home" wins with 5 characters against 1.
                    best = item;
                }
            }
            if (best) {
                return best;
            }
        }
        return nullptr;
    };
    QTreeWidgetItem* current = nullptr;
    for (;;) {
        QTreeWidgetItem* match = findAmong(current);
        if (!match) {
            return false;
        }
        const QString matchPath = GetItemPath(match);
        if (matchPath.compare(target, Qt::CaseInsensitive) == 0) {
            SelectOnly(match);
            scrollToItem(match);
            NotifySelectionChanged();
            return true;
        }
        // Read the folder afresh on the way down.
        if (match->isExpanded()) {
            // Expanding an open item sends no signal, so OnExpanded would not run. Collapsing
            // deletes the item's children but not the item itself, so match stays valid.
            match->setExpanded(false);
        }
        match->setExpanded(true);
        current = match;
    }
}

bool CDirTreeCtrl::IsFileSelected() const {
    return launchpad::IsPlainFile(Std(GetSelectedPath()));
}

// Returns the folder under the point, or an empty string over a file, beside the item or over
// nothing. It is more than a query: it also moves the highlight, and m_dropTarget remembers which
// item to restore.
QString CDirTreeCtrl::GetDropFolderAt(const QPoint& point) {
    QTreeWidgetItem* item = itemAt(point);
    QString folder;
    if (item && visualItemRect(item).contains(point)) {
        const QString path = GetItemPath(item);
        if (launchpad::IsFolder(Std(path))) {
            folder = path;
        }
    }
    if (m_dropTarget && m_dropTarget != item) {
        m_dropTarget->setBackground(0, QBrush());
        m_dropTarget = nullptr;
    }
    if (!folder.isEmpty()) {
        m_dropTarget = item;
        item->setBackground(0, palette().brush(QPalette::Highlight));
    }
    return folder;
}

void CDirTreeCtrl::ClearDropTarget() {
    if (m_dropTarget) {
        m_dropTarget->setBackground(0, QBrush());
        m_dropTarget = nullptr;
    }
}

void CDirTreeCtrl::ExpandRoot() {
    if (topLevelItemCount() > 0) {
        topLevelItem(0)->setExpanded(true);
    }
}

void CDirTreeCtrl::NotifySelectionChanged() { emit treeSelectionChanged(); }

// ---- CMultiTree ---------------------------------------------------------

CMultiTree::CMultiTree(QWidget* parent) : CDirTreeCtrl(parent) {
    // Qt must not select by itself, as it would work against m_selection. Sync writes straight to
    // the selection model, which this mode does not block.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Editing starts through EditCaretLabel and not through a click or key that Qt takes for a
    // trigger.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    m_scrollTimer.setInterval(75);
    // A second click renames only once no double-click can follow it.
    m_renameTimer.setSingleShot(true);
    // Much can happen while the timer runs, so the item must still be the caret and the sole
    // selected item before a rename is asked for.
    connect(&m_renameTimer, &QTimer::timeout, this, [this] {
        QTreeWidgetItem* item = std::exchange(m_renameItem, nullptr);
        if (item != nullptr && item == Caret() && GetSelectedCount() == 1 && IsItemSelected(item)) {
            emit renameRequested();
        }
    });
    // A mouse held still outside the viewport sends no move events, so the timer goes on
    // scrolling, one step every 75 ms, and stretches the band to match.
    connect(&m_scrollTimer, &QTimer::timeout, this, [this] {
        const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
        QScrollBar* bar = verticalScrollBar();
        if (at.y() < 0) {
            bar->setValue(bar->value() - 1);
        } else if (at.y() > viewport()->height()) {
            bar->setValue(bar->value() + 1);
        }
        UpdateBand(at, QApplication::keyboardModifiers());
    });
    // Connected after the base constructor's own slot, and Qt calls slots in the order of
    // connection: by now OnCollapsed has deleted the children and ForgetItem has taken them out of
    // the selection.
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem*) {
        UpdateOrder();
        Sync();
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem*) { UpdateOrder(); });
}

// Gives m_selection the visible rows from top to bottom, without the dummies. Ranges and the
// rubber band work on this order, so it is rebuilt before they are.
void CMultiTree::UpdateOrder() {
    std::vector<launchpad::MultiSelection::Item> order;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        bool visible = true;
        for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) {
            if (!up->isExpanded()) {
                visible = false;
                break;
            }
        }
        if (visible && !(*it)->data(0, kPathRole).toString().isEmpty()) {
            order.push_back(Key(*it));
        }
    }
    m_selection.SetOrder(std::move(order));
}

// Copies in one direction, from m_selection to Qt. Call it after each change to m_selection, or
// the screen shows the old state.
void CMultiTree::Sync() {
    QItemSelection selected;
    for (launchpad::MultiSelection::Item key : m_selection.Selected()) {
        const QModelIndex index = indexFromItem(ItemOf(key));
        selected.select(index, index);
    }
    selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect);
    QTreeWidgetItem* caret = ItemOf(m_selection.Caret());
    if (caret != currentItem()) {
        // NoUpdate moves the current item alone; the selection set just above would otherwise be
        // changed by it.
        selectionModel()->setCurrentIndex(caret ? indexFromItem(caret) : QModelIndex(),
                                          QItemSelectionModel::NoUpdate);
    }
}

void CMultiTree::SelectOnly(QTreeWidgetItem* item) {
    UpdateOrder();
    // The selection the program makes is no click: a click on the item
    // after it is a first click.
    m_selection.ForgetClick();
    CancelPendingRename();
    m_selection.SelectAll(false);
    m_selection.SetSelected(Key(item), true);
    m_selection.SetCaret(Key(item));
    Sync();
}

void CMultiTree::ChildrenChanged() {
    UpdateOrder();
    Sync();
}

bool CMultiTree::Busy() const {
    return m_editing || m_pressItem != nullptr || m_banding;
}

// Drops the item from the selection and from the pending press and rename. Without a pressed item
// the coming release is no click.
void CMultiTree::ForgetItem(QTreeWidgetItem* item) {
    CDirTreeCtrl::ForgetItem(item);
    m_selection.Remove(Key(item));
    if (m_pressItem == item) {
        m_pressItem = nullptr;
    }
    if (m_renameItem == item) {
        m_renameItem = nullptr;
        m_renameTimer.stop();
    }
}

// Here the first selected item counts, not Qt's current one, which follows the caret and need not
// be selected.
QString CMultiTree::GetSelectedPath() const { return GetItemPath(GetFirstSelectedItem()); }

int CMultiTree::GetSelectedCount() const { return m_selection.Count(); }

QTreeWidgetItem* CMultiTree::GetFirstSelectedItem() const { return ItemOf(m_selection.First()); }

QList<QTreeWidgetItem*> CMultiTree::GetSelectedList() const {
    QList<QTreeWidgetItem*> items;
    for (launchpad::MultiSelection::Item key : m_selection.Selected()) {
        items.append(ItemOf(key));
    }
    return items;
}

QStringList CMultiTree::GetSelectedPaths() const {
    QStringList paths;
    for (QTreeWidgetItem* item : GetSelectedList()) {
        paths.append(GetItemPath(item));
    }
    return paths;
}

QStringList CMultiTree::GetSelectedFilePaths() const {
    QStringList paths;
    for (const QString& path : GetSelectedPaths()) {
        if (launchpad::IsPlainFile(Std(path))) {
            paths.append(path);
        }
    }
    return paths;
}

bool CMultiTree::IsAnyFileSelected() const {
    for (QTreeWidgetItem* item : GetSelectedList()) {
        if (launchpad::IsPlainFile(Std(GetItemPath(item)))) {
            return true;
        }
    }
    return false;
}

// True for an empty selection, unlike IsAnyFileSelected, which is then false. Callers that need a
// file must check the count too.
bool CMultiTree::AreAllSelectedFiles() const {
    for (const QString& path : GetSelectedPaths()) {
        if (!launchpad::IsPlainFile(Std(path))) {
            return false;
        }
    }
    return true;
}

bool CMultiTree::AreAllInOneFolder() const {
    std::vector<std::string> paths;
    for (const QString& path : GetSelectedPaths()) {
        paths.push_back(Std(path));
    }
    return launchpad::AreAllInOneFolder(paths);
}

void CMultiTree::SelectAll(bool select) {
    UpdateOrder();
    m_selection.SelectAll(select);
    Sync();
}

void CMultiTree::SelectRange(QTreeWidgetItem* from, QTreeWidgetItem* to, bool clearOthers) {
    UpdateOrder();
    m_selection.SelectRange(Key(from), Key(to), clearOthers);
    Sync();
}

QTreeWidgetItem* CMultiTree::Caret() const { return ItemOf(m_selection.Caret()); }

bool CMultiTree::IsItemSelected(QTreeWidgetItem* item) const {
    return m_selection.IsSelected(Key(item));
}

QList<QUrl> CMultiTree::SelectedUrls() const {
    QList<QUrl> urls;
    for (const QString& path : GetSelectedPaths()) {
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

// Tells whether the point is on the item proper, and if so whether it is past the icon. onLabel is
// written only when the result is true, so the caller sets it beforehand.
bool CMultiTree::OnItemArea(QTreeWidgetItem* item, const QPoint& point, bool* onLabel) const {
    if (!item) {
        return false;
    }
    const QRect rect = visualItemRect(item);
    if (!rect.contains(point)) {
        return false; // the expand button and the lines left of the item
    }
    // Without a set icon size 16 is assumed. For an item starting at x = 40 the label then begins
    // after 40 + 16 + 4 = 60: x = 60 is still the icon, 61 the label.
    const int iconWidth = iconSize().isValid() ? iconSize().width() : 16;
    *onLabel = point.x() > rect.left() + iconWidth + 4;
    return true;
}

namespace {

launchpad::MultiSelection::Keys KeysOf(Qt::KeyboardModifiers modifiers) {
    return {modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier)};
}

} // namespace

// A press settles little: it records where, with which button and with which keys. Whether it
// becomes a drag is decided in mouseMoveEvent, and whether it is a click in mouseReleaseEvent.
void CMultiTree::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // A further press ends the wait of a rename: it may be a double-click.
    CancelPendingRename();
    m_releaseEndsDoubleClick = false;
    const QPoint point = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(point);
    bool onLabel = false;
    if (item && !OnItemArea(item, point, &onLabel)) {
        // The expand button: the tree's own handling.
        QTreeWidget::mousePressEvent(event);
        return;
    }
    UpdateOrder();
    m_pressPoint = point;
    // Kept for the release, so that letting go of Shift or Ctrl before the button does not turn
    // the click into another kind.
    m_pressKeys = event->modifiers();
    m_pressRight = event->button() == Qt::RightButton;
    m_dragging = false;
    if (item && !item->data(0, kPathRole).toString().isEmpty()) {
        m_pressItem = item;
        m_pressOnLabel = onLabel;
        m_selection.Press(Key(item),
                          m_pressRight ? launchpad::MultiSelection::Button::Right
                                       : launchpad::MultiSelection::Button::Left,
                          KeysOf(m_pressKeys));
        Sync();
        return;
    }
    // Away from the items: a rubber band.
    setFocus(Qt::MouseFocusReason);
    m_pressItem = nullptr;
    m_banding = true;
    // Until the mouse has moved far enough this may still be a plain click on empty space; the
    // release tells the two apart by this flag.
    m_bandMoved = false;
    m_selection.BeginBand();
}

void CMultiTree::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // The distance is the sum of both axes. With a drag distance of 10, a move of 6 and 3 is still
    // a click, and one of 6 and 4 starts the drag or band.
    const bool far = (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance();
    if (m_pressItem && !m_dragging && far) {
        m_dragging = true;
        QTreeWidgetItem* item = m_pressItem;
        // Cleared before dragStarted goes out, so the release after the drag finds no item to
        // click and the tree does not count as busy meanwhile.
        m_pressItem = nullptr;
        m_selection.BeginDrag(Key(item));
        Sync();
        if (!IsRootItem(item)) {
            emit dragStarted(m_pressRight);
        }
        return;
    }
    // Once under way the band follows the mouse even back to within the drag distance of its
    // start.
    if (m_banding && (m_bandMoved || far)) {
        m_bandMoved = true;
        if (!m_band) {
            m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
        }
        m_band->setGeometry(QRect(m_pressPoint, point).normalized());
        m_band->show();
        UpdateBand(point, event->modifiers());
        m_scrollTimer.start();
        return;
    }
    if (!m_pressItem && !m_banding) {
        QTreeWidget::mouseMoveEvent(event);
    }
}

// Called for mouse moves and for timer ticks. The items in the band are collected anew each time,
// so those it has left drop out again.
void CMultiTree::UpdateBand(const QPoint& to, Qt::KeyboardModifiers keys) {
    if (!m_banding) {
        return;
    }
    const QRect band = QRect(m_pressPoint, to).normalized();
    UpdateOrder();
    std::vector<launchpad::MultiSelection::Item> inBand;
    for (launchpad::MultiSelection::Item key : m_selection.Order()) {
        if (visualItemRect(ItemOf(key)).intersects(band)) {
            inBand.push_back(key);
        }
    }
    m_selection.UpdateBand(inBand, KeysOf(keys));
    Sync();
}

void CMultiTree::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (m_banding) {
        m_banding = false;
        m_scrollTimer.stop();
        if (m_band) {
            m_band->hide();
        }
        if (!m_bandMoved) {
            m_selection.ClickOnNothing();
            Sync();
            NotifySelectionChanged();
            emit itemClicked(m_pressRight, point);
        }
        return;
    }
    QTreeWidgetItem* item = m_pressItem;
    // Cleared before the branches below, so that whichever is taken the tree is no longer busy and
    // a waiting refresh can run.
    m_pressItem = nullptr;
    if (std::exchange(m_releaseEndsDoubleClick, false)) {
        // The double-click was handled as such: its release is no click.
        m_dragging = false;
        return;
    }
    if (!item || m_dragging) {
        m_dragging = false;
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    // Uses the keys and label position stored at the press, not those of the release.
    const auto action = m_selection.Click(Key(item),
                                          m_pressRight ? launchpad::MultiSelection::Button::Right
                                                       : launchpad::MultiSelection::Button::Left,
                                          KeysOf(m_pressKeys), m_pressOnLabel);
    Sync();
    setFocus(Qt::MouseFocusReason);
    NotifySelectionChanged();
    if (action == launchpad::MultiSelection::ClickAction::Rename) {
        // The first click of a double-click on the selected file: it opens
        // the file, unless the double-click interval passes without a
        // further press.
        m_renameItem = item;
        m_renameTimer.start(QApplication::doubleClickInterval());
    } else {
        emit itemClicked(m_pressRight, point);
    }
}

void CMultiTree::CancelPendingRename() {
    m_renameTimer.stop();
    m_renameItem = nullptr;
}

// Qt sends this in place of the second press, so what mousePressEvent does to a pending rename has
// to be done here too. The release that follows is marked so that it does not count as another
// click.
void CMultiTree::mouseDoubleClickEvent(QMouseEvent* event) {
    CancelPendingRename();
    m_releaseEndsDoubleClick = true;
    m_pressItem = nullptr;
    if (event->button() == Qt::RightButton) {
        AppMessageBox(MB_ICONINFORMATION,
                      "Double-click on an item in the list to open that file in a viewer window.\n");
        return;
    }
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (item && launchpad::IsPlainFile(Std(GetItemPath(item)))) {
        emit fileDoubleClicked();
        return;
    }
    // The base class is not called, so a folder is opened or closed here; a dummy row is left
    // alone.
    if (item && !item->data(0, kPathRole).toString().isEmpty()) {
        item->setExpanded(!item->isExpanded());
    }
}

// Up and Down move the caret of m_selection and do not reach the base class, which would move Qt's
// current item on its own. Without a caret they go to the first top-level item; at either end the
// caret stays.
void CMultiTree::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        UpdateOrder();
        QTreeWidgetItem* caret = Caret();
        QTreeWidgetItem* next = nullptr;
        if (!caret) {
            next = topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
        } else {
            next = event->key() == Qt::Key_Up ? itemAbove(caret) : itemBelow(caret);
        }
        if (next && !next->data(0, kPathRole).toString().isEmpty()) {
            m_selection.KeyMove(Key(next), KeysOf(event->modifiers()));
            Sync();
            scrollToItem(next);
        }
        NotifySelectionChanged();
        return;
    }
    QTreeWidget::keyPressEvent(event);
    NotifySelectionChanged();
}

// After the focus comes back, a click on the selected item is a first click again and does not
// start a rename.
void CMultiTree::focusOutEvent(QFocusEvent* event) {
    m_selection.ForgetClick();
    CancelPendingRename();
    QTreeWidget::focusOutEvent(event);
}

// Opens the editor on the caret item. False means that there is no caret, that it is a root, or
// that an edit is already open.
bool CMultiTree::EditCaretLabel() {
    QTreeWidgetItem* item = Caret();
    if (!item || IsRootItem(item) || m_editing) {
        return false;
    }
    m_editing = true;
    // Lets closeEditor tell an edit whose text was sent from one that was given up.
    m_commitSent = false;
    scrollToItem(item);
    editItem(item, 0);
    // A file's name is offered without its extension, as desktop file views
    // do, so that typing keeps the type; a folder's whole name.
    if (auto* line = qobject_cast<QLineEdit*>(indexWidget(indexFromItem(item, 0)))) {
        const QString name = line->text();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const bool file = launchpad::IsPlainFile(Std(GetItemPath(item)));
        // For a.tar.gz the last dot is at 5, so a.tar is selected. In .profile the dot is at 0,
        // and the whole name is selected.
        line->setSelection(0, file && dot > 0 ? dot : name.size());
    }
    return true;
}

void CMultiTree::commitData(QWidget* editor) {
    // The label is not changed here: the form renames, and the tree shows
    // the new name once it reads the folder again.
    if (!m_editing) {
        return;
    }
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QString text = line ? line->text() : QString();
    // An empty text is not sent. m_commitSent then stays false, and closeEditor reports the edit
    // as cancelled.
    if (!text.isEmpty()) {
        m_commitSent = true;
        // Cleared here so that a second commit from the same editor is ignored, and so that
        // closeEditor, which follows, finds no edit to cancel. The signal itself is queued and
        // goes out after the editor has had the chance to close.
        m_editing = false;
        QPointer<CMultiTree> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, text] {
                if (self) {
                    emit self->renameCommitted(text);
                }
            },
            Qt::QueuedConnection);
    }
}

// Sends renameCancelled when the edit ends without a sent text, as with Escape. It is queued so
// that its receiver does not run inside Qt's own closing of the editor.
void CMultiTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    const bool wasEditing = m_editing;
    m_editing = false;
    QTreeWidget::closeEditor(editor, hint);
    if (wasEditing && !m_commitSent) {
        QPointer<CMultiTree> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self) {
                    emit self->renameCancelled();
                }
            },
            Qt::QueuedConnection);
    }
}

namespace {

// URLs that are not local files are left out; an empty list means the drag holds nothing this tree
// can take.
QStringList LocalPaths(const QMimeData* data) {
    QStringList paths;
    if (data && data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) {
                paths.append(url.toLocalFile());
            }
        }
    }
    return paths;
}

} // namespace

void CMultiTree::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(Qt::IgnoreAction);
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty() || !m_drop.accept) {
        event->ignore();
        return;
    }
    // Accepted for now: whether a folder lies under the pointer is decided
    // as it moves.
    event->acceptProposedAction();
}

void CMultiTree::dragMoveEvent(QDragMoveEvent* event) {
    // Asked again on each move, because the answer depends on the position and on the keys held.
    const QStringList paths = LocalPaths(event->mimeData());
    const Qt::DropAction action =
        m_drop.accept ? m_drop.accept(paths, event->position().toPoint(), event->modifiers())
                      : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    // Plain accept keeps the action just set; acceptProposedAction would put the source's proposal
    // back in its place.
    event->accept();
}

void CMultiTree::dragLeaveEvent(QDragLeaveEvent* event) {
    // No further move event will come to take the highlight off.
    ClearDropTarget();
    event->accept();
}

void CMultiTree::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalPaths(event->mimeData());
    const QPoint point = event->position().toPoint();
    // The keys may have changed since the last move, so the action is worked out again for the
    // drop itself.
    const Qt::DropAction action =
        m_drop.accept ? m_drop.accept(paths, point, event->modifiers()) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction || !m_drop.drop) {
        ClearDropTarget();
        event->ignore();
        return;
    }
    // The callback may change the tree. If the highlighted item is deleted on the way, ForgetItem
    // has reset m_dropTarget and the call below does nothing.
    m_drop.drop(paths, point, action);
    ClearDropTarget();
    event->setDropAction(action);
    event->accept();
}
