#pragma once
// A plot graph with pictures for the data-set view: this class keeps the
// engine's graph behind the DSPlotGraph interface and paints it.

#include "viewer/dataset/DSGraph.h"

#include <memory>

class QImage;
class QPainter;
class QPaintDevice;

class DSViewGraph {
public:
    virtual ~DSViewGraph() = default;
    static std::unique_ptr<DSViewGraph> Make(bool overlay);

    virtual DSPlotGraph& Graph() = 0;
    // Draws the graph over the rectangle (0, 0)-(width, height) of the
    // painter's device in the given draw mode (1 redraw the traces, 2 lay
    // out anew).
    virtual void Paint(QPainter& painter, int width, int height, const QPaintDevice* reference, int mode) = 0;
    // The picture alone; with blit the graph's traces are ANDed onto target
    // (an overlay over the main graph's picture). Null for an empty size.
    virtual QImage* Picture(int width, int height, QImage* target, const QPaintDevice* reference, int mode,
                            bool blit) = 0;
    virtual void Blit(QPainter& painter, const QImage* picture) = 0;
};
