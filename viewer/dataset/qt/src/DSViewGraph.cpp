/*
 * Pairs a trace graph, which does the drawing, with an adapter built on that graph, which Graph()
 * hands to callers. Paint draws a picture and blits it in one go, while Picture and Blit offer the
 * two steps separately. A width or height of zero or less draws nothing.
 */
#include "viewer/dataset/qt/DSViewGraph.h"

#include "viewer/dataset/DSGraphAdapter.h"
#include "viewer/plot/qt/TraceGraph.h"

#include <QPainter>

namespace {

class PaintedGraph : public DSViewGraph {
public:
    explicit PaintedGraph(bool overlay) : m_graph(overlay), m_adapter(m_graph) {}

    DSPlotGraph& Graph() override { return m_adapter; }

    void Paint(QPainter& painter, int width, int height, const QPaintDevice* reference, int mode) override {
        if (width <= 0 || height <= 0)
            return;
        const QImage* picture = m_graph.Draw(0, 0, width, height, nullptr, reference, mode, false);
        if (picture != nullptr)
            m_graph.BlitTo(&painter, picture);
    }

    QImage* Picture(int width, int height, QImage* target, const QPaintDevice* reference, int mode,
                    bool blit) override {
        if (width <= 0 || height <= 0)
            return nullptr;
        return m_graph.Draw(0, 0, width, height, target, reference, mode, blit);
    }

    void Blit(QPainter& painter, const QImage* picture) override {
        if (picture != nullptr)
            m_graph.BlitTo(&painter, picture);
    }

private:
    // Must stay declared before m_adapter: members are initialised in declaration order, and the
    // adapter is constructed from this graph.
    CTraceGraph m_graph;
    DSModelGraph m_adapter;
};

} // namespace

std::unique_ptr<DSViewGraph> DSViewGraph::Make(bool overlay) { return std::make_unique<PaintedGraph>(overlay); }
