#pragma once
// The launch pad's list of open data-set windows, in opening order. It opens
// a file in a new window or raises the window already showing it, keeps the
// Single Window rule for windows that follow a running acquisition, shows the
// windows by file name in the windows bar and closes them together. The list
// does not own the windows: each deletes itself when closed and leaves the
// list then.

#include "viewer/launchpad/MainFrame.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class CDSFrame;

class CDataSetWindowList : public QObject {
    Q_OBJECT
public:
    // Serves the launch pad's DataSetWindows functions and fills its windows bar.
    explicit CDataSetWindowList(CMainFrame& launchPad);
    ~CDataSetWindowList() override;

    // Creates a window for path (empty: an empty window); false when it
    // cannot be loaded. A live window under the Single Window option closes
    // the previous live window, when it is still open, through its normal
    // close.
    bool OpenDataSetWindow(const QString& path, bool live);
    // The window showing exactly this path (case-sensitive), or null.
    CDSFrame* FindDataSetWindow(const QString& path);
    // Raises the window of path, or opens one.
    void ShowDataFile(const QString& path);
    void RemoveDataSetWindow(const QString& path);
    CDSFrame* GetDataSetWindow(int index);
    int Count();
    int CountDataSetViews();
    // Rebuilds the windows bar, selecting the entry of path's file name
    // (entry 0 without one).
    void RefreshWindowList(const QString& path = {});
    void CloseAllDataSetWindows();

private:
    void Prune();
    void Raise(CDSFrame* frame);

    CMainFrame& m_launchPad;
    struct Entry {
        QPointer<CDSFrame> frame;
        const QObject* key; // the window, for finding its entry while it is destroyed
    };
    QList<Entry> m_windows;
    QPointer<CDSFrame> m_liveWindow;
};
