#pragma once
// CDSFrame: the top-level window of one data store. It owns the working
// store (and an unprocessed copy for Reset) and shows it in one or more plot
// windows, each a QMdiSubWindow holding a CDSView over its own CDSDoc.

#include "datamodel/DataStore.h"
#include "viewer/dataset/DSPanels.h"
#include "viewer/dataset/qt/DSBars.h"
#include "viewer/dataset/qt/DSPanels.h"

#include <QMainWindow>
#include <QPointer>
#include <QRect>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFileSystemWatcher;
class QLineEdit;
class QMenu;
class QMdiArea;
class QMdiSubWindow;
class CDSDoc;
class CDSView;
class CDataSet;
class CClientInfo;
class QTimer;

class CDSFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr char kEmptyPath[] = "Empty";

    explicit CDSFrame(QWidget* launchPad = nullptr);
    ~CDSFrame() override;

    // Builds the frame: a live frame waits for its store; a file frame opens
    // path (false, with a message, when it cannot); no path gives an empty
    // frame. Non-live frames open their first plot window.
    bool Create(bool live, const QString& path);
    // An area of the screen the window does not cover when it opens, where
    // the screen has room beside it (the control program's run panes, for
    // the window of a run); set before Create.
    void SetKeepClearOf(std::optional<QRect> area) { m_keepClear = area; }
    // The launch pad's "Allow Cary Files" preference, handed to the reader
    // of the file (on unless set).
    void SetAllowCaryFiles(bool allow) { m_allowCaryFiles = allow; }
    bool AllowCaryFiles() const { return m_allowCaryFiles; }
    // A store dropped on the empty window becomes the frame's store, shown
    // in its windows, with path as the frame's path.
    bool LoadIntoPlaceholder(const std::string& path, const DataStore& loaded);
    // The data sets plotted in all data-set windows (this frame's alone
    // unless the window list counts them all).
    int PlottedCount() const { return m_plottedCounter ? m_plottedCounter() : CountDataSets(); }
    void SetPlottedCounter(std::function<int()> counter) { m_plottedCounter = std::move(counter); }
    // Opens one more plot window on the working store with the property;
    // false without a store or when no trace can be extracted.
    bool OpenPlotWindow(int x, int trace, int property);
    // "Window > New Window...": a property chosen in the property dialog
    // opens one more window, axes chosen automatically; the windows are
    // tiled.
    void NewWindowCommand();

    // The working store becomes a copy of store, shown in the active window
    // along axes chosen for it and on property 0; answers that window's new
    // data set (an empty one when there is no active window or nothing can
    // be extracted; the frame then keeps its store).
    CDataSet CreateDataSet(const DataStore& store);
    // Every window's document gets the data set (and shows it along the
    // active window's axes).
    void ShowDataSet(const CDataSet& dataSet);
    // Reset: the windows are rebuilt from the unprocessed copy of the store
    // kept since it was read. False while live (the store is still growing)
    // or when there is no copy.
    bool ResetStore();
    // The launch pad's list of windows is to be refreshed (after Reset).
    void SetWindowListHandler(std::function<void(CDSFrame&)> handler) { m_windowListHandler = std::move(handler); }
    void RefreshLaunchPadList() {
        if (m_windowListHandler)
            m_windowListHandler(*this);
    }

    // The file the window is named after: the file it holds, or for a run
    // no file holds (yet) the file the control program stores the run in.
    const std::string& Path() const { return m_path; }
    // Whether the file at Path() holds the window's data: the window was
    // opened from it, saved to it or took the control program's stored run
    // from it. Not so for an empty window, nor for a run no file holds
    // (live, or over without the control program storing it).
    bool HoldsFile() const { return m_holdsFile; }
    // What the title adds to the run's name while no file holds the
    // window's run: kLiveMark while it goes, kNotStoredMark after; empty
    // otherwise.
    static constexpr char kLiveMark[] = " - live run";
    static constexpr char kNotStoredMark[] = " - run not stored";
    // After a run not stored: the file of its name holds the run with
    // fewer points than the window received (the copy the control program
    // kept while it went, stored by its next start).
    static constexpr char kStoredShortMark[] = " - stored with fewer points";
    QString RunMark() const;
    // The title of a plot window whose view shows caption.
    QString WindowTitleOf(const QString& caption) const;
    // The frame's own title: the path; for a run no file holds, the run's
    // name (the file name without its folder and extension) with the run's
    // mark, so that it is never taken for the file of that name. While a
    // plot window is maximised the window shows it with the plot window's
    // title added ("title - [plot title]").
    QString Title() const { return m_title; }
    bool IsLive() const { return m_live; }
    bool LiveAutoScale() const { return m_liveAutoScale; }
    void SetLiveAutoScale(bool on) { m_liveAutoScale = on; }
    DataStore* WorkingStore() const { return m_workingStore.get(); }
    QMdiArea* MdiArea() const { return m_mdi; }
    int WindowCount() const { return static_cast<int>(m_windows.size()); }
    // The active window's view (the last opened when none is active).
    CDSView* GetActiveView() const;
    // Over all windows: the data sets each view holds plus one, summed.
    int CountDataSets() const;

    // ---- Bars --------------------------------------------------------------
    CSpecNameDialog* TraceNameBar() const { return m_nameBar; }
    CStatusBarEx* StatusBarEx() const { return m_statusBar; }
    CDSRebar& Rebar() { return m_rebar; }
    // The trace-name bar gets the names and states of the active view's
    // data set.
    void RefreshTraceNames();
    // "&Windows...": the window list, modal.
    void WindowsDialog();
    CAuxDimSlider* AuxSlider() const { return m_slider; }
    QLineEdit* AuxValueBox() const { return m_valueBox; }
    // The side panels' choices for the window of view: a property (the
    // item data of the property panel) or a pair of axes. The window's data
    // set is rebuilt from the working store.
    bool SetWindowProperty(CDSView* view, int itemData);
    bool SetWindowAxes(CDSView* view, int x, int trace);
    // The axes of the window of view (null when it is not one of the frame's).
    const DSWindowAxes* WindowAxes(const CDSView* view) const;

    // ---- Saving and closing --------------------------------------------------
    // Writes the working store to path as a data store file through the
    // safe writer (a temporary file renamed into place). Without a store it
    // says so and counts as saved; false when the file cannot be written
    // (the message says why) or the store cannot be written.
    bool SaveDataStore(const std::string& path);
    // The save-path question: an empty path or one naming an existing file
    // opens the save dialog in the launch pad's working folder; false when
    // it was cancelled. A path of a file not there yet is taken as it is.
    bool AskSavePath(std::string& path);
    // The save dialog of the frame's data file, proposing proposedName in
    // folder; path is the name chosen.
    bool AskForSavePath(std::string& path, const QString& proposedName, const QString& folder);
    // The Save command: asks for a path, saves, and takes the path as the
    // frame's title. False when cancelled or failed. A run no file holds is
    // stored under its own name only where no file has it (the file may
    // hold another run): never over one; where the name is taken, the save
    // dialog opens in the run's folder with a free name beside it proposed
    // (FreeNameBeside).
    bool SaveCommand();
    // The close question; true when the frame may close. Refused while
    // live; unsaved data ask "Yes"/"No"/"Cancel"; Cancel, or a save that is
    // cancelled or fails, keeps the frame open.
    bool QueryClose();
    // Whether closing would ask (QueryClose) because the window holds data
    // no file holds: a store not saved, or traces made in a window
    // (smoothing, fitting, ...). A run's store is held by the run's file
    // once the control program has stored it there, however late. Asks
    // nothing.
    bool HoldsUnsavedWork() const;
    // The folder the save dialog opens in (the launch pad's working folder).
    void SetWorkingFolder(const std::string& folder) { m_workingFolder = folder; }
    // "Save Data As Separate Graphs" (Alt+Shift+S, the frame's action
    // "saveSeparateGraphs"): the working store decomposed into a folder tree
    // by the save-by-ranges dialog, starting in the working folder. Nothing
    // without a store; a live store is taken as it stands now.
    void SaveSeparateGraphsCommand();

    // ---- Live mode -----------------------------------------------------------
    // The live client's header arrived: the frame takes its store and opens
    // its window. The first new data after it wait kFirstDataDelayMs.
    static constexpr int kFirstDataDelayMs = 250;
    void OnLiveHeader(CClientInfo& client);
    // Shows the first plot window maximized, without activating this
    // window when it is not the active one.
    void MaximizeFirstPlot();
    void OnLiveComplete();
    // The control program stored the live run under leaf (a file name, in
    // the folder the window was named in): the window is named after it.
    // Nothing for an empty name or outside live mode.
    void NameStoredRun(const std::string& leaf);
    // Live mode ends: finished (the acquisition ended) or the link was lost
    // (the control program may have stored the run as it closed). Either
    // way the window looks for the control program's file of the run.
    void EndLive(bool finished);
    // After a finished run the frame looks this often, up to kStoredWaitMs,
    // for the control program's file at the live path (the program stores
    // the run a moment after the session closes). Found, the window takes
    // the file's values and name: it ends holding exactly what was stored.
    // Not found, the window keeps what it received, unsaved, and writes
    // nothing of its own: closing it asks.
    static constexpr int kStoredPollMs = 100;
    static constexpr int kStoredWaitMs = 10000;
    bool AwaitingStoredRun() const { return m_awaitingStoredRun; }
    // Looks for the control program's file now, not waiting for the next
    // look; true when the window holds the stored run afterwards. A run not
    // stored yet is looked for further as before.
    bool LookForStoredRun();
    void SetStoredWaitMs(int ms) { m_storedWaitMs = ms; }
    bool FirstDataPending() const { return m_firstDataPending; }
    // While live, the frame looks for new points of its client this often.
    static constexpr int kLiveTickMs = 500;
    // Called with the frame when its store was saved or taken as saved, or
    // when its path changed.
    void SetSavedHandler(std::function<void(CDSFrame&)> handler) { m_savedHandler = std::move(handler); }

