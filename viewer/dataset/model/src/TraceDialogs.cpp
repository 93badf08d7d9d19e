/*
 * Thins the traces of a data set to every step-th one between a start and an end, counted from 1.
 * The Edit methods refuse bad values by answering false and leave the range unchanged; a new start
 * or end can also shrink the step. Apply runs Thin on the current states, writes them back and
 * adds a history entry when traces were removed.
 */
#include "viewer/dataset/TraceDialogs.h"

#include "datamodel/DataSet.h"
#include "viewer/dataset/DSViewSave.h"

TraceSelectRangeModel::TraceSelectRangeModel(int traceCount) : m_count(traceCount < 0 ? 0 : traceCount) {
    m_start = 1;
    m_end = m_count > 0 ? static_cast<unsigned>(m_count) : 1u;
    // Nine traces begin with step 1, ten with step 10.
    m_step = (m_end - m_start + 1) < 10 ? 1u : 10u;
}

bool TraceSelectRangeModel::EditStart(long long value) {
    if (value <= 0 || value > m_count || value >= static_cast<long long>(m_end))
        return false;
    m_start = static_cast<unsigned>(value);
    if (m_step > m_end - m_start)
        m_step = m_end - m_start + 1;
    return true;
}

bool TraceSelectRangeModel::EditEnd(long long value) {
    if (value > m_count || value <= static_cast<long long>(m_start))
        return false;
    m_end = static_cast<unsigned>(value);
    // The end lies above the start, so this stays at least 1: start 1 and end 5 turn step 10 into
    // 4, picking 1 and 5.
    if (m_step > m_end - m_start)
        m_step = m_end - m_start;
    return true;
}

bool TraceSelectRangeModel::EditStep(long long value) {
    if (value <= 0 || value > static_cast<long long>(m_count) + 1 ||
        value > static_cast<long long>(m_end) - static_cast<long long>(m_start) + 1)
        return false;
    m_step = static_cast<unsigned>(value);
    return true;
}

std::vector<int> TraceSelectRangeModel::Thin(const std::vector<int>& states, const std::vector<std::string>& names,
                                             std::vector<std::string>& removed) const {
    std::vector<int> result = states;
    const unsigned step = m_step == 0 ? 1u : m_step;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const unsigned k = static_cast<unsigned>(i) + 1;
        // The start test comes first, as k - m_start would wrap around below it. Start 2, end 8
        // and step 3 keep 2, 5 and 8.
        const bool kept = k >= m_start && k <= m_end && (k - m_start) % step == 0;
        if (kept) {
            if (result[i] != 2) // the baseline stays the baseline
                result[i] = 1;
        } else if (result[i] != 0) {
            result[i] = 0;
            removed.push_back(i < names.size() ? names[i] : std::string());
        }
    }
    return result;
}

int TraceSelectRangeModel::Apply(CDataSet& dataSet) const {
    std::vector<std::string> removed;
    const std::vector<int> states = Thin(dataSet.GetTraceStates(), dataSet.GetTraceLabels(), removed);
    dataSet.SetTraceStates(states);
    if (!removed.empty()) {
        std::string detail = " Traces Removed\r\n";
        for (const std::string& name : removed)
            detail += name + "\r\n";
        dataSet.AddHistoryEntry(dssave::ViewerHistoryEntry("Trace Removed :", detail));
    }
    return static_cast<int>(removed.size());
}
