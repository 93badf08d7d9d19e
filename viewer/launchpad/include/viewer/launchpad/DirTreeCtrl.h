#pragma once
// The launch pad's folder tree. CDirTreeCtrl fills a tree lazily with the
// drive list ("/" and the mounted volumes) or one root folder, its
// sub-folders and (optionally) its files, with the desktop's icons; it
// resolves an item to its path and selects an item by path. CMultiTree adds
// selection of several items by mouse, keyboard and rubber band (the rules
// are MultiSelection's), label editing for renames and the drag and drop
// the folder form needs.
//
// An expanded folder lists its sub-folders first and then its files, each
// group without regard to letter case; a folder is read each time it is
// expanded. A folder not yet read holds one empty dummy child, so that it
// shows an expand button.
//
// The folders the tree shows open are watched: what arrives in them or
// leaves them by other means (a run the control program stores, a copy made
// in the file manager) shows without Refresh, and the items already there
// keep their selection and what is open below them.

#include "viewer/launchpad/MultiSelection.h"

#include <QFileIconProvider>
#include <QFileSystemWatcher>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <set>

class QRubberBand;

class CDirTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kPathRole = Qt::UserRole + 1;
    // True on the items of folders (below a root).
    static constexpr int kFolderRole = Qt::UserRole + 2;
    // Changes in a watched folder are gathered this long before the tree
    // reads it again (a safe write is a new file and a rename).
    static constexpr int kRefreshDelayMs = 50;

    explicit CDirTreeCtrl(QWidget* parent = nullptr);

    // Empty path: the drive list. Otherwise one root item for the folder.
    // The first root item is selected. False when the folder cannot be read.
    bool SetRoot(const QString& path, bool showFiles);
    const QString& RootPath() const { return m_rootPath; }
    bool ShowsFiles() const { return m_showFiles; }

    QString GetItemPath(const QTreeWidgetItem* item) const;
    // The caret item's path; empty without one.
    virtual QString GetSelectedPath() const;
    // Expands the tree along path, reading each folder on the way afresh,
    // and selects its item. False when a part is not found (the tree stays
    // expanded as far as it got).
    bool SelectPath(const QString& path);
    bool IsFileSelected() const;
    // The existing folder under the point (viewport coordinates), marked as
    // drop target; empty elsewhere.
    QString GetDropFolderAt(const QPoint& point);
    void ClearDropTarget();
    void ExpandRoot();
    QTreeWidgetItem* FindItem(const QString& path) const;
    // True for root items (the root folder or a drive).
    static bool IsRootItem(const QTreeWidgetItem* item) { return item && !item->parent(); }
    // Shows what the folder holding path holds now: the nearest folder on
    // its way up that the tree shows is read again (RefreshFolder). Nothing
    // when none is shown.
    void ShowChangesAt(const QString& path);
    // An open folder lists what it holds now, keeping the items still there;
    // a closed one gets or loses its expand button.
    void RefreshFolder(QTreeWidgetItem* item);
    // The folders watched for changes (the open ones; for a root folder not
    // there yet, the nearest folder above it that is).
    QStringList WatchedFolders() const { return m_watcher.directories(); }

    // The mounted volumes as the drive list shows them: "/" first, then the
    // others in the system's order.
    static QStringList DriveList();

signals:
    // After a click, a key press or SelectPath.
    void treeSelectionChanged();

protected:
    void NotifySelectionChanged();
    // Selects item as the only selection and the caret.
    virtual void SelectOnly(QTreeWidgetItem* item);
    // An item is about to be deleted.
    virtual void ForgetItem(QTreeWidgetItem* item);
    void DeleteChildren(QTreeWidgetItem* item);
    // Inserted at index among parent's children (-1: as the last).
    QTreeWidgetItem* InsertItem(QTreeWidgetItem* parent, const QString& path, bool root,
                                int index = -1);
    // A folder item or a file item below parent, with its expand button.
    QTreeWidgetItem* InsertEntry(QTreeWidgetItem* parent, const QString& path, bool folder,
                                 int index = -1);
    void AddDummy(QTreeWidgetItem* item);
    void FillItem(QTreeWidgetItem* item);
    // Items were added below an open folder or taken from it.
    virtual void ChildrenChanged() {}
    // True while a refresh would pull an item from under the user (a
    // label being edited, a press or a rubber band in progress).
    virtual bool Busy() const { return false; }

