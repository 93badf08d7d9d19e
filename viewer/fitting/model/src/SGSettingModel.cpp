/*
 * Smooths a set of traces with a moving-window filter and packs the smoothed curves or their
 * residuals into data sets with history entries. Originals, smoothed traces and residuals sit in
 * three lists that share one index. Traces are added first; Initialise then sets up the filter and
 * computes the first result, and each change of the window size computes it again. A window that
 * fails is undone, so the stored results and the half width stay in step.
 */
#include "viewer/fitting/SGSettingModel.h"

#include "datamodel/Array.h"
#include "datamodel/DataSet.h"
#include "datamodel/History.h"
#include "datamodel/Smoothing.h"
#include "support/MessageBox.h"
#include "viewer/fitting/CFormat.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace fitting {

// The result traces start empty but are added at once, because ComputeSmoothing indexes all three
// lists alike. With n = 3 the name is "Smooth (s) : 3".
void SGSettingModel::AddTrace(const TraceRecord& trace, int marker, int n) {
    m_originals.push_back(trace);
    m_smoothed.push_back({{}, FormatC("%s%d", "Smooth (s) : ", n)});
    m_residuals.push_back({{}, FormatC("%s%d", "Smooth (r) : ", n)});
    // A single marked trace rules out replacement for the whole set; nothing here clears the flag
    // again.
    if (marker == 1)
        m_replaceNotAllowed = true;
}

// A request that is not allowed is dropped silently. Saving the residual is switched off for
// either value of on.
void SGSettingModel::SetReplaceOriginal(bool on) {
    m_replaceOriginal = on && ReplaceAllowed();
    m_saveResidual = false;
}

int SGSettingModel::MaxHalfWidth() const {
    // The window of 2m + 1 points must fit into the data: ten points allow m = 4, a window of
    // nine. The test for empty data keeps size() - 1 from wrapping around.
    return m_x.empty() ? 0 : static_cast<int>((m_x.size() - 1) / 2);
}

std::string SGSettingModel::Initialise() {
    if (!ReplaceAllowed())
        m_replaceOriginal = false;
    if (!CanSmooth() && !m_originals.empty())
        AppMessageBox(MB_OK | MB_ICONINFORMATION, "%s", kTooFewPointsMessage);
    // std::clamp needs its upper bound to be no lower than its lower one, yet two points give a
    // maximum of 0, hence the inner std::max.
    m_halfWidth = std::clamp(m_halfWidth, 1, std::max(1, MaxHalfWidth()));
    if (CanSmooth() && m_filter)
        m_filter->Setup(2 * m_halfWidth + 1, kOrder);
    ComputeSmoothing();
    return FormatC("%d", m_halfWidth);
}

