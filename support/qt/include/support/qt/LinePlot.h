#pragma once
// A plot of one or more series of (x, y) points in a framed, gridded area
// with axis labels, an optional legend, a crosshair cursor with a value
// read-out, rubber-band and wheel zoom with an undo stack and in-place editing
// of the four axis limits. The dialogs of both programs embed it and follow
// what the user does through its three signals.
//
// Mouse: drag a rectangle in the plot to zoom into it; the wheel zooms both
// axes (Shift: y only, Ctrl: x only); a left double-click goes back to the
// home ranges, a right double-click zooms out; a click on a legend row selects
// that series (again: deselects); a click on one of the four limit labels
// opens an edit for it (Enter takes the value, Escape drops it).

#include "support/PlotMath.h"

#include <QColor>
#include <QFont>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QLineEdit;
class QPainter;
class QPrinter;

// One series of a plot: a copy of the caller's points with their bounds.
class CPlotData {
public:
    enum Style { Lines = 0, Bars = 1, Dots = 2, Squares = 3, SquaresJoined = 4 };

    CPlotData(const QString& name, const QColor& colour, int style, std::vector<support::FloatPoint> points);
    virtual ~CPlotData() = default;
    CPlotData(const CPlotData&) = default;
    CPlotData& operator=(const CPlotData&) = default;

    int Count() const { return int(points.size()); }

    QString name; // shown in the legend
    int style = Lines;
    std::vector<support::FloatPoint> points;
    QColor colour;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0, yMean = 0;
    bool ascending = false; // first x below last x

    // Screen drawing state: pixel positions of the points, valid for the
    // limits and plot rectangle they were made for unless dirty.
    QPolygon devicePoints;
    QPolygon linePoints; // devicePoints thinned to what a line through them draws
    bool dirty = true;
    bool mapped = false; // false when the view had no span
    support::PlotLimits mappedLimits;
    QRect mappedPlot;
    QRect legendRect; // the series' legend row on screen
};

class CLinePlot : public QWidget {
    Q_OBJECT

public:
    // Bits of the hover mask.
    enum Hover : unsigned {
        OverLegend = 1,
        OverPlot = 2,
        OverXMinLabel = 4,
        OverXMaxLabel = 8,
        OverYMinLabel = 16,
        OverYMaxLabel = 32,
    };
    // The four axis limits, in the order of their labels.
    enum Limit { XMin = 0, XMax = 1, YMin = 2, YMax = 3 };
    static constexpr int kScreenFontHeight = 17;

    explicit CLinePlot(QWidget* parent = nullptr);
    ~CLinePlot() override;

    // Set directly by the embedding dialogs, followed by a redraw. A value
    // format, formatted with the axis's decimals, gives the labels' format:
    // "%%0.%uf" fixed-point, "%%0.%ug" general notation.
    QString title; // the document name when printing
    QString xAxisTitle = QStringLiteral("X Axis");
    QString yAxisTitle = QStringLiteral("Y Axis");
    int xGridDivisions = 6;
    int yGridDivisions = 4;
    int xDecimals = 2;
    int yDecimals = 2;
    std::string xValueFormat = "%%0.%uf";
    std::string yValueFormat = "%%0.%uf";
    bool showCursor = true;
    bool showLegend = true;

    // Series. Adding keeps the ranges; AddSeriesAndFit widens them (never
    // narrows) to take the new series in and makes them the home ranges.
    int AddSeries(const QString& name, const QColor& colour, int style, std::vector<support::FloatPoint> points);
    int AddSeriesAndFit(const QString& name, const QColor& colour, int style, std::vector<support::FloatPoint> points);
    bool RemoveSeries(int index);
    void RemoveAllSeries();
    void SetSeriesStyle(int index, int style);
    int SeriesCount() const { return int(m_series.size()); }
    const CPlotData& Series(int index) const { return m_series.at(size_t(index)); }

    // Visible ranges.
    void SetXMin(float value);
    void SetXMax(float value);
    void SetYMin(float value);
    void SetYMax(float value);
    const support::PlotLimits& Limits() const { return m_limits; }
    // The ranges a reset goes back to.
    void SetAxisLimits(const support::PlotLimits& home) { m_home = home; }
    const support::PlotLimits& HomeLimits() const { return m_home; }

