/*
 * Lets the data-set view's range rules drive a real plot-engine graph through the abstract graph
 * interface. Calls are forwarded to the one referenced graph, which holds all the state, so
 * nothing is cached here and a change made directly on the graph shows in the next query. The
 * adapter's own work is small: it turns the engine's points and rectangles into plain pairs and
 * integers, splits the options into single setters, and decides which region a client point lies
 * in.
 */
#pragma once
// DSPlotGraph over a plot-engine graph (not owned).

#include "viewer/dataset/DSGraph.h"
#include "viewer/plot/TraceGraphModel.h"

class DSModelGraph : public DSPlotGraph {
public:
    explicit DSModelGraph(TraceGraphModel& graph) : m_g(graph) {}
    bool SetData(const std::vector<double>& x, const Matrix& values, const std::vector<double>& parameters,
                 const std::vector<std::string>& names, const std::vector<int>& states, const std::vector<int>& marks,
                 int legendEntries) override {
        return m_g.SetData(x, values, parameters, names, states, marks, legendEntries);
    }
    // Replaces the base version, which would copy the arrays through SetData. Moving the pointers
    // hands this call's share of the data to the graph; a null pointer is passed on as it is, not
    // replaced by empty data as in the base.
    bool SetSharedData(std::shared_ptr<const std::vector<double>> x, std::shared_ptr<const Matrix> values,
                       const std::vector<double>& parameters, const std::vector<std::string>& names,
                       const std::vector<int>& states, const std::vector<int>& marks, int legendEntries) override {
        return m_g.SetData(std::move(x), std::move(values), parameters, names, states, marks, legendEntries);
    }
    void SetFileNames(const std::vector<std::string>& names) override { m_g.SetFileNames(names); }
    void SetXRange(bool automatic, double a, double b) override { m_g.SetXRange(automatic, a, b); }
    void SetYRange(bool automatic, double a, double b) override { m_g.SetYRange(automatic, a, b); }
    // The engine's range is a point used as a pair: x is the first end and y the second, for the y
    // axis below as well.
    std::pair<double, double> GetXRange() const override { return {m_g.GetXRange().x, m_g.GetXRange().y}; }
    std::pair<double, double> GetYRange() const override { return {m_g.GetYRange().x, m_g.GetYRange().y}; }
    void AutoScaleY() override { m_g.AutoScaleY(); }
    bool AutoScaleEmpty() const override { return m_g.AutoScaleEmpty(); }
    void SetTitles(const char* x, const char* y) override { m_g.SetTitles(x, y); }
    void SetOptions(bool legend, bool grid, bool colour, int logX, int logY, bool zeroLines) override {
        m_g.SetLegend(legend);
        m_g.SetGrid(grid);
        m_g.SetColourMode(colour);
        m_g.SetLogX(logX);
        m_g.SetLogY(logY);
        m_g.SetZeroLines(zeroLines);
    }
    void SetLegend(bool on) override { m_g.SetLegend(on); }
    void SetGrid(bool on) override { m_g.SetGrid(on); }
    void ZoomOutStep(int axes) override { m_g.ZoomOutStep(axes); }
    void ZoomInStep(int axes) override { m_g.ZoomInStep(axes); }
    bool IsDataValid() const override { return m_g.IsDataValid(); }
    void RecomputeColours() override { m_g.RecomputeColours(); }
    Region RegionAt(int x, int y) const override {
        // Edges count as inside. A box without width or height holds no point; otherwise an empty
        // box at 0,0,0,0 would claim the point (0, 0).
        const auto inside = [x, y](const PlotRect& r) {
            return r.right > r.left && r.bottom > r.top && x >= r.left && x <= r.right && y >= r.top &&
                   y <= r.bottom;
        };
        // The order decides where boxes touch or overlap: the plot area wins, then the y title,
        // then the x title.
        if (inside(m_g.GetPlotAreaBox()))
            return kRegionPlot;
        if (inside(m_g.GetYTitleBox()))
            return kRegionYTitle;
        if (inside(m_g.GetXTitleBox()))
            return kRegionXTitle;
        return kRegionOther;
    }
    int HitTestTrace(int x, int y) override { return m_g.HitTestTrace(x, y); }
    int GetCursorPoint() const override { return m_g.GetCursorPoint(); }
    void SetCursorPoint(int point) override { m_g.SetCursorPoint(point); }
    void CursorLeft() override { m_g.CursorLeft(); }
    void CursorRight() override { m_g.CursorRight(); }
    void SetCursorReadoutActive(bool on) override { m_g.SetCursorReadoutActive(on); }
    bool GetCrosshairShown() const override { return m_g.GetCrosshairShown(); }
    void SetCrosshairShown(bool on) override { m_g.SetCrosshairShown(on); }
    bool IsZoomActive() const override { return m_g.IsZoomActive(); }
    bool BeginZoom() override { return m_g.BeginZoom(); }
    void SetZoomRect(int left, int top, int right, int bottom) override {
        m_g.SetZoomRect(PlotRect{left, top, right, bottom});
    }
    bool ZoomRectHasExtent() const override {
        // A difference in one direction is enough, and its sign does not matter: a band from (10,
        // 20) to (10, 50) has extent, a click that stays at (10, 20) has none.
        const PlotRect& r = m_g.GetZoomRect();
        return r.left != r.right || r.top != r.bottom;
    }
    bool ApplyZoom(bool zoomIn) override { return m_g.ApplyZoom(zoomIn); }
    std::pair<double, double> PixelToWorld(int x, int y) const override {
        const TwoDPoint p = m_g.PixelToWorld(TwoDPoint(x, y));
        return {p.x, p.y};
    }
    TraceGraphModel& Graph() { return m_g; }

private:
    // The graph must outlive this adapter, and the reference cannot be pointed at another graph
    // later.
    TraceGraphModel& m_g;
};