private:
    void OnExpanded(QTreeWidgetItem* item);
    void OnCollapsed(QTreeWidgetItem* item);
    void UpdateWatch();
    void OnFolderChanged(const QString& folder);
    void RefreshPending();

    bool m_showFiles = true;
    QString m_rootPath;
    QFileIconProvider m_icons;
    QPointer<QTreeWidget> m_self;
    QTreeWidgetItem* m_dropTarget = nullptr;
    QFileSystemWatcher m_watcher;
    std::set<QString> m_changed; // watched folders that changed, not yet read
    QTimer m_refreshTimer;
};

class CMultiTree : public CDirTreeCtrl {
    Q_OBJECT
public:
    // What the tree asks of whoever takes its drops.
    struct DropHandler {
        // The action a drop of paths at point would take with these keys;
        // Qt::IgnoreAction when it is refused.
        std::function<Qt::DropAction(const QStringList& paths, const QPoint& point,
                                     Qt::KeyboardModifiers keys)>
            accept;
        std::function<void(const QStringList& paths, const QPoint& point, Qt::DropAction action)> drop;
    };

    explicit CMultiTree(QWidget* parent = nullptr);

    // The first selected item's path.
    QString GetSelectedPath() const override;
    int GetSelectedCount() const;
    QTreeWidgetItem* GetFirstSelectedItem() const;
    QList<QTreeWidgetItem*> GetSelectedList() const;
    QStringList GetSelectedPaths() const;
    QStringList GetSelectedFilePaths() const;
    // Whether a plain file is among the selected items.
    bool IsAnyFileSelected() const;
    bool AreAllSelectedFiles() const;
    bool AreAllInOneFolder() const;
    void SelectAll(bool select);
    void SelectRange(QTreeWidgetItem* from, QTreeWidgetItem* to, bool clearOthers);
    QTreeWidgetItem* Caret() const;
    bool IsItemSelected(QTreeWidgetItem* item) const;

    // Opens the label editor on the caret item; false for a root item.
    bool EditCaretLabel();
    bool IsEditing() const { return m_editing; }
    // A second click on the label of the only selected item renames it,
    // once the desktop's double-click interval has passed without a further
    // press (a double-click opens the file instead): a rename waits.
    bool IsRenamePending() const { return m_renameTimer.isActive(); }

    void SetDropHandler(DropHandler handler) { m_drop = std::move(handler); }
    // The file URLs a drag of the selection carries.
    QList<QUrl> SelectedUrls() const;

signals:
    void itemClicked(bool right, const QPoint& point);
    void fileDoubleClicked();
    void renameRequested();
    void renameCommitted(const QString& text);
    void renameCancelled();
    // A drag starts (left or right button).
    void dragStarted(bool right);

protected:
    void SelectOnly(QTreeWidgetItem* item) override;
    void ForgetItem(QTreeWidgetItem* item) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void ChildrenChanged() override;
    bool Busy() const override;

private:
    void UpdateOrder();
    void Sync();
    void UpdateBand(const QPoint& to, Qt::KeyboardModifiers keys);
    bool OnItemArea(QTreeWidgetItem* item, const QPoint& point, bool* onLabel) const;
    void CancelPendingRename();
    static launchpad::MultiSelection::Item Key(const QTreeWidgetItem* item) {
        return reinterpret_cast<launchpad::MultiSelection::Item>(item);
    }
    static QTreeWidgetItem* ItemOf(launchpad::MultiSelection::Item key) {
        return reinterpret_cast<QTreeWidgetItem*>(key);
    }

    launchpad::MultiSelection m_selection;
    // A press in progress.
    QTreeWidgetItem* m_pressItem = nullptr;
    bool m_pressRight = false;
    bool m_pressOnLabel = false;
    bool m_dragging = false;
    bool m_banding = false;
    bool m_bandMoved = false;
    QPoint m_pressPoint;
    Qt::KeyboardModifiers m_pressKeys;
    QRubberBand* m_band = nullptr;
    QTimer m_scrollTimer;
    bool m_editing = false;
    bool m_commitSent = false;
    // The rename a second click asks for, waiting out the double-click
    // interval; the item it was asked on.
    QTimer m_renameTimer;
    QTreeWidgetItem* m_renameItem = nullptr;
    // The release that ends a double-click is no click of its own.
    bool m_releaseEndsDoubleClick = false;
    DropHandler m_drop;
};
