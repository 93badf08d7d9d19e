#pragma once
// CDSView: the widget of one plot window. It shows its document's data set
// through a view model (the range rules, options and selection) and paints
// the model's graph. Document hints repaint it.

#include "viewer/dataset/DSDoc.h"
#include "viewer/dataset/qt/DSViewGraph.h"

#include <QWidget>

#include <memory>

class DSViewModel;
class CDSFrame;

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

    CDSDoc& GetDocument() const { return m_doc; }
    DSViewModel& Model() { return *m_model; }
    // Renders the window as it would be painted.
    QImage Picture();

    QSize sizeHint() const override { return {640, 440}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void PaintOn(QPainter& painter);

    std::unique_ptr<CDSDoc> m_ownedDoc;
    CDSDoc& m_doc;
    CDSFrame* m_frame;
    std::unique_ptr<DSViewGraph> m_graph;
    std::unique_ptr<DSViewModel> m_model;
    bool m_layout = true;
};
