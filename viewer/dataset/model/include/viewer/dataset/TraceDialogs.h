#pragma once
// The rules of the "Visible Trace Range" dialog without its widgets: start,
// step and end (1-based, unsigned) over the traces of a data set, the edit
// rules that keep them valid, and thinning on "OK": within start .. end
// every step-th trace from start on stays, every other trace is removed.

#include <string>
#include <vector>

class CDataSet;

class TraceSelectRangeModel {
public:
    // Defaults: 1 .. traceCount, step 10 (1 when the range holds fewer than
    // 10 traces).
    explicit TraceSelectRangeModel(int traceCount);

    unsigned Start() const { return m_start; }
    unsigned Step() const { return m_step; }
    unsigned End() const { return m_end; }
    int TraceCount() const { return m_count; }

    // Each answers whether the value was taken; a refused value leaves the
    // previous one. Taking start or end may shorten the step.
    bool EditStart(long long value);
    bool EditEnd(long long value);
    bool EditStep(long long value);

    // The new trace states of "OK" (kept traces 1, others 0; removed stay
    // removed) and the names of the traces newly removed.
    std::vector<int> Thin(const std::vector<int>& states, const std::vector<std::string>& names,
                          std::vector<std::string>& removed) const;
    // Thins the data set; when a trace was removed records "Trace Removed :".
    // Answers the number of traces removed.
    int Apply(CDataSet& dataSet) const;

private:
    int m_count;
    unsigned m_start = 1;
    unsigned m_step = 1;
    unsigned m_end = 1;
};
