#pragma once
// The launch pad's list of open data-set windows, in opening order. It opens
// a file in a new window or raises the window already showing it, keeps the
// Single Window rule for windows that follow a running acquisition, shows the
// windows by file name in the windows bar and closes them together.
//
// The windows are top-level windows without a parent. Each deletes itself
// when the user closes it and leaves the list then; the windows still open
// when the list goes (the launch pad is destroyed) are destroyed with it, so
// no window outlives the launch pad that opened it.
//
// The list adds its commands to the launch pad's menus unless the launch
// pad has them already (found by object name): File > New
// ("newDataSetWindow") and View > Close All Viewer Windows
// ("closeAllDataSetWindows").

#include "viewer/launchpad/MainFrame.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>

class CDSFrame;

class CDataSetWindowList : public QObject {
    Q_OBJECT
public:
    // Serves the launch pad's DataSetWindows functions and fills its windows bar.
    explicit CDataSetWindowList(CMainFrame& launchPad);
    ~CDataSetWindowList() override;

    // Creates a window for path (empty: an empty window); false when it
    // cannot be loaded. A live window under the Single Window option closes
    // the previous live window, when it is still open and holds nothing
    // unsaved, through its normal close; a window holding unsaved work is
    // never closed by a run and nothing is asked about it then.
    bool OpenDataSetWindow(const QString& path, bool live);
    // The window holding the file of exactly this path (case-sensitive), or
    // null. A window of a run no file holds is never taken for the file of
    // its name (CDSFrame::HoldsFile).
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
    // Rebuilds the windows bar, selecting the entry of frame. An entry is
    // the file name of a window's path, with the mark of a run no file
    // holds (CDSFrame::RunMark).
    void RefreshWindowList(const CDSFrame* frame);
    // Closes every window without asking (the launch pad has asked).
    void CloseAllDataSetWindows();
    // Asks about each window holding unsaved work, as its own close does
    // (CDSFrame::QueryClose), bringing it to the front first; false as soon
    // as an answer keeps a window open. A window still following a run is
    // not asked about: the control program stores the run.
    bool QueryCloseAll();
    // View > Close All Viewer Windows: the windows close once every window
    // holding unsaved work has been asked about; an answer that keeps one
    // keeps them all.
    void CloseAllCommand();
    // A live event of the client for the window following the run: the
    // header opens its plot, the end of the session ends live mode and
    // saves, a lost link ends it without saving.
    void OnLiveEvent(int code);
    // File > New: an empty window.
    void NewDataSetWindow() { OpenDataSetWindow({}, false); }

private:
    void Prune();
    void AddCommands();
    // Destroys the listed windows without telling the windows bar.
    void DestroyWindows();
    void Raise(CDSFrame* frame);
    // The previous run's window under the Single Window rule: closed when
    // nothing in it is unsaved; a run the control program has not stored
    // yet closes once it has, unless the user worked in it meanwhile.
    void RetireRunWindow(CDSFrame* frame);
    void CloseIfNothingUnsaved(CDSFrame* frame);
    static QString EntryText(const CDSFrame& frame);

    CMainFrame& m_launchPad;
    struct Entry {
        QPointer<CDSFrame> frame;
        const QObject* key; // the window, for finding its entry while it is destroyed
    };
    QList<Entry> m_windows;
    // The window that follows the running acquisition (null between runs).
    QPointer<CDSFrame> m_liveWindow;
    // The window of the most recent acquisition, which the next one closes
    // under the Single Window rule.
    QPointer<CDSFrame> m_previousLive;
};
