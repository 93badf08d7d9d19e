#pragma once
// CDSFrame: the top-level window of one data store. It owns the working
// store (and an unprocessed copy for Reset) and shows it in one or more plot
// windows, each a QMdiSubWindow holding a CDSView over its own CDSDoc.

#include "datamodel/DataStore.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class CDSDoc;
class CDSView;
class CDataSet;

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
    // The launch pad's "Allow Cary Files" preference, handed to the reader
    // of the file (on unless set).
    void SetAllowCaryFiles(bool allow) { m_allowCaryFiles = allow; }
    // Opens one more plot window on the working store with the property;
    // false without a store or when no trace can be extracted.
    bool OpenPlotWindow(int x, int trace, int property);
    // "Window > New Window...": a property chosen in the property dialog
    // opens one more window, axes chosen automatically; the windows are
    // tiled.
    void NewWindowCommand();

    const std::string& Path() const { return m_path; }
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

private:
    struct WindowRecord {
        int x = 0;
        int property = 0;
        int trace = -1;
        int auxDim = -1;
        int auxPosition = 0;
        QPointer<QMdiSubWindow> child;
        const QObject* key = nullptr; // the sub-window, for finding its record
        CDSDoc* doc = nullptr; // owned by the window's view
    };

    bool OpenFile(const QString& path);
    bool OpenWindowFor(const CDataSet& dataSet, int x, int trace, int property);
    std::string FileName() const;
    void ForgetWindow(QMdiSubWindow* child);

    QWidget* m_launchPad;
    QMdiArea* m_mdi;
    std::string m_path;
    bool m_live = false;
    bool m_liveAutoScale = false;
    bool m_allowCaryFiles = true;
    std::shared_ptr<DataStore> m_workingStore;
    std::shared_ptr<DataStore> m_resetStore;
    std::vector<std::unique_ptr<WindowRecord>> m_windows;
};
