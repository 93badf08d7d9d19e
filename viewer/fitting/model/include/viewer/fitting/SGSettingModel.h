#pragma once
// The smoothing dialog without its widgets: the traces to smooth, the half
// width m of the Savitzky-Golay window (2m + 1 points, order 2), the smoothed
// and residual traces (residual = original - smoothed), the preview limits
// and the two result data sets with their history entries.
//
// Half width rules: text that is not a number, or a value below 1, gives 1;
// the window must fit the trace, so m is at most (n - 1) / 2 for n x values.
// A trace of fewer than 3 points cannot be smoothed: its smoothed trace is
// the original and its residual zero. When the filter fails, the last good
// half width and the previous results come back.
//
// Smoothing runs in single precision, as the filter does.

#include <string>
#include <vector>

class CDataSet;
class CSGFilter;

namespace fitting {

struct TraceRecord {
    std::vector<double> values;
    std::string name;
};

struct PreviewLimits {
    double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;
};

class SGSettingModel {
public:
    static constexpr int kOrder = 2;
    static constexpr int kSpinMaximum = 1000;
    static constexpr double kResidualSpan = 0.0001;
    static constexpr const char* kProgramName = "Qel-Data Viewer";
    static constexpr const char* kProgramVersion = "4.4.2.0";
    static constexpr const char* kTooFewPointsMessage =
        "The traces have fewer than 3 points and cannot be smoothed.";
    static constexpr const char* kFilterFailure =
        "CDataSet::SmoothSG : filter fails to do convolution\n";

    // The filter belongs to the caller.
    explicit SGSettingModel(CSGFilter* filter) : m_filter(filter) {}

    void SetXValues(const std::vector<double>& x) { m_x = x; }
    // marker 1: the trace must not be replaced. n numbers the result names.
    void AddTrace(const TraceRecord& trace, int marker, int n);
    // The window shows live data: nothing may be replaced.
    void SetLiveWindow(bool live) { m_live = live; }

    // Whether the replace box may be used; clears the replace flag when not.
    bool ReplaceAllowed() const { return !m_replaceNotAllowed && !m_live; }
    bool ReplaceOriginal() const { return m_replaceOriginal; }
    bool SaveResidual() const { return m_saveResidual; }
    void SetSaveResidual(bool on) { m_saveResidual = on; }
    // The replace box was clicked: the residual box is cleared; it may be
    // used again only while replace is off.
    void SetReplaceOriginal(bool on);

    // Dialog start: clears the replace flag when replacing is not allowed;
    // for traces too short to smooth shows the message and takes the
    // originals. Then smooths with the current half width. Answers the
    // text of the half-width box.
    std::string Initialise();
    // The half-width box changed to text. Answers whether the box must show
    // another text (and which, in boxText): a value cut to the maximum, or
    // the last good half width after a filter failure.
    bool OnWindowSizeChanged(const std::string& text, std::string& boxText);

    int HalfWidth() const { return m_halfWidth; }
    int LastGoodHalfWidth() const { return m_lastGood; }
    // (n - 1) / 2 for n x values, at least 0.
    int MaxHalfWidth() const;
    bool CanSmooth() const { return m_x.size() >= 3; }

    const std::vector<double>& XValues() const { return m_x; }
    const std::vector<TraceRecord>& Originals() const { return m_originals; }
    const std::vector<TraceRecord>& Smoothed() const { return m_smoothed; }
    const std::vector<TraceRecord>& Residuals() const { return m_residuals; }

    // The upper plot's limits: x from the first and last x value (in
    // ascending order), y over every original and smoothed value that was
    // measured (missing values, not finite numbers, are left out).
    PreviewLimits UpperLimits() const;

    // The view's first traces replaced by the smoothed (residual) traces,
    // with one history entry per trace.
    CDataSet GetSmoothedDataSet(const CDataSet& viewSet) const;
    CDataSet GetResidualDataSet(const CDataSet& viewSet) const;

private:
    // False (results unchanged) when the filter fails for a trace.
    bool ComputeSmoothing();
    CDataSet ResultDataSet(const CDataSet& viewSet, const std::vector<TraceRecord>& records,
                           int kind, bool residual) const;

    CSGFilter* m_filter;
    std::vector<double> m_x;
    std::vector<TraceRecord> m_originals, m_smoothed, m_residuals;
    int m_halfWidth = 1;
    int m_lastGood = 2;
    bool m_saveResidual = true;
    bool m_replaceOriginal = false;
    bool m_replaceNotAllowed = false;
    bool m_live = false;
};

} // namespace fitting