    // Zoom; axes bit 1 x, bit 2 y.
    void ResetZoom();
    void ZoomIn(unsigned axes);
    void ZoomOut(unsigned axes);
    void UndoZoom();
    const support::ZoomStack& ZoomHistory() const { return m_zoom; }

    // Label decimals from the visible spans; a zero span keeps them.
    void AutoXDecimals();
    void AutoYDecimals();

    // Maps every series again and repaints.
    void RedrawAll();

    // The selected series, -1 for none; it may equal SeriesCount() after the
    // last series went, which counts as no selection.
    int SelectedSeries() const { return m_selected; }
    bool HasSelection() const { return m_selected >= 0 && m_selected < SeriesCount(); }
    int HoveredSeries() const { return m_hovered; }
    int CursorIndex() const { return m_cursor; }
    unsigned HoverMask() const { return m_hover; }
    bool IsDragging() const { return m_dragging; }

    // Geometry of the last screen painting.
    QRect PlotRect() const { return m_frame.plot; }
    QRect LimitLabelRect(Limit which) const { return m_frame.labels[which]; }
    // Where the x title stands and its text as drawn (elided when the
    // window is too narrow for it).
    QRect XTitleRect() const { return m_frame.xTitle; }
    QString XTitleText() const { return m_frame.xTitleText; }
    QLineEdit* LimitEdit() const { return m_edit; }

    // The text of an axis label at value, in the axis's format and
    // decimals. A value that rounds to zero reads as zero, without a sign.
    QString LabelText(float value, bool xAxis) const;

    // Paints what the window shows into any painter (the window's own, or an
    // image's) over the area, and keeps the geometry for the mouse.
    void Paint(QPainter& painter, const QRect& area);

    // Draws frame and series for print into the page rectangle with a font
    // height of 1/50 of the device's height; nothing that only the screen
    // shows (edges, hover marks, cursor, rubber band).
    void PrintPage(QPainter& painter, const QRect& pageRect);

    // Prints one page on the printer: on 90 % of the printable area, starting
    // a tenth in; "Cannot Start Print Job." when the job cannot start or
    // does not end. A PDF file is written whole or not at all (PdfPrint.h),
    // and the box then says why it was not written.
    bool PrintTo(QPrinter& printer);

    // Asks for a printer and prints.
    void Print();

signals:
    // A series was added or removed, or the selected series changed.
    void seriesChanged();
    // The visible range changed (drag zoom, an edited limit, undo, SetXMin
    // and the like).
    void rangeChanged();
    // The cursor index or the corner of a drag moved.
    void cursorMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Frame {
        QRect plot;
        QRect labels[4]; // x min, x max, y min, y max; inflated by 2
        QRect legend;
        std::vector<QRect> legendRows;
        QRect xTitle;
        QString xTitleText;
    };
    struct Fonts {
        QFont plain, bold;
    };

    Fonts MakeFonts(int fontHeight) const;
    Frame Layout(QPainter& painter, const QRect& area, const Fonts& fonts) const;
    void DrawFrame(QPainter& painter, const QRect& area, const Frame& frame, const Fonts& fonts, bool printing);
    void DrawSeries(QPainter& painter, const QRect& plot, bool printing);
    void DrawOneSeries(QPainter& painter, const CPlotData& series, const QPolygon& points, const QPolygon& linePoints,
                       const QRect& plot, bool printing) const;
    bool EnsureMapped(CPlotData& series, const QRect& plot) const;
    void SetLimit(Limit which, float value);
    void SetView(const support::PlotLimits& view);
    unsigned HoverAt(const QPoint& pos, int* row) const;
    void OpenLimitEdit(Limit which);
    void CommitLimitEdit();
    void CancelLimitEdit();

    std::vector<CPlotData> m_series;
    support::PlotLimits m_limits;
    support::PlotLimits m_home;
    support::ZoomStack m_zoom;
    Frame m_frame;
    QLineEdit* m_edit = nullptr;
    int m_editing = -1; // the limit the open edit is for
    int m_cursor = -1;
    unsigned m_hover = 0;
    int m_selected = -1;
    int m_hovered = -1;
    QPoint m_dragStart, m_dragCorner;
    bool m_dragging = false;
    bool m_dragEntered = false;
};
