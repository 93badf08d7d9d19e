#pragma once
// CDSView: the widget of one plot window. It shows its document's data set
// through a view model (the range rules, options and selection) and paints
// the model's graph. Document hints repaint it.

#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/DSViewModel.h"
#include "viewer/dataset/qt/DSPanels.h"
#include "viewer/dataset/qt/DSViewGraph.h"

#include <QMimeData>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class DSViewModel;
class CDSFrame;
class CDSViewCommands;
class QMenu;

class CDataSet;

// The drag data of selected traces: a shared copy of them, offered in the
// format "_DATASET_FORMAT_". The copy is reached through DataSet(); no
// address is ever put into the bytes of the format.
class CDataSetMimeData : public QMimeData {
    Q_OBJECT
public:
    static constexpr char kFormat[] = "_DATASET_FORMAT_";
    explicit CDataSetMimeData(std::shared_ptr<const CDataSet> dataSet) : m_dataSet(std::move(dataSet)) {}
    std::shared_ptr<const CDataSet> DataSet() const { return m_dataSet; }
    QStringList formats() const override { return {QString::fromLatin1(kFormat)}; }
    bool hasFormat(const QString& mimeType) const override { return mimeType == QLatin1String(kFormat); }

protected:
    QVariant retrieveData(const QString&, QMetaType) const override { return {}; }

private:
    std::shared_ptr<const CDataSet> m_dataSet;
};

class CDSView : public QWidget, public CDSDocView {
    Q_OBJECT
public:
    // The view owns its document, adds itself to it and makes the initial
    // update.
    CDSView(std::unique_ptr<CDSDoc> doc, CDSFrame* frame, QWidget* parent = nullptr);
    ~CDSView() override;

    void OnUpdate(int hint) override;
    // New limits from the plot-limits dialog (x min, x max, y min, y max in
    // axis units): the window repaints at once.
    void OnPlotLimits(const double limits[4]);
    // "Set Plot Limits..." (Shift+P): the plot-limits dialog, modal, on the
    // main graph's current limits and the view's axis kinds.
    void OpenPlotLimits();

    // The window became the frame's active window (true) or stopped being it.
    void OnActivated(bool active);
    // A trace chosen in the frame's trace-name bar becomes the selection.
    void ChooseTrace(int trace);
    // Runs a context menu at a screen point and answers the chosen action
    // (tests replace it; by default the menu is shown).
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& screenPoint)>;
    void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }

    // The axis popups at a screen point: the property panel (y axis title)
    // and the dimension panel (x axis title), one of each at a time.
    void OpenPropertyPopup(const QPoint& screenPoint);
    void OpenDimensionPopup(const QPoint& screenPoint);
    CPropListDlg* PropertyPopup() const { return m_propertyPopup; }
    CDimListDlg* DimensionPopup() const { return m_dimensionPopup; }

    // ---- Overlays and drops ------------------------------------------------------
    // The local files of a drop (file URLs only): names of at most 260
    // characters, each once whatever its case.
    static QStringList DroppedFileNames(const QMimeData& data);
    // Overlays the file on the plot (an empty placeholder window loads it
    // instead); true when the file was taken.
    bool OverlayFile(const QString& path);
    // "Remove Overlaid Traces" (Shift+R): the separate overlay graphs go.
    void RemoveOverlays();
    // Every file of the drop in order, with the drop's notices cleared first.
    void DropFiles(const QStringList& paths);
    // The drag data of the selected traces; null without a selection.
    std::unique_ptr<CDataSetMimeData> PrepareDragData();
    bool IsOwnDrag() const { return m_ownDrag; }

    // Whether the view's command action with this object name may run now
    // (false when the view has no such action).
    bool CanRunCommand(const QString& name) const;
    // Runs the view's command action with this object name; false when it
    // has none.
    bool RunCommand(const QString& name);

    CDSDoc& GetDocument() const { return m_doc; }
    DSViewModel& Model() { return *m_model; }
    // Renders the window as it would be painted.
    QImage Picture();

    QSize sizeHint() const override { return {640, 440}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void PaintOn(QPainter& painter);
    void AddCommands();
    void ContextMenu(const QPoint& point);
    // Fills the context menu for a choice; false when the choice shows no
    // menu (the popups open instead).
    bool BuildContextMenu(QMenu& menu, int choice, const QPoint& point);
    // Whether the view's command action with this object name may run now.
    bool IsCommandEnabled(const QAction& action) const;
    // Runs one step of input; an exception ends it without passing on.
    template <typename F> void Guarded(F&& step);
    // The selection by the Select Trace command.
    void SelectTraceCommand();
    void OnSelectionCommand(void (DSViewModel::*command)());
    void StartDrag();

    std::unique_ptr<CDSDoc> m_ownedDoc;
    CDSDoc& m_doc;
    CDSFrame* m_frame;
    std::unique_ptr<DSViewGraph> m_graph;
    std::unique_ptr<DSViewModel> m_model;
    bool m_layout = true;
    bool m_dragArmed = false;
    QPoint m_pressPoint;
    MenuRunner m_menuRunner;
    CDSViewCommands* m_commands = nullptr; // a child of the view
    QPointer<CPropListDlg> m_propertyPopup;
    QPointer<CDimListDlg> m_dimensionPopup;
    std::vector<std::unique_ptr<DSViewGraph>> m_overlayGraphs;
    DSViewModel::DropNotices m_dropNotices;
    std::shared_ptr<const CDataSet> m_dragPayload;
    bool m_ownDrag = false;
};