// Returns true only if the box has to show another number, which is then in boxText. With 25
// points, an entry of 40 becomes 12 and the box is rewritten. Text without a number, or a number
// below 1, counts as 1 but leaves the typed text alone.
bool SGSettingModel::OnWindowSizeChanged(const std::string& text, std::string& boxText) {
    bool rewrite = false;
    int m = LeadingInteger(text, 1);
    if (m < 1)
        m = 1;
    if (CanSmooth() && m > MaxHalfWidth()) {
        m = MaxHalfWidth();
        rewrite = true;
    }
    m_lastGood = m_halfWidth;
    m_halfWidth = m;
    bool ok = true;
    if (CanSmooth() && m_filter) {
        try {
            ok = m_filter->Setup(2 * m + 1, kOrder);
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (ok)
        ok = ComputeSmoothing();
    if (!ok) {
        // The filter could not smooth with this window: back to the last
        // one that worked.
        m_halfWidth = m_lastGood;
        // The filter still holds the rejected window and must be set back along with m_halfWidth.
        // The results need no new computation, since a failed ComputeSmoothing leaves them as they
        // were.
        if (CanSmooth() && m_filter) {
            try {
                m_filter->Setup(2 * m_halfWidth + 1, kOrder);
            } catch (const std::exception&) {
            }
        }
        rewrite = true;
    }
    if (rewrite)
        boxText = FormatC("%d", m_halfWidth);
    return rewrite;
}

bool SGSettingModel::ComputeSmoothing() {
    // Works on copies, which also carry the trace names, and swaps them in only after every trace
    // has succeeded. A failure on the third trace therefore does not leave two new results beside
    // old ones.
    std::vector<TraceRecord> smoothed = m_smoothed;
    std::vector<TraceRecord> residuals = m_residuals;
    for (std::size_t t = 0; t < m_originals.size(); ++t) {
        const std::vector<double>& y = m_originals[t].values;
        std::vector<double>& s = smoothed[t].values;
        std::vector<double>& r = residuals[t].values;
        // With no usable filter the curve passes through unchanged with zero residuals, so the
        // results still match the originals in length.
        if (!CanSmooth() || !m_filter) {
            s = y;
            r.assign(y.size(), 0.0);
            continue;
        }
        const auto n = static_cast<uint32_t>(y.size());
        QLIB::Array<float> input(n);
        QLIB::Array<float> output(n);
        for (uint32_t i = 0; i < n; ++i)
            input[i] = static_cast<float>(y[i]);
        bool ok = false;
        try {
            ok = m_filter->Smooth(input, output);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok)
            return false; // kFilterFailure: the kept results stay
        s.resize(n);
        r.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            s[i] = static_cast<double>(output[i]);
            // Taken from the single-precision input, the same values the filter saw, so rounding
            // of the original does not show up as residual.
            r[i] = static_cast<double>(input[i] - output[i]);
        }
    }
    m_smoothed = std::move(smoothed);
    m_residuals = std::move(residuals);
    return true;
}

// The y limits span originals and smoothed traces together, but not the residuals.
PreviewLimits SGSettingModel::UpperLimits() const {
    PreviewLimits limits;
    if (!m_x.empty()) {
        // Only the two ends are read, so x has to be ordered; a descending axis is handled by the
        // swap.
        limits.xMin = m_x.front();
        limits.xMax = m_x.back();
        if (limits.xMin > limits.xMax)
            std::swap(limits.xMin, limits.xMax);
    }
    bool first = true;
    auto widen = [&](const std::vector<TraceRecord>& records) {
        for (const TraceRecord& record : records)
            for (double v : record.values) {
                if (!std::isfinite(v))
                    continue; // a point never measured is not drawn
                if (first) {
                    limits.yMin = limits.yMax = v;
                    first = false;
                }
                limits.yMin = std::min(limits.yMin, v);
                limits.yMax = std::max(limits.yMax, v);
            }
    };
    widen(m_originals);
    widen(m_smoothed);
    return limits;
}

// Takes as many traces from the view set as there are records and overwrites their values, then
// adds one history entry for each record. Records and originals are matched by index.
CDataSet SGSettingModel::ResultDataSet(const CDataSet& viewSet,
                                       const std::vector<TraceRecord>& records, int kind,
                                       bool residual) const {
    const int count = static_cast<int>(records.size());
    CDataSet result = viewSet.ExtractTrace(count);
    for (int i = 0; i < count; ++i)
        result.SetTrace(i, records[static_cast<std::size_t>(i)].values, 1, kind);
    const auto& counters = viewSet.GetKindCounters();
    // The kind is checked against both counter lists, because the extracted set need not have as
    // many as the view set.
    if (static_cast<std::size_t>(kind) < counters.size() &&
        static_cast<std::size_t>(kind) < result.GetKindCounters().size())
        result.SetKindCounter(kind, counters[static_cast<std::size_t>(kind)]);
    for (std::size_t i = 0; i < records.size(); ++i) {
        HistoryEntry entry;
        entry.SetProgramName(kProgramName);
        entry.SetProgramVersion(kProgramVersion);
        entry.SetAction(residual ? "Smooth:" : "Smooth");
        const std::string original = i < m_originals.size() ? m_originals[i].name : std::string();
        std::string detail = "Original Trace : " + std::string(kHistorySourceMarker) + original +
                             "\r\n";
        if (residual)
            detail += "Residual Trace : " + std::string(kHistorySourceMarker) + records[i].name +
                      "\r\n";
        else if (m_replaceOriginal)
            detail += "Replaced with smoothed line\r\n";
        else
            detail += "Smoothed Trace : " + std::string(kHistorySourceMarker) + records[i].name +
                      "\r\n";
        // This is the half width, the number shown in the box: 5 stands for a filter window of 11
        // points.
        detail += FormatC("Window Size    : %d\r\n", m_halfWidth);
        entry.SetDetail(detail);
        result.AddHistoryEntry(entry);
    }
    return result;
}

// Hands out the results of the last successful computation; nothing is smoothed again here.
CDataSet SGSettingModel::GetSmoothedDataSet(const CDataSet& viewSet) const {
    return ResultDataSet(viewSet, m_smoothed, kKindSmoothed, false);
}

CDataSet SGSettingModel::GetResidualDataSet(const CDataSet& viewSet) const {
    // Residual traces carry their own kind, so that they are labelled as
    // residuals ("Smooth (r)") when they join the window.
    return ResultDataSet(viewSet, m_residuals, kKindSmoothResidual, true);
}

} // namespace fitting
