#pragma once
// DSPlotGraph over a plot-engine graph (not owned). Include it only where
// the data model's DataSet.h is not included (see DSGraph.h).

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
    void SetXRange(bool automatic, double a, double b) override { m_g.SetXRange(automatic, a, b); }
    void SetYRange(bool automatic, double a, double b) override { m_g.SetYRange(automatic, a, b); }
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
    TraceGraphModel& Graph() { return m_g; }

private:
    TraceGraphModel& m_g;
};