public slots:
    // New live points (hint 2) or the final rebuild (hint 4).
    void OnLiveNewData(int hint = 2);

signals:
    // The wait for the control program's file is over: the window took it
    // (stored) or it did not come (the window keeps its data, unsaved).
    void storedRunSettled(bool stored);

protected:
    void closeEvent(QCloseEvent* event) override;
    // A plot window's close, by any way (its system menu's Close, Ctrl+W,
    // its close button), asks as the frame's close does (QueryPlotClose).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct WindowRecord {
        DSWindowAxes axes; // x, trace, property and the slider's place
        QPointer<QMdiSubWindow> child;
        const QObject* key = nullptr; // the sub-window, for finding its record
        CDSDoc* doc = nullptr; // owned by the window's view
    };

    bool OpenFile(const QString& path);
    // The close question of one plot window: its last window stands for the
    // frame (QueryClose, and the frame closes with it); another asks only
    // when its own traces hold work no file holds: Yes saves its plot
    // first, Cancel (or a save not made) keeps it.
    bool QueryPlotClose(const WindowRecord& record);
    // Writes the working store to path through the safe writer; why gets
    // the writer's reason on failure. Shows nothing.
    bool WriteWorkingStore(const std::string& path, bool replace, std::string* why);
    // After a save to path: the window holds that file and is named after it.
    void TakeSavedPath(const std::string& path);
    // Places the window right of the launch pad with client size size, set
    // off from the window placed before while that is open, within the
    // screen, clear of the keep-clear area and of the places of the
    // data-set windows open now (PlaceDataSetWindow).
    void PlaceBesideLaunchPad(const QSize& size);
    // Takes the data set over: a long trace is not copied on its way to
    // the window's document.
    bool OpenWindowFor(CDataSet dataSet, int x, int trace, int property);
    std::string FileName() const;
    void ForgetWindow(QMdiSubWindow* child);
    void CreateBars();
    // The menu bar: File, View, Scale, Trace, Math and Window. Most items
    // run the active plot window's commands and are enabled and checked as
    // that window's commands are when their menu opens.
    void CreateMenus();
    QAction* AddViewItem(QMenu* menu, const char* text, const char* command);
    void UpdateMenu(QMenu* menu);
    // The title for path, with the run's mark (RunMark).
    void SetTitle(const std::string& path);
    void OnSubWindowActivated(QMdiSubWindow* child);
    void OnTraceChosen(int trace);
    WindowRecord* RecordOf(const CDSView* view) const;
    // The slider and its value box for the active window.
    void SetupSlider();
    void OnSliderMoved();
    bool Rebuild(WindowRecord& record, int type);
    // The file at path when it holds this very run (the same file ID): the
    // control program stored the run there. Null otherwise; shorter, when
    // given, tells whether the file holds this run with fewer points than
    // the window received (a copy kept while the run went).
    std::unique_ptr<DataStore> LoadStoredRun(const std::string& path, bool* shorter = nullptr) const;
    // The stored run becomes the working store; every window is rebuilt
    // from it along its own axes, keeping its trace selection. False (and
    // nothing changed) when a window cannot be rebuilt from it.
    bool TakeStoredRun(std::unique_ptr<DataStore> stored);
    // Takes the control program's file as this run's when it is there;
    // otherwise looks again until the wait is over (waited counts the polls
    // so far) and then leaves the window unsaved, watching the run's folder.
    void SettleFinishedRun(int waited);
    // After the wait: the run's folder is watched, and the run's file taken
    // when it comes (the control program's next start stores the copy of a
    // run it did not live to store); the watch ends once it is taken.
    void WatchForStoredRun();

    QWidget* m_launchPad;
    std::optional<QRect> m_keepClear;
    QMdiArea* m_mdi;
    bool m_closeAnswered = false; // the last plot window's close asked for the frame
    std::string m_path;
    QString m_title;
    QAction* m_auxItem = nullptr;
    QAction* m_autoScaleItem = nullptr;
    QAction* m_windowsItem = nullptr;
    bool m_live = false;
    bool m_liveAutoScale = false;
    bool m_allowCaryFiles = true;
    std::shared_ptr<DataStore> m_workingStore;
    std::shared_ptr<DataStore> m_resetStore;
    std::vector<std::unique_ptr<WindowRecord>> m_windows;

    CDSRebar m_rebar{*this};
    CSpecNameDialog* m_nameBar = nullptr;
    CStatusBarEx* m_statusBar = nullptr;
    CAuxDimSlider* m_slider = nullptr;
    QLineEdit* m_valueBox = nullptr;
    QPointer<QMdiSubWindow> m_activeChild;
    std::function<void(CDSFrame&)> m_savedHandler;
    std::function<int()> m_plottedCounter;
    std::function<void(CDSFrame&)> m_windowListHandler;
    std::string m_workingFolder;
    CClientInfo* m_liveClient = nullptr;
    bool m_firstDataPending = false;
    bool m_awaitingStoredRun = false;
    bool m_runFinished = false;    // the live run has ended: its stored file is looked for
    bool m_holdsStoredRun = false; // the window took the control program's file
    bool m_holdsFile = false;      // the file at m_path holds the window's data
    bool m_storedShort = false;    // the file at m_path holds the run, with fewer points
    int m_storedWaitMs = kStoredWaitMs;
    QTimer* m_liveTick = nullptr;
    QFileSystemWatcher* m_storedRunWatch = nullptr;
};
